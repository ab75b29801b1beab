// Serial-number generators made and opened in their dialog, numbered by the
// vault; a generator that read its values from a file turned into a list;
// the card editor started in its serial-number mode; generators carried
// from one vault to another in an export file, and a damaged item refused.

#include "modules/numbering/relicbox/relicnodes.h"
#include "modules/numbering/relicbox/serexport.h"
#include "modules/numbering/relicbox/sernodef.h"
#include "modules/numbering/relicbox/sernodlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/registry.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace treetest;
using namespace relicbox;

namespace {

SpSerialNo *dlgSerialsOf(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpSerialNo>(); }

QStringList dlgValuesOf(const SerNoDef &def)
{
    QStringList out;
    for (const SpStr &v : def.moValues)
        out << v.moGetText();
    return out;
}

SerNoDef stored(VaultInfo *vault, long id)
{
    SerNoDef def;
    def.mlID = id;
    EXPECT_EQ(dlgSerialsOf(vault)->mhGetSerNoDef(def), S_OK);
    return def;
}

QStringList dlgGeneratorNames(VaultInfo *vault)
{
    Lst<SerNoDef *> defs;
    EXPECT_EQ(dlgSerialsOf(vault)->mhGetSerialNumberGenerators(defs, 0, SpStr()), S_OK);
    QStringList names;
    for (SerNoDef *d : defs) {
        names << d->moName.moGetText();
        delete d;
    }
    return names;
}

// Typing into the counter marks it changed, as the user's edit does.
void typeCounter(QDialog &d, const QString &value)
{
    auto *counter = findControlAs<QLineEdit>(&d, SerNoDlg::idcCounter);
    ASSERT_TRUE(counter);
    counter->setText(value);
    Q_EMIT counter->textEdited(value);
}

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
    QList<RefPtr<ObjectFileItem>> items;
};

// The vault client object as far as the conversion of a file generator
// uses it: the private login and the values of a value file.
class FileValuesVault final : public ComObject<IVonkPrivateLogin, IVonkSerialNumbers>
{
public:
    HRESULT Login(const BStr &access, const BStr &user, const BStr &, const BStr &vault) override
    {
        loggedIn = access.toString() == vonk::privateLoginAccessString() && !user.toString().isEmpty()
            && vault.toString() == kVault;
        return loggedIn ? S_OK : E_VONK_LOGIN_FAILED;
    }
    HRESULT GetFileValues(const BStr &data, QStringList *values) override
    {
        if (!loggedIn)
            return E_VONK_NOT_LOGGED_IN;
        askedFor = data.toString();
        *values = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        return S_OK;
    }
    static inline bool loggedIn = false;
    static inline QString askedFor;
};

class SerNoDialogVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
    void TearDown() override
    {
        setToolStarter(nullptr);
        TreeWorld::TearDown();
    }
    void setShellRoot(VaultInfo *vault, const QString &folder)
    {
        Registry key;
        ASSERT_TRUE(SettingsLight().mbOpenVaultKey(vault->m_vaultName, key, nullptr, false,
                                                   SettingsLight::UserListFirst | SettingsLight::WriteAccess));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ShellRoot"), folder));
    }
};

// Makes, exports and imports: the generators of `from` arrive in `to` with
// their kind, data, values and (only where the item says so) counter.
void carryGenerators(alertpane::Prompter &prompter, VaultInfo *from, VaultInfo *to)
{
    SerNoDef drawings;
    drawings.moName = QStringLiteral("Drawings");
    drawings.mlType = sntString;
    drawings.moData = QStringLiteral("DRW-%05d");
    drawings.mlCounter = 40;
    ASSERT_EQ(dlgSerialsOf(from)->mhUpdateSerNoDef(drawings, 2, false, SpStr()), S_OK);
    SerNoDef bins;
    bins.moName = QStringLiteral("Bins");
    bins.mlType = sntList;
    bins.mlCounter = 2;
    bins.mlUpdateCounter = 1;
    for (const char *v : {"A", "B", "C"})
        bins.moValues.AddTail(SpStr(QString::fromLatin1(v)));
    ASSERT_EQ(dlgSerialsOf(from)->mhUpdateSerNoDef(bins, 2, false, SpStr()), S_OK);
    SerNoDef file;
    file.moName = QStringLiteral("Old file");
    file.mlType = sntFile;
    file.moData = QStringLiteral("$\\values.txt");
    ASSERT_EQ(dlgSerialsOf(from)->mhUpdateSerNoDef(file, 2, false, SpStr()), S_OK);

    prompter.clearRecords();
    RefPtr<KeepingDoc> doc(new KeepingDoc);
    SerNoObjectFileItemType type;
    EXPECT_EQ(type.mhExportByName(QStringLiteral("DRAWINGS"), kItemKindSerialNumber, from, doc.get()), S_OK);
    EXPECT_EQ(type.mhExportByName(QStringLiteral("Nobody"), kItemKindSerialNumber, from, doc.get()),
              E_VONK_INVALID_SERIAL_NUMBER_NAME);
    // Exporting the branch stops at the file generator, which cannot travel.
    Held<SerNoNode> branch(new SerNoNode(from));
    prompter.pushAnswer(IDOK);
    EXPECT_EQ(branch->mhExport(doc.get()), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(messages(prompter),
              QStringList {QStringLiteral(
                  "Invalid type of serial number selected.\nOnly string and list serial numbers can be exported.")});
    ASSERT_EQ(doc->items.size(), 2);
    EXPECT_EQ(doc->items[0]->m_name, QStringLiteral("Drawings"));
    EXPECT_EQ(doc->items[1]->m_name, QStringLiteral("Bins"));

    // A damaged item is refused whole: nothing of it is stored.
    RefPtr<ObjectFileItem> damaged(new ObjectFileItem);
    damaged->m_name = QStringLiteral("Damaged");
    damaged->m_kind = kItemKindSerialNumber;
    damaged->m_data = doc->items[1]->m_data.left(doc->items[1]->m_data.size() - 3);
    EXPECT_EQ(type.mhImport(damaged.get(), to), E_VONK_IO_ERROR);
    AdminNode *none = nullptr;
    EXPECT_EQ(type.mhCreateNode(damaged.get(), nullptr, to, &none), E_VONK_IO_ERROR);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(dlgGeneratorNames(to).isEmpty());

    for (const RefPtr<ObjectFileItem> &item : doc->items)
        ASSERT_EQ(type.mhImport(item.get(), to), S_OK) << item->m_name.toStdString();
    Lst<SerNoDef *> arrived;
    ASSERT_EQ(dlgSerialsOf(to)->mhGetSerialNumberGenerators(arrived, 0, SpStr()), S_OK);
    ASSERT_EQ(arrived.GetCount(), 2);
    const SerNoDef *a = arrived.GetHead();
    const SerNoDef *b = arrived.GetTail();
    EXPECT_EQ(a->moName.moGetText(), QStringLiteral("Drawings"));
    EXPECT_EQ(a->mlType, sntString);
    EXPECT_EQ(a->moData.moGetText(), QStringLiteral("DRW-%05d"));
    EXPECT_EQ(a->mlCounter, 40);
    EXPECT_EQ(b->moName.moGetText(), QStringLiteral("Bins"));
    EXPECT_EQ(dlgValuesOf(*b), (QStringList {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(b->mlCounter, 2);
    SpStr number;
    ASSERT_EQ(dlgSerialsOf(to)->mhTakeSerialNumber(b->mlID, 2, number), S_OK);
    EXPECT_EQ(number.moGetText(), QStringLiteral("B"));
    for (SerNoDef *d : arrived)
        delete d;

    // Without the right nothing is read or written.
    to->m_rights.RemoveAll();
    EXPECT_EQ(type.mhCanImport(doc->items[0].get(), to), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(type.mhImport(doc->items[0].get(), to), E_VONK_PERMISSION_DENIED);
}

// The format box takes 300 characters of stored form, a pattern counted
// by its characters: a paste beyond is cut before the caret with its last
// pattern whole (no stray "%" is left), one of exactly 300 is taken; the
// generator is stored with the format the box showed, and opening it again
// shows that format in a dialog as narrow as the new one was (its example
// does not widen it), in the placement OK saved. A placement saved wider
// than the screen opens fitted into the screen.
void formatKeepsItsLimit(alertpane::Prompter &prompter, VaultInfo *vault)
{
    const QString counters = QStringLiteral("%d-").repeated(99);
    const QString over = QStringLiteral("AB") + counters + QStringLiteral("%d"); // 301 characters
    const QString atLimit = QStringLiteral("A") + counters + QStringLiteral("%d"); // 300
    QString shownOver, shownAtLimit;
    int newWidth = 0;
    prompter.pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        newWidth = d.width();
        findControlAs<QLineEdit>(&d, SerNoDlg::idcName)->setText(QStringLiteral("Formats"));
        findControlAs<QComboBox>(&d, SerNoDlg::idcType)->setCurrentIndex(1); // from a string
        auto *box = findControlAs<QTextEdit>(&d, SerNoDlg::idcPattern);
        ASSERT_TRUE(box);
        for (auto [text, shown] : {std::pair {&over, &shownOver}, std::pair {&atLimit, &shownAtLimit}}) {
            box->selectAll();
            QApplication::clipboard()->setText(*text);
            box->paste();
            *shown = static_cast<SerNoDlg &>(d).pattern().moGetText();
        }
    });
    Held<SerNoNode> root(new SerNoNode(vault));
    AdminNode *created = nullptr;
    ASSERT_EQ(root->meOnCommand(nullptr, cmdNew, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    const long id = static_cast<SerNoGenNode *>(created)->definition().mlID;
    created->mlRelease();
    EXPECT_EQ(shownOver, QStringLiteral("AB") + counters);
    EXPECT_EQ(shownAtLimit, atLimit);
    const SerNoDef saved = stored(vault, id);
    EXPECT_EQ(saved.moData.moGetText(), shownAtLimit);

    QString reopened;
    int reopenedWidth = 0;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    prompter.pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        reopened = static_cast<SerNoDlg &>(d).pattern().moGetText();
        reopenedWidth = d.width();
        // The user widens the dialog past the screen; Cancel saves the place.
        d.resize(screen.width() + 200, d.height());
    });
    Held<SerNoGenNode> node(new SerNoGenNode(vault, saved));
    node->meOnStdCmd(AdminNode::StdCmd(kStdOpen), nullptr);
    EXPECT_EQ(reopened, shownAtLimit);
    EXPECT_GT(newWidth, 0);
    EXPECT_EQ(reopenedWidth, newWidth);

    int wideWidth = 0;
    prompter.pushModalAnswer(QDialog::Rejected, [&](QDialog &d) { wideWidth = d.width(); });
    node->meOnStdCmd(AdminNode::StdCmd(kStdOpen), nullptr);
    EXPECT_GE(wideWidth, newWidth);
    EXPECT_LE(wideWidth, screen.width());
    EXPECT_EQ(prompter.pendingAnswers(), 0);
}

} // namespace

// A generator made in the dialog, for each kind the dialog offers, numbers
// as its pattern or list says from the counter given.
TEST_F(SerNoDialogVault, GeneratorsMadeInTheDialogNumberAsTheirKindSays)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightSerialNumbers);
    struct Case
    {
        const char *name;
        int kindIndex; // 0 list, 1 string
        const char *data;
        const char *counter; // null: left as it is
        QStringList numbers;
        HRESULT afterThem;
    };
    const QList<Case> cases = {
        {"Drawings", 1, "DRW-%05d", nullptr, {QStringLiteral("DRW-00001"), QStringLiteral("DRW-00002")}, S_OK},
        {"Hex", 1, "H%04X-%x", "255", {QStringLiteral("H00FF-ff"), QStringLiteral("H0100-100")}, S_OK},
        {"Plain", 1, "  %d  ", "9", {QStringLiteral("9"), QStringLiteral("10")}, S_OK},
        {"Bins", 0, "A\nB\nC", "2", {QStringLiteral("B"), QStringLiteral("C")}, E_VONK_END_OF_SN_FILE},
        {"Tags",
         0,
         "x\n\n y \n",
         nullptr,
         {QStringLiteral("x"), QString(), QStringLiteral("y"), QString()},
         E_VONK_END_OF_SN_FILE},
    };
    Held<SerNoNode> root(new SerNoNode(vault));
    for (const Case &c : cases) {
        prompter->pushModalAnswer(QDialog::Accepted, [&c](QDialog &d) {
            auto &dlg = static_cast<SerNoDlg &>(d);
            findControlAs<QLineEdit>(&d, SerNoDlg::idcName)->setText(QString::fromLatin1(c.name));
            auto *kind = findControlAs<QComboBox>(&d, SerNoDlg::idcType);
            ASSERT_GE(kind->count(), 2);
            kind->setCurrentIndex(c.kindIndex);
            if (c.kindIndex == 1)
                dlg.pattern().mvSetText(QString::fromLatin1(c.data));
            else
                findControlAs<QPlainTextEdit>(&d, SerNoDlg::idcList)->setPlainText(QString::fromLatin1(c.data));
            if (c.counter)
                typeCounter(d, QString::fromLatin1(c.counter));
        });
        AdminNode *created = nullptr;
        ASSERT_EQ(root->meOnCommand(nullptr, cmdNew, &created), AdminNode::cmcSelect) << c.name;
        ASSERT_TRUE(created);
        EXPECT_EQ(created->moGetName(AdminNode::ntTreeText), QString::fromLatin1(c.name));
        const long id = static_cast<SerNoGenNode *>(created)->definition().mlID;
        created->mlRelease();
        ASSERT_GT(id, 0);
        for (const QString &expected : c.numbers) {
            SpStr number;
            ASSERT_EQ(dlgSerialsOf(vault)->mhTakeSerialNumber(id, 2, number), S_OK) << c.name;
            EXPECT_EQ(number.moGetText(), expected) << c.name;
        }
        SpStr next;
        EXPECT_EQ(FAILED(dlgSerialsOf(vault)->mhTakeSerialNumber(id, 2, next)), FAILED(c.afterThem)) << c.name;
    }
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

// The name takes 50 characters of any kind: 50 outside the Basic
// Multilingual Plane are taken whole, a paste of one more is cut to 50, and
// the generator is stored with the whole name, as the vault reads it back.
TEST_F(SerNoDialogVault, TheNameCountsCharactersAndAPasteIsCutToTheLimit)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ASSERT_TRUE(grantRight(vault, kRightSerialNumbers));
    QString fifty;
    for (int i = 0; i < 50; ++i)
        fifty += i % 2 ? QStringLiteral("\U00020000") : QStringLiteral("\U0001F600");
    QString atLimit, over;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto *name = findControlAs<QLineEdit>(&d, SerNoDlg::idcName);
        name->selectAll();
        name->insert(fifty);
        atLimit = name->text();
        name->selectAll();
        name->insert(fifty + QStringLiteral("\U0001F600"));
        over = name->text();
        static_cast<SerNoDlg &>(d).pattern().mvSetText(QStringLiteral("N-%d"));
    });
    Held<SerNoNode> root(new SerNoNode(vault));
    AdminNode *created = nullptr;
    ASSERT_EQ(root->meOnCommand(nullptr, cmdNew, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    const long id = static_cast<SerNoGenNode *>(created)->definition().mlID;
    created->mlRelease();
    EXPECT_EQ(atLimit, fifty);
    EXPECT_EQ(over, fifty);
    EXPECT_EQ(stored(vault, id).moName.moGetText(), fifty);
}

TEST_F(SerNoDialogVault, TheFormatBoxTakesThreeHundredCharactersAsStored)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ASSERT_TRUE(grantRight(vault, kRightSerialNumbers));
    formatKeepsItsLimit(*prompter, vault);
}

TEST_F(SerNoDialogVault, TheFormatBoxTakesThreeHundredCharactersAsStoredOnPostgreSQL)
{
    alertpane::ScriptedScope prompter;
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    if (server.isEmpty()) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        FAIL() << error.toStdString();
    }
    RefPtr<VaultInfo> vault = querion::test::pgVault(server, QStringLiteral("SerFormats"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    vault->m_rights.AddTail(kRightSerialNumbers);
    formatKeepsItsLimit(*prompter, vault.get());
}

// Cancel stores nothing; reopening shows what was saved; a rename asks the
// shell to reload the node, other edits do not; a taken name keeps the
// dialog open.
TEST_F(SerNoDialogVault, NewCancelOpenAndRename)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightSerialNumbers);
    Held<SerNoNode> root(new SerNoNode(vault));
    prompter->pushModalAnswer(QDialog::Rejected);
    AdminNode *created = nullptr;
    EXPECT_EQ(root->meOnCommand(nullptr, cmdNew, &created), AdminNode::cmcNone);
    EXPECT_EQ(created, nullptr);
    EXPECT_TRUE(dlgGeneratorNames(vault).isEmpty());

    SerNoDef def;
    def.moName = QStringLiteral("Parts");
    def.mlType = sntList;
    def.mlCounter = 3;
    def.mlUpdateCounter = 1;
    for (const char *v : {"p1", "p2"})
        def.moValues.AddTail(SpStr(QString::fromLatin1(v)));
    ASSERT_EQ(dlgSerialsOf(vault)->mhUpdateSerNoDef(def, 2, false, SpStr()), S_OK);
    SerNoDef other;
    other.moName = QStringLiteral("Other");
    other.mlType = sntString;
    ASSERT_EQ(dlgSerialsOf(vault)->mhUpdateSerNoDef(other, 2, false, SpStr()), S_OK);
    Held<SerNoGenNode> node(new SerNoGenNode(vault, def));
    QString shownList, shownCounter;
    int shownKind = -1;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        shownKind = findControlAs<QComboBox>(&d, SerNoDlg::idcType)->currentIndex();
        shownList = findControlAs<QPlainTextEdit>(&d, SerNoDlg::idcList)->toPlainText();
        shownCounter = findControlAs<QLineEdit>(&d, SerNoDlg::idcCounter)->text();
        findControlAs<QPlainTextEdit>(&d, SerNoDlg::idcList)->setPlainText(QStringLiteral("p1\np2\np3"));
    });
    EXPECT_EQ(node->meOnStdCmd(AdminNode::StdCmd(kStdOpen), nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(shownKind, 0);
    EXPECT_EQ(shownList, QStringLiteral("p1\np2"));
    EXPECT_EQ(shownCounter, QStringLiteral("3"));
    EXPECT_EQ(dlgValuesOf(stored(vault, def.mlID)).size(), 3);

    // A name taken by another generator: the message, and the dialog stays
    // open until the name is changed again.
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        findControlAs<QLineEdit>(&d, SerNoDlg::idcName)->setText(QStringLiteral("other"));
    });
    prompter->pushAnswer(IDOK);
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        findControlAs<QLineEdit>(&d, SerNoDlg::idcName)->setText(QStringLiteral("Part numbers"));
    });
    EXPECT_EQ(node->meOnStdCmd(AdminNode::StdCmd(kStdOpen), nullptr), AdminNode::cmcRenamedOpened);
    EXPECT_EQ(messages(*prompter).size(), 1);
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Part numbers"));
    EXPECT_EQ(stored(vault, def.mlID).moName.moGetText(), QStringLiteral("Part numbers"));
    EXPECT_EQ(stored(vault, def.mlID).mlCounter, 3);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

// A generator that read its values from a file becomes a list of those
// values, with one more count and an empty last value.
// The counter as typed: a value above the vault's only skips numbers and
// looks as usual; one below it is drawn on light red with the reason; typed
// back to the vault's value it is no change at all, and the vault keeps its
// counter.
TEST_F(SerNoDialogVault, OnlyACounterBelowTheVaultsIsMarked)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightSerialNumbers);
    SerNoDef def;
    def.moName = QStringLiteral("Drawings");
    def.mlType = sntString;
    def.mlCounter = 40;
    def.mlUpdateCounter = 1;
    ASSERT_EQ(dlgSerialsOf(vault)->mhUpdateSerNoDef(def, 2, false, SpStr()), S_OK);
    const std::int64_t before = stored(vault, def.mlID).mlCounter;
    Held<SerNoGenNode> node(new SerNoGenNode(vault, def));
    struct Seen
    {
        QString typed;
        bool red;
        QString tip;
    };
    QList<Seen> seen;
    bool changed = true;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto *counter = findControlAs<QLineEdit>(&d, SerNoDlg::idcCounter);
        const QColor plain = counter->palette().color(QPalette::Base);
        d.show();
        for (const QString &typed : {QStringLiteral("41"), QStringLiteral("9"), QString::number(before)}) {
            counter->setFocus();
            counter->selectAll();
            for (const QChar c : typed) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - u'0'), Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(counter, &press);
            }
            seen.append({counter->text(), counter->palette().color(QPalette::Base) != plain, counter->toolTip()});
            if (typed == QStringLiteral("9") && QDir().mkpath(QStringLiteral(HS_BUILD_DIR "/screenshots")))
                d.grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/serial-number-counter-lower.png"));
        }
        changed = static_cast<SerNoDlg &>(d).mbCounterChanged();
    });
    EXPECT_EQ(node->meOnStdCmd(AdminNode::StdCmd(kStdOpen), nullptr), AdminNode::cmcOpened);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].typed, QStringLiteral("41"));
    EXPECT_FALSE(seen[0].red) << "a higher counter is not a fault";
    EXPECT_TRUE(seen[1].red);
    EXPECT_TRUE(seen[1].tip.contains(QStringLiteral("given again"))) << seen[1].tip.toStdString();
    EXPECT_FALSE(seen[2].red);
    EXPECT_FALSE(changed) << "typed back to the vault's value";
    EXPECT_EQ(stored(vault, def.mlID).mlCounter, before);
}

TEST_F(SerNoDialogVault, FileGeneratorIsConvertedToAList)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightSerialNumbers);
    SerNoDef def;
    def.moName = QStringLiteral("From a file");
    def.mlType = sntFile;
    def.moData = QStringLiteral("$\\values.txt");
    def.mlCounter = 5;
    def.mlUpdateCounter = 1;
    ASSERT_EQ(dlgSerialsOf(vault)->mhUpdateSerNoDef(def, 2, false, SpStr()), S_OK);
    hs::com::registerClass(vonk::CLSID_VonkVault, hs::com::factoryOf<FileValuesVault>());
    FileValuesVault::loggedIn = false;

    // No keeps the generator as it is.
    Held<SerNoGenNode> node(new SerNoGenNode(vault, def));
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(node->meOnStdCmd(AdminNode::StdCmd(kStdOpen), nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(stored(vault, def.mlID).mlType, sntFile);

    QString shownList;
    int shownKind = -1;
    prompter->pushAnswer(IDYES);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        shownKind = findControlAs<QComboBox>(&d, SerNoDlg::idcType)->currentIndex();
        shownList = findControlAs<QPlainTextEdit>(&d, SerNoDlg::idcList)->toPlainText();
    });
    EXPECT_EQ(node->meOnStdCmd(AdminNode::StdCmd(kStdOpen), nullptr), AdminNode::cmcOpened);
    hs::com::unregisterClass(vonk::CLSID_VonkVault);
    EXPECT_EQ(FileValuesVault::askedFor, QStringLiteral("$\\values.txt"));
    EXPECT_EQ(shownKind, 0);
    EXPECT_EQ(shownList, QStringLiteral("a\nb\nc\n"));
    const SerNoDef after = stored(vault, def.mlID);
    EXPECT_EQ(after.mlType, sntList);
    EXPECT_EQ(after.mlCounter, 6);
    EXPECT_EQ(dlgValuesOf(after),
              (QStringList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString()}));
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

// Opening "Serial Numbers" starts the card editor with "/serno" and the
// vault's name as one argument; that mode of the card editor ends at once.
// Without a local view of the vault the tool is refused with a message.
TEST_F(SerNoDialogVault, OpeningSerialNumbersStartsTheCardEditorInItsSerialMode)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    QString program, folder;
    QStringList arguments;
    setToolStarter([&](const QString &p, const QStringList &a, const QString &f) {
        program = p;
        arguments = a;
        folder = f;
        return true;
    });
    Held<SerNoNode> root(new SerNoNode(vault));
    setShellRoot(vault, QString());
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(root->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_TRUE(program.isEmpty());
    ASSERT_EQ(messages(*prompter).size(), 1);
    EXPECT_TRUE(messages(*prompter)[0].contains(QStringLiteral("'Serial Numbers' tool")));

    setShellRoot(vault, dir + QStringLiteral("/view"));
    EXPECT_EQ(root->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(program, folder + QStringLiteral("Formwright"));
    EXPECT_EQ(arguments, (QStringList {QStringLiteral("/serno"), kVault}));
    QProcess editor;
    editor.start(program, arguments);
    ASSERT_TRUE(editor.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(editor.exitCode(), 0);

    // A card editor that does not start is reported.
    setToolStarter([](const QString &, const QStringList &, const QString &) { return false; });
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(root->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(messages(*prompter).size(), 1);
}

// From the SQLite vault to a vault on the private PostgreSQL server.
TEST_F(SerNoDialogVault, GeneratorsTravelFromOneVaultToAnother)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *from = loggedInVault(*prompter);
    ASSERT_TRUE(from);
    from->m_rights.AddTail(kRightSerialNumbers);
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    if (server.isEmpty()) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        FAIL() << error.toStdString();
    }
    RefPtr<VaultInfo> to = querion::test::pgVault(server, QStringLiteral("SerTo"), &error);
    ASSERT_TRUE(to) << error.toStdString();
    to->m_rights.AddTail(kRightSerialNumbers);
    carryGenerators(*prompter, from, to.get());
}
