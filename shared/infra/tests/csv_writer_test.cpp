// The CSV writer: the field rule for comma, semicolon and colon separators,
// the separator choice from the user's settings, the encodings, and the file
// left behind (or not) after a failure or an unfinished write.

#include "shared/infra/csvfilewriter.h"
#include "shared/infra/settings.h"

#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Gives a marker text when the file can't be opened, so a failed comparison shows a missing file
// apart from an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Has to return void because ASSERT_TRUE leaves the function with a plain return. A failed
// assertion ends only this helper, and the calling test runs on.
void setListSeparator(const QString &sep)
{
    Registry key;
    ASSERT_TRUE(
        key.mbOpen(HKEY_CURRENT_USER, QStringLiteral("Control Panel\\International"), KEY_READ | KEY_WRITE, true));
    ASSERT_TRUE(key.mbSetString(QStringLiteral("sList"), sep));
}

QByteArray writeRows(const QString &path, const QList<QStringList> &rows, int encoding = 0)
{
    CsvFileWriter w;
    w.mvOpen(path, encoding);
    for (const QStringList &row : rows) {
        for (const QString &field : row)
            w.mvWriteField(field);
        w.mvEndRow();
    }
    // Closing must come before reading back: a writer destroyed without mvClose removes its file,
    // as the last test shows.
    w.mvClose();
    return readAll(path);
}

} // namespace

TEST(CsvWriter, FieldRuleBySeparator)
{
    hs::test::FreshHivesScope hives;
    const QString path = hs::test::freshDir() + QStringLiteral("/out.csv");
    struct Case
    {
        const char *name;
        const char *separator;
        QStringList fields;
        QByteArray expected;
    };
    // In the comma case only the second field holds a comma, so only it is quoted and its inner
    // quotes doubled. The third has quotes but no comma and is written as it is. Rows end in a
    // lone carriage return.
    const Case cases[] = {
        {"comma: a field with a comma is quoted, quotes doubled",
         ",",
         {QStringLiteral("A"), QStringLiteral("a,\"b\""), QStringLiteral("say \"x\"")},
         "A,\"a,\"\"b\"\"\",say \"x\"\r"},
        {"semicolon: separators replaced by colons, commas kept",
         ";",
         {QStringLiteral("a;b"), QStringLiteral("c,d")},
         "a:b;c,d\r"},
        {"colon: replacement is a semicolon", ":", {QStringLiteral("a:b"), QStringLiteral("c")}, "a;b:c\r"},
        {"line breaks removed", ";", {QStringLiteral("one\r\ntwo\nthree\rfour")}, "onetwothreefour\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The separator changes between cases in one process, so each new file must pick up the
        // current setting. A value remembered from the first case would break the second.
        setListSeparator(QString::fromLatin1(c.separator));
        EXPECT_EQ(writeRows(path, {c.fields}), c.expected);
    }
}

TEST(CsvWriter, SeparatorWithoutUserSetting)
{
    hs::test::FreshHivesScope hives;
    QChar sep, rep;
    CsvFileWriter::mvGetListSeparator(sep, rep);
    EXPECT_EQ(sep, QLatin1Char(';'));
    EXPECT_EQ(rep, QLatin1Char(':'));

    Registry ext;
    ASSERT_TRUE(ext.mbOpen(HKEY_CLASSES_ROOT, QStringLiteral(".CSV"), KEY_READ | KEY_WRITE, true));
    // The two keys form a chain: .CSV names a class key, and that class carries the Swedish
    // description. With both in place the pair changes from semicolon and colon to tab and space.
    ASSERT_TRUE(ext.mbSetString(QString(), QStringLiteral("Sheet.CSV")));
    Registry cls;
    ASSERT_TRUE(cls.mbOpen(HKEY_CLASSES_ROOT, QStringLiteral("Sheet.CSV"), KEY_READ | KEY_WRITE, true));
    ASSERT_TRUE(cls.mbSetString(QString(), CsvFileWriter::swedishCsvDescription()));
    CsvFileWriter::mvGetListSeparator(sep, rep);
    EXPECT_EQ(sep, QLatin1Char('\t'));
    EXPECT_EQ(rep, QLatin1Char(' '));
}

TEST(CsvWriter, EncodingSwitch)
{
    hs::test::FreshHivesScope hives;
    setListSeparator(QStringLiteral(","));
    const QString path = hs::test::freshDir() + QStringLiteral("/out.csv");
    EXPECT_EQ(writeRows(path, {{QStringLiteral("\u00e4"), QStringLiteral("b")}}, 0), QByteArray("\xC3\xA4,b\r"));
    // The length 6 is given because the bytes contain zeros, and without it the array would end at
    // the first one. The file starts with the mark FF FE, then two bytes per character, low byte
    // first.
    EXPECT_EQ(writeRows(path, {{QStringLiteral("\u00e4")}}, 1), QByteArray("\xFF\xFE\xE4\x00\r\x00", 6));

    // The workstation's choice: read once per process.
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, QString::fromUtf16(hs::kProductRootKey), KEY_READ | KEY_WRITE, true));
    ASSERT_TRUE(key.mbSetDword(QStringLiteral("UseUTF16ForCSVExport"), 1));
    // Passing -1 drops the remembered choice, so the next write with encoding -1 reads the
    // registry again.
    CsvFileWriter::setEncodingSetting(-1);
    EXPECT_TRUE(writeRows(path, {{QStringLiteral("x")}}, -1).startsWith("\xFF\xFE"));
    // The same value stored as a string instead of a DWORD does not switch to UTF-16, and the
    // output is plain "x" again.
    ASSERT_TRUE(key.mbSetString(QStringLiteral("UseUTF16ForCSVExport"), QStringLiteral("1")));
    CsvFileWriter::setEncodingSetting(-1);
    EXPECT_EQ(writeRows(path, {{QStringLiteral("x")}}, -1), QByteArray("x\r"));
    // The choice is process-wide, so it is dropped here to keep it from reaching later tests.
    CsvFileWriter::setEncodingSetting(-1);
}

TEST(CsvWriter, FailuresAndUnfinishedFiles)
{
    hs::test::FreshHivesScope hives;
    const QString dir = hs::test::freshDir();
    {
        CsvFileWriter w;
        try {
            w.mvOpen(dir + QStringLiteral("/no/such/folder/out.csv"), 0);
            ADD_FAILURE() << "no exception";
        } catch (const CsvFileWriter::Exception &e) {
            EXPECT_EQ(e.operation, CsvFileWriter::Exception::opOpen);
            EXPECT_EQ(e.error, ENOENT);
        }
    }
    const QString path = dir + QStringLiteral("/out.csv");
    {
        CsvFileWriter w;
        w.mvOpen(path, 0);
        // The block ends without mvClose, so the destructor meets an open file.
        w.mvWriteField(QStringLiteral("x"));
    }
    EXPECT_FALSE(QFile::exists(path)) << "an unfinished file is removed";
    {
        CsvFileWriter w;
        w.mvOpen(path, 0);
        w.mvWriteField(QStringLiteral("x"));
        // No mvEndRow was called, yet the file stays: mvClose alone marks it as finished.
        w.mvClose();
    }
    EXPECT_TRUE(QFile::exists(path));
}
