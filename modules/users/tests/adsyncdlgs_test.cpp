// The directory synchronisation settings and the property mapping of a
// vault: the dialogs read and write them through the data layer (the mapping
// is checked against a private slapd's schema), the waiting dialog, and the
// menu of the users-and-groups node that opens them.

#include "modules/users/adsyncdlgs.h"
#include "modules/users/nodes.h"
#include "modules/users/validatedlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkldap.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/helppress.h"
#include "testsupport/slapdserver.h"
#include "testsupport/treeworld.h"

#include "platform/registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>

#include <thread>

#include <gtest/gtest.h>

using namespace treetest;
using namespace peoplex;

namespace {

// Tests built on this fixture start with a logged-in vault that allows directory sync, and with a
// scripted prompter that answers whatever opens modally. A test drives a dialog by control id or
// accessor, ends it through its buttons, and then reads the settings back through the data layer,
// so what was stored is compared and not just what the dialog shows. Answers have to be queued on
// the prompter before the call that opens the box or dialog, because that call returns only after
// it has been answered.
class SyncSettings : public TreeWorld
{
protected:
    // The option is written before the login; 15 is binary 1111, so bit 0 is set together with the
    // three bits above it. A fatal assertion in here keeps the test body from running, which is
    // why the tests use the vault without checking it again.
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        useModule(QStringLiteral("Peoplex"));
        // Directory synchronisation allowed for the vault (option bit 0).
        ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("VaultOptions")}, {QStringLiteral("15")}), S_OK);
        vault = loggedInVault(*prompter);
        ASSERT_TRUE(vault);
    }
    SpSettings *settings() { return vault->mpoGetSpMgr(1)->mpoGetSp<SpSettings>(); }
    // Converts the stored values to QString so that they compare directly with a literal made by
    // map(). The check is an EXPECT because a fatal assertion can't be used in a function that
    // returns a value; after a failed read the test goes on with whatever arrived.
    QMap<int, QString> stored()
    {
        QMap<int, SpStr> raw;
        EXPECT_EQ(settings()->mhGetADSettings(raw), S_OK);
        QMap<int, QString> map;
        for (auto it = raw.begin(); it != raw.end(); ++it)
            map.insert(it.key(), QString(it.value()));
        return map;
    }
    // Gives 0 when the login is not found, since the result code is ignored and the id starts at
    // 0. A caller that needs a real user has to check for a value above 0.
    long userId(const QString &login)
    {
        long id = 0;
        vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>()->mhGetUserID(login, id);
        return id;
    }

    // Lives as long as the fixture object, so it answers the login during SetUp as well as the
    // dialogs of the test itself.
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = nullptr;
};

// Holds one reference on a node for the test's scope.
struct NodeRef
{
    // The node is used at once, so it must not be null. Keep the holder where it was made and
    // don't copy it: the destructor would run for the copy too, while only this constructor adds a
    // reference.
    explicit NodeRef(GroupsAndUsersNode *n) : node(n) { node->mlAddRef(); }
    ~NodeRef() { node->mlRelease(); }
    GroupsAndUsersNode *operator->() const { return node; }
    GroupsAndUsersNode *node;
};

// Makes the expected settings for a comparison with stored(). Map equality also compares the keys,
// so a setting that was stored in excess or left out fails the test just as a wrong value does.
QMap<int, QString> map(std::initializer_list<std::pair<int, const char *>> entries)
{
    QMap<int, QString> m;
    for (const auto &[k, v] : entries)
        m.insert(k, QString::fromLatin1(v));
    return m;
}

} // namespace

// Leading blanks and one sign are accepted and reading stops at the first character that is not a
// digit, so "2250 bits" gives 2250. A text without a leading number gives no value. 99999999999 is
// too large for 32 bits and comes back as the limit 2147483647.
TEST(SyncSettingsValues, LeadingIntegerReadsAsTheDialogDoes)
{
    const struct
    {
        const char *text;
        // An empty optional is not equal to 0, so "no number" and "zero" stay apart; the {}
        // entries in the table mean the same as std::nullopt.
        std::optional<long> value;
    } cases[] = {{"12", 12},         {"  -1", -1}, {"+7x", 7}, {"2250 bits", 2250},
                 {"", std::nullopt}, {"abc", {}},  {"-", {}},  {"99999999999", 0x7FFFFFFF}};
    for (const auto &c : cases)
        EXPECT_EQ(goLeadingInteger(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Saving an untouched dialog still writes a full set of values. Setting 0 becomes 1 although no
// box is ticked, both templates become 0 for "None", and setting 4 becomes -1 because no removal
// is chosen.
TEST_F(SyncSettings, NothingStoredShowsTheDefaultsAndSavesThem)
{
    CADSyncTuneboxDlg dialog(vault, nullptr);
    // The id goes into the failure text, since the loop would otherwise not tell which box was
    // ticked.
    for (int id : {4200, 4206, 4210, 4213, 4214, 4216, 4219, 4220, 4005, 4242})
        EXPECT_FALSE(findControlAs<QCheckBox>(&dialog, id)->isChecked()) << id;
    EXPECT_EQ(dialog.groupTemplate()->currentText(), QStringLiteral("None"));
    EXPECT_FALSE(dialog.groupTemplate()->isEnabled());
    EXPECT_FALSE(dialog.userTemplate()->isEnabled());
    EXPECT_FALSE(findControl(&dialog, 4005)->isEnabled());
    EXPECT_FALSE(findControl(&dialog, 4242)->isEnabled());
    EXPECT_FALSE(findControl(&dialog, 4231)->isEnabled());
    // The dialog is never shown here, so isVisible() would be false for any control. isVisibleTo()
    // asks whether the control would appear once the dialog does, which is the real question.
    EXPECT_FALSE(findControl(&dialog, 4200)->isVisibleTo(&dialog));
    // The template users list every user after "None".
    EXPECT_GE(dialog.userTemplate()->findText(QStringLiteral("Admin")), 1);

    // Control 1 is the OK button and control 2 is Cancel in these dialogs. click() works on an
    // enabled button even while the dialog is hidden.
    findControlAs<QAbstractButton>(&dialog, 1)->click();
    EXPECT_EQ(stored(), map({{0, "1"}, {1, "0"}, {2, "0"}, {4, "-1"}}));
}

// Setting 0 is a sum of bits: 2251 is 1 + 2 + 8 + 64 + 128 + 2048. Settings 1 and 2 hold the user
// ids of the two templates, and setting 4, the removal mode, is left out on purpose.
TEST_F(SyncSettings, StoredSettingsAreShownAndTheEnableRulesHold)
{
    const long admin = userId(QStringLiteral("Admin"));
    // An id of 0 would be shown as "None", and the template checks below would then say nothing
    // about a stored user.
    ASSERT_GT(admin, 0);
    // Remove groups, add users (both sections), remove users, add to groups;
    // the users section's template no longer exists; no removal mode.
    QMap<int, SpStr> preset;
    preset.insert(0, QStringLiteral("2251"));
    preset.insert(1, QString::number(admin));
    // No user has this id, so the dialog falls back to "None" for the users section instead of
    // showing an unknown entry.
    preset.insert(2, QStringLiteral("99999"));
    ASSERT_EQ(settings()->mhSetADSettings(preset), S_OK);

    CADSyncTuneboxDlg dialog(vault, nullptr);
    EXPECT_TRUE(dialog.box(4206)->isChecked());
    EXPECT_TRUE(dialog.box(4210)->isChecked());
    EXPECT_TRUE(dialog.box(4216)->isChecked());
    EXPECT_TRUE(dialog.box(4219)->isChecked());
    EXPECT_TRUE(dialog.box(4242)->isChecked());
    EXPECT_FALSE(dialog.box(4213)->isChecked());
    EXPECT_EQ(dialog.groupTemplate()->currentText(), QStringLiteral("Admin"));
    EXPECT_EQ(dialog.userTemplate()->currentText(), QStringLiteral("None"));
    EXPECT_TRUE(dialog.groupTemplate()->isEnabled());
    EXPECT_TRUE(dialog.deleteButton()->isChecked()) << "removal on without a mode selects Delete";

    // Unticking "Add users" of the groups resets its template; ticking it
    // again does not bring the old choice back.
    dialog.box(4210)->click();
    EXPECT_FALSE(dialog.groupTemplate()->isEnabled());
    // Box 4005 depends on 4210 just as the group template does: unticking 4210 switches both off.
    EXPECT_FALSE(dialog.box(4005)->isEnabled());
    EXPECT_EQ(dialog.groupTemplate()->currentIndex(), 0);
    dialog.box(4210)->click();
    EXPECT_TRUE(dialog.groupTemplate()->isEnabled());
    EXPECT_EQ(dialog.groupTemplate()->currentIndex(), 0);

    dialog.refuseButton()->click();
    dialog.userTemplate()->setCurrentIndex(dialog.userTemplate()->findText(QStringLiteral("Admin")));
    findControlAs<QAbstractButton>(&dialog, 1)->click();
    // Box 4210 was clicked twice, so setting 0 is 2251 again. The group template was reset on the
    // way and is stored as 0, the users template is now Admin's id, and the Refuse button gives
    // removal mode 1.
    QMap<int, QString> expected = map({{0, "2251"}, {1, "0"}, {4, "1"}});
    expected.insert(2, QString::number(admin));
    EXPECT_EQ(stored(), expected);

    // Cancel stores nothing.
    CADSyncTuneboxDlg again(vault, nullptr);
    // Shows that the stored mode 1 is read back as Refuse, where the missing mode was shown as
    // Delete before.
    EXPECT_TRUE(again.refuseButton()->isChecked());
    again.box(4206)->click();
    findControlAs<QAbstractButton>(&again, 2)->click();
    // Unticking 4206 takes the 2 out of the sum, so a Cancel that stored anything would have left
    // 2249 here.
    EXPECT_EQ(stored().value(0), QStringLiteral("2251"));
}

// The menu is worked out at each call of moMenuItems(), so the same node shows a change of the
// registry value at once. Command 1 runs the sync, 2 opens its settings and 3 opens the property
// mapping; the registry value takes away just 1 and 2.
TEST_F(SyncSettings, TheNodeMenuOpensTheSettingsUnlessTheUserSwitchedItOff)
{
    NodeRef node(new GroupsAndUsersNode(vault));
    auto commands = [&] {
        QList<int> list;
        for (const GroupsAndUsersNode::MenuItem &item : node->moMenuItems()) {
            EXPECT_FALSE(item.text.contains(u'?'));
            list.append(item.command);
        }
        return list;
    };
    EXPECT_EQ(commands(), QList<int>({3, 1, 2}));

    bool shown = false;
    // Queued before the command, because meOnCommand() returns only when the modal dialog has
    // ended. The callback runs while the dialog is open, and `shown` proves that it ran on the
    // expected dialog.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        shown = d.objectName() == QStringLiteral("CADSyncTuneboxDlg");
        findControlAs<QAbstractButton>(&d, 4206)->click();
        findControlAs<QAbstractButton>(&d, 1)->click();
    });
    EXPECT_EQ(node->meOnCommand(nullptr, 2), AdminNode::cmcNone);
    EXPECT_TRUE(shown);
    // The dialog started from an empty store, which saves as 1, and the ticked box 4206 adds 2.
    EXPECT_EQ(stored().value(0), QStringLiteral("3"));

    // "EnableADSync" as the DWORD 0 hides the submenu; another type does not.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER,
                             QStringLiteral("Software\\Tarnwick\\Applications\\Quillbrook Tidewell\\Namespace"), 0,
                             KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD zero = 0;
    // The value is handed over as its four raw bytes. The explicit length is needed because they
    // are all zero and would otherwise read as an empty string.
    RegSetValueEx(key, QStringLiteral("EnableADSync"), REG_DWORD, QByteArray(reinterpret_cast<const char *>(&zero), 4));
    EXPECT_EQ(commands(), QList<int>({3}));
    // Length 2 keeps the terminating zero of the text "0". The value looks like a switched-off
    // option, but its type is not DWORD, so the submenu stays.
    RegSetValueEx(key, QStringLiteral("EnableADSync"), REG_SZ, QByteArray("0\0", 2));
    EXPECT_EQ(commands(), QList<int>({3, 1, 2}));
    // Takes the switch away again, so that nothing that reads this key later finds the value left
    // by the test.
    RegDeleteValue(key, QStringLiteral("EnableADSync"));
    RegCloseKey(key);

    // A vault without directory synchronisation has no menu.
    ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("VaultOptions")}, {QStringLiteral("0")}), S_OK);
    // With bit 0 cleared even the property mapping is missing, unlike with the registry value,
    // which leaves command 3 in place.
    NodeRef plain(new GroupsAndUsersNode(vault));
    EXPECT_TRUE(plain->moMenuItems().isEmpty());
}

namespace {

class PropertyMapping : public SyncSettings
{
protected:
    // The directory server is asked for first, so that a machine without one skips the test before
    // any vault is prepared. GTEST_SKIP leaves SetUp, and the test body does not run.
    void SetUp() override
    {
        QString error;
        ldap = hs::test::sharedSlapd(&error);
        if (!ldap)
            GTEST_SKIP() << error.toStdString();
        SyncSettings::SetUp();
        useDirectory(ldap->uri());
    }
    // Can be called again in the middle of a test to swap the directory. Making the directory
    // object does not need a reachable server: the tests pass an address where nothing answers,
    // the assertion on `d` still holds, and the failure comes when a question is asked.
    void useDirectory(const QString &uri)
    {
        vk::DirectoryConfig c;
        c.uri = uri;
        c.base = hs::test::SlapdServer::suffix();
        c.bindDn = hs::test::SlapdServer::managerDn();
        c.password = hs::test::SlapdServer::password();
        c.loginAttribute = QStringLiteral("uid");
        c.nameAttribute = QStringLiteral("cn");
        c.groupClass = QStringLiteral("groupOfNames");
        c.timeoutSecs = 5;
        QString error;
        auto d = vk::makeLdapDirectory(c, &error);
        ASSERT_TRUE(d) << error.toStdString();
        daemon.state().setDirectory(d);
    }
    // Each record becomes the triple property, default attribute, mapped attribute, in the order
    // in which the data layer returns them. Tests compare the whole list, so the order counts.
    QList<QStringList> storedMapping()
    {
        Lst<SpADPropertyMap> m;
        EXPECT_EQ(settings()->mhGetADPropertyMapping(m), S_OK);
        QList<QStringList> list;
        for (const SpADPropertyMap &r : m)
            list.append({QString(r.moProperty), QString(r.moDefaultAttribute), QString(r.moMappedAttribute)});
        return list;
    }
    // Each record needs at least three texts, as r[0] to r[2] are read without a check.
    void storeMapping(const QList<QStringList> &records)
    {
        Lst<SpADPropertyMap> m;
        for (const QStringList &r : records)
            m.AddTail({r[0], r[1], r[2]});
        ASSERT_EQ(settings()->mhSetADPropertyMapping(m, records.isEmpty()), S_OK);
    }
    // Relies on an item in each cell of the column; the placeholder row meets this with items
    // whose text may be empty.
    static QStringList column(QTableWidget *grid, int c)
    {
        QStringList texts;
        for (int r = 0; r < grid->rowCount(); ++r)
            texts.append(grid->item(r, c)->text());
        return texts;
    }
    // Gives -1 when the property has no row, which a test uses to show that a deletion worked.
    static int rowOf(QTableWidget *grid, const QString &property) { return int(column(grid, 0).indexOf(property)); }
    static QStringList sl(std::initializer_list<const char *> texts)
    {
        QStringList list;
        for (const char *t : texts)
            list.append(QString::fromLatin1(t));
        return list;
    }

    hs::test::SlapdServer *ldap = nullptr;
};

} // namespace

TEST(PropertyMappingValues, DefaultAttributesAndTheMappableProperties)
{
    // Pins the length of the list, so a property added to or taken from it has to be reflected
    // here.
    EXPECT_EQ(goMappableProperties().size(), 25);
    EXPECT_EQ(goAdDefaultAttribute(QStringLiteral("Work phone")), QStringLiteral("telephoneNumber"));
    EXPECT_EQ(goAdDefaultAttribute(QStringLiteral("Email3")), QStringLiteral("proxyAddresses"));
    EXPECT_EQ(goAdDefaultAttribute(QStringLiteral("User data2")), QStringLiteral("Userdata2"));
    // Exact names only; anything else is its own attribute.
    EXPECT_EQ(goAdDefaultAttribute(QStringLiteral("work phone")), QStringLiteral("work phone"));
}

// The three rows stand for three outcomes of the check. "MAIL" is found in the schema although the
// case differs, the row that is switched off needs no attribute, and "jpegPhoto" exists but holds
// no text. One bad row stops the whole save; after it is corrected, all three are stored.
TEST_F(PropertyMapping, ChosenPropertiesAreCheckedAgainstTheDirectoryAndStored)
{
    {
        CADPropMapDlg dialog(vault, nullptr);
        QTableWidget *grid = dialog.grid();
        EXPECT_EQ(column(grid, 0), QStringList({QStringLiteral("<Click to add a property>")}));
        EXPECT_TRUE(dialog.moChoices(0).contains(QStringLiteral("Email3")));
        EXPECT_EQ(dialog.moChoices(2), QStringList({QStringLiteral("<Do not map property>")}));

        // A choice on the placeholder row takes it; no new placeholder comes
        // until a click below the rows.
        dialog.mvOnPropertyChosen(0, QStringLiteral("Email3"));
        EXPECT_EQ(column(grid, 1), QStringList({QStringLiteral("proxyAddresses")}));
        EXPECT_EQ(grid->rowCount(), 1);
        // A property that has a row is no longer offered, which keeps it from being mapped twice.
        EXPECT_FALSE(dialog.moChoices(0).contains(QStringLiteral("Email3")));
        dialog.mvOnAttributeTyped(0, QStringLiteral("MAIL")); // the schema's case differs
        dialog.mvClickBelowRows();
        dialog.mvClickBelowRows(); // the last row is a placeholder already
        ASSERT_EQ(grid->rowCount(), 2);
        dialog.mvOnPropertyChosen(1, QStringLiteral("User data2"));
        // The grid shows "<None>" here, while the stored default attribute is "Userdata2"; the
        // comparison of the stored records below covers that difference.
        EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("<None>"));
        dialog.mvOnAttributeTyped(1, QStringLiteral("<Do not map property>"));
        dialog.mvClickBelowRows();
        dialog.mvOnPropertyChosen(2, QStringLiteral("Work phone"));
        EXPECT_EQ(grid->item(2, 1)->text(), QStringLiteral("telephoneNumber"));
        dialog.mvOnAttributeTyped(2, QStringLiteral("jpegPhoto")); // a picture, not text

        // Waits for the end of the schema read, so that the next check doesn't depend on timing.
        dialog.mvWaitForSchema();
        EXPECT_TRUE(dialog.mbSchemaRead());
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        dialog.accept();
        // A dialog's result is 0 until it ends, and it is 0 after a rejection too. The second
        // accept() further down, which gives Accepted, shows that the dialog was still usable.
        EXPECT_EQ(dialog.result(), 0) << "an invalid mapping keeps the dialog open";
        EXPECT_EQ(dialog.invalidProperties(), QStringList({QStringLiteral("Work phone")}));
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(prompter->records()[0].text,
                  QStringLiteral("The following properties are mapped to invalid attribute data types.\n Work phone - "
                                 "'InvalidTypeAttribute'"));
        EXPECT_TRUE(storedMapping().isEmpty());

        // Through the grid's own editor: the attribute's combo box.
        grid->setCurrentCell(2, 2);
        // Opens the cell's editor as a user would, instead of calling mvOnAttributeTyped(), so
        // that the way from the combo box back into the grid is tested as well.
        grid->editItem(grid->item(2, 2));
        auto *combo = grid->findChild<QComboBox *>(QStringLiteral("InPlaceCombo2"));
        ASSERT_TRUE(combo);
        EXPECT_TRUE(combo->isEditable());
        combo->setEditText(QStringLiteral("mobile"));
        grid->setCurrentCell(0, 0); // leaving the cell commits it
        QApplication::processEvents();
        EXPECT_EQ(grid->item(2, 2)->text(), QStringLiteral("mobile"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    }
    // The stored texts differ from the shown ones: Email3 keeps "proxyAddresses1" as its default
    // where the grid shows "proxyAddresses", and a row that is switched off is stored as
    // "DoNotMapProperty". The attribute keeps the case in which it was typed.
    EXPECT_EQ(storedMapping(),
              QList<QStringList>({sl({"Email3", "proxyAddresses1", "MAIL"}),
                                  sl({"User data2", "Userdata2", "DoNotMapProperty"}),
                                  sl({"Work phone", "telephoneNumber", "mobile"})}));

    // Reopened: the stored defaults are shown as the grid shows them.
    CADPropMapDlg again(vault, nullptr);
    // The fourth, empty entry belongs to the placeholder row, which a reopened dialog adds after
    // the stored ones.
    EXPECT_EQ(column(again.grid(), 1),
              QStringList({QStringLiteral("proxyAddresses"), QStringLiteral("<None>"),
                           QStringLiteral("telephoneNumber"), QString()}));
    EXPECT_EQ(column(again.grid(), 2),
              QStringList({QStringLiteral("MAIL"), QStringLiteral("<Do not map property>"), QStringLiteral("mobile"),
                           QString()}));
    for (const QString &shown : {QStringLiteral("Email3"), QStringLiteral("User data2"), QStringLiteral("Work phone")})
        EXPECT_FALSE(again.moChoices(0).contains(shown)) << shown.toStdString();
}

// The sync settings and the property mapping, each opened from the node's
// menu: F1 and the Help button open the dialog's own page of the installed
// help, whose title names the dialog, and nothing is told.
TEST_F(PropertyMapping, HelpInTheSettingsAndTheMappingOpensTheirPages)
{
    NodeRef node(new GroupsAndUsersNode(vault));
    const struct
    {
        int command;
        const char *page;
    } cases[] = {{2, "Peoplex/ADSyncSettings.html"}, {3, "Peoplex/ADPropMapDlg.html"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        // Filled inside the callback and checked after the command, when the dialog has already
        // ended.
        hs::test::HelpPress help;
        QString title;
        prompter->clearRecords();
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            d.show();
            title = d.windowTitle();
            help = hs::test::pressHelp(&d);
        });
        EXPECT_EQ(node->meOnCommand(nullptr, c.command), AdminNode::cmcNone);
        const QString page = hs::test::installedHelp() + QLatin1Char('/') + QString::fromLatin1(c.page);
        EXPECT_EQ(help.byF1.toStdString(), page.toStdString());
        EXPECT_EQ(help.byButton.toStdString(), page.toStdString());
        EXPECT_TRUE(hs::test::helpTitleNames(hs::test::helpPageTitle(page), title)) << title.toStdString();
        // The dialog's own run is recorded without a text; no message came.
        for (const alertpane::PromptRecord &r : prompter->records())
            EXPECT_TRUE(r.text.isEmpty()) << r.text.toStdString();
    }
}

TEST_F(PropertyMapping, AnUnchangedOrEmptyMappingNeedsNoDirectory)
{
    // Nothing here may ask the directory: it is down.
    useDirectory(QStringLiteral("ldap://127.0.0.1:1"));
    const QList<QStringList> before = {sl({"Work phone", "telephoneNumber", "nowhere"}),
                                       sl({"City", "l", "DoNotMapProperty"})};
    storeMapping(before);
    {
        // Rows deleted and added back in another order: nothing is stored,
        // the invalid "nowhere" is not even checked.
        CADPropMapDlg dialog(vault, nullptr);
        QTableWidget *grid = dialog.grid();
        grid->selectRow(rowOf(grid, QStringLiteral("Work phone")));
        dialog.mvDeleteSelected();
        EXPECT_EQ(rowOf(grid, QStringLiteral("Work phone")), -1);
        // Deleting a row moves the ones below it up, so the placeholder is looked up by its text
        // and not by a fixed index.
        const int placeholder = rowOf(grid, QStringLiteral("<Click to add a property>"));
        ASSERT_GE(placeholder, 0);
        dialog.mvOnPropertyChosen(placeholder, QStringLiteral("Work phone"));
        dialog.mvOnAttributeTyped(placeholder, QStringLiteral("nowhere"));
        prompter->clearRecords();
        dialog.accept();
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
        EXPECT_TRUE(prompter->records().isEmpty());
    }
    // "Work phone" was added back below "City" in the grid, yet it still comes first here: the
    // dialog compared the contents without their order and wrote nothing.
    EXPECT_EQ(storedMapping(), before);

    // Every row removed (the placeholder too): the empty list is stored.
    CADPropMapDlg dialog(vault, nullptr);
    while (dialog.grid()->rowCount() > 0) {
        dialog.grid()->selectRow(0);
        dialog.mvDeleteSelected();
    }
    dialog.accept();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_TRUE(storedMapping().isEmpty());
    // A click below the rows brings the placeholder back.
    dialog.mvClickBelowRows();
    EXPECT_EQ(dialog.grid()->rowCount(), 1);
}

// Without a schema no attribute can be confirmed, so even the common "mail" is refused. "Office"
// is refused as well, since its attribute was left empty, while "City" passes because its row is
// switched off explicitly.
TEST_F(PropertyMapping, AnUnreachableDirectoryMakesEveryMappedAttributeInvalid)
{
    useDirectory(QStringLiteral("ldap://127.0.0.1:1"));
    CADPropMapDlg dialog(vault, nullptr);
    dialog.mvOnPropertyChosen(0, QStringLiteral("Email"));
    dialog.mvOnAttributeTyped(0, QStringLiteral("mail"));
    dialog.mvClickBelowRows();
    dialog.mvOnPropertyChosen(1, QStringLiteral("City"));
    dialog.mvOnAttributeTyped(1, QStringLiteral("<Do not map property>"));
    dialog.mvClickBelowRows();
    dialog.mvOnPropertyChosen(2, QStringLiteral("Office")); // nothing mapped
    dialog.mvWaitForSchema();
    prompter->pushAnswer(IDOK);
    dialog.accept();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.invalidProperties(), QStringList({QStringLiteral("Email"), QStringLiteral("Office")}));
    EXPECT_TRUE(storedMapping().isEmpty());
}

// mvEndValidation() takes false from the finished work and true from a cancel, which end the
// dialog with 1 and 2. The first end wins: the late cancel below leaves the result at 1.
TEST(ValidateWaitDialog, TheWorkOrCancelEndsItOnce)
{
    {
        CADValidateUsersDlg waiting(false, nullptr);
        waiting.mvSetProperties(true);
        EXPECT_EQ(waiting.moCaption(), QStringLiteral("Validating properties"));
        EXPECT_EQ(waiting.moAnimationText(), QStringLiteral("Validating with Active Directory properties..."));
        waiting.mvSetRunning();
        waiting.show();
        EXPECT_EQ(findControlAs<QLabel>(&waiting, 4235)->text(), QStringLiteral("Validating properties"));
        // The work ends on another thread, as it does in real use. The dialog belongs to this
        // thread, so the events are processed after the join and before its result is read.
        std::thread worker([&] { waiting.mvEndValidation(false); });
        worker.join();
        QApplication::processEvents();
        EXPECT_FALSE(waiting.mbIsRunning());
        EXPECT_EQ(waiting.result(), 1);
        waiting.mvEndValidation(true); // a late Cancel finds it ended
        EXPECT_EQ(waiting.result(), 1);
    }
    CADValidateUsersDlg groups(true, nullptr);
    EXPECT_EQ(groups.moCaption(), QStringLiteral("Validating groups from Active Directory"));
    groups.mvSetRunning();
    groups.show();
    // Control 2 is Cancel. It ends the run by itself, without any worker having reported.
    findControlAs<QAbstractButton>(&groups, 2)->click();
    EXPECT_FALSE(groups.mbIsRunning());
    EXPECT_EQ(groups.result(), 2);
}
