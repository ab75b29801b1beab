// Card files: what each version holds, the current writer's records, and
// files that must be refused without changing the card.

#include "cards/design/cardfile.h"
#include "cards/design/formview.h"
#include "cards/model/carddoc.h"

#include "modules/columns/columnsetex.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/gditypes.h"
#include "shared/infra/archive.h"

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Hand-made card file bytes, one field at a time as each version lays them
// out (an independent description of the format, not the production writer).
class Crd
{
public:
    // The constructor writes the signature and version at once, so a fixture starts with the two
    // fields that every card file starts with. The order of the calls after it is the order of the
    // bytes: header, then the controls, then the tail.
    explicit Crd(int version, const QString &signature = QStringLiteral("VelmoraCard")) : m_v(version), m_w(&m_b)
    {
        m_w.writeString(signature);
        m_w.writeUInt32(std::uint32_t(version));
    }
    int v() const { return m_v; }
    hs::ArchiveWriter &w() { return m_w; }
    const QByteArray &bytes() const { return m_b; }

    // Card header of a file card called `name`.
    void header(std::uint32_t controls, const QString &name, std::int32_t type = 0)
    {
        // This count only goes into the file; nothing here compares it with the number of
        // control() calls that follow. A test can therefore announce records that do not exist, as
        // the 0x7FFFFFFF case does.
        m_w.writeUInt32(controls);
        m_w.writeInt32(400);
        m_w.writeInt32(300);
        // Below version 8 the header ends after the size, so `type` and `name` are dropped
        // silently. A version 6 fixture built with type 3 holds neither that type nor its name.
        if (m_v >= 8) {
            m_w.writeInt32(type);
            m_w.writeInt32(0);
            m_w.writeString(name);
            m_w.writeBool(true);
            m_w.writeInt32(0); // no result column sets
            // One file extension follows. The load test expects exactly this list from version 8
            // on and an empty one before.
            m_w.writeCount(1);
            m_w.writeString(QStringLiteral("sldprt"));
        }
        if (m_v >= 9)
            m_w.writeInt32(0);
    }
    // One control record.
    void control(std::uint32_t id, std::uint32_t parent, std::int32_t type, const QString &text,
                 std::int32_t special = 0, std::int32_t page = -1)
    {
        // The fields follow each other without tags or lengths of their own, so the reader finds
        // each one only by its position. Moving, adding or resizing one write shifts everything
        // behind it in the file.
        m_w.writeInt32(12345);
        m_w.writeUInt32(id);
        m_w.writeInt32(1);
        m_w.writeString(QStringLiteral("Number"));
        // The rectangle is stored as left, top, right and bottom, not as a width and height: 10,
        // 20, 110, 45 must come back as hs::Rect(10, 20, 110, 45).
        m_w.writeInt32(10);
        m_w.writeInt32(20);
        m_w.writeInt32(110);
        m_w.writeInt32(45);
        m_w.writeString(text);
        m_w.writeInt32(type);
        m_w.writeInt32(0);
        m_w.writeDouble(0);
        m_w.writeDouble(0);
        m_w.writeBool(false);
        m_w.writeBool(false);
        // The parent is the id of another record. Id 1 stands for the card itself, so top-level
        // controls pass 1 and real controls are numbered from 2. The page after it tells which tab
        // page holds the control, with -1 for no page.
        m_w.writeUInt32(parent);
        m_w.writeInt32(page);
        m_w.writeBool(true);
        m_w.writeBool(false);
        // Stored as true because a control from version 1 is expected to read as single-line. The
        // opposite value makes it visible that the field was really read.
        if (m_v >= 2)
            m_w.writeBool(true);
        if (m_v >= 6)
            m_w.writeBool(false);
        m_w.writeString(QString());
        m_w.writeInt32(1);
        m_w.writeInt32(special);
        m_w.writeInt32(0);
        m_w.writeString(QString());
        if (m_v >= 3)
            m_w.writeUInt8(0);
        if (m_v >= 4) {
            m_w.writeInt32(0);
            // A non-empty default value separates a version 4 record that was read from an older
            // one, where the default must stay empty.
            m_w.writeString(QStringLiteral("dflt"));
            m_w.writeInt32(0);
            m_w.writeString(QString());
        }
        if (m_v >= 5) {
            // Height -13, face "Arial" (narrow before version 11).
            QByteArray font(m_v >= 11 ? 92 : 60, '\0');
            // The height is the first number, little-endian: F3 FF FF FF is 0xFFFFFFF3, which is
            // -13 as a signed value.
            font[0] = char(0xF3);
            font[1] = font[2] = font[3] = char(0xFF);
            const QByteArray face("Arial");
            // Wide characters take two bytes each and only the low one is set here, which is
            // enough for ASCII. The second letter of "Arial" lands at offset 30 in the wide form
            // and at 29 in the narrow one. The zero fill ends the name.
            for (int i = 0; i < face.size(); ++i)
                font[28 + (m_v >= 11 ? 2 * i : i)] = face[i];
            m_w.writeBytes(font);
            // A COLORREF keeps red in its lowest byte, so 0x0000FF is pure red.
            m_w.writeInt32(0x0000FF);
        }
        if (m_v >= 6) {
            m_w.writeString(QString());
            m_w.writeString(QString());
        }
        if (m_v >= 7)
            m_w.writeString(QString());
        if (m_v >= 8) {
            m_w.writeUInt32(0x100000);
            // The extra number exists only for these two special values, so the record's length
            // depends on `special`. 0x80000069 is 105 (0x69) with the top bit set, the stored form
            // of a 105 list without a variable. For it the number is the card list id, 77 in the
            // writing test as well.
            if (special == 104 || special == std::int32_t(0x80000069u))
                m_w.writeInt32(77);
        }
        // This is the show-in-web flag. It is stored as false because older versions read as true,
        // so a skipped field would show up in the version test.
        if (m_v >= 16)
            m_w.writeBool(false);
        if (m_v >= 17) {
            m_w.writeString(QStringLiteral("tip"));
            m_w.writeString(QString());
        }
        // The version checks do not rise from top to bottom: these version 10 fields come after
        // those of 16 and 17. A newer version may insert its fields in the middle of a record, so
        // sorting the blocks by version would break the layout for the newest files.
        if (m_v >= 10) {
            m_w.writeUInt32(1234);
            m_w.writeUInt32(0);
            m_w.writeUInt32(9876);
        }
        if (m_v >= 12)
            m_w.writeString(QString());
        // The exact-match flag. An edit box defaults to false, so true proves that version 18
        // stored it.
        if (m_v >= 18)
            m_w.writeBool(true);
    }
    // Web-card records of a file card, then the trailing sections.
    void tail(bool webRecords)
    {
        // `webRecords` has no effect below version 16, so a loop over all versions can pass true
        // throughout. The flags come first, then the record count, then the single record.
        if (webRecords && m_v >= 16) {
            m_w.writeInt32(3);
            m_w.writeInt32(1);
            m_w.writeInt32(2);
            m_w.writeInt32(5);
            m_w.writeInt32(0);
            m_w.writeString(QStringLiteral("Label"));
            m_w.writeInt32(1);
        }
        if (m_v >= 3) {
            m_w.writeInt32(36565);
            m_w.writeInt32(0);
        }
        // The number after 45396 is the count of serial number entries, zero here. The serial
        // number test writes this section by hand to put entries behind it.
        if (m_v >= 4) {
            m_w.writeInt32(45396);
            m_w.writeInt32(0);
        }
        if (m_v >= 8)
            m_w.writeInt32(0);
    }

private:
    int m_v;
    // Declared before m_w because the writer is given its address. Members are built in the order
    // of declaration and destroyed in reverse, so the array outlives the writer.
    QByteArray m_b;
    hs::ArchiveWriter m_w;
};

// GoogleTest builds a new fixture object for each test, so each test gets its own empty folder,
// which QTemporaryDir removes afterwards. File names therefore only need to differ within one
// test, and the loops overwrite theirs on every pass.
class CardFileTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    QString write(const char *name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and so does
        // not compile in a function that returns one. The destructor of `f` flushes and closes the
        // file before the caller opens the returned path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // A document with a marker control, to see that a refused file leaves it.
    void seed(CFormwrightDoc &doc)
    {
        // The control and the card name are both set because a load replaces both. A refused load
        // that had already changed just one of them would be caught.
        const hs::Rect r(1, 2, 3, 4);
        CardCtrl *c = doc.mpoCreateCtrl(kCtrlText, &r);
        c->moText = QStringLiteral("keep me");
        doc.mvRegisterCtrl(c, true);
        doc.moCard().mvSetName(QStringLiteral("Before"));
    }
    static bool untouched(const CFormwrightDoc &doc)
    {
        // The size is compared first, so front() is not reached on a card that a successful load
        // has emptied.
        return doc.moGetControls().size() == 1 && doc.moGetControls().front()->moText == QLatin1String("keep me")
            && doc.moCard().moGetName() == QLatin1String("Before");
    }

    QTemporaryDir m_dir;
};

} // namespace

// One pass per version: every version's fixture opens, with the defaults
// the older versions get for what they do not hold.
TEST_F(CardFileTest, EveryVersionReadsWithItsDefaults)
{
    for (int v = 1; v <= 18; ++v) {
        SCOPED_TRACE(v);
        Crd crd(v);
        crd.header(2, QStringLiteral("Drawing"));
        // The tab is a top-level control (parent 1) with two pages, and the edit box names it as
        // its parent on page 1, the second one. The tab has to be in the file for the edit's
        // parent id to resolve.
        crd.control(2, 1, kCtrlTab, QStringLiteral("One\nTwo"));
        crd.control(3, 2, kCtrlEdit, QStringLiteral("Edit"), 0, 1);
        crd.tail(true);
        CFormwrightDoc doc;
        QString error;
        ASSERT_TRUE(gbLoadCardFile(doc, write("v.crd", crd.bytes()), nullptr, &error)) << error.toStdString();
        // Two records were written but only the tab is at the top level; the edit box must have
        // moved below it.
        ASSERT_EQ(doc.moGetControls().size(), 1u);
        const CardCtrl *tab = doc.moGetControls().front();
        ASSERT_EQ(tab->moGetChildren().size(), 1u);
        const CardCtrl *edit = tab->moGetChildren().front();
        EXPECT_EQ(edit->mlPageIndex, 1);
        EXPECT_EQ(edit->moRect, hs::Rect(10, 20, 110, 45));
        EXPECT_EQ(doc.mlWidth, 400);
        // Versions up to 7 have no card type and name; 8 on have both.
        EXPECT_EQ(doc.moCard().moGetName(), v >= 8 ? QStringLiteral("Drawing") : QString());
        EXPECT_EQ(doc.moCard().meGetType(), CardType_File);
        EXPECT_EQ(doc.moGetExtensionList(), v >= 8 ? QStringList {QStringLiteral("sldprt")} : QStringList());
        // Up to 5 a stored 1 is read as type 4.
        EXPECT_EQ(edit->mlVariableType, v <= 5 ? 4 : 1);
        EXPECT_EQ(edit->mbMultiLine, v >= 2);
        EXPECT_EQ(edit->moDefault, v >= 4 ? QStringLiteral("dflt") : QString());
        LOGFONTW font;
        COLORREF colour = 0;
        edit->mvGetFont(font, colour);
        // Below version 5 the record has no font, so there is nothing from the fixture to compare
        // with. From 5 to 10 the face is stored narrow and must still arrive as a wide string.
        if (v >= 5) {
            EXPECT_EQ(font.lfHeight, -13);
            EXPECT_EQ(QString::fromUtf16(font.lfFaceName), QStringLiteral("Arial"));
            EXPECT_EQ(colour, COLORREF(0xFF));
        }
        EXPECT_EQ(edit->mbShowInWeb, v <= 15) << "from 16 the fixture stores false";
        EXPECT_EQ(edit->moTooltipTitle, v >= 17 ? QStringLiteral("tip") : QString());
        EXPECT_EQ(edit->mbExact, v >= 18) << "the default is false for an edit box";
        // Web-card records exist from 16 on only.
        EXPECT_EQ(doc.moWebCardInfo().size(), v >= 16 ? 1u : 0u);
        EXPECT_EQ(doc.miSourceFileVersion, v);
    }
}

// A card is loaded over a seeded document, so both outcomes can be seen. Opening the file, which
// has no controls, must wipe the marker; refusing it must leave the marker alone.
TEST_F(CardFileTest, SignaturesAndVersions)
{
    struct Row
    {
        const char *name;
        QString signature;
        int version;
        bool opens;
    };
    const Row rows[] = {
        {"older signature, version 12", QStringLiteral("HalcyraCard"), 12, true},
        {"version 19", QStringLiteral("VelmoraCard"), 19, false},
        {"another signature", QStringLiteral("OtherCard"), 12, false},
    };
    for (const Row &row : rows) {
        Crd crd(row.version, row.signature);
        crd.header(0, QStringLiteral("S"));
        crd.tail(false);
        CFormwrightDoc doc;
        seed(doc);
        EXPECT_EQ(gbLoadCardFile(doc, write("s.crd", crd.bytes()), nullptr), row.opens) << row.name;
        // An accepted file replaces the seeded card with an empty one called "S", so `untouched`
        // has to be the exact opposite of `opens`.
        EXPECT_EQ(untouched(doc), !row.opens) << row.name;
    }
}

// The same file is checked at three levels: record by record through CardFile, as raw bytes, and
// as a reloaded document. A reloaded document alone would not show the stored ids, nor a mistake
// that the writer and reader make alike.
TEST_F(CardFileTest, WrittenRecordsIdsParentsAndListWithoutVariable)
{
    CFormwrightDoc doc;
    doc.moCard().mvSetName(QStringLiteral("Card"));
    const hs::Rect r1(6, 6, 106, 31), r2(12, 40, 300, 200), r3(18, 60, 98, 85);
    CardCtrl *edit = doc.mpoCreateCtrl(kCtrlEdit, &r1);
    edit->mvSetNumber(1);
    doc.mvRegisterCtrl(edit, true);
    edit->mlSpecialValue = 105;
    // With no variable behind the list, the writer has to mark special value 105 in the file by
    // its top bit. The reader takes the mark off again, so the tests below see 105 in memory and
    // 0x80000069 on disk.
    edit->moListByVar.mlVariableID = -1;
    edit->mlCardListID = 77;
    edit->mbDefaultOverwrites = true;
    edit->mlConfigMode = 2;
    CardCtrl *tab = doc.mpoCreateCtrl(kCtrlTab, &r2);
    tab->moText = QStringLiteral("A\nB");
    doc.mvRegisterCtrl(tab, true);
    // Made directly instead of with mpoCreateCtrl, because it has to hang below the tab through
    // mbAddChild and must not become a top-level control of the card.
    auto *child = new CardCtrl(&doc);
    child->mlType = kCtrlCheckBox;
    child->mvSetRect(r3);
    child->mlPageIndex = 1;
    tab->mbAddChild(child);
    doc.mvRegisterCtrl(child, true);
    doc.mlWebCardView = 2;

    const QString file = path("w.crd");
    QString error;
    ASSERT_TRUE(gbSaveCardFile(doc, file, nullptr, &error)) << error.toStdString();
    // One id for each record, the nested check box included.
    EXPECT_EQ(doc.moWrittenIds.size(), 3u);

    // The records as the file holds them.
    CardFile in;
    ASSERT_TRUE(in.mbOpenForRead(file, nullptr, nullptr));
    EXPECT_EQ(in.miGetVersion(), 18);
    std::uint32_t count = 0;
    QSize size;
    CardNfoEx info;
    QStringList ext;
    std::vector<std::unique_ptr<ColumnSetEx>> sets;
    // CardFile reads forward only, so the calls must follow the layout: header, exactly `count`
    // controls, web-card flags, web-card count, then the close.
    ASSERT_TRUE(in.mbReadCardHeader(count, size, info, ext, sets));
    EXPECT_EQ(count, 3u);
    const std::uint32_t expectIds[] = {2, 3, 4};
    // Ids are given out in writing order from 2: edit 2, tab 3, check box 4. The first two belong
    // to the card (1) and the check box to the tab (3).
    const std::uint32_t expectParents[] = {1, 1, 3};
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<CardCtrl> c;
        std::uint32_t id = 0, parent = 0;
        std::int32_t page = 0;
        ASSERT_TRUE(in.mbReadControl(&doc, c, id, parent, page));
        EXPECT_EQ(id, expectIds[i]);
        EXPECT_EQ(parent, expectParents[i]);
        if (i == 0) {
            EXPECT_EQ(c->mlSpecialValue, 105);
            EXPECT_EQ(c->mlCardListID, 77);
            EXPECT_TRUE(c->mbDefaultOverwrites);
            EXPECT_EQ(c->mlConfigMode, 2);
        }
    }
    std::int32_t flags = 0, records = -1;
    ASSERT_TRUE(in.mbReadWebCardFlags(flags));
    ASSERT_TRUE(in.mbReadWebCardCount(records));
    EXPECT_EQ(flags, 2);
    EXPECT_EQ(records, 0);
    EXPECT_EQ(in.miClose(), 0);

    // 0x80000069 is what the file holds for the edit's special value.
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // 0x80000069 in little-endian order is 69 00 00 80. Looking at the raw bytes is needed because
    // the reader already returns the plain 105.
    EXPECT_TRUE(raw.readAll().contains(QByteArray::fromHex("69000080")));

    // And the whole card comes back.
    CFormwrightDoc back;
    ASSERT_TRUE(gbLoadCardFile(back, file, nullptr));
    // The edit box and the tab are at the top level, in the order in which they were written, so
    // index 1 is the tab and its first child is the check box.
    ASSERT_EQ(back.moGetControls().size(), 2u);
    EXPECT_EQ(back.moGetControls()[1]->moGetChildren().front()->moRect, r3);
    EXPECT_EQ(back.moCard().moGetName(), QStringLiteral("Card"));
    EXPECT_EQ(back.mlWebCardView, 2);
}

// Every proper prefix of a complete file is tried, from the empty file to the one that lacks just
// its last byte. A reader that ignores a single failed read, or that fills the document before it
// has read everything, fails at the cut concerned.
TEST_F(CardFileTest, EveryTruncationFailsAndLeavesTheCard)
{
    Crd crd(18);
    crd.header(2, QStringLiteral("T"));
    crd.control(2, 1, kCtrlTab, QStringLiteral("P"));
    // Special value 104 is chosen because it adds the optional number to the record, so cuts
    // inside that field are tried too.
    crd.control(3, 2, kCtrlEdit, QStringLiteral("E"), 104, 0);
    crd.tail(true);
    const QByteArray whole = crd.bytes();
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        CFormwrightDoc doc;
        seed(doc);
        ASSERT_FALSE(gbLoadCardFile(doc, write("t.crd", whole.left(cut)), nullptr)) << cut;
        ASSERT_TRUE(untouched(doc)) << cut;
    }
    // The uncut bytes must open. Without this check a mistake in the fixture itself would make
    // every cut fail and the loop would prove nothing.
    CFormwrightDoc doc;
    EXPECT_TRUE(gbLoadCardFile(doc, write("t.crd", whole), nullptr));
}

// Each row varies the second of two records, or the type of the first, which has id 2 and is meant
// to be the parent. The reader must reject ids and parents that do not form a tree of tabs and
// their children.
TEST_F(CardFileTest, MalformedStructureIsRefused)
{
    struct Row
    {
        const char *name;
        std::uint32_t id;
        std::uint32_t parent;
        // The type of the first record, with id 2. Only the first row makes it something other
        // than a tab; the other rows keep a proper tab so that the ids alone are at fault.
        std::int32_t parentType;
    };
    const Row rows[] = {
        {"parent is not a tab", 3, 2, kCtrlEdit},
        {"parent unknown", 3, 9, kCtrlTab},
        {"id below 2", 1, 2, kCtrlTab},
        {"duplicate id", 2, 1, kCtrlTab},
    };
    for (const Row &row : rows) {
        Crd crd(18);
        crd.header(2, QStringLiteral("M"));
        crd.control(2, 1, row.parentType, QStringLiteral("P"));
        crd.control(row.id, row.parent, kCtrlEdit, QStringLiteral("E"));
        crd.tail(false);
        CFormwrightDoc doc;
        seed(doc);
        EXPECT_FALSE(gbLoadCardFile(doc, write("m.crd", crd.bytes()), nullptr)) << row.name;
        EXPECT_TRUE(untouched(doc)) << row.name;
    }
    // A control count far beyond the file's size is refused before anything
    // is allocated.
    Crd huge(18);
    // The file ends right after this header, though it announces 2147483647 controls.
    huge.header(0x7FFFFFFF, QStringLiteral("H"));
    CFormwrightDoc doc;
    EXPECT_FALSE(gbLoadCardFile(doc, write("h.crd", huge.bytes()), nullptr));
}

TEST_F(CardFileTest, Version15FileCardHasNoWebRecords)
{
    Crd crd(15);
    crd.header(0, QStringLiteral("W"));
    crd.tail(false);
    CardFile in;
    ASSERT_TRUE(in.mbOpenForRead(write("w15.crd", crd.bytes()), nullptr, nullptr));
    std::uint32_t count = 0;
    QSize size;
    CardNfoEx info;
    QStringList ext;
    std::vector<std::unique_ptr<ColumnSetEx>> sets;
    ASSERT_TRUE(in.mbReadCardHeader(count, size, info, ext, sets));
    // -5 is neither a likely stored value nor a default, so it shows whether the calls wrote to
    // their arguments. They must return true and leave both numbers as they are: the absence of
    // records in an old version counts as success.
    std::int32_t flags = -5, n = -5;
    WebCardCtrlInfoStruct rec;
    EXPECT_TRUE(in.mbReadWebCardFlags(flags));
    EXPECT_TRUE(in.mbReadWebCardCount(n));
    EXPECT_TRUE(in.mbReadWebCardInfo(rec));
    EXPECT_EQ(flags, -5);
    EXPECT_EQ(n, -5);
    // Nothing was consumed: the trailing sections still read.
    EXPECT_EQ(in.miClose(), 0);
}

namespace {
// A vault that answers one column set.
class OneSetVault : public CardFileVault
{
public:
    // One set is made for each requested id, all with the same name. Two ids therefore give two
    // sets, and a name that cannot be stored is met twice.
    HRESULT mhGetColumnSets(const std::vector<std::int32_t> &ids,
                            std::vector<std::unique_ptr<ColumnSetEx>> &sets) override
    {
        for (std::int32_t id : ids) {
            auto set = std::make_unique<ColumnSetEx>();
            set->mlID = id;
            set->moName = moName;
            sets.push_back(std::move(set));
        }
        return S_OK;
    }
    bool mbGetVariableForColumn(std::int32_t, VarDefData &) override { return false; }
    bool mbGetSerialNumber(const QString &, std::int32_t &, QString &, std::int32_t &) override { return false; }
    bool mbWriteCardList(std::int32_t, hs::ArchiveWriter &) override { return false; }
    bool mbGetImage(const QString &, QByteArray &) override { return false; }
    // Set by the test before the document is written, since the sets take their names from here.
    QString moName;
};
} // namespace

// The document holds only column set ids and their preferred flags; the names come from the vault
// during writing. Reading needs no vault, because the sets are then in the file.
TEST_F(CardFileTest, ResultColumnSetsTravelWithTheirPreferredFlagAndWarnOnLossyNames)
{
    CFormwrightDoc doc;
    doc.moCard().mvSetType(CardType_Search);
    doc.moInfo().mlResultType = 0;
    doc.moInfo().moColumnSet.AddTail({5, true});
    doc.moInfo().moColumnSet.AddTail({6, false});
    OneSetVault vault;
    vault.moName = QStringLiteral(u"Teile \u4E2D");

    CardFile out;
    out.mvSetVault(&vault);
    const QString file = path("cs.crd");
    ASSERT_TRUE(out.mbOpenForWrite(file, nullptr, nullptr));
    ASSERT_TRUE(gbWriteCardDocument(doc, out));
    ASSERT_EQ(out.miClose(), 0);
    // One warning for each of the two sets, although their names are equal. The warning must quote
    // the character that was lost, which the file can no longer show.
    ASSERT_EQ(out.moGetWarnings().size(), 2);
    EXPECT_TRUE(out.moGetWarnings().first().contains(QStringLiteral(u"\u4E2D")));

    CardFile in;
    ASSERT_TRUE(in.mbOpenForRead(file, nullptr, nullptr));
    std::uint32_t count = 0;
    QSize size;
    CardNfoEx info;
    QStringList ext;
    std::vector<std::unique_ptr<ColumnSetEx>> sets;
    ASSERT_TRUE(in.mbReadCardHeader(count, size, info, ext, sets));
    ASSERT_EQ(sets.size(), 2u);
    // The order of the sets is kept, and the preferred flag of set 5 arrives as 1 while that of
    // set 6 arrives as 0.
    EXPECT_EQ(sets[0]->mbySearchCard, 1);
    EXPECT_EQ(sets[1]->mbySearchCard, 0);
    EXPECT_TRUE(sets[0]->mbFromFile);
    EXPECT_EQ(sets[0]->moName, QStringLiteral("Teile ?"));
    EXPECT_EQ(in.miClose(), 0);
}

namespace {
// A vault that knows some serial numbers and records what a card file adds
// to it: serial numbers and add-in packages.
class SerialVault : public OneSetVault
{
public:
    bool mbGetSerialNumber(const QString &name, std::int32_t &type, QString &data, std::int32_t &counter) override
    {
        // The results are filled in whatever the name is; only the return value tells whether the
        // serial number exists. Type 3 is the add-in kind, whose data is the class id.
        type = 3;
        data = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
        counter = 9;
        return name == QLatin1String("AddIn");
    }
    bool mbHasSystemRight(unsigned) override { return true; }
    bool mbHasSerialNumber(const QString &name) override { return known.contains(name); }
    void mvAddSerialNumber(const QString &name, std::int32_t type, const QString &data, std::int32_t counter) override
    {
        // Only recorded, and not put into `known`. A second add of the same name would therefore
        // show up as a second entry.
        added.push_back({name, type, data, counter});
    }
    HRESULT mhWriteAddInPackage(const QString &classId, hs::ArchiveWriter &out) override
    {
        // The package content is made from the class id, so the test that reads it back can tell
        // that the right id was passed on.
        out.writeBlock(classId.toLatin1() + "-package");
        return S_OK;
    }
    HRESULT mhReadAddInPackage(hs::ArchiveReader &in, const QString &classId, bool install) override
    {
        QByteArray bytes;
        if (!in.readBlock(bytes))
            return E_FAIL;
        // Each read is kept with its `install` flag, so the test sees both how often the package
        // was read and in which order the checking and installing passes came.
        packages.push_back({bytes, install});
        return S_OK;
    }
    struct Added
    {
        QString name;
        std::int32_t type;
        QString data;
        std::int32_t counter;
        // The defaulted comparison lets a whole vector of entries be compared in one EXPECT_EQ,
        // including order and length.
        bool operator==(const Added &) const = default;
    };
    QStringList known;
    std::vector<Added> added;
    std::vector<std::pair<QByteArray, bool>> packages;
};

// A serialized "CFileArchiver" object: the class the first time, then a
// reference to it by index.
void writeArchived(hs::ArchiveWriter &w, const QByteArray &bytes, std::uint16_t tag)
{
    // This is how MFC serializes an object. 0xFFFF announces a new class, followed by a schema
    // number, the length of the name (13 for "CFileArchiver") and the name. Later objects give
    // only 0x8000 plus the index of the class, so 0x8001 means the class with index 1.
    w.writeUInt16(tag);
    if (tag == 0xFFFF) {
        w.writeUInt16(1);
        w.writeUInt16(13);
        w.writeBytes("CFileArchiver");
    }
    w.writeUInt32(std::uint32_t(bytes.size()));
    w.writeBytes(bytes);
}
} // namespace

// Serial numbers of every kind read from a card file: plain ones, the files
// of old file-based ones (the second one referring to the archived class by
// index) and old add-in packages, which are dropped with a message.
TEST_F(CardFileTest, SerialNumbersOfEveryKindMergeIntoTheVault)
{
    // `entries` writes the serial numbers and `count` is what the file announces for them, so the
    // two must be kept in step by hand. `added` is what the vault must have received, and
    // `messages` how many prompts the reading may show.
    struct Case
    {
        const char *name;
        int version;
        std::function<void(hs::ArchiveWriter &)> entries;
        int count;
        std::vector<SerialVault::Added> added;
        int messages;
        bool reads;
    };
    const QString classId = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    auto entry = [](hs::ArchiveWriter &w, const char *name, std::int32_t type, const QString &data = QString()) {
        w.writeString(QLatin1String(name));
        w.writeInt32(type);
        w.writeString(data);
        // The counter, 5 for each entry, comes back as the last member of the expected `added`
        // entries.
        w.writeInt32(5);
    };
    const std::vector<Case> cases = {
        {"plain, one known",
         18,
         [&](hs::ArchiveWriter &w) {
             entry(w, "Plain", 1, QStringLiteral("P-%d"));
             entry(w, "Known", 1, QStringLiteral("K-%d"));
         },
         2,
         {{QStringLiteral("Plain"), 1, QStringLiteral("P-%d"), 5}},
         0,
         true},
        {"file-based, cut before the last line feed",
         18,
         [&](hs::ArchiveWriter &w) {
             // Type 2 has no data of its own; its text is in the archived object behind it. The
             // text is taken over as type 4 and loses the line feed at its end: "F-%d\\nsecond
             // \\xE9\\n" becomes two lines with no third, empty one. The byte E9 must turn into
             // the letter U+00E9.
             entry(w, "File", 2);
             writeArchived(w, "F-%d\nsecond \xE9\n", 0xFFFF);
             entry(w, "Known", 2);
             // The vault has this serial number already, so the text is dropped. Its object still
             // has to be read to the end, or the "Feed" entry behind it would start in the wrong
             // place.
             writeArchived(w, "ignored", 0x8001);
             entry(w, "Feed", 2);
             // Here the only line feed is the first character. Cutting there would leave nothing,
             // so the text is expected back whole.
             writeArchived(w, "\nonly", 0x8001);
         },
         3,
         {{QStringLiteral("File"), 4, QStringLiteral(u"F-%d\nsecond \u00E9"), 5},
          {QStringLiteral("Feed"), 4, QStringLiteral("\nonly"), 5}},
         0,
         true},
        // A refused file adds nothing, not even the entries before the fault.
        {"a reference to an index that is not the class",
         18,
         [&](hs::ArchiveWriter &w) {
             entry(w, "File", 2);
             writeArchived(w, "a", 0xFFFF);
             entry(w, "Other", 2);
             // The first object puts its class at index 1 and itself at index 2. 0x8002 thus
             // points at an object where a class is needed. "File" was read without fault before
             // that, yet `added` stays empty: entries may reach the vault only when the whole file
             // has been read.
             writeArchived(w, "b", 0x8002);
         },
         2,
         {},
         0,
         false},
        {"an old add-in package",
         6,
         [&](hs::ArchiveWriter &w) {
             entry(w, "Old", 3, classId);
             // In this old version the add-in's code sits in the file, followed by its name and
             // one more number. The code is dropped with one message that names "Numberer", but
             // the serial number itself is still added. The "After" entry shows that the reader
             // skipped exactly the right bytes.
             writeArchived(w, "code", 0xFFFF);
             w.writeString(QStringLiteral("Numberer"));
             w.writeInt32(0);
             entry(w, "After", 1, QStringLiteral("A"));
         },
         2,
         {{QStringLiteral("Old"), 3, classId, 5}, {QStringLiteral("After"), 1, QStringLiteral("A"), 5}},
         1,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Crd crd(c.version);
        // Card type 3 has no web-card records, so the trailing sections can follow the header
        // directly even in version 18. They are written here instead of by tail(), which would put
        // a zero count in place of the entries.
        crd.header(0, QStringLiteral("Serials"), 3);
        crd.w().writeInt32(36565);
        crd.w().writeInt32(0);
        crd.w().writeInt32(45396);
        crd.w().writeInt32(c.count);
        c.entries(crd.w());
        // The last section exists from version 8 on, as in tail(); the version 6 case must end
        // without it.
        if (c.version >= 8)
            crd.w().writeInt32(0);
        SerialVault vault;
        vault.known = {QStringLiteral("Known")};
        alertpane::ScriptedScope script;
        // Each expected message gets its answer beforehand, so the reading runs without a user.
        // The number of recorded prompts is compared below, which catches a missing message as
        // well as an extra one.
        for (int i = 0; i < c.messages; ++i)
            script->pushAnswer(IDOK);
        CFormwrightDoc doc;
        CardFile in;
        in.mvSetVault(&vault);
        ASSERT_TRUE(in.mbOpenForRead(write("s.crd", crd.bytes()), nullptr, nullptr));
        EXPECT_EQ(gbReadCardDocument(doc, in), c.reads);
        // Checked for the refused file too, where it must be empty.
        EXPECT_EQ(vault.added, c.added);
        ASSERT_EQ(script->records().size(), c.messages);
        if (c.messages) {
            EXPECT_TRUE(script->records().first().text.contains(QLatin1String("'Numberer'")));
        }
    }
}

// An add-in serial number carries its add-in's package; reading it back
// hands the package to the vault to be read (while the file is checked),
// and once more to be installed only when the serial number is new there.
TEST_F(CardFileTest, AddInSerialNumbersCarryTheirPackage)
{
    CFormwrightDoc doc;
    const hs::Rect r(1, 2, 60, 20);
    CardCtrl *edit = doc.mpoCreateCtrl(kCtrlEdit, &r);
    edit->mvSetVariable(QStringLiteral("Number"), 1);
    // The serial number is reached only through this control: the writer looks up the name in the
    // vault, finds type 3 and then asks for the package of its class id.
    edit->moSerialName = QStringLiteral("AddIn");
    doc.mvRegisterCtrl(edit, true);
    SerialVault source;
    CardFile out;
    out.mvSetVault(&source);
    const QString file = path("addin.crd");
    ASSERT_TRUE(out.mbOpenForWrite(file, nullptr, nullptr));
    ASSERT_TRUE(gbWriteCardDocument(doc, out));
    ASSERT_EQ(out.miClose(), 0);

    // The same file is read into a vault that lacks the serial number and into one that has it.
    // The package is read in both, since the file must be checked and the bytes passed over, but
    // only the first vault may install it.
    for (bool known : {false, true}) {
        SCOPED_TRACE(known);
        SerialVault target;
        if (known)
            target.known = {QStringLiteral("AddIn")};
        CFormwrightDoc back;
        CardFile in;
        in.mvSetVault(&target);
        ASSERT_TRUE(in.mbOpenForRead(file, nullptr, nullptr));
        ASSERT_TRUE(gbReadCardDocument(back, in));
        // A new serial number gives two reads, checking with install false and then installing
        // with true. A known one gives the checking read alone.
        ASSERT_EQ(target.packages.size(), known ? 1u : 2u);
        for (const auto &[bytes, install] : target.packages)
            EXPECT_EQ(bytes, QByteArray("{11111111-2222-3333-4444-555555555555}-package"));
        EXPECT_FALSE(target.packages[0].second);
        // With one package the last entry is also the first, so this expects false for a known
        // serial number and true for a new one.
        EXPECT_EQ(target.packages.back().second, !known);
        EXPECT_EQ(target.added.size(), known ? 0u : 1u);
    }
}

// The web-card layout of a file card through the document's own writer and
// reader (an undo snapshot and a card file): a control outside any frame
// keeps frame id -1, one inside a frame keeps that frame, and a frame read
// first (which the document numbers 2) shares its number with no control.
TEST_F(CardFileTest, WebCardRecordsKeepTheirFrameOrNoFrame)
{
    CFormwrightDoc doc;
    // Web-card records are written for file cards, so the type has to be set before the document
    // is saved.
    doc.moInfo().meType = CardType_File;
    const hs::Rect fr(1, 2, 200, 100);
    CardCtrl *frame = doc.mpoCreateCtrl(kCtrlFrame, &fr);
    doc.mvRegisterCtrl(frame, true);
    const hs::Rect er(10, 20, 60, 20);
    CardCtrl *inside = doc.mpoCreateCtrl(kCtrlEdit, &er);
    inside->mvSetVariable(QStringLiteral("Number"), 1);
    doc.mvRegisterCtrl(inside, true);
    // Records find their controls by number. If both controls had the same one, the second record
    // would replace the first and the rest of the test would prove nothing.
    ASSERT_NE(frame->mlGetNumber(), inside->mlGetNumber());
    // The third member is the frame id: -1 for the frame, which lies in no other frame, and the
    // frame's own number for the edit box inside it.
    const WebCardCtrlInfoStruct frameRecord {frame->mlGetNumber(), 0, -1, 0, QStringLiteral("Frame")};
    const WebCardCtrlInfoStruct insideRecord {inside->mlGetNumber(), 1, frame->mlGetNumber(), 1, QStringLiteral("In")};
    doc.mvSetWebCardCtrlInfo(&frameRecord);
    doc.mvSetWebCardCtrlInfo(&insideRecord);

    CardFile out;
    const QString file = path("web.crd");
    ASSERT_TRUE(out.mbOpenForWrite(file, nullptr, nullptr));
    ASSERT_TRUE(gbWriteCardDocument(doc, out));
    ASSERT_EQ(out.miClose(), 0);
    CFormwrightDoc back;
    CardFile in;
    ASSERT_TRUE(in.mbOpenForRead(file, nullptr, nullptr));
    ASSERT_TRUE(gbReadCardDocument(back, in));
    ASSERT_EQ(back.moWebCardInfo().size(), 2u);
    std::int32_t frameNumber = 0;
    // Reading may give the controls new numbers, so the frame is looked up by its type in the
    // document read back. Comparing with the number it had before saving would test the wrong
    // thing.
    for (const CardCtrl *c : back.moGetControls())
        if (c->mlType == kCtrlFrame)
            frameNumber = c->mlGetNumber();
    ASSERT_NE(frameNumber, 0);
    // This container is keyed by number, so two controls that share one would leave a single
    // entry.
    ASSERT_EQ(back.moGetControlsByNumber().size(), 2u);
    for (const auto &[number, record] : back.moWebCardInfo()) {
        SCOPED_TRACE(record.moLabel.toStdString());
        EXPECT_EQ(record.mlFrameID, record.moLabel == QStringLiteral("Frame") ? -1 : frameNumber);
    }
}

// A search column set of an old card file: the kind's built-in columns move
// to the standard list (the name column required), variables stay; a set
// without a name column gets one in front of every other column.
TEST_F(CardFileTest, OldSearchColumnSetsAreUpgraded)
{
    auto column = [](std::int32_t position, std::int32_t kind, std::int32_t variable) {
        auto *c = new ColumnInfo;
        c->mlPosition = position;
        c->mlKind = kind;
        c->mlVariableID = variable;
        // Each old column starts with kRight, so the checks can tell flags that were added to the
        // old ones from flags that replaced them.
        c->mlFlags = ColumnInfo::kRight;
        return c;
    };
    ColumnSetEx withName;
    withName.meKind = 1;
    // Of the five columns, those of kind 1, 9 and 1 move to the standard list. The variable column
    // (kind 0) and the unknown kind 40 stay where they are.
    withName.moColumns.AddTail(column(0, 1, 7));
    withName.moColumns.AddTail(column(1, 0, 12));
    withName.moColumns.AddTail(column(2, 9, 3));
    withName.moColumns.AddTail(column(3, 1, 0));
    withName.moColumns.AddTail(column(4, 40, 0)); // no standard column of the kind
    gvUpgradeSearchColumnSet(withName);
    ASSERT_EQ(withName.moColumns.GetCount(), 2);
    EXPECT_EQ(withName.moColumns[0]->mlVariableID, 12);
    EXPECT_EQ(withName.moColumns[1]->mlKind, 40);
    ASSERT_EQ(withName.moStandardColumns.GetCount(), 3);
    const std::vector<std::pair<std::int32_t, std::int32_t>> kindAndFlags = {
        {1, ColumnInfo::kRight | ColumnInfo::kStandard | ColumnInfo::kRequired},
        {9, ColumnInfo::kRight | ColumnInfo::kStandard},
        {1, ColumnInfo::kRight | ColumnInfo::kStandard}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(withName.moStandardColumns[i]->mlKind, kindAndFlags[std::size_t(i)].first);
        EXPECT_EQ(withName.moStandardColumns[i]->mlFlags, kindAndFlags[std::size_t(i)].second);
        // Variable ids 7 and 3 on the built-in columns are cleared, since such a column shows no
        // variable.
        EXPECT_EQ(withName.moStandardColumns[i]->mlVariableID, 0);
        // Moved columns keep the positions they had in the single old list, so 0, 2 and 3 are left
        // with gaps at 1 and 4, which belong to the two columns that stayed.
        EXPECT_EQ(withName.moStandardColumns[i]->mlPosition, (std::array {0, 2, 3}[std::size_t(i)]));
    }

    ColumnSetEx withoutName;
    withoutName.meKind = 1;
    withoutName.moColumns.AddTail(column(0, 0, 12));
    withoutName.moColumns.AddTail(column(1, 9, 0));
    gvUpgradeSearchColumnSet(withoutName);
    ASSERT_EQ(withoutName.moColumns.GetCount(), 1);
    // The new name column takes position 0, so the others each move back by one: the variable
    // column from 0 to 1, the kind 9 column from 1 to 2.
    EXPECT_EQ(withoutName.moColumns[0]->mlPosition, 1);
    ASSERT_EQ(withoutName.moStandardColumns.GetCount(), 2);
    EXPECT_EQ(withoutName.moStandardColumns[0]->mlPosition, 2);
    // The added column stands last in the list although its position is 0. The shown order comes
    // from mlPosition, not from the place in the list.
    const ColumnInfo *name = withoutName.moStandardColumns[1];
    EXPECT_EQ(name->mlKind, 1);
    EXPECT_EQ(name->mlPosition, 0);
    EXPECT_EQ(name->mlWidth, 100);
    EXPECT_EQ(name->mlFlags, 12);
    EXPECT_EQ(name->moHeader, QStringLiteral("Name"));
}
