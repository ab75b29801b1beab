/*
 * Opens history dialogs that live in a shared library loaded at run time. Each run function loads
 * the library, resolves one entry point, prepares the manager's user area and makes the call.
 * False means that the library or the entry point was not found; true says only that the call was
 * made.
 */
#include "shared/adminbase/historylib.h"

#include "outside/chroniclex/chroniclex.h"
#include "outside/querion/spmgr.h"
#include "shared/infra/settings.h"

#include "platform/dynlib.h"

#include <QCoreApplication>

namespace hs {

QString gsLibraryFolder()
{
    // An empty setting falls back to the program's own folder. The result ends in a slash so that
    // callers can append a file name directly.
    QString folder = SettingsLight().moGetPath(2);
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool gbRunChroniclexDlg(const QString &caption, const ChroniclexItem *items, long count, const QString &objectTitle,
                        const QString *secondTitle, const QString &kindNames, const int *kindCodes, SpMgr *mgr,
                        QWidget *parent, long userId, const QString &historyKey)
{
    DynLib library;
    if (!library.load(gsLibraryFolder() + QStringLiteral("Chroniclex.so")))
        return false;
    auto dialog = library.resolveAs<PFN_gvChroniclexDlg>("gvChroniclexDlg");
    if (!dialog)
        return false;
    // The library names users through the manager's user area; made here so
    // that it belongs to this copy of the data layer, not the library's.
    if (mgr)
        mgr->mpoGetProc(SPID_SpUser);
    dialog(caption, items, count, objectTitle, secondTitle, kindNames, kindCodes, mgr, parent, userId, historyKey);
    return true;
}

bool gbRunSystemHistory(const SystemHistory &request, SpMgr *mgr, long userId, QWidget *parent, const QString &caption)
{
    DynLib library;
    if (!library.load(gsLibraryFolder() + QStringLiteral("Chroniclex.so")))
        return false;
    auto show = library.resolveAs<PFN_gvShowChroniclex>("gvShowChroniclex");
    if (!show)
        return false;
    // As in gbRunChroniclexDlg, the user area must exist before the library is called.
    if (mgr)
        mgr->mpoGetProc(SPID_SpUser);
    show(&request, mgr, userId, parent, 0, 0, caption);
    return true;
}

} // namespace hs
