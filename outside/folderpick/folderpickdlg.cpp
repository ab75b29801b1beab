/*
 * Runs a folder picker that lives in a separate shared library, handing it the values stored by
 * the constructor. mbDoModal builds the library path, loads the library, binds its entry by name
 * and calls it; a failure in either of the first two steps shows a message and ends the run. Id
 * and path are stored after a non-zero answer, so a cancelled run leaves the results of an earlier
 * one in place.
 */
#include "outside/folderpick/folderpickdlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "shared/infra/settings.h"

#include "platform/dynlib.h"

#include <QCoreApplication>

FolderpickDlg::FolderpickDlg(QWidget *parent, SpMgr *mgr, long userId, const QString &root, const QString &title,
                             const QString &prompt, int flag1, int flag2, FolderpickDlgHook *hook, long, bool option1,
                             bool option2)
    : m_parent(parent)
    , m_mgr(mgr)
    , m_userId(userId)
    , m_root(root)
    , m_title(title)
    , m_prompt(prompt)
    , m_flag1(flag1)
    , m_flag2(flag2)
    , m_hook(hook)
    , m_option1(option1)
    , m_option2(option2)
{}

bool FolderpickDlg::mbDoModal()
{
    QString folder = SettingsLight().moGetPath(1);
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    // The file name is appended directly, so "/opt/x" and "/opt/x/" must both become "/opt/x/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString file = folder + QStringLiteral("Folderpick.so");
    const QString product = QStringLiteral("TARNWICK ZEF");
    hs::DynLib library;
    if (!library.load(file)) {
        alertpane::prompter().messageBox(hs::libraryLoadFailureText(library, product), MB_OK | MB_ICONWARNING,
                                         QString(), m_parent);
        return false;
    }
    auto pick = library.resolveAs<PFN_gbFolderpick>("gbFolderpick");
    if (!pick) {
        alertpane::prompter().messageBox(
            QStringLiteral("The dynamic link library '%1' is corrupt.\nPlease repair/reinstall %2.").arg(file, product),
            MB_OK | MB_ICONERROR, QString(), m_parent);
        return false;
    }
    std::vector<long> ids;
    long count = 0;
    QString path;
    // The entry's first option is fixed to false, so m_option1 and m_option2 arrive as its second
    // and third.
    const int id = pick(m_parent, m_flag1, m_flag2, m_hook, nullptr, m_mgr, m_root, m_title, m_prompt, path, ids, count,
                        m_userId, false, m_option1, m_option2);
    if (id == 0)
        return false;
    m_folderId = id;
    m_path = path;
    return true;
}
