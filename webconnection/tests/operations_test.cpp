// The data operations of the connection against the loopback peer: each
// operation's request compared with bytes written here by hand from the
// wire layout, and a hand-written reply read into the caller's places;
// file contents streamed both ways; the forms and gates of older servers.
#include "webconnection/connection.h"
#include "webconnection/filetransfer.h"
#include "webconnection/records.h"
#include "webconnection/tests/peer/testpeer.h"
#include "webconnection/tests/wiretest.h"
#include "webconnection/velmoraapi.h"
#include "webconnection/wireconst.h"

#include "outside/querion/spcard.h"

#include "shared/infra/settings.h"

#include "platform/comvalue.h"
#include "platform/hresult_codes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <zlib.h>

using namespace hs::lathewire;
using namespace hs::lathewire::testpeer;

namespace {

using hs::lathewire::wiretest::allowPlainHttpLogin;
using hs::lathewire::wiretest::errorText;
using hs::lathewire::wiretest::kUniqueDocument;

// Bytes of the value encoding, built by hand (not with the connection's
// own writer): a unit is the byte 0 and the value's little-endian bytes,
// an item is the byte 1 and its tag as a unit.
class Wire
{
public:
    // The reference points into the builder, so on a temporary chain such as Wire().i32(1).bytes()
    // it lives only until the end of the full expression. The tables below copy it into their
    // QByteArray fields at once; keeping it as a reference would leave it dangling.
    const QByteArray &bytes() const { return m_b; }

    Wire &unit(const QByteArray &payload)
    {
        // The zero goes in as a single char and therefore adds one byte. It is the mark that tells
        // a value from an item, which starts with byte 1, so a unit with an empty payload still
        // takes one byte on the wire.
        m_b += '\0';
        m_b += payload;
        return *this;
    }
    // Negative numbers are widened to 64 bits by the callers and cut to size here, so
    // le(quint64(-1), 4) gives FF FF FF FF and le(0x0102, 2) gives 02 01. The size must not exceed
    // 8, because the shift by 8 * i has to stay below 64 bits.
    static QByteArray le(quint64 v, int size)
    {
        QByteArray out;
        for (int i = 0; i < size; ++i)
            out += char((v >> (8 * i)) & 0xFF);
        return out;
    }
    Wire &i8(int v) { return unit(le(quint64(v), 1)); }
    Wire &i16(int v) { return unit(le(quint64(v), 2)); }
    Wire &i32(qint64 v) { return unit(le(quint64(v), 4)); }
    Wire &i64(qint64 v) { return unit(le(quint64(v), 8)); }
    // The bit pattern of the double is copied, not its numeric value, and then written byte by
    // byte through le. The order on the wire is thus little-endian whatever the machine running
    // the test uses.
    Wire &dbl(double d)
    {
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        return i64(qint64(bits));
    }
    // A GUID "{AABBCCDD-EEFF-GGHH-...}": Data1, Data2, Data3 little-endian,
    // then the last eight bytes as written.
    static QByteArray guidBytes(const char *text)
    {
        // Without braces and hyphens the text has 32 hex digits, which become 16 bytes in reading
        // order. The index list then turns the first three groups round:
        // "{01234567-89AB-CDEF-...}" starts with 67 45 23 01, then AB 89, then EF CD, and the
        // bytes from index 8 on are taken over unchanged.
        const QByteArray h = QByteArray(text).replace("{", "").replace("}", "").replace("-", "");
        const QByteArray raw = QByteArray::fromHex(h);
        QByteArray out;
        for (int i : {3, 2, 1, 0, 5, 4, 7, 6})
            out += raw[i];
        out += raw.mid(8);
        return out;
    }
    Wire &guid(const char *text) { return unit(guidBytes(text)); }
    // The length that goes first counts bytes, not characters, and no terminating zero is written.
    // "ab" becomes the unit 04 00 00 00 and the unit 61 00 62 00, ten bytes with their two marks.
    // A null and an empty QString give the same six bytes: the length 0 and the bare mark of an
    // empty unit.
    Wire &str(const QString &s)
    {
        QByteArray utf16;
        for (QChar c : s)
            utf16 += le(c.unicode(), 2);
        i32(utf16.size());
        return unit(utf16);
    }
    // Same shape as a string, a length unit and then the bytes, but the payload is taken as it is.
    // File pieces, font descriptions and the statistics block of a stream travel this way.
    Wire &blob(const QByteArray &b)
    {
        i32(b.size());
        return unit(b);
    }
    // An item head is six bytes long: the byte 1, then the tag as an ordinary four-byte unit.
    // item(5) gives 01 00 05 00 00 00. The values belonging to the item follow as units without a
    // count, so reader and writer must agree on them by tag.
    Wire &item(int tag)
    {
        m_b += '\1';
        return i32(tag);
    }
    // Tag 0 closes a reply and carries the result of the operation. The default 0 is S_OK; tests
    // pass an error code to make the server refuse, or 1 for S_FALSE, which is still a success.
    Wire &end(qint64 hr = 0) { return item(0).i32(hr); }
    // A VARIANT of a fixed-size type: vt, then 16 bytes (vt, three reserved
    // words, the value slot).
    Wire &vFixed(int vt, quint64 value, int size)
    {
        i16(vt);
        // The type appears twice, once as a unit of its own and once as the first two bytes of the
        // 16-byte image. vBool(true) gives an image of 0B 00, six zero bytes, FF FF and six more
        // zero bytes. The padding of 8 - size keeps the image at 16 bytes, so size may not exceed
        // 8.
        return unit(le(quint64(vt), 2) + QByteArray(6, '\0') + le(value, size) + QByteArray(8 - size, '\0'));
    }
    Wire &vI4(qint32 v) { return vFixed(3, quint32(v), 4); }
    Wire &vUI4(quint32 v) { return vFixed(19, v, 4); }
    Wire &vI8(qint64 v) { return vFixed(20, quint64(v), 8); }
    // A true VARIANT_BOOL has all 16 bits set, that is -1, and not the value 1. A plain flag in
    // the protocol is an i8 of 0 or 1 instead, so the two must not be mixed up in an expected
    // request.
    Wire &vBool(bool b) { return vFixed(11, b ? 0xFFFF : 0, 2); }
    Wire &vDate(double d)
    {
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        return vFixed(7, bits, 8);
    }
    // The eight value bytes are the same as for vDate; only the type, 5 instead of 7, differs. A
    // comparison of bytes therefore also catches a date that was sent as an ordinary number.
    Wire &vR8(double d)
    {
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        return vFixed(5, bits, 8);
    }
    // Strings do not use the fixed 16-byte image: the type unit is followed directly by the length
    // and the characters, as in str.
    Wire &vStr(const QString &s) { return i16(8).str(s); }
    // Only the presence of an object goes into the record. The contents of a stream held by the
    // field come later, after the records, as the test of the Add End operation spells out byte by
    // byte.
    Wire &vUnknown(bool present) { return i16(13).i8(present ? 1 : 0); }
    // The outer type is the element type with the array bit 0x2000, so 36 gives 0x2024. Then comes
    // 1 in the place where a present array has its element type, which is how the reader tells a
    // null array from an empty one.
    Wire &vNullArray(int elementVt) { return i16(0x2000 | elementVt).i16(1); }
    // The head of a safe array of records of the vault client library.
    Wire &records(const char *recordGuid, int count) { return i16(36).guid(kLibrary).guid(recordGuid).i32(count); }
    // Type 36 marks records; the library and record GUIDs stand once in the head and hold for the
    // whole array. The caller appends the fields of count records, without any GUIDs between them.
    // A count that does not fit the fields shifts everything read after it.
    Wire &recordsOf(const char *library, const char *recordGuid, int count)
    {
        return i16(36).guid(library).guid(recordGuid).i32(count);
    }
    // The elements are bare four-byte units without a VARIANT type each. An empty list still
    // writes the type 3 and the count 0, which differs from a null array. Inside a record field
    // the caller has to write the VARIANT type 0x2003 before it.
    Wire &ints(const std::vector<qint32> &values)
    {
        i16(3).i32(qint64(values.size()));
        for (qint32 v : values)
            i32(v);
        return *this;
    }
    // Laid out like ints, with type 8 and a counted string per element. An empty list is type and
    // count 0; AddNewFolder called without local items is expected to send exactly that.
    Wire &strings(const QStringList &values)
    {
        i16(8).i32(values.size());
        for (const QString &v : values)
            str(v);
        return *this;
    }

    // A record value: the library, the record type, then one VARIANT per
    // field (written by the caller).
    Wire &recordValue(const char *library, const char *recordGuid) { return guid(library).guid(recordGuid); }

    // records() writes this library into the array head. Record types of the other libraries must
    // go through recordsOf or recordValue with their own library GUID, or the reader looks for the
    // type in the wrong library.
    static constexpr char kLibrary[] = "{2AD42553-0C16-46B0-B449-10C9D68DB993}";
    static constexpr char kWebLibrary[] = "{5C4303D6-4DF8-45F7-9B16-8AECFBE7EDE8}";

private:
    QByteArray m_b;
};

// Record GUIDs of the vault client library, as the wire layout names them.
const char kLocalItem[] = "{D4602CCE-C932-4F36-92A7-FE2A5F7AC34E}";
const char kObject[] = "{423D7C8D-1C13-488C-B7FE-E1DDBF1CE1C8}";
const char kVersionInfo[] = "{E02399A2-3EFD-4BF4-BF70-8E8C78429A69}";
const char kAddBeginIn[] = "{26D244FA-1361-40CB-83FA-BE63DB4616A7}";
const char kAddBeginOut[] = "{8BA4134D-3357-4D4F-B6BD-9F67A41645AD}";
const char kAttributeDef[] = "{CB9836B3-08C9-4912-883C-1EAC744A1E71}";
const char kAddProcessIn[] = "{1FA4C7C2-991B-4F73-8DE7-30D70B8F0C9C}";
const char kAddProcessOut[] = "{BEA3BB57-F54B-4086-8530-B485790D6099}";
// The record forms whose names end in Old appear in replies for servers below a certain version.
// The tests using them check that the caller nevertheless receives the current record type,
// converted from the older one.
const char kAddProcessOutOld[] = "{246A1F2D-ACD5-4CF9-820F-726B7D58A3CC}";
const char kDefaultValueOld[] = "{D3403DFA-924E-47F7-95FF-9FD701E334E4}";
const char kSerialNumberRange[] = "{D5BCB95C-6998-4E39-BB39-F69E4C1D6C15}";
const char kSerialNumberListValue[] = "{085098AA-8036-4152-A16D-A17D0798B76E}";
const char kAddEndIn[] = "{FD3CB8C8-D36C-40DD-BEC9-D97C0FCEBFC8}";
const char kAddFoldersIn[] = "{DCF57BEC-F25D-4A3B-81F6-ECA852F7854F}";
const char kAddFoldersOut[] = "{1C56EBF2-8AC5-486E-B792-AB6171092265}";
const char kLockObject[] = "{8B48BE10-70B1-43FF-AEDC-F6090FE35BC8}";
const char kDeleteItem[] = "{C0432F82-7ECD-4015-9882-435E0A12BDAD}";
const char kLockInfo[] = "{38E2F550-00BB-4D83-8F45-984C378E13C3}";
const char kParent[] = "{DE883753-F94A-47F3-BD52-85A32C0C21E4}";
const char kDocumentData[] = "{CC866F05-7EEC-465F-8230-0EBFFA09D541}";
const char kProjectData[] = "{3BFE55E7-2CF8-4BA6-8CBE-B44565B1A47F}";
const char kExistsDocumentIn[] = "{02237C84-585E-4041-81D6-E1CDC8F00C96}";
const char kExistsDocumentOut[] = "{97220722-52AC-4485-8EB1-0FC5F1323AEC}";
const char kCardInfo[] = "{042417AF-ED95-4FDD-BE66-4DAB4A19AB37}";
const char kSearchCriterion[] = "{1E7FC74A-0A14-4052-9F08-B56C4A9F1BD7}";
const char kSearchObject[] = "{D11E89A2-5C30-45F6-B400-EC018B25283B}";

std::shared_ptr<const RecordInfo> type(const char *guid)
{
    // Registering before the lookup lets a test that runs alone find its types. A failed lookup is
    // reported but does not stop the helper, so a wrong GUID shows up here first. The text must be
    // a well-formed GUID, since the parse result is dereferenced unchecked.
    registerVelmoraApiRecords();
    std::shared_ptr<const RecordInfo> info;
    EXPECT_EQ(GetRecordInfoFromGuids(kVelmoraApiLibrary, 1, 0, 9, *Guid::parse(QString::fromLatin1(guid)), &info),
              S_OK);
    return info;
}

// A record with its fields set in order (the rest stay empty).
Record record(const char *guid, std::vector<Variant> fields)
{
    // Fields are set from index 0 upwards and moved out of the list, so fields must be given in
    // the order of the record type and may not outnumber its fields. A shorter list is fine: {7}
    // for a unique document sets the first number and leaves three fields empty.
    Record r(type(guid));
    for (size_t i = 0; i < fields.size(); ++i)
        r.setField(i, std::move(fields[i]));
    return r;
}

ArrayValue records(const char *guid, std::vector<Record> elements)
{
    // The record type is passed separately from the elements, so an array without elements still
    // knows its type. Several tests depend on this when they send an empty list.
    return ArrayValue::records(type(guid), std::move(elements));
}

std::int32_t intField(const Record &r, const char *name)
{
    // The result of the conversion is ignored and v starts at 0, so an expected value other than 0
    // proves more than a 0 does. The replies written in this file therefore mostly use telling
    // numbers such as 501 or 77.
    std::int32_t v = 0;
    r.value(QString::fromLatin1(name)).toInt32(&v);
    return v;
}

QString textField(const Record &r, const char *name)
{
    // Going through QString drops the difference between a null and an empty string. Where that
    // difference counts, as with a default value without configurations, the tests read the BStr
    // themselves and ask isNull.
    BStr s;
    r.value(QString::fromLatin1(name)).toBStr(&s);
    return s.toString();
}

// The vault used by the logins below. Tests that skip the login set it with put_VaultGUID, because
// a data call without a vault is refused with E_VONK_NOT_LOGGED_IN before anything is sent.
const Guid kVault = Guid::literal("{0A0B0C0D-1111-2222-3333-444455556666}");

// The peer takes Admin with the password "secret"; tests pass "wrong" to provoke
// E_VONK_LOGIN_FAILED without any further script.
LoginIn vaultLogin(const QString &password = QStringLiteral("secret"))
{
    LoginIn in;
    in.moVaultID = kVault;
    in.moUsername = QStringLiteral("Admin");
    in.moPassword = password;
    return in;
}

// Records each call of a file callback; fails the call named in `failAt`.

class RecordingCallback final : public ComObject<IFileCmdCallback>
{
public:
    HRESULT Init(ULONG count, std::uint64_t total) override
    {
        // The call is written down before its result is chosen, so the call that fails is itself
        // part of the list. A transfer stopped at its first WriteData leaves three entries: Init,
        // StartFile and WriteData.
        calls << QStringLiteral("Init %1 %2").arg(count).arg(total);
        return answer(QStringLiteral("Init"));
    }
    HRESULT StartFile(const Variant &idOrPath, std::int64_t size, double date) override
    {
        BStr name;
        idOrPath.toBStr(&name);
        calls << QStringLiteral("StartFile %1 %2 %3").arg(name.toString()).arg(size).arg(date);
        return answer(QStringLiteral("StartFile"));
    }
    HRESULT WriteData(ULONG count, const std::uint8_t *bytes) override
    {
        // Bytes of all files are joined without a mark between them. The stream test can still
        // compare data with one file, because its other two documents deliver no bytes.
        data.append(reinterpret_cast<const char *>(bytes), qsizetype(count));
        calls << QStringLiteral("WriteData %1").arg(count);
        return answer(QStringLiteral("WriteData"));
    }
    HRESULT EndFile(HRESULT hr) override
    {
        // The cast to unsigned prints a failure as its usual eight hex digits, 80070002 for a file
        // not found, instead of a negative number.
        calls << QStringLiteral("EndFile %1").arg(quint32(hr), 0, 16);
        return answer(QStringLiteral("EndFile"));
    }

    QStringList calls;
    QByteArray data;
    // Holds the bare method name without arguments, for example "WriteData". The empty default
    // equals none of the names, so a new recorder lets the transfer run through.
    QString failAt;

private:
    HRESULT answer(const QString &call) const { return call == failAt ? E_ABORT : S_OK; }
};

// A stream over bytes in memory that counts its reads.
class MemoryStream final : public ComObject<IStream>
{
public:
    explicit MemoryStream(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    HRESULT Read(void *buffer, ULONG count, ULONG *read) override
    {
        // Refuses before the count or the position is touched, so a failing read delivers nothing
        // at all.
        if (failRead)
            return E_ACCESSDENIED;
        // Hands out at most what is left behind the position. A stream of 5000 bytes read 4096 at
        // a time gives 4096, then 904, then 0. The end is reported as S_OK with a count of 0, so a
        // reader has to look at the count and not at the result.
        const qsizetype n = std::min<qsizetype>(count, m_bytes.size() - m_pos);
        std::memcpy(buffer, m_bytes.constData() + m_pos, size_t(n));
        m_pos += n;
        *read = ULONG(n);
        return S_OK;
    }
    HRESULT Write(const void *bytes, ULONG count, ULONG *written) override
    {
        // Appends at the end without moving the read position. bytes() therefore shows what an
        // object held from its construction together with whatever was written into it.
        m_bytes.append(static_cast<const char *>(bytes), qsizetype(count));
        *written = count;
        return S_OK;
    }
    HRESULT Stat(STATSTG *stat, DWORD) override
    {
        *stat = STATSTG();
        // Type and full size are filled in, and the rest keeps the values of a fresh STATSTG. The
        // connection sends these statistics ahead of the contents, so both values are visible in
        // the expected request of the Add End test. The size does not shrink as the stream is
        // read.
        stat->type = STGTY_STREAM;
        stat->cbSize = std::uint64_t(m_bytes.size());
        return S_OK;
    }
    const QByteArray &bytes() const { return m_bytes; }
    bool failRead = false;

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

class LathewireOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.start());
        allowPlainHttpLogin();
        Timings t;
        t.deadlineMs = 60000;
        // The timings are set through a free function and outlive the fixture object. TearDown has
        // to put the defaults back, or later tests in the same program would run with the
        // 60-second deadline.
        setTimings(t);
    }
    void TearDown() override
    {
        peer.stop();
        setTimings(Timings());
    }

    // A logged-in connection.
    ComPtr<CVelmoraLathewire> connect(bool logIn = true)
    {
        auto c = makeComObject<CVelmoraLathewire, CVelmoraLathewire>();
        EXPECT_EQ(c->put_Connection(peer.url()), S_OK);
        // Init receives a null cookie here and gives back a session object together with a
        // reference. Most tests do not share the session, so the reference is released at once.
        // The test of a connection's first call keeps it and passes it to further connections.
        IUnknown *cookie = nullptr;
        EXPECT_EQ(c->Init(&cookie), S_OK);
        cookie->Release();
        if (logIn) {
            LoginOut out;
            EXPECT_EQ(c->Login(vaultLogin(), &out), S_OK) << errorText().toStdString();
        }
        // Wipes the login from the log. From here on, peer.operations() holds just the requests
        // the test itself causes, which the counts and code lists below rely on.
        peer.clearLog();
        return c;
    }

    // The request bytes of the last operation, without its code.
    QByteArray lastRequest(std::int32_t *code = nullptr)
    {
        // Takes the newest entry of the log. When nothing was sent the result is empty and code
        // keeps its value, which is why callers start it at 0. The bytes begin with the operation
        // code as a unit, the mark and four bytes; callers cut it off with mid(5) before
        // comparing.
        const std::vector<Operation> ops = peer.operations();
        if (ops.empty())
            return QByteArray();
        if (code)
            *code = ops.back().code;
        return ops.back().request;
    }

    TestPeer peer;
};

} // namespace

// A table drives the test: a row gives the operation code, the request and reply written by hand,
// the call and the checks of its results. The calls and checks capture the output places below by
// reference, so these must outlive the table and be emptied between rows.
TEST_F(LathewireOperations, EveryOperationAgainstHandWrittenBytes)
{
    const QString date = QStringLiteral("46000.5");
    struct Row
    {
        const char *name;
        std::int32_t code;
        QByteArray request; // after the operation code
        QByteArray reply;
        std::function<HRESULT(CVelmoraLathewire &)> call;
        std::function<void()> check;
    };
    SafeArrayPtr out1, out2, out3;
    BStr text;
    LONG number = 0;
    VARIANT_BOOL more = 0;
    DeleteOut deleted;
    // Starts without bytes, so after GetStrFile its contents are exactly what the reply's blob
    // delivered.
    auto destination = makeComObject<MemoryStream, MemoryStream>(QByteArray());
    const ArrayValue localItems = records(
        kLocalItem, {record(kLocalItem, {Variant::fromString(QStringLiteral("a.txt")), Variant::fromDate(45000.25)})});
    const ArrayValue documents = records(
        kUniqueDocument,
        {record(kUniqueDocument, {Variant::fromI4(7), Variant::fromI4(3), Variant::fromI4(2), Variant::fromI4(1)})});
    // Copies the builder itself rather than its bytes, which keeps the prepared request alive for
    // the Lock Begin row. The four numbers are the fields of the single document record above, in
    // their order.
    const Wire documentsBytes = Wire().records(kUniqueDocument, 1).vI4(7).vI4(3).vI4(2).vI4(1);

    const std::vector<Row> rows = {
        {"EnumObjects", 4,
         Wire()
             .i32(12)
             .str(QStringLiteral("$/Docs"))
             .i32(3)
             .records(kLocalItem, 1)
             .vStr(QStringLiteral("a.txt"))
             .vDate(45000.25)
             .bytes(),
         Wire().item(5).records(kObject, 0).end().bytes(),
         [&](CVelmoraLathewire &c) { return c.EnumObjects(12, QStringLiteral("$/Docs"), 3, &localItems, &out1); },
         [&] {
             // An array without elements is still a result: the place is filled, and the record
             // type is known from the GUIDs in the array head. Compare the null array in the next
             // row, which leaves its place empty.
             ASSERT_TRUE(out1);
             EXPECT_EQ(out1->recordInfo()->name, QStringLiteral("Object"));
             EXPECT_EQ(out1->count(), 0u);
         }},
        {"EnumChanges: added, changed, removed", 5, Wire().i32(12).bytes(),
         Wire()
             .item(6)
             .records(kObject, 0)
             .i16(1)
             .records(kLocalItem, 1)
             .vStr(QStringLiteral("x"))
             .vDate(1.0)
             .end()
             .bytes(),
         [&](CVelmoraLathewire &c) { return c.EnumChanges(12, &out1, &out2, &out3); },
         [&] {
             ASSERT_TRUE(out1);
             EXPECT_EQ(out1->count(), 0u);
             EXPECT_FALSE(out2) << "a null array arrives as none";
             ASSERT_TRUE(out3);
             EXPECT_EQ(out3->count(), 1u);
         }},
        {"EnumVersions", 6, Wire().i32(12).i32(99).bytes(),
         Wire().item(7).records(kVersionInfo, 1).vUI4(1).vI4(4).vStr(QStringLiteral("v4")).vBool(true).end().bytes(),
         [&](CVelmoraLathewire &c) { return c.EnumVersions(12, 99, &out1); },
         [&] {
             ASSERT_TRUE(out1);
             ASSERT_EQ(out1->count(), 1u);
             // The four values of the reply map to the record's fields by position. The second
             // one, 4, is read back as the version and the third as the text, so a shifted reader
             // would fail here.
             EXPECT_EQ(intField(out1->recordElements()[0], "mlVersion"), 4);
             EXPECT_EQ(textField(out1->recordElements()[0], "moText"), QStringLiteral("v4"));
         }},
        {"GetStrFile", 9, Wire().str(QStringLiteral("msg.str")).str(QStringLiteral("en")).bytes(),
         Wire().item(49).blob("string file").end().bytes(),
         [&](CVelmoraLathewire &c) {
             return c.GetStrFile(QStringLiteral("msg.str"), QStringLiteral("en"), destination.get());
         },
         [&] { EXPECT_EQ(destination->bytes(), QByteArray("string file")); }},
        {"ProjectPath", 10, Wire().i32(12).bytes(), Wire().item(9).str(QStringLiteral("$/Docs/Sub")).end().bytes(),
         [&](CVelmoraLathewire &c) { return c.get_ProjectPath(12, &text); },
         [&] { EXPECT_EQ(text.toString(), QStringLiteral("$/Docs/Sub")); }},
        {"Add Begin", 15,
         Wire()
             .i32(40)
             .records(kAddBeginIn, 1)
             .vI4(1)
             .vI4(0)
             .vI4(0)
             .vDate(45000.0)
             .vStr(QStringLiteral("new.txt"))
             .vUI4(2)
             .bytes(),
         Wire()
             .item(21)
             .records(kAddBeginOut, 1)
             .vI4(1)
             .vStr(QStringLiteral("new.txt"))
             .vUI4(0)
             .vI4(501)
             .vI4(0)
             .records(kAttributeDef, 0)
             .end()
             .bytes(),
         [&](CVelmoraLathewire &c) {
             const ArrayValue in = records(
                 kAddBeginIn,
                 {record(kAddBeginIn,
                         {Variant::fromI4(1), Variant::fromI4(0), Variant::fromI4(0), Variant::fromDate(45000.0),
                          Variant::fromString(QStringLiteral("new.txt")), Variant::fromUI4(2)})});
             return c.Begin(40, &in, &out1, &out2);
         },
         [&] {
             ASSERT_TRUE(out1 && out2);
             ASSERT_EQ(out1->count(), 1u);
             EXPECT_EQ(intField(out1->recordElements()[0], "mlDocumentID"), 501);
             EXPECT_EQ(out2->recordInfo()->name, QStringLiteral("AttributeDef"));
         }},
        {"Add Process", 16, Wire().records(kAddProcessIn, 1).vI4(1).vNullArray(36).vNullArray(36).bytes(),
         Wire()
             .item(22)
             .records(kAddProcessOut, 1)
             .vI4(1)
             .i16(0x2003)
             .ints({0})
             .vNullArray(36)
             .records(kSerialNumberRange, 1)
             .vI4(5)
             .vI4(100)
             .vI4(2)
             .records(kSerialNumberListValue, 0)
             .end()
             .bytes(),
         [&](CVelmoraLathewire &c) {
             const ArrayValue in = records(
                 kAddProcessIn,
                 {record(kAddProcessIn,
                         {Variant::fromI4(1), Variant::fromNullArray(VT_RECORD), Variant::fromNullArray(VT_RECORD)})});
             return c.Process(&in, &out1, &out2, &out3);
         },
         [&] {
             ASSERT_TRUE(out1 && out2 && out3);
             EXPECT_EQ(out1->recordInfo()->name, QStringLiteral("AddProcessOut"));
             // The range record in the reply carries 5, 100 and 2, and mlStart is its second
             // field. The three result arrays follow one another in the reply without any tags
             // between them; the record names checked here prove that each landed in its own
             // place.
             EXPECT_EQ(intField(out2->recordElements().at(0), "mlStart"), 100);
             EXPECT_EQ(out3->recordInfo()->name, QStringLiteral("SerialNumberListValue"));
         }},
        {"Add Folders", 18, Wire().i32(40).records(kAddFoldersIn, 1).vI4(1).vI4(0).vStr(QStringLiteral("Sub")).bytes(),
         Wire().item(24).records(kAddFoldersOut, 1).vI4(1).vI4(77).vFixed(10, 0, 4).end().bytes(),
         [&](CVelmoraLathewire &c) {
             const ArrayValue in = records(
                 kAddFoldersIn,
                 {record(kAddFoldersIn,
                         {Variant::fromI4(1), Variant::fromI4(0), Variant::fromString(QStringLiteral("Sub"))})});
             return c.AddFolders(40, &in, &out1);
         },
         [&] {
             ASSERT_TRUE(out1);
             // The reply record holds 1, 77 and an error-type VARIANT with the value 0. The new
             // folder's number is the middle field.
             EXPECT_EQ(intField(out1->recordElements().at(0), "mlDatabaseID"), 77);
         }},
        {"Add New Folder without local items", 57, Wire().i32(40).str(QStringLiteral("New Folder")).strings({}).bytes(),
         Wire().item(63).str(QStringLiteral("New Folder (2)")).i32(78).end().bytes(),
         [&](CVelmoraLathewire &c) {
             // Passing no local items is expected to send an empty string array, type and count 0,
             // and not the mark of a null array.
             return c.AddNewFolder(40, QStringLiteral("New Folder"), nullptr, &text, &number);
         },
         [&] {
             EXPECT_EQ(text.toString(), QStringLiteral("New Folder (2)"));
             EXPECT_EQ(number, 78);
         }},
        {"Lock Begin: lock records and file items", 19, documentsBytes.bytes(),
         Wire().item(25).records(kLockObject, 0).item(10).i32(0).i64(0).end().bytes(),
         [&](CVelmoraLathewire &c) {
             // The callback is created inside the call because its list is checked right there.
             // The reply places the lock records and a file head with the count 0 and the total 0
             // one after the other. Even with no file to deliver, the head reaches the callback as
             // "Init 0 0".
             auto callback = makeComObject<RecordingCallback, RecordingCallback>();
             const HRESULT hr = c.Begin(&documents, callback.get(), &out1);
             EXPECT_EQ(callback->calls, QStringList {QStringLiteral("Init 0 0")});
             return hr;
         },
         [&] {
             ASSERT_TRUE(out1);
             EXPECT_EQ(out1->recordInfo()->name, QStringLiteral("LockObject"));
         }},
        {"Lock End", 20, QByteArray(), Wire().end().bytes(), [&](CVelmoraLathewire &c) { return c.End(); }, [&] {}},
        {"Delete: five arrays in field order", 21,
         Wire().records(kDeleteItem, 1).vI4(40).vI4(7).vI4(1).vI4(0).vUI4(0).bytes(),
         Wire()
             .item(26)
             .records(kDeleteItem, 0)
             .records(kLockInfo, 0)
             .records(kParent, 0)
             .records(kDocumentData, 1)
             .vI4(7)
             .vStr(QStringLiteral("a.txt"))
             .records(kProjectData, 0)
             .end()
             .bytes(),
         [&](CVelmoraLathewire &c) {
             const ArrayValue in = records(kDeleteItem,
                                           {record(kDeleteItem,
                                                   {Variant::fromI4(40), Variant::fromI4(7), Variant::fromI4(1),
                                                    Variant::fromI4(0), Variant::fromUI4(0)})});
             return c.Delete(&in, &deleted);
         },
         [&] {
             // The five arrays carry no names on the wire, so their order alone decides where they
             // go. Checking the record types of the second and third and a field of the fourth
             // shows that none of them changed places.
             ASSERT_TRUE(deleted.moErrors && deleted.moLockInfo && deleted.moParentMapping && deleted.moDocuments
                         && deleted.moProjects);
             EXPECT_EQ(deleted.moLockInfo->recordInfo()->name, QStringLiteral("LockInfo"));
             EXPECT_EQ(deleted.moParentMapping->recordInfo()->name, QStringLiteral("Parent"));
             EXPECT_EQ(textField(deleted.moDocuments->recordElements().at(0), "moFilename"), QStringLiteral("a.txt"));
         }},
        {"Exists", 23,
         Wire().records(kExistsDocumentIn, 1).vI4(1).vStr(QStringLiteral("$/D")).vStr(QStringLiteral("a")).bytes(),
         Wire().item(28).records(kExistsDocumentOut, 1).vI4(1).vI4(7).vI4(40).end().bytes(),
         [&](CVelmoraLathewire &c) {
             const ArrayValue in = records(kExistsDocumentIn,
                                           {record(kExistsDocumentIn,
                                                   {Variant::fromI4(1), Variant::fromString(QStringLiteral("$/D")),
                                                    Variant::fromString(QStringLiteral("a"))})});
             return c.Exists(&in, &out1);
         },
         [&] {
             ASSERT_TRUE(out1);
             EXPECT_EQ(intField(out1->recordElements().at(0), "mlProjectID"), 40);
         }},
        {"GetCards", 59, Wire().i32(3).bytes(), Wire().item(64).records(kCardInfo, 0).end().bytes(),
         [&](CVelmoraLathewire &c) { return c.GetCards(3, &out1); },
         [&] {
             ASSERT_TRUE(out1);
             EXPECT_EQ(out1->recordInfo()->name, QStringLiteral("CardInfo"));
         }},
        {"Search: the more-results flag and the hits as sent", 60,
         Wire()
             .records(kSearchCriterion, 1)
             .vI4(4)
             .vStr(QStringLiteral("Number"))
             .vI4(1)
             .vStr(QStringLiteral("A*"))
             .i32(1)
             .i32(0)
             .bytes(),
         Wire().item(65).i16(-1).records(kSearchObject, 0).end().bytes(),
         [&](CVelmoraLathewire &c) {
             const ArrayValue criteria =
                 records(kSearchCriterion,
                         {record(kSearchCriterion,
                                 {Variant::fromI4(4), Variant::fromString(QStringLiteral("Number")), Variant::fromI4(1),
                                  Variant::fromString(QStringLiteral("A*"))})});
             return c.Search(&criteria, 1, 0, &more, &out1);
         },
         [&] {
             // The flag comes as an int16 of -1, which is VARIANT_TRUE, and arrives before the
             // array of hits.
             EXPECT_EQ(more, VARIANT_TRUE);
             ASSERT_TRUE(out1);
             EXPECT_EQ(out1->recordInfo()->name, QStringLiteral("SearchObject"));
         }},
    };

    auto c = connect();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The places are shared by the rows. Without the reset, an array left behind by an earlier
        // row could satisfy the check of a later one whose call filled nothing.
        out1.reset();
        out2.reset();
        out3.reset();
        Script s;
        // A fresh script per row holds the reply for this row's code alone, so a call that sends a
        // different code does not get the row's reply by accident.
        s.replies.insert(row.code, row.reply);
        peer.setScript(s);
        peer.clearLog();
        EXPECT_EQ(row.call(*c), S_OK) << errorText().toStdString();
        std::int32_t code = 0;
        const QByteArray request = lastRequest(&code);
        EXPECT_EQ(code, row.code);
        // Both sides are shown as hex with spaces, so a mismatch prints readable bytes. The five
        // bytes cut away are the operation code, which was compared separately just before.
        EXPECT_EQ(request.mid(5).toHex(' '), row.request.toHex(' '));
        row.check();
    }
    EXPECT_EQ(date, QStringLiteral("46000.5"));
}

// Fixes the order of the checks made before sending. A version gate comes first, then the
// pointers, then a missing vault (E_VONK_NOT_LOGGED_IN), then a missing Init
// (E_VONK_NOT_INITIALIZED). Callers see a different error if that order changes.
TEST_F(LathewireOperations, ChecksComeBeforeAnyRequest)
{
    auto c = connect();
    SafeArrayPtr a, b, d;
    BStr text;
    LONG id = 0;
    VARIANT_BOOL more = 0;
    const ArrayValue none = ArrayValue::strings({});
    // Missing out places, also where the interface makes no check.
    EXPECT_EQ(c->EnumObjects(1, BStr(), 0, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(c->EnumChanges(1, &a, nullptr, &d), E_POINTER);
    EXPECT_EQ(c->get_ProjectPath(1, nullptr), E_POINTER);
    EXPECT_EQ(c->Exists(&none, nullptr), E_POINTER);
    EXPECT_EQ(c->GetStrFile(BStr(), BStr(), nullptr), E_POINTER);
    auto notAStream = makeComObject<RecordingCallback, RecordingCallback>();
    // An object is given, but it offers no stream. That is reported as E_NOINTERFACE, apart from
    // the E_POINTER for no object at all.
    EXPECT_EQ(c->GetStrFile(BStr(), BStr(), notAStream.get()), E_NOINTERFACE);
    EXPECT_EQ(c->Get(0, &none, nullptr), E_POINTER);
    EXPECT_TRUE(peer.operations().empty());

    // A connection that is not connected checks its pointers first.
    auto bare = makeComObject<CVelmoraLathewire, CVelmoraLathewire>();
    EXPECT_EQ(bare->EnumObjects(1, BStr(), 0, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(bare->EnumObjects(1, BStr(), 0, nullptr, &a), E_VONK_NOT_LOGGED_IN);
    // With the vault known, the same call gets one step further and fails at the missing Init
    // instead.
    ASSERT_EQ(bare->put_VaultGUID(kVault), S_OK);
    EXPECT_EQ(bare->EnumObjects(1, BStr(), 0, nullptr, &a), E_VONK_NOT_INITIALIZED);

    // Version gates, before the pointers: the stored version is 0 until a
    // reply carried one.
    EXPECT_EQ(bare->GetCards(0, nullptr), E_VONK_PROGRAM_VERSION_MISMATCH);
    EXPECT_EQ(bare->Search(nullptr, 0, 0, &more, &a), E_VONK_PROGRAM_VERSION_MISMATCH);
    EXPECT_EQ(bare->AddNewFolder(0, BStr(), nullptr, &text, &id), E_VONK_PROGRAM_VERSION_MISMATCH);
    struct Gate
    {
        // Versions are packed with the major number in the top byte, the minor in the next and the
        // build in the low 16 bits: 0x0603'0026 is 6.3.38. The two values of a row are neighbours,
        // the last version refused and the first accepted.
        std::uint32_t below, at;
        std::function<HRESULT()> call;
    };
    Script s;
    // Without the information header the replies do not tell a server version, so the value set
    // through setServerVersionForTest stays in force. With the header, an answer would overwrite
    // it and the next gate would be tested against the wrong version.
    s.infoHeader = false;
    s.replies.insert(57, Wire().end().bytes());
    s.replies.insert(59, Wire().end().bytes());
    s.replies.insert(60, Wire().end().bytes());
    peer.setScript(s);
    const std::vector<Gate> gates = {
        {0x0603'0025, 0x0603'0026, [&] { return c->AddNewFolder(0, BStr(), nullptr, &text, &id); }},
        {0x0603'003C, 0x0603'003D, [&] { return c->GetCards(0, &a); }},
        {0x0603'0042, 0x0603'0043, [&] { return c->Search(&none, 0, 0, &more, &a); }},
    };
    for (const Gate &g : gates) {
        // Below the gate nothing may reach the peer; at the gate exactly one request does.
        // Clearing the log at the start of the round is what makes the count of 1 hold for all
        // three gates.
        peer.clearLog();
        c->setServerVersionForTest(g.below);
        EXPECT_EQ(g.call(), E_VONK_PROGRAM_VERSION_MISMATCH);
        EXPECT_TRUE(peer.operations().empty());
        c->setServerVersionForTest(g.at);
        EXPECT_EQ(g.call(), S_OK) << errorText().toStdString();
        EXPECT_EQ(peer.operations().size(), 1u);
    }
}

TEST_F(LathewireOperations, LoginKeepsItsDataOnlyOnSuccess)
{
    // A failed login on a fresh connection stores nothing: the login
    // information still comes from the server.
    auto fresh = connect(false);
    LoginOut out;
    EXPECT_EQ(fresh->Login(vaultLogin(QStringLiteral("wrong")), &out), E_VONK_LOGIN_FAILED);
    peer.clearLog();
    LoginOut info;
    EXPECT_EQ(fresh->GetLoginInfo(&info), S_OK);
    ASSERT_EQ(peer.operations().size(), 1u);
    // Operation 2 fetches the login information. Its appearance proves that the failed login left
    // no data behind from which GetLoginInfo could have answered.
    EXPECT_EQ(peer.operations()[0].code, 2);

    // A failed login after a successful one keeps the first one's data.
    auto c = connect();
    EXPECT_EQ(c->Login(vaultLogin(QStringLiteral("wrong")), &out), E_VONK_LOGIN_FAILED);
    peer.clearLog();
    LoginOut cached;
    EXPECT_EQ(c->GetLoginInfo(&cached), S_OK);
    EXPECT_EQ(cached.moUsername.toString(), QStringLiteral("Admin"));
    EXPECT_TRUE(peer.operations().empty()) << "answered from the first login's data";
}

TEST_F(LathewireOperations, ErrorInformationOnlyForOfferedInterfaces)
{
    auto c = connect(false);
    // The cast picks one interface first, which makes the conversion to IUnknown definite for a
    // class that implements several interfaces. Error information support is then asked for as a
    // caller would do it.
    auto support = ComPtr<IUnknown>(static_cast<IVelmoraConnection *>(c.get())).as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IVelmoraConnection::iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IAddOperation::iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(ISearchOperation::iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(Guid::literal("{076AE303-7CBB-498E-9780-DFBB607834E5}")), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(Guid::literal("{53E3D9D8-6174-4EC4-A948-ACA702F81570}")), S_OK);
    // The first version of the reference tree loader. It is obtained from the same object part as
    // the newer version, and has to be reported with error information too.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(Guid::literal("{679535B4-3DBF-4837-AF52-766A91855D08}")), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(Guid::literal("{65B48B86-79BA-45BA-B753-CA4349BEB8A0}")), S_OK);
    // An interface the object offers without error information.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IChangeStateOperation7::iid), S_FALSE);
}

TEST_F(LathewireOperations, DataCallLearnsTheUserOfASharedSession)
{
    // A connection that shares a session and never logged in asks for the
    // login information after its first data call.
    auto c = connect(false);
    ASSERT_EQ(c->put_VaultGUID(kVault), S_OK);
    Script s;
    // Operation 10 is the project path. Its answer is scripted, while the request for the login
    // information that follows is left to the peer.
    s.replies.insert(10, Wire().item(9).str(QStringLiteral("$/")).end().bytes());
    peer.setScript(s);
    BStr path;
    ASSERT_EQ(c->get_ProjectPath(1, &path), S_OK) << errorText().toStdString();
    std::vector<std::int32_t> codes;
    for (const Operation &op : peer.operations())
        codes.push_back(op.code);
    // The data call goes out first and the question for the user comes after it. Asking first
    // would be a visible change in the sequence of requests.
    EXPECT_EQ(codes, (std::vector<std::int32_t> {10, 2}));
    ASSERT_EQ(c->get_ProjectPath(1, &path), S_OK);
    // The three are 10, 2 and the second 10: once the user is known, a data call costs one request
    // again.
    EXPECT_EQ(peer.operations().size(), 3u) << "the user is known now";
}

TEST_F(LathewireOperations, FilesStreamToTheCallbackAndToDisk)
{
    auto c = connect();
    Script s;
    // Document 7 has 200000 bytes and document 8 none, while document 9 is requested below without
    // being listed here. The test thus covers a file in several pieces, an empty file and a
    // missing one in a single reply.
    s.files.insert(7, 200000);
    s.files.insert(8, 0);
    // The pieces of a file and the chunks of the reply have different sizes on purpose of the
    // check: a piece of 65536 bytes does not end where a chunk of 70000 does, so the reader must
    // join data across chunk borders.
    s.filePiece = 65536;
    s.replyChunk = 70000;
    peer.setScript(s);
    const ArrayValue docs =
        records(kUniqueDocument,
                {record(kUniqueDocument, {Variant::fromI4(7)}), record(kUniqueDocument, {Variant::fromI4(8)}),
                 record(kUniqueDocument, {Variant::fromI4(9)})});
    auto callback = makeComObject<RecordingCallback, RecordingCallback>();
    ASSERT_EQ(c->Get(2, &docs, callback.get()), S_OK) << errorText().toStdString();
    EXPECT_EQ(peer.operations().back().decoded, QStringLiteral("Get type=2 documents=7,8,9"));
    // The head counts the missing document as well, and the total is the sum of the sizes: 200000
    // + 0 + 0.
    EXPECT_EQ(callback->calls.first(), QStringLiteral("Init 3 200000"));
    // 200000 bytes make three pieces of 65536, together 196608, and a last one of 3392. The
    // callback gets them one to one as the peer cut them.
    EXPECT_EQ(callback->calls.mid(1, 5),
              (QStringList {QStringLiteral("StartFile doc-7.bin 200000 46000.5"), QStringLiteral("WriteData 65536"),
                            QStringLiteral("WriteData 65536"), QStringLiteral("WriteData 65536"),
                            QStringLiteral("WriteData 3392")}));
    // The empty file has a start and an end with no data between them. The missing file is
    // announced with size 0 and ended with the file-not-found code, yet the whole call succeeds: a
    // single file's failure is reported through EndFile.
    EXPECT_EQ(callback->calls.mid(6),
              (QStringList {QStringLiteral("EndFile 0"), QStringLiteral("StartFile doc-8.bin 0 46000.5"),
                            QStringLiteral("EndFile 0"), QStringLiteral("StartFile doc-9.bin 0 46000.5"),
                            QStringLiteral("EndFile 80070002")}));
    ASSERT_EQ(callback->data.size(), 200000);
    // A sample every 997 bytes is enough to notice lost or shifted data. The step is a prime and
    // so does not fall into line with the piece size.
    for (qsizetype i = 0; i < callback->data.size(); i += 997)
        ASSERT_EQ(callback->data[i], fileByte(i)) << i;

    // To disk: whole files under their names, the missing one not at all.
    QTemporaryDir folder;
    auto download = makeComObject<FileDownload, FileDownload>(folder.path());
    ASSERT_EQ(c->Get(2, &docs, download.get()), S_OK) << errorText().toStdString();
    // The file object lists a file only after it has ended well. The document that ended with an
    // error is neither listed nor present in the folder.
    EXPECT_EQ(
        download->completed(),
        (QStringList {folder.filePath(QStringLiteral("doc-7.bin")), folder.filePath(QStringLiteral("doc-8.bin"))}));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
              (QStringList {QStringLiteral("doc-7.bin"), QStringLiteral("doc-8.bin")}));
    QFile f(folder.filePath(QStringLiteral("doc-7.bin")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), callback->data);
}

TEST_F(LathewireOperations, DownloadThatEndsEarlyLeavesNoFile)
{
    auto c = connect();
    QTemporaryDir folder;
    const ArrayValue docs = records(kUniqueDocument, {record(kUniqueDocument, {Variant::fromI4(7)})});

    // The answer breaks off in the middle of the file.
    Script s;
    // With 300000 bytes in chunks of 100000 the file is already under way when the answer is cut,
    // which is the case where a partial file could be left lying about.
    s.files.insert(7, 300000);
    s.replyChunk = 100000;
    s.truncateReply = true;
    peer.setScript(s);
    auto download = makeComObject<FileDownload, FileDownload>(folder.path());
    EXPECT_TRUE(FAILED(c->Get(2, &docs, download.get())));
    // Checked while the download object still exists: the final name must not show up before the
    // file is whole. After the object is released the folder is looked at again, hidden files
    // included, so that no temporary file stays either.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("doc-7.bin"))));
    download.reset();
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The caller's callback stops the transfer: the next request says so.
    s.truncateReply = false;
    peer.setScript(s);
    auto failing = makeComObject<RecordingCallback, RecordingCallback>();
    failing->failAt = QStringLiteral("WriteData");
    EXPECT_EQ(c->Get(2, &docs, failing.get()), E_ABORT);
    EXPECT_EQ(errorText(), QStringLiteral("Callback returned error"));
    // The three are Init, StartFile and the failing WriteData. There is no EndFile for the file
    // that was broken off, so a callback has to clean up by itself after returning an error.
    EXPECT_EQ(failing->calls.size(), 3) << "nothing after the failing call";
    peer.clearLog();
    BStr path;
    s.replies.insert(10, Wire().item(9).str(QStringLiteral("$/")).end().bytes());
    peer.setScript(s);
    ASSERT_EQ(c->get_ProjectPath(1, &path), S_OK);
    // The mark travels in the information of the next request, whichever operation that is. It is
    // told once: the second request after the cancelled one says "false" again.
    EXPECT_EQ(peer.operations().front().info.value(QStringLiteral("LastCancelled")), QStringLiteral("true"));
    ASSERT_EQ(c->get_ProjectPath(1, &path), S_OK);
    EXPECT_EQ(peer.operations().back().info.value(QStringLiteral("LastCancelled")), QStringLiteral("false"));

    // An item that is no file item fails the call.
    s.replies.insert(8, Wire().item(5).end().bytes());
    peer.setScript(s);
    auto callback = makeComObject<RecordingCallback, RecordingCallback>();
    // Operation 8 is the file request, and the scripted tag 5 belongs to the object list. A tag
    // the file reader does not know ends the call with E_INVALIDARG and is not skipped.
    EXPECT_EQ(c->Get(2, &docs, callback.get()), E_INVALIDARG);
}

TEST_F(LathewireOperations, AddEndSendsTheStreamsAfterTheRecords)
{
    auto c = connect();
    struct Row
    {
        qsizetype first, second;
        const char *streams; // size:crc:pieces as the peer reads them
    };
    // Eight hex digits, padded with zeros, in the form the peer prints its own checksum. It runs
    // over the whole stream, so it does not depend on how the bytes were cut into pieces.
    const auto crc = [](const QByteArray &b) {
        return QString::number(quint32(crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size()))), 16)
            .rightJustified(8, QLatin1Char('0'));
    };
    // Sizes around the piece length of 4096: nothing, exactly one piece, one byte more than a
    // piece, and a short one. They make 0, 1, 2 and 1 pieces.
    for (const auto &[first, second] : std::vector<std::pair<qsizetype, qsizetype>> {{0, 4096}, {4097, 10}}) {
        SCOPED_TRACE(first);
        QByteArray a(first, 'a'), b(second, 'b');
        for (qsizetype i = 0; i < a.size(); ++i)
            a[i] = char(i * 7);
        auto sa = makeComObject<MemoryStream, MemoryStream>(a);
        auto sb = makeComObject<MemoryStream, MemoryStream>(b);
        // Fills the fields in the order of the record type. The file stream is given and the
        // thumbnail field holds a null object, which gives the presence pattern 1 0 per record;
        // the two arrays stay null.
        const auto item = [](int id, IStream *file) {
            return record(kAddEndIn,
                          {Variant::fromI4(id), Variant::fromDate(45000.0), Variant::fromUI4(0),
                           Variant::fromString(QStringLiteral("$/D")), Variant::fromUnknown(ComPtr<IUnknown>(file)),
                           Variant::fromUnknown(ComPtr<IUnknown>()), Variant::fromNullArray(VT_RECORD),
                           Variant::fromNullArray(VT_RECORD), Variant::fromI4(0)});
        };
        const ArrayValue items = records(kAddEndIn, {item(1, sa.get()), item(2, sb.get())});
        SafeArrayPtr failures;
        ASSERT_EQ(c->End(&items, &failures), S_OK) << errorText().toStdString();
        // Rounds up: 4097 gives (4097 + 4095) / 4096 = 2, and 0 gives 4095 / 4096 = 0. An empty
        // stream therefore sends no piece at all.
        const auto pieces = [](qsizetype n) { return (n + 4095) / 4096; };
        // The presence digits list file and thumbnail for one record after the other, so two
        // records with a file and no thumbnail read 1010. The streams follow in the order of the
        // records, the first record's file before the second's.
        EXPECT_EQ(peer.operations().back().decoded,
                  QStringLiteral("End AddEndIn x2 presence=1010 streams=%1:%2:%3,%4:%5:%6")
                      .arg(a.size())
                      .arg(crc(a))
                      .arg(pieces(a.size()))
                      .arg(b.size())
                      .arg(crc(b))
                      .arg(pieces(b.size())));
    }

    // The request of one record by hand: the array, then the statistics
    // block and the piece.
    auto small = makeComObject<MemoryStream, MemoryStream>(QByteArray("xyz"));
    const ArrayValue one =
        records(kAddEndIn,
                {record(kAddEndIn,
                        {Variant::fromI4(1), Variant::fromDate(2.0), Variant::fromUI4(3),
                         Variant::fromString(QStringLiteral("P")), Variant::fromUnknown(ComPtr<IUnknown>(small.get())),
                         Variant::fromUnknown(ComPtr<IUnknown>()), Variant::fromNullArray(VT_RECORD),
                         Variant::fromNullArray(VT_RECORD), Variant::fromI4(4)})});
    SafeArrayPtr failures;
    ASSERT_EQ(c->End(&one, &failures), S_OK);
    // The statistics block is 72 bytes long and goes out as a blob, with its length in front. Type
    // and size are the two parts the stream reports, at offsets 4 and 8; the size is
    // little-endian, so a 3 in its first byte is enough.
    QByteArray stat(72, '\0');
    stat[4] = 2; // a stream
    stat[8] = 3; // of 3 bytes
    const QByteArray expected = Wire()
                                    .records(kAddEndIn, 1)
                                    .vI4(1)
                                    .vDate(2.0)
                                    .vUI4(3)
                                    .vStr(QStringLiteral("P"))
                                    .vUnknown(true)
                                    .vUnknown(false)
                                    .vNullArray(36)
                                    .vNullArray(36)
                                    .vI4(4)
                                    .blob(stat)
                                    .blob("xyz")
                                    .bytes();
    EXPECT_EQ(peer.operations().back().request.mid(5).toHex(' '), expected.toHex(' '));

    // A record field holding something that is not a stream.
    auto notAStream = makeComObject<RecordingCallback, RecordingCallback>();
    const ArrayValue bad = records(
        kAddEndIn,
        {record(kAddEndIn,
                {Variant::fromI4(1), Variant::fromDate(2.0), Variant::fromUI4(3),
                 Variant::fromString(QStringLiteral("P")), Variant::fromUnknown(ComPtr<IUnknown>(notAStream.get()))})});
    // A wrong object inside a record gives E_POINTER. The same object passed directly to
    // PutArchiveFile at the end of the test gives E_NOINTERFACE, so callers cannot expect one code
    // for both.
    EXPECT_EQ(c->End(&bad, &failures), E_POINTER);

    // A stream that fails to read stops the request and marks it cancelled.
    auto failing = makeComObject<MemoryStream, MemoryStream>(QByteArray(10, 'x'));
    failing->failRead = true;
    const ArrayValue broken = records(
        kAddEndIn,
        {record(kAddEndIn,
                {Variant::fromI4(1), Variant::fromDate(2.0), Variant::fromUI4(3),
                 Variant::fromString(QStringLiteral("P")), Variant::fromUnknown(ComPtr<IUnknown>(failing.get()))})});
    // The stream's own error is returned unchanged, and the text names the step that failed. The
    // failure strikes while the request is being sent, after the record itself has been prepared.
    EXPECT_EQ(c->End(&broken, &failures), E_ACCESSDENIED);
    EXPECT_EQ(errorText(), QStringLiteral("Failed to read from IStream interface."));

    // The archive file of the class itself: two numbers and one stream.
    auto archive = makeComObject<MemoryStream, MemoryStream>(QByteArray(5000, 'q'));
    ASSERT_EQ(c->PutArchiveFile(3, 4, archive.get()), S_OK) << errorText().toStdString();
    // 5000 bytes take two pieces, 4096 and 904. The two numbers stand before the stream in the
    // request.
    EXPECT_EQ(peer.operations().back().decoded,
              QStringLiteral("PutArchiveFile 3 4 streams=5000:%1:2").arg(crc(QByteArray(5000, 'q'))));
    EXPECT_EQ(c->PutArchiveFile(3, 4, notAStream.get()), E_NOINTERFACE);
}

TEST_F(LathewireOperations, OlderServersGetOlderAddRecords)
{
    // Builds a current default value whose sixth field is a nested array of configuration and
    // value pairs. All its pairs use the configuration name "cfg", so just the values tell them
    // apart; an empty list gives an array with the type but no elements.
    const auto defaultValue = [](int variable, QStringList values) {
        std::vector<Record> pairs;
        for (const QString &v : values)
            pairs.push_back(record("{84551B39-B057-4C9B-A410-184C45A29B99}",
                                   {Variant::fromString(QStringLiteral("cfg")), Variant::fromString(v)}));
        return record("{78093660-45CA-44C9-93BA-221860FA6D08}",
                      {Variant::fromI4(variable), Variant::fromI4(0), Variant::fromI4(0), Variant::fromI4(0),
                       Variant::fromBool(false),
                       Variant::fromArray(records("{84551B39-B057-4C9B-A410-184C45A29B99}", std::move(pairs))),
                       Variant::fromI4(0), Variant::fromString(QStringLiteral("s"))});
    };
    auto thumb = makeComObject<MemoryStream, MemoryStream>(QByteArray("t"));
    auto file = makeComObject<MemoryStream, MemoryStream>(QByteArray("f"));
    // One default value has two configurations and the other has none. The older record has room
    // for a single value, and these are the two cases in which the conversion has to choose: take
    // the first, or give a null value.
    const ArrayValue values =
        records("{78093660-45CA-44C9-93BA-221860FA6D08}",
                {defaultValue(1, {QStringLiteral("one"), QStringLiteral("uno")}), defaultValue(2, {})});
    const ArrayValue items =
        records(kAddEndIn,
                {record(kAddEndIn,
                        {Variant::fromI4(1), Variant::fromDate(2.0), Variant::fromUI4(3),
                         Variant::fromString(QStringLiteral("P")), Variant::fromUnknown(ComPtr<IUnknown>(file.get())),
                         Variant::fromUnknown(ComPtr<IUnknown>(thumb.get())), Variant::fromNullArray(VT_RECORD),
                         Variant::fromArray(values), Variant::fromI4(4)})});

    struct Row
    {
        std::uint32_t version;
        const char *type;
        bool thumbnail;
        const char *valuesType;
    };
    // The versions sit on both sides of the changes: 10.0 gets the records unchanged, 9.0 a form
    // of its own, 8.3 down to 6.3.0 the next older one, and anything below 6.3 the oldest, which
    // has no thumbnail. The default value changes its form between 8.3 and 9.0. An unknown
    // version, 0, is treated like the oldest server.
    const Row rows[] = {
        {0x0A00'0000, "AddEndIn", true, "DefaultValue"},        {0x0900'0000, "OldAddEndIn3", true, "DefaultValue"},
        {0x0803'0000, "OldAddEndIn2", true, "DefaultValueOld"}, {0x0603'0000, "OldAddEndIn2", true, "DefaultValueOld"},
        {0x0602'FFFF, "OldAddEndIn", false, "DefaultValueOld"}, {0, "OldAddEndIn", false, "DefaultValueOld"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        // A null result means that no conversion is needed. The pointer owns the converted array
        // and must live as long as the reference in the next line, which otherwise refers to the
        // caller's items.
        const std::shared_ptr<ArrayValue> older = CVelmoraLathewire::addEndRecordsFor(items, row.version);
        const ArrayValue &sent = older ? *older : items;
        EXPECT_EQ(older == nullptr, row.version >= 0x0A00'0000) << "newer servers get the caller's array";
        ASSERT_EQ(sent.recordInfo()->name, QLatin1String(row.type));
        const Record &r = sent.recordElements().at(0);
        EXPECT_EQ(intField(r, "mlItemID"), 1);
        EXPECT_EQ(textField(r, "moProjectName"), QStringLiteral("P"));
        // The document flag is the ninth field of the newest form, index 8; -1 says that a type
        // has no field of that name.
        EXPECT_EQ(r.info()->fieldIndex(u"mlDocumentFlag"), row.version >= 0x0A00'0000 ? 8 : -1);
        EXPECT_EQ(r.info()->fieldIndex(u"mpoThumbStream") >= 0, row.thumbnail);
        ComPtr<IUnknown> kept;
        ASSERT_TRUE(r.value(u"mpoFile").toUnknown(&kept));
        // The converted record has to carry the very same stream object, not a replacement. The
        // contents are read from it later, when the request is sent.
        EXPECT_EQ(kept.get(), static_cast<IUnknown *>(static_cast<IStream *>(file.get())));
        ArrayValue converted;
        ASSERT_TRUE(r.value(u"mpoDefValues").toArray(&converted));
        EXPECT_EQ(converted.recordInfo()->name, QLatin1String(row.valuesType));
        if (QLatin1String(row.valuesType) == QLatin1String("DefaultValueOld")) {
            ASSERT_EQ(converted.count(), 2u);
            EXPECT_EQ(textField(converted.recordElements()[0], "moValue"), QStringLiteral("one"))
                << "the first configuration's value only";
            BStr none;
            // Read as a BStr because the helper textField would show null and empty alike. The
            // older form has to say "no value" here and not an empty text.
            ASSERT_TRUE(converted.recordElements()[1].value(u"moValue").toBStr(&none));
            EXPECT_TRUE(none.isNull()) << "no configurations: a null value";
        }
    }

    // On the wire, against a server of version 9.
    auto c = connect();
    Script s;
    s.infoHeader = false;
    peer.setScript(s);
    c->setServerVersionForTest(0x0900'0000);
    SafeArrayPtr failures;
    ASSERT_EQ(c->End(&items, &failures), S_OK) << errorText().toStdString();
    // Both streams are present, hence 11, and each has one byte. The comparison stops after the
    // first size, so the checksum and the thumbnail's part are left out.
    EXPECT_TRUE(
        peer.operations().back().decoded.startsWith(QStringLiteral("End OldAddEndIn3 x1 presence=11 streams=1:")))
        << peer.operations().back().decoded.toStdString();
}

TEST_F(LathewireOperations, OlderServersAnswerProcessInTheOlderForm)
{
    auto c = connect();
    Script s;
    s.infoHeader = false;
    // One result with two old default values, and serial ranges; no
    // serial value list (before 8.0).
    s.replies.insert(16,
                     Wire()
                         .item(22)
                         .records(kAddProcessOutOld, 1)
                         .vI4(1)
                         .i16(0x2003)
                         .ints({5})
                         .i16(0x2024)
                         .records(kDefaultValueOld, 1)
                         .vI4(9)
                         .vI4(0)
                         .vI4(3)
                         .vI4(4)
                         .vStr(QStringLiteral("old value"))
                         .vI4(0)
                         .vStr(QStringLiteral("sd"))
                         .records(kSerialNumberRange, 0)
                         .end()
                         .bytes());
    peer.setScript(s);
    // One less than 8.0, that is 0x07FF'FFFF, the highest version that still gets the older
    // treatment.
    c->setServerVersionForTest(0x0800'0000 - 1);
    // The configuration names in the request matter for reading the reply. The older server
    // answers with one value and no configuration, and the connection spreads it over the names
    // that were asked for.
    const ArrayValue in =
        records(kAddProcessIn,
                {record(kAddProcessIn,
                        {Variant::fromI4(1),
                         Variant::fromArray(ArrayValue::strings({QStringLiteral("Default"), QStringLiteral("Big")})),
                         Variant::fromNullArray(VT_RECORD)})});
    SafeArrayPtr out, serials, values;
    ASSERT_EQ(c->Process(&in, &out, &serials, &values), S_OK) << errorText().toStdString();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->recordInfo()->name, QStringLiteral("AddProcessOut"));
    const Record &r = out->recordElements().at(0);
    ArrayValue defaults;
    ASSERT_TRUE(r.value(u"mpoDefaultValues").toArray(&defaults));
    ASSERT_EQ(defaults.recordInfo()->name, QStringLiteral("DefaultValue"));
    const Record &d = defaults.recordElements().at(0);
    EXPECT_EQ(intField(d, "mlVariableID"), 9);
    EXPECT_EQ(intField(d, "mlCardID"), 3);
    bool all = false;
    // The older record has no list of configurations, so its one value counts for all of them: the
    // converted record has this flag set and one pair for "Default" and one for "Big".
    ASSERT_TRUE(d.value(u"mbWritesAllCfgs").toBool(&all));
    EXPECT_TRUE(all);
    ArrayValue pairs;
    ASSERT_TRUE(d.value(u"moValues").toArray(&pairs));
    ASSERT_EQ(pairs.count(), 2u);
    EXPECT_EQ(textField(pairs.recordElements()[0], "mbsConfig"), QStringLiteral("Default"));
    EXPECT_EQ(textField(pairs.recordElements()[1], "mbsConfig"), QStringLiteral("Big"));
    EXPECT_EQ(textField(pairs.recordElements()[1], "mbsValue"), QStringLiteral("old value"));
    EXPECT_FALSE(values) << "no serial value list before 8.0";

    // Configurations that are not strings cannot be spread: refused before
    // sending.
    peer.clearLog();
    // An int array stands where the configuration names belong. Since the older reply could not be
    // converted without names, the call fails up front with E_INVALIDARG and the log stays empty.
    const ArrayValue records2 = records(kAddProcessIn,
                                        {record(kAddProcessIn,
                                                {Variant::fromI4(1), Variant::fromArray(ArrayValue::fromInt32({1})),
                                                 Variant::fromNullArray(VT_RECORD)})});
    EXPECT_EQ(c->Process(&records2, &out, &serials, &values), E_INVALIDARG);
    EXPECT_TRUE(peer.operations().empty());
}

TEST_F(LathewireOperations, ProcessLogsInAgainWhenTheSessionExpired)
{
    auto c = connect();
    // The first answer reports the session gone; the peer then takes the
    // login and answers the repeated request.
    Script s;
    // A first reply answers the first request with its code; the repeated request then gets the
    // ordinary reply. The refusal consists of an error text under tag 1 and the failure code in
    // the closing item.
    s.firstReplies.insert(
        16, Wire().item(1).str(QStringLiteral("Not logged in.")).end(qint64(E_VONK_NOT_LOGGED_IN)).bytes());
    // Two null arrays answer the repeated request. The call below passes no place for the serial
    // value lists, and such a reply with two arrays is read as complete.
    s.replies.insert(16, Wire().item(22).i16(1).i16(1).end().bytes());
    peer.setScript(s);
    const ArrayValue in = records(kAddProcessIn, {});
    SafeArrayPtr out, serials;
    const HRESULT hr = c->Process(&in, &out, &serials, nullptr);
    EXPECT_EQ(hr, S_OK) << errorText().toStdString();
    std::vector<std::int32_t> codes;
    for (const Operation &op : peer.operations())
        codes.push_back(op.code);
    // Request, login, the same request again. The caller sees plain success and does not learn
    // that the session had been renewed.
    EXPECT_EQ(codes, (std::vector<std::int32_t> {16, 1, 16}));
}

namespace {

const char kWebConfig[] = "{BD4806FB-5CC1-43C3-B0AA-9198E2E55918}";
const char kWebRoot[] = "{386F7620-2B87-41F7-A93D-1579EDCFE64E}";
const char kWebFavourite[] = "{4CD583D2-F9CF-480E-B651-11535F8E53A6}";

Record webRecord(const char *guid, std::vector<Variant> fields)
{
    // Works like the helper for the vault client records but looks in the web server library, so a
    // type of one library cannot be built with the other's helper.
    registerWebServerRecords();
    std::shared_ptr<const RecordInfo> info;
    EXPECT_EQ(GetRecordInfoFromGuids(kWebServerLibrary, 1, 0, 9, *Guid::parse(QString::fromLatin1(guid)), &info), S_OK);
    Record r(info);
    for (size_t i = 0; i < fields.size(); ++i)
        r.setField(i, std::move(fields[i]));
    return r;
}

// The scrambled form of a password, worked out here from the shared prefix
// and key (not with the connection's routine).
QString scrambledByHand(const QString &password)
{
    // The key has 18 entries and starts over for longer texts; of an entry the low 16 bits are
    // used, to match one UTF-16 unit. The prefix takes the first ten places, so a password of more
    // than eight characters reaches the repeat. Applying the same step twice gives the text back.
    QString text = QString::fromUtf16(kScramblePrefix) + password;
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(text[i].unicode() ^ (kScrambleKey[i % 18] & 0xFFFF)));
    return text;
}

// An object that is not a file callback.
class NotACallback final : public ComObject<ISessionHolder>
{
public:
    // Implements some other interface, so it is a proper object that fails the query for the
    // callback or creator wanted. The tests use it to tell E_NOINTERFACE from E_POINTER.
    HRESULT GetSessionID(GUID *) override { return E_NOTIMPL; }
};

} // namespace

TEST_F(LathewireOperations, WebAdministrationAgainstHandWrittenBytes)
{
    struct Row
    {
        const char *name;
        std::int32_t code;
        QByteArray request; // after the operation code
        QByteArray reply;
        std::function<HRESULT(CVelmoraLathewire &)> call;
        std::function<void()> check;
    };
    SafeArrayPtr out;
    BStr first, second;
    const Record config =
        webRecord(kWebConfig,
                  {Variant::fromString(QStringLiteral("Main")), Variant::fromString(QStringLiteral("All")),
                   Variant::fromString(QStringLiteral("en")), Variant::fromBool(true)});
    // A single record, not an array: the two GUIDs come directly before the fields, without type
    // 36 and without a count. Adding and editing a configuration send the same bytes, editing with
    // the old name in front.
    const Wire configBytes = Wire()
                                 .recordValue(Wire::kWebLibrary, kWebConfig)
                                 .vStr(QStringLiteral("Main"))
                                 .vStr(QStringLiteral("All"))
                                 .vStr(QStringLiteral("en"))
                                 .vBool(true);
    const Record root =
        webRecord(kWebRoot,
                  {Variant::fromString(QStringLiteral("{GUID}")), Variant::fromString(QStringLiteral("Docs")),
                   Variant::fromString(QStringLiteral("arch1")), Variant::fromI4(3030),
                   Variant::fromString(QStringLiteral("DocsDb")), Variant::fromString(QStringLiteral("db1"))});
    // The second text is a null string, which goes over the wire as length 0 like an empty one.
    const Record favourite = webRecord(kWebFavourite,
                                       {Variant::fromString(QStringLiteral("Drawings")), Variant::fromString(QString()),
                                        Variant::fromI4(12), Variant::fromString(QStringLiteral("$/Drawings"))});
    // Shared by the table but used by the log file row alone. Its lists grow with every call, so a
    // second row using it would upset the counts checked there.
    auto callback = makeComObject<RecordingCallback, RecordingCallback>();

    const std::vector<Row> rows = {
        {"AddConfiguration", 43, configBytes.bytes(), Wire().end().bytes(),
         [&](CVelmoraLathewire &c) { return c.AddConfiguration(config); }, [] {}},
        {"RemoveConfiguration", 44, Wire().str(QStringLiteral("Main")).bytes(), Wire().end().bytes(),
         [&](CVelmoraLathewire &c) { return c.RemoveConfiguration(QStringLiteral("Main")); }, [] {}},
        {"EditConfiguration", 45, Wire().str(QStringLiteral("Old")).bytes() + configBytes.bytes(), Wire().end().bytes(),
         [&](CVelmoraLathewire &c) { return c.EditConfiguration(QStringLiteral("Old"), config); }, [] {}},
        {"GetConfigurations", 46, QByteArray(),
         Wire()
             .item(50)
             .i16(36)
             .guid(Wire::kWebLibrary)
             .guid(kWebConfig)
             .i32(1)
             .vStr(QStringLiteral("Main"))
             .vStr(QString())
             .vStr(QStringLiteral("de"))
             .vBool(false)
             .end()
             .bytes(),
         [&](CVelmoraLathewire &c) { return c.GetConfigurations(&out); },
         [&] {
             ASSERT_TRUE(out);
             ASSERT_EQ(out->count(), 1u);
             EXPECT_EQ(textField(out->recordElements()[0], "moLanguage"), QStringLiteral("de"));
         }},
        {"AddRoot", 47,
         Wire()
             .str(QStringLiteral("Main"))
             .recordValue(Wire::kWebLibrary, kWebRoot)
             .vStr(QStringLiteral("{GUID}"))
             .vStr(QStringLiteral("Docs"))
             .vStr(QStringLiteral("arch1"))
             .vI4(3030)
             .vStr(QStringLiteral("DocsDb"))
             .vStr(QStringLiteral("db1"))
             .bytes(),
         Wire().end().bytes(), [&](CVelmoraLathewire &c) { return c.AddRoot(QStringLiteral("Main"), root); }, [] {}},
        {"RemoveRoot", 48, Wire().str(QStringLiteral("Main")).str(QStringLiteral("{GUID}")).bytes(),
         Wire().end().bytes(),
         [&](CVelmoraLathewire &c) { return c.RemoveRoot(QStringLiteral("Main"), QStringLiteral("{GUID}")); }, [] {}},
        {"GetRoots", 49, Wire().str(QStringLiteral("Main")).bytes(),
         Wire().item(51).i16(36).guid(Wire::kWebLibrary).guid(kWebRoot).i32(0).end().bytes(),
         [&](CVelmoraLathewire &c) { return c.GetRoots(QStringLiteral("Main"), &out); },
         [&] {
             ASSERT_TRUE(out);
             EXPECT_EQ(out->recordInfo()->name, QStringLiteral("WebRoot"));
             // The type name is known although no root came with the reply, since the array head
             // names the record.
             EXPECT_EQ(out->count(), 0u);
         }},
        {"AddFavourite", 50,
         Wire()
             .str(QStringLiteral("Main"))
             .str(QStringLiteral("{GUID}"))
             .recordValue(Wire::kWebLibrary, kWebFavourite)
             .vStr(QStringLiteral("Drawings"))
             .vStr(QString())
             .vI4(12)
             .vStr(QStringLiteral("$/Drawings"))
             .bytes(),
         Wire().end().bytes(),
         [&](CVelmoraLathewire &c) {
             return c.AddFavourite(QStringLiteral("Main"), QStringLiteral("{GUID}"), favourite);
         },
         [] {}},
        {"RemoveFavourite", 51, Wire().str(QStringLiteral("Main")).str(QStringLiteral("{GUID}")).i32(12).bytes(),
         Wire().end().bytes(),
         [&](CVelmoraLathewire &c) { return c.RemoveFavourite(QStringLiteral("Main"), QStringLiteral("{GUID}"), 12); },
         [] {}},
        {"GetFavourites", 52, Wire().str(QStringLiteral("Main")).str(QStringLiteral("{GUID}")).bytes(),
         Wire().item(52).i16(36).guid(Wire::kWebLibrary).guid(kWebFavourite).i32(0).end().bytes(),
         [&](CVelmoraLathewire &c) { return c.GetFavourites(QStringLiteral("Main"), QStringLiteral("{GUID}"), &out); },
         [&] {
             ASSERT_TRUE(out);
             EXPECT_EQ(out->recordInfo()->name, QStringLiteral("WebFavourite"));
         }},
        {"SetURIs sends 54", 54, Wire().str(QStringLiteral("http://pub")).str(QStringLiteral("https://sec")).bytes(),
         Wire().end().bytes(),
         [&](CVelmoraLathewire &c) { return c.SetURIs(QStringLiteral("http://pub"), QStringLiteral("https://sec")); },
         [] {}},
        {"GetURIs sends 53", 53, QByteArray(),
         Wire().item(53).str(QStringLiteral("http://pub")).str(QStringLiteral("https://sec")).end().bytes(),
         [&](CVelmoraLathewire &c) { return c.GetURIs(&first, &second); },
         [&] {
             EXPECT_EQ(first.toString(), QStringLiteral("http://pub"));
             EXPECT_EQ(second.toString(), QStringLiteral("https://sec"));
         }},
        {"GetLogFile", 55, QByteArray(),
         Wire()
             .item(10)
             .i32(1)
             .i64(3)
             .item(11)
             .vStr(QStringLiteral("web.log"))
             .i64(3)
             .dbl(46000.5)
             .item(12)
             .blob("abc")
             .item(13)
             .i32(0)
             .end()
             .bytes(),
         [&](CVelmoraLathewire &c) { return c.GetLogFile(callback.get()); },
         [&] {
             // The log travels like any other file transfer: the head with count and total, the
             // file with name, size and date, the data and the end. These become the four calls
             // Init, StartFile, WriteData and EndFile.
             EXPECT_EQ(callback->data, QByteArray("abc"));
             EXPECT_EQ(callback->calls.size(), 4);
         }},
    };

    auto c = connect(false);
    // The administrator's login: domain, user and the scrambled password;
    // the session then runs under the fixed administration GUID.
    Script s;
    // The scripted answer to the login is an empty success. The request is what counts here, and
    // the connection is logged in afterwards without the peer's own check of the password.
    s.replies.insert(42, Wire().end().bytes());
    peer.setScript(s);
    ASSERT_EQ(c->Login(QStringLiteral("dom"), QStringLiteral("admin"), QStringLiteral("pw123")), S_OK)
        << errorText().toStdString();
    std::int32_t code = 0;
    EXPECT_EQ(lastRequest(&code).mid(5).toHex(' '),
              Wire()
                  .str(QStringLiteral("dom"))
                  .str(QStringLiteral("admin"))
                  .str(scrambledByHand(QStringLiteral("pw123")))
                  .bytes()
                  .toHex(' '));
    EXPECT_EQ(code, 42);
    // Ten units of prefix and the five characters of the password.
    EXPECT_EQ(scrambledByHand(QStringLiteral("pw123")).size(), 15);
    // The vault is not part of the request body; it is read from the information sent with it.
    // Administration uses a fixed GUID in its place, so no put_VaultGUID is needed before this
    // login.
    EXPECT_EQ(Guid::parse(peer.operations().back().info.value(QStringLiteral("Vault"))), kWebAdminVaultGuid);

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        out.reset();
        Script rs;
        rs.replies.insert(row.code, row.reply);
        peer.setScript(rs);
        peer.clearLog();
        EXPECT_EQ(row.call(*c), S_OK) << errorText().toStdString();
        const QByteArray request = lastRequest(&code);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(request.mid(5).toHex(' '), row.request.toHex(' '));
        // Data calls of a vault session may be followed by a request for the login information.
        // Administration calls must not be, so one call leaves one entry in the log.
        EXPECT_EQ(peer.operations().size(), 1u) << "no login information refresh";
        row.check();
    }
}

TEST_F(LathewireOperations, WebAdministrationChecksAndTheServersState)
{
    // Never logged in: refused without a request.
    auto c = connect(false);
    SafeArrayPtr out;
    BStr first, second;
    EXPECT_EQ(c->GetConfigurations(&out), E_VONK_NOT_LOGGED_IN);
    auto bare = makeComObject<CVelmoraLathewire, CVelmoraLathewire>();
    // The login itself needs Init first. The data calls on an initialised connection fail
    // differently, with E_VONK_NOT_LOGGED_IN, as the line before shows.
    EXPECT_EQ(bare->Login(BStr(), QStringLiteral("admin"), QStringLiteral("secret")), E_VONK_NOT_INITIALIZED);
    EXPECT_TRUE(peer.operations().empty());

    // Against the peer's own administration: an empty password still
    // sends the ten scrambled prefix units, and a wrong one fails.
    EXPECT_EQ(c->Login(BStr(), QStringLiteral("admin"), QString()), E_VONK_LOGIN_FAILED);
    // The prefix is scrambled and sent even when there is no password, so the field has ten units
    // and is not empty. The server then refuses the login.
    EXPECT_EQ(peer.operations().back().decoded,
              QStringLiteral("AdminLogin domain= user=admin password=(10 units scrambled)"));
    ASSERT_EQ(c->Login(BStr(), QStringLiteral("admin"), QStringLiteral("secret")), S_OK) << errorText().toStdString();
    const Record config =
        webRecord(kWebConfig,
                  {Variant::fromString(QStringLiteral("Main")), Variant::fromString(QStringLiteral("Everything")),
                   Variant::fromString(QStringLiteral("en")), Variant::fromBool(false)});
    ASSERT_EQ(c->AddConfiguration(config), S_OK) << errorText().toStdString();
    // The peer keeps the configurations between calls, so the second one meets the name of the
    // first. The server's own text reaches the caller through the error information.
    EXPECT_EQ(c->AddConfiguration(config), E_FAIL);
    EXPECT_EQ(errorText(), QStringLiteral("A configuration of that name exists."));
    ASSERT_EQ(c->GetConfigurations(&out), S_OK);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->count(), 1u);
    EXPECT_EQ(textField(out->recordElements()[0], "moDescription"), QStringLiteral("Everything"));
    ASSERT_EQ(c->SetURIs(QStringLiteral("http://web"), QStringLiteral("https://web")), S_OK);
    ASSERT_EQ(c->GetURIs(&first, &second), S_OK);
    EXPECT_EQ(second.toString(), QStringLiteral("https://web"));

    // Pointers and objects are checked before sending.
    peer.clearLog();
    EXPECT_EQ(c->GetURIs(&first, nullptr), E_POINTER);
    EXPECT_EQ(c->GetRoots(QStringLiteral("Main"), nullptr), E_POINTER);
    EXPECT_EQ(c->GetLogFile(nullptr), E_POINTER);
    auto notACallback = makeComObject<NotACallback, NotACallback>();
    EXPECT_EQ(c->GetLogFile(notACallback.get()), E_NOINTERFACE);
    EXPECT_TRUE(peer.operations().empty());

    // The log arrives whole on disk; a failing callback ends the call.
    WebAdmin admin = peer.webAdmin();
    // The peer hands out a copy of its state, so the changed log takes effect only with the
    // setWebAdmin call that follows.
    admin.log = QByteArray(10000, 'L');
    peer.setWebAdmin(admin);
    QTemporaryDir dir;
    auto download = makeComObject<FileDownload, FileDownload>(dir.path());
    ASSERT_EQ(c->GetLogFile(download.get()), S_OK) << errorText().toStdString();
    QFile log(dir.filePath(QStringLiteral("webserver.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), admin.log);
    auto failing = makeComObject<RecordingCallback, RecordingCallback>();
    failing->failAt = QStringLiteral("WriteData");
    EXPECT_EQ(c->GetLogFile(failing.get()), E_ABORT);
    EXPECT_EQ(errorText(), QStringLiteral("Callback returned error"));

    // A failed login after a good one ends the session on this side.
    EXPECT_EQ(c->Login(BStr(), QStringLiteral("admin"), QStringLiteral("wrong")), E_VONK_LOGIN_FAILED);
    peer.clearLog();
    // Differs from the vault login, where a failed attempt keeps the data of the earlier one. Here
    // the earlier session is given up and the call is refused locally, without a request.
    EXPECT_EQ(c->GetRoots(QStringLiteral("Main"), &out), E_VONK_NOT_LOGGED_IN);
    EXPECT_TRUE(peer.operations().empty());
}

TEST_F(LathewireOperations, OwnOperationsAndTheFileFormatRegistry)
{
    auto c = connect();
    Script s;
    s.replies.insert(27, Wire().end().bytes());
    s.replies.insert(28, Wire().end().bytes());
    // The entry list starts with its count; an entry is a GUID unit and two strings, the name and
    // the data. The second entry has an empty data text to show that it does not swallow the field
    // after it.
    s.replies.insert(36,
                     Wire()
                         .item(44)
                         .i32(2)
                         .guid("{01234567-89AB-CDEF-0123-456789ABCDEF}")
                         .str(QStringLiteral("dwg"))
                         .str(QStringLiteral("Drawing"))
                         .guid("{11111111-2222-3333-4444-555555555555}")
                         .str(QStringLiteral("txt"))
                         .str(QString())
                         .end()
                         .bytes());
    // A registry value is two strings and a signed number; -5 checks that the sign survives.
    s.replies.insert(37,
                     Wire().item(45).i32(1).str(QStringLiteral("k")).str(QStringLiteral("n")).i32(-5).end().bytes());
    peer.setScript(s);
    std::int32_t code = 0;
    EXPECT_EQ(c->SecondOwnOperation(4, -1), S_OK);
    // The two numbers are sent as plain units in the order of the arguments. The negative one goes
    // out as FF FF FF FF.
    EXPECT_EQ(lastRequest(&code).mid(5).toHex(' '), Wire().i32(4).i32(-1).bytes().toHex(' '));
    EXPECT_EQ(code, 27);
    EXPECT_EQ(c->ThirdOwnOperation(7, 8), S_OK);
    EXPECT_EQ(lastRequest(&code).mid(5).toHex(' '), Wire().i32(7).i32(8).bytes().toHex(' '));
    EXPECT_EQ(code, 28);

    peer.clearLog();
    // The list starts with one entry of its own, so the test can tell appending from replacing: 1
    // + 2 entries make 3, and the ones read begin at index 1.
    std::vector<std::shared_ptr<FileFmtRegistryEntry>> entries {std::make_shared<FileFmtRegistryEntry>()};
    c->ReadRegistryEntries(entries);
    ASSERT_EQ(entries.size(), 3u) << "appended to what the list held";
    EXPECT_EQ(entries[1]->moID, Guid::literal("{01234567-89AB-CDEF-0123-456789ABCDEF}"));
    EXPECT_EQ(entries[1]->moData, QStringLiteral("Drawing"));
    EXPECT_EQ(entries[2]->moName, QStringLiteral("txt"));
    std::vector<FileFmtRegistryValue> values;
    c->ReadRegistryValues(values);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].mlValue, -5);
    EXPECT_EQ(lastRequest(&code).size(), 5) << "the operation code only";
    // One request for the entries and one for the values. Neither leads to a further request for
    // the login information.
    EXPECT_EQ(peer.operations().size(), 2u) << "no login information refresh";

    // An expired session: the entries log in again once; the values do not.
    const QByteArray expired =
        Wire().item(1).str(QStringLiteral("Not logged in.")).end(qint64(E_VONK_NOT_LOGGED_IN)).bytes();
    // Both operations get the same refusal once, while their ordinary replies stay in the script.
    // A repeated request would thus succeed, and the difference between the two readers shows in
    // whether they repeat it.
    s.firstReplies.insert(36, expired);
    s.firstReplies.insert(37, expired);
    peer.setScript(s);
    peer.clearLog();
    entries.clear();
    // The registry readers return no HRESULT; failures come as a ComError. A caller must be ready
    // to catch it, and here the renewed login has to hide the refusal completely.
    EXPECT_NO_THROW(c->ReadRegistryEntries(entries));
    EXPECT_EQ(entries.size(), 2u);
    std::vector<std::int32_t> codes;
    for (const Operation &op : peer.operations())
        codes.push_back(op.code);
    EXPECT_EQ(codes, (std::vector<std::int32_t> {36, 1, 36}));
    try {
        c->ReadRegistryValues(values);
        // Reached only when the reader returned normally, which is the failure of the test at this
        // place. The expected way leads to the handler.
        ADD_FAILURE() << "no error raised";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_VONK_NOT_LOGGED_IN);
    }

    // No vault: raised without text; no location: raised with the text.
    auto bare = makeComObject<CVelmoraLathewire, CVelmoraLathewire>();
    try {
        bare->ReadRegistryValues(values);
        ADD_FAILURE() << "no error raised";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_VONK_NOT_LOGGED_IN);
        EXPECT_EQ(e.description(), QString());
    }
    ASSERT_EQ(bare->put_VaultGUID(kVault), S_OK);
    try {
        bare->ReadRegistryEntries(entries);
        ADD_FAILURE() << "no error raised";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_VONK_NOT_INITIALIZED);
        // The text is compared letter for letter, so any change to it in the connection shows up
        // here. The missing vault above raises its error with an empty description instead.
        EXPECT_EQ(e.description(), QStringLiteral("Unininitilaized call in VelmoraLathewire."));
    }
    std::int32_t a = 0, b = 0;
    // Needs neither vault nor location: the bare object answers with -1 in both places.
    bare->GetNumbers(&a, &b);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
}

TEST_F(LathewireOperations, ChangeStateOperationsAgainstHandWrittenBytes)
{
    auto c = connect();
    // Arrays of one, two and no elements, so that an exchange of two arguments changes the
    // expected bytes.
    const ArrayValue one = ArrayValue::fromInt32({5});
    const ArrayValue two = ArrayValue::fromInt32({6, 7});
    const ArrayValue none = ArrayValue::fromInt32({});
    // The common start of the state-changing requests: number, state text, date and user. The date
    // is a bare double here and not a VARIANT, unlike the dates inside records.
    const QByteArray head =
        Wire().i32(3).str(QStringLiteral("to Approved")).dbl(46000.5).str(QStringLiteral("Admin")).bytes();
    const QByteArray three = Wire().ints({5}).ints({6, 7}).ints({}).bytes();
    // Three arrays with different contents under tag 27. The calls with two output places get the
    // same reply, so its last array has to be read off even where nobody wants it.
    const QByteArray threeArrays = Wire().item(27).ints({1}).ints({2}).ints({3}).end().bytes();
    SafeArrayPtr out1, out2, out3;
    std::int16_t flag = 0;
    struct Row
    {
        const char *name;
        std::int32_t code;
        QByteArray request;
        QByteArray reply;
        std::function<HRESULT(IChangeStateOperation7 &)> call;
        // The count is checked from both ends: places below it must be filled, places from it on
        // must still be empty after the reset.
        int arrays; // outputs filled
    };
    using I = IChangeStateOperation7;
    const std::vector<Row> rows = {
        {"ChangeState: the third array is read and dropped", 22, head + Wire().ints({5}).bytes(), threeArrays,
         [&](I &i) {
             return i.ChangeState(3, QStringLiteral("to Approved"), 46000.5, QStringLiteral("Admin"), &one, &out1,
                                  &out2);
         },
         2},
        {"QueryItems", 7, Wire().ints({6, 7}).bytes(), Wire().item(8).ints({9}).end().bytes(),
         [&](I &i) { return i.QueryItems(&two, &out1); }, 1},
        {"ChangeState2", 62, head + three, threeArrays,
         [&](I &i) {
             return i.ChangeState2(3, QStringLiteral("to Approved"), 46000.5, QStringLiteral("Admin"), &one, &two,
                                   &none, &out1, &out2);
         },
         2},
        {"ChangeState3", 64, head + three, threeArrays,
         [&](I &i) {
             return i.ChangeState3(3, QStringLiteral("to Approved"), 46000.5, QStringLiteral("Admin"), &one, &two,
                                   &none, &out1, &out2, &out3);
         },
         3},
        {"ChangeState4 as ChangeState3", 64, head + three, threeArrays,
         [&](I &i) {
             return i.ChangeState4(3, QStringLiteral("to Approved"), 46000.5, QStringLiteral("Admin"), &one, &two,
                                   &none, &out1, &out2, &out3);
         },
         3},
        {"ChangeState5 as ChangeState3", 64, head + three, threeArrays,
         [&](I &i) {
             return i.ChangeState5(3, QStringLiteral("to Approved"), 46000.5, QStringLiteral("Admin"), &one, &two,
                                   &none, &out1, &out2, &out3);
         },
         3},
        {"ChangeState6 ignores its last two values", 64, head + three, threeArrays,
         [&](I &i) {
             // The two extra arguments must leave no trace: the expected request is the one of
             // ChangeState3, with the same code 64.
             return i.ChangeState6(3, QStringLiteral("to Approved"), 46000.5, QStringLiteral("Admin"), &one, &two,
                                   &none, &out1, &out2, &out3, 123456789, -4);
         },
         3},
        {"CheckTransition", 66, Wire().i32(3).str(QStringLiteral("to Approved")).ints({5}).bytes(),
         Wire().item(72).i16(-1).end().bytes(),
         [&](I &i) { return i.CheckTransition(3, QStringLiteral("to Approved"), &one, &flag); }, 0},
    };
    // Every version of the interface is the same object part.
    ComPtr<IChangeStateOperation7> changer;
    ASSERT_EQ(c->QueryInterface(IChangeStateOperation7::iid, changer.putVoid()), S_OK);
    // Older interface versions lead to the same pointer as the newest. A caller that holds an old
    // version therefore uses the front part of the same method table, so new methods may be added
    // at the end only.
    for (const char *older : {"{30DAFD64-BEAF-4A8C-9C16-F20414C38478}", "{4805CE8F-60FB-44C9-8406-ABF5895B0D03}"}) {
        ComPtr<IUnknown> version;
        ASSERT_EQ(c->QueryInterface(*Guid::parse(QString::fromLatin1(older)), version.putVoid()), S_OK);
        EXPECT_EQ(static_cast<void *>(version.get()), static_cast<void *>(changer.get()));
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        out1.reset();
        out2.reset();
        out3.reset();
        Script s;
        s.replies.insert(row.code, row.reply);
        peer.setScript(s);
        peer.clearLog();
        EXPECT_EQ(row.call(*changer), S_OK) << errorText().toStdString();
        std::int32_t code = 0;
        EXPECT_EQ(lastRequest(&code).mid(5).toHex(' '), row.request.toHex(' '));
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(bool(out1), row.arrays >= 1);
        EXPECT_EQ(bool(out2), row.arrays >= 2);
        EXPECT_EQ(bool(out3), row.arrays >= 3);
    }
    // Filled by the CheckTransition row, whose reply is the int16 -1. The value is passed on as it
    // came and not reduced to 1.
    EXPECT_EQ(flag, -1);

    // Older servers answer fewer arrays: major 9 two, before 8 one; the
    // places the answer does not fill stay as they were.
    Script s;
    s.infoHeader = false;
    s.replies.insert(64, Wire().item(27).ints({1}).ints({2}).end().bytes());
    peer.setScript(s);
    // A recognisable array placed in the third output. It shows that a place the older answer does
    // not fill is left alone and not set to null.
    const SafeArrayPtr kept = std::make_shared<ArrayValue>(ArrayValue::fromInt32({42}));
    // For major version 9 two arrays are read from the reply, for 7.3 one. Reading three from such
    // a reply would run into the closing item.
    c->setServerVersionForTest(0x0900'0000);
    out1.reset();
    out2.reset();
    out3 = kept;
    ASSERT_EQ(changer->ChangeState3(1, BStr(), 0, BStr(), &one, &one, &one, &out1, &out2, &out3), S_OK);
    EXPECT_TRUE(out1 && out2);
    EXPECT_EQ(out3, kept);
    s.replies.insert(64, Wire().item(27).ints({1}).end().bytes());
    peer.setScript(s);
    c->setServerVersionForTest(0x0703'0000);
    out1.reset();
    out2.reset();
    ASSERT_EQ(changer->ChangeState3(1, BStr(), 0, BStr(), &one, &one, &one, &out1, &out2, &out3), S_OK);
    EXPECT_TRUE(out1);
    EXPECT_FALSE(out2);

    // Missing places are refused before anything is sent.
    peer.clearLog();
    // The first call lacks its input array, the second an output place and the third its flag. All
    // three are reported as E_POINTER, and the log must stay empty.
    EXPECT_EQ(changer->ChangeState(1, BStr(), 0, BStr(), nullptr, &out1, &out2), E_POINTER);
    EXPECT_EQ(changer->ChangeState3(1, BStr(), 0, BStr(), &one, &one, &one, &out1, &out2, nullptr), E_POINTER);
    EXPECT_EQ(changer->CheckTransition(1, BStr(), &one, nullptr), E_POINTER);
    EXPECT_TRUE(peer.operations().empty());
}

namespace {

const char kXRefRoot[] = "{1F083FE8-2B8F-4087-855F-27C4292141A9}";

// What a tree loader callback and its document data objects receive, as
// text; `live` counts the document data objects that exist.
struct TreeLog
{
    QStringList lines;
    int live = 0;
};

QString shown(const Variant &v)
{
    BStr s;
    double d = 0;
    // Texts and doubles are recognised by their type before conversion, so a number is never shown
    // through its text form. Everything else is printed as an integer, and a value that does not
    // convert shows as 0.
    if (v.vt() == VT_BSTR && v.toBStr(&s))
        return s.toString();
    if (v.vt() == VT_R8 && v.toDouble(&d))
        return QString::number(d);
    std::int64_t i = 0;
    v.toInt64(&i);
    return QString::number(i);
}

class DocumentData final : public ComObject<IXRefDocumentData>
{
public:
    // Counts itself in the shared log for as long as it exists. The log is held by reference and
    // belongs to the recorder, so the recorder must outlive the data objects it hands out.
    DocumentData(TreeLog &log, std::int32_t number) : m_log(log), m_number(number) { ++m_log.live; }
    ~DocumentData() override { --m_log.live; }
    HRESULT SetValue(std::int32_t number, const Variant &value) override
    {
        m_log.lines << QStringLiteral("data%1 %2=%3").arg(m_number).arg(number).arg(shown(value));
        return S_OK;
    }

private:
    TreeLog &m_log;
    std::int32_t m_number;
};

class TreeRecorder final : public ComObject<IXRefTreeLoaderCallback, IXRefTreeLoaderCallback2>
{
public:
    explicit TreeRecorder(bool details) : m_details(details) {}
    HRESULT QueryInterface(const IID &iid, void **ppv) override
    {
        // Hides the second callback interface to imitate an older caller. The output is set to
        // null on refusal, as COM demands, and other interfaces go on to the usual lookup.
        if (!m_details && iid == IXRefTreeLoaderCallback2::iid) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, ppv);
    }
    HRESULT TreeItem(const std::vector<Variant> &values) override
    {
        QStringList texts;
        for (const Variant &v : values)
            texts << shown(v);
        // The values of one tree item are joined by commas into a single line, so their number and
        // order are compared as well as their contents.
        log.lines << QStringLiteral("item ") + texts.join(QLatin1Char(','));
        return S_OK;
    }
    HRESULT ItemText(std::int32_t number, const BStr &text) override
    {
        log.lines << QStringLiteral("text %1 %2").arg(number).arg(text.toString());
        return failText;
    }
    HRESULT ItemTexts(std::int32_t number, const BStr &first, const BStr &second) override
    {
        log.lines << QStringLiteral("texts %1 %2 %3").arg(number).arg(first.toString(), second.toString());
        return S_OK;
    }
    HRESULT AddDocumentData(std::int32_t number, IXRefDocumentData **data) override
    {
        // The count is taken before the new object is made. "add 200 with 0 alive" therefore means
        // that the connection had already released the previous one when it asked for the next.
        // The caller receives the new object with one reference of its own.
        log.lines << QStringLiteral("add %1 with %2 alive").arg(number).arg(log.live);
        *data = new DocumentData(log, number);
        (*data)->AddRef();
        return S_OK;
    }
    HRESULT ItemReference(std::int32_t first, const BStr &text, std::int32_t second) override
    {
        log.lines << QStringLiteral("ref %1 %2 %3").arg(first).arg(text.toString()).arg(second);
        return S_OK;
    }
    HRESULT ItemArray(const ArrayValue *array) override
    {
        // A null array would show as -1, which keeps it apart from an empty one.
        log.lines << QStringLiteral("array %1").arg(array ? qsizetype(array->count()) : -1);
        return S_OK;
    }
    HRESULT ItemDetails(std::int32_t first, std::int32_t second, double value, const BStr &text1,
                        const BStr &text2) override
    {
        log.lines << QStringLiteral("details %1 %2 %3 %4 %5")
                         .arg(first)
                         .arg(second)
                         .arg(value)
                         .arg(text1.toString(), text2.toString());
        return E_FAIL; // not looked at
    }

    TreeLog log;
    HRESULT failText = S_OK;

private:
    bool m_details;
};

// A tree item's 31 values as the Part's table gives their kinds; each
// carries its number (strings "sN", doubles N.5).
QByteArray treeItem(bool withLast)
{
    const char kinds[] = "iiIiiiIisidIssiisiisisiiiisiisi";
    Wire w;
    w.item(17);
    for (int i = 1; i <= (withLast ? 31 : 30); ++i) {
        switch (kinds[i - 1]) {
        case 'I':
            w.i64(i);
            break;
        case 'd':
            w.dbl(i + 0.5);
            break;
        case 's':
            w.str(QStringLiteral("s%1").arg(i));
            break;
        default:
            w.i32(i);
        }
    }
    return w.bytes();
}

} // namespace

TEST_F(LathewireOperations, ReferenceTreeAgainstHandWrittenBytes)
{
    auto c = connect();
    ComPtr<IXRefTreeLoader2> loader;
    ASSERT_EQ(c->QueryInterface(IXRefTreeLoader2::iid, loader.putVoid()), S_OK);
    const Guid firstVersion = Guid::literal("{679535B4-3DBF-4837-AF52-766A91855D08}");
    ComPtr<IUnknown> older;
    ASSERT_EQ(c->QueryInterface(firstVersion, older.putVoid()), S_OK);
    EXPECT_EQ(static_cast<void *>(older.get()), static_cast<void *>(loader.get()));
    EXPECT_EQ(c->InterfaceSupportsErrorInfo(firstVersion), S_OK);

    const Record root = record(kXRefRoot,
                               {Variant::fromI4(1), Variant::fromI4(77), Variant::fromDate(45000.25),
                                Variant::fromI4(5), Variant::fromString(QStringLiteral("Default")),
                                Variant::fromString(QStringLiteral("Pump")), Variant::fromI4(9)});
    // Four values per root: two numbers, the date as a VARIANT and one more number. Only the date
    // keeps its type on the wire. Servers of 9.0.0 and GetRootData get just this part, current
    // servers the two texts and the last number in addition.
    const QByteArray rootHead = Wire().i32(1).i32(77).vDate(45000.25).i32(5).bytes();
    const QByteArray rootFrom10 =
        rootHead + Wire().str(QStringLiteral("Default")).str(QStringLiteral("Pump")).i32(9).bytes();
    // The callback's order is not the wire's order. The 31 values become 32: a 0 is put in after
    // the 19th value, and the 31st value moves forward to stand between "s27" and 28.
    const QString item31 =
        QStringLiteral("item 1,2,3,4,5,6,7,8,s9,10,11.5,12,s13,s14,15,16,s17,18,19,0,s20,21,s22,23,24,25,26,"
                       "s27,31,28,29,s30");

    // Every item kind of a tree reply, in the server's order. The first
    // document data object is gone before the second is asked for; values
    // go to the latest one; a null array calls nothing.
    Script s;
    s.replies.insert(11,
                     treeItem(true)
                         + Wire()
                               .item(14)
                               .i32(100)
                               .item(20)
                               .i32(1)
                               .vI4(11)
                               .item(14)
                               .i32(200)
                               .item(20)
                               .i32(2)
                               .vI4(22)
                               .item(15)
                               .i32(7)
                               .str(QStringLiteral("a"))
                               .item(16)
                               .i32(8)
                               .str(QStringLiteral("b"))
                               .str(QStringLiteral("c"))
                               .item(67)
                               .i32(1)
                               .str(QStringLiteral("ref"))
                               .i32(2)
                               .item(68)
                               .i32(3)
                               .i32(4)
                               .dbl(0.5)
                               .str(QStringLiteral("x"))
                               .str(QStringLiteral("y"))
                               .item(69)
                               .ints({4, 5})
                               .item(69)
                               .i16(1)
                               .end()
                               .bytes());
    peer.setScript(s);
    {
        auto callback = makeComObject<TreeRecorder, TreeRecorder>(true);
        // The request runs in the order of the arguments: two numbers, the root's values without
        // any record GUIDs, a number and the last argument as a VARIANT. The result stays S_OK
        // although the recorder's ItemDetails returns a failure.
        EXPECT_EQ(loader->LoadTree(2, 1, &root, 3, Variant::fromI4(4), callback.get()), S_OK)
            << errorText().toStdString();
        std::int32_t code = 0;
        EXPECT_EQ(lastRequest(&code).mid(5).toHex(' '),
                  QByteArray(Wire().i32(2).i32(1).bytes() + rootFrom10 + Wire().i32(3).vI4(4).bytes()).toHex(' '));
        EXPECT_EQ(code, 11);
        // The list shows the data objects being served in turn: each value goes to the object
        // added last. The null array at the end of the reply has no line, because it leads to no
        // call.
        EXPECT_EQ(
            callback->log.lines,
            (QStringList {item31, QStringLiteral("add 100 with 0 alive"), QStringLiteral("data100 1=11"),
                          QStringLiteral("add 200 with 0 alive"), QStringLiteral("data200 2=22"),
                          QStringLiteral("text 7 a"), QStringLiteral("texts 8 b c"), QStringLiteral("ref 1 ref 2"),
                          QStringLiteral("details 3 4 0.5 x y"), QStringLiteral("array 2")}));
        EXPECT_EQ(callback->log.live, 0) << "released with the request";
    }

    // The other operations: request and reply by hand.
    XRefPositionEntry entry;
    // The entry is read and written by the same call. The request takes 6, 2.5 and 7 from it; the
    // reply's 42 goes into filled, and its -9 replaces the 7.
    entry.first = 6;
    entry.value = 2.5;
    entry.value8 = 7;
    SafeArrayPtr out;
    BStr path;
    auto documentCallback = makeComObject<TreeRecorder, TreeRecorder>(true);
    struct Row
    {
        const char *name;
        std::int32_t code;
        QByteArray request;
        QByteArray reply;
        std::function<HRESULT()> call;
    };
    const std::vector<Row> rows = {
        {"LoadDocumentTree: the fourth number as int16", 12, Wire().i32(1).i32(2).i32(3).i16(4).i32(5).vI4(6).bytes(),
         Wire().item(15).i32(9).str(QStringLiteral("doc")).end().bytes(),
         [&] { return loader->LoadDocumentTree(1, 2, 3, 4, 5, Variant::fromI4(6), documentCallback.get()); }},
        {"CompleteEntries", 13, Wire().i32(1).i32(6).dbl(2.5).i64(7).bytes(),
         Wire().item(18).i32(42).i64(-9).end().bytes(), [&] { return loader->CompleteEntries(1, &entry); }},
        {"GetRootData: four values per root", 14, Wire().i32(1).bytes() + rootHead,
         Wire().item(19).ints({3}).end().bytes(), [&] { return loader->GetRootData(1, &root, &out); }},
        {"ConvertPath", 61, Wire().str(QStringLiteral("$\\Pumps")).bytes(),
         Wire().item(70).str(QStringLiteral("C:\\Vault\\Pumps")).end().bytes(),
         [&] { return loader->ConvertPath(QStringLiteral("$\\Pumps"), &path); }},
        {"ListItems", 63, Wire().i32(1).i32(2).i16(3).bytes(), Wire().item(71).ints({5, 6}).end().bytes(),
         [&] { return loader->ListItems(1, 2, 3, &out); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.replies.insert(row.code, row.reply);
        peer.setScript(script);
        peer.clearLog();
        EXPECT_EQ(row.call(), S_OK) << errorText().toStdString();
        std::int32_t code = 0;
        EXPECT_EQ(lastRequest(&code).mid(5).toHex(' '), row.request.toHex(' '));
        EXPECT_EQ(code, row.code);
    }
    EXPECT_EQ(documentCallback->log.lines, QStringList {QStringLiteral("text 9 doc")});
    EXPECT_EQ(entry.filled, 42);
    EXPECT_EQ(entry.value8, -9);
    EXPECT_EQ(path.toString(), QStringLiteral("C:\\Vault\\Pumps"));
    // The place is shared by GetRootData and ListItems and not emptied between them. ListItems
    // comes last, so the two elements counted are its 5 and 6 and not the single 3 of the earlier
    // row.
    ASSERT_TRUE(out);
    EXPECT_EQ(out->count(), 2u);

    // Missing places are refused before anything is sent.
    peer.clearLog();
    EXPECT_EQ(loader->LoadTree(0, 1, nullptr, 0, Variant(), documentCallback.get()), E_POINTER);
    EXPECT_EQ(loader->LoadTree(0, 1, &root, 0, Variant(), nullptr), E_POINTER);
    EXPECT_EQ(loader->LoadDocumentTree(0, 0, 0, 0, 0, Variant(), nullptr), E_POINTER);
    EXPECT_EQ(loader->GetRootData(1, &root, nullptr), E_POINTER);
    EXPECT_EQ(loader->ConvertPath(QString(), nullptr), E_POINTER);
    EXPECT_EQ(loader->ListItems(0, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(loader->CompleteEntries(1, nullptr), E_POINTER);
    EXPECT_TRUE(peer.operations().empty());
}

TEST_F(LathewireOperations, ReferenceTreeFailuresAndOlderServers)
{
    auto c = connect();
    const Record root = record(kXRefRoot,
                               {Variant::fromI4(1), Variant::fromI4(77), Variant::fromDate(45000.25),
                                Variant::fromI4(5), Variant::fromString(QStringLiteral("Default"))});
    // Servers of 9.0.0 and older get four values per root and send a tree
    // item without its last value (0 in its place); from 9.0.1 it is read.
    Script s;
    s.infoHeader = false;
    s.replies.insert(11, treeItem(false) + Wire().end().bytes());
    peer.setScript(s);
    c->setServerVersionForTest(0x0900'0000);
    auto callback = makeComObject<TreeRecorder, TreeRecorder>(true);
    peer.clearLog();
    EXPECT_EQ(c->LoadTree(0, 1, &root, 0, Variant::fromI4(1), callback.get()), S_OK) << errorText().toStdString();
    // With a server of 9.0.0 the root ends after its fourth value. The configuration text set in
    // the record above is left out, and the next unit is already the number that follows the
    // roots.
    EXPECT_EQ(lastRequest().mid(5).toHex(' '),
              (Wire().i32(0).i32(1).i32(1).i32(77).vDate(45000.25).i32(5).i32(0).vI4(1).bytes()).toHex(' '));
    s.replies.insert(11, treeItem(true) + Wire().end().bytes());
    peer.setScript(s);
    c->setServerVersionForTest(0x0900'0001);
    EXPECT_EQ(c->LoadTree(0, 1, &root, 0, Variant::fromI4(1), callback.get()), S_OK) << errorText().toStdString();
    ASSERT_EQ(callback->log.lines.size(), 2);
    // The same recorder collected both replies. The first, of 30 values, has 0 where the last
    // value belongs; the second, of 31, has the value itself in that place.
    EXPECT_TRUE(callback->log.lines[0].contains(QStringLiteral(",s27,0,28,29,s30")))
        << callback->log.lines[0].toStdString();
    EXPECT_TRUE(callback->log.lines[1].contains(QStringLiteral(",s27,31,28,29,s30")))
        << callback->log.lines[1].toStdString();

    // Failures, the callback's last.
    struct Row
    {
        const char *name;
        QByteArray reply;
        bool details;
        HRESULT failText;
        HRESULT result;
        QString text;
        QStringList calls;
    };
    // The dropped details item still has to be read in full, or the text item after it would not
    // be found; its line proves that. In the row of the failing callback the second text is
    // missing from the calls, as the reply is given up after the first.
    const std::vector<Row> rows = {
        {"a value before any document data",
         Wire().item(20).i32(1).vI4(2).end().bytes(),
         true,
         S_OK,
         E_VONK_NOT_INITIALIZED,
         QStringLiteral("AddDocumentData has not been called"),
         {}},
        {"an unknown item", Wire().item(99).i32(1).end().bytes(), true, S_OK, E_INVALIDARG, QString(), {}},
        {"details without the second interface are dropped",
         Wire()
             .item(68)
             .i32(3)
             .i32(4)
             .dbl(0.5)
             .str(QStringLiteral("x"))
             .str(QStringLiteral("y"))
             .item(15)
             .i32(1)
             .str(QStringLiteral("a"))
             .end()
             .bytes(),
         false,
         S_OK,
         S_OK,
         QString(),
         {QStringLiteral("text 1 a")}},
        {"a failing callback stops the reply",
         Wire().item(15).i32(1).str(QStringLiteral("a")).item(15).i32(2).str(QStringLiteral("b")).end().bytes(),
         true,
         E_ABORT,
         E_ABORT,
         QStringLiteral("Callback returned error"),
         {QStringLiteral("text 1 a")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.replies.insert(11, row.reply);
        peer.setScript(script);
        auto recorder = makeComObject<TreeRecorder, TreeRecorder>(row.details);
        recorder->failText = row.failText;
        EXPECT_EQ(c->LoadTree(0, 1, &root, 0, Variant(), recorder.get()), row.result);
        // The error text is compared only where the row names one, so a row with an empty text
        // does not claim that there is none.
        if (!row.text.isEmpty()) {
            EXPECT_EQ(errorText(), row.text);
        }
        EXPECT_EQ(recorder->log.lines, row.calls);
    }
}

namespace {

// One entry of a variable list: an attribute value and two variable values
// (sent in the order of their lower-cased names).
VariableList variableList()
{
    auto entry = std::make_unique<VariableData>();
    entry->mlFirst = 3;
    entry->mlSecond = 4;
    entry->moPath = QStringLiteral("\\a.part");
    // The flags alternate so that five neighbouring bytes cannot be swapped unnoticed in the
    // request.
    const std::uint8_t flags[5] = {1, 0, 1, 0, 1};
    std::copy(std::begin(flags), std::end(flags), entry->mabFlags);
    AttributeData attribute;
    attribute.mlNumber = 9;
    attribute.moFirst = QStringLiteral("Title");
    attribute.moSecond = QStringLiteral("Description");
    attribute.moValue = Variant::fromString(QStringLiteral("Pump"));
    attribute.mbFlag1 = 1;
    entry->moAttributes.push_back(attribute);
    VariableValue beta;
    beta.moName = QStringLiteral("Beta");
    beta.moValue = Variant::fromI4(2);
    beta.mbFlag2 = 1;
    // The key is the lower-cased name, while moName keeps the spelling that goes over the wire.
    // "Beta" is put in first but sent second, because the order follows the keys: "alpha" before
    // "beta".
    entry->moValues.emplace(QStringLiteral("beta"), beta);
    VariableValue alpha;
    alpha.moName = QStringLiteral("alpha");
    alpha.moValue = Variant::fromString(QStringLiteral("x"));
    alpha.mbFlag1 = 1;
    alpha.mbFlag2 = 1;
    entry->moValues.emplace(QStringLiteral("alpha"), alpha);
    VariableList list;
    list.push_back(std::move(entry));
    return list;
}

QByteArray variableListBytes()
{
    // Attributes are counted, but variable values are not: a byte 0 announces a further value and
    // a byte 1 ends the list. After the attribute's two flags come 0 and "alpha" with flags 1 1,
    // then 0 and "Beta" with flags 0 1, then the closing 1.
    return Wire()
        .i32(1)
        .i32(3)
        .i32(4)
        .str(QStringLiteral("\\a.part"))
        .i8(1)
        .i8(0)
        .i8(1)
        .i8(0)
        .i8(1)
        .i32(1)
        .i32(9)
        .str(QStringLiteral("Title"))
        .str(QStringLiteral("Description"))
        .vStr(QStringLiteral("Pump"))
        .i8(1)
        .i8(0)
        .i8(0)
        .str(QStringLiteral("alpha"))
        .vStr(QStringLiteral("x"))
        .i8(1)
        .i8(1)
        .i8(0)
        .str(QStringLiteral("Beta"))
        .vI4(2)
        .i8(0)
        .i8(1)
        .i8(1)
        .bytes();
}

} // namespace

TEST_F(LathewireOperations, AttributeManagerAgainstHandWrittenBytes)
{
    auto c = connect();
    ComPtr<IAttMgrDb> manager;
    ASSERT_EQ(c->QueryInterface(IAttMgrDb::iid, manager.putVoid()), S_OK);
    EXPECT_EQ(c->InterfaceSupportsErrorInfo(IAttMgrDb::iid), S_OK);
    const char kGuid[] = "{11223344-5566-7788-99AA-BBCCDDEEFF00}";
    const Guid guid = *Guid::parse(QString::fromLatin1(kGuid));
    const VariableList list = variableList();

    // Reading: the presence bytes of the outputs asked for, then a reply
    // entry whose two values differ only in case (the first stays).
    std::int32_t first = 0, second = 0, eighth = -7, ninth = -7;
    std::uint8_t flag = 0, sixth = 0;
    BStr one, seven;
    VariableList read;
    std::vector<NamedValue> named;
    // Optional outputs are asked for by setting their pointers. The request carries nine presence
    // bytes for them after the caller's own flag, here 1 0 0 0 0 1 1 0 1, and the reply holds just
    // the outputs asked for, without gaps.
    ReadVariablesOptional optional;
    optional.pbs1 = &one;
    optional.pb6 = &sixth;
    optional.pbs7 = &seven;
    optional.pl9 = &ninth;
    // The reply in order: two numbers and a flag, the variable list, the counted named values,
    // then outputs one, six, seven and nine. The list's single entry has no attributes and two
    // values, "Name" and "NAME", that fall on the same lower-cased key.
    const QByteArray readReply = Wire()
                                     .item(46)
                                     .i32(10)
                                     .i32(11)
                                     .i8(1)
                                     .i32(1)
                                     .i32(5)
                                     .i32(6)
                                     .str(QStringLiteral("p"))
                                     .i8(0)
                                     .i8(0)
                                     .i8(0)
                                     .i8(0)
                                     .i8(0)
                                     .i32(0)
                                     .i8(0)
                                     .str(QStringLiteral("Name"))
                                     .vI4(1)
                                     .i8(0)
                                     .i8(0)
                                     .i8(0)
                                     .str(QStringLiteral("NAME"))
                                     .vI4(2)
                                     .i8(0)
                                     .i8(0)
                                     .i8(1)
                                     .i32(1)
                                     .str(QStringLiteral("Size"))
                                     .i64(77)
                                     .str(QStringLiteral("one"))
                                     .i8(6)
                                     .str(QStringLiteral("seven"))
                                     .i32(9)
                                     .end()
                                     .bytes();
    std::int32_t out1 = 0, out3 = 0;
    BStr done;
    struct Row
    {
        const char *name;
        std::int32_t code;
        QByteArray request;
        QByteArray reply;
        std::function<HRESULT()> call;
    };
    // The write requests use presence bytes as well. WriteVariables ends with the caller's byte 7,
    // then 1 for the first output and 0 for the one passed as null; its reply therefore holds 12
    // and goes straight on to 13. WriteVariables2 asks the other way round with 0 and 1.
    const std::vector<Row> rows = {
        {"ReadVariables", 38,
         Wire()
             .i32(1)
             .i32(2)
             .i32(3)
             .dbl(4.5)
             .i64(5)
             .guid(kGuid)
             .i8(1)
             .i8(1)
             .i8(0)
             .i8(0)
             .i8(0)
             .i8(0)
             .i8(1)
             .i8(1)
             .i8(0)
             .i8(1)
             .bytes(),
         readReply,
         [&] {
             return manager->ReadVariables(1, 2, 3, 4.5, 5, guid, 1, &first, &second, &flag, &read, &named, optional);
         }},
        {"WriteVariables: the byte before the presence flags", 39,
         Wire().i32(1).i32(2).guid(kGuid).bytes() + variableListBytes() + Wire().i8(7).i8(1).i8(0).bytes(),
         Wire().item(47).i32(12).i32(13).end().bytes(),
         [&] { return manager->WriteVariables(1, 2, guid, list, &out1, nullptr, 7, &out3); }},
        {"SetFileFlag", 40, Wire().i32(8).i8(1).bytes(), Wire().end().bytes(),
         [&] { return manager->SetFileFlag(8, 1); }},
        {"WriteVariables2: an empty list is its count alone", 41, Wire().i32(1).i32(2).i32(0).i8(0).i8(1).bytes(),
         Wire().item(48).str(QStringLiteral("done")).end().bytes(),
         [&] { return manager->WriteVariables2(1, 2, VariableList(), nullptr, &done); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Script s;
        s.replies.insert(row.code, row.reply);
        peer.setScript(s);
        peer.clearLog();
        EXPECT_EQ(row.call(), S_OK) << errorText().toStdString();
        std::int32_t code = 0;
        EXPECT_EQ(lastRequest(&code).mid(5).toHex(' '), row.request.toHex(' '));
        EXPECT_EQ(code, row.code);
    }
    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, 11);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->moPath.toString(), QStringLiteral("p"));
    // Two values came and one is kept. The key is "name", and both the spelling and the number 1
    // are those of the first; the second was read but did not replace it.
    ASSERT_EQ(read[0]->moValues.size(), 1u);
    EXPECT_EQ(read[0]->moValues.begin()->first, QStringLiteral("name"));
    EXPECT_EQ(read[0]->moValues.begin()->second.moName.toString(), QStringLiteral("Name"));
    std::int32_t kept = 0;
    read[0]->moValues.begin()->second.moValue.toInt32(&kept);
    EXPECT_EQ(kept, 1);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].moName.toString(), QStringLiteral("Size"));
    EXPECT_EQ(named[0].mllValue, 77);
    EXPECT_EQ(one.toString(), QStringLiteral("one"));
    EXPECT_EQ(sixth, 6);
    EXPECT_EQ(seven.toString(), QStringLiteral("seven"));
    // The eighth output was not asked for and still holds its starting value, while the ninth was
    // read directly after the seventh.
    EXPECT_EQ(eighth, -7);
    EXPECT_EQ(ninth, 9);
    EXPECT_EQ(out1, 12);
    EXPECT_EQ(out3, 13);
    EXPECT_EQ(done.toString(), QStringLiteral("done"));
    EXPECT_EQ(manager->ReadTexts(BStr(), BStr()), E_NOTIMPL);
    EXPECT_EQ(manager->Reserved(), E_NOTIMPL);

    // Older servers: up to 6.3.19 the third output of WriteVariables is 121
    // and not read; major 9 to 12 ask for the seventh output but not the
    // eighth and ninth, which stay as they were.
    Script older;
    older.infoHeader = false;
    // The older reply ends after the first output. A connection that tried to read the third from
    // it would meet the closing item instead of a number.
    older.replies.insert(39, Wire().item(47).i32(12).end().bytes());
    older.replies.insert(38, Wire().item(46).i32(1).i32(2).i8(0).i32(0).i32(0).str(QStringLiteral("s7")).end().bytes());
    peer.setScript(older);
    c->setServerVersionForTest(0x0603'0013);
    EXPECT_EQ(manager->WriteVariables(1, 2, guid, VariableList(), &out1, nullptr, 0, &out3), S_OK);
    EXPECT_EQ(out1, 12);
    // The 121 does not come from the reply; the connection supplies it for versions up to 6.3.19.
    // One build later, the next call reads the 5 from the wire.
    EXPECT_EQ(out3, 121);
    c->setServerVersionForTest(0x0603'0014);
    out3 = 0;
    older.replies.insert(39, Wire().item(47).i32(12).i32(5).end().bytes());
    peer.setScript(older);
    EXPECT_EQ(manager->WriteVariables(1, 2, guid, VariableList(), &out1, nullptr, 0, &out3), S_OK);
    EXPECT_EQ(out3, 5);
    c->setServerVersionForTest(0x0C00'0000);
    ReadVariablesOptional late;
    late.pbs7 = &seven;
    late.pl8 = &eighth;
    late.pl9 = &ninth;
    // The table above put 9 here, so the mark has to be set again before the place can prove that
    // it was left alone.
    ninth = -7;
    peer.clearLog();
    EXPECT_EQ(manager->ReadVariables(1, 2, 3, 4.5, 5, guid, 0, &first, &second, &flag, &read, &named, late), S_OK)
        << errorText().toStdString();
    // After the caller's flag there are seven presence bytes and no more, with the last one set.
    // The eighth and ninth outputs are asked for by the caller, but their bytes are not sent at
    // all to this version.
    EXPECT_EQ(lastRequest().mid(5).toHex(' '),
              Wire()
                  .i32(1)
                  .i32(2)
                  .i32(3)
                  .dbl(4.5)
                  .i64(5)
                  .guid(kGuid)
                  .i8(0)
                  .i8(0)
                  .i8(0)
                  .i8(0)
                  .i8(0)
                  .i8(0)
                  .i8(0)
                  .i8(1)
                  .bytes()
                  .toHex(' '));
    EXPECT_EQ(seven.toString(), QStringLiteral("s7"));
    EXPECT_EQ(eighth, -7);
    EXPECT_EQ(ninth, -7);
}

namespace {

const char kCardLibrary[] = "{B873E3FA-8A7B-4903-A7B4-1F1E1F19D991}";
const char kCardHeader[] = "{A31FFD08-ECC3-4F24-9E1A-60D78FA59E0E}";
const char kCardVariable[] = "{FE353563-610F-464F-AD6A-520BCB4BD115}";
const char kCardLinkValue[] = "{69AFAE43-A1FB-48DD-A696-0A252DBED7F0}";
const char kCardControl[] = "{D41633CD-DDBC-4AF1-8765-80C16A1235ED}";
const char kCardRange[] = "{8F423876-4242-4BB8-855B-29B54576AA6A}";
const char kCardAction[] = "{E5A42194-E1FA-48EB-AD9A-E593CB988C64}";
const char kCardNode[] = "{F6BB9FB6-EE20-4020-96DE-41C8BB90F83F}";
const char kCardValue[] = "{3A3A432A-56AB-4017-A42E-98D70122C19B}";

// Reads up to the first zero unit, so the face name in the font must be terminated. The font
// builders below pad with zeros for that reason.
QString faceName(const LOGFONTW *font) { return QString::fromUtf16(font->lfFaceName); }

// Writes every call of the card layout creator as one line of text.
class LayoutRecorder final : public ComObject<ICardNfoLayoutCreator>
{
public:
    void mvSetHeader(const CardLayoutHeader &h) override
    {
        calls << QStringLiteral("header %1 %2 %3 %4 %5 %6 %7x%8 %9")
                     .arg(h.mlCardID)
                     .arg(h.ml1)
                     .arg(h.mo1.moGetText())
                     .arg(h.ml2)
                     .arg(h.md8)
                     .arg(h.ml3)
                     .arg(h.mlWidth)
                     .arg(h.mlHeight)
                     .arg(h.mo2.moGetText())
                + QStringLiteral(" %1").arg(h.ml4);
    }
    void mvAddFont(std::int32_t number, COLORREF colour, const LOGFONTW *f) override
    {
        // The colour is printed in hex, so 0x0000FF reads "ff" and 0xFF0000 reads "ff0000".
        // Height, weight, italic and pitch stand for the fields in which the narrow and the wide
        // form must agree after conversion.
        calls << QStringLiteral("font %1 %2 %3 %4 %5 %6 \"%7\"")
                     .arg(number)
                     .arg(colour, 0, 16)
                     .arg(f->lfHeight)
                     .arg(f->lfWeight)
                     .arg(f->lfItalic)
                     .arg(f->lfPitchAndFamily)
                     .arg(faceName(f));
    }
    void mvAddVariable(const CardLayoutVar &v) override
    {
        calls << QStringLiteral("variable %1 %2 %3").arg(v.mlNumber).arg(v.mlType).arg(v.moName.moGetText());
    }
    void mvAddText(const SpStr &text) override
    {
        // A null text would get the addition " (null)". The expected line for the empty text lacks
        // it, so the creator has to receive an empty string and not a null one.
        calls << QStringLiteral("text \"%1\"%2")
                     .arg(text.moGetText(), text.moGetText().isNull() ? QStringLiteral(" (null)") : QString());
    }
    void mvAddListLinkValue(const CardLayoutLinkValue &v) override
    {
        calls << QStringLiteral("link %1 %2 %3 %4")
                     .arg(v.mlVariable)
                     .arg(v.mlControl)
                     .arg(v.mlValue)
                     .arg(v.moText.moGetText());
    }
    void mvAddList(std::int32_t list, const SpStr &values, const SpStr &aliases) override
    {
        calls << QStringLiteral("list %1 %2 %3").arg(list).arg(values.moGetText(), aliases.moGetText());
    }
    void mvAddSpecialList(std::int32_t special, const SpStr &values) override
    {
        calls << QStringLiteral("special %1 %2").arg(special).arg(values.moGetText());
    }
    void mvAddControl(const CardLayoutCtrl &c) override
    {
        calls << QStringLiteral("control %1 %2,%3 %4x%5 type=%6 var=%7 default=%8 font=%9")
                     .arg(c.mlID)
                     .arg(c.mlX)
                     .arg(c.mlY)
                     .arg(c.mlWidth)
                     .arg(c.mlHeight)
                     .arg(c.mlType)
                     .arg(c.mlVariable)
                     .arg(c.moDefault.moGetText())
                     .arg(c.mlFont)
                + QStringLiteral(" flags=%1 text=%2 tip=%3")
                      .arg(c.mulFlags, 0, 16)
                      .arg(c.moText.moGetText(), c.moTooltipBody.moGetText());
    }
    void mvSetValidation(const CardLayoutRange &r) override
    {
        calls << QStringLiteral("range %1 %2 %3 %4").arg(r.mlControl).arg(r.mulFlags, 0, 16).arg(r.mdMin).arg(r.mdMax);
    }
    void mvAddLogicAction(const CardLayoutAction &a) override
    {
        calls << QStringLiteral("action %1 %2 %3").arg(a.mlNumber).arg(a.mlControl).arg(a.mlKind);
    }
    void mvAddLogicNode(const CardLayoutNode &n) override
    {
        calls << QStringLiteral("node %1 %2 %3 %4").arg(n.mlNumber).arg(n.mlParent).arg(n.mlAction).arg(n.mlData);
    }
    void mvAddLogicValue(const CardLayoutValue &v) override
    {
        calls << QStringLiteral("value %1 %2 %3 %4").arg(v.mlNode).arg(v.ml1).arg(v.ml2).arg(v.moText.moGetText());
    }
    // The calls for web cards are recorded as unexpected. Should the connection make one of them,
    // the list no longer matches and the comparison fails with a readable line.
    void mvSetWebCardView(std::int32_t) override { calls << QStringLiteral("unexpected web view"); }
    void mvAddWebCardCtrlInfo(const CardLayoutWebInfo &) override { calls << QStringLiteral("unexpected web info"); }
    void mvReserved1() override {}
    void mvMapControlNumber(std::int32_t, std::int32_t) override { calls << QStringLiteral("unexpected map"); }
    void mvReserved2() override {}

    QStringList calls;
};

// A font of the single-byte form: five numbers, eight bytes, a 32-byte face
// name in the ANSI code page.
QByteArray narrowFont(qint32 height, qint32 weight, const QByteArray &face)
{
    QByteArray b;
    for (qint32 v : {height, 0, 0, 0, weight})
        b += Wire::le(quint32(v), 4);
    // The first of the eight bytes is the italic flag, 1, and the last the pitch and family, 0x22,
    // which the expected line shows as 34. With five numbers of four bytes and a name field of 32
    // the block is 60 bytes long.
    b += QByteArray::fromHex("0100000000000022");
    b += face.leftJustified(32, '\0', true);
    return b;
}

QByteArray wideFont(qint32 height, const QString &face)
{
    QByteArray b;
    for (qint32 v : {height, 0, 0, 0, 700})
        b += Wire::le(quint32(v), 4);
    b += QByteArray(8, '\0');
    QByteArray name;
    for (QChar ch : face)
        name += Wire::le(ch.unicode(), 2);
    // The name field holds 32 UTF-16 units, 64 bytes, and is cut or padded to that length. The
    // whole block is 20 + 8 + 64 = 92 bytes, against 60 for the single-byte form.
    b += name.leftJustified(64, '\0', true);
    return b;
}

} // namespace

TEST_F(LathewireOperations, CardLayoutsAgainstHandWrittenBytes)
{
    auto c = connect();
    ComPtr<ICardOperation> cards;
    ASSERT_EQ(c->QueryInterface(ICardOperation::iid, cards.putVoid()), S_OK);

    // Every kind of layout item in one reply, in the server's order: both
    // font forms for one number, an empty text, every record kind.
    Wire reply;
    // Most items hold one record value, so the GUIDs are repeated per item and there is no count.
    // The creator must be called in the order of the items, as the list compared below shows.
    reply.item(35)
        .recordValue(kCardLibrary, kCardHeader)
        .vI4(12)
        .vI4(1)
        .vStr(QStringLiteral("Part card"))
        .vI4(2)
        .vR8(0.5)
        .vI4(3)
        .vI4(640)
        .vI4(480)
        .vStr(QStringLiteral("x"))
        .vI4(112);
    // The face name has the byte E9 in it, which has to reach the creator as the character é. The
    // wide form under tag 66 uses the same font number 2; both are passed on, and the connection
    // does not choose between them.
    reply.item(36).i32(2).i32(0x0000FF).blob(narrowFont(-12, 400, QByteArray("Caf\xe9 Sans")));
    reply.item(66).i32(2).i32(0xFF0000).blob(wideFont(-14, QStringLiteral("Wide Face")));
    reply.item(37).recordValue(kCardLibrary, kCardVariable).vI4(4).vI4(1).vStr(QStringLiteral("Title"));
    reply.item(38).str(QString());
    reply.item(39).recordValue(kCardLibrary, kCardLinkValue).vI4(4).vI4(1001).vI4(7).vStr(QStringLiteral("Steel"));
    reply.item(40).i32(7).str(QStringLiteral("a\nb")).str(QStringLiteral("A\nB"));
    reply.item(41).i32(3).str(QStringLiteral("today"));
    reply.item(42).recordValue(kCardLibrary, kCardControl);
    // The ten numbers begin with the control's id, position 10,20, size 200x24 and type 5; the
    // ninth, 4, is the variable. The font number 2 and the flags 0x20 follow in the next line.
    // Distinct numbers make a shifted field visible in the expected line.
    for (int v : {1001, 10, 20, 200, 24, 5, 0, 0, 4, 1})
        reply.vI4(v);
    reply.vStr(QStringLiteral("none")).vI4(0).vI4(0).vI4(0).vI4(2).vStr(QString()).vStr(QString()).vUI4(0x20);
    reply.vI4(7).vI4(0).vStr(QStringLiteral("Title:")).vStr(QString()).vStr(QStringLiteral("The title"));
    reply.item(43).recordValue(kCardLibrary, kCardRange).vI4(1001).vUI4(0x60).vR8(1).vR8(9.5);
    reply.item(59).recordValue(kCardLibrary, kCardAction).vI4(2).vI4(1001).vI4(1);
    reply.item(60).recordValue(kCardLibrary, kCardNode).vI4(3).vI4(0).vI4(2).vI4(8);
    reply.item(61).recordValue(kCardLibrary, kCardValue).vI4(3).vI4(4).vI4(5).vStr(QStringLiteral("Steel"));
    reply.end();
    const QStringList expected = {
        QStringLiteral("header 12 1 Part card 2 0.5 3 640x480 x 112"),
        QStringLiteral("font 2 ff -12 400 1 34 \"Caf\u00e9 Sans\""),
        QStringLiteral("font 2 ff0000 -14 700 0 0 \"Wide Face\""),
        QStringLiteral("variable 4 1 Title"),
        QStringLiteral("text \"\""),
        QStringLiteral("link 4 1001 7 Steel"),
        QStringLiteral("list 7 a\nb A\nB"),
        QStringLiteral("special 3 today"),
        QStringLiteral("control 1001 10,20 200x24 type=5 var=4 default=none font=2 flags=20 text=Title: tip=The title"),
        QStringLiteral("range 1001 60 1 9.5"),
        QStringLiteral("action 2 1001 1"),
        QStringLiteral("node 3 0 2 8"),
        QStringLiteral("value 3 4 5 Steel"),
    };

    struct Row
    {
        const char *name;
        std::int32_t code;
        QByteArray request;
        std::function<HRESULT(IUnknown *)> call;
    };
    const std::vector<Row> rows = {
        {"GetCardLayout", 35, Wire().i32(5).i32(77).str(QStringLiteral("part")).bytes(),
         [&](IUnknown *creator) { return cards->GetCardLayout(5, 77, QStringLiteral("part"), creator); }},
        {"GetCardWithIDLayout", 58, Wire().i32(12).bytes(),
         [&](IUnknown *creator) { return cards->GetCardWithIDLayout(12, creator); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Script s;
        s.replies.insert(row.code, reply.bytes());
        peer.setScript(s);
        peer.clearLog();
        // A new recorder per row, so that the list holds the calls of one reply. Both operations
        // have to produce the same calls, as they differ in their requests only.
        auto creator = makeComObject<LayoutRecorder, LayoutRecorder>();
        EXPECT_EQ(row.call(creator.get()), S_OK) << errorText().toStdString();
        std::int32_t code = 0;
        EXPECT_EQ(lastRequest(&code).mid(5).toHex(' '), row.request.toHex(' '));
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(creator->calls, expected);
    }
}

TEST_F(LathewireOperations, CardLayoutFailures)
{
    auto c = connect();
    auto creator = makeComObject<LayoutRecorder, LayoutRecorder>();
    auto notACreator = makeComObject<NotACallback, NotACallback>();

    // No request for a missing creator or an object that is none, nor for
    // the card id form before the server is known to have it.
    EXPECT_EQ(c->GetCardLayout(1, 2, QString(), nullptr), E_POINTER);
    EXPECT_EQ(c->GetCardLayout(1, 2, QString(), notACreator.get()), E_NOINTERFACE);
    EXPECT_EQ(c->GetCardWithIDLayout(1, notACreator.get()), E_NOINTERFACE);
    // 0x3C is one build below the first version accepted for cards by id, 6.3.61. The creator
    // passed here is a proper one, so the version is the only reason left for the refusal.
    c->setServerVersionForTest(0x0603'003C);
    EXPECT_EQ(c->GetCardWithIDLayout(1, creator.get()), E_VONK_PROGRAM_VERSION_MISMATCH);
    EXPECT_TRUE(peer.operations().empty());

    // A malformed reply fails after the items before it reached the creator.
    struct Row
    {
        const char *name;
        QByteArray reply;
        QStringList calls;
    };
    // In the first row the text before the unknown tag 44 has already been delivered and is not
    // taken back. In the second, tag 43 calls for a range but an action record is sent; the types
    // are compared before the creator is called, so nothing arrives.
    const std::vector<Row> rows = {
        {"an unknown item",
         Wire().item(38).str(QStringLiteral("t")).item(44).i32(1).end().bytes(),
         {QStringLiteral("text \"t\"")}},
        {"a record of another type for its tag",
         Wire().item(43).recordValue(kCardLibrary, kCardAction).vI4(2).vI4(1001).vI4(1).end().bytes(),
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Script s;
        s.replies.insert(35, row.reply);
        peer.setScript(s);
        auto recorder = makeComObject<LayoutRecorder, LayoutRecorder>();
        EXPECT_EQ(c->GetCardLayout(1, 2, QString(), recorder.get()), E_INVALIDARG);
        EXPECT_EQ(recorder->calls, row.calls);
    }
}

namespace {

const char kUnlockLib[] = "{8C7B5673-EC08-4E8B-88E0-33943ED35DDD}";
const char kUnlockItem[] = "{0EBC565A-300E-4C8E-8A93-C2D7CF93112B}";
const char kUnlockItemOld[] = "{C99BCC0D-A6B5-4745-BE46-9D705F54CD58}";
const char kUnlockFileData[] = "{EB4E8E94-EB75-498E-8DA2-564537C3498E}";
const char kUnlockFileData8[] = "{0C6A66E8-063C-46B4-AD6F-667A80212F36}";
const char kUnlockFileData7[] = "{CDDCE098-E77A-4B60-83F9-CCC0F151D1B4}";
const char kUnlockDocument[] = "{5E1D215F-004A-4FAF-BB61-9F9730BCCD1C}";
const char kUnlockFolder[] = "{568B9BEF-31D2-4DC7-A8EA-F3A7AB848843}";
const char kUnlockReference[] = "{59147259-E793-4DAB-8607-F8C5B60CDFBB}";
const char kUnlockResult[] = "{C81BC5F1-D301-42F2-8D73-4D8CD285116E}";
const char kUnlockResult9[] = "{6B6075D6-6DC9-40F1-9932-F1D6587E59B6}";
const char kUnlockFileIn[] = "{1DD92F44-037E-4762-893F-0C922BEB9C90}";
const char kUpdateFileIn[] = "{675EAA15-5EC0-4EB9-AA96-A34A1549CB04}";
const char kUnlockFileAnswer[] = "{29550FEA-1A2C-4917-B2E8-CCF89607B8C9}";
const char kFileRecord[] = "{B46B3DEE-2A63-4AF3-B982-D063726140B8}";
const char kResolveFirst[] = "{91B5B981-4403-43A0-9EA2-FCA292D2CD89}";
const char kResolveSecond[] = "{A42A6D44-0708-4A90-AF14-3C9382606901}";
const char kResolveThird[] = "{29E45928-5EF6-41AB-B00F-4F26EA5AE231}";

Record unlockRecord(const char *guid, std::vector<Variant> fields)
{
    std::shared_ptr<const RecordInfo> info;
    EXPECT_EQ(GetRecordInfoFromGuids(Guid::literal("{8C7B5673-EC08-4E8B-88E0-33943ED35DDD}"), 1, 0, 9,
                                     *Guid::parse(QString::fromLatin1(guid)), &info),
              S_OK);
    Record r(info);
    // Stops at the number of fields the type has, so a list that is too long is cut. Without the
    // second condition, setField would be called with an index outside the record.
    for (size_t i = 0; i < fields.size() && i < r.fieldCount(); ++i)
        r.setField(i, std::move(fields[i]));
    return r;
}

Record unlockInts(const char *guid, std::vector<qint32> values)
{
    // A shorthand for records whose leading fields are all 32-bit numbers; the remaining fields
    // stay empty.
    std::vector<Variant> fields;
    for (qint32 v : values)
        fields.push_back(Variant::fromI4(v));
    return unlockRecord(guid, std::move(fields));
}

// A child file record as a server of the given form sends it ("9": the
// newest, "8" and "7" the older ones). Field n carries n (texts "sN").
QByteArray childFileBytes(std::int32_t document, char form = '9')
{
    // The newest form has the date 4.5 as its fourth field and a 64-bit size. Form 8 leaves out
    // the date and sends the size with 32 bits; form 7 also lacks the last two numbers. The fields
    // between them are the same, so a reader using the wrong form loses step at the first
    // difference.
    Wire w;
    w.recordValue(kUnlockLib, form == '9' ? kUnlockFileData : form == '8' ? kUnlockFileData8 : kUnlockFileData7);
    w.vI4(document).vI4(2).vI4(3);
    if (form == '9')
        w.vR8(4.5);
    w.vR8(5.5);
    if (form == '9')
        w.vI8(6);
    else
        w.vI4(6);
    w.vI4(7).vI4(8).vStr(QStringLiteral("s9")).vI4(10).vStr(QStringLiteral("s11")).vStr(QStringLiteral("s12"));
    w.vStr(QStringLiteral("s13")).vStr(QStringLiteral("s14")).vI4(15).vI4(16);
    if (form != '7')
        w.vI4(17).vI4(18);
    return w.bytes();
}

// A child file record as text: its document, its date, its size (and the
// size's type) and its last two numbers.
QString fileText(const Record &r)
{
    // The date starts at -1, so a missing value would not look like the 0 that conversion fills
    // in. An "L" after the size says that it reached the callback as a 64-bit number, even when an
    // older server sent 32 bits.
    std::int64_t size = 0;
    r.value(u"mllSize").toInt64(&size);
    double date = -1;
    r.value(u"mdDate").toDouble(&date);
    return QStringLiteral("%1 date=%2 size=%3%4 %5/%6")
        .arg(intField(r, "mlDocumentID"))
        .arg(date)
        .arg(size)
        .arg(r.value(u"mllSize").vt() == VT_I8 ? QStringLiteral("L") : QStringLiteral("?"))
        .arg(intField(r, "mlCopy"))
        .arg(intField(r, "mlShared"));
}

struct UnlockLog
{
    // Shared by the recorder and the child files made for it. live goes down again when objects
    // are released, while created only grows and gives the objects their numbers; failAt takes
    // "create", "path" or "version".
    QStringList lines;
    int live = 0;
    int created = 0;
    QString failAt;
};

class ChildFile final : public ComObject<IUnlockChildFile>
{
public:
    // The number is the count after raising it, so the first object is #1. The log is held by
    // reference, and the recorder that owns it must live longer than its child files.
    explicit ChildFile(UnlockLog &log) : m_log(log), m_serial(++log.created) { ++m_log.live; }
    ~ChildFile() override { --m_log.live; }
    HRESULT CreateChildFile(const Record &file, const Record *second, IUnlockChildFile **child) override;
    HRESULT CreateLocalChildFile(const BStr &t1, const BStr &t2, std::int32_t n1, const BStr &t3,
                                 std::int32_t n2) override
    {
        m_log.lines << QStringLiteral("local under #%1 %2 %3 %4 %5 %6")
                           .arg(m_serial)
                           .arg(t1.toString(), t2.toString())
                           .arg(n1)
                           .arg(t3.toString())
                           .arg(n2);
        return S_OK;
    }
    HRESULT SetLocalVersion(std::int32_t version) override
    {
        m_log.lines << QStringLiteral("version #%1 %2").arg(m_serial).arg(version);
        // The line is written before the failure is returned, so a refused version still appears
        // in the log.
        return m_log.failAt == QLatin1String("version") ? E_ABORT : S_OK;
    }

private:
    UnlockLog &m_log;
    int m_serial;
};

HRESULT createChild(UnlockLog &log, const QString &where, const Record &file, const Record *second,
                    IUnlockChildFile **child)
{
    // Fails before an object is made, so there is no line, no number is used up and the output
    // stays as it was.
    if (log.failAt == QLatin1String("create"))
        return E_ABORT;
    auto *made = new ChildFile(log);
    // The reference taken here belongs to the caller through the output pointer. Releasing it is
    // the connection's task, and the live count at the end of a test shows whether that happened.
    made->AddRef();
    log.lines << QStringLiteral("create %1 file=%2 second=%3 -> #%4")
                     .arg(where, fileText(file), second ? fileText(*second) : QStringLiteral("none"))
                     .arg(log.created);
    *child = made;
    return S_OK;
}

// Defined after createChild, which it shares with the recorder. The text "under #n" names the
// parent object, so the log shows the shape of the tree and not just the files.
HRESULT ChildFile::CreateChildFile(const Record &file, const Record *second, IUnlockChildFile **child)
{
    return createChild(m_log, QStringLiteral("under #%1").arg(m_serial), file, second, child);
}

class UnlockRecorder final : public ComObject<IUnlockCallback>
{
public:
    HRESULT CreateChildFile(const Record &file, const Record *second, IUnlockChildFile **child) override
    {
        return createChild(log, QStringLiteral("top"), file, second, child);
    }
    HRESULT CreateLocalChildFile(const BStr &t1, const BStr &t2, std::int32_t n1, const BStr &t3,
                                 std::int32_t n2) override
    {
        log.lines << QStringLiteral("local top %1 %2 %3 %4 %5")
                         .arg(t1.toString(), t2.toString())
                         .arg(n1)
                         .arg(t3.toString())
                         .arg(n2);
        return S_OK;
    }
    HRESULT AddSelection(IUnknown *connection, const ArrayValue *array) override
    {
        // The connection passes itself along, and the recorder compares the plain pointer. The
        // test has to store the pointer obtained by a query for IUnknown, the one COM guarantees
        // to be the same each time.
        log.lines << QStringLiteral("selection connection=%1 array=%2")
                         .arg(connection == expectedConnection ? QStringLiteral("this") : QStringLiteral("other"))
                         .arg(array ? qsizetype(array->count()) : -1);
        return S_OK;
    }
    HRESULT AddPath(std::int32_t number, const BStr &path) override
    {
        log.lines << QStringLiteral("path %1 %2").arg(number).arg(path.toString());
        return log.failAt == QLatin1String("path") ? E_ABORT : S_OK;
    }
    HRESULT ItemArray(const ArrayValue *array) override
    {
        log.lines << QStringLiteral("array %1").arg(array ? qsizetype(array->count()) : -1);
        return E_FAIL; // not looked at
    }

    UnlockLog log;
    IUnknown *expectedConnection = nullptr;
};

} // namespace

TEST_F(LathewireOperations, UnlockTreeAgainstHandWrittenBytes)
{
    auto c = connect();
    ComPtr<IUnlockOpDb2> unlock;
    ASSERT_EQ(c->QueryInterface(IUnlockOpDb2::iid, unlock.putVoid()), S_OK);
    ComPtr<IUnknown> older;
    ASSERT_EQ(c->QueryInterface(Guid::literal("{C325B538-6662-4E3E-A28B-0BC86B520FB3}"), older.putVoid()), S_OK);
    EXPECT_EQ(static_cast<void *>(older.get()), static_cast<void *>(unlock.get()));
    EXPECT_EQ(c->InterfaceSupportsErrorInfo(IUnlockOpDb2::iid), S_FALSE) << "not one of the ten";
    ComPtr<IUnknown> self;
    ASSERT_EQ(c->QueryInterface(IUnknown::iid, self.putVoid()), S_OK);

    // The empty record is built just to get at the type description that the array needs.
    const ArrayValue items =
        ArrayValue::records(unlockRecord(kUnlockItem, {}).info(), {unlockInts(kUnlockItem, {5, 6, 7, 8})});
    // Child files by number, a number announced twice (its first object
    // stays), files below files, local files, and the other items.
    Script s;
    // An item 54 has the parent's number, the file, a byte for a second record, that record if the
    // byte is 1, and the file's own number. Parent 0 means the top level. File 103 announces
    // number 1 again and becomes object #3, but item 58 for number 1 still reaches #1. Tag 40 has
    // no values and leads to no call.
    s.replies.insert(24,
                     Wire().item(54).i32(0).bytes() + childFileBytes(100) + Wire().i8(0).i32(1).item(54).i32(1).bytes()
                         + childFileBytes(101) + Wire().i8(1).bytes() + childFileBytes(102)
                         + Wire().i32(2).item(54).i32(0).bytes() + childFileBytes(103)
                         + Wire()
                               .i8(0)
                               .i32(1)
                               .item(55)
                               .i32(2)
                               .str(QStringLiteral("a"))
                               .str(QStringLiteral("b"))
                               .i32(1)
                               .str(QStringLiteral("c"))
                               .i32(2)
                               .item(55)
                               .i32(0)
                               .str(QStringLiteral("d"))
                               .str(QStringLiteral("e"))
                               .i32(3)
                               .str(QStringLiteral("f"))
                               .i32(4)
                               .item(56)
                               .ints({1, 2})
                               .item(57)
                               .i32(3)
                               .str(QStringLiteral("$/Docs"))
                               .item(40)
                               .item(58)
                               .i32(2)
                               .i32(9)
                               .item(58)
                               .i32(1)
                               .i32(4)
                               .item(69)
                               .i16(1)
                               .end()
                               .bytes());
    peer.setScript(s);
    auto callback = makeComObject<UnlockRecorder, UnlockRecorder>();
    callback->expectedConnection = self.get();
    EXPECT_EQ(unlock->ReadUnlockTree(&items, callback.get()), S_OK) << errorText().toStdString();
    std::int32_t code = 0;
    EXPECT_EQ(lastRequest(&code).mid(5).toHex(' '),
              Wire().recordsOf(kUnlockLib, kUnlockItem, 1).vI4(5).vI4(6).vI4(7).vI4(8).bytes().toHex(' '));
    EXPECT_EQ(code, 24);
    const QString file = QStringLiteral(" date=4.5 size=6L 17/18");
    // The null array under tag 69 arrives here as a call with a null pointer, shown as -1. The
    // reference tree reader skips such an array, so the two callbacks have different duties
    // although the item is the same.
    EXPECT_EQ(
        callback->log.lines,
        (QStringList {QStringLiteral("create top file=100%1 second=none -> #1").arg(file),
                      QStringLiteral("create under #1 file=101%1 second=102%1 -> #2").arg(file),
                      QStringLiteral("create top file=103%1 second=none -> #3").arg(file),
                      QStringLiteral("local under #2 a b 1 c 2"), QStringLiteral("local top d e 3 f 4"),
                      QStringLiteral("selection connection=this array=2"), QStringLiteral("path 3 $/Docs"),
                      QStringLiteral("version #2 9"), QStringLiteral("version #1 4"), QStringLiteral("array -1")}));
    EXPECT_EQ(callback->log.live, 0) << "the child files are released with the request";

    // Servers before 9.0 send the older file forms, before 8.0 take the
    // older items.
    struct Row
    {
        const char *name;
        std::uint32_t version;
        char form;
        QByteArray request;
        QString file;
    };
    // From 8.0 the items are sent in the current form, before it with their first two numbers
    // only. The files come back in the newest record type in both rows: the missing date is 0, the
    // size is widened, and where the last two numbers are absent they are filled with 1 and 0.
    const std::vector<Row> rows = {
        {"8.0", 0x0800'0000, '8', Wire().recordsOf(kUnlockLib, kUnlockItem, 1).vI4(5).vI4(6).vI4(7).vI4(8).bytes(),
         QStringLiteral("create top file=100 date=0 size=6L 17/18 second=none -> #1")},
        {"no version", 0, '7', Wire().recordsOf(kUnlockLib, kUnlockItemOld, 1).vI4(5).vI4(6).bytes(),
         QStringLiteral("create top file=100 date=0 size=6L 1/0 second=none -> #1")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.infoHeader = false;
        script.replies.insert(
            24, Wire().item(54).i32(0).bytes() + childFileBytes(100, row.form) + Wire().i8(0).i32(1).end().bytes());
        peer.setScript(script);
        peer.clearLog();
        c->setServerVersionForTest(row.version);
        auto recorder = makeComObject<UnlockRecorder, UnlockRecorder>();
        EXPECT_EQ(unlock->ReadUnlockTree(&items, recorder.get()), S_OK) << errorText().toStdString();
        EXPECT_EQ(lastRequest().mid(5).toHex(' '), row.request.toHex(' '));
        EXPECT_EQ(recorder->log.lines, QStringList {row.file});
    }
}

TEST_F(LathewireOperations, UnlockTreeFailures)
{
    auto c = connect();
    const ArrayValue items = ArrayValue::records(unlockRecord(kUnlockItem, {}).info(), {});
    // Announces file 100 at the top level as number 1. The rows that add to it have one known
    // parent, so a number such as 2 is certain to be unknown.
    const QByteArray topFile = Wire().item(54).i32(0).bytes() + childFileBytes(100) + Wire().i8(0).i32(1).bytes();
    struct Row
    {
        const char *name;
        QByteArray reply;
        QString failAt;
        HRESULT result;
        QString text;
        // The first three rows fail on what the server sent, the last three on what the callback
        // returned. Only the callback's refusal counts as cancelling the request, and just that is
        // told to the server with the next one.
        bool cancelled;
    };
    const std::vector<Row> rows = {
        {"a child of a parent never announced",
         Wire().item(54).i32(5).bytes() + childFileBytes(100) + Wire().i8(0).i32(1).end().bytes(), QString(),
         E_INVALIDARG, QStringLiteral("Tried to create child file for nonexisting parent during unlock."), false},
        {"a local file below an unknown parent",
         topFile
             + Wire()
                   .item(55)
                   .i32(2)
                   .str(QStringLiteral("a"))
                   .str(QStringLiteral("b"))
                   .i32(1)
                   .str(QStringLiteral("c"))
                   .i32(2)
                   .end()
                   .bytes(),
         QString(), E_INVALIDARG, QStringLiteral("Tried to create local file for nonexisting parent during unlock."),
         false},
        {"the local version of a file that has no number",
         Wire()
             .item(55)
             .i32(0)
             .str(QStringLiteral("a"))
             .str(QStringLiteral("b"))
             .i32(1)
             .str(QStringLiteral("c"))
             .i32(2)
             .item(58)
             .i32(0)
             .i32(3)
             .end()
             .bytes(),
         QString(), E_INVALIDARG, QStringLiteral("Tried to set local version for non existing file during unlock."),
         false},
        {"a failing create", topFile + Wire().end().bytes(), QStringLiteral("create"), E_ABORT,
         QStringLiteral("Failed to create child file object during unlock operation."), true},
        {"a failing AddPath", Wire().item(57).i32(1).str(QStringLiteral("p")).end().bytes(), QStringLiteral("path"),
         E_ABORT, QStringLiteral("AddPath failed during unlock operation."), true},
        {"a failing SetLocalVersion", topFile + Wire().item(58).i32(1).i32(2).end().bytes(), QStringLiteral("version"),
         E_ABORT, QStringLiteral("SetLocalVersion on child file object failed during unlock operation."), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Script s;
        s.replies.insert(24, row.reply);
        peer.setScript(s);
        auto callback = makeComObject<UnlockRecorder, UnlockRecorder>();
        callback->log.failAt = row.failAt;
        EXPECT_EQ(c->ReadUnlockTree(&items, callback.get()), row.result);
        EXPECT_EQ(errorText(), row.text);
        // The objects made before the failure have to be released too, whichever side caused it.
        EXPECT_EQ(callback->log.live, 0);
        // The next request tells the server whether the last was abandoned.
        peer.clearLog();
        std::int16_t result = 0;
        // Serves only to cause one more request, whose information can be inspected. Its own
        // result is not looked at.
        c->CheckItems2(0, 0, nullptr, &result);
        ASSERT_FALSE(peer.operations().empty());
        EXPECT_EQ(peer.operations().front().info.value(QStringLiteral("LastCancelled")),
                  row.cancelled ? QStringLiteral("true") : QStringLiteral("false"));
    }
    EXPECT_EQ(c->ReadUnlockTree(&items, nullptr), E_POINTER);
}

TEST_F(LathewireOperations, UnlockOperationsAgainstHandWrittenBytes)
{
    auto c = connect();
    ComPtr<IUnlockOpDb2> unlock;
    ASSERT_EQ(c->QueryInterface(IUnlockOpDb2::iid, unlock.putVoid()), S_OK);

    // The caller's arrays of an unlock, filled again from the answer.
    Record documents[] = {unlockInts(kUnlockDocument, {1, 2, 3, 4, 0})};
    // The last field of these records is the result, sent as 0. The reply returns the records with
    // 11, 12 and 13 in it, and the call writes them over the caller's own arrays, which therefore
    // cannot be const.
    Record folders[] = {unlockInts(kUnlockFolder, {9, 8, 0})};
    const std::int32_t numbers[] = {5, 6};
    Record references[] = {unlockInts(kUnlockReference, {1, 2, 3, 4, 0})};
    const ArrayValue sevens = ArrayValue::fromInt32({7});
    // Counts and bare pointers, without ownership: the records, the numbers and the array must
    // stay alive until the call returns. The list of plain numbers is an input and does not come
    // back in the reply.
    UnlockArrays arrays;
    arrays.lCountA = 1;
    arrays.poFirst = documents;
    arrays.lCountB = 1;
    arrays.poSecond = folders;
    arrays.lCountC = 2;
    arrays.plThird = numbers;
    arrays.lCountD = 1;
    arrays.poFourth = references;
    arrays.poArray = &sevens;
    SafeArrayPtr out1, out2, results;

    auto stream = makeComObject<MemoryStream, MemoryStream>(QByteArray("abc"));
    Record unlockFile = unlockRecord(kUnlockFileIn,
                                     {Variant::fromI4(3), Variant::fromI4(4), Variant::fromString(QStringLiteral("p")),
                                      Variant::fromUnknown(ComPtr<IUnknown>(stream.get())), Variant::fromI4(0)});
    const Record updateFile =
        unlockRecord(kUpdateFileIn, {Variant::fromI4(3), Variant::fromI4(4), Variant::fromString(QStringLiteral("p"))});
    // The place begins with a record and the next one with three numbers. The final checks expect
    // no record and an empty array, so they prove that the call replaces what was there before.
    std::shared_ptr<Record> fileOut = std::make_shared<Record>();
    SafeArrayPtr fileArray = std::make_shared<ArrayValue>(ArrayValue::fromInt32({1, 2, 3}));
    std::int32_t place = -1;

    const Record fileRecord =
        unlockRecord(kFileRecord, {Variant::fromI4(1), Variant::fromI4(2), Variant::fromString(QStringLiteral("r"))});
    const Record resolveFirst =
        unlockRecord(kResolveFirst, {Variant::fromI8(10), Variant::fromI4(11), Variant::fromR8(0.5)});
    const Record resolveSecond =
        unlockRecord(kResolveSecond,
                     {Variant::fromI4(1), Variant::fromI4(2), Variant::fromString(QStringLiteral("n")),
                      Variant::fromString(QStringLiteral("q")), Variant::fromR8(2.5)});
    const Record resolveThird = unlockInts(kResolveThird, {3, 4, 5});
    ResolveArrays resolve;
    resolve.lCountA = 1;
    resolve.poFirst = &resolveFirst;
    resolve.lCountB = 1;
    resolve.poSecond = &resolveSecond;
    resolve.lCountC = 1;
    resolve.poThird = &resolveThird;
    std::vector<Record> resolved;
    SafeArrayPtr second, third, last, listed;
    const Record listItem = unlockInts(kUnlockItem, {5, 6, 7, 8});
    std::int16_t check = 0, transition = 0;
    BStr text;

    struct Row
    {
        const char *name;
        std::int32_t code;
        QByteArray request;
        QByteArray reply;
        std::function<HRESULT()> call;
    };
    // The rows share their output places, and the order matters. UpdateFile and UpdateFile2 both
    // start with a byte for a record and a byte for a number. The second sends 0 for both, so it
    // clears the record but leaves the number 5 of the first in place. Moving a row changes the
    // final checks.
    const std::vector<Row> rows = {
        {"GetItemText", 56, Wire().i32(4).bytes(), Wire().item(62).str(QStringLiteral("item")).end().bytes(),
         [&] { return unlock->GetItemText(4, &text); }},
        {"Unlock", 25,
         Wire()
             .i32(1)
             .recordValue(kUnlockLib, kUnlockDocument)
             .vI4(1)
             .vI4(2)
             .vI4(3)
             .vI4(4)
             .vI4(0)
             .i32(1)
             .recordValue(kUnlockLib, kUnlockFolder)
             .vI4(9)
             .vI4(8)
             .vI4(0)
             .i32(2)
             .i32(5)
             .i32(6)
             .i32(1)
             .recordValue(kUnlockLib, kUnlockReference)
             .vI4(1)
             .vI4(2)
             .vI4(3)
             .vI4(4)
             .vI4(0)
             .ints({7})
             .bytes(),
         Wire()
             .item(30)
             .recordValue(kUnlockLib, kUnlockDocument)
             .vI4(1)
             .vI4(2)
             .vI4(3)
             .vI4(4)
             .vI4(11)
             .recordValue(kUnlockLib, kUnlockFolder)
             .vI4(9)
             .vI4(8)
             .vI4(12)
             .ints({1})
             .ints({2, 2})
             .recordValue(kUnlockLib, kUnlockReference)
             .vI4(1)
             .vI4(2)
             .vI4(3)
             .vI4(4)
             .vI4(13)
             .recordsOf(kUnlockLib, kUnlockResult, 1)
             .vI4(1)
             .vI4(0)
             .vStr(QStringLiteral("a"))
             .vStr(QStringLiteral("b"))
             .vNullArray(36)
             .vI8(5)
             .end()
             .bytes(),
         [&] { return unlock->Unlock(arrays, &out1, &out2, &results); }},
        {"UnlockFile: the record, then its stream", 29,
         Wire()
             .str(QStringLiteral("t1"))
             .dbl(1.5)
             .dbl(2.5)
             .str(QStringLiteral("t2"))
             .recordValue(kUnlockLib, kUnlockFileIn)
             .vI4(3)
             .vI4(4)
             .vStr(QStringLiteral("p"))
             .vUnknown(true)
             .vI4(0)
             .bytes(),
         Wire()
             .item(31)
             .i8(1)
             .recordValue(kUnlockLib, kUnlockFileAnswer)
             .vI4(3)
             .vI4(2)
             .vR8(0.5)
             .vI4(0)
             .i8(1)
             .i32(77)
             .ints({9})
             .end()
             .bytes(),
         [&] {
             return unlock->UnlockFile(QStringLiteral("t1"), 1.5, 2.5, QStringLiteral("t2"), &unlockFile, &fileOut,
                                       &fileArray);
         }},
        {"UpdateFile", 30,
         Wire()
             .str(QStringLiteral("t1"))
             .dbl(1.5)
             .str(QStringLiteral("t2"))
             .recordValue(kUnlockLib, kUpdateFileIn)
             .vI4(3)
             .vI4(4)
             .vStr(QStringLiteral("p"))
             .bytes(),
         Wire().item(32).i8(0).i8(1).i32(5).ints({}).end().bytes(),
         [&] {
             return unlock->UpdateFile(QStringLiteral("t1"), 1.5, QStringLiteral("t2"), &place, updateFile, &fileOut,
                                       &fileArray);
         }},
        {"UpdateFile2: its last value is not sent", 30,
         Wire()
             .str(QStringLiteral("t1"))
             .dbl(1.5)
             .str(QStringLiteral("t2"))
             .recordValue(kUnlockLib, kUpdateFileIn)
             .vI4(3)
             .vI4(4)
             .vStr(QStringLiteral("p"))
             .bytes(),
         Wire().item(32).i8(0).i8(0).ints({}).end(1).bytes(),
         [&] {
             return unlock->UpdateFile2(QStringLiteral("t1"), 1.5, QStringLiteral("t2"), &place, updateFile, &fileOut,
                                        &fileArray, 99);
         }},
        {"SetFileRecord", 31,
         Wire()
             .recordValue(kUnlockLib, kFileRecord)
             .vI4(1)
             .vI4(2)
             .vStr(QStringLiteral("r"))
             .str(QStringLiteral("why"))
             .bytes(),
         Wire().end().bytes(), [&] { return unlock->SetFileRecord(fileRecord, QStringLiteral("why")); }},
        {"ResolveItems", 32,
         Wire()
             .i32(1)
             .recordValue(kUnlockLib, kResolveFirst)
             .vI8(10)
             .vI4(11)
             .vR8(0.5)
             .i32(1)
             .recordValue(kUnlockLib, kResolveSecond)
             .vI4(1)
             .vI4(2)
             .vStr(QStringLiteral("n"))
             .vStr(QStringLiteral("q"))
             .vR8(2.5)
             .i32(1)
             .recordValue(kUnlockLib, kResolveThird)
             .vI4(3)
             .vI4(4)
             .vI4(5)
             .bytes(),
         Wire()
             .item(33)
             .recordValue(kUnlockLib, kResolveFirst)
             .vI8(20)
             .vI4(21)
             .vR8(1.5)
             .ints({1})
             .ints({2, 2})
             .ints({3, 3, 3})
             .end()
             .bytes(),
         [&] { return unlock->ResolveItems(resolve, &resolved, &second, &third, &last); }},
        {"ListUnlockItems", 33,
         Wire()
             .i32(1)
             .recordValue(kUnlockLib, kUnlockItem)
             .vI4(5)
             .vI4(6)
             .vI4(7)
             .vI4(8)
             .dbl(0.25)
             .str(QStringLiteral("x"))
             .bytes(),
         Wire().item(34).ints({4}).end().bytes(),
         [&] { return unlock->ListUnlockItems(1, &listItem, 0.25, QStringLiteral("x"), &listed); }},
        {"SubmitItems", 34, Wire().ints({7}).bytes(), Wire().end().bytes(),
         [&] { return unlock->SubmitItems(&sevens); }},
        {"CheckItems2", 65, Wire().i32(1).i32(2).ints({7}).bytes(), Wire().item(72).i16(1).end().bytes(),
         [&] { return unlock->CheckItems2(1, 2, &sevens, &check); }},
        {"CheckTransition: the change-state operation", 66, Wire().i32(3).str(QStringLiteral("go")).ints({7}).bytes(),
         Wire().item(72).i16(-1).end().bytes(),
         [&] { return unlock->CheckTransition(3, QStringLiteral("go"), &sevens, &transition); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Script s;
        s.replies.insert(row.code, row.reply);
        peer.setScript(s);
        peer.clearLog();
        // Success is asked for in the wide sense: the reply to UpdateFile2 closes with 1, S_FALSE,
        // which is not an error and has to reach the caller.
        EXPECT_GE(row.call(), S_OK) << errorText().toStdString();
        std::int32_t code = 0;
        const QByteArray request = lastRequest(&code).mid(5);
        // The start of the request is compared because UnlockFile sends a stream after its record.
        // For the other rows the length is compared as well, so nothing may follow their expected
        // bytes.
        EXPECT_EQ(request.left(row.request.size()).toHex(' '), row.request.toHex(' '));
        EXPECT_EQ(code, row.code);
        if (row.code == 29) {
            EXPECT_TRUE(request.mid(row.request.size()).contains("abc")) << "the record's stream follows it";
        } else {
            EXPECT_EQ(request.size(), row.request.size());
        }
    }
    EXPECT_EQ(text.toString(), QStringLiteral("item"));
    EXPECT_EQ(intField(documents[0], "mlResult"), 11);
    EXPECT_EQ(intField(folders[0], "mlResult"), 12);
    EXPECT_EQ(intField(references[0], "mlResult"), 13);
    ASSERT_TRUE(out1 && out2 && results);
    EXPECT_EQ(out1->count(), 1u);
    EXPECT_EQ(out2->count(), 2u);
    ASSERT_EQ(results->count(), 1u);
    EXPECT_EQ(textField(results->recordElements()[0], "moText"), QStringLiteral("b"));
    // Still the number from UpdateFile: the later UpdateFile2 reply carried none and did not touch
    // the place.
    EXPECT_EQ(place, 5) << "UpdateFile's number";
    EXPECT_FALSE(fileOut) << "no record came with UpdateFile2";
    EXPECT_EQ(intField(unlockFile, "mlResult"), 77) << "UnlockFile's number goes into the file record";
    ASSERT_TRUE(fileArray);
    EXPECT_EQ(fileArray->count(), 0u);
    ASSERT_EQ(resolved.size(), 1u);
    std::int64_t resolvedFirst = 0;
    resolved[0].value(u"mllDocumentID").toInt64(&resolvedFirst);
    // ResolveItems returns a changed copy of the first list: 10 was sent and 20 came back. The
    // three arrays have one, two and three elements, so that their places cannot be mistaken for
    // one another.
    EXPECT_EQ(resolvedFirst, 20);
    ASSERT_TRUE(second && third && last);
    EXPECT_EQ(last->count(), 3u);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->count(), 1u);
    EXPECT_EQ(check, 1);
    EXPECT_EQ(transition, -1);

    // What is answered without the server.
    peer.clearLog();
    GUID vault;
    EXPECT_EQ(unlock->GetVaultID(&vault), S_OK);
    EXPECT_EQ(vault, kVault);
    BStr empty;
    EXPECT_EQ(unlock->GetEmptyText(1, 2, &empty), S_OK);
    // A text that exists but has no characters; a null string would be a different answer to the
    // caller.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    for (const auto &notOffered : std::vector<std::function<HRESULT()>> {
             [&] { return unlock->Reserved8(); }, [&] { return unlock->Reserved11(); },
             [&] { return unlock->Reserved19(); }, [&] { return unlock->Reserved23(); }})
        EXPECT_EQ(notOffered(), E_NOTIMPL);
    EXPECT_TRUE(peer.operations().empty());
    auto fresh = connect(false);
    // Without a vault this call reports E_VONK_NOT_INITIALIZED, while the data calls report the
    // missing vault as E_VONK_NOT_LOGGED_IN.
    EXPECT_EQ(fresh->GetVaultID(&vault), E_VONK_NOT_INITIALIZED);
}

// The first call of a connection (it shares a logged-in session, so no
// reply has told it the server's version yet: the stored version is 0) is
// an UnlockFile, UpdateFile or UpdateFile2: it is sent, and the answer is
// read.
TEST_F(LathewireOperations, FileOperationsAsAConnectionsFirstCall)
{
    auto first = makeComObject<CVelmoraLathewire, CVelmoraLathewire>();
    ASSERT_EQ(first->put_Connection(peer.url()), S_OK);
    IUnknown *cookie = nullptr;
    ASSERT_EQ(first->Init(&cookie), S_OK);
    ComPtr<IUnknown> session;
    // Takes over the reference that Init gave, without adding one. The session object stays alive
    // for the whole test and is shared by the connections made in the loop.
    session.attach(cookie);
    LoginOut out;
    ASSERT_EQ(first->Login(vaultLogin(), &out), S_OK) << errorText().toStdString();

    const Record unlockFile =
        unlockRecord(kUnlockFileIn,
                     {Variant::fromI4(3), Variant::fromI4(4), Variant::fromString(QStringLiteral("p")),
                      Variant::fromUnknown(ComPtr<IUnknown>()), Variant::fromI4(0)});
    const Record updateFile =
        unlockRecord(kUpdateFileIn, {Variant::fromI4(3), Variant::fromI4(4), Variant::fromString(QStringLiteral("p"))});
    // No record, a number 7 and an array of one element, closed as a success. The item tag differs
    // between the operations, 31 for UnlockFile and 32 for the other two, and is put in front per
    // row.
    const QByteArray numberAnswer = Wire().i8(0).i8(1).i32(7).ints({9}).end().bytes();
    struct Row
    {
        const char *name;
        std::int32_t code;
        std::function<HRESULT(IUnlockOpDb2 *, std::int32_t *place, Record *file)> call;
    };
    const Row rows[] = {
        {"UnlockFile", 29,
         [&](IUnlockOpDb2 *u, std::int32_t *, Record *file) {
             std::shared_ptr<Record> answer;
             SafeArrayPtr array;
             return u->UnlockFile(QStringLiteral("t1"), 1.5, 2.5, QStringLiteral("t2"), file, &answer, &array);
         }},
        {"UpdateFile", 30,
         [&](IUnlockOpDb2 *u, std::int32_t *place, Record *) {
             std::shared_ptr<Record> answer;
             SafeArrayPtr array;
             return u->UpdateFile(QStringLiteral("t1"), 1.5, QStringLiteral("t2"), place, updateFile, &answer, &array);
         }},
        {"UpdateFile2", 30,
         [&](IUnlockOpDb2 *u, std::int32_t *place, Record *) {
             std::shared_ptr<Record> answer;
             SafeArrayPtr array;
             return u->UpdateFile2(QStringLiteral("t1"), 1.5, QStringLiteral("t2"), place, updateFile, &answer, &array,
                                   0);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Script s;
        s.replies.insert(row.code, Wire().item(row.code == 29 ? 31 : 32).bytes() + numberAnswer);
        peer.setScript(s);
        // A new connection per row is essential: after its first answer a connection knows the
        // server's version, and the case under test would be gone.
        auto c = makeComObject<CVelmoraLathewire, CVelmoraLathewire>();
        ASSERT_EQ(c->put_Connection(peer.url()), S_OK);
        IUnknown *shared = session.get();
        // The pointer is handed to Init as an in and out value. The added reference belongs to the
        // local variable, and the Release after the call drops whatever pointer is in it then, so
        // the session keeps its own reference.
        shared->AddRef();
        ASSERT_EQ(c->Init(&shared), S_OK);
        shared->Release();
        // The connection never logs in itself. Without the vault the call would be refused before
        // sending, and the version question would not come up.
        ASSERT_EQ(c->put_VaultGUID(kVault), S_OK);
        ASSERT_EQ(c->serverVersion(), 0u);
        peer.clearLog();
        ComPtr<IUnlockOpDb2> unlock;
        ASSERT_EQ(c->QueryInterface(IUnlockOpDb2::iid, unlock.putVoid()), S_OK);
        Record file = unlockFile;
        std::int32_t place = -1;
        EXPECT_EQ(row.call(unlock.get(), &place, &file), S_OK) << errorText().toStdString();
        ASSERT_FALSE(peer.operations().empty());
        // The operation itself has to be the first request. The login information may be asked for
        // afterwards, so the front of the log is checked and not its length.
        EXPECT_EQ(peer.operations().front().code, row.code);
        if (row.code == 29) {
            EXPECT_EQ(intField(file, "mlResult"), 7) << "the answer's number goes into the file record";
        } else {
            EXPECT_EQ(place, 7);
        }
        // Packed as before: major 0x22, minor 2, build 2. The default script sends the information
        // header, which is where the version comes from.
        EXPECT_EQ(c->serverVersion(), 0x2202'0002u) << "the answer told the version";
    }
}

TEST_F(LathewireOperations, UnlockGatesOfOlderServers)
{
    auto c = connect();
    Script s;
    s.infoHeader = false;
    s.replies.insert(56, Wire().item(62).str(QStringLiteral("item")).end().bytes());
    peer.setScript(s);
    BStr text;
    // The item text from 6.3.20; file and resolve requests only from the
    // forms this connection sends.
    c->setServerVersionForTest(0x0603'0013);
    EXPECT_EQ(c->GetItemText(1, &text), E_VONK_PROGRAM_VERSION_MISMATCH);
    Record file = unlockInts(kUnlockFileIn, {1});
    std::shared_ptr<Record> out;
    SafeArrayPtr array;
    std::int32_t place = 0;
    // The highest version below 10.0. A known older version is refused, whereas the unknown
    // version 0 in the test before this one is let through; the gate must keep the two apart.
    c->setServerVersionForTest(0x09FF'FFFF);
    EXPECT_EQ(c->UnlockFile(QString(), 0, 0, QString(), &file, &out, &array), E_VONK_PROGRAM_VERSION_MISMATCH);
    EXPECT_EQ(c->UpdateFile(QString(), 0, QString(), &place, file, &out, &array), E_VONK_PROGRAM_VERSION_MISMATCH);
    EXPECT_TRUE(peer.operations().empty());
    c->setServerVersionForTest(0x0603'0014);
    EXPECT_EQ(c->GetItemText(1, &text), S_OK) << errorText().toStdString();
    EXPECT_EQ(text.toString(), QStringLiteral("item"));

    // An unlock: the fourth list from 8.0, the array from 9.0; the results
    // as they come from 9.4, converted for 9.0 to 9.3, and empty before.
    Record documents[] = {unlockInts(kUnlockDocument, {1, 2, 3, 4, 0})};
    Record references[] = {unlockInts(kUnlockReference, {1, 2, 3, 4, 0})};
    const ArrayValue sevens = ArrayValue::fromInt32({7});
    UnlockArrays arrays;
    arrays.lCountA = 1;
    arrays.poFirst = documents;
    arrays.lCountD = 1;
    arrays.poFourth = references;
    arrays.poArray = &sevens;
    const QByteArray document =
        Wire().recordValue(kUnlockLib, kUnlockDocument).vI4(1).vI4(2).vI4(3).vI4(4).vI4(0).bytes();
    const QByteArray reference =
        Wire().recordValue(kUnlockLib, kUnlockReference).vI4(1).vI4(2).vI4(3).vI4(4).vI4(0).bytes();
    // One document, then the counts of the two lists left empty. Older servers get this part
    // alone; the fourth list and the array are added behind it as the version allows.
    const QByteArray head = Wire().i32(1).bytes() + document + Wire().i32(0).i32(0).bytes();
    // The reply holds as many records as the request sent, without a count of its own. With no
    // folders in the request, the two arrays follow the document directly.
    const QByteArray replyHead = Wire().item(30).bytes() + document + Wire().ints({}).ints({}).bytes();
    struct Row
    {
        const char *name;
        std::uint32_t version;
        QByteArray request;
        QByteArray reply;
        QString extra; // the results' last field, "none" for an empty array
    };
    // At 9.0 the older result record has five fields and no extra number, so the converted one
    // shows 0. At 9.4 the record comes with the number 8 and is passed on. For 7.x and 8.x the
    // reply ends before any results, and the caller gets an empty array.
    const std::vector<Row> rows = {
        {"7.x", 0x0709'0000, head, replyHead + Wire().end().bytes(), QStringLiteral("none")},
        {"8.x", 0x0800'0000, head + Wire().i32(1).bytes() + reference, replyHead + reference + Wire().end().bytes(),
         QStringLiteral("none")},
        {"9.0: converted", 0x0900'0000, head + Wire().i32(1).bytes() + reference + Wire().ints({7}).bytes(),
         replyHead + reference
             + Wire()
                   .recordsOf(kUnlockLib, kUnlockResult9, 1)
                   .vI4(1)
                   .vI4(0)
                   .vStr(QStringLiteral("a"))
                   .vStr(QStringLiteral("b"))
                   .vNullArray(36)
                   .end()
                   .bytes(),
         QStringLiteral("0")},
        {"9.4: as it comes", 0x0904'0000, head + Wire().i32(1).bytes() + reference + Wire().ints({7}).bytes(),
         replyHead + reference
             + Wire()
                   .recordsOf(kUnlockLib, kUnlockResult, 1)
                   .vI4(1)
                   .vI4(0)
                   .vStr(QStringLiteral("a"))
                   .vStr(QStringLiteral("b"))
                   .vNullArray(36)
                   .vI8(8)
                   .end()
                   .bytes(),
         QStringLiteral("8")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.infoHeader = false;
        script.replies.insert(25, row.reply);
        peer.setScript(script);
        peer.clearLog();
        c->setServerVersionForTest(row.version);
        SafeArrayPtr out1, out2, results;
        EXPECT_EQ(c->Unlock(arrays, &out1, &out2, &results), S_OK) << errorText().toStdString();
        EXPECT_EQ(lastRequest().mid(5).toHex(' '), row.request.toHex(' '));
        ASSERT_TRUE(results);
        ASSERT_TRUE(results->recordInfo());
        // The type is the current one in all four rows, including the empty arrays. A caller can
        // thus read the fields by name without asking for the server's version.
        EXPECT_EQ(results->recordInfo()->guid, *Guid::parse(QString::fromLatin1(kUnlockResult)));
        if (row.extra == QLatin1String("none")) {
            EXPECT_EQ(results->count(), 0u);
            continue;
        }
        ASSERT_EQ(results->count(), 1u);
        // Starts at -1 so that the 0 of the converted record must really have been read.
        std::int64_t extra = -1;
        EXPECT_TRUE(results->recordElements()[0].value(u"mllExtra").toInt64(&extra));
        EXPECT_EQ(QString::number(extra), row.extra);
        EXPECT_EQ(textField(results->recordElements()[0], "moName"), QStringLiteral("a"));
    }

    // A resolve with a server before 7.4: the older lists out, the older
    // first records, entries and pairs back.
    const Record resolveFirst =
        unlockRecord(kResolveFirst, {Variant::fromI8(10), Variant::fromI4(11), Variant::fromR8(0.5)});
    const Record resolveSecond =
        unlockRecord(kResolveSecond,
                     {Variant::fromI4(1), Variant::fromI4(2), Variant::fromString(QStringLiteral("n")),
                      Variant::fromString(QStringLiteral("q")), Variant::fromR8(2.5)});
    ResolveArrays resolve;
    resolve.lCountA = 1;
    resolve.poFirst = &resolveFirst;
    resolve.lCountB = 1;
    resolve.poSecond = &resolveSecond;
    // The first record comes back in an older type with a 32-bit document number, -2 here, and the
    // last array consists of records of that same type. The negative number tells a widening that
    // keeps the sign from one that does not.
    s.replies.insert(32,
                     Wire()
                         .item(33)
                         .recordValue(kUnlockLib, "{A7A9C114-60D1-4CFE-B89B-76FBA6ADE016}")
                         .vI4(-2)
                         .vI4(21)
                         .recordsOf(kUnlockLib, "{FEF060AD-B23B-4B39-B422-23397634B8F8}", 1)
                         .vI4(1)
                         .vI4(2)
                         .vStr(QStringLiteral("a"))
                         .vStr(QStringLiteral("b"))
                         .vStr(QStringLiteral("g"))
                         .vNullArray(36)
                         .ints({3})
                         .recordsOf(kUnlockLib, "{A7A9C114-60D1-4CFE-B89B-76FBA6ADE016}", 1)
                         .vI4(4)
                         .vI4(5)
                         .end()
                         .bytes());
    peer.setScript(s);
    peer.clearLog();
    c->setServerVersionForTest(0x0703'FFFF);
    std::vector<Record> resolved;
    SafeArrayPtr second, third, last;
    EXPECT_EQ(c->ResolveItems(resolve, &resolved, &second, &third, &last), S_OK) << errorText().toStdString();
    // The 64-bit number 10 is sent with 32 bits, and the second list's record ends after its
    // fourth field, so the 2.5 is not sent. The third list was left empty and is the count 0.
    EXPECT_EQ(lastRequest().mid(5).toHex(' '),
              Wire()
                  .i32(1)
                  .recordValue(kUnlockLib, "{C9DADC88-ADFE-4BE1-8DB3-2197453191DC}")
                  .vI4(10)
                  .vI4(11)
                  .vR8(0.5)
                  .i32(1)
                  .recordValue(kUnlockLib, "{EB5BC719-D9CF-4CC5-A059-4B8C841C7808}")
                  .vI4(1)
                  .vI4(2)
                  .vStr(QStringLiteral("n"))
                  .vStr(QStringLiteral("q"))
                  .i32(0)
                  .bytes()
                  .toHex(' '));
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[0].value(u"mllDocumentID").vt(), VT_I8);
    std::int64_t widened = 0;
    resolved[0].value(u"mllDocumentID").toInt64(&widened);
    EXPECT_EQ(widened, -2);
    EXPECT_EQ(intField(resolved[0], "mlProjectID"), 21);
    ASSERT_TRUE(second && last);
    ASSERT_EQ(second->count(), 1u);
    // The caller receives the current record types, not those of the reply, for the entries and
    // for the pairs. The values read below come from the older records: "g" is their fifth field
    // and 5 the second number of a pair.
    EXPECT_EQ(second->recordInfo()->guid, Guid::literal("{652B748D-E10B-4AA5-ABF6-1FA71EA5F56D}"));
    EXPECT_EQ(textField(second->recordElements()[0], "moGuid"), QStringLiteral("g"));
    EXPECT_EQ(intField(second->recordElements()[0], "mlFlag"), 1);
    ASSERT_EQ(last->count(), 1u);
    EXPECT_EQ(last->recordInfo()->guid, Guid::literal("{3B70B83D-524B-4E97-B700-290257223685}"));
    EXPECT_EQ(intField(last->recordElements()[0], "mlSecond"), 5);

    // Listing before 8.0 sends the older items as record values.
    const Record item = unlockInts(kUnlockItem, {5, 6, 7, 8});
    s.replies.insert(33, Wire().item(34).ints({}).end().bytes());
    peer.setScript(s);
    peer.clearLog();
    c->setServerVersionForTest(0x07FF'FFFF);
    SafeArrayPtr listed;
    EXPECT_EQ(c->ListUnlockItems(1, &item, 0.5, QString(), &listed), S_OK) << errorText().toStdString();
    // Before 8.0 an item has two numbers, so 7 and 8 are dropped. Each item is a record value with
    // its own GUIDs behind the count, unlike the array form used for reading the unlock tree.
    EXPECT_EQ(
        lastRequest().mid(5).toHex(' '),
        Wire().i32(1).recordValue(kUnlockLib, kUnlockItemOld).vI4(5).vI4(6).dbl(0.5).str(QString()).bytes().toHex(' '));
}
