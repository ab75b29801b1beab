// The archive server's index catalogs: the catalog file and the
// database-server commands that change it. The first input byte picks one.
//
// File: a file that does not load keeps its bytes and leaves no catalog; a
// file that loads answers, for every named catalog in it, the rows a plain
// reading of the JSON gives (the last catalog of a name wins), and once
// written again by a change it reads back to the same rows.
//
// Command: the reply is well formed (status word, message, payload); a
// refused command leaves the file's bytes as they were; after any command
// the file read anew holds what the server holds.

#include "fuzz/fuzz_support.h"

#include "outside/vaultkeeper/vkindex.h"
#include "outside/vaultkeeper/vkstate.h"
#include "shared/infra/asheader.h"

#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>
#include <vector>

namespace {

QString g_dir;

QString filePath() { return g_dir + QStringLiteral("/index-catalogs.json"); }

QByteArray fileBytes()
{
    QFile f(filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFileBytes(const QByteArray &bytes)
{
    QFile f(filePath());
    HS_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
}

bool sameRows(const std::vector<vk::IndexCatalogs::Row> &a, const std::vector<vk::IndexCatalogs::Row> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].mappedPath != b[i].mappedPath || a[i].archivePath != b[i].archivePath || a[i].user != b[i].user
            || a[i].passwordHash != b[i].passwordHash)
            return false;
    return true;
}

QByteArray request(std::int32_t version, std::int32_t command, const QStringList &args)
{
    DataBlob out;
    out << version << command;
    for (const QString &a : args)
        out.mvWriteCString(a);
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.usedLength()));
}

// The status word of a reply, after checking that the message follows.
std::int32_t replyStatus(const QByteArray &reply)
{
    DataBlob in;
    HS_FUZZ_CHECK(reply.size() >= 4);
    in.mvAppend(reply.constData(), std::uint32_t(reply.size()));
    in.setPosition(0);
    std::int32_t hr = 0;
    try {
        in >> hr;
        (void)in.moReadCString();
    } catch (const std::runtime_error &) {
        HS_FUZZ_CHECK(!"reply without status and message");
    }
    return hr;
}

void fileCase(const QByteArray &bytes)
{
    writeFileBytes(bytes);
    vk::IndexCatalogs catalogs;
    if (!catalogs.load(g_dir, nullptr)) {
        HS_FUZZ_CHECK(fileBytes() == bytes);
        HS_FUZZ_CHECK(!catalogs.hasCatalog(QStringLiteral("Velmora_fuzz")));
        return;
    }
    // A plain reading of the same JSON.
    QMap<QString, std::vector<vk::IndexCatalogs::Row>> expected;
    QMap<QString, QString> names;
    for (const QJsonValue &v : QJsonDocument::fromJson(bytes).array()) {
        const QJsonObject o = v.toObject();
        const QString name = o.value(QLatin1String("name")).toString();
        if (name.isEmpty())
            continue;
        std::vector<vk::IndexCatalogs::Row> rows;
        for (const QJsonValue &rv : o.value(QLatin1String("rows")).toArray()) {
            const QJsonObject r = rv.toObject();
            rows.push_back({r.value(QLatin1String("mappedPath")).toString(),
                            r.value(QLatin1String("archivePath")).toString(), r.value(QLatin1String("user")).toString(),
                            r.value(QLatin1String("passwordHash")).toString()});
        }
        expected[name.toCaseFolded()] = rows;
        names[name.toCaseFolded()] = name;
    }
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        HS_FUZZ_CHECK(catalogs.hasCatalog(it.value()));
        HS_FUZZ_CHECK(sameRows(catalogs.rows(it.value()), expected.value(it.key())));
    }
    // A change writes the file anew; read again, every catalog is the same.
    const QString added = QStringLiteral("Velmora_{00000000-0000-0000-0000-00000000F022}");
    HS_FUZZ_CHECK(replyStatus(catalogs.handle(request(1, 1, {QStringLiteral("IDX"), added}))) == S_OK);
    vk::IndexCatalogs again;
    HS_FUZZ_CHECK(again.load(g_dir, nullptr));
    HS_FUZZ_CHECK(again.hasCatalog(added));
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        HS_FUZZ_CHECK(sameRows(again.rows(it.value()), expected.value(it.key())));
}

const QString kCatalog = QStringLiteral("Velmora_{11111111-2222-3333-4444-555555555555}");

void commandCase(hs::fuzz::Input &in)
{
    // A catalog with one row, then the request of the input (or one built
    // from its parts, so that the commands are reached often).
    const QByteArray seed = "[{\"indexServer\":\"IDX\",\"name\":\"" + kCatalog.toUtf8()
        + "\",\"rows\":[{\"mappedPath\":\"M:\\\\\",\"archivePath\":\"D:\\\\A\",\"user\":\"svc\","
          "\"passwordHash\":\"h\"}]}]";
    writeFileBytes(seed);
    vk::IndexCatalogs catalogs;
    HS_FUZZ_CHECK(catalogs.load(g_dir, nullptr));
    const std::uint8_t shape = in.byte();
    std::size_t n = 0;
    const std::uint8_t *rest = in.rest(&n);
    QByteArray req(reinterpret_cast<const char *>(rest), qsizetype(n));
    if (shape & 1) {
        // Version and command from the input, then NUL-separated arguments.
        const QList<QByteArray> parts = req.split('\0');
        QStringList args;
        for (qsizetype i = 1; i < parts.size() && args.size() < 8; ++i)
            args.append(QString::fromUtf8(parts.at(i)));
        if ((shape & 2) && !args.isEmpty() && args.size() > 1)
            args[1] = kCatalog;
        const std::int32_t command = parts.isEmpty() || parts.first().isEmpty() ? 0 : quint8(parts.first().at(0)) % 8;
        req = request((shape & 4) ? 2 : 1, command, args);
    }
    const QByteArray before = fileBytes();
    const std::vector<vk::IndexCatalogs::Row> rowsBefore = catalogs.rows(kCatalog);
    const std::int32_t hr = replyStatus(catalogs.handle(req));
    if (hr < 0) {
        HS_FUZZ_CHECK(fileBytes() == before);
        HS_FUZZ_CHECK(sameRows(catalogs.rows(kCatalog), rowsBefore));
    }
    vk::IndexCatalogs again;
    HS_FUZZ_CHECK(again.load(g_dir, nullptr));
    HS_FUZZ_CHECK(again.hasCatalog(kCatalog) == catalogs.hasCatalog(kCatalog));
    HS_FUZZ_CHECK(sameRows(again.rows(kCatalog), catalogs.rows(kCatalog)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vk::setHashIterations(1);
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hs-fuzz-vkindex-XXXXXX"));
    g_dir = dir.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    if (in.byte() & 1) {
        commandCase(in);
    } else {
        std::size_t n = 0;
        const std::uint8_t *rest = in.rest(&n);
        fileCase(QByteArray(reinterpret_cast<const char *>(rest), qsizetype(n)));
    }
    return 0;
}
