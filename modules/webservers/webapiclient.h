#pragma once
// The client of a web API server's configuration endpoints: the list of the
// vaults it serves (an XML document), one vault, adding and removing a vault,
// the file server root and a vault's indexing user. Every request opens its
// own connection and runs on a worker thread while the calling thread waits
// (with the wait cursor, and a wait dialog with Cancel when it lasts); it ends
// within a connect time-out and an overall deadline. An answer is kept up to
// 4 MiB, an error answer's text up to 4 KiB. Every outcome, transport
// failures and a cancel included, comes back as an HttpResult.

#include <QList>
#include <QString>

#include <cstdint>

class QFile;

namespace netharbor {

struct HttpResult
{
    bool success = false;
    QString message; // empty on success
    bool cancelled = false; // the user stopped the request
};

// One vault's configuration as the server keeps it.
struct VaultRegInfo
{
    QString Name;
    QString DatabaseName;
    QString DatabaseServer;
    QString ArchiveServer;
    std::uint32_t ArchiveServerPort = 0;
    std::int32_t IndexingUserId = 0;
    std::int32_t CommandTimeOut = 0;
};

class WebAPIClient
{
public:
    WebAPIClient() = default;
    // `secure` is true for any URL that does not contain "http://".
    WebAPIClient(const QString &host, const QString &port, bool secure) : m_host(host), m_port(port), m_secure(secure)
    {}

    // The time-outs of every request, in milliseconds (tests shorten them).
    static void mvSetTimeouts(int connectMs, int totalMs);

    HttpResult moGetVaults(QList<VaultRegInfo> &vaults) const;
    // The out record is written only when the answer holds a record.
    HttpResult moGetVault(const QString &name, VaultRegInfo &vault) const;
    HttpResult moAddVault(const VaultRegInfo &vault) const;
    HttpResult moRemoveVault(const QString &name) const;
    HttpResult moGetFileServerRoot(QString &path) const;
    HttpResult moSetFileServerRoot(const QString &path) const;
    HttpResult moGetIndexingUser(const QString &name, int &userId) const;
    HttpResult moSetIndexingUser(const QString &name, int userId) const;

    // A vault name for a path or a query: UTF-8 bytes, with ASCII letters,
    // digits and "-._~" as they are and every other byte as "%XX".
    static QString moEncodeName(const QString &name);
    // The add-vault body: a JSON object on nine lines, every text escaped.
    static QString moVaultJson(const VaultRegInfo &vault);
    // Reads the records of a vault-list answer (records of the first kind,
    // then of the second; unknown children ignored).
    static HttpResult moReadVaultsFile(QFile &file, QList<VaultRegInfo> &vaults);
    static HttpResult moReadVaults(const QByteArray &xml, QList<VaultRegInfo> &vaults);
    // The file server root of its answer: a JSON-like string whose doubled
    // backslashes count once and whose quotes are dropped.
    static QString moReadFileServerRoot(QString answer);
    // The user id of its answer: the leading number once quotes are dropped.
    static int miReadIndexingUser(QString answer);

private:
    // One request; the answer body is handed back on status 200 (into `sink`
    // when given, else into `answer`).
    HttpResult moRequest(const char *method, const QString &path, const QString &headerText, const QByteArray *body,
                         QByteArray *answer, QFile *sink) const;
    HttpResult moGet(const QString &path, const QString &headerText, QString &answer) const;
    HttpResult moGetVaultList(const QString &path, const QString &headerText, QList<VaultRegInfo> &vaults) const;

    QString m_host;
    QString m_port;
    bool m_secure = false;
};

} // namespace netharbor
