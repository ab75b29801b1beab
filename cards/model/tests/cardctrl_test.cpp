// The card control model: command grammar, texts, configurations, structure
// and design windows.

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/specialvalues.h"

#include <gtest/gtest.h>

namespace {

// Gathers the return value and the five output arguments of siParseCommand, so that a test can
// check them together.
struct Parsed
{
    int kind;
    QString dest;
    int destId;
    QString text;
    int flags;
    int userValue;
};

Parsed parse(const QString &cmd)
{
    // destId starts at -1 while the tests expect 0 or more, which shows that the parser sets it.
    // The flags and the user value start at 0, so a 0 there does not prove that they were written.
    Parsed p {-1, QStringLiteral("x"), -1, QStringLiteral("x"), 0, 0};
    p.dest.clear();
    p.text.clear();
    p.kind = CardCtrl::siParseCommand(cmd, p.dest, p.destId, p.text, p.flags, p.userValue);
    return p;
}

} // namespace

TEST(CardCtrlCommand, ShortAndLongFormsParse)
{
    // The lines after a Browse header are variable name, variable id, sort, caption, flags and
    // user value. "V, 3, User, Caption, 0, 7" therefore gives kCommandFindUser with id 3 and user
    // value 7. Lines left out fall back: with the name alone the result is a file browse with id
    // 0. The unknown sort "Disk" falls back to a command line but keeps the name and the id.
    const struct
    {
        const char *cmd;
        int kind;
        const char *dest;
        int destId;
        const char *text;
        int flags;
        int userValue;
    } rows[] = {
        {"www.example.com", kCommandWeb, "", 0, "www.example.com", 0, 0},
        {"WWW.Example.com", kCommandWeb, "", 0, "WWW.Example.com", 0, 0},
        {"HTTP://x", kCommandWeb, "", 0, "HTTP://x", 0, 0},
        {"hTtP:y", kCommandWeb, "", 0, "hTtP:y", 0, 0},
        {"<MyAddin>", kCommandAddin, "", 0, "MyAddin", 0, 0},
        {"<>", kCommandAddin, "", 0, "", 0, 0},
        {"<", kCommandLine, "", 0, "<", 0, 0},
        {"", kCommandLine, "", 0, "", 0, 0},
        {"notepad.exe a.txt", kCommandLine, "", 0, "notepad.exe a.txt", 0, 0},
        {"\nCmd:\nrun me", kCommandLine, "", 0, "run me", 0, 0},
        {"\nWeb:\nhttp://a\n", kCommandWeb, "", 0, "http://a", 0, 0},
        {"\nAddin:\n", kCommandAddin, "", 0, "", 0, 0},
        {"\nBrowse:\nVar\n12\nFolder\nPick a folder\n5", kCommandBrowseFolder, "Var", 12, "Pick a folder", 5, 0},
        {"\nBrowse:\nVar", kCommandBrowseFile, "Var", 0, "", 0, 0},
        {"\nBrowse:\nV\n1\nDisk", kCommandLine, "V", 1, "", 0, 0},
        {"\nBrowse:\nV\n3\nUser\nCaption\n0\n7", kCommandFindUser, "V", 3, "Caption", 0, 7},
        {"\nSomething:\ntext", kCommandLine, "", 0, "", 0, 0},
        {"\ncmd:\nlower case header", kCommandLine, "", 0, "", 0, 0},
    };
    for (const auto &row : rows) {
        // Adds the command to a failure message, since all rows share the same checks.
        SCOPED_TRACE(row.cmd);
        const Parsed p = parse(QString::fromLatin1(row.cmd));
        EXPECT_EQ(p.kind, row.kind);
        EXPECT_EQ(p.dest, QString::fromLatin1(row.dest));
        EXPECT_EQ(p.destId, row.destId);
        EXPECT_EQ(p.text, QString::fromLatin1(row.text));
        EXPECT_EQ(p.flags, row.flags);
        EXPECT_EQ(p.userValue, row.userValue);
    }
}

// Pins the exact stored form for a folder browse, which has no line for the user value, and checks
// the other kinds by parsing back what was built.
TEST(CardCtrlCommand, BuiltCommandsParseBack)
{
    const QString folder =
        CardCtrl::soMakeCommand(kCommandBrowseFolder, QStringLiteral("Var"), 12, QStringLiteral("Pick a folder"), 5, 0);
    EXPECT_EQ(folder, QStringLiteral("\nBrowse:\nVar\n12\nFolder\nPick a folder\n5"));
    const QString user =
        CardCtrl::soMakeCommand(kCommandFindUser, QStringLiteral("V"), 3, QStringLiteral("Caption"), 0, 7);
    EXPECT_EQ(parse(user).kind, kCommandFindUser);
    EXPECT_EQ(parse(user).userValue, 7);
    for (int kind : {kCommandLine, kCommandAddin, kCommandWeb}) {
        SCOPED_TRACE(kind);
        const QString built = CardCtrl::soMakeCommand(kind, QString(), 0, QStringLiteral("abc"), 0, 0);
        EXPECT_EQ(parse(built).kind, kind);
        EXPECT_EQ(parse(built).text, QStringLiteral("abc"));
    }
    // A text of several lines is not kept.
    const QString multi = CardCtrl::soMakeCommand(kCommandLine, QString(), 0, QStringLiteral("a\nb"), 0, 0);
    EXPECT_EQ(multi, QStringLiteral("\nCmd:\n"));
    EXPECT_EQ(parse(multi).kind, kCommandLine);
    EXPECT_TRUE(parse(multi).text.isEmpty());
    // A kind that the builder does not handle gives an empty string, not a command line.
    EXPECT_TRUE(CardCtrl::soMakeCommand(6, QString(), 0, QStringLiteral("x"), 0, 0).isEmpty());
}

TEST(CardCtrlCommand, FolderBrowseFlagFollowsTheCard)
{
    CFormwrightDoc doc;
    CardCtrl *button = doc.mpoCreateCtrl(kCtrlButton);
    // The trailing 9 is the flags number. It is stored as 1 while the card is a folder card and as
    // 9 again once the card searches for items.
    const QString command = QStringLiteral("\nBrowse:\nVar\n0\nFolder\nPick\n9");
    // The card type is set before the command, because the stored flags depend on the type at that
    // moment.
    doc.mvSetCardType(CardType_Folder);
    button->mvSetCommand(command);
    EXPECT_EQ(button->moCommand, QStringLiteral("\nBrowse:\nVar\n0\nFolder\nPick\n1"));
    EXPECT_TRUE(button->mbFolderBrowse);

    // The card becomes a search card for items: the flag follows.
    doc.mvSetCardType(CardType_Search);
    doc.moInfo().mlResultType = 3;
    // The stored command is checked after this call, which brings the button's command in line
    // with the changed card.
    doc.mvUpdateCommands(2);
    EXPECT_EQ(button->moCommand, QStringLiteral("\nBrowse:\nVar\n0\nFolder\nPick\n9"));

    // Short commands are stored in the long form; the empty one stays.
    button->mvSetCommand(QStringLiteral("www.x.org"));
    EXPECT_EQ(button->moCommand, QStringLiteral("\nWeb:\nwww.x.org"));
    // Replacing the folder browse by another kind of command must also reset this flag.
    EXPECT_FALSE(button->mbFolderBrowse);
    button->mvSetCommand(QString());
    EXPECT_TRUE(button->moCommand.isEmpty());
}

TEST(CardCtrlText, LinesConfigurationsAndDisplayText)
{
    CFormwrightDoc doc;
    CardCtrl ctrl(&doc);
    QString line = QStringLiteral("unchanged");
    ctrl.moText = QStringLiteral("one\ntwo\n");
    EXPECT_TRUE(ctrl.mbGetTextLine(1, line));
    EXPECT_EQ(line, QStringLiteral("two"));
    ASSERT_TRUE(ctrl.mbGetTextLine(2, line));
    EXPECT_TRUE(line.isEmpty());
    EXPECT_FALSE(ctrl.mbGetTextLine(3, line));
    ctrl.moText = QStringLiteral("one\r\ntwo");
    EXPECT_TRUE(ctrl.mbGetTextLine(0, line));
    // Lines are split at the line feed alone, so a carriage return stays in the text.
    EXPECT_EQ(line, QStringLiteral("one\r"));
    EXPECT_FALSE(ctrl.mbGetTextLine(2, line));

    // The empty part between the two semicolons is dropped, which leaves two entries. The asterisk
    // is held as a percent sign and turned back on reading, so the result is "a*;b" and not the
    // text that was set.
    ctrl.mvSetConfigurations(QStringLiteral("a*;;b"));
    ASSERT_EQ(ctrl.moRecord->moConfigurations.GetCount(), 2);
    EXPECT_EQ(ctrl.moRecord->moConfigurations.GetHead().moGetText(), QStringLiteral("a%"));
    EXPECT_EQ(ctrl.moGetConfigurations(), QStringLiteral("a*;b"));
    ctrl.mvSetConfigurations(QString());
    EXPECT_TRUE(ctrl.moGetConfigurations().isEmpty());

    ctrl.moText = QStringLiteral("X");
    EXPECT_EQ(ctrl.moGetDisplayText(), QStringLiteral("X"));
    // A special value takes precedence over the control's own text "X" and is shown in angle
    // brackets; 5 is "Transaction Comment" in the special-value table.
    ctrl.mlSpecialValue = 5;
    EXPECT_EQ(ctrl.moGetDisplayText(), QStringLiteral("<Transaction Comment>"));

    // A multi-variable source is the control's search source too.
    ctrl.mvSetVariable(QStringLiteral("@(\"A\")(...)"), 1);
    EXPECT_EQ(ctrl.moCommand, ctrl.moVariable);
    // Renaming maps the whole old source to a new one, and the command has to follow because it
    // holds the same source.
    ctrl.mvRenameVariables({{ctrl.moVariable, QStringLiteral("@(\"B\")(...)")}});
    EXPECT_EQ(ctrl.moCommand, QStringLiteral("@(\"B\")(...)"));
}

namespace {

// A design view that records what the model asks of it.
class FakeView : public CtrlViewFactory
{
public:
    CardCtrlView *mpoMakeCtrlView(CardCtrl &) override
    {
        ++made;
        // A made-up address, 0x1001 for the first view and 0x1002 for the second. It serves to be
        // compared with null and must not be dereferenced.
        return reinterpret_cast<CardCtrlView *>(std::uintptr_t(0x1000 + made));
    }
    void mvRemoveCtrlView(CardCtrl &ctrl, CardCtrlView *) override
    {
        ++removed;
        // The control is told to drop its entry for this factory, since the factory is what takes
        // the view away.
        ctrl.mbForgetView(this);
    }
    int made = 0;
    int removed = 0;
};

} // namespace

TEST(CardCtrlStructure, ChildrenAndViews)
{
    CFormwrightDoc doc;
    // Declared outside the inner block so that it outlives the tab, whose destructor calls
    // mvRemoveCtrlView on it.
    FakeView view;
    {
        CardCtrl tab(&doc);
        tab.mlType = kCtrlTab;
        // Allocated without a smart pointer because adding a control to a parent hands over its
        // ownership; destroying the tab then deletes both.
        auto *page = new CardCtrl(&doc);
        page->mlType = kCtrlEdit;
        page->mlPageIndex = 1;
        auto *inner = new CardCtrl(&doc);
        inner->mlType = kCtrlViewer;
        EXPECT_FALSE(tab.mbAddChild(nullptr));
        EXPECT_TRUE(tab.mbAddChild(page));
        // A control that already has this parent is refused, so it cannot be listed twice.
        EXPECT_FALSE(tab.mbAddChild(page));
        EXPECT_TRUE(page->mbAddChild(inner));
        // The count includes the tab itself, while the collected descendants leave it out: three
        // against two.
        EXPECT_EQ(tab.miCountControls(), 3);
        std::vector<CardCtrl *> all;
        tab.mvCollectDescendants(all);
        EXPECT_EQ(all, (std::vector<CardCtrl *> {page, inner}));

        EXPECT_NE(tab.mpoCreateView(&view), nullptr);
        EXPECT_EQ(tab.mpoCreateView(&view), nullptr); // one window per view
        EXPECT_NE(page->mpoCreateView(&view), nullptr);
        EXPECT_EQ(inner->mpoCreateView(&view), nullptr); // the file viewer has none
        EXPECT_EQ(view.made, 2);

        // Between removal and adding again no parent owns the page. Without the second mbAddChild
        // it would leak, and its window would be missing from the count at the end.
        CardCtrl *removed = page;
        EXPECT_TRUE(tab.mbRemoveChild(removed));
        EXPECT_EQ(removed->mpoGetParent(), nullptr);
        // The page index was 1 and belongs to the place in the tab, so removal sets it back to -1.
        EXPECT_EQ(removed->mlPageIndex, -1);
        EXPECT_FALSE(tab.mbRemoveChild(removed));
        EXPECT_TRUE(tab.mbAddChild(removed));
    }
    // Destroying the tab destroyed its subtree and both windows.
    EXPECT_EQ(view.removed, 2);
}

TEST(SpecialValues, TextsAndGroups)
{
    SpecialValueComboOwner owner;
    // Numbers 58, 36 and 80 are the same field, Email, in the three groups, so only the prefix
    // differs.
    EXPECT_EQ(SpecialValueComboOwner::soGetValueText(58), QStringLiteral("Current User (Email)"));
    EXPECT_EQ(SpecialValueComboOwner::soGetValueText(36), QStringLiteral("Creator (Email)"));
    EXPECT_EQ(SpecialValueComboOwner::soGetValueText(80), QStringLiteral("Locked By (Email)"));
    EXPECT_EQ(SpecialValueComboOwner::soGetValueText(25), QStringLiteral("Current User (Full name)"));
    EXPECT_EQ(SpecialValueComboOwner::soGetValueText(19), QStringLiteral("Creator (Fullname)"));
    EXPECT_EQ(SpecialValueComboOwner::soGetValueText(1), QStringLiteral("Today's Date"));
    EXPECT_TRUE(SpecialValueComboOwner::soGetValueText(11).isEmpty());
    // The group alone does not reveal an unknown number, since 0 is also the general group; the
    // empty text above does.
    EXPECT_EQ(SpecialValueComboOwner::miGetGroup(11), 0);
    EXPECT_EQ(SpecialValueComboOwner::miGetGroup(96), 3);
}

namespace {

// The combo-box calls the owner uses, without widgets.
struct FakeCombo
{
    // The selection is not reset here, so the test sets it after the last fill.
    void clear() { items.clear(); }
    void addItem(const QString &text, const QVariant &data) { items.append({text, data}); }
    int count() const { return int(items.size()); }
    QVariant itemData(int i) const { return items.at(i).second; }
    int currentIndex() const { return current; }
    QList<QPair<QString, QVariant>> items;
    // Like QComboBox, -1 stands for no selection.
    int current = -1;
};

} // namespace

TEST(SpecialValues, FilledListsAndSelection)
{
    SpecialValueComboOwner owner;
    FakeCombo combo;
    owner.mvFillCombo(combo, 0, false);
    // The table has 17 general rows, and "Clear existing value" is left out, which gives 16.
    ASSERT_EQ(combo.count(), 16);
    EXPECT_EQ(combo.items.first().first, QStringLiteral("Today's Date"));
    EXPECT_EQ(combo.items.last().first, QStringLiteral("Category"));
    owner.mvFillCombo(combo, 0, true);
    // The two ID entries bring the count to 18. They come last because 135 and 136 are the highest
    // numbers in the group.
    ASSERT_EQ(combo.count(), 18);
    EXPECT_EQ(combo.items.at(16).first, QStringLiteral("ID"));
    EXPECT_EQ(combo.items.at(17).first, QStringLiteral("ID (Hexadecimal)"));
    owner.mvFillCombo(combo, 2, false);
    // One entry for each user field. The count is 26 and not 44 because filling empties the combo
    // first.
    ASSERT_EQ(combo.count(), 26);
    const int firstIds[] = {8, 19, 20, 21, 31};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(combo.itemData(i).toInt(), firstIds[i]);
    EXPECT_EQ(combo.items.at(1).first, QStringLiteral("Fullname"));

    // Nothing is selected yet, so the result is 0, a number that no table entry uses.
    EXPECT_EQ(owner.miGetSelectedValue(combo), 0);
    combo.current = 1;
    // Index 1 holds the creator's full name, number 19; the result is the stored number and not
    // the index.
    EXPECT_EQ(owner.miGetSelectedValue(combo), 19);
    EXPECT_EQ(owner.miFindValue(20, combo), 2);
    EXPECT_EQ(owner.miFindValue(110, combo), -1);
}
