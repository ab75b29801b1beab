/*
 * Opens the desktop's mail composer for a user or a group. goMailAddresses collects the addresses
 * from the item's records, and gbSendMail passes them as arguments to the xdg-email program found
 * on the path.
 */
#include "modules/users/sendmail.h"

#include "modules/users/pxcommon.h"
#include "modules/users/ugitem.h"

#include "outside/querion/spumrecords.h"

#include <QProcess>
#include <QStandardPaths>

namespace peoplex {

QString gsMailComposer() { return QStandardPaths::findExecutable(QStringLiteral("xdg-email")); }

QStringList goMailAddresses(UgItem *item)
{
    QStringList addresses;
    auto add = [&addresses](const QString &address) {
        const QString trimmed = address.trimmed();
        // An address is handed over as one argument; one that starts with a
        // dash would be read as an option of the composer.
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('-')) && !addresses.contains(trimmed))
            addresses.append(trimmed);
    };
    if (!item)
        return addresses;
    // A user gives its own address; only an item without a user is read as a group and gives those
    // of its members.
    if (const RefPtr<SpUmUser> user = item->mpoGetUser()) {
        add(user->moGetEmail());
    } else if (const RefPtr<SpUmUserGroup> group = item->mpoGetGroup()) {
        for (const SpUmUserGroup::Member &member : group->moGetMembers())
            add(member.moEmail);
    }
    return addresses;
}

bool gbSendMail(QWidget *owner, UgItem *item)
{
    const QString composer = gsMailComposer();
    if (composer.isEmpty() || !item)
        return false;
    // The composer is not waited for: true means that it started, not that a mail was sent.
    if (!QProcess::startDetached(composer, goMailAddresses(item))) {
        messageBox(QStringLiteral("The mail composer \"%1\" could not be started.").arg(composer), 0, owner);
        return false;
    }
    return true;
}

} // namespace peoplex
