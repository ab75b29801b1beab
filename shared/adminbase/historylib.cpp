#include "shared/adminbase/historylib.h"

#include "outside/chroniclex/chroniclex.h"
#include "outside/querion/spmgr.h"
#include "shared/infra/settings.h"

#include "platform/dynlib.h"

#include <QCoreApplication>

namespace hs {

bool gbRunChroniclexDlg(const QString &caption, const ChroniclexItem *items, long count, const QString &objectTitle,
                        const QString *secondTitle, const QString &kindNames, const int *kindCodes, SpMgr *mgr,
                        QWidget *parent, long userId, const QString &historyKey)
{
    QString folder = SettingsLight().moGetPath(2);
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    DynLib library;
    if (!library.load(folder + QStringLiteral("Chroniclex.so")))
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

} // namespace hs
