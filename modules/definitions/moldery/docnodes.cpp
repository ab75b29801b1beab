/*
 * Shows a vault's document types in the administration tree and runs the commands on them. The
 * root node reads the list from the first data-access manager whenever its children are asked for
 * and turns each type into a DocTypeNode; making a new type and showing the history also start
 * there. A DocTypeNode opens its type in DocTypeDlg through its own store, in the database or in
 * memory, so the same dialog serves both. Menu choices go through meOnCommand, whose return value
 * tells the caller what became of the node, such as cmcDeleted or cmcRenamedOpened.
 */
#include "modules/definitions/moldery/docnodes.h"

#include "modules/definitions/moldery/docexport.h"
#include "modules/definitions/moldery/doctypedlg.h"
#include "modules/numbering/usagedlg/shared/usagedlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "shared/adminbase/fakeadminnode.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

using namespace moldery;

namespace {

const QString kModule = QStringLiteral("Moldery");

// Document types live with the vault's first data-access manager.
SpMgr *firstMgr(VaultInfo *vault) { return vault && vault->mbIsLoggedIn() ? vault->mpoGetSpMgr(0) : nullptr; }

} // namespace

namespace moldery {

QString text(std::uint32_t id, const QString &englishDefault) { return defs::text(kModule, id, englishDefault); }

// Gives null when the vault is null, not logged in or without a manager, so the result is tested
// before use.
SpDocType *docTypesOf(VaultInfo *vault)
{
    SpMgr *mgr = firstMgr(vault);
    return mgr ? mgr->mpoGetSp<SpDocType>() : nullptr;
}

} // namespace moldery

// --- DocTypeRootNode -----------------------------------------------------------

DocTypeRootNode::DocTypeRootNode(VaultInfo *vault) : m_vault(vault) {}

QString DocTypeRootNode::moGetName(NameType type) const
{
    // The key skips the text lookup, so it stays the same whatever title is displayed.
    if (type == ntKey)
        return QStringLiteral("DocTypeRootNode");
    return text(1, QStringLiteral("Document types"));
}

QIcon DocTypeRootNode::mhGetIcon(IconType) { return defs::namedIcon(QStringLiteral("PNG_CATEGORIES")); }

void DocTypeRootNode::mvGetChildren(QList<AdminNode *> &out)
{
    SpDocType *types = docTypesOf(m_vault.get());
    if (!types)
        return;
    Lst<SpDocType::DocType *> list;
    const HRESULT hr = types->mhGetDocTypes(list);
    if (FAILED(hr))
        defs::messageBox(
            text(2, QStringLiteral("Failed to load document types from database. Cause:\n%1")).arg(defs::errorText(hr)),
            MB_OK | MB_ICONERROR);
    // The loop owns the raw pointers in the list, so each entry is deleted even when the call
    // failed. A node takes the name and id before that; the reference added to it belongs to the
    // caller, who releases it.
    for (SpDocType::DocType *t : list) {
        if (SUCCEEDED(hr)) {
            auto *node = new DocTypeNode(m_vault.get(), t->moName.moGetText(), t->mlID);
            node->mlAddRef();
            out.append(node);
        }
        delete t;
    }
}

QList<defs::MenuItem> DocTypeRootNode::moMenuItems() const
{
    return {{cmdNewDocType, text(4, QStringLiteral("New document type..."))},
            {cmdRootExport, defs::text(QStringLiteral("Peoplex"), 7, QStringLiteral("Export"))},
            {cmdRootHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History"))}};
}

AdminNode::ContextMenuCmd DocTypeRootNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    const int chosen = defs::trackMenu(moMenuItems(), parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd DocTypeRootNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    if (command == cmdRootExport)
        return cmcExport;
    if (command == cmdNewDocType) {
        SpMgr *mgr = firstMgr(m_vault.get());
        if (!mgr)
            return cmcNone;
        // The dialog keeps a plain pointer to the store, so the store is declared first and
        // outlives it.
        DbDocTypeDataStore store(mgr);
        DocTypeDlg dlg(DocTypeDlg::modeNew, mgr, long(m_vault->m_userId), 0, &store, parent);
        if (dlg.miRun() != IDOK)
            return cmcNone;
        // The caller gets a FakeAdminNode made from the new name and the class id, because the
        // real node for the type is first created by the next mvGetChildren.
        FakeAdminNode::svHandOut(dlg.moGetDocType().moName.moGetText(), CLSID_DocTypeNode, created);
        return cmcSelect;
    }
    if (command == cmdRootHistory) {
        SpDocType *types = docTypesOf(m_vault.get());
        if (!types)
            return cmcNone;
        ChroniclexItem *items = nullptr;
        long count = 0;
        const HRESULT hr = types->mhGetDocTypeHistory(items, count);
        // The items are freed on this path as well as after the history dialog; CoTaskMemFree
        // accepts null, so a call that allocated nothing needs no special case.
        if (FAILED(hr)) {
            CoTaskMemFree(items);
            defs::messageBox(defs::errorText(hr), MB_OK, parent);
            return cmcNone;
        }
        // The kinds of change are named as in every other history.
        static const int kCodes[] = {4, 2, 3};
        hs::gbRunChroniclexDlg(
            text(5, QStringLiteral("Document type history")), items, count, text(6, QStringLiteral("Document type")),
            nullptr, defs::text(QStringLiteral("Peoplex"), 57, QStringLiteral("Deleted\nAdded\nModified")), kCodes,
            firstMgr(m_vault.get()), parent, long(m_vault->m_userId), QStringLiteral("HistoryDocTypes"));
        CoTaskMemFree(items);
    }
    return cmcNone;
}

// --- DocTypeNode ---------------------------------------------------------------

DocTypeNode::DocTypeNode(VaultInfo *vault, const QString &name, long id)
    : m_vault(vault)
    , m_name(name)
    , m_id(id)
    , m_store(std::make_unique<DbDocTypeDataStore>(firstMgr(vault)))
{
    // With id 0 the name decides: mhGetID writes the id straight into m_id. Without a data layer
    // it stays 0.
    if (m_id == 0) {
        if (SpDocType *types = docTypesOf(vault))
            types->mhGetID(SpStr(name), m_id);
    }
}

// No vault is set here, so meProperties runs the dialog with a null manager and user id 0, and all
// data comes from the store. That store points back to this node, which owns it and so outlives
// it.
DocTypeNode::DocTypeNode(const QString &name)
    : m_name(name)
    , m_id(0)
    , m_store(std::make_unique<MemDocTypeDataStore>(this))
{}

DocTypeNode::~DocTypeNode() = default;

QString DocTypeNode::moGetName(NameType type) const { return type == ntKey ? QString::number(m_id) : m_name; }

QIcon DocTypeNode::mhGetIcon(IconType) { return defs::namedIcon(QStringLiteral("PNG_CATEGORIES")); }

QList<defs::MenuItem> DocTypeNode::moMenuItems() const
{
    // Delete depends on a vault and on an id other than kDefaultDocType. meDelete tests the
    // default type again, since it can be called without the menu.
    return {{cmdDelete, text(7, QStringLiteral("Delete")), m_vault && m_id != kDefaultDocType, false},
            {cmdProperties, text(8, QStringLiteral("Properties...")), true, true},
            {cmdExport, defs::text(QStringLiteral("Peoplex"), 7, QStringLiteral("Export"))}};
}

AdminNode::ContextMenuCmd DocTypeNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    const int chosen = defs::trackMenu(moMenuItems(), parent, at);
    return chosen ? meOnCommand(parent, chosen) : cmcNone;
}

AdminNode::ContextMenuCmd DocTypeNode::meOnCommand(QWidget *parent, int command)
{
    if (command == cmdDelete)
        return meDelete(parent);
    if (command == cmdProperties)
        return meProperties(parent);
    if (command == cmdExport)
        return cmcExport;
    return cmcNone;
}

AdminNode::ContextMenuCmd DocTypeNode::meProperties(QWidget *parent)
{
    SpMgr *mgr = firstMgr(m_vault.get());
    DocTypeDlg dlg(DocTypeDlg::modeEdit, mgr, mgr ? long(m_vault->m_userId) : 0, m_id, m_store.get(), parent);
    if (dlg.miRun() != IDOK)
        return cmcOpened;
    // Reached only after a successful save, so the node does not take on a name the store refused.
    m_name = dlg.moGetDocType().moName.moGetText();
    return cmcRenamedOpened;
}

AdminNode::ContextMenuCmd DocTypeNode::meDelete(QWidget *parent)
{
    if (!m_vault && !deleteCall)
        return cmcNone;
    SpDocType *types = docTypesOf(m_vault.get());
    if (!types && !deleteCall)
        return cmcNone;
    if (m_id == kDefaultDocType) {
        defs::messageBox(text(11, QStringLiteral("The default document type cannot be deleted.")), MB_OK, parent);
        return cmcNone;
    }
    if (defs::messageBox(text(9, QStringLiteral("Are you sure you want to delete the document type '%1'?")).arg(m_name),
                         MB_YESNO | MB_ICONQUESTION, parent)
        != IDYES)
        return cmcNone;
    const long uid = long(m_vault->m_userId);
    auto remove = [&]() { return deleteCall ? deleteCall(uid, m_id) : types->mhDeleteDocType(uid, m_id); };
    HRESULT hr = remove();
    // A type in use leads to a lookup of up to kUsageLimit (30) document names. If names come
    // back, they are shown and the type stays. If none do, attempt 0 deletes once more; a second
    // in-use answer with no names breaks out at attempt 1 and ends in the error message below. Any
    // other result of the retry, success included, ends the loop through its condition.
    for (int attempt = 0; hr == E_VONK_DOCTYPE_IN_USE; ++attempt) {
        Lst<SpStr> names;
        const HRESULT usage =
            usageCall ? usageCall(m_id, kUsageLimit, names) : types->mhGetDocTypeUsages(m_id, kUsageLimit, names);
        if (FAILED(usage)) {
            // The lookup's failure replaces the in-use code, so the message tells why the
            // documents could not be listed.
            hr = usage;
            break;
        }
        if (!names.IsEmpty()) {
            QStringList list;
            for (const SpStr &n : names)
                list.append(n.moGetText());
            UsageDlg::svShow(text(10,
                                  QStringLiteral("The document type '%1' is currently assigned to the following "
                                                 "documents and can therefore not be deleted."))
                                 .arg(m_name),
                             list, parent);
            return cmcNone;
        }
        // In use without a document to name: one more attempt, then the failure.
        if (attempt > 0)
            break;
        hr = remove();
    }
    if (FAILED(hr)) {
        defs::messageBox(defs::errorText(hr), MB_OK | MB_ICONERROR, parent);
        return cmcNone;
    }
    return cmcDeleted;
}
