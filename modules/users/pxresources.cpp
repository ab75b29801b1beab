#include "modules/users/pxresources.h"

#include "modules/users/pxcommon.h"

#include "outside/wordhall/controlid.h"
#include "shared/adminbase/dlldlg.h"

#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace peoplex {

namespace {

template <typename W> W *withId(W *widget, int id)
{
    setControlId(widget, id);
    return widget;
}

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
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *form = new QFormLayout(content);
    struct Field
    {
        int id;
        const char *label;
        bool multiLine;
    };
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
        QWidget *box = f.multiLine ? static_cast<QWidget *>(new QPlainTextEdit(content))
                                   : static_cast<QWidget *>(new QLineEdit(content));
        if (f.multiLine)
            box->setMaximumHeight(60);
        setControlId(box, f.id);
        form->addRow(QString::fromLatin1(f.label), box);
    }
    const int links[][2] = {{4051, 4056}, {4058, 4059}, {4063, 4064}, {4079, 4080}};
    for (int i = 0; i < 4; ++i) {
        auto *row = new QHBoxLayout;
        auto *address = withId(new QLineEdit(content), links[i][0]);
        address->setPlaceholderText(QStringLiteral("Address"));
        auto *tip = withId(new QLineEdit(content), links[i][1]);
        tip->setPlaceholderText(QStringLiteral("Tooltip"));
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
    scroll->setWidget(content);
}

// The user property dialog: the controls that the base places on the page
// area and the buttons of the bottom band; the pages arrange them.
void buildUserProperties(QDialog &d)
{
    d.setWindowTitle(text(43, QStringLiteral("User Properties")));
    d.resize(730, 410);
    auto *header = withId(new QLabel(&d), 4069);
    header->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    withId(new QLabel(&d), 4068)->hide(); // the name label: the band ends 8 pixels left of it
    withId(new QLabel(&d), 4060);
    withId(new QWidget(&d), 4097)->hide(); // page-area anchor
    button(&d, 4009, QStringLiteral("Add..."))->hide();
    button(&d, 4010, QStringLiteral("Remove"))->hide();
    auto *ok = button(&d, 1, QStringLiteral("OK"));
    ok->setDefault(true);
    button(&d, 2, QStringLiteral("Cancel"));
    button(&d, 4057, QStringLiteral("Help"));
}

} // namespace

const DlgResources *peoplexResources()
{
    static const DlgResources resources = [] {
        DlgResources r;
        r.mvAddTemplate(4006, buildUserProperties);
        r.mvAddTemplate(4012, buildChangePassword);
        r.mvAddTemplate(4159, buildGeneralPage);
        return r;
    }();
    return &resources;
}

} // namespace peoplex
