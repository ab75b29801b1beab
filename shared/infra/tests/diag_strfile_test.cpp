/*
 * Tests the reader for string files: numbered texts in named sections, where an entry may refer to
 * another entry instead of holding text. StrSrcFile reads from disk and StrSrcRes from bytes in
 * memory, and both fill a StrFile, which is then asked by number and section. References are
 * followed when a string is fetched, not when the file is loaded, so a bad one shows as a null
 * string. The last test covers the registry values that give the file's folder and the product
 * name.
 */
#include "shared/infra/strfile.h"

#include "platform/text.h"
#include "testsupport/testenv.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Each call makes its own folder, so equal names do not clash. The file is flushed and closed when
// f goes out of scope, before the caller uses the path.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = hs::test::freshDir() + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// StrSrcRes takes 8-bit text, so the string is converted to code page 1252 first, where the
// section sign is the single byte A7.
int loadText(StrFile &file, const QString &text)
{
    StrSrcRes src;
    return src.mbLoad(file, hs::toCp1252(text));
}

// A file with sections, strings, references, a comment, a keyed reference and
// characters outside ASCII.
const QString kSample = QStringLiteral("{ standard values }\n"
                                       "\u00a7[1]\n"
                                       "0 [Finish]\n"
                                       "1 [Matte \u00e9\u00df]\n"
                                       "2 (1)\n"
                                       "3 (5) [Common]\n"
                                       "4 (7) [Common] [KEY]\n"
                                       "\u00a7[Common]\n"
                                       "5 [Shared\nacross lines]\n");

TEST(StrFile, Utf16And8BitFilesGiveTheSameStrings)
{
    // The bytes FF FE in front mark the file as UTF-16 with the low byte first; the other file has
    // no mark and is read as 8-bit text.
    const QString utf16 = writeFile(QStringLiteral("u.lan"), QByteArray("\xff\xfe", 2) + hs::toUtf16Le(kSample));
    QString crlf = kSample;
    // The second file also gets CR LF line ends, and the string that spans two lines must still
    // come out with a single line feed.
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const QString ansi = writeFile(QStringLiteral("a.lan"), hs::toCp1252(crlf));

    StrFile a {QString()};
    StrFile b {QString()};
    StrSrcFile sa, sb;
    ASSERT_EQ(sa.mbLoad(a, utf16), kStrFileOk);
    ASSERT_EQ(sb.mbLoad(b, ansi), kStrFileOk);
    for (StrFile *f : {&a, &b}) {
        EXPECT_EQ(f->moGetStringEx(1, QStringLiteral("1")), QStringLiteral("Matte \u00e9\u00df"));
        // Entry 2 holds just (1) and so yields string 1 of its own section. Entry 3 names a
        // section too and yields string 5 of Common.
        EXPECT_EQ(f->moGetStringEx(2, QStringLiteral("1")), QStringLiteral("Matte \u00e9\u00df"));
        EXPECT_EQ(f->moGetStringEx(3, QStringLiteral("1")), QStringLiteral("Shared\nacross lines"));
        EXPECT_TRUE(f->moGetStringEx(4, QStringLiteral("1")).isNull()) << "keyed reference without resolver";
        EXPECT_TRUE(f->moGetStringEx(9, QStringLiteral("1")).isNull());
        EXPECT_TRUE(f->moGetStringEx(1, QStringLiteral("nope")).isNull());
        int line = 0, entry = 0;
        f->mvGetErrorPosition(&line, &entry);
        EXPECT_EQ(line, 11);
        EXPECT_EQ(entry, 5);
    }
}

TEST(StrFile, KeyedReferencesGoToTheResolver)
{
    struct Resolver : StrFileResolver
    {
        // Number, section and key arrive as written in the reference, here 7, Common and KEY. The
        // StrFile does not look for string 7 itself.
        QString resolve(int number, const QString &section, const QString &key) override
        {
            return QStringLiteral("%1/%2/%3").arg(number).arg(section, key);
        }
    } resolver;
    StrFile f {QString()};
    ASSERT_EQ(loadText(f, kSample), kStrFileOk);
    EXPECT_EQ(f.moGetStringEx(4, QStringLiteral("1"), &resolver), QStringLiteral("7/Common/KEY"));
}

struct ResultCase
{
    const char *label;
    const char *text;
    int result;
};

TEST(StrFile, ResultCodes)
{
    // The cases fix the rules of the format. A number needs a space after it, and numbers must be
    // unique within a section, where a section named again continues the earlier one. Input that
    // stops early gives one code inside a comment and another inside an entry, even right after
    // its number.
    const ResultCase cases[] = {
        {"number glued to bracket", "\xa7[s]\n1[x]", kStrFileSyntaxError},
        {"number, space, text", "\xa7[s]\n1 [x]", kStrFileOk},
        {"number twice in a section", "\xa7[s]\n1 [x]\n1 [y]", kStrFileDuplicateNumber},
        {"string then reference of same number", "\xa7[s]\n1 [x]\n1 (2)", kStrFileDuplicateNumber},
        {"same number in two sections", "\xa7[s]\n1 [x]\n\xa7[t]\n1 [y]", kStrFileOk},
        {"section named twice is one", "\xa7[s]\n1 [x]\n\xa7[s]\n1 [y]", kStrFileDuplicateNumber},
        {"number before any section", "1 [x]", kStrFileSyntaxError},
        {"unclosed comment", "\xa7[s] { never closed", kStrFileEofInComment},
        {"unclosed text", "\xa7[s]\n1 [never closed", kStrFileEofInToken},
        {"ends after number and space", "\xa7[s]\n1 ", kStrFileEofInToken},
        {"ends right after number", "\xa7[s]\n1", kStrFileEofInToken},
        {"text at top level", "[x]", kStrFileSyntaxError},
        {"reference at top level", "(1)", kStrFileSyntaxError},
        {"stray character", "\xa7[s]\n1 x", kStrFileSyntaxError},
        {"empty input", "", kStrFileOk},
    };
    for (const ResultCase &c : cases) {
        StrFile f {QString()};
        StrSrcRes src;
        EXPECT_EQ(src.mbLoad(f, QByteArray(c.text)), c.result) << c.label;
    }
    // A text longer than 4,095 characters.
    StrFile f {QString()};
    StrSrcRes src;
    // The closing bracket is there, but 4096 characters are one too many, and the result is the
    // same code as for a text that never ends. With 4095 the text is accepted.
    EXPECT_EQ(src.mbLoad(f, "\xa7[s]\n1 [" + QByteArray(4096, 'x') + "]"), kStrFileEofInToken);
    StrFile g {QString()};
    EXPECT_EQ(src.mbLoad(g, "\xa7[s]\n1 [" + QByteArray(4095, 'x') + "]"), kStrFileOk);
}

TEST(StrFile, WhatWasReadBeforeAnErrorStays)
{
    StrFile f {QString()};
    StrSrcRes src;
    EXPECT_EQ(src.mbLoad(f, "\xa7[s]\n1 [kept]\n\n2[bad]"), kStrFileSyntaxError);
    EXPECT_EQ(f.moGetStringEx(1, QStringLiteral("s")), QStringLiteral("kept"));
    int line = 0, entry = 0;
    f.mvGetErrorPosition(&line, &entry);
    EXPECT_EQ(line, 4);
    EXPECT_EQ(entry, 2);
}

TEST(StrFile, MissingFileGivesOne)
{
    StrFile f {QString()};
    StrSrcFile src;
    EXPECT_EQ(src.mbLoad(f, hs::test::freshDir() + QStringLiteral("/none.lan")), kStrFileCannotOpen);
}

TEST(StrFile, ProductDisplayNameReplacesVelmora)
{
    // The name given here takes the place of the word Velmora wherever it stands in a string; with
    // an empty name the word stays.
    StrFile named {QStringLiteral("Tarnwick Zef")};
    StrFile plain {QString()};
    for (StrFile *f : {&named, &plain})
        ASSERT_EQ(loadText(*f, QStringLiteral("\u00a7[s]\n1 [About Velmora and Velmora]")), kStrFileOk);
    EXPECT_EQ(named.moGetStringEx(1, QStringLiteral("s")), QStringLiteral("About Tarnwick Zef and Tarnwick Zef"));
    EXPECT_EQ(plain.moGetStringEx(1, QStringLiteral("s")), QStringLiteral("About Velmora and Velmora"));
}

TEST(StrFile, ReferenceCyclesEndInNull)
{
    StrFile f {QString()};
    // Three kinds of circle: 1 and 2 refer to each other, 3 refers to itself, and 4 goes through
    // section t and back. Loading accepts them, and fetching must end with null instead of going
    // round for ever.
    ASSERT_EQ(loadText(f, QStringLiteral("\u00a7[s]\n1 (2)\n2 (1)\n3 (3)\n4 (1) [t]\n\u00a7[t]\n1 (4) [s]")),
              kStrFileOk);
    EXPECT_TRUE(f.moGetStringEx(1, QStringLiteral("s")).isNull());
    EXPECT_TRUE(f.moGetStringEx(3, QStringLiteral("s")).isNull());
    EXPECT_TRUE(f.moGetStringEx(4, QStringLiteral("s")).isNull());
}

TEST(StrFile, ResourceCrLfParsesLikeLf)
{
    StrFile a {QString()};
    StrFile b {QString()};
    StrSrcRes sa, sb;
    ASSERT_EQ(sa.mbLoad(a, "\xa7[s]\r\n1 [two\r\nlines]\r\n"), kStrFileOk);
    ASSERT_EQ(sb.mbLoad(b, "\xa7[s]\n1 [two\nlines]\n"), kStrFileOk);
    EXPECT_EQ(a.moGetStringEx(1, QStringLiteral("s")), QStringLiteral("two\nlines"));
    EXPECT_EQ(a.moGetStringEx(1, QStringLiteral("s")), b.moGetStringEx(1, QStringLiteral("s")));
}

TEST(StrFile, EnumerationAndStandardValues)
{
    StrFile f {QString()};
    ASSERT_EQ(loadText(f, QStringLiteral("\u00a7[7]\n0 [Surface]\n2 [matte]\n1 [Gloss]\n3 [Matte]\n\u00a7[8]\n")),
              kStrFileOk);
    // A null name asks for the first section. moGetNextSectionName moves pos on and leaves it null
    // after the last one, which ends the loop. Section 8 is listed although it is empty.
    StrFile::SectionPos pos = f.mpoFindSection(nullptr);
    QStringList names;
    while (pos)
        names << f.moGetNextSectionName(pos);
    EXPECT_EQ(names, QStringList({QStringLiteral("7"), QStringLiteral("8")}));

    const QString seven = QStringLiteral("7");
    StrFile::SectionPos sec = f.mpoFindSection(&seven);
    ASSERT_TRUE(sec);
    EXPECT_EQ(f.miGetStringCount(sec), 4);
    int number = -1;
    // In the text matte (2) stands before Gloss (1), but index 1 gives Gloss, so the index does
    // not follow the order of the text. Valid indexes run from 0 to the count less one.
    EXPECT_EQ(f.moGetStringAt(sec, 1, &number), QStringLiteral("Gloss"));
    EXPECT_EQ(number, 1);
    EXPECT_TRUE(f.moGetStringAt(sec, 4, &number).isNull());
    const QString unknown = QStringLiteral("9");
    EXPECT_EQ(f.mpoFindSection(&unknown), nullptr);

    QString text;
    EXPECT_TRUE(hs::stdValueText(f, 7, 3, &text));
    EXPECT_EQ(text, QStringLiteral("Matte"));
    EXPECT_FALSE(hs::stdValueText(f, 7, 0, &text)) << "string 0 is the list name";
    EXPECT_FALSE(hs::stdValueText(f, 9, 1, &text));
    // Case is ignored, so both matte (2) and Matte (3) fit, and 2 comes first.
    EXPECT_EQ(hs::stdFindValue(f, 7, QStringLiteral("MATTE")), 2) << "first in enumeration order";
    // String 0 names the list and is not a value, so 0 is free to mean that nothing was found. An
    // unknown list gives 0 as well.
    EXPECT_EQ(hs::stdFindValue(f, 7, QStringLiteral("surface")), 0);
    EXPECT_EQ(hs::stdFindValue(f, 9, QStringLiteral("Gloss")), 0);
}

} // namespace

#include "platform/paths.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"

namespace {

// Walks through the places the folder can come from: a configured LanFileDir wins, then LanFiles
// under Location, then LanFiles under the program's folder. Each value is deleted again so that
// the next place gets its turn.
TEST(StrFileSettings, StandardValuesPathAndProductName)
{
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("LanFileDir"), QStringLiteral("/opt/zef/LanFiles/")));
    // The configured folder already ends in a slash, and the path must not get a second one.
    EXPECT_EQ(goGetStdValFilePath(), QStringLiteral("/opt/zef/LanFiles/StdVal_GB.Lan"));
    // Without a configured folder: the "LanFiles" folder of the
    // installation, else of the program's folder, written with "/".
    ASSERT_TRUE(machine.mbDeleteValue(QStringLiteral("LanFileDir")));
    EXPECT_EQ(goGetStdValFilePath(), hs::programFolder() + QStringLiteral("/LanFiles/StdVal_GB.Lan"));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), QStringLiteral("/opt/zef")));
    EXPECT_EQ(goGetStdValFilePath(), QStringLiteral("/opt/zef/LanFiles/StdVal_GB.Lan"));
    ASSERT_TRUE(machine.mbDeleteValue(QStringLiteral("Location")));

    EXPECT_TRUE(StrFile().productDisplayName().isEmpty());
    ASSERT_TRUE(machine.mbSetString(QString(), QStringLiteral("Tarnwick Zef")));
    // A StrFile made without a name takes the product's name from the registry when it is
    // constructed, so it has to be created after the value is set.
    StrFile named;
    EXPECT_EQ(named.productDisplayName(), QStringLiteral("Tarnwick Zef"));
    machine.mvClose();
    // Removes the whole key so that later tests do not find this product name.
    RegDeleteTree(HKEY_LOCAL_MACHINE, hs::productRootKey());
}

} // namespace
