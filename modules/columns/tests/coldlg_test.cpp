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
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/keepingdoc.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <array>

using namespace treetest;
using namespace pillaret;

namespace {

// Finds the control with this id as a T. The check is non-fatal because gtest's ASSERT macros work
// only in functions that return void; a miss is reported with the id and the null still goes back
// to the caller.
template <typename T> T *ctrl(QDialog &dialog, int id)
{
    T *found = findControlAs<T>(&dialog, id);
    EXPECT_TRUE(found) << "control " << id;
    return found;
}

// Picks the column's variable by the text shown in box 1171, so a changed label breaks the call
// here. A missing entry ends only this helper, not the test that called it. The choice acts on the
// current row of the column list, so add or select the row first.
void chooseVariable(QDialog &dialog, const QString &text)
{
    auto *box = ctrl<QComboBox>(dialog, 1171);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
}

// Picks the kind by the number kept as item data, so neither the order nor the wording of the
// entries matters.
void chooseKind(QDialog &dialog, int kind)
{
    auto *box = ctrl<QComboBox>(dialog, 9003);
    const int index = box->findData(kind);
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    // QComboBox emits activated only when a user picks an entry; setCurrentIndex alone does not.
    // Emitting it by hand runs the dialog's reaction to a user's choice, including its warning,
    // before this helper returns.
    emit box->activated(index);
}

// Adds a variable to the vault through the data layer; its id.
long addVariable(VaultInfo *vault, const QString &name, int type)
{
    auto *vars = vault->mpoGetSpMgr(1)->mpoGetSp<SpUpdateVariableDefinition>();
    VarDefData def;
    def.moName = name;
    def.mlType = type;
    // The list holds a pointer to the record on this stack frame, so the record has to outlive the
    // update call below.
    Lst<VarDefData *> defs;
    defs.AddTail(&def);
    EXPECT_EQ(vars->mhUpdateVariables(2, defs, Lst<long>(), nullptr), S_OK);
    long id = 0;
    VariableType t = VariableType_None;
    // The id is read back by name, since the update call hands none back here. The type is an
    // out-parameter that the lookup wants filled; nothing reads it.
    EXPECT_EQ(vars->mhGetVariableID(SpStr(name), id, t), S_OK);
    return id;
}

// Makes the groups in the vault that it lacks; their ids in the vault.
QList<long> ensureGroups(VaultInfo *vault, const QStringList &names)
{
    // The ids come back in the order of the names, one for each name, so a caller can index them:
    // with Filler, Other, Engineers the entry at 2 belongs to Engineers.
    auto *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    QList<long> ids;
    for (const QString &name : names) {
        long id = 0;
        // Only a name that the lookup does not find is created, so groups which the fixture or an
        // earlier call made keep their ids.
        if (users->mhGetGroupID(SpStr(name), id) != S_OK) {
            RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, name, Lst<unsigned>(), QString(), false));
            group->mvSetModifiedFlag(SpUmObj::New);
            Lst<SpUmUserGroup *> groups;
            groups.AddTail(group.get());
            EXPECT_EQ(users->mhSaveGroups(long(vault->m_userId), groups), S_OK) << name.toStdString();
            // A second lookup fetches the id the vault gave the new group; the object was built
            // with id 0.
            EXPECT_EQ(users->mhGetGroupID(SpStr(name), id), S_OK) << name.toStdString();
        }
        ids.append(id);
    }
    return ids;
}

// Clicks a header section where a user clicks it.
void clickHeader(QHeaderView *header, int section)
{
    // Lay out what was just shown, as the event loop would before a click.
    QCoreApplication::processEvents();
    // The point is the middle of the section in viewport coordinates: a section that starts at 100
    // and is 60 wide is clicked at x = 130. The section position already allows for scrolling.
    const QPointF at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    const QPointF global = header->viewport()->mapToGlobal(at);
    // A header counts a click only from a press followed by a release on the same section. For the
    // release the set of held buttons is empty, because Qt reports the state after the event.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        // QHeaderView is a scroll area, so its mouse events arrive at the viewport and not at the
        // header widget itself.
        QApplication::sendEvent(header->viewport(), &event);
    }
}

// Looks for the text in column 0 of the top-level rows and returns the first match, or null. Rows
// hidden by a filter are found too, so a hit does not mean that the row is visible.
QTreeWidgetItem *rowNamed(QTreeWidget *list, const QString &name)
{
    const QList<QTreeWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// Reads one column of the column list from top to bottom. The tests use column 1 for the header
// text, 2 for the width and 3 for the alignment, and index the result by row number.
QStringList rows(QDialog &dialog, int column)
{
    QStringList out;
    auto *list = ctrl<QTreeWidget>(dialog, 1048);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(column);
    return out;
}

// For an OK that must succeed. When the dialog refuses, it stays open and the result check fails
// here; tests that expect a refusal click control 1 themselves and compare the result.
void pressOkIn(QDialog &dialog)
{
    ctrl<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

using RecordingDocument = hs::test::KeepingDoc;

class ColumnEditor : public TreeWorld
{
protected:
    void SetUp() override
    {
        // Called by name so that the base's suite set-up runs ahead of each test of this fixture,
        // not just once for the group. It has to come before the base's own SetUp, and the module
        // is chosen last.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        useModule(QStringLiteral("Pillaret"));
    }
    void TearDown() override
    {
        // Only tests that import into another vault fill the name. The database goes before the
        // base fixture is torn down.
        if (!secondDb.isEmpty())
            querion::dropVaultDatabase(QStringLiteral("localhost"), secondDb);
        TreeWorld::TearDown();
    }

    // Looks the set up in two steps: the name gives the id, then the id gives the full record with
    // its columns and rights. Null means that the set could not be read or is not there, and tests
    // use it both ways.
    static std::unique_ptr<ColumnSet> setNamed(VaultInfo *vault, const QString &name)
    {
        auto set = std::make_unique<ColumnSet>();
        // A lookup may succeed and still leave the id at 0, so success alone does not prove that
        // the set exists.
        if (FAILED(columnsOf(vault)->mhGetColumnSetByName(SpStr(name), *set)) || set->mlID == 0)
            return nullptr;
        AutoLst<ColumnSet> full;
        if (FAILED(columnsOf(vault)->mhGetColumnSets(full, set->mlID)) || full.IsEmpty())
            return nullptr;
        // RemoveHead takes the record out of the list first, so the list does not delete what the
        // returned pointer now owns.
        return std::unique_ptr<ColumnSet>(full.RemoveHead());
    }
    static void pressOk(QDialog &dialog) { pressOkIn(dialog); }

    // A set made with the branch's "New..." command, only its name typed;
    // the set as the vault stored it.
    static std::unique_ptr<ColumnSet> newNamedSet(alertpane::Prompter &prompter, VaultInfo *vault, ColumnsNode &root,
                                                  const QString &name)
    {
        // The handler has to be queued before the command runs, because the command opens the
        // dialog modally and returns only after it closed. Capturing by reference is fine for the
        // same reason: the handler has finished before this function returns.
        prompter.pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
            ctrl<QLineEdit>(dialog, 1154)->setText(name);
            pressOkIn(dialog);
        });
        AdminNode *created = nullptr;
        EXPECT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created), AdminNode::cmcSelect);
        // The command hands the new node over with a reference that the caller must release. The
        // tests need only the stored set, so it is dropped at once.
        if (created)
            created->mlRelease();
        return setNamed(vault, name);
    }

    // Database name of the second vault, empty when the test makes none. Tests set it before they
    // create the vault, so TearDown drops the database even when the creation fails halfway.
    QString secondDb;
};

// Every field of a plain set and of a bill of materials set through the
// editor's controls, OK, then the set opened again from its node: each field
// shows what was entered.
void roundTripThroughTheEditor(alertpane::Prompter &prompter, VaultInfo *vault)
{
    // The dialog offers what the vault holds, so the variables and the group must exist before it
    // opens. Weight is a decimal on purpose: its column is expected to come out right-aligned
    // without anyone setting that.
    addVariable(vault, QStringLiteral("Description"), VariableType_Text);
    addVariable(vault, QStringLiteral("Weight"), VariableType_Decimal);
    ensureGroups(vault, {QStringLiteral("Engineers")});

    // One pass of the round trip; the flag decides which controls are filled and compared, and
    // whether the set is made under the Bills of Material root (kind 2) or under Columns (kind 0).
    struct Entered
    {
        QString name;
        bool bom;
    };
    for (const Entered &set :
         {Entered {QStringLiteral("Round trip"), false}, Entered {QStringLiteral("Round BOM"), true}}) {
        SCOPED_TRACE(set.name.toStdString());
        ColumnsNode root(vault, set.bom ? ColumnsNode::roleBillsOfMaterial : ColumnsNode::roleColumns);
        root.mlAddRef();
        prompter.pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
            ctrl<QLineEdit>(dialog, 1154)->setText(set.name);
            auto *add = ctrl<QPushButton>(dialog, 1167);
            // Adding a column also makes it the current row, so the variable, header, width and
            // alignment controls that follow edit the new column.
            add->click();
            // The variable comes before the header text: choosing one fills in the header with the
            // variable's name, and the shorter text typed afterwards replaces it. The other way
            // round the typed text could be lost.
            chooseVariable(dialog, QStringLiteral("Description"));
            ctrl<QLineEdit>(dialog, 1161)->setText(QStringLiteral("Desc."));
            ctrl<QLineEdit>(dialog, 1166)->setText(QStringLiteral("140"));
            ctrl<QComboBox>(dialog, 1164)->setCurrentIndex(1); // Center
            if (set.bom) {
                ctrl<QRadioButton>(dialog, 9009)->click(); // referenced configuration
                const auto boxes = std::array {ctrl<QComboBox>(dialog, 9048), ctrl<QComboBox>(dialog, 9049),
                                               ctrl<QComboBox>(dialog, 9050), ctrl<QComboBox>(dialog, 9051)};
                // Box i takes entry i. The boxes offer 4, 2, 2 and 2 entries, so three of them get
                // their last one and 9050 its first; a value stored into a neighbour's field would
                // show up when the set is compared.
                const int entries[] = {3, 1, 0, 1};
                for (int i = 0; i < 4; ++i) {
                    boxes[std::size_t(i)]->setCurrentIndex(entries[i]);
                    emit boxes[std::size_t(i)]->activated(entries[i]);
                }
                // The tick comes first, because the radio buttons 9023 and 9024 are disabled until
                // it is set. Ticking checks 9023, so choosing 9024 proves that a choice other than
                // the default is stored.
                ctrl<QCheckBox>(dialog, 9022)->click();
                ctrl<QRadioButton>(dialog, 9024)->click();
                ctrl<QCheckBox>(dialog, 9039)->click();
                auto *agents = ctrl<QTreeWidget>(dialog, 9014);
                // The rights list edits the agents that are selected. Without clearing, a right
                // ticked below could also go to an agent that was selected when the dialog opened.
                agents->clearSelection();
                rowNamed(agents, QStringLiteral("Engineers"))->setSelected(true);
                ctrl<QTreeWidget>(dialog, 9016)->topLevelItem(0)->setCheckState(0, Qt::Checked);
            } else {
                ctrl<QRadioButton>(dialog, 9008)->click(); // the given configurations
                auto *config = ctrl<QComboBox>(dialog, 9031);
                // The second name is the entry for files that have no configurations. Both go in
                // through the same edit box and button, and the comparison later expects them in
                // this order.
                for (const QString &name :
                     {QStringLiteral("Default"), QStringLiteral("<Files without configurations>")}) {
                    config->setEditText(name);
                    ctrl<QToolButton>(dialog, 1177)->click();
                }
                add->click();
                // Nothing sets an alignment for this column; the comparison expects Right, which
                // comes from the variable's decimal type.
                chooseVariable(dialog, QStringLiteral("Weight"));
                ctrl<QLineEdit>(dialog, 1166)->setText(QStringLiteral("80"));
                auto *sort = ctrl<QComboBox>(dialog, 9032);
                // The sort box offers the set's own columns by their header, so Weight can be
                // found only after its column was added above.
                const int weight = sort->findText(QStringLiteral("Weight"));
                ASSERT_GE(weight, 0);
                sort->setCurrentIndex(weight);
                emit sort->activated(weight);
                auto *order = ctrl<QComboBox>(dialog, 9033);
                order->setCurrentIndex(1);
                emit order->activated(1);
                ctrl<QCheckBox>(dialog, 9040)->click();
                auto *users = ctrl<QTreeWidget>(dialog, 9037);
                // Column 1 is View and column 2 Preferred. View is ticked first, since Preferred
                // is meant for those who have View. Engineers get View alone below, so that the
                // two flags are seen to be stored separately.
                rowNamed(users, QStringLiteral("Admin"))->setCheckState(1, Qt::Checked);
                rowNamed(users, QStringLiteral("Admin"))->setCheckState(2, Qt::Checked);
                rowNamed(ctrl<QTreeWidget>(dialog, 9038), QStringLiteral("Engineers"))->setCheckState(1, Qt::Checked);
            }
            pressOkIn(dialog);
        });
        AdminNode *created = nullptr;
        EXPECT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created), AdminNode::cmcSelect);
        // A fatal check in the handler above ends only the handler. If the save did not happen
        // there is no node, and the test has to stop here before it releases one.
        ASSERT_TRUE(created);
        created->mlRelease();

        AutoLst<ColumnSet> all;
        // Id 0 asks for every set with its full contents; a real id, as in setNamed, asks for that
        // one alone.
        ASSERT_EQ(columnsOf(vault)->mhGetColumnSets(all, 0), S_OK);
        ColumnSet *stored = nullptr;
        for (ColumnSet *c : all) {
            if (QString(c->moName) == set.name)
                stored = c;
        }
        ASSERT_TRUE(stored);
        // The node takes over the record it is given, while the stored one still belongs to the
        // list, so it gets a copy. Otherwise both would delete the same set.
        ColNode node(vault, new ColumnSet(*stored));
        node.mlAddRef();
        // Becomes true only at the end of the handler. It catches both a dialog that never opened
        // and a fatal check that left the handler early, neither of which would stop the test by
        // itself.
        bool compared = false;
        prompter.pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
            EXPECT_EQ(ctrl<QLineEdit>(dialog, 1154)->text(), set.name);
            EXPECT_EQ(ctrl<QComboBox>(dialog, 9003)->currentData().toInt(), set.bom ? 2 : 0);
            auto *list = ctrl<QTreeWidget>(dialog, 1048);
            const QStringList names = rows(dialog, 1);
            // The row is looked up by header because the default columns of the kind stand in
            // front of the added ones, so its index is not fixed here.
            const int desc = int(names.indexOf(QStringLiteral("Desc.")));
            ASSERT_GE(desc, 0) << names.join(QLatin1Char(',')).toStdString();
            // Making the row current loads its values into the edit controls; the checks that
            // follow read those controls and not the list.
            list->setCurrentItem(list->topLevelItem(desc));
            EXPECT_EQ(ctrl<QComboBox>(dialog, 1171)->currentText(), QStringLiteral("Description"));
            EXPECT_EQ(ctrl<QLineEdit>(dialog, 1161)->text(), QStringLiteral("Desc."));
            EXPECT_EQ(ctrl<QLineEdit>(dialog, 1166)->text(), QStringLiteral("140"));
            EXPECT_EQ(ctrl<QComboBox>(dialog, 1164)->currentIndex(), 1);
            if (set.bom) {
                EXPECT_TRUE(ctrl<QRadioButton>(dialog, 9009)->isChecked());
                EXPECT_EQ(ctrl<QComboBox>(dialog, 9048)->currentIndex(), 3);
                EXPECT_EQ(ctrl<QComboBox>(dialog, 9049)->currentIndex(), 1);
                EXPECT_EQ(ctrl<QComboBox>(dialog, 9050)->currentIndex(), 0);
                EXPECT_EQ(ctrl<QComboBox>(dialog, 9051)->currentIndex(), 1);
                EXPECT_TRUE(ctrl<QCheckBox>(dialog, 9022)->isChecked());
                EXPECT_TRUE(ctrl<QRadioButton>(dialog, 9024)->isChecked());
                EXPECT_TRUE(ctrl<QCheckBox>(dialog, 9039)->isChecked());
                auto *agents = ctrl<QTreeWidget>(dialog, 9014);
                agents->clearSelection();
                rowNamed(agents, QStringLiteral("Engineers"))->setSelected(true);
                auto *rights = ctrl<QTreeWidget>(dialog, 9016);
                EXPECT_EQ(rights->topLevelItem(0)->checkState(0), Qt::Checked);
                // Only the first right was ticked. Checking the second one as well shows that the
                // two rows do not share one value.
                EXPECT_EQ(rights->topLevelItem(1)->checkState(0), Qt::Unchecked);
            } else {
                EXPECT_TRUE(ctrl<QRadioButton>(dialog, 9008)->isChecked());
                auto *configs = ctrl<QListWidget>(dialog, 1176);
                QStringList entries;
                for (int i = 0; i < configs->count(); ++i)
                    entries << configs->item(i)->text();
                EXPECT_EQ(entries,
                          QStringList({QStringLiteral("Default"), QStringLiteral("<Files without configurations>")}));
                const int weight = int(names.indexOf(QStringLiteral("Weight")));
                ASSERT_GE(weight, 0);
                EXPECT_EQ(rows(dialog, 2).at(weight), QStringLiteral("80"));
                EXPECT_EQ(rows(dialog, 3).at(weight), QStringLiteral("Right"));
                EXPECT_EQ(ctrl<QComboBox>(dialog, 9032)->currentText(), QStringLiteral("Weight"));
                EXPECT_EQ(ctrl<QComboBox>(dialog, 9033)->currentIndex(), 1);
                EXPECT_TRUE(ctrl<QCheckBox>(dialog, 9040)->isChecked());
                QTreeWidgetItem *admin = rowNamed(ctrl<QTreeWidget>(dialog, 9037), QStringLiteral("Admin"));
                ASSERT_TRUE(admin);
                EXPECT_EQ(admin->checkState(1), Qt::Checked);
                EXPECT_EQ(admin->checkState(2), Qt::Checked);
                QTreeWidgetItem *engineers = rowNamed(ctrl<QTreeWidget>(dialog, 9038), QStringLiteral("Engineers"));
                ASSERT_TRUE(engineers);
                EXPECT_EQ(engineers->checkState(1), Qt::Checked);
                // Engineers were given View without Preferred, so the second column has to come
                // back empty.
                EXPECT_EQ(engineers->checkState(2), Qt::Unchecked);
            }
            compared = true;
            // Moving through rows and agents is not an edit, so Cancel closes without the question
            // about saving and no answer is queued for it.
            ctrl<QPushButton>(dialog, 2)->click();
        });
        node.meOnStdCmd(AdminNode::scOpen, nullptr);
        EXPECT_TRUE(compared);
    }
}

} // namespace

// The Permissions page gives the names the room the check columns leave: a
// long group name shows whole.
TEST_F(ColumnEditor, PermissionNamesShowWholeBesideTheirChecks)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const QString name = QStringLiteral("Prüfer-Gruppe");
    ensureGroups(vault, {name});
    ColumnsNode root(vault, ColumnsNode::roleColumns);
    root.mlAddRef();
    // The handler does not click Cancel itself; it returns and the queued Rejected ends the
    // dialog, so the command makes no node.
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        // The widths are settled only once the dialog is shown, the page with the two lists is in
        // front and the pending layout events have run. Measuring earlier would read sizes that
        // are not final.
        dialog.show();
        ctrl<QTabWidget>(dialog, 9025)->setCurrentIndex(1);
        QCoreApplication::processEvents();
        auto *groups = ctrl<QTreeWidget>(dialog, 9038);
        const QList<QTreeWidgetItem *> rows = groups->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        const QRect cell = groups->visualItemRect(rows.first());
        const int needed = groups->fontMetrics().horizontalAdvance(name);
        // The name column has to hold the text plus 8 pixels: a name 90 pixels wide needs a column
        // of at least 98.
        EXPECT_GE(groups->columnWidth(0), needed + 8) << "the name is cut in a list " << groups->width() << " wide";
        EXPECT_GT(cell.height(), 0);
        for (int column : {1, 2})
            EXPECT_GE(groups->columnWidth(column), groups->header()->sectionSizeHint(column));
        // QPixmap::save does not create folders, so the path is made first.
        QDir().mkpath(QStringLiteral(HS_BUILD_DIR "/screenshots"));
        EXPECT_TRUE(dialog.grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/column-set-permissions.png")));
    });
    AdminNode *created = nullptr;
    root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created);
    EXPECT_EQ(created, nullptr);
}

// Covers the whole life of a plain set: made in the dialog, checked field by field as the vault
// stored it, opened again with a refused kind change, and finally confirmed unchanged without a
// new history entry.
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

    // Drops what the login may have recorded, so that the check inside the handler counts only
    // messages of this dialog.
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Customizable Columns - New Column Set"));
        // A new set that nothing changed changes kind without a warning.
        chooseKind(dialog, 1);
        EXPECT_EQ(prompter->records().size(), 0);
        // Back to kind 0, which is what the stored set is compared with; the default columns
        // counted below are those of this kind.
        chooseKind(dialog, 0);
        auto *name = ctrl<QLineEdit>(dialog, 1154);
        name->setText(QStringLiteral("Engineering files"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Customizable Columns - Engineering files"));
        const QStringList before = rows(dialog, 1);
        ASSERT_FALSE(before.isEmpty());
        EXPECT_EQ(before.first(), QStringLiteral("Name")); // the required column in front
        // The added columns follow the default ones, so later indexes build on this count. With 4
        // defaults the list ends up with 7 rows, the new ones at 4, 5 and 6.
        const int defaults = before.size();

        auto *add = ctrl<QPushButton>(dialog, 1167);
        add->click();
        chooseVariable(dialog, QStringLiteral("Description"));
        add->click();
        chooseVariable(dialog, QStringLiteral("Weight"));
        EXPECT_EQ(ctrl<QComboBox>(dialog, 1164)->currentIndex(), 2); // a number: right-aligned
        add->click();
        // Entries in angle brackets stand for built-in columns, not vault variables. This one
        // takes the header ID and is stored with a column kind of its own (23) and variable id 0.
        chooseVariable(dialog, QStringLiteral("<ID>"));
        ctrl<QLineEdit>(dialog, 1166)->setText(QStringLiteral("120"));
        // ID one place up, before Weight.
        ctrl<QToolButton>(dialog, 1169)->click();
        const QStringList after = rows(dialog, 1);
        ASSERT_EQ(after.size(), defaults + 3);
        // Added as Description, Weight, ID; the one step up swaps the last two. The stored columns
        // are expected in this same order.
        EXPECT_EQ(after.mid(defaults),
                  QStringList({QStringLiteral("Description"), QStringLiteral("ID"), QStringLiteral("Weight")}));
        // The Name column keeps its name in a File List set.
        ctrl<QTreeWidget>(dialog, 1048)->setCurrentItem(ctrl<QTreeWidget>(dialog, 1048)->topLevelItem(0));
        EXPECT_FALSE(ctrl<QLineEdit>(dialog, 1161)->isEnabled());
        EXPECT_FALSE(ctrl<QToolButton>(dialog, 1169)->isEnabled()); // the first row cannot move up
        EXPECT_FALSE(ctrl<QToolButton>(dialog, 1170)->isEnabled()); // nor a required one down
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
    // The handler queued above runs inside this call, so the set has been saved by the time it
    // returns.
    EXPECT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntTreeText), QStringLiteral("Engineering files"));
    EXPECT_EQ(created->moGetClassID(), CLSID_ColNode);
    created->mlRelease();

    std::unique_ptr<ColumnSet> stored = setNamed(vault, QStringLiteral("Engineering files"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->meKind, 0);
    // Only the three columns added by the user are counted here. The default ones, such as Name,
    // are kept apart in moStandardColumns, which is why the dialog shows more rows than this list
    // has.
    ASSERT_EQ(stored->moColumns.GetCount(), 3);
    EXPECT_EQ(stored->moColumns[0]->mlVariableID, description);
    EXPECT_EQ(stored->moColumns[0]->mlLookupMode, 1);
    EXPECT_EQ(stored->moColumns[1]->mlKind, 23);
    EXPECT_EQ(stored->moColumns[1]->mlVariableID, 0);
    EXPECT_EQ(stored->moColumns[1]->mlWidth, 120);
    // The mask looks at the alignment bit alone, so other flags of the column do not matter. The
    // bit is there because Weight is a decimal.
    EXPECT_EQ(stored->moColumns[2]->mlFlags & ColumnInfo::kRight, ColumnInfo::kRight);
    ASSERT_FALSE(stored->moStandardColumns.IsEmpty());
    EXPECT_EQ(stored->moStandardColumns[0]->mlKind, 1);
    EXPECT_EQ(stored->moStandardColumns[0]->mlFlags & ColumnInfo::kRequired, ColumnInfo::kRequired);
    EXPECT_EQ(stored->moUserIDs.GetCount(), 1);
    // Looked up by the user id 2 (Admin), not by position: the list of users above has just one
    // entry.
    EXPECT_TRUE(stored->moUserPreferred[2]);
    EXPECT_EQ(stored->mlSortOrder, 0);

    // Opened again: the same rows; a kind change after an edit warns, and No
    // keeps the kind; Cancel reloads only the node.
    ColNode node(vault, new ColumnSet(*stored));
    node.mlAddRef();
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        const QStringList names = rows(dialog, 1);
        // The last three rows are taken instead of fixed indexes, because the default columns come
        // first. ID is the middle one, hence the width read at size minus 2.
        EXPECT_EQ(names.mid(names.size() - 3),
                  QStringList({QStringLiteral("Description"), QStringLiteral("ID"), QStringLiteral("Weight")}));
        EXPECT_EQ(rows(dialog, 2).at(names.size() - 2), QStringLiteral("120"));
        // The answer has to be queued before the kind is chosen, because the warning is raised and
        // answered inside that call.
        prompter->pushAnswer(IDNO);
        chooseKind(dialog, 8);
        EXPECT_EQ(ctrl<QComboBox>(dialog, 9003)->currentData().toInt(), 0);
        // The refused kind change leaves no edit behind, so Cancel closes without asking and the
        // command reports just an opening.
        ctrl<QPushButton>(dialog, 2)->click();
    });
    EXPECT_EQ(node.meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    ASSERT_FALSE(messages(*prompter).isEmpty());
    EXPECT_TRUE(messages(*prompter).first().startsWith(QStringLiteral("Changing to another column set type")));

    // OK on an unchanged set writes nothing and still counts as saved.
    ChroniclexItem *history = nullptr;
    long before = 0, after = 0;
    // Only the number of history entries matters. The entries come back in COM task memory, which
    // the caller frees with CoTaskMemFree after each read.
    ASSERT_EQ(columnsOf(vault)->mhGetColumnHistory(history, before), S_OK);
    CoTaskMemFree(history);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) { pressOk(dialog); });
    EXPECT_EQ(node.meOpen(nullptr), AdminNode::cmcCreatedRefreshParent);
    history = nullptr;
    ASSERT_EQ(columnsOf(vault)->mhGetColumnHistory(history, after), S_OK);
    CoTaskMemFree(history);
    // An equal count proves that OK on an unchanged set stored nothing, although the node reported
    // a save to the tree.
    EXPECT_EQ(after, before);
}

// The set is wrong in two ways at once, a column its kind does not admit and a blank name, so the
// order of the messages shows the order of the checks. Each one is then put right and the last OK
// succeeds.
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
    // Stored through the data layer, which takes the set as it is; the editor's own check would
    // not let this column through for kind 0.
    ASSERT_EQ(columnsOf(vault)->mhUpdateColumnSets(sets, {}, 2, false), S_OK);
    ColNode node(vault, new ColumnSet(odd));
    node.mlAddRef();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        // The columns are checked first: the refused column is selected.
        auto *name = ctrl<QLineEdit>(dialog, 1154);
        // Spaces only: the later message about a missing name shows that the text is trimmed
        // before it is judged.
        name->setText(QStringLiteral("   "));
        prompter->pushAnswer(IDOK);
        ctrl<QPushButton>(dialog, 1)->click();
        // OK was refused, so the dialog is still open and the same handler goes on working with
        // it.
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
        // 300 characters come out as 255 because the box limits its length even for text set by
        // code. ghEditColumn copies at most 255 units as well and adds the terminator, which fills
        // its buffer of 256.
        name->setText(QString(300, QLatin1Char('x')));
        EXPECT_EQ(name->text().size(), 255);
        name->setText(QStringLiteral("Odd"));
        pressOk(dialog);
    });
    EXPECT_EQ(node.meOpen(nullptr), AdminNode::cmcCreatedRefreshParent);
    std::unique_ptr<ColumnSet> stored = setNamed(vault, QStringLiteral("Odd"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->meKind, 8);
    // The column dropped at the change of kind is gone from the vault too, not just from the
    // dialog's list.
    EXPECT_TRUE(stored->moColumns.IsEmpty());
    // The order that the box showed as Tree Structure after the change to kind 8 is stored as 2.
    EXPECT_EQ(stored->mlSortOrder, 2);
    ASSERT_FALSE(stored->moStandardColumns.IsEmpty());
    EXPECT_EQ(stored->moStandardColumns[0]->mlVariableID, 1); // File Name, stored by its code
}

TEST_F(ColumnEditor, ABillOfMaterialsKeepsItsViewOptionsAndRights)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // The rights checked at the end belong to user id 2, so the test stops here if the login gives
    // another user.
    ASSERT_EQ(vault->m_userId, 2u);
    ColumnsNode root(vault, ColumnsNode::roleBillsOfMaterial);
    root.mlAddRef();
    EXPECT_EQ(root.moMenuItems().first().text, QStringLiteral("New Bill of Material..."));
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        EXPECT_EQ(ctrl<QLineEdit>(dialog, 1154)->text(), QStringLiteral("New Bill of Materials"));
        auto *view = ctrl<QComboBox>(dialog, 9048);
        EXPECT_EQ(view->currentText(), QStringLiteral("Indented"));
        // The entry index is one less than the stored number: index 3 is expected as mlView 4
        // below. As in chooseKind, activated has to be emitted by hand.
        view->setCurrentIndex(3);
        emit view->activated(3);
        auto *cutList = ctrl<QCheckBox>(dialog, 9022);
        // The choice between 9023 and 9024 is available only while the box 9022 is ticked. Ticking
        // it also checks 9023, which is what the stored mlWeldment of 1 stands for.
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
        // A new bill of materials gives the user both bits, 1024 + 2048 = 3072. Taking the first
        // away leaves the 2048 expected in the stored set.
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

// Follows one set from the first vault through an export item into a second one. Variables and
// rights travel by name and take the target's ids: a missing variable stops the import, while a
// missing group only costs its right and a message.
TEST_F(ColumnEditor, ASetTravelsToASecondVaultThroughAnExportItem)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const long description = addVariable(vault, QStringLiteral("Description"), VariableType_Text);
    {
        // The block ends the life of this set before the export, so the export can only use what
        // the vault stored.
        ColumnSet set;
        set.moName = QStringLiteral("Travelling");
        set.meKind = 1;
        auto *c = new ColumnInfo;
        c->mlVariableID = std::int32_t(description);
        c->moHeader = QStringLiteral("Description");
        c->mlWidth = 90;
        set.moColumns.AddTail(c);
        // The right has a name but no id; the name is what the export item and the import message
        // are checked for.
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
    // The name is given in lower case and still found; the item then carries the spelling of the
    // vault. The code 32 fits this set of kind 1, while 3 is refused above.
    ASSERT_EQ(type.mhExportByName(QStringLiteral("travelling"), 32, vault, doc.get()), S_OK);
    ASSERT_EQ(doc->items.size(), 1);
    ObjectFileItem *item = doc->items.first().get();
    EXPECT_EQ(item->m_kind, 32);
    EXPECT_EQ(item->m_name, QStringLiteral("Travelling"));
    // The item lists what the target must know: first the variable of the column, then the group
    // that holds the right, marked with kind 1.
    ASSERT_EQ(item->m_dependencies.size(), 2);
    EXPECT_EQ(item->m_dependencies[0].name, QStringLiteral("Description"));
    EXPECT_EQ(item->m_dependencies[1].kind, 1);

    QString error;
    // The process id keeps test programs that run at the same time from using the same database.
    // The name is set before the vault is made so that TearDown can drop it in any case.
    secondDb = QStringLiteral("ColumnsSecond%1").arg(QCoreApplication::applicationPid());
    RefPtr<VaultInfo> second = secondVault(QStringLiteral("Second"), secondDb, {kRightColumns, 0x4000}, &error);
    ASSERT_TRUE(second) << error.toStdString();
    // Without the variable in the second vault nothing is written.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    // The import shows one message, which takes the answer queued above, and then fails as a
    // whole; the lookup below makes sure that no half-finished set remains.
    EXPECT_TRUE(FAILED(type.mhImport(item, second.get())));
    EXPECT_EQ(messages(*prompter).size(), 1);
    EXPECT_FALSE(setNamed(second.get(), QStringLiteral("Travelling")));
    // With it the column takes the second vault's id.
    addVariable(second.get(), QStringLiteral("Filler"), VariableType_Text);
    const long there = addVariable(second.get(), QStringLiteral("Description"), VariableType_Text);
    ASSERT_NE(there, description);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(type.mhImport(item, second.get()), S_OK);
    std::unique_ptr<ColumnSet> imported = setNamed(second.get(), QStringLiteral("Travelling"));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->meKind, 1);
    ASSERT_EQ(imported->moColumns.GetCount(), 1);
    EXPECT_EQ(imported->moColumns[0]->mlVariableID, there);
    EXPECT_EQ(imported->moColumns[0]->mlWidth, 90);
    // The second vault has no group "Designers": its right is left out and named.
    EXPECT_TRUE(imported->moRights.IsEmpty());
    EXPECT_TRUE(messages(*prompter).last().contains(QStringLiteral("'Designers'")))
        << messages(*prompter).last().toStdString();
    // Importing needs the columns right.
    RefPtr<VaultInfo> bare(new VaultInfo);
    EXPECT_EQ(type.mhCanImport(item, bare.get()), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(type.mhImport(item, bare.get()), E_VONK_PERMISSION_DENIED);
}

// Gives two groups one right each and exports the set to a vault that knows one of them under
// another id. The known group must keep its right under the new id, and the unknown one must be
// left out and named.
TEST_F(ColumnEditor, BillOfMaterialsGroupRightsTravelByNameAndShowTickedInTheSecondVault)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const QList<long> here = ensureGroups(vault, {QStringLiteral("Engineers"), QStringLiteral("Viewers")});
    ColumnsNode root(vault, ColumnsNode::roleBillsOfMaterial);
    root.mlAddRef();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        ctrl<QLineEdit>(dialog, 1154)->setText(QStringLiteral("Travel BOM"));
        auto *agents = ctrl<QTreeWidget>(dialog, 9014);
        auto *rights = ctrl<QTreeWidget>(dialog, 9016);
        ASSERT_TRUE(rowNamed(agents, QStringLiteral("Engineers")));
        ASSERT_TRUE(rowNamed(agents, QStringLiteral("Viewers")));
        agents->clearSelection();
        rowNamed(agents, QStringLiteral("Engineers"))->setSelected(true);
        rights->topLevelItem(0)->setCheckState(0, Qt::Checked); // 1024
        // Cleared again between the groups; otherwise the second tick would give Engineers the
        // right 2048 too, and the value of 1024 expected after the import would be wrong.
        agents->clearSelection();
        rowNamed(agents, QStringLiteral("Viewers"))->setSelected(true);
        rights->topLevelItem(1)->setCheckState(0, Qt::Checked); // 2048
        pressOk(dialog);
    });
    AdminNode *created = nullptr;
    EXPECT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    created->mlRelease();

    ColumnItemTypeImp type;
    RefPtr<RecordingDocument> doc(new RecordingDocument);
    // The code for a bill of materials is 16, unlike the 32 that the column set of the previous
    // test needed.
    ASSERT_EQ(type.mhExportByName(QStringLiteral("Travel BOM"), 16, vault, doc.get()), S_OK);
    ASSERT_EQ(doc->items.size(), 1);
    ObjectFileItem *item = doc->items.first().get();

    // The second vault knows "Engineers" under another id and has no "Viewers".
    QString error;
    secondDb = QStringLiteral("ColumnsRights%1").arg(QCoreApplication::applicationPid());
    RefPtr<VaultInfo> second = secondVault(QStringLiteral("Second"), secondDb, {kRightColumns, 0x4000}, &error);
    ASSERT_TRUE(second) << error.toStdString();
    // Two other groups are made first, so that Engineers gets a different id than in the first
    // vault; the check below makes sure of it.
    const QList<long> there =
        ensureGroups(second.get(), {QStringLiteral("Filler"), QStringLiteral("Other"), QStringLiteral("Engineers")});
    ASSERT_NE(there[2], here[0]);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(type.mhImport(item, second.get()), S_OK);
    ASSERT_EQ(messages(*prompter).size(), 1);
    EXPECT_TRUE(messages(*prompter).first().contains(QStringLiteral("'Viewers'")))
        << messages(*prompter).first().toStdString();
    EXPECT_TRUE(messages(*prompter).first().contains(QStringLiteral("'Travel BOM'")));

    std::unique_ptr<ColumnSet> imported = setNamed(second.get(), QStringLiteral("Travel BOM"));
    ASSERT_TRUE(imported);
    int groupEntries = 0;
    for (const ColumnSetRights *r : imported->moRights) {
        // An id of 0 would mean a right whose owner was not found in this vault. Such entries have
        // to be left out, not stored.
        EXPECT_NE(r->mlID, 0);
        // Entries of users are passed over, since a new bill of materials also carries rights for
        // the user who made it. Only the group entries are counted and compared.
        if (!r->mbIsUser) {
            ++groupEntries;
            EXPECT_EQ(r->mlID, there[2]);
            EXPECT_EQ(r->mlRights, 1024);
        }
    }
    EXPECT_EQ(groupEntries, 1);

    // The second vault's editor shows the group's right ticked.
    ColNode node(second.get(), new ColumnSet(*imported));
    node.mlAddRef();
    bool checked = false;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        auto *agents = ctrl<QTreeWidget>(dialog, 9014);
        auto *rights = ctrl<QTreeWidget>(dialog, 9016);
        QTreeWidgetItem *engineers = rowNamed(agents, QStringLiteral("Engineers"));
        ASSERT_TRUE(engineers);
        engineers->setSelected(true);
        EXPECT_EQ(rights->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_EQ(rights->topLevelItem(1)->checkState(0), Qt::Unchecked);
        checked = true;
        ctrl<QPushButton>(dialog, 2)->click();
    });
    node.meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_TRUE(checked);
}

// One long sitting over the permission lists and the preview. The header states depend on the rows
// the filter shows and on who has View, so the steps build on each other and cannot be reordered.
TEST_F(ColumnEditor, HeadersShowTheirChecksFiltersServeEveryListAndThePreviewHeaderEditsWidths)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addVariable(vault, QStringLiteral("Description"), VariableType_Text);
    ColumnsNode root(vault, ColumnsNode::roleColumns);
    root.mlAddRef();
    bool ran = false;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        // The header states have no control id to look up, so they are read through the editor
        // class. The cast relies on the command opening exactly this dialog.
        auto &editor = static_cast<CColumnsDlg &>(dialog);
        dialog.show();
        // This size is expected again when the dialog is opened a second time further down.
        dialog.resize(790, 777); // as the size grip would, within the screen
        EXPECT_TRUE(findControl(&dialog, 32810)) << "size grip";
        ctrl<QTabWidget>(dialog, 9025)->setCurrentIndex(1);
        auto *users = ctrl<QTreeWidget>(dialog, 9037);
        ASSERT_GT(users->topLevelItemCount(), 1);
        // The first argument picks the list of users, the second the column. Nobody has View yet,
        // so its header is unticked and the Preferred header is not available at all.
        EXPECT_EQ(editor.meHeaderCheck(true, 1), CColumnsDlg::hcUnchecked);
        EXPECT_EQ(editor.meHeaderCheck(true, 2), CColumnsDlg::hcNotAvailable);
        // Only Admin shown, and given View: the View header is ticked.
        auto *filter = ctrl<QLineEdit>(dialog, 9020);
        // Matches part of the name without regard to case: "adm" leaves only the Admin row
        // visible.
        filter->insert(QStringLiteral("adm"));
        int shown = 0;
        for (int i = 0; i < users->topLevelItemCount(); ++i)
            shown += users->topLevelItem(i)->isHidden() ? 0 : 1;
        EXPECT_EQ(shown, 1);
        QTreeWidgetItem *admin = rowNamed(users, QStringLiteral("Admin"));
        ASSERT_TRUE(admin);
        admin->setCheckState(1, Qt::Checked);
        // One row is shown and it has View, so the View header counts as fully ticked, and the
        // Preferred header becomes available because somebody can now be preferred.
        EXPECT_EQ(editor.meHeaderCheck(true, 1), CColumnsDlg::hcChecked);
        EXPECT_EQ(editor.meHeaderCheck(true, 2), CColumnsDlg::hcUnchecked);
        // The Preferred header prefers every shown row with View.
        clickHeader(users->header(), 2);
        EXPECT_EQ(admin->checkState(2), Qt::Checked);
        EXPECT_EQ(editor.meHeaderCheck(true, 2), CColumnsDlg::hcChecked);
        // Everybody shown again: View is no longer all ticked; its header
        // then gives every user View, and those without keep no Preferred.
        filter->clear();
        // The users shown again have no View, so that header loses its tick. Preferred looks only
        // at rows with View, which is still Admin alone, and stays ticked.
        EXPECT_EQ(editor.meHeaderCheck(true, 1), CColumnsDlg::hcUnchecked);
        EXPECT_EQ(editor.meHeaderCheck(true, 2), CColumnsDlg::hcChecked);
        clickHeader(users->header(), 1);
        for (int i = 0; i < users->topLevelItemCount(); ++i)
            EXPECT_EQ(users->topLevelItem(i)->checkState(1), Qt::Checked);
        EXPECT_EQ(editor.meHeaderCheck(true, 1), CColumnsDlg::hcChecked);
        // Everyone has View now but only Admin is preferred, so the Preferred header is no longer
        // fully ticked. Admin's own tick must survive the click on the other header.
        EXPECT_EQ(editor.meHeaderCheck(true, 2), CColumnsDlg::hcUnchecked);
        EXPECT_EQ(admin->checkState(2), Qt::Checked);
        QDir().mkpath(QStringLiteral(HS_BUILD_DIR "/screenshots"));
        EXPECT_TRUE(dialog.grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/column-set-permissions.png")));

        // The preview's header: a click selects the column, a new width is stored.
        ctrl<QTabWidget>(dialog, 9025)->setCurrentIndex(0);
        auto *preview = ctrl<QTreeWidget>(dialog, 9005);
        auto *list = ctrl<QTreeWidget>(dialog, 1048);
        ASSERT_GT(list->topLevelItemCount(), 1);
        clickHeader(preview->header(), 1);
        // Section n of the preview stands for row n of the column list, so a click on section 1
        // makes row 1 current. The width box below then shows that same column.
        EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 1);
        // resizeSection emits the same signal as dragging the edge. The new width has to reach
        // three places: the width box, the list's width column and the column record.
        preview->header()->resizeSection(1, 177);
        EXPECT_EQ(ctrl<QLineEdit>(dialog, 1166)->text(), QStringLiteral("177"));
        EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("177"));
        EXPECT_EQ(editor.moColumn(1).mlWidth, 177);
        ran = true;
        // The changes above make Cancel ask about saving, so the answer is queued first.
        prompter->pushAnswer(IDNO); // the edits are not kept
        ctrl<QPushButton>(dialog, 2)->click();
    });
    AdminNode *created = nullptr;
    root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created);
    EXPECT_FALSE(created);
    EXPECT_TRUE(ran);

    // The dialog comes back at the size it was left at.
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        EXPECT_EQ(dialog.size(), QSize(790, 777));
        ctrl<QPushButton>(dialog, 2)->click();
    });
    root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created);
    EXPECT_FALSE(created);

    // A variable list filters its check-list boxes through the same boxes.
    ran = false;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        auto *filter = ctrl<QLineEdit>(dialog, 9020);
        // The dialog has not been shown in this handler, so isVisible could be false for every
        // control. isVisibleTo tells whether the control would appear once its dialog does.
        EXPECT_TRUE(filter->isVisibleTo(&dialog));
        EXPECT_TRUE(ctrl<QLineEdit>(dialog, 9021)->isVisibleTo(&dialog));
        auto *checks = ctrl<QListWidget>(dialog, 1159);
        ASSERT_GT(checks->count(), 1);
        filter->insert(QStringLiteral("ADM"));
        QStringList shown;
        for (int i = 0; i < checks->count(); ++i) {
            // The filter hides items and does not remove them, so the count stays the same and the
            // hidden flag has to be read.
            if (!checks->item(i)->isHidden())
                shown << checks->item(i)->text();
        }
        EXPECT_EQ(shown, QStringList({QStringLiteral("Admin")}));
        ran = true;
        ctrl<QPushButton>(dialog, 2)->click();
    });
    QString name;
    // Opens a new set of kind 7 directly, without a node. A cancelled editor returns 1, not S_OK
    // and not a failure code.
    EXPECT_EQ(ghEditColumnImpl(0, 7, 0, nullptr, vault->mpoGetSpMgr(1), 2, &name), 1);
    EXPECT_TRUE(ran);
}

TEST_F(ColumnEditor, EveryFieldEnteredComesBackWhenTheSetIsOpenedAgain)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    roundTripThroughTheEditor(*prompter, vault);
}

// Runs the same round trip on PostgreSQL. It is a plain TEST because it needs none of the
// fixture's vault: the server and the vault are its own.
TEST(ColumnEditorPostgres, EveryFieldEnteredComesBackWhenTheSetIsOpenedAgain)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    // Declared before the vault on purpose: locals are destroyed in reverse order, so the vault
    // gives up its connections before the server goes away.
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgColumns"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    alertpane::ScriptedScope prompter;
    roundTripThroughTheEditor(*prompter, vault.get());
}

TEST_F(ColumnEditor, ABillOfMaterialsStoredAsAnotherKindGetsItsViewBoxesBack)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ColumnsNode root(vault, ColumnsNode::roleBillsOfMaterial);
    root.mlAddRef();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        ctrl<QLineEdit>(dialog, 1154)->setText(QStringLiteral("Kinds BOM"));
        auto *view = ctrl<QComboBox>(dialog, 9048);
        view->setCurrentIndex(1);
        emit view->activated(1);
        pressOkIn(dialog);
    });
    AdminNode *created = nullptr;
    ASSERT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created), AdminNode::cmcSelect);
    created->mlRelease();
    // Stored as an Item BOM, then opened again and made a bill of materials.
    for (const int kind : {5, 2}) {
        std::unique_ptr<ColumnSet> stored = setNamed(vault, QStringLiteral("Kinds BOM"));
        ASSERT_TRUE(stored);
        ColNode node(vault, new ColumnSet(*stored));
        node.mlAddRef();
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
            chooseKind(dialog, kind);
            if (kind == 2) {
                // The number of entries in the boxes 9048 to 9051. They have to be filled again
                // when the kind becomes 2, and the first must still stand on the entry chosen at
                // the start.
                const int entries[] = {4, 2, 2, 2};
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(ctrl<QComboBox>(dialog, 9048 + i)->count(), entries[i]) << 9048 + i;
                EXPECT_EQ(ctrl<QComboBox>(dialog, 9048)->currentText(), QStringLiteral("Parts Only"));
                // Admin's two rights of a new bill of materials show again.
                auto *agents = ctrl<QTreeWidget>(dialog, 9014);
                agents->clearSelection();
                rowNamed(agents, QStringLiteral("Admin"))->setSelected(true);
                auto *rights = ctrl<QTreeWidget>(dialog, 9016);
                ASSERT_EQ(rights->topLevelItemCount(), 2);
                EXPECT_FALSE(rights->topLevelItem(0)->isHidden());
                EXPECT_EQ(rights->topLevelItem(0)->checkState(0), Qt::Checked);
                EXPECT_EQ(rights->topLevelItem(1)->checkState(0), Qt::Checked);
            }
            pressOkIn(dialog);
        });
        node.meOnStdCmd(AdminNode::scOpen, nullptr);
    }
    std::unique_ptr<ColumnSet> back = setNamed(vault, QStringLiteral("Kinds BOM"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->meKind, 2);
    // Entry 1 was chosen in the view box, and the stored number is one higher than the index.
    EXPECT_EQ(back->moBOMSettings.mlView, 2);
    EXPECT_EQ(back->moBOMSettings.mlTree, 1);
    bool admin = false;
    for (const ColumnSetRights *r : back->moRights) {
        if (r->mbIsUser && r->mlID == 2) {
            admin = true;
            // Both rights of the user came through the change of kind and back: 1024 + 2048 =
            // 3072.
            EXPECT_EQ(r->mlRights, 3072);
        }
    }
    EXPECT_TRUE(admin);
}

// A right that an item bill of materials does not offer stays with its user or
// group while the set is one, whether the kind changes in one sitting or
// between two openings, and whatever else is ticked meanwhile.
TEST_F(ColumnEditor, ARightHiddenByTheItemKindComesBackWithTheBillOfMaterialsKind)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ensureGroups(vault, {QStringLiteral("Engineers")});
    ColumnsNode root(vault, ColumnsNode::roleBillsOfMaterial);
    root.mlAddRef();
    // Selects one agent alone and returns the rights list, which then shows that agent. Call it
    // again after each change of kind or agent, before reading or ticking rows.
    const auto select = [](QDialog &dialog, const QString &agent) {
        auto *agents = ctrl<QTreeWidget>(dialog, 9014);
        agents->clearSelection();
        rowNamed(agents, agent)->setSelected(true);
        return ctrl<QTreeWidget>(dialog, 9016);
    };
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        ctrl<QLineEdit>(dialog, 1154)->setText(QStringLiteral("Hidden right"));
        QTreeWidget *rights = select(dialog, QStringLiteral("Engineers"));
        rights->topLevelItem(0)->setCheckState(0, Qt::Checked); // 1024 alone
        // Item kind and back in one sitting, ticking the shown row meanwhile.
        chooseKind(dialog, 5);
        rights = select(dialog, QStringLiteral("Engineers"));
        EXPECT_TRUE(rights->topLevelItem(0)->isHidden());
        // Ticking and unticking the visible row writes the agent's rights twice. Neither write may
        // take away the hidden 1024, which the checks after the change back look for.
        rights->topLevelItem(1)->setCheckState(0, Qt::Checked);
        rights->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        // Admin starts with both rights and loses 2048 while 1024 is hidden: 3072 - 2048 leaves
        // the 1024 expected in the vault at the end.
        select(dialog, QStringLiteral("Admin"))->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        chooseKind(dialog, 2);
        rights = select(dialog, QStringLiteral("Engineers"));
        EXPECT_EQ(rights->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_EQ(rights->topLevelItem(1)->checkState(0), Qt::Unchecked);
        rights = select(dialog, QStringLiteral("Admin"));
        EXPECT_EQ(rights->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_EQ(rights->topLevelItem(1)->checkState(0), Qt::Unchecked);
        pressOkIn(dialog);
    });
    AdminNode *created = nullptr;
    ASSERT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created), AdminNode::cmcSelect);
    created->mlRelease();
    // Stored as an item bill of materials, opened again as one and changed
    // back: the rows show what was ticked before.
    for (const int kind : {5, 5, 2}) {
        std::unique_ptr<ColumnSet> stored = setNamed(vault, QStringLiteral("Hidden right"));
        ASSERT_TRUE(stored);
        ColNode node(vault, new ColumnSet(*stored));
        node.mlAddRef();
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
            // Choosing the kind the set already has would still emit activated, so the second
            // opening skips it and tests a set that is simply opened as kind 5.
            if (stored->meKind != kind)
                chooseKind(dialog, kind);
            if (kind == 5) {
                QTreeWidget *rights = select(dialog, QStringLiteral("Engineers"));
                rights->topLevelItem(1)->setCheckState(0, Qt::Checked);
                rights->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            } else {
                QTreeWidget *rights = select(dialog, QStringLiteral("Engineers"));
                EXPECT_EQ(rights->topLevelItem(0)->checkState(0), Qt::Checked);
                rights = select(dialog, QStringLiteral("Admin"));
                EXPECT_EQ(rights->topLevelItem(0)->checkState(0), Qt::Checked);
            }
            pressOkIn(dialog);
        });
        node.meOnStdCmd(AdminNode::scOpen, nullptr);
    }
    std::unique_ptr<ColumnSet> back = setNamed(vault, QStringLiteral("Hidden right"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->meKind, 2);
    QMap<QString, std::int32_t> bits;
    for (const ColumnSetRights *r : back->moRights)
        bits[QStringLiteral("%1%2").arg(r->mbIsUser ? 'u' : 'g').arg(r->mlID)] = r->mlRights;
    EXPECT_EQ(bits.value(QStringLiteral("u2")), 1024);
    // Only Admin and Engineers may have an entry. The group's id is not kept in this test, so its
    // value is found through the leading g.
    EXPECT_EQ(bits.size(), 2);
    for (auto it = bits.begin(); it != bits.end(); ++it) {
        if (it.key().startsWith(u'g')) {
            EXPECT_EQ(it.value(), 1024) << it.key().toStdString();
        }
    }
}

// A set renamed in the editor opened from its node: the node answers with the
// new name at once (the recently used items record it), its key unchanged.
TEST_F(ColumnEditor, ANodeOpenedAndRenamedTakesTheNewName)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ColumnsNode root(vault, ColumnsNode::roleColumns);
    root.mlAddRef();
    std::unique_ptr<ColumnSet> stored = newNamedSet(*prompter, vault, root, QStringLiteral("Before"));
    ASSERT_TRUE(stored);
    ColNode node(vault, new ColumnSet(*stored));
    node.mlAddRef();
    // Read before the rename, to be compared with the key of the same node object afterwards; the
    // tree text has to change while the key stays.
    const QString key = node.moGetName(AdminNode::ntKey);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        ctrl<QLineEdit>(dialog, 1154)->setText(QStringLiteral("After"));
        pressOkIn(dialog);
    });
    EXPECT_EQ(node.meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcCreatedRefreshParent);
    EXPECT_EQ(node.moGetName(AdminNode::ntTreeText), QStringLiteral("After"));
    EXPECT_EQ(node.moGetName(AdminNode::ntKey), key);
}

// Cancel (or closing the window) with edits asks first: Cancel goes back to
// the edits, No discards them, Yes stores them. A column never moves above
// the required Name column, which every load puts back in front.
TEST_F(ColumnEditor, ClosingWithEditsAsksAndNothingMovesAboveTheNameColumn)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ColumnsNode root(vault, ColumnsNode::roleColumns);
    root.mlAddRef();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        ctrl<QLineEdit>(dialog, 1154)->setText(QStringLiteral("Closing"));
        auto *list = ctrl<QTreeWidget>(dialog, 1048);
        ASSERT_GT(list->topLevelItemCount(), 2);
        EXPECT_EQ(rows(dialog, 1).first(), QStringLiteral("Name"));
        // The Name column does not move; the row below it goes no higher.
        list->setCurrentItem(list->topLevelItem(0));
        // The buttons for up (1169), down (1170), to the top (9028) and the fourth of the group
        // are all off for the required Name row.
        for (int id : {1169, 1170, 9028, 9029})
            EXPECT_FALSE(ctrl<QToolButton>(dialog, id)->isEnabled()) << id;
        list->setCurrentItem(list->topLevelItem(1));
        EXPECT_FALSE(ctrl<QToolButton>(dialog, 1169)->isEnabled());
        EXPECT_FALSE(ctrl<QToolButton>(dialog, 9028)->isEnabled());
        // The last row to the top lands below Name.
        const QString last = rows(dialog, 1).last();
        list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
        ctrl<QToolButton>(dialog, 9028)->click();
        // The top means the place right under Name, so the moved row is expected second.
        EXPECT_EQ(rows(dialog, 1).mid(0, 2), QStringList({QStringLiteral("Name"), last}));
        pressOkIn(dialog);
    });
    AdminNode *created = nullptr;
    ASSERT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created), AdminNode::cmcSelect);
    created->mlRelease();

    // One way of leaving the edited dialog: the answer to the question, whether the dialog closes
    // on it, and the name under which the set must be found afterwards.
    struct Case
    {
        int answer;
        bool closes;
        QString stored;
    };
    // The order matters: the Yes case renames the set, and each pass begins by looking it up under
    // its old name, so it has to come last.
    const Case cases[] = {{IDCANCEL, false, QStringLiteral("Closing")},
                          {IDNO, true, QStringLiteral("Closing")},
                          {IDYES, true, QStringLiteral("Closed with Yes")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        std::unique_ptr<ColumnSet> stored = setNamed(vault, QStringLiteral("Closing"));
        ASSERT_TRUE(stored);
        ColNode node(vault, new ColumnSet(*stored));
        node.mlAddRef();
        prompter->clearRecords();
        prompter->pushModalAnswer(
            c.closes && c.answer == IDYES ? QDialog::Accepted : QDialog::Rejected, [&](QDialog &dialog) {
                const QString typed = c.answer == IDYES ? QStringLiteral("Closed with Yes") : QStringLiteral("Edited");
                ctrl<QLineEdit>(dialog, 1154)->setText(typed);
                int finished = 0;
                // Counts how often the dialog really ended. The result code cannot tell this,
                // since a dialog that is still open already reads as Rejected.
                QObject::connect(&dialog, &QDialog::finished, [&finished] { ++finished; });
                prompter->pushAnswer(c.answer);
                ctrl<QPushButton>(dialog, 2)->click();
                EXPECT_EQ(finished, c.closes ? 1 : 0);
                if (!c.closes) {
                    // Still open with the edit: leave without saving.
                    EXPECT_EQ(ctrl<QLineEdit>(dialog, 1154)->text(), typed);
                    // The edit is still there, so leaving asks once more and needs an answer of
                    // its own.
                    prompter->pushAnswer(IDNO);
                    ctrl<QPushButton>(dialog, 2)->click();
                    EXPECT_EQ(finished, 1);
                }
            });
        node.meOnStdCmd(AdminNode::scOpen, nullptr);
        ASSERT_FALSE(messages(*prompter).isEmpty());
        EXPECT_TRUE(messages(*prompter).first().endsWith(QStringLiteral("Do you want to save the changes?")));
        EXPECT_TRUE(setNamed(vault, c.stored) != nullptr) << c.stored.toStdString();
        if (c.answer == IDYES)
            break;
    }
}

// In a bill of materials the configuration name is asked in a small dialog
// whose name box has the keyboard when it opens.
TEST_F(ColumnEditor, TheNewConfigurationDialogTakesTheTypingAtOnce)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addVariable(vault, QStringLiteral("Description"), VariableType_Text);
    ColumnsNode root(vault, ColumnsNode::roleBillsOfMaterial);
    root.mlAddRef();
    bool asked = false;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        ctrl<QPushButton>(dialog, 1167)->click();
        chooseVariable(dialog, QStringLiteral("Description"));
        ctrl<QRadioButton>(dialog, 9008)->click();
        // Queued from inside the outer handler, just before the click that opens the small dialog;
        // that dialog runs and closes within the click.
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &config) {
            asked = true;
            // focusWidget names the child that has, or would get, the keyboard focus in its
            // window, so it works even if the small window is not the active one.
            EXPECT_EQ(config.focusWidget(), findControl(&config, 1179));
        });
        ctrl<QToolButton>(dialog, 1177)->click();
        prompter->pushAnswer(IDNO);
        ctrl<QPushButton>(dialog, 2)->click();
    });
    AdminNode *created = nullptr;
    root.meOnCommand(nullptr, ColumnsNode::cmdNew, &created);
    EXPECT_TRUE(asked);
}

// A node whose set another save replaced (or deleted) says so when opened and
// asks the tree to drop it.
TEST_F(ColumnEditor, ANodeWhoseSetIsGoneSaysSoAndLeavesTheTree)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ColumnsNode root(vault, ColumnsNode::roleBillsOfMaterial);
    root.mlAddRef();
    std::unique_ptr<ColumnSet> stored = newNamedSet(*prompter, vault, root, QStringLiteral("Gone BOM"));
    ASSERT_TRUE(stored);
    // Both nodes hold their own copy of the record, so deleting through the other one leaves this
    // one unaware until it is opened.
    ColNode stale(vault, new ColumnSet(*stored));
    stale.mlAddRef();
    // Deleted through another node of the same set (another window's tree).
    ColNode other(vault, new ColumnSet(*stored));
    other.mlAddRef();
    // Delete asks for confirmation first, and this answer serves that question.
    prompter->pushAnswer(IDYES);
    other.meOnCommand(nullptr, ColNode::cmdDelete, nullptr);
    ASSERT_FALSE(setNamed(vault, QStringLiteral("Gone BOM")));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    // Opening reads the set again and finds it missing. The result tells the tree to reload the
    // parent, which removes the stale node, and no editor is opened.
    EXPECT_EQ(stale.meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcRefreshParent);
    ASSERT_EQ(messages(*prompter).size(), 1);
    EXPECT_EQ(messages(*prompter).first().toStdString(),
              "Error reading column data from the database.\nThe column set no longer exists.");
}

// Two programs on one vault: the second program's editor of a set is open
// while the first stores the set through its own editor. The second's OK
// asks before it overwrites that store, naming who and when; No stores
// nothing and keeps the editor with its edit, Yes overwrites. An editor
// opened after the store asks nothing. On SQLite and PostgreSQL.
class ColumnEditorTwoPrograms : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Set before a vault is made, so that each run starts in an empty data folder and meets no
        // database of an earlier one.
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("columns-two-programs")).toUtf8());
        QString error;
        if (GetParam()) {
            // A skip here keeps the test body from running, but TearDown still follows, so it has
            // to cope with vaults and a server that were never made.
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            pg = std::make_unique<querion::test::PgServer>();
            ASSERT_TRUE(pg->start(error)) << error.toStdString();
            first = querion::test::pgVault(pg->serverText(), QStringLiteral("ColTwo"), &error);
            login = QStringLiteral("coltwo_owner");
            password = QStringLiteral("coltwo-pass'word;");
        } else {
            first = treetest::secondVault(QStringLiteral("ColTwo"), QStringLiteral("coltwo"), {}, &error);
            login = QStringLiteral("second_owner");
            password = QStringLiteral("second-owner-pw");
        }
        ASSERT_TRUE(first) << error.toStdString();
        // The second program is a vault object of its own with its own connection to the same
        // database. The two share nothing in memory, so one learns of the other's stores only
        // through the database.
        second = new VaultInfo;
        second->m_vaultName = first->m_vaultName;
        second->m_databaseServer = first->m_databaseServer;
        second->m_databaseName = first->m_databaseName;
        // The same user as in the first program, so the question has to arise from the store
        // itself and not from a different user name.
        second->m_userId = 2;
        ASSERT_EQ(querion::test::connectVaultManagers(*second,
                                                      first->m_databaseServer.isEmpty() ? QStringLiteral("localhost")
                                                                                        : first->m_databaseServer,
                                                      first->m_databaseName, login, password),
                  S_OK);
    }
    void TearDown() override
    {
        // Both vaults let go of their connections before the database is dropped or the server is
        // stopped.
        first = {};
        second = {};
        if (!GetParam())
            querion::dropVaultDatabase(QStringLiteral("localhost"), QStringLiteral("coltwo"));
        pg.reset();
    }
    // Reads by id and not by name, because the test renames the set on the way.
    static std::unique_ptr<ColumnSet> stored(VaultInfo *vault, long id)
    {
        AutoLst<ColumnSet> sets;
        if (FAILED(columnsOf(vault)->mhGetColumnSets(sets, id)) || sets.IsEmpty())
            return nullptr;
        return std::unique_ptr<ColumnSet>(sets.RemoveHead());
    }
    // The editor of the set as a program opens it from its node.
    static HRESULT edit(VaultInfo *vault, long id)
    {
        return ghEditColumnImpl(id, 0, 0, nullptr, vault->mpoGetSpMgr(1), 2, nullptr);
    }

    std::unique_ptr<querion::test::PgServer> pg;
    RefPtr<VaultInfo> first, second;
    QString login, password;
    alertpane::ScriptedScope prompter;
};

TEST_P(ColumnEditorTwoPrograms, TheSecondStoreAsksAndNoKeepsTheEditor)
{
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dialog) {
        ctrl<QLineEdit>(dialog, 1154)->setText(QStringLiteral("Details"));
        pressOkIn(dialog);
    });
    ASSERT_EQ(ghEditColumnImpl(0, 0, 0, nullptr, first->mpoGetSpMgr(1), 2, nullptr), S_OK);
    auto made = std::make_unique<ColumnSet>();
    ASSERT_EQ(columnsOf(first.get())->mhGetColumnSetByName(SpStr(QStringLiteral("Details")), *made), S_OK);
    const long id = made->mlID;
    ASSERT_GT(id, 0);

    bool ranB = false;
    // The handler plays both programs. While this editor stays open, the first program's editor is
    // opened and saved inside it, so the second one works on a state that is out of date.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &b) {
        ranB = true;
        // The first program ticks "Localize system variables" and stores.
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &a) {
            ctrl<QCheckBox>(a, 9040)->click();
            pressOkIn(a);
        });
        prompter->clearRecords();
        EXPECT_EQ(edit(first.get(), id), S_OK);
        // The first program saves over the state it has just loaded, so it is asked nothing.
        EXPECT_TRUE(treetest::messages(*prompter).isEmpty());
        ASSERT_TRUE(stored(first.get(), id));
        EXPECT_EQ(stored(first.get(), id)->mbyLocalize, 1);

        // The second renames the set: OK asks; No stores nothing and keeps
        // the editor with its edit.
        ctrl<QLineEdit>(b, 1154)->setText(QStringLiteral("Details B"));
        prompter->pushAnswer(IDNO);
        ctrl<QPushButton>(b, 1)->click();
        QStringList asked = treetest::messages(*prompter);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.front().contains(QStringLiteral("The column set \"Details\" was saved by another program")))
            << asked.front().toStdString();
        EXPECT_TRUE(asked.front().contains(QStringLiteral("last by Admin on "))) << asked.front().toStdString();
        EXPECT_NE(b.result(), QDialog::Accepted);
        // After No the editor still holds the typed name, while the vault keeps the first
        // program's name and its tick.
        EXPECT_EQ(ctrl<QLineEdit>(b, 1154)->text(), QStringLiteral("Details B"));
        EXPECT_EQ(stored(first.get(), id)->moName.moGetText(), QStringLiteral("Details"));
        EXPECT_EQ(stored(first.get(), id)->mbyLocalize, 1);

        // Asked again, Yes: the second program's set overwrites.
        prompter->clearRecords();
        prompter->pushAnswer(IDYES);
        // The earlier No did not settle the conflict, so this OK asks again; exactly one new
        // message is expected.
        ctrl<QPushButton>(b, 1)->click();
        EXPECT_EQ(treetest::messages(*prompter).size(), 1);
        EXPECT_EQ(b.result(), QDialog::Accepted);
    });
    EXPECT_EQ(edit(second.get(), id), S_OK);
    EXPECT_TRUE(ranB);
    ASSERT_TRUE(stored(first.get(), id));
    EXPECT_EQ(stored(first.get(), id)->moName.moGetText(), QStringLiteral("Details B"));
    // Yes writes the whole set as the second editor holds it, not just the new name. It was loaded
    // before the first program ticked the box, so that tick is lost.
    EXPECT_EQ(stored(first.get(), id)->mbyLocalize, 0);

    // Opened after those stores, an editor of either program asks nothing.
    for (VaultInfo *vault : {first.get(), second.get()}) {
        // Both programs toggle the same box in turn: 0 becomes 1 and then 0 again. The final 0
        // also shows that the second editor loaded the value the first had just stored.
        prompter->clearRecords();
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
            ctrl<QCheckBox>(d, 9040)->click();
            pressOkIn(d);
        });
        EXPECT_EQ(edit(vault, id), S_OK);
        EXPECT_TRUE(treetest::messages(*prompter).isEmpty()) << treetest::messages(*prompter).join(u'|').toStdString();
    }
    EXPECT_EQ(stored(first.get(), id)->mbyLocalize, 0) << "ticked and unticked again";

    // The first program deletes the set (as its node's Delete writes it)
    // while the second's editor is open: OK tells so and stores nothing.
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &b) {
        // An update with no sets to write and one id to delete; the dialog of the second program
        // knows nothing of it until OK.
        Lst<ColumnSet *> none;
        Lst<long> gone;
        gone.AddTail(id);
        ASSERT_EQ(columnsOf(first.get())->mhUpdateColumnSets(none, gone, 2, false), S_OK);
        ctrl<QLineEdit>(b, 1154)->setText(QStringLiteral("Details C"));
        prompter->pushAnswer(IDOK);
        ctrl<QPushButton>(b, 1)->click();
        const QStringList told = treetest::messages(*prompter);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.front().startsWith(
            QStringLiteral("The column set \"Details B\" was deleted by another program after this window opened it "
                           "(by Admin on ")))
            << told.front().toStdString();
        // The set is gone, so OK can only report it. The editor stays open, and the queued
        // Rejected then ends it.
        EXPECT_NE(b.result(), QDialog::Accepted);
    });
    EXPECT_NE(edit(second.get(), id), S_OK);
    EXPECT_FALSE(stored(first.get(), id));
    auto byName = std::make_unique<ColumnSet>();
    columnsOf(first.get())->mhGetColumnSetByName(SpStr(QStringLiteral("Details C")), *byName);
    // The return value of the lookup is not looked at; an id still at 0 shows that no set of that
    // name was created.
    EXPECT_EQ(byName->mlID, 0) << "nothing stored under the new name";
}

INSTANTIATE_TEST_SUITE_P(Backends, ColumnEditorTwoPrograms, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // The parameter is the one SetUp reads: true runs the test against
                             // PostgreSQL, false against SQLite. The returned text becomes part of
                             // the test's name, where gtest accepts letters, digits and
                             // underscores.
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });
