// The reference-counted wide string (sharing, copy on change, handed-out
// buffers, narrow copies, parts and GUIDs) and the plain text holder with
// its replacements and message values.
#include "shared/infra/str.h"
#include "shared/infra/wstr.h"

#include "platform/com.h"
#include "platform/guid.h"
#include "platform/hresult_codes.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(WStr, CopiesShareUntilOneChanges)
{
    // Five characters long, so the index checks further down have 4 as the last valid position.
    WStr a(QStringLiteral("Vault"));
    WStr b = a;
    // One record: the narrow copy made through one is the other's too.
    EXPECT_EQ(a.mpcGetNarrow(), b.mpcGetNarrow());
    // The change must first give `b` a record of its own, or `a` would turn into "Vault A" too.
    // The narrow copy both used until now holds the old text, so `b` also has to make a new one.
    b.mvAppend(" A");
    EXPECT_EQ(a.toQString(), QStringLiteral("Vault"));
    EXPECT_EQ(b.toQString(), QStringLiteral("Vault A"));
    EXPECT_STREQ(b.mpcGetNarrow(), "Vault A");

    WStr c = a;
    c.mvMakeUpper();
    // Valid positions run from 0 to length - 1. With five characters, 5 names the terminator and
    // is refused just like -1, and a refused call leaves the text alone: only the first letter of
    // "VAULT" changes, giving "vAULT".
    EXPECT_TRUE(c.mbSetAt(0, u'v'));
    EXPECT_FALSE(c.mbSetAt(5, u'x'));
    EXPECT_FALSE(c.mbSetAt(-1, u'x'));
    EXPECT_EQ(c.toQString(), QStringLiteral("vAULT"));
    EXPECT_STREQ(a.mpcGetNarrow(), "Vault");

    WStr moved = std::move(c);
    WStr fromMoved = c; // a moved-from string still copies, as empty
    EXPECT_EQ(moved.toQString(), QStringLiteral("vAULT"));
    EXPECT_TRUE(fromMoved.isEmpty());
}

TEST(WStr, HandedOutBufferIsNeverShared)
{
    WStr a(QStringLiteral("ab"));
    // This second owner makes the record shared, so the buffer handed out next has to come from a
    // separate copy.
    const WStr before = a;
    // Room for 8 characters means 9 units with the terminator, which is why buf[8] may be read and
    // must be zero.
    char16_t *buf = a.mpGetBuffer(8);
    ASSERT_NE(buf, nullptr);
    EXPECT_TRUE(a.isBufferHandedOut());
    EXPECT_EQ(before.toQString(), QStringLiteral("ab")) << "the shared record was left to the copy";
    EXPECT_EQ(buf[0], u'a');
    EXPECT_EQ(buf[8], u'\0');
    // Three units: 'H', 'i' and the terminator. The string is not told about the write, so the
    // length of 2 has to be found by looking for the terminator in the buffer.
    std::memcpy(buf, u"Hi", 3 * sizeof(char16_t));
    EXPECT_EQ(a.miGetLength(), 2);
    EXPECT_STREQ(a.mpcGetNarrow(), "Hi");

    WStr copy = a; // copies the text: `a` may still be written through buf
    // A narrow copy "Hi" already exists at this point and no method call announces this write.
    // While the buffer is handed out, the narrow text therefore has to be made afresh on each
    // request.
    buf[0] = u'N';
    EXPECT_EQ(a.toQString(), QStringLiteral("Ni"));
    EXPECT_STREQ(a.mpcGetNarrow(), "Ni") << "the narrow copy follows writes through the buffer";
    EXPECT_EQ(copy.toQString(), QStringLiteral("Hi"));
    EXPECT_FALSE(copy.isBufferHandedOut());

    // Requests that cannot be met return null and change nothing.
    EXPECT_EQ(copy.mpGetBuffer(-1), nullptr);
    EXPECT_EQ(copy.mpGetBuffer(WStr::kMaxBuffer + 1), nullptr);
    EXPECT_EQ(copy.toQString(), QStringLiteral("Hi"));
    // A refused request must not leave the string marked as handed out, or later copies of it
    // would stop sharing.
    EXPECT_FALSE(copy.isBufferHandedOut());
}

TEST(WStr, ConstructionPartsAndNarrowCopies)
{
    EXPECT_EQ(WStr(u"abcdef", 3).toQString(), QStringLiteral("abc"));
    EXPECT_EQ(WStr(u"ab", 10).toQString(), QStringLiteral("ab")) << "a count stops at the terminator";
    // Narrow text is read as Windows-1252, where 0x80 is the euro sign; Latin-1 would give a
    // control character there. The conversion back turns the euro sign into 0x80 again and puts
    // '?' for the check mark, which has no place in that code page.
    EXPECT_EQ(WStr("caf\xe9 \x80").toQString(), QStringLiteral("caf\u00e9 \u20ac"));
    EXPECT_TRUE(WStr(static_cast<const char *>(nullptr)).isEmpty());
    EXPECT_STREQ(WStr(QStringLiteral("\u20acuro \u2713")).mpcGetNarrow(), "\x80uro ?");

    const WStr s(QStringLiteral("Card1"));
    struct Slice
    {
        const char *name;
        WStr got;
        const char *want;
    };
    // Out-of-range requests are clamped, not refused. For the five characters of "Card1", moMid(3,
    // 50) has only two left and gives "d1", while a start at 5 or beyond gives an empty string, as
    // does a negative count for moLeft.
    const Slice slices[] = {
        {"left 2", s.moLeft(2), "Ca"},           {"left beyond", s.moLeft(9), "Card1"},
        {"left negative", s.moLeft(-1), ""},     {"mid 1,2", s.moMid(1, 2), "ar"},
        {"mid to end", s.moMid(3), "d1"},        {"mid count beyond", s.moMid(3, 50), "d1"},
        {"mid start at end", s.moMid(5, 1), ""}, {"mid start beyond", s.moMid(9, 1), ""},
        {"right 2", s.moRight(2), "d1"},         {"right beyond", s.moRight(9), "Card1"},
    };
    for (const Slice &p : slices)
        EXPECT_EQ(p.got.toQString(), QString::fromLatin1(p.want)) << p.name;

    WStr f;
    f.mvFormat(QStringLiteral("%s-%04d"), QStringLiteral("No"), 7);
    EXPECT_EQ(f.toQString(), QStringLiteral("No-0007"));
    // Formatting 2000 characters is cut at kMaxFormatted and still leaves a usable string.
    f.mvFormat(QStringLiteral("%s"), QString(2000, QLatin1Char('x')));
    EXPECT_EQ(f.miGetLength(), WStr::kMaxFormatted);

    EXPECT_LT(WStr(QStringLiteral("a")), WStr(QStringLiteral("b")));
    EXPECT_GE(WStr(QStringLiteral("b")), WStr(QStringLiteral("a")));
    EXPECT_EQ(WStr(QStringLiteral("same")), WStr(QStringLiteral("same")));
    EXPECT_NE(WStr(QStringLiteral("same")), WStr(QStringLiteral("other")));
}

TEST(WStr, GuidTexts)
{
    const Guid g = Guid::literal("{8856F961-340A-11D0-A96B-00C04FD705A2}");
    const WStr text(g);
    EXPECT_EQ(text.toQString(), QStringLiteral("{8856F961-340A-11D0-A96B-00C04FD705A2}"));
    Guid back;
    EXPECT_EQ(text.mhToGuid(back), S_OK);
    EXPECT_EQ(back, g);
    // Reading accepts lower-case digits, although the text made from a Guid has upper-case ones.
    EXPECT_EQ(WStr(QStringLiteral("{8856f961-340a-11d0-a96b-00c04fd705a2}")).mhToGuid(back), S_OK);
    EXPECT_EQ(back, g);
    // One text lacks the braces, one is a digit short in its last group, and one is empty. The
    // target starts as `g`, so a parser that cleared or partly filled it before failing would
    // show.
    for (const char *bad : {"8856F961-340A-11D0-A96B-00C04FD705A2", "{8856F961-340A-11D0-A96B-00C04FD705A}", ""}) {
        Guid untouched = g;
        EXPECT_EQ(WStr(bad).mhToGuid(untouched), E_INVALIDARG) << bad;
        EXPECT_EQ(untouched, g);
    }
}

TEST(Str, FindAndReplace)
{
    Str s(QStringLiteral("a-b-a"));
    EXPECT_EQ(s.miFind(QStringLiteral("a")), 0);
    EXPECT_EQ(s.miFind(QStringLiteral("a"), 1), 4);
    EXPECT_EQ(s.miFind(QStringLiteral("x")), -1);
    // An empty search text is found at the start, yet miReplace below treats it as nothing to
    // replace. Otherwise it would match at every position.
    EXPECT_EQ(s.miFind(QString()), 0);
    EXPECT_STREQ(s.mpcGetNarrow(), "a-b-a");
    // The search goes on behind the inserted text. If it looked at "aa" again, it would find "a"
    // there for ever.
    EXPECT_EQ(s.miReplace(QStringLiteral("a"), QStringLiteral("aa")), 2);
    EXPECT_EQ(s.text(), QStringLiteral("aa-b-aa"));
    EXPECT_STREQ(s.mpcGetNarrow(), "aa-b-aa") << "a change drops the old narrow copy";
    EXPECT_EQ(s.miReplace(QString(), QStringLiteral("x")), 0);

    struct Case
    {
        const char *name;
        QString text;
        QString to;
        QString want;
        int count;
    };
    // Kept pairs are taken from left to right. In "%%1" the pair uses up both percent signs and
    // leaves a plain "1"; in "%%%1" the pair comes first and "%1" remains, so the row counts one
    // replacement.
    const Case cases[] = {
        {"plain", QStringLiteral("%1 of %1"), QStringLiteral("X"), QStringLiteral("X of X"), 2},
        {"kept pair", QStringLiteral("100%% of %1"), QStringLiteral("X"), QStringLiteral("100%% of X"), 1},
        {"pair does not start %1", QStringLiteral("%%1 and %%%1"), QStringLiteral("X"), QStringLiteral("%%1 and %%X"),
         1},
        // A value that looks like a swap marker stays as given.
        {"value like a marker", QStringLiteral("%% %1"), QStringLiteral("\n0\n"), QStringLiteral("%% \n0\n"), 1},
        {"value holds the kept text", QStringLiteral("%1"), QStringLiteral("50%%"), QStringLiteral("50%%"), 1},
    };
    for (const Case &c : cases) {
        Str t(c.text);
        EXPECT_EQ(t.mvReplaceExcept(QStringLiteral("%1"), c.to, QStringLiteral("%%")), c.count) << c.name;
        EXPECT_EQ(t.text(), c.want) << c.name;
    }

    Str info(QStringLiteral("Add-in '%1' (%%1) loaded: %1"));
    // Despite the name, both free "%1" marks are filled. The guarded "%%1" stays as written and is
    // not shortened to "%1".
    info.mvSubstituteFirstArg(QStringLiteral("Pack"));
    EXPECT_EQ(info.text(), QStringLiteral("Add-in 'Pack' (%%1) loaded: Pack"));
    Str appended(QStringView(u"abcdef"), 2);
    appended.mvAppend(Str(QStringLiteral("Z")));
    EXPECT_EQ(appended.text(), QStringLiteral("abZ"));
}

TEST(Str, DigitFields)
{
    const QString text = QStringLiteral("20240308x1");
    // The position is passed in and out: a good read moves it on by the width, here from 0 to 4
    // and then to 6.
    qsizetype pos = 0;
    EXPECT_EQ(Str(text, pos, 4).text(), QStringLiteral("2024"));
    EXPECT_EQ(Str(text, pos, 2).text(), QStringLiteral("03"));
    EXPECT_EQ(pos, 6);
    struct Bad
    {
        const char *name;
        qsizetype pos;
        int width;
    };
    // The text has 10 characters with 'x' at index 8. Three from 6 are "08x", and from 9 only one
    // is left.
    for (const Bad &b : {Bad {"not a digit", 6, 3}, Bad {"too few left", 9, 2}, Bad {"width above 4", 0, 5},
                         Bad {"width 0", 0, 0}, Bad {"past the end", 11, 1}}) {
        // A copy of the start position, to show that a failed read throws before moving it.
        qsizetype p = b.pos;
        try {
            Str field(text, p, b.width);
            ADD_FAILURE() << b.name << " gave " << field.text().toStdString();
        } catch (const ComError &e) {
            EXPECT_EQ(e.error(), E_FAIL) << b.name;
        }
        EXPECT_EQ(p, b.pos) << b.name;
    }
}

TEST(StrComp, NumbersAndPaddedTexts)
{
    EXPECT_EQ(StrComp(5).text(), QStringLiteral("5"));
    // The width is a minimum and the flag picks zeros or spaces as filler. A longer number such as
    // 1234 in width 2 is never cut.
    EXPECT_EQ(StrComp(5, 3, true).text(), QStringLiteral("005"));
    EXPECT_EQ(StrComp(5, 3, false).text(), QStringLiteral("  5"));
    EXPECT_EQ(StrComp(1234, 2, true).text(), QStringLiteral("1234"));
    // The value lies above the largest signed 32-bit number, so it wraps: 2147950869 - 4294967296
    // = -2147016427.
    EXPECT_EQ(StrComp(0x80072115u).text(), QStringLiteral("-2147016427")) << "a status code reads signed";
    EXPECT_EQ(StrComp(QStringLiteral("ab"), 4).text(), QStringLiteral("  ab"));
    EXPECT_EQ(StrComp(QStringLiteral("abcdef"), 4).text(), QStringLiteral("abcdef"));
    EXPECT_EQ(StrComp(QStringLiteral("ab"), 0).text(), QStringLiteral("ab"));
}

} // namespace
