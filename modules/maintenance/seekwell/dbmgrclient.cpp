/*
 * Runs index catalog commands on a database server by way of the archive server. Each public
 * command only arranges its arguments and passes them to moRun(), which builds the request, makes
 * the call, checks the status and returns the bytes after the message. moListRows() is the one
 * command that decodes such a payload. Failures of the call and of the command both reach the
 * caller as ComError.
 */
#include "modules/maintenance/seekwell/dbmgrclient.h"

#include "outside/vaultkeeper/vkinterfaces.h"
#include "shared/infra/asheader.h"

#include "platform/hresult_codes.h"

#include <stdexcept>

namespace seekwell {

DbMgrClient::DbMgrClient(IFVServer *server, const GUID &vault) : m_server(server), m_vault(vault) {}

QString DbMgrClient::soCatalogName(const GUID &vault)
{
    return QStringLiteral("Velmora_") + vault.toPlainString().remove(QLatin1Char('-')).toLower();
}

QByteArray DbMgrClient::moRun(int command, const QStringList &args)
{
    if (!m_server)
        throw ComError(E_POINTER);
    DataBlob request;
    request << std::int32_t(1) << std::int32_t(command);
    for (const QString &arg : args)
        request.mvWriteCString(arg);
    const QByteArray bytes(reinterpret_cast<const char *>(request.data()), qsizetype(request.usedLength()));
    ByteSafeArray reply;
    // Covers failures of the call itself; the command's own status is inside the reply and is
    // tested further down.
    hs::com::throwIfFailed(m_server->CallDbServer(&m_vault, ByteSafeArray::fromByteArray(bytes), &reply));

    const QByteArray raw = reply.toByteArray();
    DataBlob in;
    if (!raw.isEmpty())
        in.mvAppend(raw.constData(), std::uint32_t(raw.size()));
    // Moves back to the start so that reading begins at the first appended byte.
    in.setPosition(0);
    std::int32_t status = 0;
    QString message;
    try {
        in >> status;
        message = in.moReadCString();
    } catch (const std::runtime_error &) {
        throw ComError(E_INVALIDARG, QStringLiteral("Failed to copy data from SAFEARRAY."));
    }
    if (FAILED(HRESULT(status)))
        throw ComError(HRESULT(status), message);
    // The position now stands just past status and message, so the rest is the payload, which may
    // be empty.
    return raw.mid(qsizetype(in.position()));
}

void DbMgrClient::mvCreateCatalog(const QString &indexServer) { moRun(1, {indexServer, moCatalogName(), QString()}); }

void DbMgrClient::mvRemoveCatalog(const QString &indexServer) { moRun(2, {indexServer, moCatalogName()}); }

void DbMgrClient::mvSetRow(const QString &indexServer, const QString &mappedPath, const QString &archivePath,
                           const QString &user, const QString &password)
{
    moRun(3, {indexServer, moCatalogName(), mappedPath, archivePath, user, password});
}

// Names only the index server, so unlike the other commands it is not tied to this vault's
// catalog.
void DbMgrClient::mvCommit(const QString &indexServer) { moRun(4, {indexServer}); }

std::vector<DbMgrClient::Row> DbMgrClient::moListRows(const QString &indexServer)
{
    const QByteArray payload = moRun(6, {indexServer, moCatalogName()});
    DataBlob in;
    if (!payload.isEmpty())
        in.mvAppend(payload.constData(), std::uint32_t(payload.size()));
    in.setPosition(0);
    std::vector<Row> rows;
    try {
        while (in.remaining() > 0) {
            Row row;
            in >> row.mappedPath >> row.archivePath >> row.user;
            // An empty mapped path ends the list even if bytes remain, and that row is not added.
            if (row.mappedPath.isEmpty())
                break;
            rows.push_back(row);
        }
    } catch (const std::runtime_error &) {
        throw ComError(E_INVALIDARG, QStringLiteral("Failed to copy data from SAFEARRAY."));
    }
    return rows;
}

} // namespace seekwell
