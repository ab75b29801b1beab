#pragma once
// What the archive server reads of a vault's replication from the vault
// database (with the vault's own database login): its archive servers.

#include "platform/hresult.h"

#include <QString>

namespace vk {

// The name and port of the vault's archive server of that id (the vault
// database's id); a failure when the database cannot be read or has no such
// server.
HRESULT findVaultServer(const QString &dbServer, const QString &database, const QString &login, const QString &password,
                        const QString &vault, long serverId, QString &name, long &port);

} // namespace vk
