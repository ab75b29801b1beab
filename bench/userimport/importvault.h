#pragma once
// Vaults the import benchmarks write into: an archive server in the process
// on loopback that knows them, and each vault logged in as the program logs
// in (the two data-layer managers and the archive server's login), so that
// an import walks the users module's real path, archive-server look-ups
// included. The vault databases live on a database server given as the data
// layer takes it ("localhost": SQLite in QUERION_DATA_DIR, or
// "postgresql://host:port").

#include "shared/adminbase/vaultinfo.h"

#include "outside/vaultkeeper/vkdaemon.h"

#include <QString>
#include <QTemporaryDir>

namespace benchsupport {

class ImportServer
{
public:
    ImportServer() = default;
    ~ImportServer();
    ImportServer(const ImportServer &) = delete;
    ImportServer &operator=(const ImportServer &) = delete;

    // Starts the archive server; false with the reason when it cannot.
    bool start(QString &error);

    // Makes the vault `vault` in a new, empty database `db` on `server`
    // (an older one of that name is dropped first) and makes it known to the
    // archive server; its SQL login is the benchmarks' own.
    bool makeVault(const QString &vault, const QString &server, const QString &db, QString &error);
    // The vault made so, logged in as Admin (id 2, with the administrator's
    // right); null with the reason when the login fails.
    RefPtr<VaultInfo> logIn(const QString &vault, const QString &server, const QString &db, QString &error);

private:
    QTemporaryDir m_dir;
    vk::Daemon m_daemon;
    bool m_started = false;
};

} // namespace benchsupport
