// The directory synchronisation dialogs of the users-and-groups node.

#include "modules/users/adsyncdlgs.h"

#include "modules/users/dirsync.h"
#include "modules/users/pxcommon.h"
#include "modules/users/validatedlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "shared/adminbase/vaultinfo.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace peoplex {
namespace {

// Option bits of key 0 and the check box of each.
struct OptionBit
{
    int bit;
    int control;
};
// Bit n of the number stored under key 0 is the state of the box in the same row: 11 is 1 + 2 + 8,
// so bits 0, 1 and 3 tick 4200, 4206 and 4210. Both load() and moSettings() walk this table, so a
// new row also needs a box with that id made in the constructor; without it the lookup in m_boxes
// gives a null pointer.
constexpr OptionBit kOptionBits[] = {{0, 4200}, {1, 4206}, {3, 4210}, {4, 4213}, {5, 4214},
                                     {6, 4216}, {7, 4219}, {8, 4220}, {9, 4005}, {11, 4242}};

// Null when the vault yields no SpMgr, so callers must test the result; they then show defaults or
// skip the write.
SpSettings *settingsOf(VaultInfo *vault)
{
    SpMgr *mgr = spMgr(vault);
    return mgr ? mgr->mpoGetSp<SpSettings>() : nullptr;
}

} // namespace

// Takes leading blanks and tabs, one optional sign and then ASCII digits up to the first other
// character: " -12abc" gives -12, "abc" and "-" give no value, and "99999999999" gives 2147483647.
std::optional<long> goLeadingInteger(const QString &text)
{
    int i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    long long value = 0;
    int digits = 0;
    // The cap is one above the largest 32-bit value, so that 2147483648 after a minus sign still
    // reaches -2147483648; without the sign the clamp below lowers it to 2147483647. Capping at
    // each digit also keeps value * 10 from overflowing, however long the text is. The test
    // against 128 refuses the non-ASCII digits that isDigit() accepts and the subtraction would
    // misread.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i, ++digits)
        value = std::min<long long>(value * 10 + (text[i].unicode() - u'0'), 0x7FFFFFFFLL + 1);
    // A value without digits counts as missing.
    if (digits == 0)
        return std::nullopt;
    if (negative)
        value = -value;
    return long(std::clamp<long long>(value, -0x7FFFFFFFLL - 1, 0x7FFFFFFFLL));
}

// --- CADSyncTuneboxDlg ---------------------------------------------------------

CADSyncTuneboxDlg::CADSyncTuneboxDlg(VaultInfo *vault, QWidget *parent) : QDialog(parent), m_vault(vault)
{
    setObjectName(QStringLiteral("CADSyncTuneboxDlg"));
    setWindowTitle(QStringLiteral("Active Directory Sync Settings"));
    auto *layout = new QVBoxLayout(this);
    // Files the box under its control id, which is how the handlers, load() and moSettings() find
    // it.
    auto addBox = [this](int id, const QString &label, QWidget *parent) {
        auto *box = withId(new QCheckBox(label, parent), id);
        m_boxes.insert(id, box);
        return box;
    };

    // Never shown: load() still sets it, but moSettings() ignores its state.
    auto *enable = addBox(4200, QStringLiteral("Enable Active Directory Sync"), this);
    enable->setVisible(false);
    layout->addWidget(enable);

    auto *groups = withId(new QGroupBox(QStringLiteral("Groups"), this), 4199);
    auto *g = new QGridLayout(groups);
    g->addWidget(addBox(4206, QStringLiteral("Remove groups"), groups), 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Update groups:"), groups), 1, 0, 1, 2);
    g->addWidget(addBox(4210, QStringLiteral("Add users"), groups), 2, 0, 1, 2);
    g->addWidget(addBox(4005, QStringLiteral("Add users not found on the archive server"), groups), 3, 1);
    g->addWidget(withId(new QLabel(QStringLiteral("Copy permissions and settings for new users  from:"), groups), 4211),
                 4, 1);
    m_groupTemplate = withId(new QComboBox(groups), 4212);
    g->addWidget(m_groupTemplate, 5, 1);
    g->addWidget(addBox(4213, QStringLiteral("Remove users from group"), groups), 6, 0, 1, 2);
    g->addWidget(addBox(4214, QStringLiteral("Update users"), groups), 7, 0, 1, 2);
    g->setColumnMinimumWidth(0, 20);
    g->setColumnStretch(1, 1);
    layout->addWidget(groups);

    auto *users = withId(new QGroupBox(QStringLiteral("Users"), this), 4014);
    auto *u = new QGridLayout(users);
    u->addWidget(addBox(4216, QStringLiteral("Add users"), users), 0, 0, 1, 2);
    u->addWidget(addBox(4242, QStringLiteral("Add to groups"), users), 1, 1);
    u->addWidget(withId(new QLabel(QStringLiteral("Copy permissions and settings from:"), users), 4217), 2, 1);
    m_userTemplate = withId(new QComboBox(users), 4218);
    u->addWidget(m_userTemplate, 3, 1);
    u->addWidget(addBox(4219, QStringLiteral("Remove users"), users), 4, 0, 1, 2);
    m_delete = withId(new QRadioButton(QStringLiteral("Delete"), users), 4231);
    m_refuse = withId(new QRadioButton(QStringLiteral("Refuse login"), users), 4232);
    auto *removal = new QButtonGroup(this);
    removal->addButton(m_delete);
    removal->addButton(m_refuse);
    u->addWidget(m_delete, 5, 1);
    u->addWidget(m_refuse, 6, 1);
    u->addWidget(addBox(4220, QStringLiteral("Update users"), users), 7, 0, 1, 2);
    u->setColumnMinimumWidth(0, 20);
    u->setColumnStretch(1, 1);
    layout->addWidget(users);

    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    setControlId(ok, 1);
    ok->setDefault(true);
    auto *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    setControlId(cancel, 2);
    auto *help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    setControlId(help, 57671);
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("ADSyncSettings"), QStringLiteral("Peoplex")); });

    // The clicked signal follows the user's clicks but not setChecked(), so load() has to call the
    // three handlers itself.
    connect(m_boxes[4210], &QCheckBox::clicked, this, [this] { onGroupsAddUsers(); });
    connect(m_boxes[4216], &QCheckBox::clicked, this, [this] { onUsersAddUsers(); });
    connect(m_boxes[4219], &QCheckBox::clicked, this, [this] { onRemoveUsers(); });
    // Comes last because it needs the boxes, both combo boxes and both radio buttons to exist.
    load();
}

int CADSyncTuneboxDlg::DoModal() { return alertpane::prompter().runModal(*this); }

QCheckBox *CADSyncTuneboxDlg::box(int id) const { return m_boxes.value(id); }

void CADSyncTuneboxDlg::load()
{
    // Failed reads show the defaults: everything off, "None".
    QMap<int, SpStr> stored;
    if (SpSettings *settings = settingsOf(m_vault.get()))
        settings->mhGetADSettings(stored);
    // Gives no value both for a missing key and for a text without a leading number, so each use
    // below picks its own default.
    auto value = [&stored](int key) -> std::optional<long> {
        if (!stored.contains(key))
            return std::nullopt;
        return goLeadingInteger(QString(stored.value(key)));
    };

    if (SpUserMgr *mgr = userMgr(m_vault.get())) {
        Lst<SpuLightData *> read;
        mgr->mhGetUsers(read, 0, true);
        // Each record is deleted once its id and name are copied, so the pointers in the list must
        // not be used after this loop.
        for (SpuLightData *user : read) {
            m_users.append({user->mlID, QString(user->moName)});
            delete user;
        }
    }
    // Both lists start with None under id 0, which is also what moSettings() writes when no user
    // is chosen.
    for (QComboBox *combo : {m_groupTemplate, m_userTemplate}) {
        combo->addItem(QStringLiteral("None"), qlonglong(0));
        for (const auto &[id, name] : m_users)
            combo->addItem(name, qlonglong(id));
    }
    // A missing id, 0 and the id of a user who is not in the list all select None; for the last,
    // findData() returns -1. The lists must be filled before this runs.
    auto select = [](QComboBox *combo, std::optional<long> id) {
        const int index = id && *id != 0 ? combo->findData(qlonglong(*id)) : 0;
        combo->setCurrentIndex(index < 0 ? 0 : index);
    };
    select(m_groupTemplate, value(1));
    select(m_userTemplate, value(2));

    // Key 4 holds 0 for Delete, -1 for no removal and another number for Refuse login. With -1 or
    // no value neither button is checked here, and onRemoveUsers() picks Delete if its box is
    // ticked.
    const std::optional<long> removal = value(4);
    if (removal && *removal != -1)
        (*removal != 0 ? m_refuse : m_delete)->setChecked(true);

    const long bits = value(0).value_or(0);
    for (const OptionBit &option : kOptionBits)
        m_boxes[option.control]->setChecked((bits >> option.bit) & 1);
    // These must follow the selections and ticks above, because they read the boxes and reset what
    // depends on them. A stored group template of 57 with bit 3 clear therefore ends up as None,
    // and OK then stores 0.
    onGroupsAddUsers();
    onUsersAddUsers();
    onRemoveUsers();
}

// Switching the option off returns the template to None, so moSettings() writes 0 for it. Box 4005
// is only disabled: it keeps its tick, and moSettings() still stores that tick.
void CADSyncTuneboxDlg::onGroupsAddUsers()
{
    const bool on = m_boxes[4210]->isChecked();
    m_groupTemplate->setEnabled(on);
    m_boxes[4005]->setEnabled(on);
    if (!on)
        m_groupTemplate->setCurrentIndex(0);
}

// Works like onGroupsAddUsers() for the Users group: 4242 keeps its tick while disabled, and the
// template falls back to None.
void CADSyncTuneboxDlg::onUsersAddUsers()
{
    const bool on = m_boxes[4216]->isChecked();
    m_userTemplate->setEnabled(on);
    m_boxes[4242]->setEnabled(on);
    if (!on)
        m_userTemplate->setCurrentIndex(0);
}

// A ticked box needs one way of removal, so Delete is chosen when there is none yet. Unticking
// leaves the radio choice in place for the next tick; until then moSettings() writes -1.
void CADSyncTuneboxDlg::onRemoveUsers()
{
    const bool on = m_boxes[4219]->isChecked();
    m_delete->setEnabled(on);
    m_refuse->setEnabled(on);
    if (on && !m_delete->isChecked() && !m_refuse->isChecked())
        m_delete->setChecked(true);
}

// Builds the same keys that load() reads. With 4206, 4213 and 4219 ticked, Refuse login chosen and
// no templates, key 0 is 1 + 2 + 16 + 128 = 147, keys 1 and 2 are 0 and key 4 is 1.
QMap<int, QString> CADSyncTuneboxDlg::moSettings() const
{
    // Bit 0 starts as set and the loop skips it, so OK saves it as on whatever was stored before.
    long bits = 1;
    for (const OptionBit &option : kOptionBits)
        if (option.bit != 0 && m_boxes[option.control]->isChecked())
            bits |= 1L << option.bit;
    QMap<int, QString> map;
    map.insert(0, QString::number(bits));
    map.insert(1, QString::number(m_groupTemplate->currentData().toLongLong()));
    map.insert(2, QString::number(m_userTemplate->currentData().toLongLong()));
    long removal = -1;
    if (m_boxes[4219]->isChecked() && (m_delete->isChecked() || m_refuse->isChecked()))
        removal = m_refuse->isChecked() ? 1 : 0;
    map.insert(4, QString::number(removal));
    return map;
}

void CADSyncTuneboxDlg::accept()
{
    // A failed write closes the dialog all the same.
    if (SpSettings *settings = settingsOf(m_vault.get())) {
        QMap<int, SpStr> stored;
        const QMap<int, QString> map = moSettings();
        for (auto it = map.begin(); it != map.end(); ++it)
            stored.insert(it.key(), it.value());
        settings->mhSetADSettings(stored);
    }
    QDialog::accept();
}

} // namespace peoplex

// --- Property mapping --------------------------------------------------------

namespace peoplex {
namespace {

struct MappableProperty
{
    // Goes to fileText() for the displayed name, and isUserDataProperty() picks its properties by
    // it.
    std::uint32_t id;
    const char *name;
    const char *attribute;
};
// The order here is the order of the property list in the grid. Email2 and Email3 share an
// attribute, so an attribute does not identify a property; accept() stores a different default for
// Email3.
constexpr MappableProperty kProperties[] = {
    {279, "First name", "givenName"},
    {304, "Initials", "initials"},
    {280, "Last name", "sn"},
    {281, "Middle name", "middleName"},
    {282, "Prefix", "personalTitle"},
    {283, "Suffix", "generationQualifier"},
    {284, "Email", "mail"},
    {285, "Email2", "proxyAddresses"},
    {286, "Email3", "proxyAddresses"},
    {305, "User data", "Userdata"},
    {287, "User data2", "Userdata2"},
    {288, "User data3", "Userdata3"},
    {289, "Work phone", "telephoneNumber"},
    {290, "Home phone", "homePhone"},
    {291, "Mobile phone", "mobile"},
    {292, "Company", "company"},
    {293, "Department", "department"},
    {294, "Job title", "title"},
    {295, "Office", "physicalDeliveryOfficeName"},
    {296, "Address", "streetAddress"},
    {297, "Zip code", "postalcode"},
    {298, "City", "l"},
    {299, "State", "st"},
    {300, "Country", "co"},
    {303, "Full name", "displayName"},
};

// The grid holds the text returned here, so a search of the table by name must compare with this
// result and not with p.name.
QString propertyName(const MappableProperty &p)
{
    return fileText(QStringLiteral("Formwright"), p.id, QString::fromLatin1(p.name));
}

QString mapText(std::uint32_t id, const char *english)
{
    return sectionText(QStringLiteral("ADPropMapDlg"), id, QString::fromLatin1(english));
}
// Also serves as a marker: checkMapping() and accept() skip a row whose first column holds this
// text.
QString placeholderText() { return mapText(4, "<Click to add a property>"); }
QString noneText() { return mapText(8, "<None>"); }
QString doNotMapText() { return mapText(10, "<Do not map property>"); }

// The stored form of an unmapped property. The grid shows doNotMapText() instead; the constructor
// translates one way and accept() the other, so what is stored does not depend on the displayed
// wording.
const QString kDoNotMap = QStringLiteral("DoNotMapProperty");

// The three user-data properties show no default attribute.
bool isUserDataProperty(const QString &property)
{
    for (std::uint32_t id : {305u, 287u, 288u})
        for (const MappableProperty &p : kProperties)
            if (p.id == id && propertyName(p) == property)
                return true;
    return false;
}

// Only for the middle column. For "User data2" the grid shows the none text, while accept() stores
// Userdata2 as the default.
QString defaultShownFor(const QString &property)
{
    return isUserDataProperty(property) ? noneText() : goAdDefaultAttribute(property);
}

// The in-place editors of the grid: a drop-down list for the property, an
// editable combo box for the attribute.
class MappingDelegate : public QStyledItemDelegate
{
public:
    explicit MappingDelegate(CADPropMapDlg *dialog) : QStyledItemDelegate(dialog), m_dialog(dialog) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        if (index.column() != 0 && index.column() != 2)
            return nullptr;
        auto *combo = new QComboBox(parent);
        combo->setObjectName(index.column() == 0 ? QStringLiteral("InPlaceCombo0") : QStringLiteral("InPlaceCombo2"));
        combo->setEditable(index.column() == 2);
        QStringList choices = m_dialog->moChoices(index.column());
        // The choices for column 0 leave out the properties already in the grid, this row's own
        // among them. It is added back here; otherwise opening and closing the editor would find
        // no entry and turn the row into a placeholder. In column 2 this adds the attribute
        // already mapped.
        const QString current = index.data().toString();
        if (!current.isEmpty() && !choices.contains(current) && current != placeholderText())
            choices.append(current);
        combo->addItems(choices);
        combo->setMaxVisibleItems(std::min<int>(int(choices.size()) + 1, 11));
        if (index.column() == 0)
            combo->setPlaceholderText(placeholderText());
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        const QString current = index.data().toString();
        // This is -1 for the placeholder, which createEditor() keeps out of the list. Nothing is
        // then selected, and if the user picks nothing, setModelData() passes an empty text that
        // brings the placeholder back.
        const int at = combo->findText(current);
        if (combo->isEditable())
            combo->setEditText(current);
        else
            combo->setCurrentIndex(at);
    }
    // Writes through the dialog and not the model, because a chosen property must also refresh the
    // default in column 1.
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        if (index.column() == 0)
            m_dialog->mvOnPropertyChosen(index.row(), combo->currentText());
        else
            m_dialog->mvOnAttributeTyped(index.row(), combo->currentText());
    }

private:
    CADPropMapDlg *m_dialog;
};

} // namespace

// A property that is not in the table is returned unchanged, as its own attribute name.
QString goAdDefaultAttribute(const QString &property)
{
    for (const MappableProperty &p : kProperties)
        if (propertyName(p) == property)
            return QString::fromLatin1(p.attribute);
    return property;
}

QStringList goMappableProperties()
{
    QStringList names;
    for (const MappableProperty &p : kProperties)
        names.append(propertyName(p));
    return names;
}

// What the worker reads and the dialog checks against: written by the
// worker, read by the dialog only after the worker has ended.
struct CADPropMapDlg::Schema
{
    // No lock guards the set, so the worker must be joined before it is read. Lookups have to
    // lower the case of their text as well.
    QSet<QString> textAttributes; // lower case
    std::atomic<bool> stop {false};
    // Set after the last insert, and also after a failed or stopped read: it tells that the
    // gathering is over, not that names were found.
    std::atomic<bool> read {false};
    QPointer<CADValidateUsersDlg> waiting; // user-interface thread only
};

CADPropMapDlg::CADPropMapDlg(VaultInfo *vault, QWidget *parent)
    : QDialog(parent)
    , m_vault(vault)
    , m_schema(std::make_shared<Schema>())
{
    setObjectName(QStringLiteral("ADPropMapDlg"));
    // The worker reads which directory attributes hold text while the
    // administrator edits.
    AdServerQuery query;
    query.mvSetVault(vault);
    // The worker holds its own copy of the query and a share of the schema but not the dialog, so
    // it touches no member or widget from its thread.
    m_worker = std::thread([query, schema = m_schema]() mutable {
        QStringList names;
        query.mhGetAdTextAttributes(names); // a failure leaves the list empty
        for (const QString &name : std::as_const(names)) {
            if (schema->stop.load())
                break;
            schema->textAttributes.insert(name.toLower());
        }
        schema->read.store(true);
        // Posted to the application object so that it runs on the user-interface thread, where the
        // waiting dialog may be touched. It can run after this dialog has gone; the captured share
        // keeps the schema alive, and waiting is null by then.
        QMetaObject::invokeMethod(
            qApp,
            [schema] {
                if (schema->waiting && schema->waiting->isVisible())
                    schema->waiting->mvEndValidation(false);
            },
            Qt::QueuedConnection);
    });

    setWindowTitle(mapText(1, "Active Directory Property Mapping"));
    auto *layout = new QVBoxLayout(this);
    m_grid = new QTableWidget(0, 3, this);
    setControlId(m_grid, 4008);
    m_grid->setHorizontalHeaderLabels(
        {mapText(2, "Tarnwick Zef"), mapText(7, "Default Mapping"), mapText(3, "Active Directory")});
    m_grid->horizontalHeader()->setSortIndicatorShown(false);
    m_grid->horizontalHeader()->setSectionsClickable(false);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked
                            | QAbstractItemView::EditKeyPressed);
    // The grid does not take ownership of its delegate; the dialog, as its parent, deletes it.
    m_grid->setItemDelegate(new MappingDelegate(this));
    // Mouse presses reach the viewport and not the table widget, so the filter has to sit there.
    m_grid->viewport()->installEventFilter(this);
    layout->addWidget(m_grid, 1);

    auto *row = new QHBoxLayout;
    auto *remove = new QPushButton(QStringLiteral("Delete"), this);
    setControlId(remove, 4233);
    row->addWidget(remove);
    row->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1);
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, 2);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    setControlId(help, 4056);
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addWidget(help);
    layout->addLayout(row);
    connect(remove, &QPushButton::clicked, this, [this] { mvDeleteSelected(); });
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("ADPropMapDlg"), QStringLiteral("Peoplex")); });
    setSizeGripEnabled(true);
    resize(620, 420);

    // A failed read shows an empty grid.
    Lst<SpADPropertyMap> stored;
    if (SpSettings *settings = settingsOf(vault))
        settings->mhGetADPropertyMapping(stored);
    for (const SpADPropertyMap &m : stored) {
        const QString property(m.moProperty);
        const QString defaultAttribute(m.moDefaultAttribute);
        const QString mapped(m.moMappedAttribute);
        // Keeps the three strings as they were stored, before they are changed for display,
        // because accept() compares its rebuilt records with them.
        m_loaded.append({property, defaultAttribute, mapped});
        QString shown = defaultAttribute;
        if (isUserDataProperty(property))
            shown = noneText();
        else if (defaultAttribute == QLatin1String("proxyAddresses1"))
            shown = QStringLiteral("proxyAddresses");
        addRow(property, shown, mapped.compare(kDoNotMap, Qt::CaseInsensitive) == 0 ? doNotMapText() : mapped);
    }
    addPlaceholder();
    setColumnWidths();
}

// Destroying a std::thread that is still joinable terminates the program, so the worker has to be
// joined here at the latest.
CADPropMapDlg::~CADPropMapDlg() { stopWorker(); }

int CADPropMapDlg::DoModal() { return alertpane::prompter().runModal(*this); }

// The worker looks at the flag only between names, so the join can wait until its directory query
// has returned. Calling this again is harmless, since a joined thread is no longer joinable.
void CADPropMapDlg::stopWorker()
{
    m_schema->stop.store(true);
    if (m_worker.joinable())
        m_worker.join();
}

// Unlike stopWorker(), lets the worker go through all names before the join.
void CADPropMapDlg::mvWaitForSchema()
{
    if (m_worker.joinable())
        m_worker.join();
}

bool CADPropMapDlg::mbSchemaRead() const { return m_schema->read.load(); }

// Fills all three columns of the row; checkMapping(), accept() and the methods that change a cell
// use item() without a null test and depend on this.
void CADPropMapDlg::addRow(const QString &property, const QString &defaultShown, const QString &mapped)
{
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    m_grid->setItem(row, 0, new QTableWidgetItem(property));
    auto *fixed = new QTableWidgetItem(defaultShown);
    fixed->setFlags(fixed->flags() & ~Qt::ItemIsEditable);
    fixed->setForeground(QColor(160, 160, 160));
    m_grid->setItem(row, 1, fixed);
    m_grid->setItem(row, 2, new QTableWidgetItem(mapped));
}

void CADPropMapDlg::addPlaceholder() { addRow(placeholderText(), QString(), QString()); }

void CADPropMapDlg::setColumnWidths()
{
    // A grid 600 pixels wide gets columns of 200, 195 and 200.
    const int w = m_grid->width() / 3;
    m_grid->setColumnWidth(0, w);
    m_grid->setColumnWidth(1, w - 5);
    m_grid->setColumnWidth(2, w);
}

void CADPropMapDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    setColumnWidths();
}

bool CADPropMapDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // The position is relative to the viewport, as indexAt() expects. The event is still
        // passed on, so the grid handles the press as usual.
        if (!m_grid->indexAt(press->position().toPoint()).isValid())
            mvClickBelowRows();
    }
    return QDialog::eventFilter(watched, event);
}

// A property already shown in a row is not offered again, so choosing from the list cannot map it
// twice. Column 2 offers one fixed choice; other attributes are typed.
QStringList CADPropMapDlg::moChoices(int column) const
{
    if (column == 2)
        return {doNotMapText()};
    if (column != 0)
        return {};
    QSet<QString> shown;
    for (int r = 0; r < m_grid->rowCount(); ++r)
        if (const QTableWidgetItem *item = m_grid->item(r, 0))
            shown.insert(item->text());
    QStringList free;
    for (const QString &name : goMappableProperties())
        if (!shown.contains(name))
            free.append(name);
    return free;
}

void CADPropMapDlg::mvOnPropertyChosen(int row, const QString &property)
{
    if (row < 0 || row >= m_grid->rowCount())
        return;
    // The editor was closed with nothing chosen; the other two columns stay as they are.
    if (property.isEmpty()) {
        m_grid->item(row, 0)->setText(placeholderText());
        return;
    }
    m_grid->item(row, 0)->setText(property);
    // A stored property that is not in the table keeps the default it was loaded with.
    if (goMappableProperties().contains(property))
        m_grid->item(row, 1)->setText(defaultShownFor(property));
}

void CADPropMapDlg::mvOnAttributeTyped(int row, const QString &attribute)
{
    if (row >= 0 && row < m_grid->rowCount())
        m_grid->item(row, 2)->setText(attribute);
}

void CADPropMapDlg::mvDeleteSelected()
{
    // The current row can remain set when nothing is selected, so the selection is tested too
    // before a row is removed.
    const int row = m_grid->currentRow();
    if (row >= 0 && m_grid->selectionModel()->isRowSelected(row, QModelIndex()))
        m_grid->removeRow(row);
}

void CADPropMapDlg::mvClickBelowRows()
{
    // A new row is added only when the last one is in use, so repeated clicks do not pile up
    // placeholders. A grid whose rows were all deleted has no last item to read and gets one at
    // once.
    const int last = m_grid->rowCount() - 1;
    if (last < 0 || m_grid->item(last, 0)->text() != placeholderText())
        addPlaceholder();
}

// On failure lists the offending properties in one message and returns false, which makes accept()
// leave the dialog open for corrections.
bool CADPropMapDlg::checkMapping()
{
    if (!m_schema->read.load()) {
        // Wait for the worker behind the waiting dialog; the worker ends it.
        CADValidateUsersDlg waiting(false, nullptr);
        waiting.mvSetProperties(true);
        waiting.mvSetRunning();
        // Must be set before read is tested again. The worker sets read first and posts its
        // closing call afterwards, and that call cannot run until this thread is back in an event
        // loop. So either the test below sees read and no dialog opens, or the call arrives during
        // runModal() and finds the dialog.
        m_schema->waiting = &waiting;
        int result = 1;
        if (!m_schema->read.load())
            result = alertpane::prompter().runModal(waiting);
        // The waiting dialog lives in this block, so a closing call that arrives later must find
        // no pointer to it.
        m_schema->waiting = nullptr;
        if (result == 1)
            mvWaitForSchema();
        else
            stopWorker();
    }
    // Needed even when read was already set, because the flag is raised before the thread ends;
    // after the join nothing writes to the set while the loop reads it.
    mvWaitForSchema();
    m_invalid.clear();
    QString list;
    const QString doNotMap = doNotMapText();
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        const QString property = m_grid->item(r, 0)->text();
        if (property.isEmpty() || property == placeholderText())
            continue;
        const QString mapped = m_grid->item(r, 2)->text();
        // Case does not matter: "Mail" is looked up as "mail". An empty attribute is invalid, so
        // leaving a property unmapped takes the explicit do-not-map text.
        const bool valid = !mapped.isEmpty()
            && (m_schema->textAttributes.contains(mapped.toLower())
                || mapped.compare(doNotMap, Qt::CaseInsensitive) == 0);
        if (valid)
            continue;
        m_invalid.append(property);
        // Both values go into one arg() call, so a percent sign followed by a digit in the
        // property name is not taken for a placeholder.
        list += QStringLiteral("\n %1 - '%2'").arg(property, mapText(9, "InvalidTypeAttribute"));
    }
    if (m_invalid.isEmpty())
        return true;
    messageBox(text(238, QStringLiteral("The following properties are mapped to invalid attribute data types.")) + list,
               MB_OK | MB_ICONINFORMATION, this);
    return false;
}

void CADPropMapDlg::accept()
{
    Lst<SpADPropertyMap> mapping;
    QList<QStringList> records;
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        const QString property = m_grid->item(r, 0)->text();
        if (property.isEmpty() || property == placeholderText())
            continue;
        // Reverses the constructor's display change. Without it, a row loaded with proxyAddresses1
        // would differ from its record in m_loaded and count as changed.
        const QString defaultAttribute = property.compare(QLatin1String("Email3"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("proxyAddresses1")
            : goAdDefaultAttribute(property);
        const QString column2 = m_grid->item(r, 2)->text();
        const QString mapped = column2.compare(doNotMapText(), Qt::CaseInsensitive) == 0 ? kDoNotMap : column2;
        records.append({property, defaultAttribute, mapped});
        mapping.AddTail({property, defaultAttribute, mapped});
    }
    // The order of rows does not count: the mapping is unchanged when the number of records is
    // equal and each one is found in m_loaded. It then closes without a check or a write.
    bool unchanged = records.size() == m_loaded.size();
    for (const QStringList &record : std::as_const(records))
        unchanged = unchanged && m_loaded.contains(record);
    if (unchanged) {
        stopWorker();
        QDialog::accept();
        return;
    }
    SpSettings *settings = settingsOf(m_vault.get());
    // No row is in use, so there is no attribute to check. The empty list is written with true as
    // the second argument, where the normal write below passes false.
    if (records.isEmpty()) {
        stopWorker();
        if (settings)
            settings->mhSetADPropertyMapping(mapping, true);
        QDialog::accept();
        return;
    }
    // A successful check has already joined the worker, so no stopWorker() is needed after it.
    if (!checkMapping())
        return;
    // A failed write closes the dialog all the same.
    if (settings)
        settings->mhSetADPropertyMapping(mapping, false);
    QDialog::accept();
}

} // namespace peoplex
