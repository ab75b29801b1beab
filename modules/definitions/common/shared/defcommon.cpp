/*
 * Wraps texts, message boxes, icons, menus and access to the vault's manager in small calls for
 * the definition dialogs. Messages go through the shared prompter, so whatever answers for it also
 * answers here. Only the icons keep state between calls.
 */
#include "modules/definitions/common/shared/defcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/ui/wficonloader.h"

#include <QHash>
#include <QMenu>
#include <QMutex>

namespace defs {

QString text(const QString &file, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, QStringLiteral("TS"), file, englishDefault);
}

QString errorText(HRESULT hr) { return ErrCode(hr).moGetText(); }

int messageBox(const QString &message, std::uint32_t style, QWidget *owner)
{
    return alertpane::prompter().messageBox(message, style, QString(), owner);
}

void showError(HRESULT hr, QWidget *owner) { messageBox(errorText(hr), MB_OK | MB_ICONERROR, owner); }

// The lock is held during loading too, so each name and use is loaded once; the result is kept
// even if it is empty.
QIcon namedIcon(const QString &resourceName, int use)
{
    static QMutex lock;
    static QHash<QString, QIcon> icons;
    QMutexLocker guard(&lock);
    const QString key = resourceName + QLatin1Char('/') + QString::number(use);
    auto it = icons.constFind(key);
    if (it != icons.constEnd())
        return *it;
    const QIcon icon = ghLoadWfPngIconAsPerDPI(resourceName, use).icon();
    icons.insert(key, icon);
    return icon;
}

// Null for a missing or logged-out vault, so callers must check.
SpMgr *spMgr(VaultInfo *vault) { return vault && vault->mbIsLoggedIn() ? vault->mpoGetSpMgr(1) : nullptr; }

int trackMenu(const QList<MenuItem> &items, QWidget *parent, const QPoint &at)
{
    if (items.isEmpty())
        return 0;
    QMenu menu(parent);
    for (const MenuItem &item : items) {
        QAction *action = menu.addAction(item.text);
        action->setData(item.command);
        action->setEnabled(item.enabled);
        if (item.isDefault)
            menu.setDefaultAction(action);
    }
    QAction *chosen = menu.exec(at);
    // A dismissed menu returns 0, so no command should use that number.
    return chosen ? chosen->data().toInt() : 0;
}

} // namespace defs
