#pragma once
// Netmoor: a small HTTP/1.1 web API server on a loopback port, for tests and
// screenshots. It answers the configuration requests of the web API server
// module (the vault list, one vault, add and remove a vault, the file
// server root and a vault's indexing user) from an in-memory store of vault
// records. Paths are matched without regard to case, with or without a
// leading "/". A test may script the status and body of a route, refuse
// connections for a while, and read back every request it received
// (method, path, header lines, body bytes). One connection is served at a
// time, on the server's own thread; every answer closes its connection.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace netmoor {

// One vault as the server keeps it.
struct Vault
{
    QString name;
    QString databaseName;
    QString databaseServer;
    QString archiveServer;
    quint32 archiveServerPort = 0;
    qint32 indexingUserId = 0;
    qint32 commandTimeOut = 0;
    // Written as a second kind of record (VaultProperties2) when set.
    bool secondKind = false;
};

// One request as it arrived.
struct Request
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<QByteArray> headerLines; // without their line ends
    QByteArray body;
};

// The routes a test can script, by the request they answer.
enum class Route {
    Vaults, // GET api/configuration/vaults
    Vault, // GET api/configuration/vaults?vaultname=
    AddVault, // POST api/configuration/vaults
    RemoveVault, // DELETE api/configuration/vaults/<name>
    GetFileServerRoot,
    SetFileServerRoot,
    GetIndexingUser,
    SetIndexingUser,
};

class Server
{
public:
    Server();
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Listens on 127.0.0.1 on a port the system picks; false with the reason.
    bool start(QString &error);
    void stop();
    quint16 port() const;

    void setVaults(const QList<Vault> &vaults);
    QList<Vault> vaults() const;
    void setFileServerRoot(const QString &path); // as stored: one backslash each
    QString fileServerRoot() const;
    int indexingUser(const QString &vault) const;

    // The next answers of the route give this status and body instead of
    // the store's (until cleared).
    void script(Route route, int status, const QByteArray &body);
    void clearScripts();
    // While set, connections are refused (the port stops listening).
    void setRefusing(bool refusing);
    // While set, a request is read and recorded but never answered: the
    // connection stays open until the client gives up, the flag clears or
    // the server stops.
    void setHanging(bool hanging);

    QList<Request> requests() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace netmoor
