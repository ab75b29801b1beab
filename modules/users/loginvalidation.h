#pragma once
// Login validation of the Users node: the users whose login the archive
// server does not know.

#include "platform/hresult.h"

#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;
class VaultInfo;

namespace peoplex {

// Removes from `names` every login the archive server knows (`known`, as the
// server lists them); case is ignored and a Windows login matches with or
// without its domain.
void gvDropKnownLogins(QSet<QString> &names, const QStringList &known);

// Asks the vault's archive server for its logins in a wait job and leaves in
// `names` those it does not know. A failure leaves `names` as it was.
HRESULT ghValidateLogins(VaultInfo *vault, QSet<QString> &names, QWidget *parent);

} // namespace peoplex
