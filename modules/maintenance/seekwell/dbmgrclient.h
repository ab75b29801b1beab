#pragma once
// The archive server's database-server commands for index catalogs: each
// command goes out as one byte request (i32 1, i32 command, the arguments as
// length-prefixed UTF-16 texts) and comes back as i32 status, a message text
// and the command's payload. A failing status is thrown as a ComError whose
// description is the server's message.

#include "platform/com.h"
#include "platform/guid.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct IFVServer;

namespace seekwell {

class DbMgrClient
{
public:
    // One row of a catalog as the list command answers it.
    struct Row
    {
        QString mappedPath;
        QString archivePath;
        QString user;
    };

    DbMgrClient(IFVServer *server, const GUID &vault);

    // "Velmora_" and the vault GUID as 32 lowercase hexadecimal digits.
    static QString soCatalogName(const GUID &vault);
    QString moCatalogName() const { return soCatalogName(m_vault); }

    void mvCreateCatalog(const QString &indexServer); // command 1
    void mvRemoveCatalog(const QString &indexServer); // command 2
    void mvSetRow(const QString &indexServer, const QString &mappedPath, const QString &archivePath,
                  const QString &user, const QString &password); // command 3
    void mvCommit(const QString &indexServer); // command 4
    std::vector<Row> moListRows(const QString &indexServer); // command 6

    // Runs one command and answers its payload.
    QByteArray moRun(int command, const QStringList &args);

private:
    ComPtr<IFVServer> m_server;
    GUID m_vault;
};

} // namespace seekwell
