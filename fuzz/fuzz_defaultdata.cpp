// The default-data files of vault creation, as the data layer loads them
// into a new vault's tables (SpMasterDb::mhLoadDefaultData) on the embedded
// backend. The first input byte picks the table (and with it the row end),
// the rest is the file. Property: a refused file leaves the table's rows as
// they were; a file whose text holds an unpaired surrogate half, a NUL or a
// byte order mark after the leading one is always refused; an accepted one
// adds exactly one row per row of the file, and in the text columns each
// added value is the file's value (an empty one may be NULL). The added
// rows are taken out again after each input.

#include "fuzz/fuzz_support.h"

#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/setupdata.h"
#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmgr.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <iterator>
#include <memory>

namespace {

const QString kServer = QStringLiteral("localhost");
const QString kDb = QStringLiteral("fuzz_defaultdata");
const QString kLogin = QStringLiteral("fuzz_dd_admin");
const QString kPassword = QStringLiteral("fuzz-dd-pw");

struct World
{
    QTemporaryDir dir {QDir::tempPath() + QStringLiteral("/hs-fuzz-defaultdata-XXXXXX")};
    SpMgr *mgr = nullptr;
    std::unique_ptr<querion::Db> db;
    QList<querion::DefaultDataTable> tables;
};

World *g_world = nullptr;

QString filePath() { return g_world->dir.path() + QStringLiteral("/table.csv"); }

// The table's rows with their row ids, in row-id order.
querion::Rows snapshot(const QString &table)
{
    querion::Rows rows;
    const QByteArray sql = "SELECT rowid, * FROM " + table.toLatin1() + " ORDER BY rowid";
    HS_FUZZ_CHECK(g_world->db->exec(sql.constData(), {}, &rows) == S_OK);
    return rows;
}

// Whether every character of the text can be stored as it stands: its
// surrogate halves are paired, and it holds no NUL character and no byte
// order mark of either order after the file's leading one.
bool wellFormed(const QByteArray &bytes)
{
    QString text = hs::fromUtf16Le(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate() || text.at(i).unicode() == 0 || text.at(i) == QChar(0xFEFF)
                 || text.at(i) == QChar(0xFFFE))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_world = new World;
    qputenv("QUERION_DATA_DIR", (g_world->dir.path() + QStringLiteral("/data")).toUtf8());
    if (FAILED(querion::provisionLogin(kServer, kLogin, kPassword, true))
        || FAILED(querion::provisionVaultDatabase(kServer, QStringLiteral("Fuzz"), kDb, kLogin)))
        std::abort();
    g_world->mgr = new SpMgr;
    g_world->mgr->AddRef();
    SpConnectInfo ci;
    ci.moServer = kServer;
    ci.moDatabase = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
    ci.moLogin = kLogin;
    ci.moPassword = kPassword;
    querion::Location loc;
    if (FAILED(g_world->mgr->mhCreate(SpDbType_Database, ci)) || !querion::parseServer(kServer, loc)
        || FAILED(querion::openDatabase(loc, kDb, false, g_world->db)))
        std::abort();
    g_world->tables = querion::defaultDataTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    const querion::DefaultDataTable &t = g_world->tables.at(in.byte() % g_world->tables.size());
    const QString table = QString::fromLatin1(t.table);
    const QString separator = QStringLiteral(";");
    const QString terminator = t.perLanguage ? QStringLiteral("\r\n\r\n") : QStringLiteral("\r\n");
    std::size_t n = 0;
    const std::uint8_t *rest = in.rest(&n);
    const QByteArray bytes(reinterpret_cast<const char *>(rest), qsizetype(n));
    {
        QFile f(filePath());
        HS_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    }

    const querion::Rows before = snapshot(table);
    SpMasterDb *master = g_world->mgr->mpoGetSp<SpMasterDb>();
    HS_FUZZ_CHECK(master != nullptr);
    long loaded = -1;
    const HRESULT hr = master->mhLoadDefaultData(kDb, filePath(), table, separator, terminator, loaded);
    const querion::Rows after = snapshot(table);
    if (FAILED(hr)) {
        HS_FUZZ_CHECK(loaded == 0);
        HS_FUZZ_CHECK(after == before);
        return 0;
    }
    HS_FUZZ_CHECK(wellFormed(bytes));

    // The file's rows as a plain reading gives them.
    QByteArray body = bytes;
    if (body.startsWith("\xFF\xFE"))
        body.remove(0, 2);
    QStringList lines = hs::fromUtf16Le(body).split(terminator);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    HS_FUZZ_CHECK(loaded == lines.size());
    HS_FUZZ_CHECK(after.size() == before.size() + lines.size());

    // The rows that came (a row may bring its own row id, so they are
    // compared as a set) against the file's rows, in the text columns.
    querion::Rows types;
    HS_FUZZ_CHECK(g_world->db->exec("SELECT type FROM pragma_table_info(?) ORDER BY cid", {table}, &types) == S_OK);
    QSet<qlonglong> old;
    for (const querion::Row &r : before)
        old.insert(r.value(0).toLongLong());
    QStringList came, expected;
    QVariantList added;
    for (const querion::Row &r : after) {
        if (old.contains(r.value(0).toLongLong()))
            continue;
        added.append(r.value(0));
        HS_FUZZ_CHECK(r.size() == types.size() + 1);
        QStringList texts;
        for (qsizetype c = 0; c < types.size(); ++c)
            if (types.at(c).value(0).toString().contains(QLatin1String("TEXT"), Qt::CaseInsensitive))
                texts.append(r.at(c + 1).toString());
        came.append(texts.join(QChar(0x1F)));
    }
    for (const QString &line : std::as_const(lines)) {
        const QStringList values = line.split(separator);
        HS_FUZZ_CHECK(values.size() == types.size());
        QStringList texts;
        for (qsizetype c = 0; c < types.size(); ++c)
            if (types.at(c).value(0).toString().contains(QLatin1String("TEXT"), Qt::CaseInsensitive))
                texts.append(values.at(c));
        expected.append(texts.join(QChar(0x1F)));
    }
    came.sort();
    expected.sort();
    HS_FUZZ_CHECK(came == expected);

    const QByteArray undo = "DELETE FROM " + table.toLatin1() + " WHERE rowid = ?";
    for (const QVariant &id : std::as_const(added))
        HS_FUZZ_CHECK(g_world->db->exec(undo.constData(), {id}) == S_OK);
    HS_FUZZ_CHECK(snapshot(table) == before);
    return 0;
}
