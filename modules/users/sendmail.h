#pragma once
// "Send Mail...": the desktop's mail composer (xdg-email), opened with the
// addresses of the one user or group of a property dialog. Without a
// composer on the PATH the command is not offered.

#include <QString>
#include <QStringList>

class QWidget;
class UgItem;

namespace peoplex {

// The composer program's path; empty when none is installed.
QString gsMailComposer();
// The addresses of a user (its e-mail) or of a group (its members' e-mails),
// without empty ones and without any that the composer would take as an
// option.
QStringList goMailAddresses(UgItem *item);
// Starts the composer addressed to the one item; a composer that does not
// start is reported. False when nothing was started.
bool gbSendMail(QWidget *owner, UgItem *item);

} // namespace peoplex
