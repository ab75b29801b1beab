/*
 * Lists the secondary servers of a vault whose database is on PostgreSQL and lets the user add,
 * edit and delete them. The toolbar's commands lead to DatabaseDlg, which reads a server's members
 * and lag, hands them to the modal editor DbReplicaAddGroups and, after OK, writes the result
 * through SpDbReplicas and updates the row. The editor must have its name, members and lag before
 * it is shown, because it fills its controls once, on the first show. It accepts a server only
 * after a connection to it has succeeded. Connection test and server search can be replaced from
 * outside through two functions guarded by one mutex.
 */
#include "modules/replication/storemeter/dbreplicas.h"

#include "modules/replication/storemeter/smcommon.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "platform/hresult_codes.h"
#include "platform/lst.h"
#include "platform/text.h"
#include "shared/adminbase/lumobarwindow.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonloader.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace storemeter {

namespace {

// Guards both functions below. They are copied out under the lock and called after it is released,
// so a slow connection attempt does not hold up a setter.
QMutex g_seamMutex;
std::function<HRESULT(const SpConnectInfo &)> g_tester;
std::function<QStringList()> g_finder;

// The same number can stand for different texts in the list and in the editor, as 189 does here,
// so the helper must match the dialog the text belongs to.
QString listText(int id, const char *english)
{
    return textOf("Storemeter", std::uint32_t(id), english, "DatabaseDlg");
}

QString editorText(int id, const char *english)
{
    return textOf("Storemeter", std::uint32_t(id), english, "DbReplicaAddGroups");
}

// The secondary servers are handled through the vault's manager at index 1. A null vault gives a
// null manager, so callers have one check to make.
SpMgr *secondManager(VaultInfo *vault) { return vault ? vault->mpoGetSpMgr(1) : nullptr; }

// The backend's own form of a server name, for comparing names that reach
// the same server text.
QString comparable(const QString &name) { return goSecondaryServerText(name.trimmed()).toCaseFolded(); }

// A toolbar button: its picture beside its text; its click posts the
// command to the toolbar's window.
RefPtr<Lumo::Button> barButton(int command, const hs::IconHandle &picture, const QString &text, QRgb colour,
                               const QString &face, int height, int weight)
{
    // The picture is asked for at the size the current DPI calls for, and width and height use the
    // same number.
    const int size = CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
    RefPtr<Lumo::Icon> icon(new Lumo::Icon(picture, size, size, true, 0, 0, false, 0, QString(), 3, 0));
    RefPtr<Lumo::Text> label(
        new Lumo::Text(text, colour, nullptr, 0xFFFDC237, 0xFF8D8D8D, 0, 0, height, weight, 0, 0, false, face));
    RefPtr<Lumo::Pair> content(new Lumo::Pair(icon, label, 3, false, 3));
    // The command number given here is what the toolbar window's command handler receives on a
    // click.
    RefPtr<Lumo::Callback> click(new Lumo::Callback(command));
    return RefPtr<Lumo::Button>(new Lumo::Button(content, click, text, 0, 0, 0, 0, false, 3));
}

// The toolbar's height: the toolbar button size plus 4 pixels.
int barHeight() { return CDPIHelper::get()->getToolbarButtonSizeExp() + 4; }

void enableButton(Lumo::BarWindow *bar, Lumo::Button *button, bool enabled)
{
    // The enabled state is kept in the button's callback and not in a widget. A button already in
    // the wanted state is left alone, which saves a repaint on each selection change.
    const RefPtr<Lumo::Callback> click = button->moGetCallback();
    if (!click || click->mbIsDisabled() == !enabled)
        return;
    click->setDisabled(!enabled);
    bar->update();
}

hs::IconHandle libraryPicture(int id) { return ghLoadWfIcon(WfIconID(id), 1, 0x8000, 16, 16); }
hs::IconHandle namedPicture(const char *name) { return ghLoadWfPngIconAsPerDPI(QString::fromLatin1(name), 3); }
QIcon namedIcon(const char *name) { return namedPicture(name).icon(); }

// The PostgreSQL servers of this computer, from the socket files in the
// usual socket folders.
QStringList localServers()
{
    QStringList found;
    for (const QString &folder : {QStringLiteral("/var/run/postgresql"), QStringLiteral("/tmp")}) {
        // Socket files count as system files for QDir, and a leading dot makes them hidden, so
        // both filters are needed to see them.
        const QStringList sockets = QDir(folder).entryList({QStringLiteral(".s.PGSQL.*")}, QDir::System | QDir::Hidden);
        for (const QString &socket : sockets) {
            bool ok = false;
            // The port is what follows the last dot: .s.PGSQL.5432 gives 5432 and so
            // localhost:5432. The lock file .s.PGSQL.5432.lock also matches the pattern, but
            // "lock" is no number and is skipped.
            const int port = socket.mid(socket.lastIndexOf(QLatin1Char('.')) + 1).toInt(&ok);
            if (ok && port > 0)
                found << QStringLiteral("localhost:%1").arg(port);
        }
    }
    // A server may have a socket in both folders, which would list the same port twice.
    found.removeDuplicates();
    return found;
}

// Only the result matters: the manager is local, and its reference is given up on return.
HRESULT tryConnection(const SpConnectInfo &info)
{
    RefPtr<SpMgr> mgr(new SpMgr);
    return mgr->mhCreate(SpDbType_Database, info);
}

} // namespace

// An empty function brings back the built-in test, since the caller falls back to tryConnection
// when none is set.
void gvSetConnectionTester(std::function<HRESULT(const SpConnectInfo &)> tester)
{
    QMutexLocker lock(&g_seamMutex);
    g_tester = std::move(tester);
}

// As with the tester, an empty function means the built-in search of the local socket folders.
void gvSetServerFinder(std::function<QStringList()> finder)
{
    QMutexLocker lock(&g_seamMutex);
    g_finder = std::move(finder);
}

bool gbSupportsSecondaries(VaultInfo *vault)
{
    SpConnectInfo info;
    SpMgr *mgr = secondManager(vault);
    return mgr && mgr->mbGetConnectInfo(info)
        && QString(info.moServer).startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive);
}

QString goSecondaryServerText(const QString &name)
{
    if (name.contains(QLatin1String("://")))
        return name;
    return QStringLiteral("postgresql://") + name;
}

// ---------------------------------------------------------------- members dialog

bool gbShowMembersDlg(const QString &title, const QString &prompt, std::vector<MemberInfo> &members, SpMgr *mgr,
                      QWidget *owner)
{
    // Every user and group of the vault, groups first, each by name.
    struct Entry
    {
        // 0 is a user and 1 is a group, the same values that MemberInfo uses.
        int kind;
        int id;
        QString name;
        QString second;
    };
    std::vector<Entry> entries;
    // Without a manager the list stays empty, but the dialog is still shown. Users and groups are
    // read independently, so a failure of one read does not stop the other.
    if (SpUserMgr *users = mgr ? mgr->mpoGetSp<SpUserMgr>() : nullptr) {
        AutoLst<SpuLightData> list;
        if (SUCCEEDED(users->mhGetUsers(list, 0)))
            for (LstPos p = list.GetHeadPosition(); p;) {
                const SpuLightData *u = list.GetNext(p);
                entries.push_back({0, int(u->mlID), QString(u->moName), QString(u->moFullName)});
            }
        AutoLst<SpuLightData> groups;
        if (SUCCEEDED(users->mhGetGroups(groups)))
            for (LstPos p = groups.GetHeadPosition(); p;) {
                const SpuLightData *g = groups.GetNext(p);
                entries.push_back({1, int(g->mlID), QString(g->moName), QString()});
            }
    }
    // The kinds are compared in descending order, which puts groups (1) before users (0). Within a
    // kind, case does not matter.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.kind != b.kind)
            return a.kind > b.kind;
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("AddUserGroupDlg"));
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(withId(new QLabel(prompt, &dialog), 1001));
    auto *list = withId(new QListWidget(&dialog), 1002);
    layout->addWidget(list);
    // Kind and id together form the key, because the id alone does not tell a user from a group.
    std::set<std::pair<int, int>> chosen;
    for (const MemberInfo &m : members)
        chosen.insert({m.kind, m.id});
    const QIcon userIcon = namedIcon("PNG_USER"), groupIcon = namedIcon("PNG_GROUPS");
    for (const Entry &e : entries) {
        // Both parts go in with a single arg call, so a percent sign followed by a digit in a name
        // is not taken for a placeholder.
        const QString shown = e.second.isEmpty() ? e.name : QStringLiteral("%1 (%2)").arg(e.name, e.second);
        auto *item = new QListWidgetItem(e.kind ? groupIcon : userIcon, shown, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(chosen.count({e.kind, e.id}) ? Qt::Checked : Qt::Unchecked);
        // The key travels with the row, so reading the ticks back does not depend on the shown
        // text or the row's position.
        item->setData(Qt::UserRole, e.kind);
        item->setData(Qt::UserRole + 1, e.id);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // On Cancel the caller's members are left as they were.
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted)
        return false;
    std::set<std::pair<int, int>> ticked;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            ticked.insert({list->item(i)->data(Qt::UserRole).toInt(), list->item(i)->data(Qt::UserRole + 1).toInt()});
    // Members that are still ticked come first, with their own records and in their old order, and
    // newly ticked entries follow. With B as the only member and A and B ticked, the result is B,
    // A. The set done lets each key in once, so duplicates in the input disappear here.
    std::vector<MemberInfo> out;
    std::set<std::pair<int, int>> done;
    for (const MemberInfo &m : members)
        if (ticked.count({m.kind, m.id}) && done.insert({m.kind, m.id}).second)
            out.push_back(m);
    for (const Entry &e : entries)
        if (ticked.count({e.kind, e.id}) && done.insert({e.kind, e.id}).second)
            out.push_back(MemberInfo {e.id, e.name, e.second, e.kind});
    members = std::move(out);
    return true;
}

// ---------------------------------------------------------------- the list

DatabaseList::DatabaseList(QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setColumnCount(4);
    setHeaderLabels({listText(184, "Server Name"), listText(185, "Users/Groups"),
                     listText(186, "Current Lag from Primary (in seconds)"),
                     listText(187, "Lag from Primary (in minutes)")});
    // Sorting stays switched on, so a row moves by itself when its name in column 0 is set.
    sortByColumn(0, Qt::AscendingOrder);
    setSortingEnabled(true);
}

// Returns the row and not its index, since sorting may place it anywhere. The list owns the row.
QTreeWidgetItem *DatabaseList::mpoAddRow(const QString &name)
{
    auto *row = new QTreeWidgetItem({name});
    addTopLevelItem(row); // takes its sorted place
    return row;
}

// Without a manager the old rows stay. Once there is one, the list is cleared before the servers
// are read, so a failed read leaves it empty and not out of date.
void DatabaseList::mvFill()
{
    SpMgr *mgr = secondManager(m_vault);
    if (!mgr)
        return;
    clear();
    SpDbReplicas *replicas = mgr->mpoGetSp<SpDbReplicas>();
    std::vector<dbSecondaryInfo> servers;
    if (!replicas || FAILED(replicas->mhGetSecondaries(servers)))
        return;
    for (const dbSecondaryInfo &s : servers) {
        // Only column 0 takes part in the sorting, so filling the other columns does not move the
        // row.
        QTreeWidgetItem *row = mpoAddRow(s.moServer);
        // The delay in column 2 is in seconds and the allowed lag in column 3 is in minutes, as
        // the headings say.
        row->setText(1, s.moMembers);
        row->setText(2, QString::number(s.mlCurrentDelay));
        row->setText(3, QString::number(s.mlMaxLag));
    }
}

// ---------------------------------------------------------------- the view

DatabaseDlg::DatabaseDlg(VaultInfo *vault, QWidget *parent) : QWidget(parent), m_vault(vault)
{
    SectionScope section;
    setObjectName(QStringLiteral("DatabaseDlg"));
    setMinimumSize(600, 280);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Across the top: the title at the left; Delete Server at the right
    // edge, Edit Server and Add Server left of it. What does not fit goes
    // into the ">>" menu.
    RefPtr<Lumo::Win7Toolbar> toolbar(new Lumo::Win7Toolbar(0, 0, 600, barHeight()));
    const QString face = QStringLiteral("Segoe UI");
    const QRgb colour = toolbar->moGetTextColor();
    m_title = new Lumo::Text(listText(188, "Secondary SQL Servers"), colour, nullptr, colour, colour, 0, 0, 14, 400, 0,
                             0, false, face);
    m_delete = barButton(idDeleteServer, libraryPicture(678), listText(183, "Delete Server"), colour, face, 14, 400);
    m_edit = barButton(idEditServer, libraryPicture(866), listText(182, "Edit Server"), colour, face, 14, 400);
    m_add = barButton(idAddServer, libraryPicture(863), listText(181, "Add Server"), colour, face, 14, 400);
    toolbar->mvAddItem(m_title, 1, true);
    toolbar->mvAddItem(m_delete, 5, false);
    toolbar->mvAddItem(m_edit, 5, false);
    toolbar->mvAddItem(m_add, 5, false);
    m_bar = withId(new Lumo::BarWindow(toolbar, this), idReplicaPlaceholder);
    m_bar->setObjectName(QStringLiteral("toolbar"));
    // The bar is a child of this view and goes with it, so the handler's this pointer does not
    // outlive the view.
    m_bar->setCommandHandler([this](int command) {
        if (command == idAddServer)
            mvOnAddServer();
        else if (command == idEditServer)
            mvOnEditServer();
        else if (command == idDeleteServer)
            mvDeleteServer();
    });
    layout->addWidget(m_bar);
    m_list = withId(new DatabaseList(this), idReplicaList);
    m_list->mvSetVault(vault);
    layout->addWidget(m_list, 1);
    // Decides between two states of the view: a filled list with working commands, or an
    // explanatory note with everything switched off.
    const bool supported = gbSupportsSecondaries(vault);
    auto *note = withId(new QLabel(listText(189,
                                            "The vault's database is kept in an embedded database file, which "
                                            "has no secondary servers."),
                                   this),
                        idNoSecondaries);
    note->setWordWrap(true);
    note->setContentsMargins(8, 8, 8, 8);
    note->setVisible(!supported);
    layout->addWidget(note);
    if (supported)
        m_list->mvFill();
    // Connected after the list is filled, so the first button state comes from the explicit call
    // below and not from signals sent during the fill.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { mvUpdateCommands(); });
    if (secondManager(vault) && supported) {
        mvUpdateCommands();
    } else {
        // Here the vault has no manager or no support for secondaries, so all three buttons end up
        // off. The list is disabled too, since a selection made by the user would switch them on
        // again.
        m_list->setEnabled(false);
        enableButton(m_bar, m_add, secondManager(vault) != nullptr && supported);
        enableButton(m_bar, m_edit, false);
        enableButton(m_bar, m_delete, false);
    }
}

// Gives the four columns equal widths. At a width of 603 with a frame of 1, each gets 601 / 4 =
// 150. The division rounds down, so together they never exceed the space inside the frame.
void DatabaseDlg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Within the list's frame, so that no scroll bar is needed.
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, (width() - 2 * m_list->frameWidth()) / 4);
}

// Add needs no selection, while Edit and Delete act on the selected row. Adding is switched on
// without a check, so this may only run for a vault that supports secondaries.
void DatabaseDlg::mvUpdateCommands()
{
    const bool selected = !m_list->selectedItems().isEmpty();
    enableButton(m_bar, m_add, true);
    enableButton(m_bar, m_edit, selected);
    enableButton(m_bar, m_delete, selected);
}

void DatabaseDlg::mvClearSelection()
{
    // Clearing the selection leaves Qt's current item in place, so that is reset as well.
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
}

void DatabaseDlg::mvOnAddServer()
{
    // The empty name and the null row together mean a new server: the editor opens in its adding
    // mode and a row is made only after OK.
    mvEditServer(QString(), QString(), nullptr);
    mvClearSelection();
    mvUpdateCommands();
}

void DatabaseDlg::mvOnEditServer()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem *row = selected.first();
    mvEditServer(row->text(0), row->text(1), row);
    mvClearSelection();
    mvUpdateCommands();
}

void DatabaseDlg::mvDeleteServer()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    // Copied before the row is deleted, because the row's text goes with it and the name is still
    // needed for the database.
    const QString name = selected.first()->text(0);
    delete selected.first();
    if (SpMgr *mgr = secondManager(m_vault.get())) {
        // Declared before the lock and therefore released after it, so the manager still exists
        // when the lock is given up.
        RefPtr<SpMgr> hold(mgr);
        SpMgrLock lock(mgr);
        if (SpDbReplicas *replicas = mgr->mpoGetSp<SpDbReplicas>())
            replicas->mhDeleteSecondary(name);
    }
    mvClearSelection();
    mvUpdateCommands();
}

// Serves both adding and editing, told apart by oldName being empty or not. The second argument,
// the member names shown in the row, is not used: ids are needed, and those are read from the
// database.
void DatabaseDlg::mvEditServer(const QString &oldName, const QString &, QTreeWidgetItem *row)
{
    SectionScope section;
    DbReplicaAddGroups editor(m_vault.get(), !oldName.isEmpty(), this);
    editor.mvSetInitialName(oldName);
    SpMgr *mgr = secondManager(m_vault.get());
    if (!mgr) {
        alertpane::prompter().messageBox(QStringLiteral("No Db Connection"), MB_OK, QString(), this);
        return;
    }
    RefPtr<SpMgr> hold(mgr);
    SpMgrLock lock(mgr);
    SpDbReplicas *replicas = mgr->mpoGetSp<SpDbReplicas>();
    std::vector<MemberInfo> members;
    // The allowed lag for a new server, in minutes. For an existing one the stored threshold
    // replaces it.
    int maxLag = 5;
    if (!oldName.isEmpty() && replicas) {
        std::vector<dbSecondaryMember> users, groups;
        replicas->mhGetSecondaryUserInfo(oldName, users);
        replicas->mhGetSecondaryGroupInfo(oldName, groups);
        for (const dbSecondaryMember &u : users)
            members.push_back(MemberInfo {int(u.mlID), QString(u.moName), QString(), 0});
        for (const dbSecondaryMember &g : groups)
            members.push_back(MemberInfo {int(g.mlID), QString(g.moName), QString(), 1});
        long seconds = 0;
        replicas->mhGetSecondaryLagThreshold(oldName, seconds);
        // The threshold arrives in seconds while the editor works in minutes. 300 seconds give 5,
        // and a remainder is dropped, so 330 give 5 as well.
        maxLag = int(seconds / 60);
    }
    // Members and lag must be set before the dialog runs, because showing it is what copies them
    // into the controls.
    editor.mvSetMembers(members);
    editor.mvSetMaxLag(maxLag);
    // Cancel leaves both the row and the database as they were.
    if (alertpane::prompter().runModal(editor) != QDialog::Accepted)
        return;

    const QString name = editor.moGetServerName();
    std::vector<dbSecondaryMember> users, groups;
    QStringList names;
    // The editor keeps users and groups in one list, but they are stored separately. The joined
    // names are for the row alone and mix both kinds, as in "Editors;Viewers".
    for (const MemberInfo &m : editor.moGetMembers()) {
        (m.kind == 1 ? groups : users).push_back(dbSecondaryMember {m.id, m.name});
        names << m.name;
    }
    dbSecondaryInfo server;
    server.moServer = name;
    server.moMembers = names.join(QLatin1Char(';'));
    server.mlMaxLag = editor.miGetMaxLag();
    // A new server gets its row only now. When editing, the same row is renamed, and it may change
    // its place at once because the list is sorted by name.
    if (!row)
        row = m_list->mpoAddRow(name);
    else
        row->setText(0, name);
    row->setText(1, server.moMembers);
    // Written before the delay is read, so that a renamed server shows the
    // delay it keeps.
    long delay = 0;
    if (replicas) {
        // The old name tells which entry to replace and is empty for a new server, while the new
        // name is inside the server record.
        replicas->mhSetSecondary(oldName, server, users, groups);
        replicas->mhGetSecondaryDelay(name, delay);
    }
    row->setText(2, QString::number(delay));
    row->setText(3, QString::number(server.mlMaxLag));
    m_list->sortItems(0, Qt::AscendingOrder);
}

// ---------------------------------------------------------------- the editor

DbReplicaAddGroups::DbReplicaAddGroups(VaultInfo *vault, bool editMode, QWidget *parent)
    : QDialog(parent)
    , m_vault(vault)
    , m_editMode(editMode)
{
    SectionScope section;
    setObjectName(QStringLiteral("DbReplicaAddGroups"));
    setWindowTitle(editorText(0, "Server Configuration"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->addWidget(withId(new QLabel(editorText(idServerNameLabel, "Server name:")), idServerNameLabel), 0, 0);
    m_servers = withId(new QComboBox, idServerName);
    m_servers->setEditable(true);
    m_servers->setInsertPolicy(QComboBox::InsertAlphabetically);
    grid->addWidget(m_servers, 0, 1);
    auto *test = withId(new QPushButton(editorText(idTestSettings, "Test Settings")), idTestSettings);
    grid->addWidget(test, 0, 2);
    grid->addWidget(withId(new QLabel(editorText(idMaxLagLabel, "Max. Lag from Primary:")), idMaxLagLabel), 1, 0);
    auto *lagRow = new QHBoxLayout;
    m_lag = withId(new QLineEdit, idMaxLag);
    // The validator is wider than the real range and mainly keeps out letters. The limits of 1 and
    // 60 are checked on OK by mbCheckMaxLag.
    m_lag->setValidator(new QIntValidator(0, 999999, m_lag));
    lagRow->addWidget(m_lag, 1);
    m_spin = withId(new QSpinBox, idMaxLagSpin);
    m_spin->setRange(1, 60);
    // As wide as it is high, which leaves room for little more than the arrows. The number itself
    // is read in the edit beside it.
    m_spin->setFixedWidth(m_spin->sizeHint().height());
    lagRow->addWidget(m_spin);
    grid->addLayout(lagRow, 1, 1);
    grid->addWidget(withId(new QLabel(editorText(idMaxLagUnit, "minutes")), idMaxLagUnit), 1, 2);
    layout->addLayout(grid);
    // The arrows set the edit's number; the number typed moves the arrows
    // (which stop at 1 and 60).
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int value) { m_lag->setText(QString::number(value)); });
    // textEdited comes only from the user's typing, not from setText, so an arrow click that
    // writes the edit does not come back through here.
    connect(m_lag, &QLineEdit::textEdited, this, [this](const QString &typed) {
        // Without the blocker, typing 75 would set the arrows to 60, and their signal would
        // overwrite the edit with 60 while the user is still typing.
        const QSignalBlocker block(m_spin);
        // Text that is no number converts to 0 and puts the arrows at 1.
        m_spin->setValue(std::clamp(typed.toInt(), 1, 60));
    });

    // Above the member list: Add Member and Remove Member at its left.
    RefPtr<Lumo::Win7Toolbar> toolbar(new Lumo::Win7Toolbar(0, 0, 400, barHeight()));
    const QString face = QStringLiteral("MS Shell Dlg");
    m_addMember =
        barButton(idAddMember, namedPicture("PNG_GROUPS"), editorText(15033, "Add Member"), 0xFF000000, face, 14, 500);
    m_removeMember = barButton(idRemoveMember, namedPicture("PNG_DELETE"), editorText(15035, "Remove Member"),
                               0xFF000000, face, 14, 500);
    toolbar->mvAddItem(m_addMember, 5, true);
    toolbar->mvAddItem(m_removeMember, 5, true);
    m_bar = new Lumo::BarWindow(toolbar, this);
    m_bar->setObjectName(QStringLiteral("toolbar"));
    m_bar->setCommandHandler([this](int command) {
        if (command == idAddMember)
            mvAddMembers();
        else if (command == idRemoveMember)
            mvRemoveMembers();
    });
    enableButton(m_bar, m_removeMember, false);
    layout->addWidget(m_bar);
    m_memberList = withId(new QListWidget, idMemberList);
    m_memberList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_memberList, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = withId(new QPushButton(QStringLiteral("OK")), 1);
    ok->setDefault(true);
    auto *cancel = withId(new QPushButton(QStringLiteral("Cancel")), 2);
    auto *help = withId(new QPushButton(QStringLiteral("Help")), idEditorHelp);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    // Kept as a member, because OK is switched off and on later by the set-up and the connection
    // test.
    m_ok = ok;

    // Only this button may switch OK on. The test that runs again on OK passes false.
    connect(test, &QPushButton::clicked, this, [this] { mbTestConnection(true); });
    connect(ok, &QPushButton::clicked, this, &DbReplicaAddGroups::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("DbReplicaAddGroups"), QStringLiteral("Storemeter"));
    });
    connect(m_memberList, &QListWidget::itemSelectionChanged, this,
            [this] { enableButton(m_bar, m_removeMember, !m_memberList->selectedItems().isEmpty()); });
}

// The controls are filled here and not in the constructor, because the caller sets name, members
// and lag in between. It happens before the base class handles the event.
void DbReplicaAddGroups::showEvent(QShowEvent *event)
{
    mvInitialize();
    QDialog::showEvent(event);
}

void DbReplicaAddGroups::mvInitialize()
{
    // A dialog can be shown more than once, and a second fill would overwrite what the user has
    // entered.
    if (m_initialised)
        return;
    m_initialised = true;
    SectionScope section;
    // An existing server starts with OK enabled and its own name. A new one starts with the first
    // server found, if there is one.
    if (m_editMode) {
        m_servers->setEditText(m_initialName);
    } else {
        std::function<QStringList()> finder;
        {
            QMutexLocker lock(&g_seamMutex);
            finder = g_finder;
        }
        const QStringList found = finder ? finder() : localServers();
        m_servers->addItems(found);
        if (found.isEmpty())
            m_servers->setEditText(QString());
        else
            m_servers->setCurrentIndex(0);
        // OK waits for a successful connection test.
        m_ok->setEnabled(false);
    }
    // The order matters: a change of the arrows writes their number into the edit. With a stored
    // lag of 90 the arrows stop at 60 and put 60 there, and the next line restores the 90, so the
    // user sees the stored value.
    m_spin->setValue(std::clamp(m_maxLag, 1, 60));
    m_lag->setText(QString::number(m_maxLag));
    // The servers known at this moment are kept for the duplicate check in mbIsNameInvalid. They
    // are not read again while the dialog is open.
    if (SpMgr *mgr = secondManager(m_vault))
        if (SpDbReplicas *replicas = mgr->mpoGetSp<SpDbReplicas>())
            replicas->mhGetSecondaries(m_existing);
    m_servers->setFocus();
    mvFillMemberList();
}

void DbReplicaAddGroups::mvFillMemberList()
{
    // The members themselves are sorted and not just their display, so that row i of the list is
    // always m_members[i]. mvRemoveMembers depends on that. The stable sort keeps members of equal
    // name in their order.
    std::stable_sort(m_members.begin(), m_members.end(), [](const MemberInfo &a, const MemberInfo &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    m_memberList->clear();
    const QIcon userIcon = namedIcon("PNG_USER"), groupIcon = namedIcon("PNG_GROUPS");
    for (const MemberInfo &m : m_members)
        new QListWidgetItem(m.kind == 1 ? groupIcon : userIcon, m.name, m_memberList);
    // Refilling drops the selection, so there is nothing to remove at this point.
    enableButton(m_bar, m_removeMember, false);
}

void DbReplicaAddGroups::mvAddMembers()
{
    if (!m_vault)
        return;
    SectionScope section;
    gbShowMembersDlg(editorText(193, "Add Groups/Users"), editorText(194, "Select the groups and users to add:"),
                     m_members, secondManager(m_vault), this);
    // Done after Cancel as well, which is harmless: the members are then unchanged and the list
    // comes out the same.
    mvFillMemberList();
}

void DbReplicaAddGroups::mvRemoveMembers()
{
    std::vector<int> rows;
    for (QListWidgetItem *item : m_memberList->selectedItems())
        rows.push_back(m_memberList->row(item));
    // Rows are removed from the highest down, so the smaller indexes stay valid. With rows 1 and 3
    // selected, taking 1 first would turn row 3 into row 2 and the wrong member would go.
    std::sort(rows.begin(), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete m_memberList->takeItem(*it);
        m_members.erase(m_members.begin() + *it);
    }
    enableButton(m_bar, m_removeMember, !m_memberList->selectedItems().isEmpty());
}

// Returns true when the name must be refused, after telling the user why. It also stores the
// trimmed name in m_serverName, which the connection test uses right afterwards.
bool DbReplicaAddGroups::mbIsNameInvalid()
{
    SectionScope section;
    m_serverName = m_servers->currentText().trimmed();
    if (m_serverName.isEmpty()) {
        alertpane::prompter().messageBox(editorText(192, "Enter Secondary Server name"), MB_OK, QString(), this);
        return true;
    }
    const QString name = comparable(m_serverName);
    const QString taken = editorText(190, "A server named %s already exists");
    if (m_vault && name == comparable(m_vault->m_databaseServer)) {
        alertpane::prompter().messageBox(hs::format(taken, m_serverName), MB_OK, QString(), this);
        return true;
    }
    // When editing, the server itself is in the list of existing ones, so its unchanged name must
    // not count as taken. A new server has an empty initial name, so its name is always checked.
    const bool renamed = m_serverName.compare(m_initialName, Qt::CaseInsensitive) != 0;
    for (const dbSecondaryInfo &s : m_existing) {
        if (renamed && QString(s.moServer).compare(m_serverName, Qt::CaseInsensitive) == 0) {
            alertpane::prompter().messageBox(hs::format(taken, m_serverName), MB_OK, QString(), this);
            return true;
        }
    }
    return false;
}

// Checks the name first, because the connection is made with the name that check has stored. A
// refused name also switches OK off, whereas a failed connection leaves the button as it was.
bool DbReplicaAddGroups::mbTestConnection(bool enableOk)
{
    if (mbIsNameInvalid()) {
        m_ok->setEnabled(false);
        return false;
    }
    WaitCursor wait;
    // The secondary server holds a copy of the vault's own database under
    // the vault's own login.
    SpConnectInfo info;
    SpMgr *mgr = secondManager(m_vault);
    // Stays a failure when there is no manager or no connection data, so that case ends in the
    // same message as a refused connection.
    HRESULT hr = E_FAIL;
    if (mgr && mgr->mbGetConnectInfo(info)) {
        // Only the server is replaced. Database and login remain those of the vault, so the test
        // succeeds only where they are valid on the secondary too.
        info.moServer = goSecondaryServerText(m_serverName);
        // Copied under the lock and called outside it, since a connection attempt can take long.
        std::function<HRESULT(const SpConnectInfo &)> tester;
        {
            QMutexLocker lock(&g_seamMutex);
            tester = g_tester;
        }
        hr = tester ? tester(info) : tryConnection(info);
    }
    if (FAILED(hr)) {
        SectionScope section;
        alertpane::prompter().messageBox(
            editorText(189, "SQL server/replicated vault database does not exist or invalid credentials"), MB_OK,
            QString(), this);
        return false;
    }
    if (enableOk)
        m_ok->setEnabled(true);
    return true;
}

bool DbReplicaAddGroups::mbCheckMaxLag()
{
    bool ok = false;
    const int lag = m_lag->text().toInt(&ok);
    // Refuses an empty edit as well as 0 and 61, both of which the validator lets through. The
    // editor's number is in minutes.
    if (!ok || lag < 1 || lag > 60) {
        SectionScope section;
        alertpane::prompter().messageBox(editorText(191, "Enter a value between 1 and 60 for Max. Lag from Primary"),
                                         MB_OK, QString(), this);
        return false;
    }
    return true;
}

void DbReplicaAddGroups::accept()
{
    // The connection is tested again, because the name may have been changed since OK was enabled.
    // The lag is looked at only when that succeeds, so the user gets one message at a time, and
    // any failure keeps the dialog open.
    if (!mbTestConnection(false) || !mbCheckMaxLag())
        return;
    // Taken over only after both checks have passed, so the lag handed back after OK lies between
    // 1 and 60.
    m_maxLag = m_lag->text().toInt();
    m_serverName = m_servers->currentText().trimmed();
    QDialog::accept();
}

} // namespace storemeter
