/*
 * Shows a vault's replication links and schemas in an editable view and provides the tree node
 * that opens and saves it. Rows carry raw pointers into the view's ReplicationModel, so edits go
 * straight into the model's records and the row text is then redrawn from them. Loading therefore
 * empties both lists before the model replaces its records, and saving ends with a fresh load. Two
 * pieces of state tie the handlers together: m_filling is above zero while code rather than the
 * user changes widgets, and m_modified drives the document's "modified" property, the Save command
 * and the Test button.
 */
#include "modules/replication/mirrovane/shared/networkgraph.h"

#include "modules/replication/mirrovane/shared/intervals.h"
#include "modules/replication/mirrovane/shared/schemadlg.h"
#include "modules/replication/mirrovane/shared/testconnections.h"

#include "modules/replication/mirrovane/shared/mirrovanetext.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/vaultwindow.h"
#include "shared/infra/errcode.h"
#include "shared/ui/charlimit.h"
#include "shared/ui/wficonid.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace replication {

namespace {

// Item data role, on column 0, under which a row keeps the address of its record as a void
// pointer. Both lists use the same role, so the pointer's type depends only on which list the row
// belongs to.
constexpr int kPointerRole = Qt::UserRole + 1;

// The folders of a set as the list shows them: each by its last element, the
// vault root by the vault's name.
QString folderText(const ReplicationSet &set, const QString &vaultName)
{
    // With a vault named Main, "\Sales\Offers\" loses its trailing backslash and shows as
    // "Offers", while "\" is chopped to nothing and shows as "Main".
    QStringList parts;
    for (QString folder : set.moFolders) {
        // Without this the last section of a path ending in a backslash would be empty, and the
        // folder would be taken for the vault root.
        while (folder.endsWith(QLatin1Char('\\')))
            folder.chop(1);
        parts << (folder.isEmpty() ? vaultName : folder.section(QLatin1Char('\\'), -1));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

// ---------------------------------------------------------------- view

NetworkGraphView::NetworkGraphView(VaultInfo *vault, QObject *document, QWidget *parent)
    : QWidget(parent)
    , m_vault(vault)
    , m_document(document)
{
    // Widgets are built and filled first, then the signals are connected, and the configuration is
    // loaded last, because mvLoad and the refresh methods touch nearly every widget created here.
    setObjectName(QStringLiteral("ReplicationView"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Connections:")));
    m_connections = withId(new QTreeWidget, idConnections);
    m_connections->setRootIsDecorated(false);
    m_connections->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_connections->setHeaderLabels({mirrovaneText(70, "Test"), mirrovaneText(66, "Target Server"),
                                    mirrovaneText(67, "Source Server"), mirrovaneText(68, "Source Server Address"),
                                    mirrovaneText(16, "Speed")});
    // The user can re-sort by any header, so a row's position says nothing about its link. Code
    // that needs the link asks linkOf.
    m_connections->setSortingEnabled(true);
    m_connections->sortByColumn(1, Qt::AscendingOrder);
    layout->addWidget(m_connections, 1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(
        new QLabel(QStringLiteral("Note: Files are replicated from the source server to the target server.")), 1);
    m_test = withId(new QPushButton(QStringLiteral("Test...")), idTest);
    middle->addWidget(m_test);
    layout->addLayout(middle);
    auto *group = withId(new QGroupBox(QStringLiteral("Selected connection")), idSelectedGroup);
    m_group = group;
    auto *grid = new QGridLayout(group);
    m_address = withId(new QLineEdit, idAddress);
    hs::ui::limitCharacters(m_address, 255);
    m_speed = withId(new QComboBox, idSpeed);
    auto *addressLabel = new QLabel(QStringLiteral("&IP or server name:"));
    addressLabel->setBuddy(m_address);
    auto *speedLabel = new QLabel(QStringLiteral("&Speed:"));
    speedLabel->setBuddy(m_speed);
    grid->addWidget(addressLabel, 0, 0);
    grid->addWidget(m_address, 0, 1);
    grid->addWidget(speedLabel, 0, 2);
    grid->addWidget(m_speed, 0, 3);
    layout->addWidget(group);
    layout->addWidget(new QLabel(QStringLiteral("Replication schemas:")));
    m_schemas = withId(new QTreeWidget, idSchemas);
    m_schemas->setRootIsDecorated(false);
    m_schemas->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_schemas->setHeaderLabels({mirrovaneText(60, "Schema"), mirrovaneText(61, "Folders")});
    layout->addWidget(m_schemas);
    auto *buttons = new QHBoxLayout;
    auto *create = withId(new QPushButton(QStringLiteral("New Schema...")), idNewSchema);
    m_edit = withId(new QPushButton(QStringLiteral("&Edit Schema")), idEditSchema);
    m_remove = withId(new QPushButton(QStringLiteral("&Remove Schemas")), idRemoveSchemas);
    buttons->addWidget(create);
    buttons->addWidget(m_edit);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    layout->addLayout(buttons);
    gvFillSpeedCombo(m_speed);

    connect(create, &QPushButton::clicked, this, [this] { mvOnNewSchema(); });
    connect(m_edit, &QPushButton::clicked, this, [this] { mvOnEditSchema(); });
    connect(m_schemas, &QTreeWidget::itemDoubleClicked, this, [this] { mvOnEditSchema(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { mvOnRemoveSchemas(); });
    connect(m_test, &QPushButton::clicked, this, [this] { mvOnTest(); });
    connect(m_connections, &QTreeWidget::itemSelectionChanged, this, [this] { refreshSelectedConnection(); });
    // Handles the tick boxes in column 0, on which the Test button depends. Text changes in the
    // other columns come from showLink and are ignored, as is everything that happens while the
    // lists are being filled.
    connect(m_connections, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *, int column) {
        if (m_filling == 0 && column == 0)
            refreshSelectedConnection();
    });
    connect(m_schemas, &QTreeWidget::itemSelectionChanged, this, [this] { refreshSchemaButtons(); });
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // this handler needs no m_filling check, unlike the address handler below.
    connect(m_speed, &QComboBox::activated, this, [this](int) {
        if (!m_current)
            return;
        m_current->mlSpeed = giGetSelectedSpeed(m_speed);
        // m_current names a record and not a row, so the row to redraw is found by comparing
        // pointers.
        for (int i = 0; i < m_connections->topLevelItemCount(); ++i)
            if (linkOf(m_connections->topLevelItem(i)) == m_current)
                showLink(m_connections->topLevelItem(i));
        setModified(true);
    });
    // textChanged also fires when refreshSelectedConnection puts an address into the field.
    // Without the m_filling check, merely selecting a row would mark the document as modified.
    connect(m_address, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_filling > 0 || !m_current)
            return;
        setModified(true);
        m_current->moSourceAddress = text;
        for (int i = 0; i < m_connections->topLevelItemCount(); ++i)
            if (linkOf(m_connections->topLevelItem(i)) == m_current)
                showLink(m_connections->topLevelItem(i));
    });

    // A load failure must not leave the constructor: it is reported in a message box, and the view
    // stays open with empty lists.
    try {
        mvLoad();
    } catch (const ComError &e) {
        alertpane::prompter().messageBox(ErrCode(e.error()).moGetText(), MB_OK);
    }
    refreshSchemaButtons();
    refreshSelectedConnection();
}

void NetworkGraphView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // "Test" and "Speed" keep 80 pixels; the three middle columns share the rest.
    const int width = m_connections->viewport()->width();
    // A viewport 760 pixels wide gives (760 - 160) / 3 = 200 pixels per middle column. At 300
    // pixels the share would be 46, so the minimum of 60 applies and the list scrolls sideways.
    const int share = qMax(60, (width - 160) / 3);
    m_connections->setColumnWidth(0, 80);
    for (int c = 1; c <= 3; ++c)
        m_connections->setColumnWidth(c, share);
    m_connections->setColumnWidth(4, 80);
    m_schemas->setColumnWidth(0, m_schemas->viewport()->width() / 2);
}

// Gives back the one reference taken in ensureManager. The pointer is still null when no manager
// could be created.
NetworkGraphView::~NetworkGraphView()
{
    if (m_manager)
        m_manager->Release();
}

// Valid only for rows of m_connections. The cast from void pointer is unchecked, so a schema row
// passed here would be read as the wrong type. A null item gives null.
ArchiveServerEdge *NetworkGraphView::linkOf(QTreeWidgetItem *item) const
{
    return item ? static_cast<ArchiveServerEdge *>(item->data(0, kPointerRole).value<void *>()) : nullptr;
}

// The counterpart of linkOf for rows of m_schemas, with the same unchecked cast.
ReplicationSet *NetworkGraphView::setOf(QTreeWidgetItem *item) const
{
    return item ? static_cast<ReplicationSet *>(item->data(0, kPointerRole).value<void *>()) : nullptr;
}

// Redraws a link's row from its record. m_filling is a counter and not a flag, so that this method
// can run inside fillLists without ending the outer block when it returns.
void NetworkGraphView::showLink(QTreeWidgetItem *item)
{
    const ArchiveServerEdge *link = linkOf(item);
    if (!link)
        return;
    ++m_filling;
    item->setText(1, link->moTargetName);
    item->setText(2, link->moSourceName);
    item->setText(3, link->moSourceAddress);
    item->setText(4, goSpeedText(int(link->mlSpeed)));
    --m_filling;
}

// No m_filling block is needed here, because no handler listens to item changes in the schema
// list.
void NetworkGraphView::showSet(QTreeWidgetItem *item)
{
    const ReplicationSet *set = setOf(item);
    if (!set)
        return;
    item->setText(0, set->moName);
    item->setText(1, folderText(*set, m_vault ? m_vault->m_vaultName : QString()));
}

// Creates the data-access manager on first use and keeps it for the life of the view. Throws a
// ComError when there is no vault or the connection fails.
void NetworkGraphView::ensureManager()
{
    if (m_manager)
        return;
    if (!m_vault)
        throw ComError(E_POINTER);
    auto *mgr = new SpMgr;
    mgr->AddRef();
    SpConnectInfo info;
    info.moServer = m_vault->m_databaseServer;
    info.moDatabase = m_vault->m_databaseName;
    info.moLogin = m_vault->m_dbLoginName;
    info.moPassword = m_vault->m_dbLoginPassword;
    info.moVault = m_vault->m_vaultName;
    info.moUser = m_vault->m_userName;
    info.mlReserved = -1;
    // m_manager is set only after this succeeds. On failure the reference is released and the
    // member stays null, so the next load or save tries to connect again.
    const HRESULT hr = mgr->mhCreate(SpDbType_Database, info);
    if (FAILED(hr)) {
        mgr->Release();
        throw ComError(hr);
    }
    m_manager = mgr;
}

// Appends one row per link and per set. It does not clear anything, so the lists must be empty on
// entry, as mvLoad leaves them.
void NetworkGraphView::fillLists()
{
    ++m_filling;
    // With sorting on, each setText in the sort column could move the row while it is being
    // filled. Turning sorting on again below sorts the finished rows once.
    m_connections->setSortingEnabled(false);
    QList<ArchiveServerEdge *> links;
    m_model.mvGetLinks(links);
    for (ArchiveServerEdge *link : links) {
        auto *item = new QTreeWidgetItem(m_connections);
        item->setData(0, kPointerRole, QVariant::fromValue<void *>(link));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setIcon(1, QIcon::fromTheme(QStringLiteral("computer")));
        item->setIcon(2, QIcon::fromTheme(QStringLiteral("computer")));
        showLink(item);
    }
    m_connections->setSortingEnabled(true);
    QList<ReplicationSet *> sets;
    m_model.mvGetSets(sets);
    for (ReplicationSet *set : sets) {
        auto *item = new QTreeWidgetItem(m_schemas);
        item->setData(0, kPointerRole, QVariant::fromValue<void *>(set));
        item->setIcon(0, QIcon::fromTheme(QStringLiteral("network-workgroup")));
        showSet(item);
    }
    // The schema list is sorted only here. A schema added later by mvOnNewSchema stays at the end
    // until the next load.
    m_schemas->sortItems(0, Qt::AscendingOrder);
    --m_filling;
}

// The rows and m_current go first, because a successful mhLoad frees the records they point to.
void NetworkGraphView::mvLoad()
{
    ++m_filling;
    m_connections->clear();
    m_schemas->clear();
    m_current = nullptr;
    --m_filling;
    // Done before the calls that can throw, so that buttons and edit fields already match the
    // empty lists if the load fails.
    refreshSchemaButtons();
    refreshSelectedConnection();
    ensureManager();
    const HRESULT hr = m_model.mhLoad(m_manager, m_vault ? long(m_vault->m_userId) : 0);
    if (FAILED(hr))
        throw ComError(hr);
    fillLists();
    refreshSchemaButtons();
    refreshSelectedConnection();
    // Reached only on success; a throw above leaves the modified state as it was.
    setModified(false);
}

// Saves in three steps: write, read back, notify. The read-back replaces every record and row, so
// selection and ticks are lost, and it clears the modified state. If the notification then fails,
// the ComError reaches the caller although the configuration is already stored and the view counts
// as unmodified.
void NetworkGraphView::mvSave()
{
    ensureManager();
    HRESULT hr = m_model.mhSave(m_manager, m_vault ? long(m_vault->m_userId) : 0);
    if (FAILED(hr))
        throw ComError(hr, Sp::moGetLastError());
    mvLoad();
    // The vault's archive server reads the new configuration.
    AdminNode *serverNode =
        hs::adminServices() && m_vault ? hs::adminServices()->mpoFindServerNode(m_vault->m_archiveServer) : nullptr;
    IServerNode *server = hs::serverNodeInterface(serverNode);
    IFVServer *connection = nullptr;
    // When there is no server node or no connection to the server, the notification is skipped
    // without an error.
    if (server && SUCCEEDED(server->mhGetServer(&connection)) && connection) {
        // Takes over the reference that mhGetServer handed out, so that it is released on the
        // throwing paths too.
        ComPtr<IFVServer> held;
        held.attach(connection);
        ComPtr<IFVCheckRepair> notify;
        hr = connection->QueryInterface(IFVCheckRepair::iid, reinterpret_cast<void **>(notify.put()));
        // A server that does not offer this interface is accepted and simply not notified; any
        // other failure is thrown.
        if (hr != E_NOINTERFACE) {
            if (FAILED(hr))
                throw ComError(hr);
            hr = notify->NotifyReplicationSaved(BStr(m_vault->m_vaultName));
            if (FAILED(hr)) {
                IErrorInfo *info = nullptr;
                ComPtr<IErrorInfo> held2;
                // GetErrorInfo hands its caller a reference, which held2 takes over by attach
                // without adding another. Without an error object, the exception carries only the
                // code.
                if (GetErrorInfo(0, &info) == S_OK && info)
                    held2.attach(info);
                throw ComError(hr, held2);
            }
        }
    }
    setModified(false);
}

// Single point of change for the modified state. m_document is a QPointer, so a document that has
// already been destroyed is skipped.
void NetworkGraphView::setModified(bool modified)
{
    m_modified = modified;
    if (m_document)
        m_document->setProperty("modified", modified);
    refreshTestButton();
}

// Testing needs at least one ticked link and no unsaved changes. mvOnTest passes on server names
// only, so an edited address would not reach the dialog.
void NetworkGraphView::refreshTestButton()
{
    bool ticked = false;
    for (int i = 0; i < m_connections->topLevelItemCount() && !ticked; ++i)
        ticked = m_connections->topLevelItem(i)->checkState(0) == Qt::Checked;
    m_test->setEnabled(!m_modified && ticked);
}

void NetworkGraphView::refreshSchemaButtons()
{
    const int selected = int(m_schemas->selectedItems().size());
    m_remove->setEnabled(selected > 0);
    // The editor works on one schema at a time, whereas removal takes any number.
    m_edit->setEnabled(selected == 1);
}

// Fills the edit fields from the single selected link, or clears and disables them when none or
// several are selected.
void NetworkGraphView::refreshSelectedConnection()
{
    // Keeps the address handler quiet. In the else branch the field is cleared while m_current
    // still names the previous link, and without this block that link's address would be
    // overwritten with an empty text.
    ++m_filling;
    const QList<QTreeWidgetItem *> selected = m_connections->selectedItems();
    if (selected.size() == 1) {
        m_current = linkOf(selected.first());
        gvSelectSpeed(m_speed, int(m_current->mlSpeed));
        m_address->setText(m_current->moSourceAddress);
        m_group->setEnabled(true);
    } else {
        m_address->clear();
        m_speed->setCurrentIndex(-1);
        m_current = nullptr;
        m_group->setEnabled(false);
    }
    --m_filling;
    refreshTestButton();
}

void NetworkGraphView::mvOnNewSchema()
{
    // The set enters the model before the dialog opens. On cancel mvRemoveSet takes it out again,
    // together with any schedules the links hold under its id, and the document is not marked as
    // modified.
    ReplicationSet *set = m_model.mpoNewSet();
    SchemaDlg dlg(m_vault, set, &m_model, false, this);
    if (alertpane::prompter().runModal(dlg) != QDialog::Accepted) {
        m_model.mvRemoveSet(set);
        return;
    }
    setModified(true);
    auto *item = new QTreeWidgetItem(m_schemas);
    item->setData(0, kPointerRole, QVariant::fromValue<void *>(set));
    item->setIcon(0, QIcon::fromTheme(QStringLiteral("network-workgroup")));
    showSet(item);
    // Leaves the new row as the only selected one, so that the Edit button is enabled for it.
    m_schemas->clearSelection();
    item->setSelected(true);
    m_schemas->setCurrentItem(item);
    m_schemas->scrollToItem(item);
    refreshSchemaButtons();
}

void NetworkGraphView::mvOnEditSchema()
{
    const QList<QTreeWidgetItem *> selected = m_schemas->selectedItems();
    // A double click arrives here even when the Edit button is disabled, for example with several
    // rows selected, so the count is checked again.
    if (selected.size() != 1)
        return;
    SchemaDlg dlg(m_vault, setOf(selected.first()), &m_model, true, this);
    if (alertpane::prompter().runModal(dlg) == QDialog::Accepted)
        setModified(true);
    // Runs after a cancel as well, so the row shows what the record holds however the dialog
    // ended.
    showSet(selected.first());
}

void NetworkGraphView::mvOnRemoveSchemas()
{
    const QList<QTreeWidgetItem *> selected = m_schemas->selectedItems();
    if (selected.isEmpty())
        return;
    setModified(true);
    // selectedItems returned a list of its own, so deleting rows does not disturb the loop. The
    // set is removed first, because its pointer is read from the row.
    for (QTreeWidgetItem *item : selected) {
        m_model.mvRemoveSet(setOf(item));
        delete item;
    }
    refreshSchemaButtons();
}

// Tests the ticked links, whichever rows are selected. The dialog gets copies of the names and no
// pointers to the records.
void NetworkGraphView::mvOnTest()
{
    std::vector<ConnectionTestRow> rows;
    for (int i = 0; i < m_connections->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_connections->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const ArchiveServerEdge *link = linkOf(item);
        rows.push_back({QString(), link->moTargetName, link->moSourceName, QString(), QString()});
    }
    if (rows.empty())
        return;
    CTestConnectionsDlg dlg(m_vault, rows, this);
    alertpane::prompter().runModal(dlg);
}

// ---------------------------------------------------------------- node

NetworkGraphNode::NetworkGraphNode(VaultInfo *vault) : m_vault(vault) { mvSetVaultInfo(vault); }

// The parent window may have destroyed the view already. The QPointer is null then, and deleting
// null does nothing.
NetworkGraphNode::~NetworkGraphNode() { delete m_view.data(); }

// The node has at most one view. An earlier one is deleted first, along with its model and any
// edits not yet saved. The new view is also a child of the given parent, so either side may end
// its life.
QWidget *NetworkGraphNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc)
{
    delete m_view.data();
    m_view = new NetworkGraphView(m_vault, &doc, &parent);
    m_view->setGeometry(0, 0, cx, cy);
    m_view->show();
    return m_view.data();
}

// The key is the same text for the node of each vault; the other name types are titled with the
// vault.
QString NetworkGraphNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return QStringLiteral("NetworkGraphNode");
    return vaultwindow::titled(type, mirrovaneText(3, "Replication"), m_vault);
}

bool NetworkGraphNode::mbIsSameNode(AdminNode *other) { return vaultwindow::isSameNodeOfVault(*this, other); }

WfIconID NetworkGraphNode::meGetIcon(IconType) { return WfIcon_Settings; }

QIcon NetworkGraphNode::mhGetIcon(IconType type) { return AdminNode::mhGetIcon(type); }

bool NetworkGraphNode::mbIsStdCmdEnabled(StdCmd cmd) { return m_view && cmd == scSave && m_view->mbIsModified(); }

// Handles Save only. The result is cmcNone whether the save worked or not, so the user learns of a
// failure from the message box and the caller cannot tell from the return value.
AdminNode::ContextMenuCmd NetworkGraphNode::meOnStdCmd(StdCmd cmd, QWidget *)
{
    if (!m_view || cmd != scSave)
        return cmcNone;
    // Override cursors exist only in a GUI application. Under a plain QCoreApplication the cast
    // gives null and the cursor calls are skipped.
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (gui)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_view->mvSave();
    } catch (const ComError &e) {
        // Override cursors form a stack, so each path must restore exactly once. Here it happens
        // before the message box, which would otherwise appear under the wait cursor.
        if (gui)
            QGuiApplication::restoreOverrideCursor();
        alertpane::prompter().messageBox(ErrCode(e.error()).moGetText(), MB_OK);
        return cmcNone;
    }
    if (gui)
        QGuiApplication::restoreOverrideCursor();
    return cmcNone;
}

SysRightBit NetworkGraphNode::meGetSysPerm() { return SysRightBit(0x400000); }

} // namespace replication
