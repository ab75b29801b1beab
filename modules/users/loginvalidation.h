#pragma once
// Login validation of the Users node: the users whose login the archive
// server does not know.

#include "platform/hresult.h"

#include <QSet>
#include <QString>
#include <QStringList>

class VaultInfo;

namespace peoplex {

// Removes from `names` every login the archive server knows (`known`, as the
// server lists them); case is ignored and a Windows login matches with or
// without its domain.
void gvDropKnownLogins(QSet<QString> &names, const QStringList &known);

// Asks the vault's archive server (and, for a vault that synchronises with
// a directory, the directory) on a worker thread which logins it knows,
// while the waiting dialog offers Cancel, and leaves in `names` those that
// nobody knows. A failure leaves `names` as it was. Cancel asks the archive
// server to end the question, empties `names` and sets `cancelled`.
HRESULT ghValidateLogins(VaultInfo *vault, QSet<QString> &names, bool &cancelled);

} // namespace peoplex
