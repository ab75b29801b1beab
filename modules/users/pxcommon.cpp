/*
 * Shared helpers look up translated texts, show messages, cache icons, reach the vault's managers
 * and check names and folders that come from outside. The text functions differ only in the
 * section and file they pass on, and error display goes through the same message box function as
 * plain messages. Missing things are answered with null or an empty string, so callers have to
 * test the result. The icon cache is the only state that changes between calls, and a mutex guards
 * it.
 */
#include "modules/users/pxcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/ui/wficonloader.h"

#include <QHash>
#include <QMutex>

namespace peoplex {

namespace {
const QString kModule = QStringLiteral("Peoplex");
const QString kTs = QStringLiteral("TS");
} // namespace

QString text(std::uint32_t id, const QString &englishDefault) { return TSS_internal(id, kTs, kModule, englishDefault); }

QString sectionText(const QString &section, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, section, kModule, englishDefault);
}

QString fileText(const QString &file, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, kTs, file, englishDefault);
}

QString errorText(HRESULT hr) { return ErrCode(hr).moGetText(); }

int messageBox(const QString &message, std::uint32_t style, QWidget *owner)
{
    return alertpane::prompter().messageBox(message, style, QString(), owner);
}

// With the leading text "Cannot save: %s" the error text replaces the mark; with "Cannot save" it
// follows on a new line; with an empty leading text it stands alone.
void showError(HRESULT hr, const QString &leading, QWidget *owner)
{
    QString message = errorText(hr);
    if (leading.contains(QLatin1String("%s")))
        message = QString(leading).replace(QLatin1String("%s"), message);
    else if (!leading.isEmpty())
        message = leading + QLatin1Char('\n') + message;
    messageBox(message, MB_ICONERROR, owner);
}

QIcon namedIcon(const QString &resourceName)
{
    // One icon per name for the life of the module; the icon library is asked
    // only once even when it has no such picture.
    static QMutex lock;
    static QHash<QString, QIcon> icons;
    // The lock is held over lookup, loading and insertion, so two threads asking for the same new
    // name cannot both load it.
    QMutexLocker guard(&lock);
    auto it = icons.constFind(resourceName);
    if (it != icons.constEnd())
        return *it;
    const QIcon icon = ghLoadWfPngIconAsPerDPI(resourceName, 3).icon();
    icons.insert(resourceName, icon);
    return icon;
}

QIcon groupOrUserIcon(bool group)
{
    return namedIcon(group ? QStringLiteral("PNG_GROUPS") : QStringLiteral("PNG_USER"));
}

QIcon userIcon() { return namedIcon(QStringLiteral("PNG_USER")); }

// A null vault and one that is not logged in both give null, so callers need a single check.
// userMgr builds on this and passes the null on.
SpMgr *spMgr(VaultInfo *vault, int index)
{
    return vault && vault->mbIsLoggedIn() ? vault->mpoGetSpMgr(index) : nullptr;
}

SpUserMgr *userMgr(VaultInfo *vault)
{
    SpMgr *mgr = spMgr(vault);
    return mgr ? mgr->mpoGetSp<SpUserMgr>() : nullptr;
}

// "anna  (old)" is cut at the blank directly before the bracket, which leaves "anna " and, after
// trimming, "anna". A login without " (" only loses its trailing blanks.
QString baseLogin(const QString &login)
{
    const int cut = login.indexOf(QLatin1String(" ("));
    QString base = cut >= 0 ? login.left(cut) : login;
    while (!base.isEmpty() && base.back().isSpace())
        base.chop(1);
    return base;
}

// Returns the name unchanged or an empty string; nothing is repaired or cut to fit. The colon is
// refused as well as both slashes.
QString safeFileName(const QString &name)
{
    if (name.isEmpty() || name.size() > 200 || name == QLatin1String(".") || name.contains(QLatin1String(".."))
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return QString();
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == QChar(0x7F))
            return QString();
    }
    // Only the part after the last dot counts as extension: "a.b.png" is checked for "png".
    // "photo." fails for its empty extension and "photo.backup2024" because ten characters exceed
    // the limit of 8. A name without a dot passes.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString ext = name.mid(dot + 1);
        if (ext.isEmpty() || ext.size() > 8)
            return QString();
        for (const QChar c : ext) {
            // isLetterOrNumber accepts letters of all scripts, so the limit of 0x80 is what
            // narrows the extension to ASCII.
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
                return QString();
        }
    }
    return name;
}

QString installFolder()
{
    Registry key;
    QString location;
    if (!key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_READ, false)
        || !key.mbGetString(QStringLiteral("Location"), location) || location.isEmpty())
        return QString();
    // Callers append a file name directly, as showHistory does, so "/opt/app" has to become
    // "/opt/app/".
    if (!location.endsWith(QLatin1Char('/')))
        location += QLatin1Char('/');
    return location;
}

} // namespace peoplex
