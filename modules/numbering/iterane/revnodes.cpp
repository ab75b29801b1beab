/*
 * Builds the administrator's tree branch for revision numbers and their components and runs the
 * commands chosen on it. A fixed top node holds two list roots, which query the vault's data layer
 * afresh each time their children are asked for and wrap the records in item nodes. Numbers and
 * components share the same code, split by one flag. Menus yield a command number, a dispatcher
 * runs it, and the returned code tells the calling tree what to refresh, select or remove. Nodes
 * are reference counted, and a child handed out carries a reference that the receiver must
 * release.
 */
#include "modules/numbering/iterane/revnodes.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/numbering/iterane/compdlg.h"
#include "modules/numbering/iterane/revdlgs.h"
#include "modules/numbering/iterane/revexport.h"
#include "modules/numbering/usagedlg/shared/usagedlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/fakeadminnode.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

#include <QWidget>

namespace iterane {

namespace {

const QString kModule = QStringLiteral("Iterane");

// Makes the module's string file the default for translated texts while a
// command runs.
class DefaultStrings
{
public:
    // Push and pop must stay paired, so the pop sits in the destructor and also runs on the early
    // returns of the commands that create one of these.
    DefaultStrings() { gvPushDefaultFile(kModule); }
    ~DefaultStrings() { gvPopDefaultFile(); }
    // A copy would pop the string file a second time for a single push.
    DefaultStrings(const DefaultStrings &) = delete;
    DefaultStrings &operator=(const DefaultStrings &) = delete;
};

// Shows the items as a popup and returns the chosen command. Callers take 0 as nothing chosen,
// which cannot clash with a real command because the Command values start at 1.
int trackMenu(const QList<MenuItem> &items, QWidget *parent, const QPoint &at)
{
    QList<defs::MenuItem> menu;
    for (const MenuItem &item : items)
        menu.append({item.command, item.text, true, item.isDefault});
    return defs::trackMenu(menu, parent, at);
}

} // namespace

// Names the module's string file explicitly, so it does not depend on a DefaultStrings object
// being alive.
QString text(std::uint32_t id, const QString &englishDefault) { return defs::text(kModule, id, englishDefault); }

// Null when the vault has no data manager, so callers test the result before each use.
SpRevGen *revGenOf(VaultInfo *vault)
{
    SpMgr *mgr = defs::spMgr(vault);
    return mgr ? mgr->mpoGetSp<SpRevGen>() : nullptr;
}

// --- roots ---------------------------------------------------------------------

RevisionNodeBase::RevisionNodeBase(VaultInfo *vault, const GUID &classId, const QString &displayName,
                                   const QString &className, const QString &iconName, int iconId)
    : m_vault(vault)
    , m_classId(classId)
    , m_displayName(displayName)
    , m_className(className)
    , m_iconName(iconName)
    , m_iconId(iconId)
{}

// Gives back the references that were taken when the children were put into the list.
RevisionNodeBase::~RevisionNodeBase()
{
    for (AdminNode *child : m_children)
        child->mlRelease();
}

// Appends to the caller's list without clearing it. The extra reference per child belongs to the
// caller, while the node keeps its own.
void RevisionNodeBase::mvGetChildren(QList<AdminNode *> &out)
{
    for (AdminNode *child : m_children) {
        child->mlAddRef();
        out.append(child);
    }
}

// The key is the class name, which does not change with the language of the translated display
// name.
QString RevisionNodeBase::moGetName(NameType type) const { return type == ntKey ? m_className : m_displayName; }

QIcon RevisionNodeBase::mhGetIcon(IconType) { return defs::namedIcon(m_iconName); }

// Creates both roots up front, numbers first and components second. Callers that pick a root by
// position, as the demo test does, depend on this order.
RevisionsRootNode::RevisionsRootNode(VaultInfo *vault)
    : RevisionNodeBase(vault, CLSID_RevisionsRootNode, text(1, QStringLiteral("Revisions")),
                       QStringLiteral("RevisionsRootNode"), QStringLiteral("PNG_CHECK_MARK"), 158)
{
    AdminNode *numbers = new RevNumberRoot(vault);
    // This reference belongs to m_children and is released by the base destructor.
    numbers->mlAddRef();
    m_children.append(numbers);
    AdminNode *components = new RevComponentRoot(vault);
    components->mlAddRef();
    m_children.append(components);
}

// The inherited child list stays empty for both list roots, because their children come from the
// database on request.
RevNumberRoot::RevNumberRoot(VaultInfo *vault)
    : RevItemRoot(vault, CLSID_RevNumberRoot, text(2, QStringLiteral("Revision numbers")),
                  QStringLiteral("RevNumberRoot"), QStringLiteral("PNG_CHECK_MARK"), 158)
{}

RevComponentRoot::RevComponentRoot(VaultInfo *vault)
    : RevItemRoot(vault, CLSID_RevComponentRoot, text(3, QStringLiteral("Revision number components")),
                  QStringLiteral("RevComponentRoot"), QStringLiteral("PNG_REV_COMPONENT"), 0)
{}

// Makes new nodes on each call, so a record renamed or added since the last call shows up when the
// tree reloads. Without a data layer the list is left as it was.
void RevItemRoot::mvGetChildren(QList<AdminNode *> &out)
{
    SpRevGen *revs = revGenOf(m_vault.get());
    if (!revs)
        return;
    // The %1 in the text is replaced by the description of the error code.
    auto fail = [](HRESULT hr, std::uint32_t id, const char *english) {
        defs::messageBox(text(id, QString::fromLatin1(english)).arg(defs::errorText(hr)), MB_OK | MB_ICONERROR);
    };
    if (isNumbers()) {
        Lst<SpRevGen::RevisionNumber *> list;
        const HRESULT hr = revs->mhGetRevisionNumberList(list);
        // The loop also runs after a failed query, because any records already in the list are
        // owned here and must be deleted. Nodes are made only on success, so a partial list never
        // reaches the tree.
        for (SpRevGen::RevisionNumber *r : list) {
            if (SUCCEEDED(hr)) {
                // Passing the record's id spares the node constructor its look-up by name, which
                // runs only for id 0.
                auto *node = new RevNumberNode(m_vault.get(), r->moName.moGetText(), r->mlID);
                node->mlAddRef();
                out.append(node);
            }
            delete r;
        }
        if (FAILED(hr))
            fail(hr, 25, "Failed to load revision numbers from database. Cause:\n%1");
    } else {
        Lst<SpRevGen::RevGenInfo *> list;
        const HRESULT hr = revs->mhGetRevGeneratorList(list);
        // Same ownership rule as for the numbers: delete each record, but make nodes only when the
        // query succeeded.
        for (SpRevGen::RevGenInfo *r : list) {
            if (SUCCEEDED(hr)) {
                auto *node = new RevComponentNode(m_vault.get(), r->moName.moGetText(), r->mlID);
                node->mlAddRef();
                out.append(node);
            }
            delete r;
        }
        if (FAILED(hr))
            fail(hr, 24, "Failed to load revision components from database. Cause:\n%1");
    }
}

QList<MenuItem> RevItemRoot::moMenuItems() const
{
    return {{cmdNew,
             isNumbers() ? text(26, QStringLiteral("New revision number..."))
                         : text(4, QStringLiteral("New component..."))},
            {cmdExport, text(46, QStringLiteral("Export"))},
            {cmdHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History"))}};
}

AdminNode::ContextMenuCmd RevItemRoot::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    const int chosen = trackMenu(moMenuItems(), parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

// History is handled here, whereas export is merely passed back as a code for the caller to act
// on.
AdminNode::ContextMenuCmd RevItemRoot::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    switch (command) {
    case cmdNew:
        return meNew(parent, created);
    case cmdHistory:
        mvShowHistory(parent);
        return cmcNone;
    case cmdExport:
        return cmcExport;
    default:
        return cmcNone;
    }
}

// Runs the dialog for a new item. A cancelled dialog gives cmcNone and leaves `created` untouched.
AdminNode::ContextMenuCmd RevItemRoot::meNew(QWidget *parent, AdminNode **created)
{
    SpMgr *mgr = defs::spMgr(m_vault.get());
    if (!mgr)
        return cmcNone;
    DefaultStrings strings;
    if (!isNumbers()) {
        // The store is declared before the dialog that points to it, so it is destroyed after the
        // dialog.
        DbRevGenDataStore store(mgr);
        RevComponentDlg dlg(RevComponentDlg::modeNew, long(m_vault->m_userId), 0, &store, parent);
        if (!dlg.mbRun())
            return cmcNone;
        // Hands the tree a placeholder carrying the new name and class, by which the new entry can
        // be selected.
        FakeAdminNode::svHandOut(dlg.moName(), CLSID_RevComponentNode, created);
        return cmcSelect;
    }
    DbRevNumDataStore store(mgr);
    RevNumberDlg dlg(RevNumberDlg::modeNew, mgr, long(m_vault->m_userId), 0, &store, parent);
    if (!dlg.mbRun())
        return cmcNone;
    // Components made from within the number dialog belong under the sibling root, so the common
    // parent is refreshed and no single node is handed out for selection.
    if (dlg.mbComponentsCreated())
        return cmcRefreshParent;
    FakeAdminNode::svHandOut(dlg.moName(), CLSID_RevNumberNode, created);
    return cmcSelect;
}

void RevItemRoot::mvShowHistory(QWidget *parent)
{
    SpRevGen *revs = revGenOf(m_vault.get());
    if (!revs)
        return;
    // Starts as null so that the release on the failure path is valid even if the query never
    // allocated anything; CoTaskMemFree ignores null.
    ChroniclexItem *items = nullptr;
    long count = 0;
    const HRESULT hr = isNumbers() ? revs->mhGetRevNumHistory(items, count) : revs->mhGetRevGenHistory(items, count);
    if (FAILED(hr)) {
        CoTaskMemFree(items);
        defs::messageBox(defs::errorText(hr), MB_OK, parent);
        return;
    }
    if (isNumbers())
        hs::gbRunChroniclexDlg(text(34, QStringLiteral("Revision number history")), items, count,
                               text(35, QStringLiteral("Revision number")), nullptr, QString(), nullptr,
                               defs::spMgr(m_vault.get()), parent, long(m_vault->m_userId),
                               QStringLiteral("HistoryRevisionNumbers"));
    else
        hs::gbRunChroniclexDlg(text(32, QStringLiteral("Revision component history")), items, count,
                               text(33, QStringLiteral("Revision component")), nullptr, QString(), nullptr,
                               defs::spMgr(m_vault.get()), parent, long(m_vault->m_userId),
                               QStringLiteral("HistoryRevGenerators"));
    // The rows are passed to the dialog as a raw pointer, so they are freed only after that call
    // has returned.
    CoTaskMemFree(items);
}

// --- items ---------------------------------------------------------------------

RevItemNode::RevItemNode(VaultInfo *vault, const QString &name, long id, bool isNumber)
    : m_vault(vault)
    , m_name(name)
    , m_id(id)
    , m_isNumber(isNumber)
{
    if (m_id != 0)
        return;
    // Made by name: ask the vault for the id; a failed look-up keeps 0 and
    // the properties then report the object as gone.
    if (SpRevGen *revs = revGenOf(vault)) {
        // A separate variable keeps m_id at 0 whatever a failing call may write to its output.
        long found = 0;
        const HRESULT hr = isNumber ? revs->mhGetRevisionNumberID(SpStr(name), found)
                                    : revs->mhGetRevisionGeneratorID(SpStr(name), found);
        if (SUCCEEDED(hr))
            m_id = found;
    }
}

// Defined here and not in the header, where the store types held by unique_ptr are only forward
// declared and could not be deleted.
RevItemNode::~RevItemNode() = default;

// The key is the id as decimal text, so an item with id 42 keeps the key "42" when it is renamed.
QString RevItemNode::moGetName(NameType type) const { return type == ntKey ? QString::number(m_id) : m_name; }

QIcon RevItemNode::mhGetIcon(IconType)
{
    return defs::namedIcon(m_isNumber ? QStringLiteral("PNG_CHECK_MARK") : QStringLiteral("PNG_REV_COMPONENT"));
}

QList<MenuItem> RevItemNode::moMenuItems() const
{
    return {{cmdExport, text(46, QStringLiteral("Export"))},
            {cmdDelete, text(21, QStringLiteral("Delete"))},
            {cmdShowUsages, text(37, QStringLiteral("Show usages..."))},
            {cmdProperties, text(20, QStringLiteral("Properties...")), true}};
}

AdminNode::ContextMenuCmd RevItemNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    const int chosen = trackMenu(moMenuItems(), parent, at);
    return chosen ? meOnCommand(parent, chosen) : cmcNone;
}

AdminNode::ContextMenuCmd RevItemNode::meOnCommand(QWidget *parent, int command)
{
    switch (command) {
    case cmdDelete:
        return meDelete(parent);
    case cmdShowUsages:
        mvShowUsages(parent);
        return cmcNone;
    case cmdProperties:
        return meProperties(parent);
    case cmdExport:
        return cmcExport;
    default:
        return cmcNone;
    }
}

// The command itself is not looked at, since mbIsStdCmdEnabled enables only scOpen, and opening
// means showing the properties.
AdminNode::ContextMenuCmd RevItemNode::meOnStdCmd(StdCmd, QWidget *window) { return meProperties(window); }

// Edits the item in its dialog, then takes over the id and name the dialog ended with. A cancelled
// dialog changes nothing in the node and returns cmcOpened.
AdminNode::ContextMenuCmd RevItemNode::meProperties(QWidget *parent)
{
    // A node of an export file edits its item through its own store.
    SpMgr *mgr = defs::spMgr(m_vault.get());
    // Without a data manager the node can still be edited if it carries an in-memory store.
    if (!mgr && !m_memNum && !m_memGen)
        return cmcOpened;
    const long uid = m_vault ? long(m_vault->m_userId) : 0;
    DefaultStrings strings;
    if (!m_isNumber) {
        DbRevGenDataStore dbStore(mgr);
        // The in-memory store takes precedence; the database store serves nodes that have none.
        RevGenDataStore *store = m_memGen ? m_memGen.get() : static_cast<RevGenDataStore *>(&dbStore);
        RevComponentDlg dlg(RevComponentDlg::modeEdit, uid, m_id, store, parent);
        dlg.mvSetNodeName(m_name);
        if (!dlg.mbRun())
            return cmcOpened;
        m_id = dlg.mlGetID();
        m_name = dlg.moName();
        return cmcRenamedOpened;
    }
    DbRevNumDataStore dbStore(mgr);
    RevNumDataStore *store = m_memNum ? m_memNum.get() : static_cast<RevNumDataStore *>(&dbStore);
    RevNumberDlg dlg(RevNumberDlg::modeEdit, mgr, uid, m_id, store, parent);
    dlg.mvSetNodeName(m_name);
    if (!dlg.mbRun())
        return cmcOpened;
    m_id = dlg.mlGetID();
    m_name = dlg.moName();
    // Newly made components are listed under the other root, which hangs below this node's
    // grandparent, so refreshing the parent alone would leave that list stale. A plain rename
    // needs only the parent.
    return dlg.mbComponentsCreated() ? cmcCreatedRefreshGrandparent : cmcCreatedRefreshParent;
}

// Appends the names of the users: states for a revision number, revision numbers for a component.
// After a failure the list may be partly filled, so check the result before using it.
HRESULT RevItemNode::mhFetchUsages(QStringList &names)
{
    SpRevGen *revs = revGenOf(m_vault.get());
    if (!revs)
        return E_VONK_DATABASE_ACCESS;
    // The names stay wide all the way into the list, so that any script
    // shows as stored.
    if (m_isNumber) {
        Lst<SpStr> states;
        const HRESULT hr = revs->mhGetRevNumUsages(m_id, states);
        for (const SpStr &s : states)
            names.append(s.moGetText());
        return hr;
    }
    Lst<SpRevGen::RevisionNumber *> numbers;
    const HRESULT hr = revs->mhGetRevGenUsages(m_id, numbers);
    // These records are owned here and are deleted whether or not the query succeeded.
    for (SpRevGen::RevisionNumber *n : numbers) {
        names.append(n->moName.moGetText());
        delete n;
    }
    return hr;
}

RevItemNode::Usages RevItemNode::meShowUsageList(QWidget *parent, const QString &message)
{
    QStringList names;
    const HRESULT hr = mhFetchUsages(names);
    // Checked before the empty test, so that a failed query is not reported as an unused item.
    if (FAILED(hr)) {
        defs::showError(hr, parent);
        return Usages::Failed;
    }
    if (names.isEmpty())
        return Usages::None;
    DefaultStrings strings;
    UsageDlg::svShow(message, names, parent ? parent->window() : nullptr);
    return Usages::Shown;
}

void RevItemNode::mvShowUsages(QWidget *parent)
{
    const QString message = m_isNumber
        ? text(41, QStringLiteral("The revision number '%1' is being used by the following states:")).arg(m_name)
        : text(39,
               QStringLiteral("The revision number component '%1' is being used by the following revision "
                              "numbers:"))
              .arg(m_name);
    // Shown and Failed have both put something on screen already; only None still needs a message.
    if (meShowUsageList(parent, message) != Usages::None)
        return;
    const QString none = m_isNumber
        ? text(42, QStringLiteral("The revision number '%1' is not being used by any state.")).arg(m_name)
        : text(38,
               QStringLiteral("The revision number component '%1' is not being used by any \nrevision "
                              "number."))
              .arg(m_name);
    defs::messageBox(none, MB_OK, parent);
}

// Asks once, then tries the delete. If the item is in use, its users are listed and it stays. For
// example, a first attempt that reports in use but finds an empty usage list leads to a second
// attempt, and if that succeeds the result is cmcDeleted.
AdminNode::ContextMenuCmd RevItemNode::meDelete(QWidget *parent)
{
    // An object of an export file is removed by the file's own view.
    if (!m_vault)
        return cmcNone;
    SpRevGen *revs = revGenOf(m_vault.get());
    if (!revs)
        return cmcNone;
    const QString question = m_isNumber
        ? text(29, QStringLiteral("Are you sure you want to delete the revision number '%1'?")).arg(m_name)
        : text(22, QStringLiteral("Are you sure you want to delete the revision number component '%1'?")).arg(m_name);
    if (defs::messageBox(question, MB_YESNO, parent) != IDYES)
        return cmcNone;
    const long uid = long(m_vault->m_userId);
    // The data layer reports a distinct in-use code for each kind, and the loop below compares
    // against the matching one.
    const HRESULT inUse = m_isNumber ? E_VONK_REVNUMBER_IN_USE : E_VONK_REVGENERATOR_IN_USE;
    const QString usedMessage = m_isNumber
        ? text(40,
               QStringLiteral("The revision number '%1' is currently being used by the following "
                              "states and can therefore not be deleted."))
              .arg(m_name)
        : text(36,
               QStringLiteral("The revision number component '%1' is currently being used by the "
                              "following revision numbers and can therefore not be deleted."))
              .arg(m_name);
    // One retry: a user that went away between the delete and the usage
    // query no longer blocks it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HRESULT hr = m_isNumber ? revs->mhDeleteRevisionNumber(uid, m_id) : revs->mhDeleteRevGenerator(uid, m_id);
        // Any result other than in use is final: an error is shown and the node stays, a success
        // removes it.
        if (hr != inUse) {
            if (FAILED(hr)) {
                defs::showError(hr, parent);
                return cmcNone;
            }
            return cmcDeleted;
        }
        // A failed usage query ends the delete too, with its error already shown; only an empty
        // list goes on to the next attempt.
        if (meShowUsageList(parent, usedMessage) != Usages::None)
            return cmcNone;
    }
    // Reached when both attempts reported the item in use while the usage list came back empty, so
    // the in-use error itself is shown.
    defs::showError(inUse, parent);
    return cmcNone;
}

} // namespace iterane
