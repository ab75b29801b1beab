/*
 * Builds the controls of the module's two dialogs in code and registers each builder under a
 * template number. A dialog class passes that number with seekwellResources() to its base class
 * and later finds the controls by the ids given here. The builders make no connections; that is
 * left to each OnInitDialog, so an id changed here must be changed there too.
 */
#include "modules/maintenance/seekwell/swresources.h"

#include "outside/wordhall/controlid.h"
#include "shared/adminbase/dlldlg.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace seekwell {

namespace {

// The buttons belong to the dialog, but the returned layout has no parent yet; the caller's
// addLayout takes it over.
QHBoxLayout *okCancelHelp(QDialog &d)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = withId(new QPushButton(QStringLiteral("OK"), &d), 1);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Cancel"), &d), 2));
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Help"), &d), 57671));
    return buttons;
}

// Indexing settings: the on/off switch, the technology, the path table.
void buildIndexing(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Indexing"));
    d.resize(520, 360);
    auto *outer = new QVBoxLayout(&d);
    outer->addWidget(withId(new QCheckBox(QStringLiteral("&Index archives"), &d), 1000));
    auto *group = withId(new QGroupBox(QStringLiteral("Archive paths"), &d), 1010);
    auto *inner = new QVBoxLayout(group);
    auto *kinds = new QHBoxLayout;
    // Both radio buttons have the group box as parent, which is what makes Qt treat them as
    // exclusive.
    kinds->addWidget(withId(new QRadioButton(QStringLiteral("Indexing Service"), group), 1017));
    kinds->addWidget(withId(new QRadioButton(QStringLiteral("Database Server Search"), group), 1018));
    kinds->addStretch(1);
    inner->addLayout(kinds);
    auto *list = withId(new QTreeWidget(group), 1001);
    list->setRootIsDecorated(false);
    list->setColumnCount(2);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // With this policy the list emits customContextMenuRequested, which OnInitDialog answers with
    // the edit menu.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    inner->addWidget(list, 1);
    inner->addWidget(withId(new QLabel(QStringLiteral("Double-click a row to edit its path."), group), 1019));
    outer->addWidget(group, 1);
    outer->addLayout(okCancelHelp(d));
}

// One archive folder's path as the index server or the SQL Server sees it.
void buildSetPath(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Path"));
    d.resize(480, 300);
    auto *grid = new QGridLayout(&d);
    auto *explanation = withId(new QLabel(&d), 1014);
    explanation->setWordWrap(true);
    grid->addWidget(explanation, 0, 0, 1, 3);
    grid->addWidget(withId(new QLabel(QStringLiteral("Archive path:"), &d), 1008), 1, 0);
    auto *archive = withId(new QLineEdit(&d), 1002);
    // The archive path is shown for orientation only; mbCheck never reads it back.
    archive->setReadOnly(true);
    grid->addWidget(archive, 1, 1, 1, 2);
    grid->addWidget(withId(new QLabel(QStringLiteral("Path from index server:"), &d), 1009), 2, 0);
    grid->addWidget(withId(new QLineEdit(&d), 1003), 2, 1);
    grid->addWidget(withId(new QPushButton(QStringLiteral("&Browse..."), &d), 1006), 2, 2);
    const struct
    {
        int label;
        int edit;
        const char *caption;
        bool secret;
    } fields[] = {
        {1011, 1004, "&User:", false}, {1012, 1005, "&Password:", true}, {1013, 1007, "&Confirm password:", true}};
    // The three account fields take grid rows 3 to 5, so row ends at 6: that row takes up the
    // spare height, and the buttons go into row 7.
    int row = 3;
    for (const auto &f : fields) {
        auto *caption = withId(new QLabel(QString::fromLatin1(f.caption), &d), f.label);
        grid->addWidget(caption, row, 0);
        auto *box = withId(new QLineEdit(&d), f.edit);
        // The ampersand shortcut in a label moves the focus only when the label has a buddy.
        caption->setBuddy(box);
        if (f.secret)
            box->setEchoMode(QLineEdit::Password);
        grid->addWidget(box, row, 1, 1, 2);
        ++row;
    }
    grid->setRowStretch(row, 1);
    grid->addLayout(okCancelHelp(d), row + 1, 0, 1, 3);
}

} // namespace

const DlgResources *seekwellResources()
{
    // Built once, on the first call, and kept until the program ends, so the returned pointer
    // stays valid for every dialog.
    static const DlgResources resources = [] {
        DlgResources r;
        // These numbers must equal kTemplate in IndexingTuneboxDlg and CSetPathDlg.
        r.mvAddTemplate(1001, buildIndexing);
        r.mvAddTemplate(1002, buildSetPath);
        return r;
    }();
    return &resources;
}

} // namespace seekwell
