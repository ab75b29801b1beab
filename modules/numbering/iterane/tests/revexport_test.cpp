// Revision numbers and components in export files: component references
// translated on import, older blocks without their marker, a scheme carried
// from the SQLite vault to a vault on the private PostgreSQL server, damaged
// items and missing dependencies refused whole, and a revision number edited
// inside an export file.

#include "modules/numbering/iterane/revexport.h"
#include "modules/numbering/iterane/revnodes.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace treetest;
using namespace iterane;

namespace {

SpRevGen *exportRevsOf(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpRevGen>(); }

// An export document that keeps its items, one per kind and name.
class KeepingDoc final : public ExportFileDocument
{
public:
    bool mbSave() override { return true; }
    void mvSetModified() override {}
    HRESULT mhAddItem(ObjectFileItem *item, VaultInfo *) override
    {
        mhRemoveItem(item->m_name, item->m_kind);
        items.append(RefPtr<ObjectFileItem>(item));
        return S_OK;
    }
    HRESULT mhRemoveItem(const QString &name, ObjectFileItemTypeID kind) override
    {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i]->m_name == name && items[i]->m_kind == kind) {
                items.removeAt(i);
                return S_OK;
            }
        }
        return S_FALSE;
    }
    int miReserved() override { return 0; }
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
    ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }
    ObjectFileItem *find(ObjectFileItemTypeID kind, const QString &name) const
    {
        for (const RefPtr<ObjectFileItem> &i : items)
            if (i->m_kind == kind && i->m_name == name)
                return i.get();
        return nullptr;
    }
    QList<RefPtr<ObjectFileItem>> items;
};

RefPtr<ObjectFileItem> itemOf(ObjectFileItemTypeID kind, const QString &name, const QByteArray &data,
                              std::int32_t version = kItemVersion)
{
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kind;
    item->m_name = name;
    item->m_data = data;
    item->m_version = version;
    return item;
}

QStringList numberNames(VaultInfo *vault)
{
    Lst<SpRevGen::RevisionNumber *> list;
    EXPECT_EQ(exportRevsOf(vault)->mhGetRevisionNumberList(list), S_OK);
    QStringList names;
    for (SpRevGen::RevisionNumber *n : list) {
        names << n->moName.moGetText();
        delete n;
    }
    return names;
}

long componentId(VaultInfo *vault, const QString &name)
{
    long id = 0;
    EXPECT_EQ(exportRevsOf(vault)->mhGetRevisionGeneratorID(SpStr(name), id), S_OK) << name.toStdString();
    return id;
}

// "R<major>-<minor>" as component references.
QString references(long major, long minor)
{
    return QStringLiteral("R%") + QString::number(major) + QStringLiteral("n-%") + QString::number(minor)
        + QLatin1Char('n');
}

class RevExportVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
};

} // namespace

TEST(RevExport, ComponentReferencesAreRemapped)
{
    const QMap<long, long> ids {{5, 12}, {7, 3}};
    struct Case
    {
        const char *format;
        const char *remapped;
    };
    const QList<Case> cases = {
        {"R%5n-%7n", "R%12n-%3n"},
        {"%007n", "%3n"},
        {"%9n", "%9n"}, // no entry: the number itself
        {"%%5n", "%%12n"},
        {"% 5n", "%12n"}, // white space before the number is skipped
        {"%0n %n %3x %5", "%0n %n %3x %5"},
        {"100%", "100%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(goRemapComponentRefs(QString::fromLatin1(c.format), ids), QString::fromLatin1(c.remapped))
            << c.format;
}

// Blocks of items older than version 4 carry the kind or count where newer
// ones carry the marker.
TEST(RevExport, OlderBlocksWithoutTheMarkerAreRead)
{
    QByteArray component;
    hs::ArchiveWriter w(&component);
    w.writeString(QStringLiteral("Old"));
    w.writeInt32(1); // the kind itself
    w.writeString(QString());
    w.writeInt32(2);
    w.writeInt32(10);
    w.writeString(QStringLiteral("Engineers"));
    w.writeInt32(2);
    w.writeString(QStringLiteral("a"));
    w.writeString(QStringLiteral("b"));
    RevComponentRecord record;
    QString group;
    ASSERT_EQ(ghReadComponentBlock(component, 3, record, group), S_OK);
    EXPECT_EQ(record.name, QStringLiteral("Old"));
    EXPECT_EQ(record.kind, 1);
    EXPECT_EQ(record.endOfList, 2);
    EXPECT_EQ(record.initial, 10);
    EXPECT_EQ(group, QStringLiteral("Engineers"));
    EXPECT_EQ(record.values, (QStringList {QStringLiteral("a"), QStringLiteral("b")}));

    // A current block round-trips; cut anywhere it is refused.
    QByteArray current;
    ASSERT_TRUE(gbWriteRevNumberBlock({0, QStringLiteral("Rel"), QStringLiteral("%1n.%2n")},
                                      {{1, QStringLiteral("Major")}, {2, QStringLiteral("Minor")}}, current));
    RevNumberRecord number;
    QList<ComponentName> table;
    ASSERT_EQ(ghReadRevNumberBlock(current, kItemVersion, number, table), S_OK);
    EXPECT_EQ(number.format, QStringLiteral("%1n.%2n"));
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[1].name, QStringLiteral("Minor"));
    for (qsizetype cut = 0; cut < current.size(); ++cut)
        EXPECT_EQ(ghReadRevNumberBlock(current.left(cut), kItemVersion, number, table), E_VONK_IO_ERROR) << cut;
}

// Components and a revision number go from the SQLite vault into a vault on
// PostgreSQL whose component ids differ: the imported format refers to the
// importing vault's ids. Damaged items and items whose components or mail
// group the vault lacks are refused whole.
TEST_F(RevExportVault, SchemesTravelFromOneVaultToAnother)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *from = loggedInVault(*prompter);
    ASSERT_TRUE(from);
    from->m_rights.AddTail(kRightRevisions);
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    if (server.isEmpty()) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        FAIL() << error.toStdString();
    }
    RefPtr<VaultInfo> to = querion::test::pgVault(server, QStringLiteral("RevTo"), &error);
    ASSERT_TRUE(to) << error.toStdString();
    to->m_rights.AddTail(kRightRevisions);

    SpRevGen::RevGenerator major;
    major.moName = QStringLiteral("Major");
    major.moFormat = QStringLiteral("%C");
    ASSERT_EQ(exportRevsOf(from)->mhInsertRevGenerator(2, major, false), S_OK);
    SpRevGen::RevGenerator minor;
    minor.moName = QStringLiteral("Minor");
    minor.mlKind = 1;
    minor.mlEndOfList = 2;
    minor.mlInitial = 3;
    for (const char *v : {"-", "a", "b"})
        minor.moValues.AddTail(SpStr(QString::fromLatin1(v)));
    ASSERT_EQ(exportRevsOf(from)->mhInsertRevGenerator(2, minor, false), S_OK);
    SpRevGen::RevisionNumber release;
    release.moName = QStringLiteral("Release");
    release.moFormat = references(major.mlID, minor.mlID);
    ASSERT_EQ(exportRevsOf(from)->mhInsertRevisionNumber(2, release, false), S_OK);
    // The importing vault already has a component, so ids differ.
    SpRevGen::RevGenerator filler;
    filler.moName = QStringLiteral("Filler");
    filler.moFormat = QStringLiteral("%d");
    ASSERT_EQ(exportRevsOf(to.get())->mhInsertRevGenerator(2, filler, false), S_OK);

    RevObjectFileItemType numbers(true), components(false);
    RefPtr<KeepingDoc> doc(new KeepingDoc);
    EXPECT_EQ(numbers.mhExportByName(QStringLiteral("Release"), kItemRevComponent, from, doc.get()), E_INVALIDARG);
    ASSERT_EQ(numbers.mhExportByName(QStringLiteral("Release"), kItemRevNumber, from, doc.get()), S_OK);
    ASSERT_EQ(components.mhExportByName(QStringLiteral("Major"), kItemRevComponent, from, doc.get()), S_OK);
    ASSERT_EQ(components.mhExportByName(QStringLiteral("Minor"), kItemRevComponent, from, doc.get()), S_OK);
    ObjectFileItem *number = doc->find(kItemRevNumber, QStringLiteral("Release"));
    ASSERT_TRUE(number);
    // The revision number depends on every component of its vault.
    QStringList needs;
    for (const ObjectFileDependency &d : number->m_dependencies) {
        EXPECT_EQ(d.kind, kItemRevComponent);
        needs << d.name;
    }
    EXPECT_EQ(needs, (QStringList {QStringLiteral("Major"), QStringLiteral("Minor")}));

    // Before its components exist the revision number cannot be imported,
    // and a damaged item is refused: nothing is stored either way.
    EXPECT_TRUE(FAILED(numbers.mhImport(number, to.get())));
    RefPtr<ObjectFileItem> damaged = itemOf(kItemRevNumber, QStringLiteral("Release"), number->m_data.left(9));
    EXPECT_EQ(numbers.mhImport(damaged.get(), to.get()), E_VONK_IO_ERROR);
    EXPECT_TRUE(numberNames(to.get()).isEmpty());

    ASSERT_EQ(components.mhImport(doc->find(kItemRevComponent, QStringLiteral("Minor")), to.get()), S_OK);
    ASSERT_EQ(components.mhImport(doc->find(kItemRevComponent, QStringLiteral("Major")), to.get()), S_OK);
    ASSERT_EQ(numbers.mhImport(number, to.get()), S_OK);
    const long toMajor = componentId(to.get(), QStringLiteral("Major"));
    const long toMinor = componentId(to.get(), QStringLiteral("Minor"));
    EXPECT_NE(toMajor, major.mlID);
    long toRelease = 0;
    ASSERT_EQ(exportRevsOf(to.get())->mhGetRevisionNumberID(SpStr(QStringLiteral("Release")), toRelease), S_OK);
    SpRevGen::RevisionNumber arrived;
    ASSERT_EQ(exportRevsOf(to.get())->mhGetRevisionNumber(toRelease, arrived), S_OK);
    EXPECT_EQ(arrived.moFormat.moGetText(), references(toMajor, toMinor));
    SpRevGen::RevGenerator list;
    ASSERT_EQ(exportRevsOf(to.get())->mhGetRevGenerator(toMinor, list), S_OK);
    EXPECT_EQ(list.mlKind, 1);
    EXPECT_EQ(list.mlEndOfList, 2);
    EXPECT_EQ(list.mlInitial, 3);
    EXPECT_EQ(list.mlMailGroup, 1);
    EXPECT_EQ(list.moValues.GetCount(), 3);

    // A component that mails a group the vault does not have is refused.
    RevComponentRecord mailing;
    mailing.name = QStringLiteral("Mailing");
    mailing.kind = 1;
    mailing.values = {QStringLiteral("x")};
    QByteArray block;
    ASSERT_TRUE(gbWriteComponentBlock(mailing, QStringLiteral("No such group"), block));
    RefPtr<ObjectFileItem> mailItem = itemOf(kItemRevComponent, QStringLiteral("Mailing"), block);
    EXPECT_TRUE(FAILED(components.mhImport(mailItem.get(), to.get())));
    long none = 0;
    EXPECT_EQ(exportRevsOf(to.get())->mhGetRevisionGeneratorID(SpStr(QStringLiteral("Mailing")), none),
              E_VONK_KEY_NOT_FOUND);

    // Without the right nothing is read.
    to->m_rights.RemoveAll();
    EXPECT_EQ(numbers.mhCanImport(number, to.get()), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(components.mhImport(mailItem.get(), to.get()), E_VONK_PERMISSION_DENIED);
}

// A revision number shown from an export file is edited there: its item is
// written again under the new name, with the component table it came with.
TEST(RevExport, RevisionNumberEditedInsideAnExportFile)
{
    alertpane::ScriptedScope prompter;
    QByteArray block;
    ASSERT_TRUE(gbWriteRevNumberBlock({0, QStringLiteral("Rel"), QStringLiteral("%4n")}, {{4, QStringLiteral("Major")}},
                                      block));
    RefPtr<KeepingDoc> doc(new KeepingDoc);
    doc->items.append(itemOf(kItemRevNumber, QStringLiteral("Rel"), block));
    RevObjectFileItemType numbers(true);
    AdminNode *node = nullptr;
    ASSERT_EQ(numbers.mhCreateNode(doc->items[0].get(), nullptr, nullptr, &node), S_OK);
    ASSERT_TRUE(node);
    static_cast<RevItemNode *>(node)->mvSetExportDocument(doc.get());
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Rel"));
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        findControlAs<QLineEdit>(&d, RevNumberDlg::idcName)->setText(QStringLiteral("Release"));
    });
    EXPECT_EQ(static_cast<RevItemNode *>(node)->meOnCommand(nullptr, cmdProperties),
              AdminNode::cmcCreatedRefreshParent);
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Release"));
    ASSERT_EQ(doc->items.size(), 1);
    EXPECT_EQ(doc->items[0]->m_name, QStringLiteral("Release"));
    RevNumberRecord record;
    QList<ComponentName> table;
    ASSERT_EQ(ghReadRevNumberBlock(doc->items[0]->m_data, kItemVersion, record, table), S_OK);
    EXPECT_EQ(record.format, QStringLiteral("%4n"));
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table[0].id, 4);
    // Deleting is the export file's own business.
    EXPECT_EQ(static_cast<RevItemNode *>(node)->meOnCommand(nullptr, cmdDelete), AdminNode::cmcNone);
    EXPECT_EQ(doc->items.size(), 1);
    node->mlRelease();
}
