/*
 * Dialog templates are expressed as functions that fill an empty QDialog with controls, and a
 * table maps template numbers to these functions. Every control that dialog code may need gets a
 * numeric id through withId or setControlId, so the ids tie the layout here to the code that
 * drives the dialog. Ids are unique only within one template: 4008 is a list in two dialogs and a
 * password box in a third. The builders create controls and set captions, sizes and focus links
 * but connect no signals. The table is built on first request and then shared.
 */
#include "modules/users/pxresources.h"

#include "modules/users/pxcommon.h"

#include "outside/wordhall/controlid.h"
#include "shared/adminbase/desktopalert.h"
#include "shared/adminbase/dlldlg.h"
#include "shared/ui/iconiceditbox.h"
#include "shared/ui/vlistctrl.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace peoplex {

namespace {

// The parent is passed in directly because not every caller adds the button to a layout; the
// property dialogs rely on it to own and contain the button.
QPushButton *button(QWidget *parent, int id, const QString &caption)
{
    return withId(new QPushButton(caption, parent), id);
}

// Change Password: the new password twice, a divider, the administrator's
// own password, and OK, Cancel and Help.
void buildChangePassword(QDialog &d)
{
    d.setWindowTitle(text(72, QStringLiteral("Change Password")));
    auto *grid = new QGridLayout(&d);
    // Adds one caption and password box in the given grid row. The buddy link makes the letter
    // after "&" in the caption move the focus to the box. Row 2 is left out by the calls because
    // the divider takes it.
    auto addRow = [&](int row, int labelId, int editId, const QString &caption) {
        auto *label = withId(new QLabel(caption, &d), labelId);
        auto *box = withId(new QLineEdit(&d), editId);
        box->setEchoMode(QLineEdit::Password);
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
    };
    addRow(0, 4036, 4007, QStringLiteral("&New password:"));
    addRow(1, 4038, 4008, QStringLiteral("&Confirm new password:"));
    auto *divider = withId(new QFrame(&d), 4040);
    divider->setFrameShape(QFrame::HLine);
    divider->setMinimumHeight(12);
    grid->addWidget(divider, 2, 0, 1, 2);
    addRow(3, 4039, 4009, QStringLiteral("&Your current password:"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = button(&d, 1, QStringLiteral("OK"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(button(&d, 2, QStringLiteral("Cancel")));
    buttons->addWidget(button(&d, 57671, QStringLiteral("Help")));
    grid->addLayout(buttons, 4, 0, 1, 2);
}

// The general user page: a tall form that scrolls inside the dialog.
void buildGeneralPage(QDialog &d)
{
    auto *outer = new QVBoxLayout(&d);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(&d);
    // Lets the form follow the width of the scroll area. Without it the content would keep its own
    // size hint when the dialog is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    // Created without a parent on purpose of ownership: setWidget at the end of the function hands
    // it to the scroll area, which then deletes it.
    auto *content = new QWidget;
    auto *form = new QFormLayout(content);
    struct Field
    {
        int id;
        const char *label;
        bool multiLine;
    };
    // The order of this table is the order of the rows on the page and, as Qt follows creation
    // order by default, of the Tab key. A new field needs an id not yet used on this page,
    // including those of the website, note and server boxes below.
    const Field fields[] = {
        {4001, "&Login name:", false}, {4004, "&Full name:", false},  {4018, "&Initials:", false},
        {4161, "&First name:", false}, {4163, "&Last name:", false},  {4165, "&Middle name:", false},
        {4167, "&Prefix:", false},     {4169, "&Suffix:", false},     {4022, "&E-mail:", false},
        {4171, "&E-mail2:", false},    {4173, "&E-mail3:", false},    {4020, "&User data:", true},
        {4175, "&User data2:", false}, {4177, "&User data3:", false}, {4045, "&Work phone:", false},
        {4179, "&Home phone:", false}, {4046, "&Cellphone:", false},  {4181, "&Company:", false},
        {4183, "&Department:", false}, {4185, "&Job title:", false},  {4187, "&Office:", false},
        {4189, "&Address:", false},    {4191, "&Zip code:", false},   {4193, "&City:", false},
        {4195, "&State:", false},      {4197, "&Country:", false},
    };
    for (const Field &f : fields) {
        // The casts give both branches the common type QWidget; pointers to two unrelated widget
        // classes cannot meet in one conditional expression.
        QWidget *box = f.multiLine ? static_cast<QWidget *>(new QPlainTextEdit(content))
                                   : static_cast<QWidget *>(new QLineEdit(content));
        if (f.multiLine)
            box->setMaximumHeight(60);
        setControlId(box, f.id);
        // Given a text and a widget, addRow creates the caption label itself and makes the box its
        // buddy, so the "&" letters work without further code.
        form->addRow(QString::fromLatin1(f.label), box);
    }
    // Each pair holds the id of an address box and the id of its tooltip box. The first pass makes
    // the row "Website &1:" with 4051 and 4056. The ids follow no fixed step, so they cannot be
    // calculated from the index; the loop limit must match the number of pairs.
    const int links[][2] = {{4051, 4056}, {4058, 4059}, {4063, 4064}, {4079, 4080}};
    for (int i = 0; i < 4; ++i) {
        auto *row = new QHBoxLayout;
        auto *address = withId(new QLineEdit(content), links[i][0]);
        address->setPlaceholderText(QStringLiteral("Address"));
        auto *tip = withId(new QLineEdit(content), links[i][1]);
        tip->setPlaceholderText(QStringLiteral("Tooltip"));
        // The stretch factors 2 and 1 give the address two thirds of the spare width and the
        // tooltip one third.
        row->addWidget(address, 2);
        row->addWidget(tip, 1);
        // The caption's mnemonic goes to the address (a row given as a
        // layout gets no buddy of its own).
        auto *caption = new QLabel(QStringLiteral("Website &%1:").arg(i + 1), content);
        caption->setBuddy(address);
        form->addRow(caption, row);
    }
    auto *note = withId(new QPlainTextEdit(content), 4081);
    note->setMaximumHeight(60);
    form->addRow(QStringLiteral("Presence &note:"), note);
    form->addRow(QStringLiteral("Secondary Server:"), withId(new QLineEdit(content), 4082));
    // Comes last because the content must have its layout before it is handed over, or it would
    // not become visible in the scroll area. From here on the scroll area owns it.
    scroll->setWidget(content);
}

// The user property dialog: the controls that the base places on the page
// area and the buttons of the bottom band; the pages arrange them.
void buildUserProperties(QDialog &d)
{
    // No layout is installed, so the controls made here have no useful position until other code
    // places them. Only their ids, texts and initial visibility are settled.
    d.setWindowTitle(text(43, QStringLiteral("User Properties")));
    d.resize(730, 410);
    auto *header = withId(new QLabel(&d), 4069);
    header->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    // An explicit hide() outlasts showing the dialog: Qt shows child widgets together with their
    // parent unless they were hidden on purpose. The same holds for the anchor widget 4097.
    withId(new QLabel(&d), 4068)->hide(); // the name label: the band ends 8 pixels left of it
    withId(new QLabel(&d), 4060);
    withId(new QWidget(&d), 4097)->hide(); // page-area anchor
    auto *ok = button(&d, 1, QStringLiteral("OK"));
    ok->setDefault(true);
    button(&d, 2, QStringLiteral("Cancel"));
    // Help has the id 4057 in the two property dialogs, while the other templates with a Help
    // button use 57671. Code that reacts to the button by id has to tell them apart.
    button(&d, 4057, QStringLiteral("Help"));
}

// The group property dialog: the header of the band and the buttons; the
// pages bring their own controls.
void buildGroupProperties(QDialog &d)
{
    // Like the user dialog it sets no layout, but it has neither label 4068 nor 4060. Code shared
    // by both dialogs must therefore expect those lookups to find nothing here.
    d.setWindowTitle(text(18, QStringLiteral("Group Properties")));
    d.resize(730, 410);
    auto *header = withId(new QLabel(&d), 4069);
    header->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    withId(new QWidget(&d), 4097)->hide(); // page-area anchor
    auto *ok = button(&d, 1, QStringLiteral("OK"));
    ok->setDefault(true);
    button(&d, 2, QStringLiteral("Cancel"));
    button(&d, 4057, QStringLiteral("Help"));
}

// Appends the button row to the end of the given layout, so callers use it as their last step. The
// caption of the first button can change, but it keeps id 1 and stays the default button that
// Enter presses.
void addOkCancelHelp(QDialog &d, QBoxLayout *layout, const QString &okCaption = QStringLiteral("OK"))
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = button(&d, 1, okCaption);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(button(&d, 2, QStringLiteral("Cancel")));
    buttons->addWidget(button(&d, 57671, QStringLiteral("Help")));
    layout->addLayout(buttons);
}

// Add Group Members: the candidates with a quick search, and the folder the
// memberships hold in.
void buildAddMember(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Add Group Members"));
    d.resize(420, 420);
    auto *layout = new QVBoxLayout(&d);
    auto *label = withId(new QLabel(QStringLiteral("&Select the users to add from the list:"), &d), 4014);
    layout->addWidget(label);
    // The search box has no caption of its own. It is created before the list and so comes ahead
    // of it in the Tab order, although the label above names the list as its buddy.
    layout->addWidget(withId(new CIconicEditBox(&d), 4134));
    auto *list = withId(new VListCtrl(&d), 4008);
    label->setBuddy(list);
    // The list is the only entry with a stretch factor, so it takes all extra height when the
    // dialog grows.
    layout->addWidget(list, 1);
    auto *folderRow = new QHBoxLayout;
    auto *folderLabel = withId(new QLabel(QStringLiteral("Add membership in folder:"), &d), 4044);
    folderRow->addWidget(folderLabel);
    auto *folder = withId(new QLineEdit(&d), 4045);
    folderLabel->setBuddy(folder);
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(button(&d, 4052, QStringLiteral("...")));
    layout->addLayout(folderRow);
    addOkCancelHelp(d, layout);
}

// Add Users: the candidate rows, the new-user buttons, the boxes of the
// selected row and the user whose settings are copied.
void buildAddUsers(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Add Users"));
    d.resize(620, 600);
    auto *layout = new QVBoxLayout(&d);
    auto *intro = withId(new QLabel(QStringLiteral("&Mark users to add in this list or press the New User button to "
                                                   "create a new user on the archive server:"),
                                    &d),
                         4024);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *list = withId(new VListCtrl(&d), 4008);
    intro->setBuddy(list);
    layout->addWidget(list, 1);
    auto *newButtons = new QHBoxLayout;
    newButtons->addStretch(1);
    newButtons->addWidget(button(&d, 4044, QStringLiteral("List Windows Users")));
    newButtons->addWidget(button(&d, 4132, QStringLiteral("New Windows User")));
    newButtons->addWidget(button(&d, 4025, QStringLiteral("New Tarnwick Zef User")));
    layout->addLayout(newButtons);
    auto *group = withId(new QGroupBox(QStringLiteral("Selected (and marked) user"), &d), 4038);
    auto *form = new QFormLayout(group);
    // Adds one caption and single-line box to the group; password hides the typed characters. The
    // widgets are children of the group box rather than the dialog, so a lookup by id has to
    // search below the first level.
    auto addLine = [&](int labelId, const char *caption, int editId, bool password) {
        auto *edit = withId(new QLineEdit(group), editId);
        if (password)
            edit->setEchoMode(QLineEdit::Password);
        auto *label = withId(new QLabel(QString::fromLatin1(caption), group), labelId);
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    addLine(4027, "&Login name:", 4037, false);
    addLine(4003, "&Full name:", 4004, false);
    addLine(4005, "&Initials:", 4018, false);
    addLine(4021, "&E-mail:", 4022, false);
    addLine(4006, "&Password:", 4007, true);
    addLine(4009, "&Confirm Password:", 4010, true);
    // Built by hand because addLine creates only single-line boxes. The height limit of 60 leaves
    // the extra room to the candidate list above.
    auto *data = withId(new QPlainTextEdit(group), 4020);
    data->setMaximumHeight(60);
    auto *dataLabel = withId(new QLabel(QStringLiteral("&User data:"), group), 4019);
    dataLabel->setBuddy(data);
    form->addRow(dataLabel, data);
    layout->addWidget(group);
    auto *copyRow = new QHBoxLayout;
    auto *copy = withId(new QComboBox(&d), 4033);
    auto *copyLabel = withId(new QLabel(QStringLiteral("&Copy permissions and settings from:"), &d), 4032);
    copyLabel->setBuddy(copy);
    copyRow->addWidget(copyLabel);
    copyRow->addWidget(copy, 1);
    layout->addLayout(copyRow);
    // Only the caption differs from the other dialogs: "Next >" is still the button with id 1, so
    // it is handled as OK.
    addOkCancelHelp(d, layout, QStringLiteral("Next >"));
}

// New User: the login name of one new vault login.
void buildNewUser(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("New User"));
    auto *layout = new QVBoxLayout(&d);
    auto *label = withId(new QLabel(QStringLiteral("&Enter the new user's login name:"), &d), 4027);
    // The login box has id 4037 in both New User variants, so the same code can read the name from
    // either. Only the id of the label differs, 4027 here and 4046 in the Windows variant.
    auto *edit = withId(new QLineEdit(&d), 4037);
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit);
    addOkCancelHelp(d, layout);
}

// The Windows-login variant: the same box under a note that the archive
// server must know the login.
void buildNewUserWin(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("New User"));
    auto *layout = new QVBoxLayout(&d);
    auto *label = withId(new QLabel(QStringLiteral("&Enter the new user's login name:\n\nNote that he user name "
                                                   "specified must exist in the Windows login settings on the "
                                                   "archive server."),
                                    &d),
                         4046);
    // Wrapping is needed for the long note; without it the label would ask for a width that fits
    // its longest line and stretch the dialog.
    label->setWordWrap(true);
    auto *edit = withId(new QLineEdit(&d), 4037);
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit);
    addOkCancelHelp(d, layout);
}

} // namespace

// Hands out one table for the whole process. The static is initialised on the first call, which
// C++ guarantees to happen once even with several threads, and the pointer stays valid until the
// program's static objects are destroyed.
const DlgResources *peoplexResources()
{
    static const DlgResources resources = [] {
        DlgResources r;
        // The numbers are template numbers and separate from control ids, so 4014 can name the New
        // User dialog here and a label inside another one. Only the functions are registered at
        // this point; no dialog is built yet.
        r.mvAddTemplate(4003, buildGroupProperties);
        r.mvAddTemplate(4005, buildAddMember);
        r.mvAddTemplate(4006, buildUserProperties);
        r.mvAddTemplate(4011, buildAddUsers);
        r.mvAddTemplate(4014, buildNewUser);
        r.mvAddTemplate(4018, buildNewUserWin);
        r.mvAddTemplate(4012, buildChangePassword);
        r.mvAddTemplate(4159, buildGeneralPage);
        // The alert window brings its own number and builder from its class. It is registered here
        // so that it can be found through the same table as the module's own dialogs.
        r.mvAddTemplate(AlertDlg::IDD, AlertDlg::svBuildTemplate);
        return r;
    }();
    return &resources;
}

} // namespace peoplex
