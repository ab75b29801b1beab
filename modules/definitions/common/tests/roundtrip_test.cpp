// Every field of the definition and numbering dialogs, as an administrator
// meets them: the modules loaded from the program folder, their branch of a
// vault asked as the tree asks it, the command chosen in the node's popup
// menu, every field set through the dialog's own controls and OK pressed;
// the object is then opened again from a fresh branch and every field the
// dialog shows is compared; exported from its node and imported into a
// second vault (whose ids differ), and opened and compared there. On SQLite
// and on a private PostgreSQL server. One table row per dialog kind.

#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/dialogfields.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/keepingdoc.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/controlid.h"

#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using hs::test::chooseInPopup;
using hs::test::fieldsOf;
using hs::test::lines;
using hs::test::pressOk;

namespace {

using KeepingDoc = hs::test::KeepingDoc;

// The command of a node's popup menu. The node it created (if any) is handed
// to `created` with its reference, or given back.
bool runCommand(AdminNode *node, const QString &command, AdminNode **created = nullptr)
{
    QStringList offered;
    const bool chosen = chooseInPopup(
        [&] {
            AdminNode *made = nullptr;
            node->meShowContextMenu(nullptr, QPoint(10, 10), &made);
            if (created)
                *created = made;
            else if (made)
                made->mlRelease();
        },
        command, &offered);
    EXPECT_TRUE(chosen) << command.toStdString() << " not in: " << offered.join(QStringLiteral(", ")).toStdString();
    return chosen;
}

// The node's page as the program's view shows it, in a frame of its own.
struct OpenPage
{
    explicit OpenPage(AdminNode *node)
    {
        frame.resize(900, 700);
        page = node->mhCreateWindow(frame, 900, 700, doc);
    }
    QWidget frame;
    QObject doc;
    QWidget *page = nullptr;
};

// One dialog kind: the module that shows it, the export item kind, the
// command of the module's branch that makes a new object (empty: the object
// is one the vault already has), the command of the object's node that
// opens its dialog, the object's name once filled, and the filling (every
// field set through the dialog's controls; answers to the questions OK asks
// are pushed by it).
struct DialogKind
{
    const char *module;
    int kind;
    QString newCommand;
    QString openCommand;
    QString name;
    std::function<void(QWidget &, alertpane::Prompter &)> fill;
    // The child of the branch the new command is chosen on (empty: the
    // branch itself).
    QString place = {};
    // Fields the dialog shows that are not the object's (left out of the
    // comparison), by their key's start.
    QStringList notFields = {};
    // The object is edited in a page of the program's view (saved with the
    // Save command), not in a dialog.
    bool page = false;
};

QTreeWidgetItem *rowWithText(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

void pick(QComboBox *combo, const QString &text)
{
    ASSERT_TRUE(combo);
    const int at = combo->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    combo->setCurrentIndex(at);
}

// Types a text into the field of that id: an edit line or a text area.
void typeInto(QWidget &d, int id, const QString &text)
{
    QWidget *field = findControl(&d, id);
    ASSERT_TRUE(field) << id;
    if (auto *edit = qobject_cast<QLineEdit *>(field)) {
        edit->clear();
        QTest::keyClicks(edit, text);
    } else if (auto *area = qobject_cast<QTextEdit *>(field)) {
        area->setPlainText(text);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        plain->setPlainText(text);
    } else {
        FAIL() << id << " is a " << field->metaObject()->className();
    }
}

void check(QWidget &d, int id, bool on = true)
{
    auto *button = findControlAs<QAbstractButton>(&d, id);
    ASSERT_TRUE(button) << id;
    if (button->isChecked() != on)
        button->click();
}

void click(QWidget &d, int id)
{
    auto *button = findControlAs<QAbstractButton>(&d, id);
    ASSERT_TRUE(button) << id;
    button->click();
}

// --- The fillings -----------------------------------------------------------

// The variable editor: name, type, the three flags and two attribute rows.
void fillVariable(QWidget &d, alertpane::Prompter &)
{
    typeInto(d, 1001, QStringLiteral("Coating"));
    pick(findControlAs<QComboBox>(&d, 1002), QStringLiteral("Integer"));
    for (int id : {1003, 1004, 1005})
        check(d, id);
    auto *grid = findControlAs<QTableWidget>(&d, 1006);
    ASSERT_TRUE(grid);
    for (const auto &[block, attribute, extensions] :
         {std::tuple {"Title", "COATING", "dwg, dxf"}, std::tuple {"CustomProperty", "Coating", "prt"}}) {
        click(d, 1007);
        const int row = grid->rowCount() - 1;
        grid->item(row, 0)->setText(QString::fromLatin1(block));
        static_cast<QComboBox *>(grid->cellWidget(row, 1))->setCurrentText(QString::fromLatin1(attribute));
        static_cast<QComboBox *>(grid->cellWidget(row, 2))->setCurrentText(QString::fromLatin1(extensions));
    }
}

// The file type properties: every property row's check state turned and the
// drawing extensions.
void fillFileType(QWidget &d, alertpane::Prompter &)
{
    auto *flags = findControlAs<QTreeWidget>(&d, 20004);
    ASSERT_TRUE(flags);
    for (int i = 0; i < flags->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = flags->topLevelItem(i);
        row->setCheckState(0, i % 2 ? Qt::Checked : Qt::Unchecked);
    }
    typeInto(d, 20019, QStringLiteral("drw,asm"));
}

// The document type: name, description and a condition of the builder.
void fillDocType(QWidget &d, alertpane::Prompter &)
{
    typeInto(d, 3000, QStringLiteral("Weldment"));
    typeInto(d, 3001, QStringLiteral("Welded frames and their drawings"));
    click(d, 4002);
    auto *grid = findControlAs<QTableWidget>(&d, 4001);
    ASSERT_TRUE(grid);
    ASSERT_GE(grid->rowCount(), 1);
    const int row = grid->rowCount() - 1;
    pick(qobject_cast<QComboBox *>(grid->cellWidget(row, 1)), QStringLiteral("Material"));
    auto *comparison = qobject_cast<QComboBox *>(grid->cellWidget(row, 2));
    ASSERT_TRUE(comparison);
    comparison->setCurrentIndex(1);
    grid->item(row, 3)->setText(QStringLiteral("*.weld"));
}

// The cold storage schema: name, archive server, copy with target and media,
// versions, the revision switch, a folder added through the picker, the
// interval and its string.
void fillSchema(QWidget &d, alertpane::Prompter &p)
{
    typeInto(d, 17001, QStringLiteral("Quarterly"));
    auto *servers = findControlAs<QComboBox>(&d, 17021);
    ASSERT_TRUE(servers);
    if (servers->count() > 0)
        servers->setCurrentIndex(servers->count() - 1);
    click(d, 17002);
    typeInto(d, 17029, QStringLiteral("/srv/cold"));
    typeInto(d, 17027, QStringLiteral("Tape"));
    typeInto(d, 17009, QStringLiteral("3"));
    for (QCheckBox *box : d.findChildren<QCheckBox *>())
        if (!box->isChecked())
            box->click();
    p.pushModalAnswer(QDialog::Accepted, [](QDialog &picker) {
        auto *tree = findControlAs<QTreeWidget>(&picker, 1001);
        ASSERT_TRUE(tree);
        QTreeWidgetItem *projects = rowWithText(tree, QStringLiteral("Projects"));
        ASSERT_TRUE(projects);
        tree->setCurrentItem(projects);
    });
    click(d, 17023);
    auto *interval = findControlAs<QComboBox>(&d, 17016);
    ASSERT_TRUE(interval);
    interval->setCurrentIndex(interval->count() - 1);
    typeInto(d, 17018, QStringLiteral("30 2 1-5"));
}

// The serial number: name, the string kind, its pattern and the counter
// (typed, as the dialog takes a counter only when it was edited).
void fillSerialNumber(QWidget &d, alertpane::Prompter &)
{
    typeInto(d, 10001, QStringLiteral("Drawing Numbers"));
    pick(findControlAs<QComboBox>(&d, 10003), QStringLiteral("Serial number from string"));
    typeInto(d, 10005, QStringLiteral("DRW-%05d"));
    typeInto(d, 10008, QStringLiteral("42"));
}

// The revision number: name, and its format: a text and a component chosen
// in the components menu.
void fillRevisionNumber(QWidget &d, alertpane::Prompter &)
{
    typeInto(d, 2001, QStringLiteral("Drawing revision"));
    typeInto(d, 2019, QStringLiteral("Rev "));
    QStringList offered;
    EXPECT_TRUE(chooseInPopup([&] { click(d, 2020); }, QStringLiteral("Letter"), &offered))
        << offered.join(QStringLiteral(", ")).toStdString();
}

// A revision number component: name and a list of values.
void fillComponent(QWidget &d, alertpane::Prompter &)
{
    typeInto(d, 2001, QStringLiteral("Sheet letter"));
    click(d, 2005);
    typeInto(d, 2008, QStringLiteral("A\nB\nC"));
}

// A card list of each kind: name and kind, then the values of its kind.
void fillTextList(QWidget &page, alertpane::Prompter &)
{
    typeInto(page, 12000, QStringLiteral("Colours"));
    pick(findControlAs<QComboBox>(&page, 12002), QStringLiteral("Text"));
    typeInto(page, 12008, QStringLiteral("Red\nGreen\nBlue"));
}

void fillAliasList(QWidget &page, alertpane::Prompter &)
{
    typeInto(page, 12000, QStringLiteral("Finishes"));
    pick(findControlAs<QComboBox>(&page, 12002), QStringLiteral("Text With Alias"));
    auto *view = findControlAs<QAbstractItemView>(&page, 12020);
    ASSERT_TRUE(view);
    const QStringList values {QStringLiteral("Anodised"), QStringLiteral("Painted"), QStringLiteral("Raw")};
    for (int row = 0; row < values.size(); ++row) {
        // What the grid's editor commits when a cell is typed.
        ASSERT_TRUE(view->model()->setData(view->model()->index(row, 0), values[row], Qt::EditRole));
        ASSERT_TRUE(view->model()->setData(view->model()->index(row, 1), values[row].left(2).toUpper(), Qt::EditRole));
    }
}

void fillSqlList(QWidget &page, alertpane::Prompter &)
{
    typeInto(page, 12000, QStringLiteral("Suppliers"));
    pick(findControlAs<QComboBox>(&page, 12002), QStringLiteral("From SQL Database"));
    typeInto(page, 12008, QStringLiteral("SELECT name FROM suppliers ORDER BY name"));
    typeInto(page, 12013, QStringLiteral("db-host"));
    typeInto(page, 12015, QStringLiteral("purchasing"));
    typeInto(page, 12009, QStringLiteral("reader"));
    typeInto(page, 12011, QStringLiteral("s3cret"));
    auto *mode = findControlAs<QComboBox>(&page, 12004);
    ASSERT_TRUE(mode);
    pick(mode, mode->itemText(mode->currentIndex() == 0 ? 1 : 0));
    typeInto(page, 12005,
             mode->currentData().toInt() == 1 ? QStringLiteral("15")
                                              : QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Lists"));
}

// --- The fixture ------------------------------------------------------------

const QList<std::uint32_t> kRights {0x4000u, 0x20000u, 0x2000u, 0x800000u, 0x10000000u, 0x200000u, 0x40000u, 0x8000u};

class DialogRoundTrip : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("dialog-roundtrip")).toUtf8());
        for (const QString &name : {QStringLiteral("Location"), QStringLiteral("SharedLocation")})
            hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), name, REG_SZ,
                                      hs::toUtf16Le(QStringLiteral(HS_BIN_DIR) + QLatin1Char('/'), true));
        first = makeVault(QStringLiteral("RoundOne"));
        if (first)
            second = makeVault(QStringLiteral("RoundTwo"));
    }
    void TearDown() override
    {
        for (auto &[name, type] : types)
            type->Release();
        types.clear();
        first.reset();
        second.reset();
    }

    RefPtr<VaultInfo> makeVault(const QString &name)
    {
        QString error;
        RefPtr<VaultInfo> vault;
        if (GetParam()) {
            const QString server = querion::test::sharedServerText(&error);
            if (server.isEmpty()) {
                if (qEnvironmentVariableIsSet("CI"))
                    ADD_FAILURE() << error.toStdString();
                return {};
            }
            // The shared server keeps the databases of the suite's earlier
            // tests: each test makes its vaults afresh.
            querion::dropVaultDatabase(server, name.toLower());
            vault = querion::test::pgVault(server, name, &error);
            if (vault)
                for (std::uint32_t right : kRights)
                    vault->m_rights.AddTail(right);
        } else {
            vault = treetest::secondVault(name, name.toLower(), kRights, &error);
        }
        EXPECT_TRUE(vault) << error.toStdString();
        if (vault)
            seedNames(vault.get(), name != QStringLiteral("RoundOne"));
        return vault;
    }

    // What the dialogs pick from; `reversed` makes it in another order, so
    // that the second vault's ids differ.
    void seedNames(VaultInfo *vault, bool reversed)
    {
        querion::VaultSeeder seed;
        ASSERT_EQ(seed.open(vault->m_databaseServer.isEmpty() ? QStringLiteral("localhost") : vault->m_databaseServer,
                            vault->m_databaseName),
                  S_OK);
        long id = 0;
        if (reversed) {
            ASSERT_EQ(seed.addVariable(QStringLiteral("Spare"), 1, id), S_OK);
            ASSERT_EQ(seed.addDocType(QStringLiteral("Spare type"), id), S_OK);
            ASSERT_EQ(seed.addRevComponent(QStringLiteral("Spare component"), id), S_OK);
        }
        ASSERT_EQ(seed.addRevComponent(QStringLiteral("Letter"), id), S_OK);
        for (const char *variable : {"Material", "Finish"})
            ASSERT_EQ(seed.addVariable(QString::fromLatin1(variable), 1, id), S_OK);
        for (const char *extension : {"drw", "asm", "prt"})
            ASSERT_EQ(seed.addFileType(QString::fromLatin1(extension), 0, QString(), id), S_OK);
        long folder = 0;
        auto *folders = vault->mpoGetSpMgr(0)->mpoGetSp<SpProject>();
        if (reversed) {
            ASSERT_EQ(folders->mhAddFolder(2, 1, QStringLiteral("Archive"), folder), S_OK);
        }
        ASSERT_EQ(folders->mhAddFolder(2, 1, QStringLiteral("Projects"), folder), S_OK);
        // The archive server the vault was made on, recorded as the program
        // records it (the cold storage schema picks from these).
        ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpArchive>()->mhAddServer(SpStr(QStringLiteral("archive-host")), 3030,
                                                                            SpStr(QStringLiteral("/srv/vaults")),
                                                                            SpStr(vault->m_vaultName)),
                  S_OK);
    }

    hs::DynLib *library(const char *module)
    {
        auto &slot = libraries[module];
        if (!slot) {
            slot = std::make_unique<hs::DynLib>();
            EXPECT_TRUE(slot->load(QStringLiteral(HS_BIN_DIR "/") + QLatin1String(module) + QStringLiteral(".so")))
                << slot->errorString().toStdString();
            if (auto setServices = slot->resolveAs<void (*)(IAdminServices *)>("gvSetAdminServices"))
                setServices(&services);
        }
        return slot.get();
    }

    // The module's branch of the vault as the tree asks for it (one reference).
    AdminNode *branchOf(const char *module, VaultInfo *vault)
    {
        auto getNodes = library(module)->resolveAs<PFN_gbGetVaultNodes>("gbGetVaultNodes");
        EXPECT_TRUE(getNodes) << module;
        QList<AdminNode *> nodes;
        if (!getNodes || !getNodes(vault, nodes) || nodes.isEmpty())
            return nullptr;
        for (int i = 1; i < nodes.size(); ++i)
            nodes[i]->mlRelease();
        return nodes.first();
    }

    // The object's node below the branch, searched one level down as well
    // (one reference), or null.
    static AdminNode *objectNamed(AdminNode *branch, const QString &name)
    {
        if (AdminNode *found = treetest::childNamed(branch, name))
            return found;
        QList<AdminNode *> kids;
        branch->mvGetChildren(kids);
        AdminNode *found = nullptr;
        for (AdminNode *kid : kids) {
            if (!found)
                found = treetest::childNamed(kid, name);
            kid->mlRelease();
        }
        return found;
    }

    // The module's export-file item type of that kind.
    ObjectFileItemType *typeOf(const char *module, int kind)
    {
        const std::string key = std::string(module) + std::to_string(kind);
        if (types.count(key))
            return types[key];
        auto getTypes = library(module)->resolveAs<PFN_gvGetObjectFileTypes>("gvGetObjectFileTypes");
        EXPECT_TRUE(getTypes) << module;
        if (!getTypes)
            return nullptr;
        QList<ObjectFileItemType *> list;
        getTypes(list);
        ObjectFileItemType *found = nullptr;
        for (ObjectFileItemType *type : list) {
            QList<ObjectFileItemTypeID> kinds;
            type->mvGetTypeIDs(kinds);
            if (!found && kinds.contains(kind))
                found = type;
            else
                type->Release();
        }
        EXPECT_TRUE(found) << module << " has no item type " << kind;
        if (found)
            types[key] = found;
        return found;
    }

    // The fields the object's dialog shows when opened from a fresh branch
    // of the vault and cancelled.
    QStringList shownIn(VaultInfo *vault, const DialogKind &k)
    {
        QStringList shown;
        AdminNode *branch = branchOf(k.module, vault);
        EXPECT_TRUE(branch);
        if (!branch)
            return shown;
        treetest::Held<AdminNode> held(branch);
        branch->mlRelease();
        AdminNode *node = objectNamed(branch, k.name);
        EXPECT_TRUE(node) << k.name.toStdString() << " in "
                          << treetest::childNames(branch).join(QLatin1Char(',')).toStdString();
        if (!node)
            return shown;
        if (k.page) {
            OpenPage open(node);
            EXPECT_TRUE(open.page);
            if (open.page)
                shown = fieldsOf(open.page);
        } else {
            prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) { shown = fieldsOf(&d); });
            runCommand(node, k.openCommand);
        }
        node->mlRelease();
        return withoutNotFields(shown, k);
    }

    static QStringList withoutNotFields(QStringList fields, const DialogKind &k)
    {
        fields.removeIf([&](const QString &line) {
            for (const QString &start : k.notFields)
                if (line.startsWith(start))
                    return true;
            return false;
        });
        return fields;
    }

    alertpane::ScriptedScope prompter;
    FakeAdminServices services;
    std::map<std::string, std::unique_ptr<hs::DynLib>> libraries;
    std::map<std::string, ObjectFileItemType *> types;
    RefPtr<VaultInfo> first, second;
};

} // namespace

TEST_P(DialogRoundTrip, EveryFieldComesBackFromTheTreeAndFromASecondVault)
{
    if (!first || !second)
        GTEST_SKIP() << "no PostgreSQL server";
    const DialogKind kinds[] = {
        {"Fieldsmith", 2, QStringLiteral("New Variable..."), QStringLiteral("Open"), QStringLiteral("Coating"),
         fillVariable},
        {"Kindmark", 12, QString(), QStringLiteral("Properties"), QStringLiteral("prt"), fillFileType},
        {"Moldery", 5, QStringLiteral("New document type..."), QStringLiteral("Properties..."),
         QStringLiteral("Weldment"), fillDocType},
        {"Frostvault", 11, QStringLiteral("New Cold Store Schema..."), QStringLiteral("Open..."),
         QStringLiteral("Quarterly"), fillSchema},
        {"Relicbox", 17, QStringLiteral("New Serial Number"), QStringLiteral("Open"), QStringLiteral("Drawing Numbers"),
         fillSerialNumber},
        {"Iterane", 6, QStringLiteral("New revision number..."), QStringLiteral("Properties..."),
         QStringLiteral("Drawing revision"), fillRevisionNumber, QStringLiteral("Revision numbers")},
        {"Picklore",
         8,
         QStringLiteral("New List"),
         QString(),
         QStringLiteral("Colours"),
         fillTextList,
         QStringLiteral("Card Lists"),
         {},
         true},
        {"Picklore",
         8,
         QStringLiteral("New List"),
         QString(),
         QStringLiteral("Finishes"),
         fillAliasList,
         QStringLiteral("Card Lists"),
         {},
         true},
        // The data layer keeps an SQL list's password in memory only (it is
        // never stored in the clear), so it is not compared.
        {"Picklore",
         8,
         QStringLiteral("New List"),
         QString(),
         QStringLiteral("Suppliers"),
         fillSqlList,
         QStringLiteral("Card Lists"),
         {QStringLiteral("QLineEdit#12011")},
         true},
    };
    for (const DialogKind &k : kinds) {
        SCOPED_TRACE(k.module);
        prompter->clearAnswers();
        prompter->clearRecords();

        // Every field set and OK pressed.
        QStringList entered;
        {
            AdminNode *branch = branchOf(k.module, first.get());
            ASSERT_TRUE(branch);
            treetest::Held<AdminNode> held(branch);
            branch->mlRelease();
            AdminNode *target = branch;
            if (!k.newCommand.isEmpty() && !k.place.isEmpty()) {
                target = treetest::childNamed(branch, k.place);
                ASSERT_TRUE(target) << k.place.toStdString();
            } else if (!k.newCommand.isEmpty()) {
                target->mlAddRef();
            } else {
                target = objectNamed(branch, k.name);
                ASSERT_TRUE(target);
            }
            if (k.page) {
                // The new object's page, filled and saved with Save.
                AdminNode *created = nullptr;
                runCommand(target, k.newCommand, &created);
                target->mlRelease();
                ASSERT_TRUE(created);
                treetest::Held<AdminNode> made(created);
                created->mlRelease();
                OpenPage open(created);
                ASSERT_TRUE(open.page);
                k.fill(*open.page, *prompter);
                entered = fieldsOf(open.page);
                EXPECT_NE(created->meOnStdCmd(AdminNode::scSave, open.page), AdminNode::cmcSaveFailed);
            } else {
                prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
                    k.fill(d, *prompter);
                    entered = fieldsOf(&d);
                    EXPECT_TRUE(pressOk(d));
                    EXPECT_EQ(d.result(), QDialog::Accepted) << "OK keeps the dialog open";
                });
                runCommand(target, k.newCommand.isEmpty() ? k.openCommand : k.newCommand);
                target->mlRelease();
            }
        }
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        EXPECT_TRUE(treetest::messages(*prompter).isEmpty())
            << treetest::messages(*prompter).join(QLatin1Char('\n')).toStdString();
        entered = withoutNotFields(entered, k);
        ASSERT_FALSE(entered.isEmpty());

        // Opened again from a fresh branch.
        const QStringList reopened = shownIn(first.get(), k);
        EXPECT_EQ(lines(reopened), lines(entered));

        // Exported from its node and imported into the second vault.
        KeepingDoc doc;
        {
            AdminNode *branch = branchOf(k.module, first.get());
            ASSERT_TRUE(branch);
            treetest::Held<AdminNode> held(branch);
            branch->mlRelease();
            AdminNode *node = objectNamed(branch, k.name);
            ASSERT_TRUE(node);
            EXPECT_EQ(node->mhExport(&doc), S_OK);
            node->mlRelease();
        }
        ASSERT_FALSE(doc.items.isEmpty());
        ObjectFileItemType *type = typeOf(k.module, k.kind);
        ASSERT_TRUE(type);
        int imported = 0;
        for (const RefPtr<ObjectFileItem> &item : doc.items) {
            if (item->m_name != k.name)
                continue;
            ++imported;
            EXPECT_EQ(item->m_kind, k.kind);
            ASSERT_EQ(type->mhCanImport(item.get(), second.get()), S_OK);
            prompter->pushAnswer(IDYES);
            EXPECT_EQ(type->mhImport(item.get(), second.get()), S_OK);
            prompter->clearAnswers();
        }
        EXPECT_EQ(imported, 1);
        EXPECT_EQ(lines(shownIn(second.get(), k)), lines(entered));
    }
}

// The text a field shows: an edit line or a text area.
QString textOf(QWidget &d, int id)
{
    QWidget *field = findControl(&d, id);
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        return edit->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return plain->toPlainText();
    if (auto *area = qobject_cast<QTextEdit *>(field))
        return area->toPlainText();
    return QStringLiteral("<no field %1>").arg(id);
}

// Two programs on one vault, each with its own connection and tree: the
// second program's editor of an object is open while the first saves the
// object through its own. The second's save asks before it overwrites that
// save, naming who and when; No saves nothing and keeps the editor with its
// edit, Yes overwrites; an editor opened after the saves asks nothing. One
// row per editor: the object made as the round trip makes it, each
// program's edit, and what the editor shows of the edited fields.
struct TwoProgramsKind
{
    DialogKind made;
    std::function<void(QWidget &, bool first)> edit;
    std::function<QString(QWidget &)> read;
    QString afterFirst; // what the vault holds after the first program's save
    QString second; // the second program's edit as its editor shows it
};

// A second program on the first vault: its own connection, as another user.
RefPtr<VaultInfo> secondProgram(const VaultInfo &vault, bool pg)
{
    RefPtr<VaultInfo> other(new VaultInfo);
    other->m_vaultName = vault.m_vaultName;
    other->m_databaseServer = vault.m_databaseServer;
    other->m_databaseName = vault.m_databaseName;
    other->m_userId = 2;
    for (std::uint32_t right : kRights)
        other->m_rights.AddTail(right);
    const HRESULT hr = querion::test::connectVaultManagers(
        *other, pg ? vault.m_databaseServer : QStringLiteral("localhost"), vault.m_databaseName,
        pg ? QStringLiteral("roundone_owner") : QStringLiteral("second_owner"),
        pg ? QStringLiteral("roundone-pass'word;") : QStringLiteral("second-owner-pw"));
    EXPECT_EQ(hr, S_OK);
    return hr == S_OK ? other : RefPtr<VaultInfo>();
}

TEST_P(DialogRoundTrip, TwoProgramsSavingOneObjectAskBeforeOverwriting)
{
    if (!first)
        GTEST_SKIP() << "no PostgreSQL server";
    RefPtr<VaultInfo> other = secondProgram(*first, GetParam());
    ASSERT_TRUE(other);
    // A text field each program types its own value into.
    const auto typed = [](int id, const QString &a, const QString &b) {
        return [id, a, b](QWidget &d, bool firstProgram) { typeInto(d, id, firstProgram ? a : b); };
    };
    const auto shown = [](int id) { return [id](QWidget &d) { return textOf(d, id); }; };
    const auto added = [](int id, const QString &a, const QString &b) {
        return [id, a, b](QWidget &d, bool firstProgram) {
            typeInto(d, id, textOf(d, id) + QLatin1Char('\n') + (firstProgram ? a : b));
        };
    };
    const auto boxes = [](QWidget &d) {
        QString out;
        for (int id : {1003, 1004})
            out += findControlAs<QAbstractButton>(&d, id)->isChecked() ? u'1' : u'0';
        return out;
    };
    const TwoProgramsKind kinds[] = {
        {{"Picklore",
          8,
          QStringLiteral("New List"),
          QString(),
          QStringLiteral("Colours"),
          fillTextList,
          QStringLiteral("Card Lists"),
          {},
          true},
         added(12008, QStringLiteral("Copper"), QStringLiteral("Titanium")),
         shown(12008),
         QStringLiteral("Red\nGreen\nBlue\nCopper"),
         QStringLiteral("Red\nGreen\nBlue\nTitanium")},
        // The first program clears one flag, the second another.
        {{"Fieldsmith", 2, QStringLiteral("New Variable..."), QStringLiteral("Open"), QStringLiteral("Coating"),
          fillVariable},
         [](QWidget &d, bool firstProgram) { check(d, firstProgram ? 1003 : 1004, false); },
         boxes,
         QStringLiteral("01"),
         QStringLiteral("10")},
        {{"Moldery", 5, QStringLiteral("New document type..."), QStringLiteral("Properties..."),
          QStringLiteral("Weldment"), fillDocType},
         typed(3001, QStringLiteral("Frames A"), QStringLiteral("Frames B")),
         shown(3001),
         QStringLiteral("Frames A"),
         QStringLiteral("Frames B")},
        {{"Frostvault", 11, QStringLiteral("New Cold Store Schema..."), QStringLiteral("Open..."),
          QStringLiteral("Quarterly"), fillSchema},
         typed(17027, QStringLiteral("Tape A"), QStringLiteral("Tape B")),
         shown(17027),
         QStringLiteral("Tape A"),
         QStringLiteral("Tape B")},
        {{"Relicbox", 17, QStringLiteral("New Serial Number"), QStringLiteral("Open"),
          QStringLiteral("Drawing Numbers"), fillSerialNumber},
         // The pattern box shows the counter as one object character.
         typed(10005, QStringLiteral("A-%05d"), QStringLiteral("B-%05d")),
         shown(10005),
         QStringLiteral("A-") + QChar(0xFFFC),
         QStringLiteral("B-") + QChar(0xFFFC)},
        {{"Iterane", 6, QStringLiteral("New revision number..."), QStringLiteral("Properties..."),
          QStringLiteral("Drawing revision"), fillRevisionNumber, QStringLiteral("Revision numbers")},
         typed(2019, QStringLiteral("Rev A"), QStringLiteral("Rev B")),
         shown(2019),
         QStringLiteral("Rev A"),
         QStringLiteral("Rev B")},
        {{"Iterane", 7, QStringLiteral("New component..."), QStringLiteral("Properties..."),
          QStringLiteral("Sheet letter"), fillComponent, QStringLiteral("Revision number components")},
         added(2008, QStringLiteral("D"), QStringLiteral("E")),
         shown(2008),
         QStringLiteral("A\nB\nC\nD"),
         QStringLiteral("A\nB\nC\nE")},
    };
    const auto nodeOf = [&](VaultInfo *vault, const DialogKind &k) -> AdminNode * {
        AdminNode *branch = branchOf(k.module, vault);
        if (!branch)
            return nullptr;
        AdminNode *node = objectNamed(branch, k.name);
        branch->mlRelease();
        return node;
    };
    // Runs `use` on the object's editor as the program of `vault` opens it
    // (a page, or a dialog answered with `result`).
    const auto inEditor = [&](VaultInfo *vault, const DialogKind &k, int result,
                              const std::function<void(AdminNode *, QWidget &)> &use) {
        AdminNode *node = nodeOf(vault, k);
        ASSERT_TRUE(node) << k.name.toStdString();
        treetest::Held<AdminNode> held(node);
        node->mlRelease();
        if (k.page) {
            OpenPage open(node);
            ASSERT_TRUE(open.page);
            use(node, *open.page);
            return;
        }
        bool ran = false;
        prompter->pushModalAnswer(result, [&](QDialog &d) {
            ran = true;
            use(node, d);
        });
        runCommand(node, k.openCommand);
        EXPECT_TRUE(ran) << k.name.toStdString();
    };
    const auto stored = [&](const TwoProgramsKind &t) {
        QString out;
        inEditor(first.get(), t.made, QDialog::Rejected, [&](AdminNode *, QWidget &w) { out = t.read(w); });
        return out;
    };
    const auto save = [](AdminNode *node, QWidget &w, const DialogKind &k) {
        if (k.page)
            return node->meOnStdCmd(AdminNode::scSave, &w) != AdminNode::cmcSaveFailed;
        return pressOk(static_cast<QDialog &>(w));
    };
    const auto expectAsked = [&](const DialogKind &k) {
        const QStringList asked = treetest::messages(*prompter);
        ASSERT_EQ(asked.size(), 1) << asked.join(u'|').toStdString();
        EXPECT_TRUE(asked.front().contains(QStringLiteral("\"%1\" was saved by another program").arg(k.name)))
            << asked.front().toStdString();
        EXPECT_TRUE(asked.front().contains(QStringLiteral("last by Admin on "))) << asked.front().toStdString();
    };
    for (const TwoProgramsKind &t : kinds) {
        const DialogKind &k = t.made;
        SCOPED_TRACE(k.module);
        prompter->clearAnswers();
        prompter->clearRecords();
        {
            AdminNode *branch = branchOf(k.module, first.get());
            ASSERT_TRUE(branch);
            treetest::Held<AdminNode> held(branch);
            branch->mlRelease();
            AdminNode *target = k.place.isEmpty() ? branch : treetest::childNamed(branch, k.place);
            ASSERT_TRUE(target);
            if (k.place.isEmpty())
                target->mlAddRef();
            if (k.page) {
                AdminNode *created = nullptr;
                runCommand(target, k.newCommand, &created);
                ASSERT_TRUE(created);
                treetest::Held<AdminNode> made(created);
                created->mlRelease();
                OpenPage open(created);
                ASSERT_TRUE(open.page);
                k.fill(*open.page, *prompter);
                EXPECT_NE(created->meOnStdCmd(AdminNode::scSave, open.page), AdminNode::cmcSaveFailed);
            } else {
                prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
                    k.fill(d, *prompter);
                    EXPECT_TRUE(pressOk(d));
                });
                runCommand(target, k.newCommand);
            }
            target->mlRelease();
        }
        prompter->clearRecords();

        bool ranSecond = false;
        inEditor(other.get(), k, QDialog::Accepted, [&](AdminNode *nodeB, QWidget &b) {
            ranSecond = true;
            // The first program saves its edit: nothing asked.
            inEditor(first.get(), k, QDialog::Accepted, [&](AdminNode *nodeA, QWidget &a) {
                t.edit(a, true);
                EXPECT_TRUE(save(nodeA, a, k));
            });
            EXPECT_TRUE(treetest::messages(*prompter).isEmpty())
                << treetest::messages(*prompter).join(u'|').toStdString();
            EXPECT_EQ(stored(t), t.afterFirst);

            // The second program's save asks; No saves nothing and keeps the
            // editor with its edit. A page stays open; a dialog opens again
            // as it was, where OK asks again and Yes saves.
            t.edit(b, false);
            prompter->pushAnswer(IDNO);
            if (k.page) {
                EXPECT_FALSE(save(nodeB, b, k));
                expectAsked(k);
                EXPECT_EQ(stored(t), t.afterFirst);
                EXPECT_EQ(t.read(b), t.second);
                prompter->clearRecords();
                prompter->pushAnswer(IDYES);
                EXPECT_TRUE(save(nodeB, b, k));
                EXPECT_EQ(treetest::messages(*prompter).size(), 1);
                return;
            }
            prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &again) {
                expectAsked(k);
                EXPECT_EQ(t.read(again), t.second);
                prompter->clearRecords();
                EXPECT_EQ(stored(t), t.afterFirst);
                prompter->clearRecords();
                prompter->pushAnswer(IDYES);
                EXPECT_TRUE(pressOk(again));
            });
            EXPECT_TRUE(pressOk(static_cast<QDialog &>(b)));
        });
        EXPECT_TRUE(ranSecond);
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        if (!k.page) {
            EXPECT_EQ(treetest::messages(*prompter).size(), 1);
        }
        EXPECT_EQ(stored(t), t.second);

        // Opened after those saves, the first program's editor asks nothing.
        prompter->clearRecords();
        inEditor(first.get(), k, QDialog::Accepted, [&](AdminNode *nodeA, QWidget &a) {
            t.edit(a, true);
            EXPECT_TRUE(save(nodeA, a, k));
        });
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        EXPECT_TRUE(treetest::messages(*prompter).isEmpty()) << treetest::messages(*prompter).join(u'|').toStdString();
    }
}

// The list of variables (the Variables node's Open, and the card designer's
// variables command) edits a variable in the editor of one variable: its
// save asks before it overwrites what another program saved of the variable
// since the list's Edit read it. No saves nothing and opens the editor again
// with its edits; Yes overwrites; a save with nothing saved in between, in
// the same list or a list opened later, asks nothing.
TEST_P(DialogRoundTrip, TwoProgramsSavingOneVariableFromTheListAskBeforeOverwriting)
{
    if (!first)
        GTEST_SKIP() << "no PostgreSQL server";
    RefPtr<VaultInfo> other = secondProgram(*first, GetParam());
    ASSERT_TRUE(other);
    // Runs `use` in the list of variables of the program of `vault`.
    const auto inList = [&](VaultInfo *vault, const std::function<void(QDialog &)> &use) {
        AdminNode *branch = branchOf("Fieldsmith", vault);
        ASSERT_TRUE(branch);
        treetest::Held<AdminNode> held(branch);
        branch->mlRelease();
        bool ran = false;
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &list) {
            ran = true;
            use(list);
        });
        branch->meOnStdCmd(AdminNode::scOpen, nullptr);
        EXPECT_TRUE(ran);
    };
    // Edit on the variable in the list: `use` runs in its editor, which is
    // answered with `result`.
    const auto editIn = [&](QDialog &list, int result, const std::function<void(QDialog &)> &use) {
        auto *names = findControlAs<QListWidget>(&list, 1101);
        ASSERT_TRUE(names);
        names->setCurrentItem(names->findItems(QStringLiteral("Coating"), Qt::MatchExactly).value(0));
        ASSERT_TRUE(names->currentItem());
        prompter->pushModalAnswer(result, use);
        click(list, 1103);
    };
    // The unique and mandatory boxes.
    const auto boxes = [](QWidget &d) {
        QString out;
        for (int id : {1003, 1004})
            out += findControlAs<QAbstractButton>(&d, id)->isChecked() ? u'1' : u'0';
        return out;
    };
    const auto stored = [&] {
        QString out;
        inList(first.get(),
               [&](QDialog &list) { editIn(list, QDialog::Rejected, [&](QDialog &d) { out = boxes(d); }); });
        return out;
    };
    {
        AdminNode *branch = branchOf("Fieldsmith", first.get());
        ASSERT_TRUE(branch);
        treetest::Held<AdminNode> held(branch);
        branch->mlRelease();
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            fillVariable(d, *prompter);
            EXPECT_TRUE(pressOk(d));
        });
        runCommand(branch, QStringLiteral("New Variable..."));
    }
    ASSERT_EQ(stored(), QStringLiteral("11"));
    prompter->clearRecords();

    bool ranSecond = false;
    inList(other.get(), [&](QDialog &listB) {
        editIn(listB, QDialog::Accepted, [&](QDialog &b) {
            ranSecond = true;
            // The first program clears "unique" and saves: nothing asked.
            inList(first.get(), [&](QDialog &listA) {
                editIn(listA, QDialog::Accepted, [&](QDialog &a) {
                    check(a, 1003, false);
                    EXPECT_TRUE(pressOk(a));
                });
            });
            EXPECT_TRUE(treetest::messages(*prompter).isEmpty())
                << treetest::messages(*prompter).join(u'|').toStdString();
            EXPECT_EQ(stored(), QStringLiteral("01"));

            // The second clears "mandatory": its OK asks; No saves nothing
            // and the editor opens again with the edit, where Yes saves.
            check(b, 1004, false);
            prompter->pushAnswer(IDNO);
            prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &again) {
                const QStringList asked = treetest::messages(*prompter);
                ASSERT_EQ(asked.size(), 1) << asked.join(u'|').toStdString();
                EXPECT_TRUE(
                    asked.front().contains(QStringLiteral("The variable \"Coating\" was saved by another program")))
                    << asked.front().toStdString();
                EXPECT_TRUE(asked.front().contains(QStringLiteral("last by Admin on "))) << asked.front().toStdString();
                EXPECT_EQ(boxes(again), QStringLiteral("10"));
                prompter->clearRecords();
                EXPECT_EQ(stored(), QStringLiteral("01"));
                prompter->clearRecords();
                prompter->pushAnswer(IDYES);
                EXPECT_TRUE(pressOk(again));
            });
            EXPECT_TRUE(pressOk(b));
        });
        EXPECT_EQ(treetest::messages(*prompter).size(), 1);
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        // The same list edits it again after its own save: nothing asked.
        prompter->clearRecords();
        editIn(listB, QDialog::Accepted, [&](QDialog &b) {
            check(b, 1005, false);
            EXPECT_TRUE(pressOk(b));
        });
        EXPECT_TRUE(treetest::messages(*prompter).isEmpty()) << treetest::messages(*prompter).join(u'|').toStdString();
    });
    EXPECT_TRUE(ranSecond);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    EXPECT_EQ(stored(), QStringLiteral("10"));

    // A list opened after those saves asks nothing.
    prompter->clearRecords();
    inList(first.get(), [&](QDialog &listA) {
        editIn(listA, QDialog::Accepted, [&](QDialog &a) {
            check(a, 1004);
            EXPECT_TRUE(pressOk(a));
        });
    });
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    EXPECT_TRUE(treetest::messages(*prompter).isEmpty()) << treetest::messages(*prompter).join(u'|').toStdString();
    EXPECT_EQ(stored(), QStringLiteral("11"));
}

// File types have no history in the vault: a program's save writes only what
// its dialog changed, so that the second of two programs keeps the first's
// change of another flag, and nothing is asked.
TEST_P(DialogRoundTrip, TwoProgramsSavingOneFileTypeKeepEachOthersChanges)
{
    if (!first)
        GTEST_SKIP() << "no PostgreSQL server";
    RefPtr<VaultInfo> other = secondProgram(*first, GetParam());
    ASSERT_TRUE(other);
    const auto flagsOf = [](QDialog &d) {
        QString out;
        auto *flags = findControlAs<QTreeWidget>(&d, 20004);
        for (int i = 0; flags && i < flags->topLevelItemCount(); ++i)
            out += flags->topLevelItem(i)->checkState(0) == Qt::Checked ? u'1' : u'0';
        return out;
    };
    const auto turn = [](QDialog &d, int row) {
        QTreeWidgetItem *item = findControlAs<QTreeWidget>(&d, 20004)->topLevelItem(row);
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    };
    // Runs `use` in the Properties dialog of "prt" as a program's tree opens it.
    const auto inDialog = [&](VaultInfo *vault, int result, const std::function<void(QDialog &)> &use) {
        AdminNode *branch = branchOf("Kindmark", vault);
        ASSERT_TRUE(branch);
        treetest::Held<AdminNode> held(branch);
        branch->mlRelease();
        AdminNode *node = objectNamed(branch, QStringLiteral("prt"));
        ASSERT_TRUE(node);
        treetest::Held<AdminNode> heldNode(node);
        node->mlRelease();
        bool ran = false;
        prompter->pushModalAnswer(result, [&](QDialog &d) {
            ran = true;
            use(d);
        });
        runCommand(node, QStringLiteral("Properties"));
        EXPECT_TRUE(ran);
    };
    QString before;
    inDialog(first.get(), QDialog::Rejected, [&](QDialog &d) { before = flagsOf(d); });
    ASSERT_GE(before.size(), 2);
    inDialog(other.get(), QDialog::Accepted, [&](QDialog &b) {
        inDialog(first.get(), QDialog::Accepted, [&](QDialog &a) {
            turn(a, 0);
            EXPECT_TRUE(pressOk(a));
        });
        turn(b, 1);
        EXPECT_TRUE(pressOk(b));
    });
    QString expected = before;
    for (int row : {0, 1})
        expected[row] = before[row] == u'1' ? u'0' : u'1';
    QString after;
    inDialog(first.get(), QDialog::Rejected, [&](QDialog &d) { after = flagsOf(d); });
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(treetest::messages(*prompter).isEmpty()) << treetest::messages(*prompter).join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, DialogRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Postgres" : "Sqlite");
                         });
