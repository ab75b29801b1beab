/*
 * Shows the cold store schemas in the admin tree as one root node with a child for each schema,
 * with menus, editing, history and deletion. The nodes reach the data through a FrostvaultSrc,
 * which lets the same schema node serve the vault and an export file; FrostvaultSrcDb is the
 * vault's side. A menu choice goes to meOnCommand, and the ContextMenuCmd it returns tells the
 * shell what to do next. Creating and editing both run through miEditProperties, where 12 means
 * stored and 11 means closed without storing.
 */
#include "modules/definitions/frostvault/fvnodes.h"

#include "modules/definitions/frostvault/schemadlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/folderpick/folderpickdlg.h"
#include "outside/querion/historykinds.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spsystem.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/querionlink/storedchange.h"
#include "shared/infra/settings.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

using namespace frostvault;

namespace {

const QString kModule = QStringLiteral("Frostvault");

QIcon coldStoreIcon() { return defs::namedIcon(QStringLiteral("PNG_COLD_STORE")); }

int box(const QString &message, std::uint32_t style, const QString &caption, QWidget *parent)
{
    return alertpane::prompter().messageBox(message, style, caption, parent);
}

} // namespace

namespace frostvault {

QString text(std::uint32_t id, const QString &englishDefault) { return defs::text(kModule, id, englishDefault); }

QString productName() { return goGetProductName(QStringLiteral("TARNWICK ZEF")); }

} // namespace frostvault

// --- FrostvaultSrcDb -----------------------------------------------------------

FrostvaultSrcDb::FrostvaultSrcDb(VaultInfo *vault) : m_vault(vault) {}

FrostvaultSrcDb::~FrostvaultSrcDb() = default;

// Looked up anew for each call and not kept. The callers turn a null result into
// E_VONK_DATABASE_ACCESS, except mvShowHistory, which then shows nothing.
SpFrostvault *FrostvaultSrcDb::schemas() const
{
    SpMgr *mgr = defs::spMgr(m_vault.get());
    return mgr ? mgr->mpoGetSp<SpFrostvault>() : nullptr;
}

HRESULT FrostvaultSrcDb::mhGetSchema(const QString &name, FrostvaultSchema &out)
{
    SpFrostvault *s = schemas();
    return s ? s->mhGetSchema(SpStr(name), out) : E_VONK_DATABASE_ACCESS;
}

SpMgr *FrostvaultSrcDb::mpoGetHistoryMgr() { return defs::spMgr(m_vault.get()); }

HRESULT FrostvaultSrcDb::mhSaveSchema(FrostvaultSchema &schema)
{
    SpFrostvault *s = schemas();
    return s ? s->mhSaveSchema(long(m_vault->m_userId), schema) : E_VONK_DATABASE_ACCESS;
}

// Deletes by id and not by name, so a name edited in memory does not matter.
HRESULT FrostvaultSrcDb::mhDeleteSchema(const FrostvaultSchema &schema)
{
    SpFrostvault *s = schemas();
    return s ? s->mhDeleteSchema(long(m_vault->m_userId), schema.mlID) : E_VONK_DATABASE_ACCESS;
}

HRESULT FrostvaultSrcDb::mhLoadSchemas(Lst<FrostvaultSchema *> &out)
{
    SpFrostvault *s = schemas();
    return s ? s->mhLoadSchemas(out) : E_VONK_DATABASE_ACCESS;
}

bool FrostvaultSrcDb::mbMayAdminister() { return m_vault && m_vault->mbHasRight(kRightColdStore); }

// Without a schema the id 0 is passed and the title names none; the root node's History command
// uses it that way.
void FrostvaultSrcDb::mvShowHistory(QWidget *parent, const FrostvaultSchema *schema)
{
    SpFrostvault *s = schemas();
    if (!s)
        return;
    ChroniclexItem *items = nullptr;
    long count = 0;
    SpStr key;
    const HRESULT hr = s->mhGetHistory(items, count, key, schema ? schema->mlID : 0);
    if (FAILED(hr)) {
        // The items are allocated by the call and freed here on both paths. They start as null,
        // which CoTaskMemFree accepts, so a call that fails early is covered too.
        CoTaskMemFree(items);
        box(defs::errorText(hr), MB_OK, productName(), parent);
        return;
    }
    const QString title = schema
        ? text(9, QStringLiteral("Cold Store Schema History - %1")).arg(schema->moName.moGetText())
        : text(8, QStringLiteral("Cold Store Schema History"));
    // The kinds of change are named as in every other history.
    static const int kCodes[] = {4, 2, 3};
    hs::gbRunChroniclexDlg(title, items, count, text(10, QStringLiteral("Schema")), nullptr,
                           defs::text(QStringLiteral("Peoplex"), 57, QStringLiteral("Deleted\nAdded\nModified")),
                           kCodes, defs::spMgr(m_vault.get()), parent, long(m_vault->m_userId), key.moGetText());
    CoTaskMemFree(items);
}

HRESULT FrostvaultSrcDb::mhGetServerList(QStringList &out)
{
    SpMgr *mgr = defs::spMgr(m_vault.get());
    auto *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    if (!archive)
        return E_VONK_DATABASE_ACCESS;
    Lst<SpArchiveServerInfo *> servers;
    const HRESULT hr = archive->mhGetServerList(servers, -1);
    // The loop also runs after a failure, because the records that did arrive still have to be
    // deleted; their names are then not passed on.
    for (SpArchiveServerInfo *s : servers) {
        if (SUCCEEDED(hr))
            out.append(s->moName.moGetText());
        delete s;
    }
    return FAILED(hr) ? hr : S_OK;
}

QString FrostvaultSrcDb::moGetRootPath()
{
    QString root = m_vault ? m_vault->m_localFolder : QString();
    while (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\')))
        root.chop(1);
    // A vault without a local view here still shows a prefix, so that the
    // vault root is never an empty row.
    return root.isEmpty() ? QStringLiteral("$") : root;
}

bool FrostvaultSrcDb::mbPickFolder(QWidget *parent, FolderpickDlgHook *hook, QString &path)
{
    QString start = moGetRootPath();
    // A start equal to the vault's name, whatever its case, is dropped and the picker gets an
    // empty start.
    if (m_vault && start.compare(m_vault->m_vaultName, Qt::CaseInsensitive) == 0)
        start.clear();
    FolderpickDlg picker(parent, defs::spMgr(m_vault.get()), m_vault ? long(m_vault->m_userId) : 0, start, QString(),
                         QString(), 1, 1, hook, 0, true, true);
    if (!picker.mbDoModal())
        return false;
    QString chosen = picker.moGetPath();
    while (chosen.startsWith(QLatin1Char('\\')))
        chosen.remove(0, 1);
    path = chosen;
    return true;
}

// --- FrostvaultNode ------------------------------------------------------------

FrostvaultNode::FrostvaultNode(VaultInfo *vault) : m_vault(vault), m_src(new FrostvaultSrcDb(vault)) {}

FrostvaultNode::~FrostvaultNode() = default;

// The key is a fixed string, so it stays the same in every language, unlike the translated display
// name.
QString FrostvaultNode::moGetName(NameType type) const
{
    return type == ntKey ? QStringLiteral("FrostvaultNode") : text(1, QStringLiteral("Cold Store"));
}

QIcon FrostvaultNode::mhGetIcon(IconType) { return coldStoreIcon(); }

// Each node takes over its schema from the list and shares this node's source. The reference added
// here belongs to the caller. A failed load shows the error and adds no children.
void FrostvaultNode::mvGetChildren(QList<AdminNode *> &out)
{
    Lst<FrostvaultSchema *> list;
    const HRESULT hr = m_src->mhLoadSchemas(list);
    if (FAILED(hr)) {
        defs::messageBox(defs::errorText(hr), MB_OK);
        return;
    }
    for (FrostvaultSchema *s : list) {
        auto *node = new FrostvaultSchemaNode(m_src.get(), s);
        node->mlAddRef();
        out.append(node);
    }
}

QList<defs::MenuItem> FrostvaultNode::moMenuItems() const
{
    if (m_vault && !m_vault->mbHasRight(kRightColdStore))
        return {};
    return {{cmdNewSchema, text(2, QStringLiteral("New Cold Store Schema..."))},
            {cmdRootExport, defs::text(QStringLiteral("Peoplex"), 7, QStringLiteral("Export"))},
            {cmdRootHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History"))}};
}

// A result of 0 means that nothing was chosen, so command ids must not be 0.
AdminNode::ContextMenuCmd FrostvaultNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    const int chosen = defs::trackMenu(moMenuItems(), parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

// History is carried out here and returns cmcNone. Export is only reported as cmcExport and left
// to the caller.
AdminNode::ContextMenuCmd FrostvaultNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    if (command == cmdNewSchema)
        return meNewSchema(parent, created);
    if (command == cmdRootHistory)
        m_src->mvShowHistory(parent, nullptr);
    return command == cmdRootExport ? cmcExport : cmcNone;
}

// Fills a schema with defaults and lets the user edit it through a node that is not in the tree
// yet. If the dialog is left without storing, the release drops the node together with its schema.
AdminNode::ContextMenuCmd FrostvaultNode::meNewSchema(QWidget *parent, AdminNode **created)
{
    auto *schema = new FrostvaultSchema;
    schema->moName = text(4, QStringLiteral("New Cold Store Schema"));
    schema->moFolders.AddTail(SpStr(QStringLiteral("\\")));
    schema->moSchedule = QStringLiteral("0 0 *");
    QStringList servers;
    // The first server found is only a suggestion. If the list fails or is empty, the field keeps
    // its default and the dialog opens all the same.
    if (SUCCEEDED(m_src->mhGetServerList(servers)) && !servers.isEmpty())
        schema->moArchiveServer = servers.first();
    auto *node = new FrostvaultSchemaNode(m_src.get(), schema);
    node->mlAddRef();
    // The new schema reaches the shell only once it is stored.
    if (node->miEditProperties(parent) != 12) {
        node->mlRelease();
        return cmcNone;
    }
    // The reference passes to the caller here; without a receiver it is given back, and the stored
    // schema remains in the vault.
    if (created)
        *created = node;
    else
        node->mlRelease();
    return cmcSelect;
}

// --- FrostvaultSchemaNode ------------------------------------------------------

FrostvaultSchemaNode::FrostvaultSchemaNode(FrostvaultSrc *src, FrostvaultSchema *schema, bool fromExportFile)
    : mbFromExportFile(fromExportFile)
    , m_src(src)
    , m_schema(schema)
{}

FrostvaultSchemaNode::~FrostvaultSchemaNode() = default;

// The key is the id, so it survives renaming the schema.
QString FrostvaultSchemaNode::moGetName(NameType type) const
{
    return type == ntKey ? QString::number(m_schema->mlID) : m_schema->moName.moGetText();
}

QIcon FrostvaultSchemaNode::mhGetIcon(IconType) { return coldStoreIcon(); }

bool FrostvaultSchemaNode::mbIsStdCmdEnabled(StdCmd cmd) { return cmd == scOpen || cmd == 10 || cmd == scNodeCommand; }

// The result of miEditProperties is cast directly, so its 11 and 12 have to be valid
// ContextMenuCmd values. Command 10 deletes and asks for a refresh of the parent even when the
// user declined, since mvDelete returns no result.
AdminNode::ContextMenuCmd FrostvaultSchemaNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    switch (int(cmd)) {
    case scOpen:
        return ContextMenuCmd(miEditProperties(window));
    case 10:
        mvDelete(window);
        return cmcRefreshParent;
    case scNodeCommand:
        m_src->mvShowHistory(window, m_schema.get());
        return cmcNone;
    default:
        return cmcNone;
    }
}

// Without the right to administer the menu is empty. An export file's source always grants it, so
// the flag below decides what such a schema offers.
QList<defs::MenuItem> FrostvaultSchemaNode::moMenuItems() const
{
    if (!m_src->mbMayAdminister())
        return {};
    const defs::MenuItem open {cmdOpen, defs::text(QStringLiteral("Peoplex"), 10, QStringLiteral("Open...")), true,
                               true};
    const defs::MenuItem exportItem {cmdSchemaExport,
                                     defs::text(QStringLiteral("Peoplex"), 7, QStringLiteral("Export"))};
    // A schema of an export file has no vault to delete it from or to read its
    // history in.
    if (mbFromExportFile)
        return {open, exportItem};
    return {open,
            {cmdDelete, defs::text(QStringLiteral("Fieldsmith"), 7, QStringLiteral("Delete...")), true, false},
            exportItem,
            {cmdSchemaHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History")), true, false}};
}

AdminNode::ContextMenuCmd FrostvaultSchemaNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    const int chosen = defs::trackMenu(moMenuItems(), parent, at);
    return chosen ? meOnCommand(parent, chosen) : cmcNone;
}

// Open, Delete and History are passed on to meOnStdCmd, so the menu and the shell's standard
// commands run the same code.
AdminNode::ContextMenuCmd FrostvaultSchemaNode::meOnCommand(QWidget *parent, int command)
{
    switch (command) {
    case cmdOpen:
        return meOnStdCmd(scOpen, parent);
    case cmdDelete:
        return meOnStdCmd(StdCmd(10), parent);
    case cmdSchemaHistory:
        return meOnStdCmd(scNodeCommand, parent);
    case cmdSchemaExport:
        return cmcExport;
    default:
        return cmcNone;
    }
}

int FrostvaultSchemaNode::miEditProperties(QWidget *parent)
{
    // A stored schema is read again as the vault holds it now, its history
    // noted: a save asks before it overwrites what another program saved
    // meanwhile.
    hs::StoredChangeGuard stored;
    // Taken before the dialog can rename the schema: after a change from A to B the question about
    // overwriting still names A.
    const QString loadedName = m_schema->moName.moGetText();
    if (SpMgr *mgr = m_src->mpoGetHistoryMgr(); mgr && m_schema->mlID > 0) {
        // The history is noted before the schema is read. In the other order, a change saved
        // between the two steps would be missed by the later check.
        stored.mvNote(mgr, querion::historykind::ColdStore, m_schema->mlID);
        FrostvaultSchema fresh;
        // The lookup goes by name, so the id is compared as well: if another schema has taken the
        // name meanwhile, the copy in memory is kept.
        if (SUCCEEDED(m_src->mhGetSchema(loadedName, fresh)) && fresh.mlID == m_schema->mlID)
            *m_schema = fresh;
    }
    // Created once outside the loop, which is what keeps the typed values when a save is declined
    // or fails. It works on the node's own schema, so the tree shows the new name after a save.
    SchemaDlg dlg(*m_schema, m_src.get(), parent);
    for (;;) {
        if (dlg.miRun() != IDOK)
            return 11;
        // Declined: the dialog opens again as typed.
        if (!stored.mbConfirmSave(QStringLiteral("the cold store schema \"%1\"").arg(loadedName), parent))
            continue;
        const HRESULT hr = m_src->mhSaveSchema(*m_schema);
        if (SUCCEEDED(hr))
            stored.mvTakeOwnSave();
        if (SUCCEEDED(hr))
            return 12;
        // The dialog opens again as typed.
        box(defs::errorText(hr), MB_OK, productName(), parent);
    }
}

// Only Yes goes on to the source; closing the question counts as No. The node is not removed here:
// the parent's refresh after meOnStdCmd does that.
void FrostvaultSchemaNode::mvDelete(QWidget *parent)
{
    const QString caption = text(6, QStringLiteral("Delete Schema"));
    if (box(text(5, QStringLiteral("Are you sure you want to delete the cold store schema '%1'?"))
                .arg(m_schema->moName.moGetText()),
            MB_YESNO, caption, parent)
        != IDYES)
        return;
    const HRESULT hr = m_src->mhDeleteSchema(*m_schema);
    if (FAILED(hr))
        box(defs::errorText(hr), MB_OK, caption, parent);
}
