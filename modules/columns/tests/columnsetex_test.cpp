/*
 * Checks the binary form of a column set by writing sets and reading them back, and by feeding the
 * reader bytes built by hand. Written sets go through a buffer whose bytes a second buffer reads,
 * and a successful read must use them all. Variables travel inside the blob as definitions, so the
 * writer needs them from the buffer's list or from the set itself, and the reader gives them
 * temporary negative ids. Hand-made bytes cover what the writer does not produce here: older
 * versions, damaged counts and lengths, and texts over the limit.
 */
#include "modules/columns/columnsetex.h"

#include "platform/hresult_codes.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Hand-made blob bytes.
struct Bytes
{
    // Both appenders return the object itself, so a blob can be written as one chain in the order
    // the reader takes it.
    QByteArray b;
    Bytes &i(std::int32_t v)
    {
        char x[4];
        // Numbers are 32-bit little-endian whatever the machine, so 3 becomes the bytes 03 00 00
        // 00.
        qToLittleEndian<qint32>(v, x);
        b.append(x, 4);
        return *this;
    }
    Bytes &t(const char *latin1)
    {
        // A text is its byte count followed by the bytes, with no terminator. An empty text is
        // therefore just four zero bytes.
        const QByteArray s(latin1);
        i(std::int32_t(s.size()));
        b.append(s);
        return *this;
    }
};

// Appends a column whose position is the count before it was added, and returns it so that a test
// can look at it after the write.
ColumnInfo *addColumn(ColumnSet &set, std::int32_t kind, std::int32_t varId, const QString &header)
{
    auto *c = new ColumnInfo;
    c->mlPosition = set.moColumns.GetCount();
    c->mlKind = kind;
    c->mlVariableID = varId;
    c->moHeader = header;
    c->mlWidth = 80;
    set.moColumns.AddTail(c);
    return c;
}

// Fills more than the name, with a mandatory flag and one attribute with one extension, so that a
// reader losing its place inside a variable block would be noticed.
VarDefData makeVar(std::int32_t id, const QString &name)
{
    VarDefData v;
    v.mlID = id;
    v.moName = name;
    v.mlType = 1;
    v.mbMandatory = true;
    auto *a = new AttribDefData;
    a->moName = QStringLiteral("CustomProperty");
    a->moSecondName = name;
    a->moExtensions.AddTail(SpStr(QStringLiteral("*")));
    v.moAttributes.AddTail(a);
    return v;
}

// Returns the first failing code from the write or the read. The write may change the set passed
// in, which is why it is not const.
HRESULT roundTrip(ColumnBufferFile &out, ColumnSetEx &in, ColumnSetEx &back)
{
    const HRESULT hr = ghWriteColumnSet(out, in);
    if (FAILED(hr))
        return hr;
    ColumnBufferFile reader(out.moBytes());
    const HRESULT rr = ghLoadColumnSet(reader, back);
    // Bytes left over mean that writer and reader disagree on the layout, even if every field
    // looked plausible.
    if (SUCCEEDED(rr) && reader.mlBytesLeft() != 0)
        return E_UNEXPECTED;
    return rr;
}

} // namespace

TEST(ColumnSetBlob, EmptySetIs36BytesPlusItsTexts)
{
    ColumnSetEx set;
    set.moName = QStringLiteral("Results");
    set.moSecondText = QStringLiteral("ab");
    set.mlSortColumn = 2;
    set.mlSortOrder = 1;
    set.mbySearchCard = 1;
    ColumnBufferFile file;
    ColumnSetEx back;
    ASSERT_EQ(roundTrip(file, set, back), S_OK);
    // The 36 bytes are nine numbers of four bytes: the version, two text lengths, four settings
    // and two column counts. The texts add 7 and 2 bytes, giving 45.
    EXPECT_EQ(file.moBytes().size(), 36 + 7 + 2);
    EXPECT_EQ(back.moName, QStringLiteral("Results"));
    EXPECT_EQ(back.moSecondText, QStringLiteral("ab"));
    EXPECT_EQ(back.mlSortColumn, 2);
    EXPECT_EQ(back.mlSortOrder, 1);
    EXPECT_EQ(back.mbySearchCard, 1);
    EXPECT_EQ(back.mbyLocalize, 0);
    EXPECT_EQ(back.moColumns.GetCount(), 0);
    EXPECT_EQ(back.moStandardColumns.GetCount(), 0);
}

// Columns 0 and 1 use variable 7 and must share one carried definition; column 2 uses variable 9
// and gets its own, although the two names differ only in case.
TEST(ColumnSetBlob, ColumnsOfOneVariableShareOneCarriedVariable)
{
    ColumnSetEx set;
    set.moName = QStringLiteral("Files");
    addColumn(set, ColumnInfo::kVariable, 7, QStringLiteral("Part"));
    addColumn(set, ColumnInfo::kReferenceVariable, 7, QStringLiteral("Part (ref)"));
    addColumn(set, ColumnInfo::kVariable, 9, QStringLiteral("part lower"));
    ColumnInfo *builtin = addColumn(set, 5, -5, QStringLiteral("Size"));
    auto *std0 = new ColumnInfo;
    std0->mlKind = 3;
    std0->mlVariableID = 12;
    std0->moHeader = QStringLiteral("Name");
    std0->moConfigurations.AddTail(SpStr(QStringLiteral("Default")));
    set.moStandardColumns.AddTail(std0);

    const VarDefData part = makeVar(7, QStringLiteral("Part"));
    const VarDefData lower = makeVar(9, QStringLiteral("part")); // differs only in case
    ColumnBufferFile file;
    // The writer looks up variable ids here. The buffer holds only pointers, so both definitions
    // must outlive the write.
    file.moVariables = {&part, &lower};
    ColumnSetEx back;
    ASSERT_EQ(roundTrip(file, set, back), S_OK);
    // The write changes the source set too: this column went in with -5.
    EXPECT_EQ(builtin->mlVariableID, 0) << "a built-in column is written with variable id 0";

    ASSERT_EQ(back.moColumns.GetCount(), 4);
    std::vector<const ColumnInfo *> cols;
    for (const ColumnInfo *c : back.moColumns)
        cols.push_back(c);
    // Temporary ids count down from -1 in order of first use, so variable 7 becomes -1 and
    // variable 9 becomes -2.
    EXPECT_EQ(cols[0]->mlVariableID, -1);
    EXPECT_EQ(cols[1]->mlVariableID, -1);
    EXPECT_EQ(cols[2]->mlVariableID, -2);
    EXPECT_EQ(cols[3]->mlVariableID, 0);
    EXPECT_EQ(cols[1]->moHeader, QStringLiteral("Part (ref)"));
    ASSERT_EQ(back.miGetVarCount(), 2);
    EXPECT_EQ(back.mpoGetVar(0)->moName, QStringLiteral("Part"));
    EXPECT_TRUE(back.mpoGetVar(0)->mbMandatory);
    ASSERT_EQ(back.mpoGetVar(0)->moAttributes.GetCount(), 1);
    EXPECT_EQ(back.mpoGetVar(0)->moAttributes.GetHead()->moName, QStringLiteral("CustomProperty"));
    ASSERT_EQ(back.moStandardColumns.GetCount(), 1);
    // Standard columns carry no variable definition, so their id passes through unchanged.
    EXPECT_EQ(back.moStandardColumns.GetHead()->mlVariableID, 12);
    EXPECT_EQ(back.moStandardColumns.GetHead()->moConfigurations.GetCount(), 1);

    // Written again outside a vault, the carried definitions serve the
    // temporary ids, and a copy owns its own variables.
    ColumnSetEx copy(back);
    ColumnBufferFile again;
    ColumnSetEx back2;
    ASSERT_EQ(roundTrip(again, copy, back2), S_OK);
    EXPECT_EQ(back2.miGetVarCount(), 2);
    EXPECT_NE(copy.mpoGetVar(0), back.mpoGetVar(0));
}

TEST(ColumnSetBlob, UnknownVariableFailsTheWriteWithTheStreamsCode)
{
    ColumnSetEx set;
    // Variable 44 is neither in the buffer's list nor carried by the set. The write must fail
    // rather than produce a column without its definition.
    addColumn(set, ColumnInfo::kVariable, 44, QStringLiteral("Gone"));
    ColumnBufferFile file;
    EXPECT_EQ(ghWriteColumnSet(file, set), E_VONK_INVALID_ID);
}

TEST(ColumnSetBlob, TextLimitsAndLengths)
{
    struct Row
    {
        const char *name;
        QByteArray header;
        HRESULT expected;
    };
    const Row rows[] = {
        {"255 characters", QByteArray(255, 'h'), S_OK},
        {"256 characters", QByteArray(256, 'h'), E_FAIL},
    };
    for (const Row &row : rows) {
        Bytes b;
        // A version 3 blob by hand: the texts and four settings, then a count of 1 for the
        // standard columns, whose first fields follow.
        b.i(3).t("S").t("").i(0).i(-1).i(-1).i(0).i(1).i(0).i(9).i(0);
        // The header under test sits in the middle of the column. The last zero is the count of
        // ordinary columns, which come after the standard ones.
        b.t(row.header.constData()).i(0).i(50).i(0).i(0).i(0);
        ColumnBufferFile file(b.b);
        ColumnSetEx set;
        EXPECT_EQ(ghLoadColumnSet(file, set), row.expected) << row.name;
        if (row.expected == S_OK) {
            EXPECT_EQ(set.moStandardColumns.GetHead()->moHeader.moGetText().size(), 255);
        }
    }
    // A negative text length, a negative count, a count beyond the bytes
    // left, a bad version and a truncated blob all fail.
    const QByteArray bad[] = {
        Bytes().i(3).i(-1).b,
        Bytes().i(3).t("S").t("").i(0).i(0).i(0).i(0).i(-3).b,
        Bytes().i(3).t("S").t("").i(0).i(0).i(0).i(0).i(0x10000000).b,
        Bytes().i(4).t("S").t("").b,
        Bytes().i(3).t("S").t("").i(0).b,
    };
    // Only failure is required, not a particular code. The huge count, 0x10000000, has to be
    // turned down against the bytes that are left instead of being looped over.
    for (const QByteArray &bytes : bad) {
        ColumnBufferFile file(bytes);
        ColumnSetEx set;
        EXPECT_TRUE(FAILED(ghLoadColumnSet(file, set))) << bytes.toHex().constData();
    }
}

TEST(ColumnSetBlob, OlderVersionsReadTheirColumnLayout)
{
    // Versions 1 and 2: header, look-up mode, kind, position, flags, width,
    // variable block for kind 0, configurations.
    for (std::int32_t version : {1, 2}) {
        Bytes b;
        // After the two texts a single number leads straight to the columns, where version 3 has
        // several settings and two counts.
        b.i(version).t("Old").t("").i(1);
        b.t("Number").i(0).i(0).i(0).i(1).i(60);
        // The variable block starts with its name and includes type 2; the final zero is the
        // column's count of configurations.
        b.t("DocNo").i(0).i(1).i(2).i(0).i(0);
        ColumnBufferFile file(b.b);
        ColumnSetEx set;
        ASSERT_EQ(ghLoadColumnSet(file, set), S_OK) << version;
        EXPECT_EQ(set.mbySearchCard, 1);
        EXPECT_EQ(set.mbyLocalize, 1);
        ASSERT_EQ(set.moColumns.GetCount(), 1);
        const ColumnInfo *c = set.moColumns.GetHead();
        // Both blobs store look-up mode 0. Version 1 turns it into 2, while version 2 keeps it as
        // stored.
        EXPECT_EQ(c->mlLookupMode, version == 1 ? 2 : 0);
        EXPECT_EQ(c->mlVariableID, -1);
        EXPECT_EQ(c->mlWidth, 60);
        EXPECT_EQ(set.mpoGetVar(0)->mlType, 2);
        EXPECT_TRUE(set.mpoGetVar(0)->mbUnique);
    }
}

TEST(ColumnSetBlob, TextOutsideTheCodePageWarnsAndKeepsItsUnitCount)
{
    ColumnSetEx set;
    // Six characters, of which the code page has the sharp s but not the last one. That one is
    // written as a single question mark, so the length stays six, and the loss is reported as a
    // warning while the write succeeds.
    set.moName = QStringLiteral(u"Ma\u00DFe \u4E2D");
    ColumnBufferFile file;
    ColumnSetEx back;
    ASSERT_EQ(roundTrip(file, set, back), S_OK);
    ASSERT_EQ(file.moWarnings.size(), 1);
    EXPECT_TRUE(file.moWarnings.first().contains(QStringLiteral(u"\u4E2D")));
    EXPECT_EQ(back.moName, QStringLiteral(u"Ma\u00DFe ?"));
}
