/*
 * Builds the part of the administration tree that shows column sets and carries out its menu
 * commands. A root node lists either the bills of material directly or a fixed arrangement of
 * groups, a group lists further groups or the sets of one kind, and a leaf stands for one stored
 * set. Children are created anew on each request and handed out with a reference the caller must
 * release. Menu choices pass through one shared helper to the node's command method, whose return
 * value tells the shell what to do next, such as export, refresh or drop the node. Group types are
 * plain indexes into a table, so the table, the list of kinds for new sets and the child lists
 * depend on one another.
 */
#include "modules/columns/shared/colnodes.h"

#include "modules/columns/colcommon.h"
#include "modules/columns/coldlg.h"
#include "modules/columns/colexport.h"
#include "modules/columns/columnkinds.h"

#include "outside/alertpane/msgbox.h"
#include "outside/chroniclex/chroniclex.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "shared/adminbase/fakeadminnode.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/com.h"
#include "platform/dynlib.h"

#include <QMenu>

using namespace pillaret;

namespace pillaret {

// Null when the vault yields no manager; callers test the result before use.
SpColumns *columnsOf(VaultInfo *vault)
{
    SpMgr *mgr = spMgr(vault);
    return mgr ? mgr->mpoGetSp<SpColumns>() : nullptr;
}

} // namespace pillaret

namespace {

// The groups under "Columns": name, image and the kind each lists (-1 for
// the groups that hold further groups).
struct GroupType
{
    // The number is looked up in the place named by `source`, so equal numbers can mean different
    // texts: 6 is "Get" in one row and "Undo Check out" in another.
    std::uint32_t textId;
    enum Source { module, otherFile, menu } source;
    // Set for rows with the source otherFile and null in the others; groupName reads it in that
    // case alone.
    const char *file;
    const char *english;
    const char *image;
    int kind;
};

// The position in this table is the type of a ColumnTypeNode. Moving a row would break the numbers
// in both mvGetChildren methods and in miNewKind. The last row, 14, also serves for types out of
// range.
const GroupType kGroups[] = {
    {32, GroupType::module, nullptr, "File List Columns", "PNG_FILES_AND_FOLDERS", 0},
    {35, GroupType::module, nullptr, "Search Result Columns", "PNG_SEARCH", 1},
    {1, GroupType::module, nullptr, "Columns", "PNG_BOM", -1},
    {33, GroupType::module, nullptr, "File Details Columns", "PNG_CARD_LIST", -1},
    {34, GroupType::module, nullptr, "File Operations Columns", "PNG_COPY", -1},
    {36, GroupType::module, nullptr, "Quick Search Result Columns", "PNG_SEARCH", 6},
    {85, GroupType::otherFile, "Glimpsepane", "Contains", "PNG_CONTAINS", 8},
    {86, GroupType::otherFile, "Glimpsepane", "Where Used", "PNG_WHERE_USED", 9},
    {6, GroupType::otherFile, "Linkwise", "Get", "PNG_GET_VERSION", 10},
    {5, GroupType::menu, nullptr, "Check In", "PNG_CHECK_IN", 11},
    {4, GroupType::menu, nullptr, "Check Out", "PNG_CHECK_OUT", 12},
    {18, GroupType::menu, nullptr, "Change State", "PNG_WORKFLOW", 13},
    {6, GroupType::menu, nullptr, "Undo Check out", "PNG_UNDO", 14},
    {1, GroupType::module, nullptr, "Columns", "PNG_COLUMNS", -1},
    {1, GroupType::module, nullptr, "Columns", "PNG_COLUMNS", -1},
};

// The English text is passed along with the number to whichever lookup the source selects.
QString groupName(const GroupType &g)
{
    const QString english = QString::fromLatin1(g.english);
    switch (g.source) {
    case GroupType::otherFile:
        return fileText(QString::fromLatin1(g.file), g.textId, english);
    case GroupType::menu:
        return menuText(g.textId, english);
    default:
        return text(g.textId, english);
    }
}

// Every column set of the vault whose kind passes the filter, as nodes; a
// failed read shows its error and adds nothing.
template <typename Filter> void appendSetNodes(VaultInfo *vault, QList<AdminNode *> &out, Filter keep)
{
    SpColumns *columns = columnsOf(vault);
    if (!columns)
        return;
    // The list owns the sets still in it. Taking one out makes the loop responsible: it is either
    // deleted or passed on to a node.
    AutoLst<ColumnSet> sets;
    // An id of 0 asks for every set; the filter on the kind is applied here afterwards.
    const HRESULT hr = columns->mhGetColumnSets(sets, 0);
    if (FAILED(hr)) {
        showError(hr);
        return;
    }
    while (!sets.IsEmpty()) {
        ColumnSet *set = sets.RemoveHead();
        if (!keep(set->meKind)) {
            delete set;
            continue;
        }
        auto *node = new ColNode(vault, set);
        // The reference belongs to whoever asked for the children, as exportMatching shows by
        // releasing them.
        node->mlAddRef();
        out.append(node);
    }
}

// The choice comes back in `chosen`, where 0 means that nothing was picked, so no menu command may
// have the number 0. The return value is cmcNone in every case.
AdminNode::ContextMenuCmd runMenu(QWidget *parent, const QPoint &at, const QList<MenuItem> &items, int &chosen)
{
    chosen = 0;
    if (items.isEmpty())
        return AdminNode::cmcNone;
    QMenu menu(parent);
    for (const MenuItem &item : items) {
        QAction *action = menu.addAction(item.text);
        action->setData(item.command);
        if (item.isDefault)
            menu.setDefaultAction(action);
    }
    if (QAction *picked = menu.exec(at))
        chosen = picked->data().toInt();
    return AdminNode::cmcNone;
}

QString exportText() { return fileText(QStringLiteral("Fieldsmith"), 5, QStringLiteral("Export")); }

QString newSetText(bool billOfMaterial)
{
    return billOfMaterial ? text(19, QStringLiteral("New Bill of Material..."))
                          : text(8, QStringLiteral("New Column Set..."));
}

// "New Column Set...": the editor for a new set of the kind; after a save
// the shell gets a node of the new set's name to select.
AdminNode::ContextMenuCmd newSet(VaultInfo *vault, int kind, QWidget *parent, AdminNode **created)
{
    SpMgr *mgr = spMgr(vault);
    if (!mgr)
        return AdminNode::cmcNone;
    QString name;
    // The id 0 opens the editor for a set that does not exist yet. Any result but S_OK, a success
    // code included, ends without selecting a node.
    const HRESULT hr = ghEditColumnImpl(0, kind, int(vault->m_vaultType), parent, mgr, long(vault->m_userId), &name);
    if (hr != S_OK)
        return AdminNode::cmcNone;
    FakeAdminNode::svHandOut(name, CLSID_ColNode, created);
    return AdminNode::cmcSelect;
}

} // namespace

// --- ColumnsNode -------------------------------------------------------------

ColumnsNode::ColumnsNode(VaultInfo *vault, Role role)
    : m_vault(vault)
    , m_role(role)
    , m_icon(namedIcon(role == roleBillsOfMaterial ? QStringLiteral("PNG_BOM") : QStringLiteral("PNG_COLUMNS")))
{}

QString ColumnsNode::moGetName(NameType) const
{
    return m_role == roleBillsOfMaterial ? text(17, QStringLiteral("Bills of Material"))
                                         : text(1, QStringLiteral("Columns"));
}

void ColumnsNode::mvGetChildren(QList<AdminNode *> &out)
{
    // Bills of material have no groups: sets of every kind that counts as one appear directly
    // under the root.
    if (m_role == roleBillsOfMaterial) {
        appendSetNodes(m_vault.get(), out, [](int kind) { return columnkinds::isBillOfMaterials(kind); });
        return;
    }
    // Indexes into kGroups in display order: File Details, File List, File Operations, Quick
    // Search Result, Search Result.
    for (int type : {3, 0, 4, 5, 1}) {
        auto *node = new ColumnTypeNode(m_vault.get(), type);
        node->mlAddRef();
        out.append(node);
    }
}

QList<MenuItem> ColumnsNode::moMenuItems() const
{
    return {{cmdNew, newSetText(m_role == roleBillsOfMaterial)},
            {cmdExport, exportText()},
            {cmdHistory, fileText(QStringLiteral("Workflow"), 18, QStringLiteral("History"))}};
}

// The menu just yields a number; the work is done in meOnCommand, so a command started without the
// menu takes the same path.
AdminNode::ContextMenuCmd ColumnsNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    int chosen = 0;
    runMenu(parent, at, moMenuItems(), chosen);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd ColumnsNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    switch (command) {
    case cmdNew:
        return newSet(m_vault.get(), miNewKind(), parent, created);
    case cmdExport:
        // Nothing is exported here; the return value leaves that to the shell.
        return cmcExport;
    case cmdHistory:
        mvShowHistory(parent);
        return cmcNone;
    default:
        return cmcNone;
    }
}

// Reads the history first and loads the dialog library after that. If the library or its function
// cannot be found, the method ends without a message.
void ColumnsNode::mvShowHistory(QWidget *parent)
{
    SpColumns *columns = columnsOf(m_vault.get());
    if (!columns)
        return;
    ChroniclexItem *items = nullptr;
    long count = 0;
    const HRESULT hr = columns->mhGetColumnHistory(items, count);
    if (FAILED(hr)) {
        // The array is freed on this path as well as at the end, since a failed call may already
        // have set the pointer.
        CoTaskMemFree(items);
        showError(hr, parent);
        return;
    }
    hs::DynLib library;
    if (library.load(installFolder() + QStringLiteral("Chroniclex.so"))) {
        if (auto dialog = library.resolveAs<PFN_gvChroniclexDlg>("gvChroniclexDlg")) {
            // The library names users through the manager's user area; it is
            // made here so that it belongs to this copy of the data layer.
            SpMgr *mgr = spMgr(m_vault.get());
            mgr->mpoGetProc(SPID_SpUser);
            dialog(text(4, QStringLiteral("Column View History")), items, count, text(5, QStringLiteral("View")),
                   nullptr, QString(), nullptr, mgr, parent, long(m_vault->m_userId), QStringLiteral("HistoryColumns"));
        }
    }
    CoTaskMemFree(items);
}

// --- ColumnTypeNode ----------------------------------------------------------

ColumnTypeNode::ColumnTypeNode(VaultInfo *vault, int type)
    : m_vault(vault)
    , m_type(type)
    , m_icon(namedIcon(QString::fromLatin1(kGroups[type >= 0 && type <= 14 ? type : 14].image)))
{}

// A result of -1 means that the type lists no sets itself; mvGetChildren then adds none.
int ColumnTypeNode::miListedKind() const { return m_type >= 0 && m_type <= 14 ? kGroups[m_type].kind : -1; }

QString ColumnTypeNode::moGetName(NameType) const
{
    return groupName(kGroups[m_type >= 0 && m_type <= 14 ? m_type : 14]);
}

int ColumnTypeNode::miNewKind() const
{
    // Indexed by type like kGroups, but with a kind for each type, because a new set needs one
    // even in a group that lists none. Types 3 and 4 hold further groups and use the kind of their
    // first child: type 3 starts with type 6, which lists kind 8, and type 4 with type 11, which
    // lists kind 13.
    static const int kinds[] = {0, 1, 2, 8, 13, 6, 8, 9, 10, 11, 12, 13, 14, 7, 15};
    return m_type >= 0 && m_type <= 14 ? kinds[m_type] : 0;
}

QList<MenuItem> ColumnTypeNode::moMenuItems() const
{
    return {{cmdNew, newSetText(m_type == 2)}, {cmdExport, exportText()}};
}

AdminNode::ContextMenuCmd ColumnTypeNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    int chosen = 0;
    runMenu(parent, at, moMenuItems(), chosen);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd ColumnTypeNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    if (command == cmdNew)
        return newSet(m_vault.get(), miNewKind(), parent, created);
    return command == cmdExport ? cmcExport : cmcNone;
}

void ColumnTypeNode::mvGetChildren(QList<AdminNode *> &out)
{
    if (mbIsContainer()) {
        // Indexes into kGroups again: Contains and Where Used for type 3; Change State, Check In,
        // Check Out, Get and Undo Check out for type 4.
        const QList<int> types = m_type == 3 ? QList<int> {6, 7} : QList<int> {11, 9, 10, 8, 12};
        for (int type : types) {
            auto *node = new ColumnTypeNode(m_vault.get(), type);
            node->mlAddRef();
            out.append(node);
        }
        return;
    }
    const int kind = miListedKind();
    if (kind < 0)
        return;
    // The kind is captured by value and compared exactly, so a set appears under the group whose
    // row names its kind.
    appendSetNodes(m_vault.get(), out, [kind](int k) { return k == kind; });
}

// --- ColNode -----------------------------------------------------------------

ColNode::ColNode(VaultInfo *vault, ColumnSet *set)
    : m_vault(vault)
    , m_set(set ? set : new ColumnSet)
    , m_importVars(std::make_unique<ImportVarMap>())
{
    // Without a set the node still gets an empty record, so the other methods can use m_set
    // without a test; the icon is then not loaded.
    if (set)
        m_icon = namedIcon(columnkinds::setImageName(set->meKind));
}

ColNode::~ColNode() = default;

QString ColNode::moGetName(NameType type) const
{
    // The key is the id, which stays the same when the set is renamed; the other name types give
    // the name.
    if (type == ntKey)
        return QString::number(m_set->mlID);
    return m_set->moName;
}

WfIconID ColNode::meGetIcon(IconType) { return WfIconID(columnkinds::setIconNumber(m_set->meKind)); }

QList<MenuItem> ColNode::moMenuItems() const
{
    return {{cmdOpen, text(2, QStringLiteral("Open...")), true},
            {cmdExport, exportText()},
            {cmdDelete, text(6, QStringLiteral("Delete..."))}};
}

AdminNode::ContextMenuCmd ColNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    return cmd == scOpen ? meOpen(window) : cmcNone;
}

// Opens the editor on the stored set and turns its result into an instruction for the tree.
AdminNode::ContextMenuCmd ColNode::meOpen(QWidget *parent)
{
    SpMgr *mgr = spMgr(m_vault.get());
    if (!mgr)
        return cmcNone;
    const HRESULT hr = ghEditColumnImpl(m_set->mlID, m_set->meKind, int(m_vault->m_vaultType), parent, mgr,
                                        long(m_vault->m_userId), nullptr);
    if (hr == E_UNEXPECTED)
        return cmcRefreshParent; // the set is gone (no record came back): the tree drops its node
    // Ends without a change to the node, because there is no newly stored record to take over.
    if (hr != S_OK)
        return cmcOpened;
    // The node takes what was stored, so that its name (in the recently used
    // items and wherever the node is shown until the tree is refreshed) is
    // the one just entered.
    AutoLst<ColumnSet> stored;
    // If reading again fails or returns nothing, the node keeps its old record; the parent is
    // refreshed all the same.
    if (SpColumns *columns = columnsOf(m_vault.get());
        columns && SUCCEEDED(columns->mhGetColumnSets(stored, m_set->mlID)) && !stored.IsEmpty()) {
        m_set.reset(stored.RemoveHead());
        m_icon = namedIcon(columnkinds::setImageName(m_set->meKind));
    }
    return cmcCreatedRefreshParent;
}

HRESULT ColNode::mhExport(ExportFileDocument *doc)
{
    // The export replaces the node's record with the one it reads. The variable map belongs to the
    // node, so its list of variables is still there for the next export.
    return exportColumnSet(m_vault.get(), *m_set, *m_importVars, doc);
}

AdminNode::ContextMenuCmd ColNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    int chosen = 0;
    runMenu(parent, at, moMenuItems(), chosen);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd ColNode::meOnCommand(QWidget *parent, int command, AdminNode **)
{
    switch (command) {
    case cmdOpen:
        return meOpen(parent);
    case cmdExport:
        return cmcExport;
    case cmdDelete:
        return meDelete(parent);
    default:
        return cmcNone;
    }
}

// A caller may supply its own question; %s in it is replaced by the name of the set. An empty
// question selects the default text.
AdminNode::ContextMenuCmd ColNode::meDelete(QWidget *parent, const QString &question)
{
    QString format = question;
    if (format.isEmpty())
        format = text(7, QStringLiteral("Are you sure you want to erase the column set '%s'?"));
    if (messageBox(format.replace(QLatin1String("%s"), m_set->moName), MB_YESNO | MB_ICONQUESTION, parent) != IDYES)
        return cmcNone;
    SpColumns *columns = columnsOf(m_vault.get());
    if (!columns)
        return cmcNone;
    // The same call stores and deletes: no sets to write and one id to remove makes it a deletion.
    Lst<ColumnSet *> none;
    Lst<long> ids;
    ids.AddTail(m_set->mlID);
    const HRESULT hr = columns->mhUpdateColumnSets(none, ids, long(m_vault->m_userId), false);
    if (FAILED(hr)) {
        showError(hr, parent);
        return cmcNone;
    }
    // Returned after the vault has accepted the deletion; the earlier exits return cmcNone, so the
    // node stays.
    return cmcDeleted;
}
