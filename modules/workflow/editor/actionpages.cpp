/*
 * Builds the page that lists a transition's actions and the dialog that edits one of them. The
 * page keeps its rows apart from the transition: New and Edit run the dialog on a fresh action or
 * a copy, and mbUpdateData(true) later replaces the transition's actions with the rows. The dialog
 * creates an editor widget per kind on demand, Set variable and Send mail sharing one, and its
 * accept has the current editor write into the action before the common settings are checked.
 * Revision and version comments belong to the page as a whole, so text typed in one action shows
 * up in the next.
 */
#include "modules/workflow/editor/actionpages.h"

#include "modules/workflow/editor/checktree.h"
#include "modules/workflow/editor/transpages.h"
#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wftransition.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/lumobarwindow.h"
#include "shared/ui/charlimit.h"
#include "shared/ui/popupmenu.h"

#include "platform/com.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Marks a Comment action as a transition comment. mvFillList strips it for display, mbUpdateData
// and mvCancel put it back, and a stored Comment action without it is read as the version comment
// of the Set variable actions.
const QString kTransitionPrefix = QStringLiteral("TRANSITION - ");

QString ts(std::uint32_t id, const char *english) { return wfed::text(id, QString::fromUtf8(english)); }

QString sec(const char *section, std::uint32_t id, const char *english)
{
    return wfed::sectionText(QString::fromLatin1(section), id, QString::fromUtf8(english));
}

// The caller connects the click, because each page has its own target edit, length limit and
// choice of menu.
QToolButton *moreButton(QWidget *parent, int id)
{
    auto *b = new QToolButton(parent);
    b->setText(QStringLiteral(">"));
    setControlId(b, id);
    return b;
}

// One entry of the placeholder menus. The command is what the menu returns when the entry is
// picked, and goGetPlaceholderToken turns it back into the token, so a command may stand only once
// across both tables.
struct Token
{
    int command;
    const char *token;
    std::uint32_t text;
    const char *english;
    int menuString; // the number handed to the popup menu's look-up
};

// Entries of the main menu, in the order they are added. Commands must stay below 10000, because
// callers of miTrackPlaceholderMenu take 10000 and up as variables.
const Token kTokens[] = {
    {1035, "%date%", 45, "Date", 27},
    {1027, "%deststatus%", 44, "Dest. State", 28},
    {1016, "%filename%", 41, "Filename", 29},
    {1023, "%filename_without_extension%", 770, "'Filename without extension", 39},
    {1017, "%projectpath%", 42, "Folderpath", 30},
    {1030, "%nextrevision%", 48, "Next Revision", 31},
    {1032, "%nextversion%", 50, "Next Version", 32},
    {1029, "%revision%", 21, "Revision", 33},
    {1026, "%srcstatus%", 43, "Source State", 34},
    {1036, "%time%", 46, "Time", 35},
    {1034, "%comment%", 47, "Transition Comment", 36},
    {1031, "%version%", 49, "Version", 37},
    {1033, "%versioncomment%", 51, "Version Comment", 38},
};

// Entries of the User submenu. The same rule holds as above: commands below 10000 and different
// from those of the main table, which is searched first.
const Token kUserTokens[] = {
    {1028, "%user%", 40, "User", 4},
    {1107, "%fullname%", 143, "Full Name", 2},
    {1106, "%initials%", 142, "Initials", 3},
    {1200, "%firstname%", 771, "First Name", 4},
    {1201, "%lastname%", 772, "Last Name", 5},
    {1202, "%middlename%", 773, "Middle Name", 6},
    {1203, "%prefix%", 774, "Prefix", 7},
    {1204, "%suffix%", 775, "Suffix", 8},
    {1108, "%email%", 144, "E-mail", 9},
    {1205, "%email2%", 776, "E-mail2", 10},
    {1206, "%email3%", 777, "E-mail3", 11},
    {1109, "%userdata%", 145, "User Data", 12},
    {1207, "%userdata2%", 778, "User Data2", 13},
    {1208, "%userdata3%", 779, "User Data3", 14},
    {1209, "%workphone%", 780, "Work Phone", 15},
    {1210, "%homephone%", 781, "Home Phone", 16},
    {1211, "%mobilephone%", 782, "Mobile Phone", 17},
    {1212, "%company%", 783, "Company", 18},
    {1213, "%department%", 784, "Department", 19},
    {1214, "%jobtitle%", 785, "Job Title", 20},
    {1215, "%office%", 786, "Office", 21},
    {1216, "%address%", 787, "Address", 22},
    {1217, "%zipcode%", 788, "Zip Code", 23},
    {1218, "%city%", 789, "City", 24},
    {1219, "%state%", 790, "State", 25},
    {1220, "%country%", 791, "Country", 26},
};

// The program's own variables, never offered for setting.
bool isProgramVariable(const QString &name)
{
    // Names are compared whole and without regard to case, so "_tarn_lwr_mode_" is held back too,
    // while a longer name that merely begins like one of these is not.
    for (const char *n :
         {"_Tarn_Last_Saved_With_", "_Tarn_Detailing_Mode_", "_Tarn_Last_Open_Time_", "_Tarn_LWR_Mode_"})
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString variableTypeName(int type)
{
    // A type outside 1 to 5 gives an empty name, which leaves the read-only Type line of the Set
    // variable page blank.
    switch (type) {
    case 1:
        return ts(22, "Text");
    case 2:
        return ts(23, "Integer");
    case 3:
        return ts(24, "Decimal");
    case 4:
        return ts(25, "Yes or No");
    case 5:
        return ts(26, "Date");
    default:
        return QString();
    }
}

} // namespace

// ---------------------------------------------------------------- placeholders

QString wfed::goGetPlaceholderToken(int command)
{
    // The main table is searched before the user table and the first match wins: 1035 gives
    // "%date%", 1107 gives "%fullname%". A command in neither table gives an empty string.
    // Variables are not known here, so callers must deal with commands from 10000 up first.
    for (const Token &t : kTokens)
        if (t.command == command)
            return QString::fromLatin1(t.token);
    for (const Token &t : kUserTokens)
        if (t.command == command)
            return QString::fromLatin1(t.token);
    return QString();
}

// Fills three empty menus and hangs user and vars below menu. The variables map runs from id to
// name; an empty map still gives a Variable submenu, just without entries.
void wfed::mvBuildPlaceholderMenu(PopupMenu &menu, PopupMenu &user, PopupMenu &vars, bool extended,
                                  const std::map<int, QString> &variables)
{
    // Every entry alike: no icon, icon size 32, enabled, not checked, the
    // text through the menu's look-up under its menu string number.
    const auto add = [](PopupMenu &to, int command, int menuString, const QString &text) {
        to.mvAddItem(unsigned(command), menuString, text, hs::IconHandle(), true, false, 32);
    };
    for (const Token &t : kTokens) {
        // The file name without its extension is offered on request only; the two comment pages
        // ask for the menu without it.
        if (t.command == 1023 && !extended)
            continue;
        add(menu, t.command, t.menuString, ts(t.text, t.english));
    }
    for (const Token &t : kUserTokens)
        add(user, t.command, t.menuString, ts(t.text, t.english));
    // A variable's command is its id raised by 10000, so id 7 becomes 10007 and cannot meet a
    // table command. Callers subtract the 10000 again to find the variable.
    for (const auto &v : variables)
        add(vars, 10000 + v.first, 1, v.second);
    // The map hands the variables over in the order of their ids, so the submenu is sorted after
    // it is filled.
    vars.mvSortItems();
    menu.mvAddSubMenu(&user, 1028, 4, ts(40, "User"), 0, true, 32, QString(), {});
    menu.mvAddSubMenu(&vars, 1109, 1, ts(19, "Variable"), 0, true, 32, QString(), {});
}

// Shows the menu at a screen position and returns the picked command, or 0 when nothing was
// picked. No table entry uses 0, so callers can test for it. The submenus are handed over by
// address, which is why all three menus live here until tracking has ended.
int wfed::miTrackPlaceholderMenu(QWidget *owner, const QPoint &at, bool extended,
                                 const std::map<int, QString> &variables)
{
    PopupMenu menu, user, vars;
    mvBuildPlaceholderMenu(menu, user, vars, extended, variables);
    unsigned chosen = 0;
    return menu.mbCreate(owner, &at, &chosen) ? int(chosen) : 0;
}

// Replaces the selection, or inserts at the cursor, and leaves the cursor behind the new text. A
// limit of 0 means no limit. When the result would be longer than the limit, nothing is changed
// and false comes back; the text is not cut to fit.
bool wfed::gbInsertText(QWidget *edit, const QString &text, int limit)
{
    if (auto *l = qobject_cast<QLineEdit *>(edit)) {
        const int start = l->hasSelectedText() ? l->selectionStart() : l->cursorPosition();
        const int length = l->hasSelectedText() ? int(l->selectedText().size()) : 0;
        QString now = l->text();
        // The result is built in a copy first. With "abcd", "bc" selected and "%date%" inserted,
        // start is 1 and length 2, giving "a%date%d" with the cursor at 1 + 6 = 7.
        now.replace(start, length, text);
        // The whole resulting text is measured, not just the inserted part, so replacing a long
        // selection can succeed where plain insertion would fail.
        if (limit > 0 && hs::characterCount(now) > limit)
            return false;
        l->setText(now);
        // setText moves the cursor to the end of the line, so it has to be set after the text.
        l->setCursorPosition(start + int(text.size()));
        l->setFocus();
        return true;
    }
    if (auto *p = qobject_cast<QPlainTextEdit *>(edit)) {
        QTextCursor c = p->textCursor();
        // Without a selection both ends of the cursor are equal and the length is 0. Positions fit
        // toPlainText because a paragraph break counts as one character in both.
        const int start = c.selectionStart(), length = c.selectionEnd() - c.selectionStart();
        QString now = p->toPlainText();
        now.replace(start, length, text);
        if (limit > 0 && hs::characterCount(now) > limit)
            return false;
        p->setPlainText(now);
        // setPlainText replaces the document's content and sends the cursor to the start, so the
        // cursor is fetched again before it is moved behind the inserted text.
        c = p->textCursor();
        c.setPosition(start + int(text.size()));
        p->setTextCursor(c);
        p->setFocus();
        return true;
    }
    // Other kinds of widget are not supported and are left as they are.
    return false;
}

// ---------------------------------------------------------------- editors

WfActionEditor::WfActionEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent)
    : QWidget(parent)
    , m_action(action)
    , m_parent(parent)
{}

// Shared by the editors' ">" buttons: reads the variables, shows the menu at the button's top
// right corner and puts the chosen token into the given edit. The variables are read at each
// click, so the menu follows the database.
void WfActionEditor::mvShowPlaceholderMenu(QToolButton *button, QWidget *edit, bool extended, int limit)
{
    std::map<int, QString> variables;
    // Without a graph or vault the menu still opens, with an empty Variable submenu.
    if (WorkflowGraph *g = m_action->mpoGetGraph(); g && g->mpoGetVault()) {
        try {
            // The database map runs from name to id and is turned round here, since the menu's
            // commands carry the id.
            for (const auto &v : g->mpoGetDatabase()->mpoGetVariableMap())
                variables.emplace(v.second, v.first);
        } catch (const ComError &e) {
            wfed::messageBox(wfed::format(ts(38, "Error accessing database.\n\n%s"), wfed::errorText(e.error())),
                             MB_ICONWARNING, this);
            // After a failed read the menu is not shown at all, not even with its fixed tokens.
            return;
        }
    }
    const int command =
        wfed::miTrackPlaceholderMenu(this, button->mapToGlobal(QPoint(button->width(), 0)), extended, variables);
    if (command == 0)
        return;
    if (command >= 10000) {
        // The name comes from the same map the menu was built from, so the number and the name
        // belong together. A variable called Weight gives "%var_Weight%"; one without a name
        // inserts nothing.
        const auto v = variables.find(command - 10000);
        if (v != variables.end() && !v->second.isEmpty())
            wfed::gbInsertText(edit, QStringLiteral("%var_") + v->second + QLatin1Char('%'), limit);
        return;
    }
    wfed::gbInsertText(edit, wfed::goGetPlaceholderToken(command), limit);
}

// Sets the fields that other kinds use back to their neutral values, so that a change of kind
// leaves no old settings behind. Editors must call it before they write their own script or
// message, because it clears those as well. Comments, task, flags, extensions and approvers are
// not touched here.
void WfActionEditor::mvResetOthers(bool keepMessage)
{
    // For the variable, user and group ids 1 stands for no choice, as in the save code of the Set
    // variable and Send mail page; for the export script it is 0.
    m_action->m_variableId = 1;
    m_action->m_variableName.clear();
    m_action->m_configuration.clear();
    m_action->m_value.clear();
    m_action->m_userId = 1;
    m_action->m_groupId = 1;
    m_action->m_userName.clear();
    m_action->m_groupName.clear();
    // The import page stores its file name in the message and passes true, then sets the message
    // itself.
    if (!keepMessage)
        m_action->mvSetMessage(QString());
    m_action->m_exportScriptId = 0;
    m_action->m_exportScriptName.clear();
}

// Serves the revision comment and the transition comment alike. The flag picks the captions, the
// control ids and the field that is read and written. The dialog makes a separate instance for
// each kind, so the two texts do not mix when the user switches.
WfCommentEditor::WfCommentEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent, bool revision)
    : WfActionEditor(action, parent)
    , m_revision(revision)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = withId(
        new QLabel(revision ? sec("Comment", 2, "Revision Comment") : sec("Comment", 1, "Transition Comment"), this),
        revision ? 1171 : 1173);
    layout->addWidget(label, 0, 0);
    QToolButton *more = moreButton(this, revision ? 1176 : 1172);
    layout->addWidget(more, 0, 1, Qt::AlignRight);
    m_text = withId(new QPlainTextEdit(this), revision ? 1169 : 1174);
    m_text->setPlainText(revision ? action->m_revisionComment : action->m_transitionComment);
    // The same number is passed to the placeholder menu below; the two must be changed together,
    // or typed and inserted text would follow different limits.
    hs::ui::limitCharacters(m_text, 250);
    layout->addWidget(m_text, 1, 0, 1, 2);
    connect(more, &QToolButton::clicked, this, [this, more] { mvShowPlaceholderMenu(more, m_text, false, 250); });
}

// Writes its own field alone and accepts an empty comment. The text reaches the action's m_value
// later, when the page's mbUpdateData stores the rows.
bool WfCommentEditor::mbSave()
{
    const QString text = m_text->toPlainText();
    if (m_revision)
        m_action->m_revisionComment = text;
    else
        m_action->m_transitionComment = text;
    return true;
}

namespace {
// Item data of an approver tree item: the user id of its record (0: none).
constexpr int kApproverRole = Qt::UserRole + 41;
} // namespace

// One widget for two kinds: both parts are built once and mvSetMode shows the one that is needed.
// The parent supplies the transition type and the roles; without a parent the type is 0 and there
// are no roles, so the approver section stays hidden.
WfSetVariableMailEditor::WfSetVariableMailEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent)
    : WfActionEditor(action, parent)
    , m_mode(action->miGetKind())
    , m_transitionType(parent ? parent->miGetTransitionType() : 0)
    , m_roles(parent ? parent->moRoles() : std::vector<const RoleEditInfo *>())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WorkflowGraph *graph = action->mpoGetGraph();
    // Names and ids are copied out of the database maps so they can be sorted without regard to
    // case.
    std::vector<std::pair<QString, int>> groups, users;
    if (graph && graph->mpoGetVault()) {
        WorkflowDatabase *db = graph->mpoGetDatabase();
        for (const auto &u : db->mpoGetUserMap())
            users.emplace_back(u.first, u.second);
        for (const auto &g : db->mpoGetGroupMap())
            groups.emplace_back(g.first, g.second);
        const auto &types = db->mpoGetVariableTypes();
        for (const auto &v : db->mpoGetVariableMap()) {
            const auto type = types.find(v.second);
            // Leaving out variables without a known type means that each entry of the combo box
            // has a type to look up for the Type line.
            if (type == types.end() || isProgramVariable(v.first))
                continue;
            m_variables.emplace(v.second, v.first);
            m_variableTypes.emplace(v.second, type->second);
        }
    }
    auto byName = [](auto &list) {
        std::sort(list.begin(), list.end(),
                  [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    };
    byName(groups);
    byName(users);

    // Mail: recipient and message.
    m_mailBox = new QWidget(this);
    auto *mail = new QGridLayout(m_mailBox);
    mail->setContentsMargins(0, 0, 0, 0);
    mail->addWidget(withId(new QLabel(sec("TransActDlg", 1051, "To:"), m_mailBox), 1051), 0, 0);
    m_recipients = withId(new QComboBox(m_mailBox), 1043);
    // Groups and users share one list, and the sign of the item data tells them apart: group 5 is
    // stored as -5, user 5 as 5. mbSave reads the sign back.
    for (const auto &g : groups)
        m_recipients->addItem(ts(39, "Group: ") + g.first, -g.second);
    for (const auto &u : users)
        m_recipients->addItem(u.first, u.second);
    mail->addWidget(m_recipients, 0, 1);
    QToolButton *messageMore = moreButton(m_mailBox, 1048);
    mail->addWidget(messageMore, 0, 2);
    mail->addWidget(withId(new QLabel(sec("TransActDlg", 1010, "Message:"), m_mailBox), 1010), 1, 0, 1, 3);
    m_message = withId(new QPlainTextEdit(m_mailBox), 1012);
    mail->addWidget(m_message, 2, 0, 1, 3);
    mail->setColumnStretch(1, 1);
    layout->addWidget(m_mailBox);

    // Set variable: variable, its type, configuration, value, version comment
    // and, on a Parallel transition, the mapped approvers below them; the
    // part scrolls when the approver tree makes it taller than the page.
    m_variableArea = new QScrollArea(this);
    m_variableArea->setWidgetResizable(true);
    m_variableArea->setFrameShape(QFrame::NoFrame);
    m_variableBox = new QWidget(m_variableArea);
    m_variableArea->setWidget(m_variableBox);
    auto *vars = new QGridLayout(m_variableBox);
    vars->setContentsMargins(0, 0, 0, 0);
    vars->addWidget(withId(new QLabel(sec("TransActDlg", 1052, "Variable:"), m_variableBox), 1052), 0, 0);
    m_variable = withId(new QComboBox(m_variableBox), 1044);
    std::vector<std::pair<QString, int>> sorted;
    // m_variables is ordered by id, so the entries are copied and sorted by name for the combo
    // box, with the id kept as item data.
    for (const auto &v : m_variables)
        sorted.emplace_back(v.second, v.first);
    byName(sorted);
    for (const auto &v : sorted)
        m_variable->addItem(v.first, v.second);
    vars->addWidget(m_variable, 0, 1);
    vars->addWidget(withId(new QLabel(sec("TransActDlg", 1054, "Type:"), m_variableBox), 1054), 1, 0);
    m_type = withId(new QLineEdit(m_variableBox), 1045);
    m_type->setReadOnly(true);
    vars->addWidget(m_type, 1, 1);
    vars->addWidget(withId(new QLabel(sec("TransActDlg", 1053, "Configuration:"), m_variableBox), 1053), 2, 0);
    m_configuration = withId(new QLineEdit(m_variableBox), 1046);
    hs::ui::limitCharacters(m_configuration, 255);
    vars->addWidget(m_configuration, 2, 1);
    vars->addWidget(withId(new QLabel(sec("TransActDlg", 1055, "Value:"), m_variableBox), 1055), 3, 0);
    m_value = withId(new QLineEdit(m_variableBox), 1009);
    hs::ui::limitCharacters(m_value, 300);
    vars->addWidget(m_value, 3, 1);
    QToolButton *valueMore = moreButton(m_variableBox, 1049);
    vars->addWidget(valueMore, 3, 2);
    vars->addWidget(withId(new QLabel(sec("Comment", 3, "Version Comment"), m_variableBox), 1170), 4, 0);
    QToolButton *commentMore = moreButton(m_variableBox, 1167);
    vars->addWidget(commentMore, 4, 2);
    m_versionComment = withId(new QPlainTextEdit(m_variableBox), 1168);
    hs::ui::limitCharacters(m_versionComment, 250);
    m_versionComment->setMaximumHeight(90);
    vars->addWidget(m_versionComment, 5, 0, 1, 3);

    // The approver header: a line, the icon that expands the section, its
    // title and the override box.
    m_approverHeader = new QWidget(m_variableBox);
    auto *header = new QGridLayout(m_approverHeader);
    header->setContentsMargins(0, 6, 0, 0);
    auto *line = withId(new QFrame(m_approverHeader), 1183);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    header->addWidget(line, 0, 0, 1, 3);
    m_sectionIcon = withId(new QToolButton(m_approverHeader), 1187);
    m_sectionIcon->setAutoRaise(true);
    header->addWidget(m_sectionIcon, 1, 0);
    header->addWidget(withId(new QLabel(sec("TransActDlg", 1179, "Mapped Approvers"), m_approverHeader), 1179), 1, 1);
    m_overrideBox = withId(new QCheckBox(sec("TransActDlg", 1180, "Override Approver Value"), m_approverHeader), 1180);
    header->addWidget(m_overrideBox, 1, 2, Qt::AlignRight);
    header->setColumnStretch(1, 1);
    vars->addWidget(m_approverHeader, 6, 0, 1, 3);
    // The approver body: the help text, a line and the tree.
    m_approverBody = new QWidget(m_variableBox);
    auto *body = new QVBoxLayout(m_approverBody);
    body->setContentsMargins(0, 0, 0, 0);
    auto *help = withId(new QLabel(sec("TransActDlg", 1181,
                                       "Set variables when selected approvers complete transition. Check "
                                       "\"override\" to set a single approver to represent all approvals of a "
                                       "role."),
                                   m_approverBody),
                        1181);
    help->setWordWrap(true);
    body->addWidget(help);
    auto *below = withId(new QFrame(m_approverBody), 1184);
    below->setFrameShape(QFrame::HLine);
    below->setFrameShadow(QFrame::Sunken);
    body->addWidget(below);
    m_tree = withId(new WfCheckTree(m_approverBody), 1081);
    m_tree->mvInitStateImages();
    m_tree->setRootIsDecorated(true);
    // The tree does not scroll vertically by itself: mvBuildApproverTree makes it as high as its
    // rows, and the surrounding scroll area does the scrolling.
    m_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette treePalette = m_tree->palette();
    treePalette.setColor(QPalette::Base, treePalette.color(QPalette::Button));
    m_tree->setPalette(treePalette);
    body->addWidget(m_tree);
    vars->addWidget(m_approverBody, 7, 0, 1, 3);
    vars->setRowStretch(8, 1);
    vars->setColumnStretch(1, 1);
    layout->addWidget(m_variableArea);
    // Radio mode goes with the override, where one approver stands for all, and cascade mode with
    // a free selection. The mode is set before the callback is attached and before the tree has
    // items.
    if (m_transitionType == 2)
        m_tree->mvSetCheckMode(action->m_override ? WfCheckTree::ModeRadio : WfCheckTree::ModeCascade);
    // Changes in the tree come back through this callback, which keeps the user records and the
    // chosen ids in step with the check marks.
    m_tree->onCheckChanged = [this](QTreeWidgetItem *item, bool) { mvOnTreeCheck(item); };
    connect(m_sectionIcon, &QToolButton::clicked, this, [this] { mvToggleApproverSection(); });
    // The clicked signal comes from the user's clicks and not from setChecked, so loading the
    // action further down does not rebuild the tree.
    connect(m_overrideBox, &QCheckBox::clicked, this, [this] { mvOnOverrideClicked(); });

    // The item data of the combo box is the variable's id; an empty combo box gives 0, and an id
    // without a type clears the line.
    auto showType = [this] {
        const auto t = m_variableTypes.find(m_variable->currentData().toInt());
        m_type->setText(t == m_variableTypes.end() ? QString() : variableTypeName(t->second));
    };
    connect(m_variable, &QComboBox::currentIndexChanged, this, showType);
    // The 0 leaves the mail message without a length check when a token is inserted.
    connect(messageMore, &QToolButton::clicked, this,
            [this, messageMore] { mvShowPlaceholderMenu(messageMore, m_message, true, 0); });
    connect(valueMore, &QToolButton::clicked, this,
            [this, valueMore] { mvShowPlaceholderMenu(valueMore, m_value, true, 300); });
    connect(commentMore, &QToolButton::clicked, this,
            [this, commentMore] { mvShowPlaceholderMenu(commentMore, m_versionComment, true, 250); });

    // The action's settings.
    if (m_mode == WfAction_SetVariable) {
        const QString name = action->moGetVariableName();
        int at = -1;
        // The stored name is matched as a prefix without regard to case. The list is sorted, so
        // with both "Rev" and "Revision" present the stored name "Rev" meets "Rev" first. An empty
        // name matches nothing, and the first variable is selected.
        for (int i = 0; i < m_variable->count() && at < 0; ++i)
            if (m_variable->itemText(i).startsWith(name, Qt::CaseInsensitive) && !name.isEmpty())
                at = i;
        m_variable->setCurrentIndex(std::max(at, 0));
        m_configuration->setText(action->m_configuration);
        m_value->setText(action->m_value);
        if (m_transitionType == 2) {
            // Either the override or the selected approvers are taken over, not both, matching the
            // way mbSave stores them.
            if (action->m_override) {
                m_overrideBox->setChecked(true);
                m_override = 1;
                m_overrideApproverId = action->m_overrideApproverId;
            } else {
                m_selectedApprovers = action->m_approverIds;
            }
        }
    } else if (m_mode == WfAction_SendMail) {
        const QString group = action->moGetGroupName();
        // A group name has precedence over the user, and it gets the same prefix as the list
        // entries so that the text search can find it.
        const QString wanted = group.isEmpty() ? action->moGetUserName(2) : ts(39, "Group: ") + group;
        int at = wanted.isEmpty() ? -1 : m_recipients->findText(wanted, Qt::MatchStartsWith);
        // When the user's name is not in the list, the id decides. Ids up to 1 are skipped because
        // 1 stands for no user.
        if (at < 0 && group.isEmpty() && action->m_userId > 1)
            at = m_recipients->findData(action->m_userId);
        // With no match the index is -1 and the first recipient is selected instead.
        m_recipients->setCurrentIndex(std::max(at, 0));
        m_message->setPlainText(action->moGetMessage());
    }
    m_versionComment->setPlainText(action->m_versionComment);
    // Called directly because the index may not have changed since the signal was connected: the
    // first item added to an empty combo box already becomes current.
    showType();
    // Must come last, since it may build the approver tree, which reads the override box and the
    // approver ids loaded above.
    mvSetMode(m_mode);
}

// Switches between the two parts. It runs at the end of the constructor and each time the dialog
// changes to one of the two kinds; the hidden part keeps its text and selection, so switching back
// loses nothing.
void WfSetVariableMailEditor::mvSetMode(int mode)
{
    m_mode = mode;
    m_mailBox->setVisible(mode == WfAction_SendMail);
    m_variableArea->setVisible(mode == WfAction_SetVariable);
    // The approver section starts collapsed whenever Set variable is chosen.
    if (mode == WfAction_SetVariable)
        m_expanded = false;
    m_approverHeader->setVisible(mbApproversShown());
    // The tree is built when it is first needed, as it looks up a name for each user, and it is
    // then kept across changes of kind.
    if (mbApproversShown() && !m_treeBuilt)
        mvBuildApproverTree();
    // Comes after m_expanded is reset and the tree exists, so the body and the icon show the
    // collapsed state.
    mvApplyApproverSection();
    if (mode == WfAction_SetVariable && m_variable->currentIndex() < 0 && m_variable->count() > 0)
        m_variable->setCurrentIndex(0);
    if (mode == WfAction_SendMail && m_recipients->currentIndex() < 0 && m_recipients->count() > 0)
        m_recipients->setCurrentIndex(0);
}

// Writes the settings of the kind in force and puts the fields of the other kind back to neutral.
// A false result keeps the dialog open, and the message box has by then told the user why.
bool WfSetVariableMailEditor::mbSave()
{
    m_action->m_exportScriptId = 0;
    m_action->m_exportScriptName.clear();
    if (m_mode == WfAction_SetVariable) {
        // With no variable to select, 1 is stored as the neutral id.
        m_action->m_variableId = m_variable->currentIndex() >= 0 ? m_variable->currentData().toInt() : 1;
        m_action->m_variableName.clear();
        m_action->m_configuration = m_configuration->text();
        m_action->m_value = m_value->text();
        m_action->m_userId = 1;
        m_action->m_groupId = 1;
        m_action->m_userName.clear();
        m_action->m_groupName.clear();
        m_action->mvSetMessage(QString());
        m_action->m_versionComment = m_versionComment->toPlainText();
        if (m_transitionType == 2) {
            m_override = m_overrideBox->isChecked() ? 1 : 0;
            // An id of -1 means that no approver is chosen. The fields above have already been
            // written at this point, but into the dialog's working action, which does not become a
            // row until the dialog is accepted.
            if (m_override == 1 && m_overrideApproverId == -1) {
                wfed::messageBox(ts(748, "Please select an approver."), MB_OK, this);
                m_overrideBox->setFocus();
                return false;
            }
            m_action->m_override = m_override == 1;
            if (m_override != 1)
                m_overrideApproverId = -1;
            m_action->m_overrideApproverId = m_overrideApproverId;
            // With the override on, the list of selected approvers is stored empty; with it off,
            // the override id is -1. So an action holds one of the two forms.
            m_action->m_approverIds = m_override == 1 ? std::vector<int>() : m_selectedApprovers;
        }
        return true;
    }
    if (m_mode == WfAction_SendMail) {
        const int data = m_recipients->currentIndex() >= 0 ? m_recipients->currentData().toInt() : 0;
        m_action->m_variableId = 1;
        m_action->m_variableName.clear();
        m_action->m_configuration.clear();
        m_action->m_value.clear();
        // Splits the item data by sign. User 5 (data 5) gives user id 5 and group id 1; group 3
        // (data -3) gives user id 1 and group id 3. With no recipient selected both become 1.
        m_action->m_userId = m_recipients->currentIndex() >= 0 && data >= 0 ? data : 1;
        m_action->m_groupId = m_recipients->currentIndex() >= 0 && data <= 0 ? -data : 1;
        // A 0 would match both tests above, so it is turned into the neutral 1 for the user here
        // and for the group below.
        if (m_action->m_userId == 0)
            m_action->m_userId = 1;
        if (m_action->m_groupId == 0)
            m_action->m_groupId = 1;
        m_action->m_userName.clear();
        m_action->m_groupName.clear();
        m_action->mvSetMessage(m_message->toPlainText());
        return true;
    }
    mvResetOthers(false);
    return true;
}

bool WfSetVariableMailEditor::mbApproversShown() const
{
    // Transition type 2 is Parallel, the one type whose Set variable actions carry mapped
    // approvers.
    return m_mode == WfAction_SetVariable && m_transitionType == 2;
}

QString WfSetVariableMailEditor::goRoleText(const QString &pattern, const QString &name, int required, int users)
{
    // "%%" stays as typed: it is swapped for a marker the text does not
    // hold while the numbered places are filled.
    QString text = pattern;
    // Searches for a marker that does not occur in the pattern, starting with a newline, 0 and a
    // newline and counting up. Without this step "%%1" would have its second percent sign and the
    // 1 taken for the place of the name.
    QString marker;
    for (int n = 0;; ++n) {
        marker = QStringLiteral("\n%1\n").arg(n);
        if (!text.contains(marker))
            break;
    }
    text.replace(QStringLiteral("%%"), marker);
    const QString values[] = {name, QString::number(required), QString::number(users)};
    // Fills %1, %2 and %3 in turn: "%1 (%2 of %3 Required)" with the name Checkers, 2 and 5
    // becomes "Checkers (2 of 5 Required)".
    for (int i = 0; i < 3; ++i)
        text.replace(QStringLiteral("%") + QString::number(i + 1), values[i]);
    text.replace(marker, QStringLiteral("%%"));
    return text;
}

// Adds an item below parent for each distinct user id, sorted by name. The items are many but the
// records are one per user: someone in two groups has two items and a single record, which is how
// the check marks are kept alike.
void WfSetVariableMailEditor::mvAddUsers(QTreeWidgetItem *parent, const std::vector<int> &ids)
{
    WorkflowGraph *graph = m_action->mpoGetGraph();
    WorkflowDatabase *db = graph && graph->mpoGetVault() ? graph->mpoGetDatabase() : nullptr;
    std::vector<std::pair<QString, int>> users;
    for (int id : ids) {
        // An id that occurs twice below the same parent gets one item.
        if (std::any_of(users.begin(), users.end(), [id](const auto &u) { return u.second == id; }))
            continue;
        QString name;
        if (db) {
            try {
                name = db->moGetUserLoginOrFullName(id);
            } catch (const ComError &) {
                name.clear(); // the record keeps its id; the item shows no name
            }
        }
        // The look-up creates a record when there is none; an id of 0 shows that it is new and
        // still has to be filled. Later places where the same user appears leave the record alone.
        auto &record = m_records[id];
        if (record.id == 0) {
            record.id = id;
            record.name = name;
        }
        users.emplace_back(name, id);
    }
    std::sort(users.begin(), users.end(),
              [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    const QIcon icon = wfed::namedIcon(QStringLiteral("PNG_USER"));
    for (const auto &u : users) {
        QTreeWidgetItem *item = m_tree->mpoInsertItem(u.first, icon, parent);
        // Only user items carry this data. Roles, groups and the Users heading read as 0, which is
        // how mvOnTreeCheck tells them from users.
        item->setData(0, kApproverRole, u.second);
    }
}

// Builds role, then Users and groups, then the user items, and afterwards puts the check marks
// back from the ids the page holds. mvOnOverrideClicked runs it again, so it must not rely on an
// empty tree, and the override box must already have its new state.
void WfSetVariableMailEditor::mvBuildApproverTree()
{
    m_tree->clear();
    std::vector<const RoleEditInfo *> roles = m_roles;
    // A copy is sorted, so m_roles keeps the order in which the dialog supplied it.
    std::sort(roles.begin(), roles.end(), [](const RoleEditInfo *a, const RoleEditInfo *b) {
        return a->name.compare(b->name, Qt::CaseInsensitive) < 0;
    });
    const QString pattern = ts(749, "%1 (%2 of %3 Required)");
    const QIcon groupIcon = wfed::namedIcon(QStringLiteral("PNG_USERS"));
    auto bold = [](QTreeWidgetItem *item) {
        QFont f = item->font(0);
        f.setBold(true);
        item->setFont(0, f);
    };
    for (const RoleEditInfo *role : roles) {
        QTreeWidgetItem *roleItem = m_tree->mpoInsertTextItem(
            goRoleText(pattern, role->name, role->requiredUsers, role->miCountUsers()), nullptr);
        if (!role->members.empty()) {
            QTreeWidgetItem *usersItem = m_tree->mpoInsertTextItem(ts(88, "Users"), roleItem);
            std::vector<int> ids;
            for (const RoleMemberEntry &m : role->members) {
                if (!m.isGroup)
                    ids.push_back(m.id);
            }
            mvAddUsers(usersItem, ids);
            if (usersItem->childCount() > 0) {
                bold(usersItem);
                usersItem->setExpanded(true);
            } else {
                // A role made up of groups alone would leave an empty Users heading. Deleting the
                // item also takes it out of the tree.
                delete usersItem;
            }
            for (const RoleMemberEntry &m : role->members) {
                if (!m.isGroup)
                    continue;
                QTreeWidgetItem *groupItem = m_tree->mpoInsertItem(m.name, groupIcon, roleItem);
                if (m.userIds.empty()) {
                    m_tree->mbSetDisabled(groupItem, false);
                } else {
                    mvAddUsers(groupItem, m.userIds);
                    groupItem->setExpanded(true);
                }
                bold(groupItem);
            }
            roleItem->setExpanded(true);
        } else {
            m_tree->mbSetDisabled(roleItem, false);
        }
        bold(roleItem);
    }
    m_treeBuilt = true;
    // The choice the page holds, shown; approvers no role holds go.
    if (m_overrideBox->isChecked()) {
        // The records now hold the users found in the current roles. A remembered approver who is
        // not among them is dropped, and mbSave will then ask for a new choice if the override
        // stays on.
        if (m_records.count(m_overrideApproverId) == 0) {
            m_overrideApproverId = -1;
        } else {
            m_records[m_overrideApproverId].checked = true;
            mvShowRecordState(m_overrideApproverId);
        }
    } else {
        // The list is rebuilt from the ids that have a record: with 4 and 9 selected and only 4 in
        // a role, 4 remains and is checked.
        std::vector<int> kept;
        for (int id : m_selectedApprovers) {
            if (m_records.count(id) == 0)
                continue;
            kept.push_back(id);
            m_records[id].checked = true;
            mvShowRecordState(id);
        }
        m_selectedApprovers = kept;
    }
    int items = 0;
    // Walks the whole tree, collapsed items included or not as mpoNextItem yields them, to count
    // the rows for the height below.
    for (QTreeWidgetItem *i = m_tree->topLevelItemCount() ? m_tree->topLevelItem(0) : nullptr; i;
         i = WfCheckTree::mpoNextItem(i))
        ++items;
    // The height is estimated from the font, with at least 18 per row. For a font height of 13, 13
    // + 4 is below 18, so 12 items give 12 * 18 + 10 = 226.
    const int itemHeight = std::max(m_tree->fontMetrics().height() + 4, 18);
    m_tree->setFixedHeight(items * itemHeight + 10);
}

// Copies a record's state to each item of that user, since the same person can stand under several
// roles and groups. An id without a record changes nothing.
void WfSetVariableMailEditor::mvShowRecordState(int userId)
{
    const auto record = m_records.find(userId);
    if (record == m_records.end())
        return;
    for (QTreeWidgetItem *i = m_tree->topLevelItemCount() ? m_tree->topLevelItem(0) : nullptr; i;
         i = WfCheckTree::mpoNextItem(i)) {
        if (i->data(0, kApproverRole).toInt() == userId)
            m_tree->mbSetCheck(i, record->second.checked);
    }
}

void WfSetVariableMailEditor::mvSetApproverChecked(int userId, bool checked)
{
    // With the override on there is a single approver, so the last id passed in replaces the one
    // before, whatever its check state.
    if (m_overrideBox->isChecked()) {
        m_overrideApproverId = userId;
        return;
    }
    const auto at = std::find(m_selectedApprovers.begin(), m_selectedApprovers.end(), userId);
    // Adding checks for the id first. A user who stands in the tree twice can be reported twice,
    // and the list must still hold the id once.
    if (checked && at == m_selectedApprovers.end())
        m_selectedApprovers.push_back(userId);
    if (!checked)
        m_selectedApprovers.erase(std::remove(m_selectedApprovers.begin(), m_selectedApprovers.end(), userId),
                                  m_selectedApprovers.end());
}

// Called by the tree after a check mark changed. The item's own state is read, written to the
// records and the id list, and then shown on the other items of the same users.
void WfSetVariableMailEditor::mvOnTreeCheck(QTreeWidgetItem *item)
{
    const bool checked = m_tree->mbIsChecked(item);
    const int userId = item->data(0, kApproverRole).toInt();
    if (userId != 0) {
        // A user listed under several roles or groups changes everywhere.
        m_records[userId].checked = checked;
        mvSetApproverChecked(userId, checked);
        if (m_overrideBox->isChecked()) {
            // One approver at a time: every other record is cleared, so that no earlier choice is
            // left in the records.
            for (auto &r : m_records)
                r.second.checked = r.first == userId;
        }
        mvShowRecordState(userId);
        return;
    }
    // A role, "Users" or a group: every user below takes its state.
    std::vector<int> below;
    // Collects the user ids of the whole branch with a list of items still to visit instead of
    // recursion. A user may turn up more than once, which the following steps tolerate.
    std::vector<QTreeWidgetItem *> todo {item};
    while (!todo.empty()) {
        QTreeWidgetItem *i = todo.back();
        todo.pop_back();
        for (int c = 0; c < i->childCount(); ++c) {
            QTreeWidgetItem *child = i->child(c);
            if (const int id = child->data(0, kApproverRole).toInt(); id != 0)
                below.push_back(id);
            todo.push_back(child);
        }
    }
    for (int id : below) {
        m_records[id].checked = checked;
        mvSetApproverChecked(id, checked);
    }
    // Shown in a second pass, after all the records have their new value, because showing one user
    // also touches items outside this branch.
    for (int id : below)
        mvShowRecordState(id);
}

// Rebuilds the tree in the other check mode. The records are thrown away so that marks of the old
// mode do not carry over, but the selected ids and the override id stay in the page, so switching
// back brings the earlier choice up again.
void WfSetVariableMailEditor::mvOnOverrideClicked()
{
    m_tree->clear();
    m_records.clear();
    m_tree->mvSetCheckMode(m_overrideBox->isChecked() ? WfCheckTree::ModeRadio : WfCheckTree::ModeCascade);
    // The mode has to be set and the records emptied before this call, which fills both the items
    // and the records anew.
    mvBuildApproverTree();
    m_override = m_overrideBox->isChecked() ? 1 : 0;
}

void WfSetVariableMailEditor::mvApplyApproverSection()
{
    if (!mbApproversShown()) {
        m_approverBody->setVisible(false);
        return;
    }
    m_sectionIcon->setIcon(
        wfed::namedIcon(m_expanded ? QStringLiteral("PNG_TREE_EXPANDED") : QStringLiteral("PNG_TREE_COLLAPSED")));
    m_approverBody->setVisible(m_expanded);
    // Once collapsed, the content is shorter, so the view goes back to the top where the
    // variable's controls are.
    if (!m_expanded && m_variableArea->verticalScrollBar())
        m_variableArea->verticalScrollBar()->setValue(0);
}

void WfSetVariableMailEditor::mvToggleApproverSection()
{
    if (!mbApproversShown())
        return;
    // When collapsing, the focus moves to the override box, which stays visible, before the tree
    // is hidden; when expanding, it goes to the tree.
    if (m_expanded)
        m_overrideBox->setFocus();
    else
        m_tree->setFocus();
    m_expanded = !m_expanded;
    mvApplyApproverSection();
}

// Edits a command line with patterns in it. The Blob owns the text and the pattern control; this
// page registers as its callback to show an example of the command with the patterns filled in.
WfRunCommandEditor::WfRunCommandEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent)
    : WfActionEditor(action, parent)
    , m_command(std::make_unique<Blob>(0))
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *caption = withId(new QLabel(sec("TransActRunCmdDlg", 1115, "&Enter command to execute:"), this), 1115);
    layout->addWidget(caption, 0, 0, 1, 2);
    // The pattern text control takes the place of this one, and its
    // caption's mnemonic with it.
    auto *placeholder = withId(new QLineEdit(this), 1116);
    caption->setBuddy(placeholder);
    layout->addWidget(placeholder, 1, 0);
    QToolButton *more = moreButton(this, 1071);
    layout->addWidget(more, 1, 1);
    m_example = withId(new QLabel(this), 1118);
    m_example->setWordWrap(true);
    layout->addWidget(m_example, 2, 0, 1, 2);
    m_wait = withId(new QCheckBox(sec("TransActRunCmdDlg", 1001, "&Wait until the started program terminates."), this),
                    1001);
    layout->addWidget(m_wait, 3, 0, 1, 2);
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(0, 1);
    // From here on the text lives in the Blob's own control, so the line edit created above must
    // not be used for it.
    m_command->mvDDX_Control(this, 1116);
    // One line high, as the line it replaces.
    QTextEdit &edit = m_command->mroGetCtrl();
    // Without wrapping and without a vertical scroll bar the multi-line control behaves like a
    // single line; eventFilter keeps Return from adding a second one.
    edit.setLineWrapMode(QTextEdit::NoWrap);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is taken from a temporary line edit, so it follows the current style and font.
    edit.setFixedHeight(QLineEdit().sizeHint().height() + 4);
    edit.installEventFilter(this);
    // The patterns: file name, file path, folder path, each shown as
    // "<name>" in the example, then one per variable of the process
    // environment, shown as its value.
    const QString patterns[][2] = {
        {QStringLiteral("%FileName%"), wfed::sectionText(QStringLiteral("Attribs"), 1, QStringLiteral("Filename"))},
        {QStringLiteral("%FilePath%"),
         wfed::sectionText(QStringLiteral("Formwright"), 15, QStringLiteral("File Path"))},
        {QStringLiteral("%FolderPath%"), ts(42, "Folderpath")}};
    for (const auto &p : patterns)
        m_command->mvAddPattern(p[0], true, p[1], QLatin1Char('<') + p[1] + QLatin1Char('>'), p[1]);
    m_command->mvAddEnvironmentVariablePatterns(
        wfed::sectionText(QStringLiteral("Tunebox"), 5, QStringLiteral("Environment Variables")),
        QStringLiteral("%Env_%s%"), QStringLiteral("%s"), true);
    // m_example has to exist before this, because a change of the text calls mvOnBlobChanged,
    // which writes to it.
    m_command->mvRegisterCallback(this);
    QString message;
    if (action->miGetKind() == WfAction_ExecuteCommand) {
        message = action->moGetMessage();
        // The message holds the wait flag, a bar and the command. "1|backup %FileName%" checks the
        // box, "0|backup %FileName%" does not, and a message without a bar in second place leaves
        // it unchecked.
        m_wait->setChecked(message.section(QLatin1Char('|'), 0, 0).toInt() != 0 && message.size() > 1
                           && message[1] == QLatin1Char('|'));
        // The two leading characters are cut off only when they really are a flag and a bar; any
        // other text is shown whole.
        if (message.size() >= 2 && (message[0] == QLatin1Char('0') || message[0] == QLatin1Char('1'))
            && message[1] == QLatin1Char('|'))
            message = message.mid(2);
    }
    // Setting the text tells this page, which shows the example.
    m_command->mvSetText(message);
    connect(more, &QToolButton::clicked, this, [this] { m_command->mbShowMenu(1071); });
}

WfRunCommandEditor::~WfRunCommandEditor()
{
    // The pattern control and its line go after this body: the line stops
    // reporting to a page that is going (its own destruction sends events).
    m_command->mroGetCtrl().removeEventFilter(this);
}

// Callback of the Blob: keeps the example below the line in step with the text, including the text
// set by the constructor.
void WfRunCommandEditor::mvOnBlobChanged(Blob &blob) { m_example->setText(blob.moGetExample()); }

// Return and Enter in the command line go to the dialog's window, as they would from a plain line
// edit, and true stops the text control from starting a new line. Other events take the normal
// path.
bool WfRunCommandEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == &m_command->mroGetCtrl()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            QCoreApplication::sendEvent(window(), event);
            return true;
        }
    }
    return WfActionEditor::eventFilter(watched, event);
}

bool WfRunCommandEditor::mbSave()
{
    // Spaces around the command are dropped before the check, so a line of blanks counts as empty
    // and is refused.
    const QString text = m_command->moGetText().trimmed();
    if (text.isEmpty()) {
        wfed::messageBox(wfed::sectionText(QStringLiteral("Settings"), 66,
                                           QStringLiteral("Please enter a command line string for this item.")),
                         MB_OK, this);
        m_command->mroGetCtrl().setFocus();
        return false;
    }
    // The message and the script fields are what this page changes; the settings of the other
    // kinds stay as they are.
    m_action->m_exportScriptId = 0;
    m_action->m_exportScriptName.clear();
    // The command is stored for the archive server; this program never runs it.
    m_action->mvSetMessage((m_wait->isChecked() ? QStringLiteral("1|") : QStringLiteral("0|")) + text);
    return true;
}

WfExportXmlEditor::WfExportXmlEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent)
    : WfActionEditor(action, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        withId(new QLabel(sec("TransActXmlExportDlg", 1117, "&Select export script to use:"), this), 1117));
    m_scripts = withId(new QComboBox(this), 1114);
    layout->addWidget(m_scripts);
    layout->addStretch(1);
    // The first filling follows the flag stored in the action. Afterwards the dialog calls
    // mvFillScripts when the user changes one of the "Run for" boxes.
    mvFillScripts(false, (action->m_flags & WorkflowObjectTransAct::kRunForBoms) != 0);
}

// Fills the list with the scripts that fit what the action runs for: those for named bills of
// materials, or the rest. With clear set no script is listed, which the dialog uses when none of
// the boxes is checked.
void WfExportXmlEditor::mvFillScripts(bool clear, bool forBoms)
{
    m_scripts->clear();
    int selected = -1;
    if (!clear) {
        WorkflowGraph *graph = m_action->mpoGetGraph();
        std::vector<std::pair<QString, int>> scripts;
        if (graph && graph->mpoGetVault()) {
            try {
                WorkflowDatabase *db = graph->mpoGetDatabase();
                const auto &kinds = db->mpoGetExportScriptKinds();
                for (const auto &s : db->mpoGetExportScripts()) {
                    const auto kind = kinds.find(s.second);
                    // Bit 0x400 of a script's kind marks it as one for bills of materials. A
                    // script without an entry in the kinds map counts as an ordinary one.
                    const bool boms = kind != kinds.end() && (kind->second & 0x400) != 0;
                    if (boms == forBoms)
                        scripts.emplace_back(s.first, s.second);
                }
            } catch (const ComError &) {
                scripts.clear(); // a failed read counts as no scripts
            }
        }
        std::sort(scripts.begin(), scripts.end(),
                  [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
        for (const auto &s : scripts) {
            m_scripts->addItem(s.first, s.second);
            // The index can be taken at once because items are added at the end and do not move
            // afterwards.
            if (s.second == m_action->m_exportScriptId)
                selected = m_scripts->count() - 1;
        }
    }
    // The notice has the data 0, which mbSave refuses, so it cannot be stored as a script.
    if (m_scripts->count() == 0)
        m_scripts->addItem(ts(146, "<There are no export scripts to show>"), 0);
    // If the action's script is not in the list, the last entry is selected.
    m_scripts->setCurrentIndex(selected >= 0 ? selected : m_scripts->count() - 1);
}

bool WfExportXmlEditor::mbSave()
{
    if (m_scripts->currentIndex() < 0 || m_scripts->currentData().toInt() == 0) {
        wfed::messageBox(QStringLiteral("Please select a script"), MB_OK, this);
        m_scripts->setFocus();
        return false;
    }
    // The reset must come first, since it sets the script id to 0 as well.
    mvResetOthers(false);
    m_action->m_exportScriptId = m_scripts->currentData().toInt();
    m_action->m_exportScriptName.clear();
    return true;
}

WfImportXmlEditor::WfImportXmlEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent)
    : WfActionEditor(action, parent)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        withId(new QLabel(sec("TransActXmlImportDlg", 1127, "File name of file to import from:"), this), 1127), 0, 0, 1,
        2);
    m_file = withId(new QLineEdit(this), 1128);
    hs::ui::limitCharacters(m_file, 260);
    // Other kinds use the message too, for mail text or a command line, so it is taken for a file
    // name only when the action already is an import.
    if (action->miGetKind() == WfAction_ImportXml)
        m_file->setText(action->moGetMessage());
    layout->addWidget(m_file, 1, 0);
    QToolButton *more = moreButton(this, 1071);
    layout->addWidget(more, 1, 1);
    layout->setRowStretch(2, 1);
    connect(more, &QToolButton::clicked, this, [this, more] { mvShowPlaceholderMenu(more, m_file, true, 260); });
}

bool WfImportXmlEditor::mbSave()
{
    // The text is tested as typed: spaces alone count as a file name here.
    if (m_file->text().isEmpty()) {
        wfed::messageBox(QStringLiteral("You must enter a file name!"), MB_OK, this);
        m_file->setFocus();
        return false;
    }
    // True leaves the message alone, since the next statement replaces it anyway.
    mvResetOthers(true);
    m_action->mvSetMessage(m_file->text());
    return true;
}

WfExecuteTaskEditor::WfExecuteTaskEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent)
    : WfActionEditor(action, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(withId(new QLabel(sec("TransActExecuteTaskDlg", 1132, "&Select task to execute:"), this), 1132));
    m_tasks = withId(new QComboBox(this), 1133);
    layout->addWidget(m_tasks);
    layout->addStretch(1);
    WorkflowGraph *graph = action->mpoGetGraph();
    // Holds the id of the action's task, not its index, and -1 as long as it has not been found.
    int selected = -1;
    if (graph && graph->mpoGetVault()) {
        try {
            for (const auto &t : graph->mpoGetDatabase()->mpoGetWorkflowTasks()) {
                // Each task is put in front of the others, so the list runs in reverse order and
                // the indexes shift with each step. That is why the id is remembered and looked up
                // after the loop.
                m_tasks->insertItem(0, wfed::namedIcon(QStringLiteral("PNG_TASK")), t.first, t.second);
                if (t.second == action->m_taskId)
                    selected = t.second;
            }
        } catch (const ComError &) {
            // The saved id may have been found before the failure; findData then gives -1 on the
            // new list, and the first entry is used.
            m_tasks->clear(); // a failed read counts as no tasks
        }
    }
    // The notice carries -1, the value mbSave refuses.
    if (m_tasks->count() == 0)
        m_tasks->addItem(wfed::sectionText(QStringLiteral("Choreling"), 58,
                                           QStringLiteral("<There are no tasks available for selection>")),
                         -1);
    const int at = selected >= 0 ? m_tasks->findData(selected) : 0;
    m_tasks->setCurrentIndex(std::max(at, 0));
}

bool WfExecuteTaskEditor::mbSave()
{
    if (m_tasks->currentData().toInt() == -1) {
        wfed::messageBox(ts(740, "Please select a task."), MB_OK, this);
        m_tasks->setFocus();
        return false;
    }
    // The reset does not touch the task fields, which are set right after it. The task id survives
    // accept for this kind alone.
    mvResetOthers(false);
    m_action->m_taskId = m_tasks->currentIndex() >= 0 ? m_tasks->currentData().toInt() : 0;
    m_action->m_taskName.clear();
    return true;
}

// ---------------------------------------------------------------- the action dialog

TransitionActionParentDlg::TransitionActionParentDlg(WorkflowObjectTransAct *action, int transitionType,
                                                     bool commentAllowed, QWidget *parent,
                                                     std::vector<const RoleEditInfo *> roles)
    : QDialog(parent)
    , m_action(action)
    , m_transitionType(transitionType)
    , m_commentAllowed(commentAllowed)
    , m_roles(std::move(roles))
{
    setObjectName(QStringLiteral("TransActDlg"));
    setWindowTitle(sec("TransActDlg", 0, "Transition Action"));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->addWidget(withId(new QLabel(sec("TransActDlg", 1022, "Description:"), this), 1022), 0, 0);
    m_description = withId(new QLineEdit(action->m_description, this), idcDescription);
    hs::ui::limitCharacters(m_description, 255);
    grid->addWidget(m_description, 0, 1);
    m_placeholder = moreButton(this, idcPlaceholder);
    grid->addWidget(m_placeholder, 0, 2);
    grid->addWidget(withId(new QLabel(sec("TransActDlg", 1054, "Type:"), this), 1054), 1, 0);
    m_type = withId(new QComboBox(this), idcType);
    // The item data is the kind, which all later code reads instead of the index, because the
    // index shifts when Comment is left out.
    for (int kind : {1, 2, 3, 5, 6, 7, 8, 9}) {
        if (kind == WfAction_Comment && !commentAllowed)
            continue;
        m_type->addItem(WorkflowObjectTransAct::goGetKindName(kind), kind);
    }
    grid->addWidget(m_type, 1, 1);
    m_items = withId(new QCheckBox(sec("TransActDlg", 1002, "Run for &items"), this), idcRunForItems);
    m_boms = withId(new QCheckBox(sec("TransActDlg", 1001, "Run for named &bills of materials"), this), idcRunForBoms);
    m_files = withId(new QCheckBox(sec("TransActDlg", 1129, "Run for &files"), this), idcRunForFiles);
    m_filter =
        withId(new QCheckBox(sec("TransActDlg", 1131, "Only run for files with these &extensions:"), this), idcFilter);
    m_extensions = withId(new QLineEdit(this), idcExtensions);
    grid->addWidget(m_items, 2, 1);
    grid->addWidget(m_boms, 3, 1);
    grid->addWidget(m_files, 4, 1);
    grid->addWidget(m_filter, 5, 1);
    grid->addWidget(m_extensions, 6, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    m_area = withId(new QGroupBox(this), idcEditorArea);
    // Holds the editors, one visible at a time. mpoEditorFor and mvOnTypeChanged cast the group
    // box's layout back to this type, so it must not be replaced by another kind of layout.
    new QStackedLayout(m_area);
    layout->addWidget(m_area, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TransitionActionParentDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TransitionActionParentDlg::reject);

    QStringList extensions;
    for (const QString &e : action->moGetExtensions())
        extensions << e;
    m_extensions->setText(extensions.join(QLatin1Char(';')));
    m_boms->setChecked(action->m_flags & WorkflowObjectTransAct::kRunForBoms);
    m_files->setChecked(action->m_flags & WorkflowObjectTransAct::kRunForFiles);
    m_items->setChecked(action->m_flags & WorkflowObjectTransAct::kRunForItems);
    // There is no stored setting for this box: it is on when the action has extensions, and accept
    // writes none when it is off.
    m_filter->setChecked(!extensions.isEmpty());
    // A kind that is not in the list, such as Comment where it is not allowed, falls back to the
    // first entry.
    m_type->setCurrentIndex(std::max(0, m_type->findData(action->miGetKind())));
    // The boxes must be set before these three calls, which read them to choose the export scripts
    // and to enable the filter. The signals are connected afterwards, so the calls run in this
    // order and not in between.
    mvOnTypeChanged();
    mvOnRunForFilesOrItems();
    mvOnRunForBoms();
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { mvOnTypeChanged(); });
    connect(m_files, &QCheckBox::clicked, this, [this] { mvOnRunForFilesOrItems(); });
    connect(m_items, &QCheckBox::clicked, this, [this] { mvOnRunForFilesOrItems(); });
    connect(m_boms, &QCheckBox::clicked, this, [this] { mvOnRunForBoms(); });
    connect(m_filter, &QCheckBox::clicked, this, [this] { m_extensions->setEnabled(m_filter->isChecked()); });
    connect(m_placeholder, &QToolButton::clicked, this, [this] {
        // Send mail and Set variable share an editor, so this cast holds for either kind. The
        // editor is asked for its variables instead of reading them from the database again.
        auto *shared = static_cast<WfSetVariableMailEditor *>(mpoEditorFor(WfAction_SendMail));
        const int command = wfed::miTrackPlaceholderMenu(
            this, m_placeholder->mapToGlobal(QPoint(m_placeholder->width(), 0)), true, shared->moVariables());
        if (command == 0)
            return;
        if (command >= 10000) {
            const auto v = shared->moVariables().find(command - 10000);
            if (v != shared->moVariables().end())
                wfed::gbInsertText(m_description, QStringLiteral("%var_") + v->second + QLatin1Char('%'), 0);
        } else {
            wfed::gbInsertText(m_description, wfed::goGetPlaceholderToken(command), 0);
        }
    });
    // On a Parallel transition the approver section needs the room below
    // the set-variable controls.
    resize(std::max(width(), 510), std::max(height(), transitionType == 2 ? 720 : 480));
}

TransitionActionParentDlg::~TransitionActionParentDlg() = default;

// Returns the editor for a kind and creates it at the first request. Later requests get the same
// widget, so what the user typed survives switching to another kind and back. An unknown kind
// gives null.
WfActionEditor *TransitionActionParentDlg::mpoEditorFor(int kind)
{
    // Send mail is looked up under the key of Set variable, which gives both kinds the same
    // widget; mvOnTypeChanged then tells it which part to show.
    const int key = kind == WfAction_SendMail ? WfAction_SetVariable : kind;
    const auto it = m_editors.find(key);
    if (it != m_editors.end())
        return it->second;
    WfActionEditor *e = nullptr;
    switch (key) {
    case WfAction_SetVariable:
        e = new WfSetVariableMailEditor(m_action.get(), this);
        break;
    case WfAction_IncRevision:
        e = new WfCommentEditor(m_action.get(), this, true);
        break;
    case WfAction_Comment:
        e = new WfCommentEditor(m_action.get(), this, false);
        break;
    case WfAction_ExportXml:
        e = new WfExportXmlEditor(m_action.get(), this);
        break;
    case WfAction_ImportXml:
        e = new WfImportXmlEditor(m_action.get(), this);
        break;
    case WfAction_ExecuteCommand:
        e = new WfRunCommandEditor(m_action.get(), this);
        break;
    case WfAction_ExecuteTask:
        e = new WfExecuteTaskEditor(m_action.get(), this);
        break;
    default:
        return nullptr;
    }
    // The editors are created with the dialog as parent because their constructors ask it for the
    // type and roles; only then do they move into the editor area.
    e->setParent(m_area);
    static_cast<QStackedLayout *>(m_area->layout())->addWidget(e);
    m_editors.emplace(key, e);
    return e;
}

// Brings up the editor of the selected kind and adapts the boxes that depend on it. Also runs once
// from the constructor, before the signal is connected.
void TransitionActionParentDlg::mvOnTypeChanged()
{
    if (m_type->currentIndex() < 0) {
        m_current = nullptr;
        return;
    }
    const int kind = m_type->currentData().toInt();
    if (kind == WfAction_SetVariable) {
        bool none = true;
        if (WorkflowGraph *g = m_action->mpoGetGraph(); g && g->mpoGetVault()) {
            try {
                // A missing vault and a failed read both count as no variables, so Set variable is
                // refused in these cases too.
                none = g->mpoGetDatabase()->mpoGetVariableMap().empty();
            } catch (const ComError &) {
                none = true;
            }
        }
        if (none) {
            wfed::messageBox(ts(741,
                                "No variables currently exist in this vault.\nChoose another type or create a new "
                                "variable"),
                             MB_OK, this);
            // The signal is blocked while the old index is restored, and the handler is then
            // called once by hand to bring the earlier kind's page and boxes back.
            QSignalBlocker block(m_type);
            m_type->setCurrentIndex(m_previous);
            if (m_previous >= 0)
                mvOnTypeChanged();
            else
                m_current = nullptr;
            return;
        }
        // Set variable does not run for bills of materials, so the box is cleared and locked.
        // Another kind unlocks it but does not check it again.
        m_boms->setChecked(false);
        m_boms->setEnabled(false);
    } else {
        m_boms->setEnabled(true);
    }
    m_placeholder->setVisible(kind == WfAction_SendMail);
    WfActionEditor *editor = mpoEditorFor(kind);
    // The shared widget does not know which of its two kinds was picked until it is told here,
    // before it becomes visible.
    if (auto *shared = dynamic_cast<WfSetVariableMailEditor *>(editor))
        shared->mvSetMode(kind);
    if (editor)
        static_cast<QStackedLayout *>(m_area->layout())->setCurrentWidget(editor);
    m_current = editor;
    // The editor may have been filled for other boxes earlier, so its scripts are brought in line
    // with the current ones.
    if (kind == WfAction_ExportXml)
        mvOnRunForFilesOrItems();
    // Set at the very end, so it names a kind that was accepted and can be returned to when Set
    // variable is refused.
    m_previous = m_type->currentIndex();
}

// Keeps the filter controls and, for an export, the script list in line with the file and item
// boxes. The exporter is null for other kinds, which then skip the script part.
void TransitionActionParentDlg::mvOnRunForFilesOrItems()
{
    const int kind = m_type->currentData().toInt();
    auto *exporter = kind == WfAction_ExportXml ? static_cast<WfExportXmlEditor *>(mpoEditorFor(kind)) : nullptr;
    if ((m_files->isChecked() || m_items->isChecked()) && exporter) {
        // An export runs either for files and items or for bills of materials, as the scripts
        // differ. setChecked sends no clicked signal, so this does not call mvOnRunForBoms.
        m_boms->setChecked(false);
        exporter->mvFillScripts(false, false);
    }
    // Extensions make sense for files alone: the filter box needs the file box, and the extension
    // line needs both.
    m_filter->setEnabled(m_files->isChecked());
    m_extensions->setEnabled(m_files->isChecked() && m_filter->isChecked());
    // With all three boxes off no script fits, and the list shows its notice.
    if (exporter && !m_files->isChecked() && !m_items->isChecked() && !m_boms->isChecked())
        exporter->mvFillScripts(true, false);
}

// The counterpart for bills of materials; it matters for exports, other kinds may combine the
// boxes freely.
void TransitionActionParentDlg::mvOnRunForBoms()
{
    const int kind = m_type->currentData().toInt();
    if (kind != WfAction_ExportXml)
        return;
    auto *exporter = static_cast<WfExportXmlEditor *>(mpoEditorFor(kind));
    if (m_boms->isChecked()) {
        m_files->setChecked(false);
        m_items->setChecked(false);
        // Updates the filter controls now that files are off. It leaves the script list alone here
        // because the bills of materials box is checked; the next line fills the list.
        mvOnRunForFilesOrItems();
        exporter->mvFillScripts(false, true);
    } else if (!m_files->isChecked() && !m_items->isChecked()) {
        exporter->mvFillScripts(true, false);
    }
}

// Has the current editor save first, then stores the common settings. Each refused check returns
// without closing the dialog, so the action may be partly written by then; callers must use it as
// a result only when mbWritten says so.
void TransitionActionParentDlg::accept()
{
    if (!m_current || !m_current->mbSave())
        return;
    const int kind = m_type->currentData().toInt();
    m_action->m_description = m_description->text();
    m_action->mvSetKind(kind);
    // Clears a task left over from an earlier kind; for Execute task the editor has just set it.
    if (kind != WfAction_ExecuteTask) {
        m_action->m_taskId = 0;
        m_action->m_taskName.clear();
    }
    if (!m_boms->isChecked() && !m_files->isChecked() && !m_items->isChecked()) {
        wfed::messageBox(ts(147, "Please choose on which documents action should be ran."), MB_OK, this);
        m_boms->setFocus();
        return;
    }
    m_action->m_flags = (m_boms->isChecked() ? WorkflowObjectTransAct::kRunForBoms : 0)
        | (m_files->isChecked() ? WorkflowObjectTransAct::kRunForFiles : 0)
        | (m_items->isChecked() ? WorkflowObjectTransAct::kRunForItems : 0);
    const QString text = m_extensions->text().trimmed();
    // The old extensions go in any case, so turning the filter off or leaving files out stores an
    // action without a filter.
    m_action->mvRemoveAllExtensions();
    if (m_files->isChecked() && m_filter->isChecked()) {
        if (text.isEmpty()) {
            wfed::messageBox(ts(148, "Please specify the file extensions on which the action should be ran."), MB_OK,
                             this);
            m_extensions->setFocus();
            return;
        }
        static const QRegularExpression separators(QStringLiteral("[;, ]"));
        // Accepts the usual ways of typing extensions: "*.TXT; .doc,pdf" is split at the
        // separators and stored as "txt", "doc" and "pdf". A piece made up of stars and dots
        // alone, such as "*.*", becomes empty and is skipped.
        for (QString piece : text.split(separators, Qt::SkipEmptyParts)) {
            piece = piece.trimmed();
            while (piece.startsWith(QLatin1Char('*')) || piece.startsWith(QLatin1Char('.')))
                piece.remove(0, 1);
            if (!piece.isEmpty())
                m_action->mvAddExtension(piece.toLower());
        }
    }
    // Approvers belong to Set variable actions of Parallel transitions.
    if (kind != WfAction_SetVariable || m_transitionType != 2) {
        m_action->m_overrideApproverId = -1;
        m_action->m_approverIds.clear();
        m_action->m_override = false;
    }
    // Tells mbRunDialog that all checks were passed and the action is complete.
    m_written = true;
    QDialog::accept();
}

// ---------------------------------------------------------------- the actions page

WfActionsPage::WfActionsPage(WorkflowGraph *graph, WorkflowObjectTransition *transition)
    : m_graph(graph)
    , m_transition(transition)
    , m_transitionType(transition ? transition->miGetKind() : 0)
    , m_commentAllowed(m_transitionType == 1)
{
    setObjectName(QStringLiteral("TrActionsDlg"));
}

WfActionsPage::~WfActionsPage() = default;

QString WfActionsPage::moGetTitle() const { return ts(153, "Actions"); }

QIcon WfActionsPage::mhGetIcon() const { return wfed::namedIcon(QStringLiteral("PNG_TASK_COMPLETED")); }

// Builds the page's widgets inside the host and fills the list from the transition. Before this
// call m_list is null, which mvUpdateCommands and mvSetRoleMap test for.
bool WfActionsPage::mbCreatePage(QWidget *host, const QRect &rect)
{
    setParent(host);
    setGeometry(rect);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(251, 253, 255));
    setPalette(p);
    // The toolbar spans the page's top and the list its width, down to the
    // pale line along the bottom.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(5);
    // The commands are the toolbar's buttons, each its picture beside its
    // text, in the order New, Remove, Edit, Move Up, Move Down from the
    // left; what does not fit goes into the ">>" menu. The page keeps a
    // hidden button per command with the command's id and caption, enabled
    // as the command is.
    RefPtr<Lumo::FlatToolbar> toolbar = wfed::pageToolbar();
    const std::tuple<int, const char *, const char *> commands[] = {{idcNew, "New", "PNG_PLUS"},
                                                                    {idcRemove, "Remove", "PNG_MINUS"},
                                                                    {idcEdit, "Edit", "PNG_FILE"},
                                                                    {idcUp, "Move Up", "PNG_MOVE_UP"},
                                                                    {idcDown, "Move Down", "PNG_MOVE_DOWN"}};
    // Each command exists twice, as a hidden button and as a toolbar button; mvEnableCommand
    // switches both under the same id.
    for (const auto &[id, text, icon] : commands) {
        auto *b = new QToolButton(this);
        b->setText(sec("TrActionsDlg", std::uint32_t(id), text));
        setControlId(b, id);
        b->hide();
        m_buttons[id] = b;
        m_barButtons[id] = wfed::barButton(id, QString::fromLatin1(icon), b->text(), toolbar->moGetTextColor());
        toolbar->mvAddItem(m_barButtons[id].get(), 5, true);
    }
    m_bar = new Lumo::BarWindow(toolbar, this);
    m_bar->setObjectName(QStringLiteral("toolbar"));
    m_bar->setCommandHandler([this](int command) {
        if (command == idcNew)
            mvOnNew();
        else if (command == idcRemove)
            mvOnRemove();
        else if (command == idcEdit)
            mvOnEdit();
        else if (command == idcUp)
            mvOnMoveUp();
        else if (command == idcDown)
            mvOnMoveDown();
    });
    layout->addWidget(m_bar);
    m_list = withId(new QTreeWidget(this), idcList);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({ts(61, "Type"), ts(74, "Description")});
    m_list->setColumnWidth(0, 200);
    layout->addWidget(m_list, 1);
    mvSetLinedList(m_list);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { mvUpdateCommands(); });
    // A double click does not pass through the Edit command, so mvOnEdit checks the vault and the
    // selection itself.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { mvOnEdit(); });
    // The rows come first, because the commands depend on the number of rows and on the selection.
    mvFillList();
    mvUpdateCommands();
    show();
    return true;
}

// Writes the row's texts from the action. Needed after each change to a row, since the list items
// hold copies of the texts.
void WfActionsPage::mvSetRow(int row, WorkflowObjectTransAct *action)
{
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    item->setText(0, action->moGetKindName());
    item->setText(1, action->m_description);
}

// Adds an action to m_rows and to the list at the same index. The two must stay parallel, because
// a row number found in the list is used directly in m_rows. An index outside the rows, such as
// -1, appends.
void WfActionsPage::mvAddRow(WorkflowObjectTransAct *action, int at)
{
    if (at < 0 || at > int(m_rows.size()))
        at = int(m_rows.size());
    m_rows.insert(m_rows.begin() + at, RefPtr<WorkflowObjectTransAct>(action));
    m_list->insertTopLevelItem(at, new QTreeWidgetItem);
    mvSetRow(at, action);
}

bool WfActionsPage::mbHasComment() const
{
    // Looks at the rows alone, so neither parked comments nor the separate version comment count.
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [](const RefPtr<WorkflowObjectTransAct> &a) { return a->miGetKind() == WfAction_Comment; });
}

// Loads the transition's actions as rows and turns the stored form into the edited one: comments
// move from m_value to their own fields, and the transition comment loses its prefix. This changes
// the loaded actions in place, which mvCancel has to undo.
void WfActionsPage::mvFillList()
{
    m_rows.clear();
    m_list->clear();
    if (!m_transition)
        return;
    std::vector<WorkflowObjectTransAct *> actions;
    for (WorkflowObject *o : m_transition->moGetDependentsOfType(WfType_TransAct))
        actions.push_back(static_cast<WorkflowObjectTransAct *>(o));
    // The order of the rows is the order of the ids; mbUpdateData hands out new ids so that it
    // comes out the same at the next load.
    std::stable_sort(
        actions.begin(), actions.end(),
        [](const WorkflowObjectTransAct *a, const WorkflowObjectTransAct *b) { return a->miGetId() < b->miGetId(); });
    for (WorkflowObjectTransAct *a : actions) {
        // Saved before any editing, because mvSetRoleMap can drop approvers from these very
        // objects; mvCancel puts them back.
        m_savedApprovers[a] = {a->m_approverIds, a->m_overrideApproverId};
        if (a->miGetKind() == WfAction_Comment) {
            if (a->m_description.startsWith(kTransitionPrefix)) {
                // "TRANSITION - Inform planning" is shown as "Inform planning".
                a->m_description = a->m_description.mid(kTransitionPrefix.size());
                a->m_transitionComment = a->m_value;
                mvAddRow(a);
            } else {
                // The version comment of the set-variable actions: no row.
                m_versionComment = a->m_value;
                m_hasVersionComment = true;
            }
            continue;
        }
        // The page keeps one revision comment, taken from the revision action with the lowest id.
        if (a->miGetKind() == WfAction_IncRevision && !m_hasRevisionComment) {
            m_revisionComment = a->m_value;
            m_hasRevisionComment = true;
        }
        if (a->miGetKind() == WfAction_IncRevision)
            a->m_revisionComment = a->m_value;
        mvAddRow(a);
    }
}

void WfActionsPage::mvUpdateCommands()
{
    // The page may be told about changes before its widgets exist.
    if (!m_list)
        return;
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    const int count = m_list->topLevelItemCount();
    // For several selected rows this is the first one reported, but the commands that use the
    // index also ask for exactly one selected row.
    const int index = selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
    const bool vault = m_graph && m_graph->mpoGetVault();
    mvEnableCommand(idcNew, vault);
    // Removing and moving work on the rows alone and need no vault; New and Edit open the dialog
    // and do.
    mvEnableCommand(idcEdit, selected.size() == 1 && vault);
    mvEnableCommand(idcRemove, !selected.isEmpty());
    // With three rows and the last one selected, index is 2: Move Up is on, and Move Down is off
    // because 2 is not below 3 - 1.
    mvEnableCommand(idcUp, index > 0 && count > 1 && selected.size() == 1);
    mvEnableCommand(idcDown, index >= 0 && index < count - 1 && count > 1 && selected.size() == 1);
}

void WfActionsPage::mvEnableCommand(int id, bool enabled)
{
    m_buttons[id]->setEnabled(enabled);
    wfed::enableBarButton(m_bar, m_barButtons[id].get(), enabled);
}

// Runs the dialog on the given action and returns true when it was accepted and completely
// written. Database errors raised while the dialog is set up pass through, so callers wrap this
// call for ComError.
bool WfActionsPage::mbRunDialog(WorkflowObjectTransAct *action)
{
    TransitionActionParentDlg dialog(action, m_transitionType, m_commentAllowed, this, m_roles);
    const int result = alertpane::prompter().runModal(dialog);
    return result == QDialog::Accepted && dialog.mbWritten();
}

// Creates an action, lets the user fill it in and adds it as the last row. Until then nothing but
// this function holds it, so a cancelled dialog leaves the page unchanged.
void WfActionsPage::mvOnNew()
{
    if (!m_graph || !m_graph->mpoGetVault())
        return;
    // Off while the dialog is open; mvUpdateCommands at the end sets it again on all paths, also
    // after an error.
    mvEnableCommand(idcNew, false);
    RefPtr<WorkflowObjectTransAct> action(
        new WorkflowObjectTransAct(m_graph.get(), wf::miNextTemporaryId(wf::IdCounter::TransAct)));
    action->mvSetOwnerId(m_transition->miGetId());
    // The page's comments are put in before the dialog opens, so the user sees the text shared by
    // the existing actions instead of an empty field.
    if (m_hasVersionComment)
        action->m_versionComment = m_versionComment;
    if (m_hasRevisionComment)
        action->m_revisionComment = m_revisionComment;
    bool added = false;
    try {
        if (mbRunDialog(action.get())) {
            // The new action is not among the rows yet, so mbHasComment speaks of the others.
            if (action->miGetKind() == WfAction_Comment && mbHasComment()) {
                wfed::messageBox(ts(747,
                                    "Only one comment action is allowed per transition. You can edit the existing "
                                    "comment."),
                                 MB_ICONINFORMATION, this);
            } else {
                mvAddRow(action.get());
                added = true;
                // The text typed last becomes the shared one and is offered in the next action of
                // that kind, and mbUpdateData stores it.
                if (action->miGetKind() == WfAction_SetVariable) {
                    m_versionComment = action->m_versionComment;
                    m_hasVersionComment = true;
                } else if (action->miGetKind() == WfAction_IncRevision) {
                    m_revisionComment = action->m_revisionComment;
                    m_hasRevisionComment = true;
                }
            }
        }
    } catch (const ComError &) {
        // A failed look-up ends the edit; the list is unchanged.
    }
    // A discarded action takes the extensions the dialog gave it along.
    if (!added)
        action->mvRemoveAllExtensions();
    mvUpdateCommands();
}

// Edits a copy and swaps it in for the old action when the dialog is accepted. Cancelling, an
// error or a refused comment drops the copy, after its extensions have been removed, and the row
// stays as it was.
void WfActionsPage::mvOnEdit()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (!m_graph || !m_graph->mpoGetVault() || selected.size() != 1)
        return;
    const int row = m_list->indexOfTopLevelItem(selected.front());
    // Held by the row for the whole edit, and not used after the row has been given the copy.
    WorkflowObjectTransAct *old = m_rows[size_t(row)].get();
    RefPtr<WorkflowObjectTransAct> copy(
        new WorkflowObjectTransAct(m_graph.get(), wf::miNextTemporaryId(wf::IdCounter::TransAct)));
    try {
        copy->mvCopyFrom(*old);
        // The copy carries the comments as they were when its row was last edited; the page's
        // current ones replace them.
        if (m_hasVersionComment)
            copy->m_versionComment = m_versionComment;
        if (m_hasRevisionComment)
            copy->m_revisionComment = m_revisionComment;
        if (!mbRunDialog(copy.get())) {
            copy->mvRemoveAllExtensions();
            return;
        }
    } catch (const ComError &e) {
        copy->mvRemoveAllExtensions();
        wfed::messageBox(wfed::format(ts(38, "Error accessing database.\n\n%s"), wfed::errorText(e.error())),
                         MB_ICONWARNING, this);
        return;
    }
    // Refused when another kind is turned into a second comment. Editing the existing comment
    // passes, since the old action is a comment itself and would otherwise be counted against its
    // own copy.
    if (copy->miGetKind() == WfAction_Comment && old->miGetKind() != WfAction_Comment && mbHasComment()) {
        wfed::messageBox(ts(747,
                            "Only one comment action is allowed per transition. You can edit the existing "
                            "comment."),
                         MB_ICONINFORMATION, this);
        copy->mvRemoveAllExtensions();
        return;
    }
    // If the old action came from the transition, it still belongs to it until mbUpdateData finds
    // it missing from the rows and clears its extensions and approvers.
    m_rows[size_t(row)] = copy;
    mvSetRow(row, copy.get());
    if (copy->miGetKind() == WfAction_SetVariable) {
        m_versionComment = copy->m_versionComment;
        m_hasVersionComment = true;
    } else if (copy->miGetKind() == WfAction_IncRevision) {
        m_revisionComment = copy->m_revisionComment;
        m_hasRevisionComment = true;
    }
}

void WfActionsPage::mvOnRemove()
{
    // The selection is read afresh in each round, because deleting an item invalidates pointers
    // from the earlier list and shifts the rows below it.
    for (;;) {
        const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
        if (selected.isEmpty())
            break;
        const int row = m_list->indexOfTopLevelItem(selected.front());
        // The list item and the row must go together to keep the two parallel.
        delete m_list->takeTopLevelItem(row);
        m_rows.erase(m_rows.begin() + row);
    }
    mvUpdateCommands();
}

// Exchanges the row with the one above and lets the selection follow the moved action, so the
// command can be repeated.
void WfActionsPage::mvOnMoveUp()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = m_list->indexOfTopLevelItem(selected.front());
    if (row <= 0)
        return;
    // The actions change places while the list items stay where they are and get new texts.
    std::swap(m_rows[size_t(row)], m_rows[size_t(row - 1)]);
    mvSetRow(row, m_rows[size_t(row)].get());
    mvSetRow(row - 1, m_rows[size_t(row - 1)].get());
    // Cleared first, as the list allows several selected rows and the old one would otherwise stay
    // selected.
    m_list->clearSelection();
    m_list->topLevelItem(row - 1)->setSelected(true);
    mvUpdateCommands();
}

void WfActionsPage::mvOnMoveDown()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = m_list->indexOfTopLevelItem(selected.front());
    // The last row has nothing below it to change places with.
    if (row < 0 || row >= int(m_rows.size()) - 1)
        return;
    std::swap(m_rows[size_t(row)], m_rows[size_t(row + 1)]);
    mvSetRow(row, m_rows[size_t(row)].get());
    mvSetRow(row + 1, m_rows[size_t(row + 1)].get());
    m_list->clearSelection();
    m_list->topLevelItem(row + 1)->setSelected(true);
    mvUpdateCommands();
}

// Gives out plain pointers in row order. The page keeps the references, so the pointers are good
// as long as the rows are not changed.
std::vector<WorkflowObjectTransAct *> WfActionsPage::moRows() const
{
    std::vector<WorkflowObjectTransAct *> out;
    for (const RefPtr<WorkflowObjectTransAct> &a : m_rows)
        out.push_back(a.get());
    return out;
}

// Called when the transition's type is about to change. False means the user declined and the page
// is as before; the caller must then keep the old type.
bool WfActionsPage::mbOnTypeChange(int newType)
{
    if (newType == m_transitionType)
        return true;
    // Type 1 is Automatic, the one type that allows Comment actions, so leaving it affects rows
    // only if there is one.
    if (m_transitionType == 1 && mbHasComment()) {
        if (wfed::messageBox(ts(745,
                                "Changing the transition type from Automatic to Parallel or Normal will delete "
                                "all Comment Transition Actions. Do you want to continue?"),
                             MB_OKCANCEL | MB_ICONQUESTION, this)
            != IDOK)
            return false;
        // Runs from the end, so erasing row i does not move the rows still to be looked at.
        for (size_t i = m_rows.size(); i-- > 0;) {
            if (m_rows[i]->miGetKind() != WfAction_Comment)
                continue;
            // The comments are parked instead of dropped, which keeps them alive for a change back
            // to Automatic.
            m_removedComments.push_back(m_rows[i]);
            m_rows.erase(m_rows.begin() + long(i));
            delete m_list->takeTopLevelItem(int(i));
        }
    } else if (newType == 1) {
        // Returning comments are appended at the end of the list, not at their former places.
        for (const RefPtr<WorkflowObjectTransAct> &c : m_removedComments)
            mvAddRow(c.get());
        m_removedComments.clear();
    }
    m_transitionType = newType;
    m_commentAllowed = newType == 1;
    mvUpdateCommands();
    return true;
}

bool WfActionsPage::mbUpdateData(bool save)
{
    // Loading happens in mbCreatePage, so a call with save off has nothing to do and reports
    // success.
    if (!save || !m_transition || !m_graph)
        return true;
    // The transition's actions are replaced by the rows, each with a fresh
    // temporary id drawn from the last row to the first, so ascending ids
    // give the rows' order.
    // Actions that left the list take their extensions along.
    for (WorkflowObject *o : m_transition->moGetDependentsOfType(WfType_TransAct)) {
        // Compares the objects themselves: an edited action is a copy, so the original it replaced
        // counts as no longer listed.
        const bool listed = std::any_of(m_rows.begin(), m_rows.end(),
                                        [o](const RefPtr<WorkflowObjectTransAct> &a) { return a.get() == o; });
        if (!listed) {
            static_cast<WorkflowObjectTransAct *>(o)->mvRemoveAllExtensions();
            static_cast<WorkflowObjectTransAct *>(o)->mvRemoveMappedApprovers();
        }
    }
    // Detaches the actions from the transition. Those still in the list are kept alive by the
    // references in m_rows and are added again below.
    m_transition->mvRemoveDependentsOfType(WfType_TransAct);
    RefPtr<WorkflowObjectTransAct> versionAction;
    const int owner = m_transition->miGetId();
    // Puts one action into the graph and the transition under a new temporary id. Its extensions
    // are taken off before the id changes and added again once the action is in the graph with its
    // new id and owner.
    auto place = [&](WorkflowObjectTransAct *a) {
        const std::vector<QString> extensions = a->moGetExtensions();
        a->mvRemoveAllExtensions();
        a->mvAssignTemporaryId();
        a->mvSetOwnerId(owner);
        m_graph->mvAddObject(a);
        for (const QString &e : extensions)
            a->mvAddExtension(e);
        m_transition->mvAddDependent(a);
    };
    for (size_t i = m_rows.size(); i-- > 0;) {
        WorkflowObjectTransAct *a = m_rows[i].get();
        switch (a->miGetKind()) {
        case WfAction_Comment:
            // The reverse of mvFillList: the comment goes back to m_value and the description gets
            // its prefix again, unless the user typed it already.
            a->m_value = a->m_transitionComment;
            if (!a->m_description.startsWith(kTransitionPrefix))
                a->m_description = kTransitionPrefix + a->m_description;
            break;
        case WfAction_IncRevision:
            // The page's shared text wins over the one in the action, so all revision rows are
            // stored with the same comment.
            a->m_value = m_hasRevisionComment ? m_revisionComment : a->m_revisionComment;
            break;
        case WfAction_SetVariable:
            // The version comment is stored as a separate Comment action. It is made from the
            // first Set variable row met, which is the last in the list, and takes over its flags
            // and extensions. Its description gets no prefix, which is how mvFillList recognises
            // it.
            if (m_hasVersionComment) {
                versionAction = new WorkflowObjectTransAct(m_graph.get(), 0);
                versionAction->mvCopyFrom(*a);
                versionAction->m_value = m_versionComment;
                versionAction->mvSetKind(WfAction_Comment);
                // The approvers belong to the Set variable action, so the comment made from it
                // carries none.
                versionAction->m_approverIds.clear();
                versionAction->m_override = false;
                versionAction->m_overrideApproverId = -1;
                place(versionAction.get());
                m_versionComment.clear();
                // With the flag off, the remaining Set variable rows go to the branch below and
                // extend this one comment action instead of creating more.
                m_hasVersionComment = false;
            } else if (versionAction) {
                // The comment has to cover whatever any of the Set variable rows runs for, so
                // their flags are combined.
                versionAction->m_flags |= a->m_flags;
                // No extensions means no filter. "txt" and "doc" combine to both, but "txt" and an
                // unfiltered action give an unfiltered comment, and it stays so for all further
                // rows.
                if (versionAction->moGetExtensions().empty() || a->moGetExtensions().empty())
                    versionAction->mvRemoveAllExtensions();
                else
                    for (const QString &e : a->moGetExtensions())
                        versionAction->mvAddExtension(e);
            }
            // The approver objects are made again from the ids the editor
            // left; only a Parallel transition keeps approvers.
            a->mvRemoveMappedApprovers();
            if (m_transitionType == 2) {
                a->mvCreateMappedApprovers();
            } else {
                a->m_overrideApproverId = -1;
                a->m_approverIds.clear();
                a->m_override = false;
            }
            break;
        default:
            break;
        }
        place(a);
    }
    return true;
}

// Takes over a new set of roles and drops approvers that no role covers any more. The pointers are
// kept, not the roles, so the caller must keep the roles alive while the page or its dialog uses
// them.
void WfActionsPage::mvSetRoleMap(std::vector<const RoleEditInfo *> roles)
{
    m_roles = std::move(roles);
    // Before the page is created there are no rows to check.
    if (!m_list)
        return;
    auto covered = [this](int userId) {
        return std::any_of(m_roles.begin(), m_roles.end(),
                           [userId](const RoleEditInfo *r) { return r->mbCoversUser(userId); });
    };
    for (const RefPtr<WorkflowObjectTransAct> &a : m_rows) {
        if (a->miGetKind() != WfAction_SetVariable)
            continue;
        auto &ids = a->m_approverIds;
        // Ids that are still covered keep their order. An override approver who is no longer
        // covered becomes -1 below, the value for no choice.
        ids.erase(std::remove_if(ids.begin(), ids.end(), [&](int id) { return !covered(id); }), ids.end());
        if (a->m_overrideApproverId != -1 && !covered(a->m_overrideApproverId))
            a->m_overrideApproverId = -1;
    }
}

// Undoes what loading and role changes did to the actions in place. Rows added or edited were
// separate objects and need no undoing for the transition's sake.
void WfActionsPage::mvCancel()
{
    // mvFillList took the prefix off the comment rows; without it the comment would be read as a
    // version comment the next time.
    for (const RefPtr<WorkflowObjectTransAct> &a : m_rows) {
        if (a->miGetKind() == WfAction_Comment && !a->m_description.startsWith(kTransitionPrefix))
            a->m_description = kTransitionPrefix + a->m_description;
    }
    for (const auto &entry : m_savedApprovers) {
        entry.first->m_approverIds = entry.second.first;
        entry.first->m_overrideApproverId = entry.second.second;
        // The override flag was not saved by itself; it is derived from the id, where -1 means
        // that there was none.
        entry.first->m_override = entry.second.second != -1;
    }
}
