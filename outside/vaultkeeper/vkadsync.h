#pragma once
// A directory synchronisation run of one vault: the archive server reads the
// vault's sync settings and property mapping from the vault database (with
// the vault's own database login) and brings the vault's Windows-login users
// and Windows groups in line with the directory as those settings allow.
// While it runs, the vault database marks the run as in progress.

#include "platform/hresult.h"

#include <QString>
#include <QStringList>

namespace vk {

class Directory;

struct AdSyncTarget
{
    QString dbServer;
    QString database;
    QString login;
    QString password;
    QString vault;
    QString server; // this archive server's name, kept with the run
};

// What one run changed, one line per change (for the server's log).
struct AdSyncReport
{
    QStringList changes;
};

// The run of `syncId`, asked for by the vault user `userId`, who must hold
// the right to administer users and groups (E_ACCESSDENIED otherwise). A
// directory that cannot be asked ends the run with its code; nothing is
// written then.
HRESULT runAdSync(const AdSyncTarget &target, Directory &directory, long userId, long syncId,
                  AdSyncReport *report = nullptr);

} // namespace vk
