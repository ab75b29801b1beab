/*
 * Wraps the string lookup, the prompter, the icon loader and the settings so that callers need not
 * repeat fixed arguments. The three text functions differ only in the group and file they pass to
 * TSS_internal. Errors go through messageBox and so reach the prompter like plain messages. The
 * icon cache is the only state that changes between calls, and it has its own lock.
 */
#include "modules/columns/colcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/ui/wficonloader.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>

namespace pillaret {

namespace {
const QString kModule = QStringLiteral("Pillaret");
const QString kTs = QStringLiteral("TS");
} // namespace

QString text(std::uint32_t id, const QString &englishDefault) { return TSS_internal(id, kTs, kModule, englishDefault); }

QString fileText(const QString &file, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, kTs, file, englishDefault);
}

QString menuText(std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, QStringLiteral("MenuCmdID"), QStringLiteral("Menu"), englishDefault);
}

int messageBox(const QString &message, std::uint32_t style, QWidget *owner)
{
    return alertpane::prompter().messageBox(message, style, QString(), owner);
}

void showError(HRESULT hr, QWidget *owner) { messageBox(ErrCode(hr).moGetText(), MB_ICONERROR, owner); }

QIcon namedIcon(const QString &resourceName, int use)
{
    // One icon per name and size for the life of the module.
    static QMutex lock;
    static QHash<QString, QIcon> icons;
    // Held through lookup, loading and insertion, so two threads asking for the same key load it
    // once.
    QMutexLocker guard(&lock);
    const QString key = resourceName + QLatin1Char('/') + QString::number(use);
    auto it = icons.constFind(key);
    if (it != icons.constEnd())
        return *it;
    const QIcon icon = ghLoadWfPngIconAsPerDPI(resourceName, use).icon();
    icons.insert(key, icon);
    return icon;
}

// The null test must come first, as the login test dereferences the vault.
SpMgr *spMgr(VaultInfo *vault) { return vault && vault->mbIsLoggedIn() ? vault->mpoGetSpMgr(1) : nullptr; }

QString installFolder()
{
    QString folder = SettingsLight().moGetPath(2);
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    // Applies to both sources of the path, so callers can append a file name directly.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace pillaret
