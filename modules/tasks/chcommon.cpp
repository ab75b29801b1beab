/*
 * Routes the task module's texts, messages, icons and vault access through the shared services, so
 * callers need not know section names or manager indexes. The text helpers differ only in which
 * section and string file they hand to TSS_internal, with an English default beside the ID.
 * showError chains errorText into messageBox, which goes to the shared prompter. namedIcon keeps
 * the one piece of state here, a mutex-guarded icon cache.
 */
#include "modules/tasks/chcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/ui/wficonloader.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>

namespace choreling {

namespace {
const QString kModule = QStringLiteral("Choreling");
const QString kTs = QStringLiteral("TS");
} // namespace

QString text(std::uint32_t id, const QString &englishDefault) { return TSS_internal(id, kTs, kModule, englishDefault); }

QString fileText(const QString &file, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, kTs, file, englishDefault);
}

QString sectionText(const QString &section, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, section, kModule, englishDefault);
}

QString taskStateName(long status)
{
    // The English names when the language file names them not.
    static const char *const names[] = {"Queued",    "Waiting",    "Running",   "Failed attempt",
                                        "Suspended", "Cancelling", "Succeeded", "Cancelled",
                                        "Failed",    "Suspending", "Resuming"};
    // This check also guards the array below: status 1 reads names[0] and 11 reads names[10],
    // while 0 or 12 would read outside it.
    if (status < 1 || status > 11)
        return QStringLiteral("Unknown status!");
    return sectionText(QStringLiteral("TaskStates"), std::uint32_t(status), QString::fromLatin1(names[status - 1]));
}

QString errorText(HRESULT hr) { return ErrCode(hr).moGetText(); }

int messageBox(const QString &message, std::uint32_t style, QWidget *owner)
{
    return alertpane::prompter().messageBox(message, style, QString(), owner);
}

void showError(HRESULT hr, QWidget *owner) { messageBox(errorText(hr), MB_ICONERROR, owner); }

QString noPermissionText()
{
    return TSS_internal(58, kTs, QStringLiteral("Helmstead"),
                        QStringLiteral("You do not have permission to use this tool.\n\nPlease ask the system "
                                       "administrator to grant you permission if \nyou feel that you should be able "
                                       "to use the tool."));
}

QIcon namedIcon(const QString &resourceName, int use)
{
    // One icon per name and size for the life of the module.
    static QMutex lock;
    static QHash<QString, QIcon> icons;
    // The lock stays held across the load, so two threads asking for the same icon cannot both
    // load it.
    QMutexLocker guard(&lock);
    // The size is part of the key: "PNG_TASK/3" and "PNG_TASK/4" are separate entries.
    const QString key = resourceName + QLatin1Char('/') + QString::number(use);
    auto it = icons.constFind(key);
    if (it != icons.constEnd())
        return *it;
    const QIcon icon = ghLoadWfPngIconAsPerDPI(resourceName, use).icon();
    icons.insert(key, icon);
    return icon;
}

SpMgr *spMgr(VaultInfo *vault, int index)
{
    // Callers must test the result, as a null vault and a logged-out one both give null.
    return vault && vault->mbIsLoggedIn() ? vault->mpoGetSpMgr(index) : nullptr;
}

QString programFolder()
{
    QString folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace choreling
