/*
 * Keeps the index catalogs in memory, mirrors them to a JSON file and answers the binary commands
 * that change or list them. load() sets the file path and fills the map, so it has to run before
 * handle(). handle() decodes one request, takes the mutex, edits the map and, after a change,
 * calls save() to write the whole map out again. One mutex guards both the path and the map, and
 * the public methods take it themselves. Catalogs are looked up by case-folded name, so spelling
 * in another case reaches the same catalog.
 */
#include "outside/vaultkeeper/vkindex.h"

#include "outside/vaultkeeper/vkstate.h"
#include "shared/infra/asheader.h"

#include "platform/hresult_codes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

namespace vk {

namespace {

// Command codes, sent as the second integer of a request. A code without a constant here ends in
// the default branch of handle() with E_NOTIMPL, provided the request passes the argument count
// check first.
constexpr std::int32_t kCreate = 1;
constexpr std::int32_t kRemove = 2;
constexpr std::int32_t kSetRow = 3;
constexpr std::int32_t kCommit = 4;
constexpr std::int32_t kList = 6;

// Gives the map key of a catalog. Every lookup and insert must go through it; the spelling first
// given stays in Catalog::name.
QString fold(const QString &name) { return name.toCaseFolded(); }

// Builds the answer in wire order: result code, message, then the raw payload bytes if there are
// any. The returned array is a deep copy, so it outlives the local blob.
QByteArray reply(HRESULT hr, const QString &message, const DataBlob *payload = nullptr)
{
    DataBlob out;
    out << std::int32_t(hr);
    out.mvWriteCString(message);
    if (payload && payload->usedLength() > 0)
        out.mvAppend(payload->data(), payload->usedLength());
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.usedLength()));
}

} // namespace

const QString &IndexCatalogs::keptPassword()
{
    static const QString text(12, QLatin1Char('X'));
    return text;
}

bool IndexCatalogs::load(const QString &dataDir, QString *error)
{
    std::lock_guard lock(m_mutex);
    // The path is remembered even when the file is absent, because save() later creates the file
    // there.
    m_path = dataDir + QStringLiteral("/index-catalogs.json");
    // Emptied before reading, so a load that fails leaves no catalogs from an earlier folder
    // behind.
    m_catalogs.clear();
    QFile f(m_path);
    if (!f.exists())
        return true;
    // Files above 64 MiB (67,108,864 bytes) are refused before anything is read into memory.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024 * 1024) {
        if (error)
            *error = QStringLiteral("Cannot read %1.").arg(m_path);
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isArray()) {
        if (error)
            *error = QStringLiteral("%1 is damaged: %2").arg(m_path, parse.errorString());
        return false;
    }
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        Catalog c;
        c.indexServer = o.value(QLatin1String("indexServer")).toString();
        c.name = o.value(QLatin1String("name")).toString();
        // An entry without a name has no usable key and is skipped. If two names fold to the same
        // key, the later entry replaces the earlier one.
        if (c.name.isEmpty())
            continue;
        for (const QJsonValue &rv : o.value(QLatin1String("rows")).toArray()) {
            const QJsonObject r = rv.toObject();
            c.rows.push_back(
                Row {r.value(QLatin1String("mappedPath")).toString(), r.value(QLatin1String("archivePath")).toString(),
                     r.value(QLatin1String("user")).toString(), r.value(QLatin1String("passwordHash")).toString()});
        }
        m_catalogs.insert(fold(c.name), c);
    }
    return true;
}

// Expects the caller to hold m_mutex. It must not lock by itself, since std::mutex is not
// recursive and handle() already owns it.
HRESULT IndexCatalogs::save(QString *error)
{
    QJsonArray all;
    for (const Catalog &c : std::as_const(m_catalogs)) {
        QJsonArray rows;
        for (const Row &r : c.rows)
            rows.append(QJsonObject {{QStringLiteral("mappedPath"), r.mappedPath},
                                     {QStringLiteral("archivePath"), r.archivePath},
                                     {QStringLiteral("user"), r.user},
                                     {QStringLiteral("passwordHash"), r.passwordHash}});
        all.append(QJsonObject {{QStringLiteral("indexServer"), c.indexServer},
                                {QStringLiteral("name"), c.name},
                                {QStringLiteral("rows"), rows}});
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves the previous catalog file intact.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(all).toJson()) < 0 || !f.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1.").arg(m_path);
        return E_FAIL;
    }
    return S_OK;
}

// Returns a copy, so the caller can walk the rows after the lock is gone; an unknown catalog gives
// an empty list.
std::vector<IndexCatalogs::Row> IndexCatalogs::rows(const QString &catalog) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_catalogs.constFind(fold(catalog));
    return it == m_catalogs.constEnd() ? std::vector<Row>() : it->rows;
}

bool IndexCatalogs::hasCatalog(const QString &catalog) const
{
    std::lock_guard lock(m_mutex);
    return m_catalogs.contains(fold(catalog));
}

QByteArray IndexCatalogs::handle(const QByteArray &request)
{
    DataBlob in;
    if (!request.isEmpty())
        in.mvAppend(request.constData(), std::uint32_t(request.size()));
    in.setPosition(0);
    std::int32_t version = 0, command = 0;
    QStringList args;
    // A read that throws std::runtime_error becomes an E_INVALIDARG reply, so a malformed request
    // does not let that exception out.
    try {
        in >> version >> command;
        // At most 16 arguments are taken, which bounds the list whatever the request length.
        while (in.remaining() > 0 && args.size() < 16)
            args.append(in.moReadCString());
    } catch (const std::runtime_error &) {
        return reply(E_INVALIDARG, QStringLiteral("Invalid database server request."));
    }
    // Setting a row takes index server, catalog, mapped path, archive path, user and password; a
    // commit needs one argument, the rest two.
    const int needed = command == kSetRow ? 6 : (command == kCommit ? 1 : 2);
    if (version != 1 || args.size() < needed)
        return reply(E_INVALIDARG, QStringLiteral("Invalid database server request."));

    std::lock_guard lock(m_mutex);
    const QString indexServer = args.at(0);
    // value() gives an empty string when a commit carries only one argument, where at() would
    // fail.
    const QString name = args.value(1);
    auto it = m_catalogs.find(fold(name));
    QString error;
    switch (command) {
    case kCreate: {
        // Creating an existing catalog keeps its rows and only updates the index server, so the
        // command can be repeated.
        if (it == m_catalogs.end())
            it = m_catalogs.insert(fold(name), Catalog {indexServer, name, {}});
        it->indexServer = indexServer;
        const HRESULT hr = save(&error);
        return reply(hr, error);
    }
    case kRemove: {
        // Removing an unknown catalog is no error; the reply then depends on the save alone.
        if (it != m_catalogs.end())
            m_catalogs.erase(it);
        const HRESULT hr = save(&error);
        return reply(hr, error);
    }
    case kSetRow: {
        if (it == m_catalogs.end())
            return reply(E_INVALIDARG, QStringLiteral("The index catalog %1 does not exist.").arg(name));
        const QString &mapped = args.at(2);
        const QString &archive = args.at(3);
        const QString &user = args.at(4);
        const QString &password = args.at(5);
        // The archive path identifies a row, without regard to case: "A\Docs" and "a\docs" are one
        // row, and the newer spelling is stored.
        auto row = std::find_if(it->rows.begin(), it->rows.end(),
                                [&](const Row &r) { return r.archivePath.compare(archive, Qt::CaseInsensitive) == 0; });
        // The placeholder keeps the stored password, and only for the user
        // it belongs to: a new row or a changed user needs a new password.
        const bool keep = password == keptPassword();
        if (keep && (row == it->rows.end() || row->user != user))
            return reply(E_INVALIDARG, QStringLiteral("The password of user %1 is needed.").arg(user));
        // insert() may move the rows and invalidate iterators, so row takes the iterator it
        // returns.
        if (row == it->rows.end())
            row = it->rows.insert(it->rows.end(), Row {QString(), archive, QString(), QString()});
        row->mappedPath = mapped;
        row->archivePath = archive;
        row->user = user;
        // An empty password clears the stored hash instead of hashing an empty text.
        if (!keep)
            row->passwordHash = password.isEmpty() ? QString() : hashPassword(password);
        const HRESULT hr = save(&error);
        return reply(hr, error);
    }
    // Nothing is left to do here, because each changing command has already written the file.
    case kCommit:
        return reply(S_OK, QString());
    case kList: {
        DataBlob payload;
        if (it != m_catalogs.end()) {
            for (const Row &r : it->rows) {
                payload.mvWriteCString(r.mappedPath);
                payload.mvWriteCString(r.archivePath);
                payload.mvWriteCString(r.user);
            }
        }
        // Three empty strings end the list, so a reader can take strings in threes until a blank
        // triple. One row gives six strings, an unknown catalog just these three. The password
        // hash is not sent.
        for (int i = 0; i < 3; ++i)
            payload.mvWriteCString(QString());
        return reply(S_OK, QString(), &payload);
    }
    default:
        return reply(E_NOTIMPL, QStringLiteral("Unknown database server command %1.").arg(command));
    }
}

} // namespace vk
