// The cold-storage module over the shared vault fixture: the right that
// guards it, new schemas (a duplicate name reopens the dialog as typed),
// deleting, and the schema dialog's checks, folders and schedules; the
// stores and deletions also on a private PostgreSQL server.

#include "modules/definitions/frostvault/fvexport.h"
#include "modules/definitions/frostvault/fvnodes.h"
#include "modules/definitions/frostvault/schemadlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "testsupport/astraltext.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include "platform/hresult_codes.h"
#include "platform/registry.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace frostvault;

namespace {

// Looks the store up with no null check, so the helpers may only be called once the test has
// asserted its vault. They use it to read and write records without the dialog, which is how they
// tell what was really stored from what was shown.
SpFrostvault *schemasOf(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpFrostvault>(); }

// Saves a minimal schema straight into the store, so no dialog or question has to be scripted for
// it. A failing save marks the test as failed through EXPECT_EQ but does not stop it; the returned
// id is the one the record holds after the save.
long storeSchema(VaultInfo *vault, const QString &name)
{
    FrostvaultSchema s;
    s.moName = name;
    // Method 1 is the deleting one: accepting such a schema in the dialog or importing it raises a
    // question, while this direct save raises none.
    s.mlMethod = 1;
    s.moFolders.AddTail(SpStr(QStringLiteral("\\")));
    EXPECT_EQ(schemasOf(vault)->mhSaveSchema(long(vault->m_userId), s), S_OK);
    return s.mlID;
}

// Names the schema and picks the delete method (no pattern texts needed).
std::function<void(QDialog &)> nameWithDelete(const QString &name, QString *shownName = nullptr)
{
    // The name is captured by value, but shownName is a bare pointer, so the caller's string has
    // to live until the dialog has run.
    return [name, shownName](QDialog &dlg) {
        auto *edit = findControlAs<QLineEdit>(&dlg, SchemaDlg::idcName);
        ASSERT_TRUE(edit);
        // Read before the box is overwritten: this is the text the dialog opened with, and the
        // only chance to see what a reopened dialog kept.
        if (shownName)
            *shownName = edit->text();
        edit->setText(name);
        // click() goes the way of a user's click and emits clicked(), which setChecked() would
        // not.
        findControlAs<QRadioButton>(&dlg, SchemaDlg::idcDelete)->click();
        // A vault without archive servers of its own lists only the
        // schema's (empty) one.
        auto *servers = findControlAs<QComboBox>(&dlg, SchemaDlg::idcServer);
        // Only an empty choice is replaced, so a dialog that already shows a server keeps it. If
        // the list holds just the empty entry, the new one lands at index 1, which is count() - 1.
        if (servers->currentText().isEmpty()) {
            servers->addItem(QStringLiteral("archive-host"));
            servers->setCurrentIndex(servers->count() - 1);
        }
    };
}

// New schemas with a duplicate name on the way, and the delete; on either
// backend.
void newDuplicateAndDelete(alertpane::Prompter &p, VaultInfo *vault)
{
    // Differs from the "nightly" typed below only in letter case, so the run also shows that names
    // are compared without regard to case.
    storeSchema(vault, QStringLiteral("Nightly"));
    Held<FrostvaultNode> root(new FrostvaultNode(vault));

    // Cancel adds nothing.
    p.pushModalAnswer(QDialog::Rejected);
    AdminNode *created = nullptr;
    EXPECT_EQ(root->meNewSchema(nullptr, &created), AdminNode::cmcNone);
    EXPECT_FALSE(created);

    // The whole exchange happens inside one meNewSchema call, so its answers are queued beforehand
    // in the order the user would meet them: dialog, delete question, duplicate message, dialog
    // again, delete question. The delete question thus comes before the name is found to be taken,
    // and it is asked again after the second OK.
    QString reopenedWith;
    p.clearRecords();
    p.pushModalAnswer(QDialog::Accepted, nameWithDelete(QStringLiteral("nightly")));
    p.pushAnswer(IDYES); // the delete-method question
    p.pushAnswer(IDOK); // the duplicate name
    p.pushModalAnswer(QDialog::Accepted, nameWithDelete(QStringLiteral("Weekly"), &reopenedWith));
    p.pushAnswer(IDYES);
    EXPECT_EQ(root->meNewSchema(nullptr, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntFullName), QStringLiteral("Weekly"));
    // meNewSchema hands out a reference, which the caller has to give back.
    created->mlRelease();
    // Lower case, as typed: the reopened dialog was filled from the rejected input and not from
    // the stored "Nightly".
    EXPECT_EQ(reopenedWith, QStringLiteral("nightly"));
    EXPECT_TRUE(messages(p).contains(QStringLiteral("A cold storage schema with this name already exists.")));
    // No answer is left over, so each scripted dialog and question really came up.
    EXPECT_EQ(p.pendingAnswers(), 0);

    QList<AdminNode *> kids;
    root->mvGetChildren(kids);
    ASSERT_EQ(kids.size(), 2);
    // The children are "Nightly" and then "Weekly". The cast is unchecked and relies on the root
    // listing schema nodes only.
    auto *weekly = static_cast<FrostvaultSchemaNode *>(kids[1]);
    EXPECT_EQ(weekly->moGetName(AdminNode::ntTreeText), QStringLiteral("Weekly"));
    // No schedule was typed, so this is what a new schema starts with; the interval list shows the
    // same text as its entry 1, as the round-trip test below expects.
    EXPECT_EQ(weekly->moGetSchema().moSchedule.moGetText(), QStringLiteral("0 0 *"));
    // No to the question still refreshes; Yes deletes.
    p.pushAnswer(IDNO);
    EXPECT_EQ(weekly->meOnCommand(nullptr, cmdDelete), AdminNode::cmcRefreshParent);
    // Both answers return cmcRefreshParent, so the command's result cannot tell them apart; only
    // asking the store shows whether the schema is still there.
    FrostvaultSchema probe;
    EXPECT_EQ(schemasOf(vault)->mhGetSchema(SpStr(QStringLiteral("Weekly")), probe), S_OK);
    p.pushAnswer(IDYES);
    EXPECT_EQ(weekly->meOnCommand(nullptr, cmdDelete), AdminNode::cmcRefreshParent);
    EXPECT_EQ(schemasOf(vault)->mhGetSchema(SpStr(QStringLiteral("Weekly")), probe), E_VONK_KEY_NOT_FOUND);
    // weekly is one of these children, so the references are given back only after its last use.
    for (AdminNode *k : kids)
        k->mlRelease();
}

using hs::test::astral;

// The name and the schedule take 256 characters of any kind, a paste of one
// more is cut to the limit; "versions to keep" takes the largest 32-bit
// number and no larger one. New Cold Store Schema stores them whole, as the
// vault reads them back; the vault refuses a number beyond the range.
void limitsOfTheBoxes(alertpane::Prompter &p, VaultInfo *vault)
{
    // One text box with its limit, and what it showed after exactly that many characters and after
    // one more. The texts are copied out here because the checks run after the dialog is gone.
    struct Box
    {
        int id;
        int limit;
        QString shownAtLimit, shownOver;
    };
    QList<Box> boxes {{SchemaDlg::idcName, 256, {}, {}}, {SchemaDlg::idcSchedule, 256, {}, {}}};
    QString versionsShown;
    Held<FrostvaultNode> root(new FrostvaultNode(vault));
    p.clearRecords();
    p.pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        // The empty name does not matter, since the loop below fills the name box. The helper is
        // called for the delete method and for the archive server it adds when none is chosen.
        nameWithDelete(QString())(dlg);
        // "User defined schedule" lets the interval be typed.
        auto *interval = findControlAs<QComboBox>(&dlg, SchemaDlg::idcInterval);
        // The last entry is the user-defined one. It has to be chosen before the loop, which
        // insists that the schedule box is enabled.
        interval->setCurrentIndex(interval->count() - 1);
        for (Box &b : boxes) {
            auto *box = findControlAs<QLineEdit>(&dlg, b.id);
            ASSERT_TRUE(box && box->isEnabled()) << b.id;
            // With everything selected, insert() replaces the old text and validates the result as
            // typing would. The second insert leaves 257 characters cut to 256, and that is the
            // text OK stores.
            box->selectAll();
            box->insert(astral(b.limit));
            b.shownAtLimit = box->text();
            box->selectAll();
            box->insert(astral(b.limit + 1));
            b.shownOver = box->text();
        }
        auto *versions = findControlAs<QLineEdit>(&dlg, SchemaDlg::idcVersions);
        // Ten nines are beyond the range; whatever the box makes of them is replaced by the next
        // insert. Then 214748364 is taken, a following 8 would make 2147483648, one above the
        // largest 32-bit number, and is refused, and the 7 completes 2147483647. Had the 8 been
        // let in, the final text would differ.
        versions->selectAll();
        versions->insert(QStringLiteral("9999999999"));
        versions->selectAll();
        versions->insert(QStringLiteral("214748364"));
        versions->insert(QStringLiteral("8"));
        versions->insert(QStringLiteral("7"));
        versionsShown = versions->text();
    });
    p.pushAnswer(IDYES); // the delete-method question
    AdminNode *created = nullptr;
    // Not an ASSERT: if the dialog was refused, the checks of what the boxes showed still run and
    // help to find the reason. That is also why created is tested before it is released.
    EXPECT_EQ(root->meNewSchema(nullptr, &created), AdminNode::cmcSelect);
    if (created)
        created->mlRelease();
    for (const Box &b : boxes) {
        EXPECT_EQ(b.shownAtLimit, astral(b.limit)) << b.id;
        EXPECT_EQ(b.shownOver, astral(b.limit)) << b.id;
    }
    EXPECT_EQ(versionsShown, QStringLiteral("2147483647"));
    FrostvaultSchema read;
    // The name is the key, so finding the schema under all 256 characters already shows that it
    // was not shortened on its way to the store.
    ASSERT_EQ(schemasOf(vault)->mhGetSchema(SpStr(astral(256)), read), S_OK);
    EXPECT_EQ(read.moName.moGetText(), astral(256));
    EXPECT_EQ(read.moSchedule.moGetText(), astral(256));
    EXPECT_EQ(read.mlVersionsToKeep, 2147483647L);

    // Bypasses the box, which would never let this number through, to reach the store's own range
    // check. The value needs a long of more than 32 bits to arrive there as written.
    read.mlVersionsToKeep = 9999999999L;
    EXPECT_EQ(schemasOf(vault)->mhSaveSchema(long(vault->m_userId), read), E_INVALIDARG);
    // A fresh record, because the one just refused still holds 9999999999 in memory; only a new
    // read shows that the stored number was left alone.
    FrostvaultSchema again;
    ASSERT_EQ(schemasOf(vault)->mhGetSchema(SpStr(astral(256)), again), S_OK);
    EXPECT_EQ(again.mlVersionsToKeep, 2147483647L);
}

// The target folder and media name take 260 characters of stored form
// each, a pattern counted by its characters: a paste beyond is cut before
// the caret with its last pattern whole, one of exactly 260 is taken. New
// Cold Store Schema stores what the boxes showed, and opening the schema
// again shows it.
void patternBoxesKeepTheirLimit(alertpane::Prompter &p, VaultInfo *vault)
{
    // Returns the dialog's own object, in which the text has its stored form. The reference is
    // good only while the dialog lives, so the callbacks copy the text out at once. An id other
    // than idcTarget gives the media name.
    const auto patternOf = [](QDialog &dlg, int id) -> Blob & {
        auto &schemaDlg = static_cast<SchemaDlg &>(dlg);
        return id == SchemaDlg::idcTarget ? schemaDlg.target() : schemaDlg.media();
    };
    // The pattern takes places 259 to 261, across the limit. A cut at 260 would leave the torn
    // "%4", so the pattern goes as a whole and 258 characters remain; in atLimit it takes places
    // 258 to 260 and just fits.
    const QString over = astral(258) + QStringLiteral("%4y"); // 261 characters
    const QString atLimit = astral(257) + QStringLiteral("%4y"); // 260
    const QList<int> boxes = {SchemaDlg::idcTarget, SchemaDlg::idcMedia};
    QMap<int, QString> shownOver, shownAtLimit;
    Held<FrostvaultNode> root(new FrostvaultNode(vault));
    p.clearRecords();
    // Starts at 0 so that the closing checks cannot pass on two widths that were never measured.
    int newWidth = 0;
    p.pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        // Measured before anything is typed, as the width of a dialog with empty patterns.
        newWidth = dlg.minimumWidth();
        nameWithDelete(QStringLiteral("Patterns"))(dlg);
        // Takes back the delete method the helper has just picked, so it has to come after it. The
        // boxes tested below are then enabled, and OK raises no delete question, for which no
        // answer is queued.
        findControlAs<QRadioButton>(&dlg, SchemaDlg::idcCopy)->click();
        for (int id : boxes) {
            auto *box = findControlAs<QTextEdit>(&dlg, id);
            ASSERT_TRUE(box && box->isEnabled()) << id;
            box->selectAll();
            // The clipboard is shared by the whole process, so it is set right before each paste.
            // QTextEdit has no length limit of its own; the one tested here is the pattern
            // control's.
            QApplication::clipboard()->setText(over);
            box->paste();
            // Read from the dialog and not from the box's plain text, since the limit counts the
            // stored form.
            shownOver[id] = patternOf(dlg, id).moGetText();
            box->selectAll();
            QApplication::clipboard()->setText(atLimit);
            box->paste();
            shownAtLimit[id] = patternOf(dlg, id).moGetText();
        }
    });
    AdminNode *created = nullptr;
    EXPECT_EQ(root->meNewSchema(nullptr, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    created->mlRelease();
    for (int id : boxes) {
        EXPECT_EQ(shownOver.value(id), astral(258)) << id;
        EXPECT_EQ(shownAtLimit.value(id), atLimit) << id;
    }
    FrostvaultSchema read;
    ASSERT_EQ(schemasOf(vault)->mhGetSchema(SpStr(QStringLiteral("Patterns")), read), S_OK);
    // atLimit was pasted last, so that is the text OK had to store; the cut one was replaced
    // before.
    EXPECT_EQ(read.moTargetFolder.moGetText(), shownAtLimit.value(SchemaDlg::idcTarget));
    EXPECT_EQ(read.moMediaName.moGetText(), shownAtLimit.value(SchemaDlg::idcMedia));

    QMap<int, QString> reopened;
    int reopenedWidth = 0;
    // Rejected, because this run only looks: the dialog must show the stored patterns without
    // being given them again.
    p.pushModalAnswer(QDialog::Rejected, [&](QDialog &dlg) {
        for (int id : boxes)
            reopened[id] = patternOf(dlg, id).moGetText();
        reopenedWidth = dlg.minimumWidth();
    });
    Held<FrostvaultNode> again(new FrostvaultNode(vault));
    QList<AdminNode *> kids;
    again->mvGetChildren(kids);
    // The one schema just made: the count holds only in a vault that had none before.
    ASSERT_EQ(kids.size(), 1);
    kids[0]->meOnStdCmd(AdminNode::scOpen, nullptr);
    for (AdminNode *k : kids)
        k->mlRelease();
    EXPECT_EQ(reopened, shownAtLimit);
    // Holding the longest patterns, the dialog opens as narrow as a new
    // one: their examples do not widen it past the screen.
    EXPECT_GT(newWidth, 0);
    EXPECT_EQ(reopenedWidth, newWidth);
    EXPECT_EQ(p.pendingAnswers(), 0);
}

// A schema whose target folder, media name and schedule are longer than
// their boxes take (brought in by an import, which stores them whole) opens
// with them whole; OK stores them unchanged, with nothing changed and with
// another field changed, and a paste at the end of one is cut away.
void longerStoredTextsStayWhole(alertpane::Prompter &p, VaultInfo *vault)
{
    FrostvaultSchema schema;
    schema.moName = QStringLiteral("Long");
    // Method 0 copies, so neither the import nor an OK in the dialog asks about deleting. No
    // message answer is queued in this function for that reason.
    schema.mlMethod = 0;
    schema.moArchiveServer = QStringLiteral("archive-host");
    // Well beyond the boxes: 400 characters against 260 for the target, 397 + 3 = 400 for the
    // media name, and 300 against 256 for the schedule. The media name ends in a pattern, so the
    // paste further down lands right behind one.
    schema.moTargetFolder = astral(400);
    schema.moMediaName = astral(397) + QStringLiteral("%4y");
    schema.moSchedule = astral(300);
    schema.mlVersionsToKeep = 3;
    schema.moFolders.AddTail(SpStr(QStringLiteral("\\")));
    // Brought in as the Import command brings an export file's schema.
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kSchemaKind;
    item->m_name = schema.moName.moGetText();
    // Goes through the export format, so writing the block and importing it must keep the long
    // texts as well.
    item->m_data = writeSchemaBlock(schema);
    ASSERT_EQ(importSchema(item.get(), vault), S_OK);
    EXPECT_EQ(p.pendingAnswers(), 0);

    // Opens the only schema from a new root node, lets the edit act on the dialog and answers OK.
    // An ASSERT in here leaves just this lambda, not the function that called it.
    const auto openAndOk = [&](const std::function<void(QDialog &)> &edit) {
        p.pushModalAnswer(QDialog::Accepted, edit);
        Held<FrostvaultNode> root(new FrostvaultNode(vault));
        QList<AdminNode *> kids;
        root->mvGetChildren(kids);
        ASSERT_EQ(kids.size(), 1);
        kids[0]->meOnStdCmd(AdminNode::scOpen, nullptr);
        for (AdminNode *k : kids)
            k->mlRelease();
        // The queued answer was used, so the dialog did open. Without this check, texts that
        // stayed the same could also mean that nothing had been opened or saved.
        EXPECT_EQ(p.pendingAnswers(), 0);
    };
    // First round, with nothing touched: neither filling the boxes nor pressing OK may apply the
    // limit to a text that was already longer.
    QString shownTarget, shownSchedule;
    openAndOk([&](QDialog &dlg) {
        shownTarget = static_cast<SchemaDlg &>(dlg).target().moGetText();
        shownSchedule = findControlAs<QLineEdit>(&dlg, SchemaDlg::idcSchedule)->text();
    });
    EXPECT_EQ(shownTarget, astral(400));
    EXPECT_EQ(shownSchedule, astral(300));
    FrostvaultSchema read;
    ASSERT_EQ(schemasOf(vault)->mhGetSchema(SpStr(QStringLiteral("Long")), read), S_OK);
    EXPECT_EQ(read.moTargetFolder.moGetText(), schema.moTargetFolder.moGetText());
    EXPECT_EQ(read.moMediaName.moGetText(), schema.moMediaName.moGetText());
    EXPECT_EQ(read.moSchedule.moGetText(), schema.moSchedule.moGetText());

    // Second round: one unrelated field changes, and both long texts get a character too many at
    // their end. The new number proves that the record was written again, so the texts that stay
    // the same have been through a real save.
    openAndOk([&](QDialog &dlg) {
        auto *versions = findControlAs<QLineEdit>(&dlg, SchemaDlg::idcVersions);
        versions->selectAll();
        versions->insert(QStringLiteral("5"));
        auto *media = findControlAs<QTextEdit>(&dlg, SchemaDlg::idcMedia);
        // The caret goes behind the last character. With 400 characters in a box that takes 260
        // there is no room, so the pasted "x" is dropped and the old text stays whole.
        media->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(QStringLiteral("x"));
        media->paste();
        auto *schedule = findControlAs<QLineEdit>(&dlg, SchemaDlg::idcSchedule);
        // false moves the caret without selecting; with a selection the insert would replace text
        // instead of adding a 301st character.
        schedule->end(false);
        schedule->insert(QStringLiteral("x"));
    });
    FrostvaultSchema again;
    ASSERT_EQ(schemasOf(vault)->mhGetSchema(SpStr(QStringLiteral("Long")), again), S_OK);
    EXPECT_EQ(again.mlVersionsToKeep, 5L);
    EXPECT_EQ(again.moTargetFolder.moGetText(), schema.moTargetFolder.moGetText());
    EXPECT_EQ(again.moMediaName.moGetText(), schema.moMediaName.moGetText());
    EXPECT_EQ(again.moSchedule.moGetText(), schema.moSchedule.moGetText());
}

// Runs the suite's set-up again before each test, although googletest calls it only once for a
// suite by itself. The tests count on that fresh start: several expect exactly the schemas they
// have made themselves under the root.
class FrostvaultVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
};

// A source that stores nothing: the dialog's own rules.
class MemSrc final : public FrostvaultSrc
{
public:
    HRESULT mhGetSchema(const QString &, FrostvaultSchema &) override { return E_NOTIMPL; }
    // Takes any record, so an OK that passes the dialog's own checks closes it, and a duplicate
    // name cannot come up with this source.
    HRESULT mhSaveSchema(FrostvaultSchema &) override { return S_OK; }
    HRESULT mhDeleteSchema(const FrostvaultSchema &) override { return E_NOTIMPL; }
    HRESULT mhLoadSchemas(Lst<FrostvaultSchema *> &) override { return E_NOTIMPL; }
    bool mbMayAdminister() override { return true; }
    void mvShowHistory(QWidget *, const FrostvaultSchema *) override {}
    // Two servers, so a schema naming a third one shows whether the dialog adds it to the list.
    HRESULT mhGetServerList(QStringList &out) override
    {
        out << QStringLiteral("beta") << QStringLiteral("alpha");
        return S_OK;
    }
    // The prefix the dialog puts before stored folders: "\" is shown as "/views/Demo", and
    // "\Projects\Pump\" as "/views/Demo/Projects/Pump".
    QString moGetRootPath() override { return QStringLiteral("/views/Demo"); }
    // False as after a cancelled picker; the tests with this source hand folders to mbOnFolder
    // directly.
    bool mbPickFolder(QWidget *, FolderpickDlgHook *, QString &) override { return false; }
};

} // namespace

TEST_F(FrostvaultVault, WithoutTheRightThereIsNoColdStore)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Leaves one other right in the list instead of none, so the refusal is owed to the missing
    // cold-store right and not to an empty list.
    vault->m_rights.RemoveAll();
    vault->m_rights.AddTail(0x800000);
    Held<FrostvaultNode> root(new FrostvaultNode(vault));
    EXPECT_TRUE(root->mbIsDenied(*vault));
    EXPECT_TRUE(root->moMenuItems().isEmpty());
    // The same node answers differently after this, so the rights are looked up at each call and
    // not kept from its construction.
    vault->m_rights.AddTail(kRightColdStore);
    EXPECT_FALSE(root->mbIsDenied(*vault));
    EXPECT_EQ(root->moMenuItems().size(), 3); // new, export, history
    EXPECT_EQ(root->moGetName(AdminNode::ntTreeText), QStringLiteral("Cold Store"));
}

TEST_F(FrostvaultVault, DuplicateNameReopensTheDialogAndNoStillRefreshes)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightColdStore);
    newDuplicateAndDelete(*prompter, vault);
}

TEST_F(FrostvaultVault, DialogChecksAskAndKeepWhatWasTyped)
{
    alertpane::ScriptedScope prompter;
    RefPtr<FrostvaultSrc> src(new MemSrc);
    // The 5 is typed into the dialog below, so the question must be built from the boxes and not
    // from the record passed in.
    const QString text18 = QStringLiteral("The settings you have chosen means that ALL archives except the 5 latest "
                                          "versions of each file will be DELETED");
    // Both texts run alike up to "versions of each file" and part right after it, which is why
    // comparing the beginnings is enough to tell them apart.
    const QString text19 = QStringLiteral("The settings you have chosen means that ALL archives except the 5 latest "
                                          "versions of each file and versions on which you have set a revision");
    for (bool neverMove : {false, true}) {
        FrostvaultSchema schema;
        schema.moName = QStringLiteral("Old");
        schema.moArchiveServer = QStringLiteral("alpha");
        schema.mbNeverMoveRevisions = neverMove;
        SchemaDlg dlg(schema, src.get(), nullptr);
        prompter->clearRecords();
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
            findControlAs<QLineEdit>(&d, SchemaDlg::idcName)->setText(QStringLiteral("Purge"));
            findControlAs<QRadioButton>(&d, SchemaDlg::idcDelete)->click();
            findControlAs<QLineEdit>(&d, SchemaDlg::idcVersions)->setText(QStringLiteral("5"));
        });
        // No to the question leads back to the dialog within the same miRun call, so a second
        // modal answer is needed, and its callback sees what the dialog kept.
        prompter->pushAnswer(IDNO);
        QString kept;
        prompter->pushModalAnswer(QDialog::Rejected, [&kept](QDialog &d) {
            kept = findControlAs<QLineEdit>(&d, SchemaDlg::idcName)->text();
        });
        EXPECT_EQ(dlg.miRun(), IDCANCEL);
        ASSERT_EQ(messages(*prompter).size(), 1);
        EXPECT_TRUE(messages(*prompter)[0].startsWith(neverMove ? text19 : text18)) << neverMove;
        for (const alertpane::PromptRecord &r : prompter->records()) {
            if (r.kind == alertpane::PromptRecord::Kind::Message) {
                // Only the two bits asked for are compared, so an icon in the style does not
                // matter. The second of the Yes and No buttons is the default, so Enter alone
                // deletes nothing.
                EXPECT_EQ(r.style & (MB_DEFBUTTON2 | MB_YESNO), MB_DEFBUTTON2 | MB_YESNO);
            }
        }
        EXPECT_EQ(kept, QStringLiteral("Purge"));
        // The caller's record keeps its old name although OK was pressed once: a run that ends in
        // Cancel writes nothing back.
        EXPECT_EQ(schema.moName.moGetText(), QStringLiteral("Old"));
    }

    // Copy method: a target but no media name; then versions of 0.
    FrostvaultSchema copy;
    copy.moName = QStringLiteral("Archive");
    copy.moArchiveServer = QStringLiteral("gamma");
    // Filled in so that the check gets past the target folder and stops at the missing media name.
    copy.moTargetFolder = QStringLiteral("/cold/archive");
    SchemaDlg dlg(copy, src.get(), nullptr);
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted);
    prompter->pushAnswer(IDOK);
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(dlg.miRun(), IDCANCEL);
    // The whole list is compared, so a further message would fail the test as well.
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("Please enter a media name. (It can be any text string.)")});
    // Still known after the run was cancelled: the control at which the last check stopped.
    EXPECT_EQ(dlg.miFailedControl(), int(SchemaDlg::idcMedia));
    // Every caption's mnemonic has a control to go to (the media name's is
    // the pattern control that took the placeholder's place).
    EXPECT_EQ(hs::test::mnemonicLabelsWithoutBuddy(&dlg), QStringList());
    auto *mediaCaption = findControlAs<QLabel>(&dlg, SchemaDlg::idcMediaLabel);
    ASSERT_NE(mediaCaption, nullptr);
    EXPECT_EQ(mediaCaption->buddy(), findControl(&dlg, SchemaDlg::idcMedia));
    // The record's own server is offered beside the vault's.
    auto *servers = findControlAs<QComboBox>(&dlg, SchemaDlg::idcServer);
    EXPECT_EQ(servers->currentText(), QStringLiteral("gamma"));
    // beta and alpha from the source plus gamma from the record.
    EXPECT_EQ(servers->count(), 3);
}

TEST_F(FrostvaultVault, FoldersAndSchedulesRoundTrip)
{
    alertpane::ScriptedScope prompter;
    RefPtr<FrostvaultSrc> src(new MemSrc);
    // A stored schedule, the entry of the interval list it must open with, and whether its box can
    // then be typed in.
    struct Case
    {
        const char *schedule;
        int entry;
        bool editable;
    };
    // A text that fits one of the ready-made intervals selects that entry and locks the box. "15 3
    // 1" fits none, so it opens as entry 6 with the box enabled, and an empty schedule is entry 0.
    const Case cases[] = {{"0 6-18 1-5", 5, false}, {"15 3 1", 6, true}, {"", 0, false}, {"0 0 *", 1, false}};
    for (const Case &c : cases) {
        FrostvaultSchema schema;
        schema.moName = QStringLiteral("Folders");
        schema.moArchiveServer = QStringLiteral("alpha");
        schema.mlMethod = 1;
        schema.moSchedule = QString::fromLatin1(c.schedule);
        schema.moFolders.AddTail(SpStr(QStringLiteral("\\")));
        schema.moFolders.AddTail(SpStr(QStringLiteral("\\Projects\\Pump\\")));
        SchemaDlg dlg(schema, src.get(), nullptr);
        QStringList items;
        int entry = -1;
        bool editable = false;
        prompter->clearAnswers();
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            auto *list = findControlAs<QListWidget>(&d, SchemaDlg::idcFolders);
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
            entry = findControlAs<QComboBox>(&d, SchemaDlg::idcInterval)->currentIndex();
            editable = findControlAs<QLineEdit>(&d, SchemaDlg::idcSchedule)->isEnabled();
        });
        // Method 1 deletes, so even an unchanged schema is asked about before OK is accepted.
        prompter->pushAnswer(IDYES);
        ASSERT_EQ(dlg.miRun(), IDOK) << c.schedule;
        EXPECT_EQ(items, (QStringList {QStringLiteral("/views/Demo"), QStringLiteral("/views/Demo/Projects/Pump")}));
        EXPECT_EQ(entry, c.entry) << c.schedule;
        EXPECT_EQ(editable, c.editable) << c.schedule;
        QStringList stored;
        for (const SpStr &f : schema.moFolders)
            stored << f.moGetText();
        // The list shows full paths with slashes, yet what comes back is the stored form, with
        // backslashes at both ends and without the root path.
        EXPECT_EQ(stored, (QStringList {QStringLiteral("\\"), QStringLiteral("\\Projects\\Pump\\")}));
        // Selecting an entry for the text must not rewrite it; the empty schedule stays empty too.
        EXPECT_EQ(schema.moSchedule.moGetText(), QString::fromLatin1(c.schedule));
    }

    // A folder already listed, in another letter case, is refused.
    FrostvaultSchema schema;
    schema.moFolders.AddTail(SpStr(QStringLiteral("\\Projects\\")));
    SchemaDlg dlg(schema, src.get(), nullptr);
    prompter->clearAnswers();
    prompter->pushModalAnswer(QDialog::Rejected);
    // One cancelled run first, so mbOnFolder, called directly below, meets a dialog that has
    // already been shown with its folder. The records are cleared after it, so only the refusal is
    // counted.
    dlg.miRun();
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    // False turns the choice down. The path mixes both kinds of slash, while the message shows it
    // with one kind and no slash at the end.
    EXPECT_FALSE(dlg.mbOnFolder(2, &dlg, nullptr, QStringLiteral("/views/Demo\\PROJECTS\\")));
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("The folder '/views/Demo/PROJECTS' is already\nadded to this schema.")});
    EXPECT_TRUE(dlg.mbOnFolder(2, &dlg, nullptr, QStringLiteral("/views/Demo\\Library\\")));
    // With 1 as first argument even the folder already listed is let through without a message;
    // the duplicate check belongs to 2.
    EXPECT_TRUE(dlg.mbOnFolder(1, &dlg, nullptr, QStringLiteral("/views/Demo\\Projects\\")));
}

TEST_F(FrostvaultVault, AddTakesTheFolderThePickerChose)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightColdStore);
    long projects = 0;
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpProject>()->mhAddFolder(long(vault->m_userId), 1,
                                                                        SpStr(QStringLiteral("Projects")), projects),
              S_OK);
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("SharedLocation"), QStringLiteral(HS_TEST_BIN_DIR_FOR_LIBS "/")));
    // The real source over the vault, because MemSrc never opens a picker.
    RefPtr<FrostvaultSrc> src(new FrostvaultSrcDb(vault));
    const QString root = src->moGetRootPath();
    FrostvaultSchema schema;
    schema.moFolders.AddTail(SpStr(QStringLiteral("\\")));
    SchemaDlg dlg(schema, src.get(), nullptr);
    // Stands in for the user in the picker. The single child it insists on is the folder added
    // above; making it current is enough, since the Accepted answer then confirms the picker.
    auto pickProjects = [](QDialog &picker) {
        auto *tree = findControlAs<QTreeWidget>(&picker, 1001);
        ASSERT_TRUE(tree);
        QTreeWidgetItem *top = tree->topLevelItem(0);
        ASSERT_EQ(top->childCount(), 1);
        tree->setCurrentItem(top->child(0));
    };
    prompter->clearRecords();
    // The Add button has to be clicked while the dialog is running, so the picker's answers are
    // queued from inside its callback. click() returns only when the picker has closed, so each
    // group of answers belongs to the click that follows it.
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        // The first Add takes "Projects"; the second is refused by the
        // dialog and the picker is then cancelled.
        prompter->pushModalAnswer(QDialog::Accepted, pickProjects);
        findControlAs<QPushButton>(&dlg, SchemaDlg::idcAdd)->click();
        prompter->pushModalAnswer(QDialog::Accepted, pickProjects);
        prompter->pushAnswer(IDOK);
        prompter->pushModalAnswer(QDialog::Rejected);
        findControlAs<QPushButton>(&dlg, SchemaDlg::idcAdd)->click();
    });
    EXPECT_EQ(dlg.miRun(), IDCANCEL);
    auto *list = findControlAs<QListWidget>(&dlg, SchemaDlg::idcFolders);
    // The root folder and one "Projects": the second pick added nothing.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), root + QStringLiteral("\\Projects")) << "no local view: the vault path";
    EXPECT_EQ(messages(*prompter).size(), 1);
}

TEST_F(FrostvaultVault, NameAndScheduleCountCharactersAndVersionsStay32Bit)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ASSERT_TRUE(grantRight(vault, kRightColdStore));
    limitsOfTheBoxes(*prompter, vault);
}

TEST_F(FrostvaultVault, PatternBoxesTakeTwoHundredSixtyCharactersAsStored)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ASSERT_TRUE(grantRight(vault, kRightColdStore));
    patternBoxesKeepTheirLimit(*prompter, vault);
}

TEST_F(FrostvaultVault, LongerStoredTextsOpenAndStayWhole)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ASSERT_TRUE(grantRight(vault, kRightColdStore));
    longerStoredTextsStayWhole(*prompter, vault);
}

// The same scenario against a real server, skipped where none is installed. The order of the
// locals matters: they are destroyed in reverse, so this test's reference to the vault goes before
// the server it is connected to.
TEST(FrostvaultPostgres, LongerStoredTextsOpenAndStayWhole)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgColdLong"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    // Added to the list of this VaultInfo object, which is where the cold-store node looks for the
    // right.
    vault->m_rights.AddTail(kRightColdStore);
    alertpane::ScriptedScope prompter;
    longerStoredTextsStayWhole(*prompter, vault.get());
}

TEST(FrostvaultPostgres, PatternBoxesTakeTwoHundredSixtyCharactersAsStored)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgColdPatterns"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    vault->m_rights.AddTail(kRightColdStore);
    alertpane::ScriptedScope prompter;
    patternBoxesKeepTheirLimit(*prompter, vault.get());
}

TEST(FrostvaultPostgres, NameAndScheduleCountCharactersAndVersionsStay32Bit)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgColdNames"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    vault->m_rights.AddTail(kRightColdStore);
    alertpane::ScriptedScope prompter;
    limitsOfTheBoxes(*prompter, vault.get());
}

TEST(FrostvaultPostgres, DuplicateNameReopensTheDialogAndNoStillRefreshes)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgCold"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    vault->m_rights.AddTail(kRightColdStore);
    alertpane::ScriptedScope prompter;
    newDuplicateAndDelete(*prompter, vault.get());
}
