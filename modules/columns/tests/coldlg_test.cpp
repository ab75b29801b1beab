// The column-set editor over the shared vault fixture, driven offscreen by
// control ids through the module's own commands: a new column set with
// three columns, saved and opened again; the kind change and its warning; a
// bill of materials with its view options and rights; and a set exported
// from the vault and imported into a second vault.

#include "modules/columns/coldlg.h"
#include "modules/columns/colexport.h"
#include "modules/columns/shared/colnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/chroniclex/chroniclex.h"
#include "outside/querion/provision.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace pillaret;

namespace {

template <typename T> T *ctrl(QDialog &dialog, int id)
{
    T *found = findControlAs<T>(&dialog, id);
    EXPECT_TRUE(found) << "control " << id;
    return found;
}

void chooseVariable(QDialog &dialog, const QString &text)
{
    auto *box = ctrl<QComboBox>(dialog, 1171);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
}

void chooseKind(QDialog &dialog, int kind)
{
    auto *box = ctrl<QComboBox>(dialog, 9003);
    const int index = box->findData(kind);
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QStringList rows(QDialog &dialog, int column)
{
    QStringList out;
    auto *list = ctrl<QTreeWidget>(dialog, 1048);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(column);
    return out;
}

// Records the items a node's export hands over.
class RecordingDocument final : public ExportFileDocument
{
public:
    bool mbSave() override { return true; }
    void mvSetModified() override {}
    HRESULT mhAddItem(ObjectFileItem *item, VaultInfo *) override
    {
        items.append(RefPtr<ObjectFileItem>(item));
        return S_OK;
    }
    HRESULT mhRemoveItem(const QString &, ObjectFileItemTypeID) override { return S_FALSE; }
    int miReserved() override { return 0; }
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
    ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }

    QList<RefPtr<ObjectFileItem>> items;
};

class ColumnEditor : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        useModule(QStringLiteral("Pillaret"));
    }
    void TearDown() override
    {
        if (!secondDb.isEmpty())
            querion::dropVaultDatabase(QStringLiteral("localhost"), secondDb);
        TreeWorld::TearDown();
    }

    static long addVariable(VaultInfo *vault, const QString &name, int type)
    {
        auto *vars = vault->mpoGetSpMgr(1)->mpoGetSp<SpUpdateVariableDefinition>();
        VarDefData def;
        def.moName = name;
        def.mlType = type;
        Lst<VarDefData *> defs;
        defs.AddTail(&def);
        EXPECT_EQ(vars->mhUpdateVariables(2, defs, Lst<long>(), nullptr), S_OK);
        long id = 0;
        VariableType t = VariableType_None;
        EXPECT_EQ(vars->mhGetVariableID(SpStr(name), id, t), S_OK);
        return id;
    }
    static std::unique_ptr<ColumnSet> setNamed(VaultInfo *vault, const QString &name)
    {
        auto set = std::make_unique<ColumnSet>();
        if (FAILED(columnsOf(vault)->mhGetColumnSetByName(SpStr(name), *set)) || set->mlID == 0)
            return nullptr;
        AutoLst<ColumnSet> full;
        if (FAILED(columnsOf(vault)->mhGetColumnSets(full, set->mlID)) || full.IsEmpty())
            return nullptr;
        return std::unique_ptr<ColumnSet>(full.RemoveHead());
    }
    static void pressOk(QDialog &dialog)
    {
        ctrl<QPushButton>(dialog, 1)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }

    QString secondDb;
};

} // namespace

TEST_F(ColumnEditor, ANewColumnSetWithThreeColumnsIsSavedAndOpensAgain)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const long description = addVariable(vault, QStringLiteral("Description"), VariableType_Text);
    addVariable(vault, QStringLiteral("Weight"), VariableType_Decimal);

    ColumnsNode root(vault, ColumnsNode::roleColumns);
    root.mlAddRef();
    QStringList texts;
    for (const MenuItem &item : root.moMenuItems())
        texts << item.text;
    EXPECT_EQ(texts,
              QStringList({QStringLiteral("New Column Set..."), QStringLiteral("Export"), QStringLiteral("History")}));

    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Customizable Columns - New Flavour"));
        // A new set that nothing changed changes kind without a warning.
        chooseKind(dialog, 1);
        EXPECT_EQ(prompter->records().size(), 0);
        chooseKind(dialog, 0);
        auto *name = ctrl<QLineEdit>(dialog, 1154);
        name->setText(QStringLiteral("Engineering files"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Customizable Columns - Engineering files"));
        const QStringList before = rows(dialog, 1);
        ASSERT_FALSE(before.isEmpty());
        EXPECT_EQ(before.first(), QStringLiteral("Name")); // the required column in front
        const int defaults = before.size();

        auto *add = ctrl<QPushButton>(dialog, 1167);
        add->click();
        chooseVariable(dialog, QStringLiteral("Description"));
        add->click();
        chooseVariable(dialog, QStringLiteral("Weight"));
        EXPECT_EQ(ctrl<QComboBox>(dialog, 1164)->currentIndex(), 2); // a number: right-aligned
        add->click();
        chooseVariable(dialog, QStringLiteral("<ID>"));
        ctrl<QLineEdit>(dialog, 1166)->setText(QStringLiteral("120"));
        // ID one place up, before Weight.
        ctrl<QToolButton>(dialog, 1169)->click();
        const QStringList after = rows(dialog, 1);
        ASSERT_EQ(after.size(), defaults + 3);
        EXPECT_EQ(after.mid(defaults),
                  QStringList({QStringLiteral("Description"), QStringLiteral("ID"), QStringLiteral("Weight")}));
        // The Name column keeps its name in a File List set.
        ctrl<QTreeWidget>(dialog, 1048)->setCurrentItem(ctrl<QTreeWidget>(dialog, 1048)->topLevelItem(0));
        EXPECT_FALSE(ctrl<QLineEdit>(dialog, 1161)->isEnabled());
        EXPECT_FALSE(ctrl<QToolButton>(dialog, 1169)->isEnabled()); // the first row cannot move up
        EXPECT_TRUE(ctrl<QToolButton>(dialog, 1170)->isEnabled());
        EXPECT_FALSE(ctrl<QPushButton>(dialog, 1168)->isEnabled()); // a required column stays
        // Admin may use the set.
        auto *users = ctrl<QTreeWidget>(dialog, 9037);
        const QList<QTreeWidgetItem *> admin = users->findItems(QStringLiteral("Admin"), Qt::MatchExactly);
        ASSERT_EQ(admin.size(), 1);
        admin.first()->setCheckState(1, Qt::Checked);
        admin.first()->setCheckState(2, Qt::Checked);
        // What the user sees: the Columns page with the three new rows.
        ctrl<QTreeWidget>(dialog, 1048)->setCurrentItem(ctrl<QTreeWidget>(dialog, 1048)->topLevelItem(defaults));
        EXPECT_EQ(ctrl<QLineEdit>(dialog, 1161)->text(), QStringLiteral("Description"));
        EXPECT_EQ(ctrl<QComboBox>(dialog, 1171)->currentText(), QStringLiteral("Description"));
        QDir().mkpath(QStringLiteral(HS_BUILD_DIR "/screenshots"));
        EXPECT_TRUE(dialog.grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/column-set-editor.png")));
        pressOk(dialog);
    });
    AdminNode *created = nullptr;
    EXPECT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntTreeText), QStringLiteral("Engineering files"));
    EXPECT_EQ(created->moGetClassID(), CLSID_ColNode);
    created->mlRelease();

    std::unique_ptr<ColumnSet> stored = setNamed(vault, QStringLiteral("Engineering files"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->meKind, 0);
    ASSERT_EQ(stored->moColumns.GetCount(), 3);
    EXPECT_EQ(stored->moColumns[0]->mlVariableID, description);
    EXPECT_EQ(stored->moColumns[0]->mlLookupMode, 1);
    EXPECT_EQ(stored->moColumns[1]->mlKind, 23);
    EXPECT_EQ(stored->moColumns[1]->mlVariableID, 0);
    EXPECT_EQ(stored->moColumns[1]->mlWidth, 120);
    EXPECT_EQ(stored->moColumns[2]->mlFlags & ColumnInfo::kRight, ColumnInfo::kRight);
    ASSERT_FALSE(stored->moStandardColumns.IsEmpty());
    EXPECT_EQ(stored->moStandardColumns[0]->mlKind, 1);
    EXPECT_EQ(stored->moStandardColumns[0]->mlFlags & ColumnInfo::kRequired, ColumnInfo::kRequired);
    EXPECT_EQ(stored->moUserIDs.GetCount(), 1);
    EXPECT_TRUE(stored->moUserPreferred[2]);
    EXPECT_EQ(stored->mlSortOrder, 0);

    // Opened again: the same rows; a kind change after an edit warns, and No
    // keeps the kind; Cancel reloads only the node.
    ColNode node(vault, new ColumnSet(*stored));
    node.mlAddRef();
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        const QStringList names = rows(dialog, 1);
        EXPECT_EQ(names.mid(names.size() - 3),
                  QStringList({QStringLiteral("Description"), QStringLiteral("ID"), QStringLiteral("Weight")}));
        EXPECT_EQ(rows(dialog, 2).at(names.size() - 2), QStringLiteral("120"));
        prompter->pushAnswer(IDNO);
        chooseKind(dialog, 8);
        EXPECT_EQ(ctrl<QComboBox>(dialog, 9003)->currentData().toInt(), 0);
        ctrl<QPushButton>(dialog, 2)->click();
    });
    EXPECT_EQ(node.meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    ASSERT_FALSE(messages(*prompter).isEmpty());
    EXPECT_TRUE(messages(*prompter).first().startsWith(QStringLiteral("Changing to another column set type")));

    // OK on an unchanged set writes nothing and still counts as saved.
    ChroniclexItem *history = nullptr;
    long before = 0, after = 0;
    ASSERT_EQ(columnsOf(vault)->mhGetColumnHistory(history, before), S_OK);
    CoTaskMemFree(history);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) { pressOk(dialog); });
    EXPECT_EQ(node.meOpen(nullptr), AdminNode::cmcCreatedRefreshParent);
    history = nullptr;
    ASSERT_EQ(columnsOf(vault)->mhGetColumnHistory(history, after), S_OK);
    CoTaskMemFree(history);
    EXPECT_EQ(after, before);
}

TEST_F(ColumnEditor, OkRefusesAnEmptyNameAndAColumnTheKindDoesNotAdmit)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // A File List set that holds Found In Version, which only search
    // results and bills of materials may show.
    ColumnSet odd;
    odd.moName = QStringLiteral("Odd");
    auto *found = new ColumnInfo;
    found->mlKind = 9;
    found->moHeader = QStringLiteral("Found In Version");
    found->mlWidth = 100;
    odd.moColumns.AddTail(found);
    Lst<ColumnSet *> sets;
    sets.AddTail(&odd);
    ASSERT_EQ(columnsOf(vault)->mhUpdateColumnSets(sets, {}, 2, false), S_OK);
    ColNode node(vault, new ColumnSet(odd));
    node.mlAddRef();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        // The columns are checked first: the refused column is selected.
        auto *name = ctrl<QLineEdit>(dialog, 1154);
        name->setText(QStringLiteral("   "));
        prompter->pushAnswer(IDOK);
        ctrl<QPushButton>(dialog, 1)->click();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(messages(*prompter).last().contains(
            QStringLiteral("'Found In Version' is only available for search results and bills of material")))
            << messages(*prompter).last().toStdString();
        auto *list = ctrl<QTreeWidget>(dialog, 1048);
        ASSERT_TRUE(list->currentItem());
        EXPECT_EQ(list->currentItem()->text(1), QStringLiteral("Found In Version"));
        // A change to the Contains kind drops it silently after the warning.
        prompter->pushAnswer(IDYES);
        chooseKind(dialog, 8);
        EXPECT_FALSE(rows(dialog, 1).contains(QStringLiteral("Found In Version")));
        EXPECT_EQ(ctrl<QComboBox>(dialog, 9033)->currentText(), QStringLiteral("Tree Structure"));
        // Then the name: an empty one is refused, a long one cut as typed.
        prompter->pushAnswer(IDOK);
        ctrl<QPushButton>(dialog, 1)->click();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(messages(*prompter).last(), QStringLiteral("Please enter a name for your column set."));
        name->setText(QString(300, QLatin1Char('x')));
        EXPECT_EQ(name->text().size(), 255);
        name->setText(QStringLiteral("Odd"));
        pressOk(dialog);
    });
    EXPECT_EQ(node.meOpen(nullptr), AdminNode::cmcCreatedRefreshParent);
    std::unique_ptr<ColumnSet> stored = setNamed(vault, QStringLiteral("Odd"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->meKind, 8);
    EXPECT_TRUE(stored->moColumns.IsEmpty());
    EXPECT_EQ(stored->mlSortOrder, 2);
    ASSERT_FALSE(stored->moStandardColumns.IsEmpty());
    EXPECT_EQ(stored->moStandardColumns[0]->mlVariableID, 1); // File Name, stored by its code
}

TEST_F(ColumnEditor, ABillOfMaterialsKeepsItsViewOptionsAndRights)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->m_userId, 2u);
    ColumnsNode root(vault, ColumnsNode::roleBillsOfMaterial);
    root.mlAddRef();
    EXPECT_EQ(root.moMenuItems().first().text, QStringLiteral("New Bill of Material..."));
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        EXPECT_EQ(ctrl<QLineEdit>(dialog, 1154)->text(), QStringLiteral("New Bill of Materials"));
        auto *view = ctrl<QComboBox>(dialog, 9048);
        EXPECT_EQ(view->currentText(), QStringLiteral("Indented"));
        view->setCurrentIndex(3);
        emit view->activated(3);
        auto *cutList = ctrl<QCheckBox>(dialog, 9022);
        EXPECT_FALSE(ctrl<QRadioButton>(dialog, 9023)->isEnabled());
        cutList->click();
        EXPECT_TRUE(ctrl<QRadioButton>(dialog, 9023)->isChecked());
        // The user's rights: both rows checked (a new set gives user 2 both).
        auto *agents = ctrl<QTreeWidget>(dialog, 9014);
        const QList<QTreeWidgetItem *> admin = agents->findItems(QStringLiteral("Admin"), Qt::MatchExactly);
        ASSERT_EQ(admin.size(), 1);
        admin.first()->setSelected(true);
        auto *rights = ctrl<QTreeWidget>(dialog, 9016);
        ASSERT_EQ(rights->topLevelItemCount(), 2);
        // The rows carry the folder permissions' names of those bits, never a "?".
        EXPECT_EQ(rights->topLevelItem(0)->text(0), QStringLiteral("Rename and move folders"));
        EXPECT_EQ(rights->topLevelItem(1)->text(0), QStringLiteral("Read file history"));
        EXPECT_EQ(rights->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_EQ(rights->topLevelItem(1)->checkState(0), Qt::Checked);
        rights->topLevelItem(0)->setCheckState(0, Qt::Unchecked); // bit 1024 taken away
        ctrl<QLineEdit>(dialog, 1154)->setText(QStringLiteral("Assembly BOM"));
        pressOk(dialog);
    });
    AdminNode *created = nullptr;
    EXPECT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    created->mlRelease();
    std::unique_ptr<ColumnSet> stored = setNamed(vault, QStringLiteral("Assembly BOM"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->meKind, 2);
    const BOMViewSettingStruct &b = stored->moBOMSettings;
    EXPECT_EQ(b.mlInUse, 1);
    EXPECT_EQ(b.mlView, 4);
    EXPECT_EQ(b.mlWeldment, 1);
    EXPECT_EQ(b.mlSelectedFile, 2);
    ASSERT_EQ(stored->moRights.GetCount(), 1); // user 2 only: the acting user is 2
    EXPECT_EQ(stored->moRights[0]->mlID, 2);
    EXPECT_EQ(stored->moRights[0]->mlRights, 2048);
}

TEST_F(ColumnEditor, ASetTravelsToASecondVaultThroughAnExportItem)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const long description = addVariable(vault, QStringLiteral("Description"), VariableType_Text);
    {
        ColumnSet set;
        set.moName = QStringLiteral("Travelling");
        set.meKind = 1;
        auto *c = new ColumnInfo;
        c->mlVariableID = std::int32_t(description);
        c->moHeader = QStringLiteral("Description");
        c->mlWidth = 90;
        set.moColumns.AddTail(c);
        auto *r = new ColumnSetRights;
        r->moName = QStringLiteral("Designers");
        r->mlRights = 1024;
        set.moRights.AddTail(r);
        Lst<ColumnSet *> sets;
        sets.AddTail(&set);
        ASSERT_EQ(columnsOf(vault)->mhUpdateColumnSets(sets, {}, 2, false), S_OK);
    }
    ColumnItemTypeImp type;
    RefPtr<RecordingDocument> doc(new RecordingDocument);
    EXPECT_EQ(type.mhExportByName(QStringLiteral("travelling"), 3, vault, doc.get()), E_INVALIDARG);
    ASSERT_EQ(type.mhExportByName(QStringLiteral("travelling"), 32, vault, doc.get()), S_OK);
    ASSERT_EQ(doc->items.size(), 1);
    ObjectFileItem *item = doc->items.first().get();
    EXPECT_EQ(item->m_kind, 32);
    EXPECT_EQ(item->m_name, QStringLiteral("Travelling"));
    ASSERT_EQ(item->m_dependencies.size(), 2);
    EXPECT_EQ(item->m_dependencies[0].name, QStringLiteral("Description"));
    EXPECT_EQ(item->m_dependencies[1].kind, 1);

    QString error;
    secondDb = QStringLiteral("ColumnsSecond%1").arg(QCoreApplication::applicationPid());
    RefPtr<VaultInfo> second = secondVault(QStringLiteral("Second"), secondDb, {kRightColumns, 0x4000}, &error);
    ASSERT_TRUE(second) << error.toStdString();
    // Without the variable in the second vault nothing is written.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_TRUE(FAILED(type.mhImport(item, second.get())));
    EXPECT_EQ(messages(*prompter).size(), 1);
    EXPECT_FALSE(setNamed(second.get(), QStringLiteral("Travelling")));
    // With it the column takes the second vault's id.
    addVariable(second.get(), QStringLiteral("Filler"), VariableType_Text);
    const long there = addVariable(second.get(), QStringLiteral("Description"), VariableType_Text);
    ASSERT_NE(there, description);
    EXPECT_EQ(type.mhImport(item, second.get()), S_OK);
    std::unique_ptr<ColumnSet> imported = setNamed(second.get(), QStringLiteral("Travelling"));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->meKind, 1);
    ASSERT_EQ(imported->moColumns.GetCount(), 1);
    EXPECT_EQ(imported->moColumns[0]->mlVariableID, there);
    EXPECT_EQ(imported->moColumns[0]->mlWidth, 90);
    ASSERT_EQ(imported->moRights.GetCount(), 1);
    EXPECT_EQ(QString(imported->moRights[0]->moName), QStringLiteral("Designers"));
    // Importing needs the columns right.
    RefPtr<VaultInfo> bare(new VaultInfo);
    EXPECT_EQ(type.mhCanImport(item, bare.get()), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(type.mhImport(item, bare.get()), E_VONK_PERMISSION_DENIED);
}
