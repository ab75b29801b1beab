/*
 * Drives hs::regtool::run with argument lists and checks its exit status, its output and the
 * stored bytes. Before each test the fixture makes user and machine directories and names them in
 * the environment. The local run collects both streams into a Result, while stored reads a value
 * straight through the registry functions, so what set wrote is checked without relying on get.
 */
#include "tools/regtool/regtool_commands.h"

#include "platform/registry.h"
#include "platform/text.h"

#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Result
{
    int status;
    QString out;
    QString err;
};

Result run(const QStringList &args)
{
    QString out;
    QString err;
    QTextStream o(&out);
    QTextStream e(&err);
    const int status = hs::regtool::run(args, o, e);
    o.flush();
    e.flush();
    return {status, out, err};
}

class RegtoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The directories are made before the variables name them, and the final 1 in setenv
        // replaces the values left by an earlier test.
        const QString base = hs::test::freshDir();
        QDir().mkpath(base + QStringLiteral("/user"));
        QDir().mkpath(base + QStringLiteral("/machine"));
        ::setenv("HS_REGISTRY_USER_DIR", QFile::encodeName(base + QStringLiteral("/user")).constData(), 1);
        ::setenv("HS_REGISTRY_MACHINE_DIR", QFile::encodeName(base + QStringLiteral("/machine")).constData(), 1);
    }

    // Looks only under Software\T in HKLM. If that key cannot be opened, the data comes back empty
    // and *type keeps the caller's value.
    static QByteArray stored(const QString &name, DWORD *type)
    {
        HKEY key = nullptr;
        QByteArray data;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T"), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegQueryValueEx(key, name, type, &data);
            RegCloseKey(key);
        }
        return data;
    }
};

TEST_F(RegtoolTest, SetStoresTheTypeAndBytesAndGetPrintsThem)
{
    // One set command with the bytes it must store and the text get must print; input and print
    // differ where the form is not kept, as 0x102 printing 258.
    struct Row
    {
        QStringList data;
        const char *type;
        DWORD regType;
        QByteArray bytes;
        QString printed;
    };
    // Byte arrays with zeros in them need an explicit length, as the plain constructor would stop
    // at the first zero. The multi_sz row has 14 bytes: three one-letter items of 4 each and 2 to
    // close the list.
    const std::vector<Row> rows = {
        {{QStringLiteral("Tide well")},
         "sz",
         REG_SZ,
         hs::toUtf16Le(QStringLiteral("Tide well"), true),
         QStringLiteral("Tide well")},
        {{QStringLiteral("%HOME%\\x")},
         "expand_sz",
         REG_EXPAND_SZ,
         hs::toUtf16Le(QStringLiteral("%HOME%\\x"), true),
         QStringLiteral("%HOME%\\x")},
        {{QStringLiteral("a|b"), QStringLiteral("c")},
         "multi_sz",
         REG_MULTI_SZ,
         QByteArray("a\0\0\0b\0\0\0c\0\0\0\0\0", 14),
         QStringLiteral("a\nb\nc")},
        {{QStringLiteral("258")}, "dword", REG_DWORD, QByteArray("\x02\x01\0\0", 4), QStringLiteral("258")},
        {{QStringLiteral("0x102")},
         "dword_be",
         REG_DWORD_BIG_ENDIAN,
         QByteArray("\0\0\x01\x02", 4),
         QStringLiteral("258")},
        {{QStringLiteral("-1")}, "dword", REG_DWORD, QByteArray("\xFF\xFF\xFF\xFF", 4), QStringLiteral("4294967295")},
        {{QStringLiteral("4294967296")},
         "qword",
         REG_QWORD,
         QByteArray("\0\0\0\0\x01\0\0\0", 8),
         QStringLiteral("4294967296")},
        {{QStringLiteral("00ff"), QStringLiteral("10")},
         "binary",
         REG_BINARY,
         QByteArray("\0\xFF\x10", 3),
         QStringLiteral("00ff10")},
    };
    for (const Row &r : rows) {
        // The type name serves as the value name as well, so the rows sit side by side in one key.
        const QString name = QString::fromLatin1(r.type);
        const Result set =
            run(QStringList {QStringLiteral("set"), QStringLiteral("HKLM"), QStringLiteral("Software\\T"), name, name}
                + r.data);
        ASSERT_EQ(set.status, 0) << r.type << ": " << set.err.toStdString();
        DWORD type = 0;
        EXPECT_EQ(stored(name, &type), r.bytes) << r.type;
        EXPECT_EQ(type, r.regType) << r.type;
        // Lower-case hive and key names must find what was written under HKLM and Software\T.
        const Result get = run({QStringLiteral("get"), QStringLiteral("hklm"), QStringLiteral("software\\t"), name});
        EXPECT_EQ(get.status, 0) << r.type;
        EXPECT_EQ(get.out, r.printed + QLatin1Char('\n')) << r.type;
    }
    // The values belong to T, so listing its parent shows just the subkey, marked by its trailing
    // backslash.
    const Result list = run({QStringLiteral("list"), QStringLiteral("HKLM"), QStringLiteral("Software")});
    EXPECT_EQ(list.out, QStringLiteral("T\\\n"));
}

TEST_F(RegtoolTest, FailuresExitWithOneAndAMessage)
{
    const QString key = QStringLiteral("Software\\T");
    // The set rows fail on an unknown hive, a number one above 0xFFFFFFFF, a word, an odd digit
    // count, non-hex digits and an unknown type. The others name a key that does not exist, the
    // hive itself, or too few arguments.
    const std::vector<QStringList> rows = {
        {QStringLiteral("set"), QStringLiteral("HKCR"), key, QStringLiteral("v"), QStringLiteral("sz"),
         QStringLiteral("x")},
        {QStringLiteral("set"), QStringLiteral("HKCU"), key, QStringLiteral("v"), QStringLiteral("dword"),
         QStringLiteral("4294967296")},
        {QStringLiteral("set"), QStringLiteral("HKCU"), key, QStringLiteral("v"), QStringLiteral("dword"),
         QStringLiteral("five")},
        {QStringLiteral("set"), QStringLiteral("HKCU"), key, QStringLiteral("v"), QStringLiteral("binary"),
         QStringLiteral("abc")},
        {QStringLiteral("set"), QStringLiteral("HKCU"), key, QStringLiteral("v"), QStringLiteral("binary"),
         QStringLiteral("zz")},
        {QStringLiteral("set"), QStringLiteral("HKCU"), key, QStringLiteral("v"), QStringLiteral("float"),
         QStringLiteral("1")},
        {QStringLiteral("get"), QStringLiteral("HKCU"), key, QStringLiteral("v")},
        {QStringLiteral("list"), QStringLiteral("HKCU"), key},
        {QStringLiteral("delete"), QStringLiteral("HKCU"), key},
        {QStringLiteral("delete"), QStringLiteral("HKCU"), QStringLiteral("\\")},
        {QStringLiteral("get"), QStringLiteral("HKCU")},
        {},
    };
    for (const QStringList &args : rows) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(QLatin1Char(' ')).toStdString();
    }
    // Bad set rows name this same key, so it stays missing only if set encodes its data before
    // creating the key.
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND); // nothing half-written
}

TEST_F(RegtoolTest, DeleteValueAndKey)
{
    const QString key = QStringLiteral("Software\\T\\Sub");
    // Writing to Sub also creates the keys above it, which the later steps delete and list.
    ASSERT_EQ(run({QStringLiteral("set"), QStringLiteral("HKCU"), key, QStringLiteral("a"), QStringLiteral("sz"),
                   QStringLiteral("1")})
                  .status,
              0);
    ASSERT_EQ(run({QStringLiteral("set"), QStringLiteral("HKCU"), key, QStringLiteral("b"), QStringLiteral("sz"),
                   QStringLiteral("2")})
                  .status,
              0);
    EXPECT_EQ(run({QStringLiteral("delete"), QStringLiteral("HKCU"), key, QStringLiteral("a")}).status, 0);
    EXPECT_EQ(run({QStringLiteral("list"), QStringLiteral("HKCU"), key}).out, QStringLiteral("b\tsz\t2\n"));
    // Deleting T takes Sub and its remaining value with it, so Software then lists nothing.
    EXPECT_EQ(run({QStringLiteral("delete"), QStringLiteral("HKCU"), QStringLiteral("Software\\T")}).status, 0);
    EXPECT_EQ(run({QStringLiteral("list"), QStringLiteral("HKCU"), QStringLiteral("Software")}).out, QString());
}

} // namespace
