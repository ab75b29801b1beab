// Serial-number definitions: edited fields into a definition, the data block
// of an export file, and the two data sources (the vault's counter rule, an
// export document that refuses the write).

#include "modules/numbering/relicbox/sernodef.h"

#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"
#include "testsupport/treeworld.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"

#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

using namespace relicbox;

namespace {

// Follows a serial-number definition from edited text to a stored record, and through the byte
// block of an export file and back. The first three tests need no vault: they fill definitions,
// read and damage blocks, and save into a document that refuses. counterRule then saves through
// the database source and reads the record back separately, so it checks what was stored and not
// just what the source remembers. It runs on the TreeWorld vault and on a private PostgreSQL
// server.
QStringList valuesOf(const SerNoDef &def)
{
    QStringList out;
    for (const SpStr &v : def.moValues)
        out << v.moGetText();
    return out;
}

// An export document that refuses every item.
class RefusingDoc final : public ExportFileDocument
{
public:
    bool mbSave() override { return false; }
    void mvSetModified() override {}
    // The refusal the test depends on: a save through this document fails here. The other
    // overrides only complete the interface, and the document lists no items.
    HRESULT mhAddItem(ObjectFileItem *, VaultInfo *) override { return E_VONK_IO_ERROR; }
    HRESULT mhRemoveItem(const QString &, ObjectFileItemTypeID) override { return S_FALSE; }
    int miReserved() override { return 0; }
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
    ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }
};

} // namespace

TEST(SerNoDef, EditedFieldsAreSplitAndCut)
{
    struct Case
    {
        const char *text;
        QStringList values;
    };
    // Text is split at line breaks and each value is trimmed, so " x \r\n y" gives "x" and "y"
    // with no carriage return left. A blank line counts as a value, and so does the end after a
    // final break: "a\nb\n" gives three values. Wholly empty text gives none, not one empty value.
    const QList<Case> cases = {
        {"a\n\nb", {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"a\nb\n", {QStringLiteral("a"), QStringLiteral("b"), QString()}},
        {" x \r\n y", {QStringLiteral("x"), QStringLiteral("y")}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SerNoDef def = gvNewSerNoDef();
        // Leftover data from another kind, which filling the definition as a list has to clear.
        def.moData = QStringLiteral("old");
        gvFillSerNoDef(def, QStringLiteral("L"), sntList, QString::fromUtf8(c.text), false);
        EXPECT_EQ(valuesOf(def), c.values) << c.text;
        EXPECT_TRUE(def.moData.moGetText().isEmpty());
    }
    SerNoDef def = gvNewSerNoDef();
    EXPECT_EQ(def.moName.moGetText(), QStringLiteral("New Serial Number"));
    // Both texts are longer than allowed: the name is cut from 60 to 50 characters and the single
    // value from 400 to 300.
    gvFillSerNoDef(def, QString(60, QLatin1Char('n')), sntList, QString(400, QLatin1Char('v')), true);
    EXPECT_EQ(def.moName.moGetText().size(), 50);
    ASSERT_EQ(def.moValues.GetCount(), 1);
    EXPECT_EQ(def.moValues.GetHead().moGetText().size(), 300);
    // The same definition is refilled as a string. The text now goes to moData, cut to 300, and
    // the value left from the list must disappear.
    gvFillSerNoDef(def, QStringLiteral("S"), sntString, QString(400, QLatin1Char('d')), true);
    EXPECT_EQ(def.moData.moGetText().size(), 300);
    EXPECT_EQ(def.moValues.GetCount(), 0);
}

TEST(SerNoDef, BlockRoundTripsAndRefusesWhatItCannotBe)
{
    SerNoDef def;
    def.moName = QStringLiteral("Item name, not in the block");
    def.mlType = sntList;
    def.mlUpdateCounter = 1;
    def.mlCounter = 42;
    // A character outside Latin-1 shows that the block keeps Unicode text.
    def.moData = QStringLiteral("Δ-%d");
    def.moValues.AddTail(SpStr(QStringLiteral("one")));
    // An empty value at the end must come back as an entry of its own, since it is a number the
    // generator gives out.
    def.moValues.AddTail(SpStr(QString()));
    QByteArray block;
    ASSERT_TRUE(gbWriteSerNoBlock(def, block));
    SerNoDef back;
    // The block carries no name, so whoever reads it sets the name, and the reader must leave it
    // alone.
    back.moName = QStringLiteral("From the item");
    ASSERT_EQ(ghReadSerNoBlock(block, back), S_OK);
    EXPECT_EQ(back.moName.moGetText(), QStringLiteral("From the item"));
    EXPECT_EQ(back.mlType, sntList);
    EXPECT_EQ(back.mlUpdateCounter, 1);
    EXPECT_EQ(back.mlCounter, 42);
    EXPECT_EQ(back.moData.moGetText(), QStringLiteral("Δ-%d"));
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
    EXPECT_EQ(valuesOf(back), (QStringList {QStringLiteral("one"), QString()}));

    // Version 2, and a value count beyond the bytes left.
    QByteArray v2 = block;
    // The version is the first number, stored low byte first, so changing byte 0 turns 1 into 2.
    // The change is made on a copy because block is used again below.
    v2[0] = 2;
    EXPECT_EQ(ghReadSerNoBlock(v2, back), E_VONK_IO_ERROR);
    QByteArray big;
    hs::ArchiveWriter w(&big);
    for (std::int32_t v : {1, 0, 4})
        w.writeInt32(v);
    w.writeString(QString());
    w.writeInt32(1);
    // The value count, with no bytes behind it. The reader has to refuse it rather than believe a
    // million values follow.
    w.writeInt32(1000000);
    EXPECT_EQ(ghReadSerNoBlock(big, back), E_VONK_IO_ERROR);
    // One missing byte is enough for a refusal; here it is cut from the last value, the empty one.
    EXPECT_EQ(ghReadSerNoBlock(block.left(block.size() - 1), back), E_VONK_IO_ERROR);

    // 8-bit strings are read.
    QByteArray narrow;
    // The layout is that of the block built above; only the strings are written in 8-bit form.
    hs::ArchiveWriter n(&narrow);
    for (std::int32_t v : {1, 0, 1})
        n.writeInt32(v);
    n.writeAnsiString(QStringLiteral("SN-%04d"));
    n.writeInt32(7);
    n.writeInt32(1);
    n.writeAnsiString(QStringLiteral("x"));
    ASSERT_EQ(ghReadSerNoBlock(narrow, back), S_OK);
    EXPECT_EQ(back.moData.moGetText(), QStringLiteral("SN-%04d"));
    // back still held "one" and an empty value from the first read, so a successful read replaces
    // the values and does not add to them.
    EXPECT_EQ(valuesOf(back), QStringList {QStringLiteral("x")});
}

TEST(SerNoDef, FailedExportWriteLeavesTheDefinition)
{
    SerNoDef def = gvNewSerNoDef();
    def.moName = QStringLiteral("Tags");
    def.moData = QStringLiteral("T-%d");
    RefPtr<ExportFileDocument> doc(new RefusingDoc);
    SerNoDlgCallbackFile source(def, doc.get());
    // Name, text and counter all differ from the present ones, so a field changed before the
    // document refused would show below. The document's own error code must come back.
    EXPECT_EQ(source.mhSave(QStringLiteral("Renamed"), sntList, QStringLiteral("a\nb"), 9), E_VONK_IO_ERROR);
    EXPECT_EQ(source.definition().moName.moGetText(), QStringLiteral("Tags"));
    EXPECT_EQ(source.definition().moData.moGetText(), QStringLiteral("T-%d"));
    // Still the 1 that gvNewSerNoDef gives, not the 9 passed to the failed save.
    EXPECT_EQ(source.definition().mlCounter, 1);
    EXPECT_EQ(source.definition().moValues.GetCount(), 0);
}

// The vault's counter is replaced only when the dialog changed it; list
// values are stored in order, a final line break giving an empty last one.
static void counterRule(VaultInfo *vault)
{
    SerNoDef def = gvNewSerNoDef();
    def.mlCounter = 100;
    def.mlUpdateCounter = 1;
    auto *serials = vault->mpoGetSpMgr(1)->mpoGetSp<SpSerialNo>();
    // The store also fills in def.mlID, which the source and the later lookup by id depend on.
    ASSERT_EQ(serials->mhUpdateSerNoDef(def, 2, false, SpStr()), S_OK);

    SerNoDlgCallbackDb source(def, vault);
    QString name, data;
    long type = 0;
    std::int64_t counter = 0;
    QStringList addIns;
    ASSERT_EQ(source.mhGet(name, type, data, counter, addIns), S_OK);
    EXPECT_EQ(counter, 100);
    ASSERT_EQ(source.mhSave(QStringLiteral("Batches"), sntList, QStringLiteral("a\nb\n"), std::nullopt), S_OK);
    // No counter was passed, so the save must clear the update flag, although the definition came
    // in with it set to 1. Otherwise the vault would take a counter that nobody edited.
    EXPECT_EQ(source.definition().mlUpdateCounter, 0);
    SerNoDef stored;
    // The record is looked up by id alone; the other fields are filled by the call.
    stored.mlID = def.mlID;
    ASSERT_EQ(serials->mhGetSerNoDef(stored), S_OK);
    EXPECT_EQ(stored.mlCounter, 100);
    EXPECT_EQ(valuesOf(stored), (QStringList {QStringLiteral("a"), QStringLiteral("b"), QString()}));
    // A counter that is passed replaces the stored one even when it is lower, here 7 after 100.
    ASSERT_EQ(source.mhSave(QStringLiteral("Batches"), sntList, QStringLiteral("a"), 7), S_OK);
    ASSERT_EQ(serials->mhGetSerNoDef(stored), S_OK);
    EXPECT_EQ(stored.mlCounter, 7);
    // Read back as a list, the values are joined by line breaks.
    ASSERT_EQ(source.mhGet(name, type, data, counter, addIns), S_OK);
    // One value is read back without a line break after it, so saving the text again would not add
    // an empty value.
    EXPECT_EQ(data, QStringLiteral("a"));
    EXPECT_EQ(name, QStringLiteral("Batches"));
}

class SerNoVault : public treetest::TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
};

TEST_F(SerNoVault, SavingWithoutACounterChangeKeepsTheStoredCounter)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    counterRule(vault);
}

TEST(SerNoPostgres, SavingWithoutACounterChangeKeepsTheStoredCounter)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    // Has to outlive the vault connected to it, hence declared first.
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgSerDef"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    alertpane::ScriptedScope prompter;
    counterRule(vault.get());
}
