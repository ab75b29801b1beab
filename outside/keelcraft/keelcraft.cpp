/*
 * Reads vaults, folders and language from the registry, checks a connection's login and sends
 * message boxes to the process prompter. One lock guards the settings reader and the held
 * connection; listing vaults, checking a login and translating a window use neither and take no
 * lock. The box helpers all end in giMsg, so silent mode only has to switch the prompter. It saves
 * the prompter's state on entry and puts it back on exit, under a lock of its own.
 */
#include "outside/keelcraft/keelcraft.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "shared/infra/settings.h"

#include <QCoreApplication>
#include <QWidget>

#include <mutex>

struct Settings::Impl
{
    std::mutex lock;
    SettingsLight light;
    Db *db = nullptr; // one reference while set
};

Settings::Settings() : d(new Impl) {}

Settings::~Settings()
{
    // Must come before the delete: it gives back the held reference and uses the lock and pointer
    // inside `d`.
    mvSetApplicationDb(nullptr);
    delete d;
}

// Walks the user's list, then the machine's, and keeps the first spelling of a name: "Beta"
// followed by "beta" gives only "Beta". `names` is emptied even when the result is false.
bool Settings::mbGetDbNames(QStringList &names)
{
    names.clear();
    const struct
    {
        HKEY hive;
        QString path;
    } lists[] = {{HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults")},
                 {HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\Databases")}};
    bool read = false;
    for (const auto &list : lists) {
        Registry key;
        // A list that cannot be opened is skipped, so one readable list is enough for success.
        if (!key.mbOpen(list.hive, list.path, KEY_READ, false))
            continue;
        read = true;
        for (DWORD i = 0;; ++i) {
            QString name;
            if (!key.mbEnumKey(i, &name, nullptr, nullptr))
                break;
            // Entries without an archive server are settings, not vaults
            // (for example "_-Global").
            Registry entry;
            if (!entry.mbOpen(key.mhKey(), name, KEY_READ, false) || !entry.mbHasValue(QStringLiteral("ServerLoc")))
                continue;
            if (!names.contains(name, Qt::CaseInsensitive))
                names.append(name);
        }
    }
    return read;
}

// Only `db` is used. Success codes other than S_OK are turned into S_OK, so callers may compare
// with S_OK directly.
HRESULT Settings::mhVerifyLogin(Db *db, int, QWidget *, void *, void *, void *, bool)
{
    SpMgr *manager = db ? db->mpoGetSp() : nullptr;
    if (!manager)
        return E_VONK_NOT_LOGGED_IN;
    SpSysInfo *info = manager->mpoGetSp<SpSysInfo>();
    if (!info)
        return E_VONK_NOT_LOGGED_IN;
    VelmoraSysInfo sys;
    const HRESULT hr = info->mhGetSysInfo(sys);
    // A version the data layer reports as newer still means a working login.
    return hr == E_VONK_VERSION_MISMATCH || SUCCEEDED(hr) ? S_OK : hr;
}

bool Settings::mbInitStrWnd(StrWnd *strWnd, QWidget *window, void *, void *)
{
    if (!strWnd || !window)
        return false;
    return strWnd->mbInitStrWnd(window, window->windowTitle());
}

QString Settings::moGetShellRoot(const QString &dataSourceName)
{
    std::lock_guard guard(d->lock);
    return d->light.moGetShellRoot(dataSourceName);
}

QString Settings::moGetPath(int id)
{
    std::lock_guard guard(d->lock);
    // These ids are not those of SettingsLight: 2 here is its 4, and 2000 here is its 2.
    switch (id) {
    case 2:
        return d->light.moGetPath(4);
    case 2000:
        return d->light.moGetPath(2);
    case 2500: {
        const QString dir = QCoreApplication::applicationDirPath();
        // Qt gives the folder without a trailing separator. An empty path stays empty, since
        // adding one would turn it into the root folder.
        return dir.isEmpty() ? QString() : dir + QLatin1Char('/');
    }
    default:
        return QString();
    }
}

QString Settings::moLanguage()
{
    std::lock_guard guard(d->lock);
    return d->light.moGetLanguage();
}

bool Settings::mbGetLoggedInUser(long &userId)
{
    // Held during the query, so that mvSetApplicationDb cannot release the connection in the
    // middle of it.
    std::lock_guard guard(d->lock);
    return d->db && d->db->mbGetLoggedInUsersID(userId);
}

// The lock is not recursive and is held during AddRef and Release, so neither may call back into a
// method here that takes it.
void Settings::mvSetApplicationDb(Db *db)
{
    std::lock_guard guard(d->lock);
    if (db == d->db)
        return;
    // The new reference is taken before the old one is given back, so a connection kept alive only
    // through the old one survives the change.
    if (db)
        db->AddRef();
    if (d->db)
        d->db->Release();
    d->db = db;
}

Settings &goSettings()
{
    // Built on first use and destroyed at process exit, where it releases a connection that is
    // still set.
    static Settings settings;
    return settings;
}

int giMsg(const QString &text, std::uint32_t type) { return alertpane::prompter().messageBox(text, type); }

int giMsgYesNoCancel(const QString &text) { return giMsg(text, MB_YESNOCANCEL | MB_ICONQUESTION); }

void gvMsgOkText(const QString &text) { giMsg(text, MB_OK); }

QString goMsgText(std::uint32_t stringId, const QString &format)
{
    return TSS_internal(stringId, QStringLiteral("TS"), QString(), format);
}

namespace keelcraft {

namespace {

// The previous mode and policy have a meaning only while `silent` is true.
struct SilentState
{
    std::mutex lock;
    bool silent = false;
    alertpane::Prompter::Mode previousMode = alertpane::Prompter::Mode::Interactive;
    alertpane::Prompter::UnattendedPolicy previousPolicy;
};

SilentState &silentState()
{
    static SilentState state;
    return state;
}

} // namespace

int silentAnswer(std::uint32_t style)
{
    // The mask drops icon and default-button bits: MB_YESNO | MB_ICONQUESTION is 0x24, which
    // leaves 0x4 and gives IDNO.
    switch (style & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_ABORTRETRYIGNORE:
        return IDIGNORE;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

void setSilent(bool silent)
{
    SilentState &state = silentState();
    std::lock_guard guard(state.lock);
    // A second call to enter silent mode must not reach the saving below, or it would store the
    // silent state as the one to return to.
    if (silent == state.silent)
        return;
    alertpane::Prompter &p = alertpane::prompter();
    if (silent) {
        state.previousMode = p.mode();
        state.previousPolicy = p.unattendedPolicy();
        p.setUnattended(&silentAnswer);
    } else {
        switch (state.previousMode) {
        case alertpane::Prompter::Mode::Interactive:
            p.setInteractive();
            break;
        case alertpane::Prompter::Mode::Unattended:
            p.setUnattended(state.previousPolicy);
            break;
        case alertpane::Prompter::Mode::Scripted:
            // Restores the policy but also switches to unattended mode, so setScripted has to
            // follow it.
            p.setUnattended(state.previousPolicy);
            p.setScripted();
            break;
        }
    }
    state.silent = silent;
}

bool isSilent()
{
    SilentState &state = silentState();
    std::lock_guard guard(state.lock);
    return state.silent;
}

} // namespace keelcraft
