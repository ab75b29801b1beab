#pragma once
// The archive server's index catalogs: per catalog ("Velmora_" and a vault
// GUID) the index server it belongs to and its rows (mapped path, archive
// path, user, password hash). Kept in "index-catalogs.json" in the data
// folder, replaced whole on every change. The database-server commands of
// the server interface (create, add or change a row, commit, remove, list)
// act on it.

#include "platform/hresult.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <mutex>
#include <vector>

namespace vk {

class IndexCatalogs
{
public:
    // A row's password sent as twelve "X" keeps the stored one.
    static const QString &keptPassword();

    struct Row
    {
        QString mappedPath;
        QString archivePath;
        QString user;
        QString passwordHash; // salted hash; empty: no password
    };

    // Reads the file of the folder (an absent file is no catalog).
    bool load(const QString &dataDir, QString *error);

    // Runs one request of the database-server command format (i32 1, i32
    // command, CString-form arguments) and answers the reply bytes (i32
    // HRESULT, CString-form message, payload).
    QByteArray handle(const QByteArray &request);

    // The rows of a catalog (tests and the list command).
    std::vector<Row> rows(const QString &catalog) const;
    bool hasCatalog(const QString &catalog) const;

private:
    struct Catalog
    {
        QString indexServer;
        QString name;
        std::vector<Row> rows;
    };
    HRESULT save(QString *error);

    mutable std::mutex m_mutex;
    QString m_path;
    QMap<QString, Catalog> m_catalogs; // by folded catalog name
};

} // namespace vk
