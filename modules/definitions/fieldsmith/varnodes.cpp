/*
 * Shows a vault's variables as tree nodes and lets the user edit, delete, export and trace them.
 * The parent node lists the variables; a child works either on a vault or on a definition it owns
 * from an export file, and which of those two pointers is set decides what its methods do. A menu
 * choice runs from meShowContextMenu to meOnCommand, whose result tells the caller what became of
 * the node. Each editor call gets its own context object, filled before the editor starts, through
 * which the editor saves.
 */
#include "modules/definitions/fieldsmith/varnodes.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/fieldsmith/varexport.h"
#include "modules/definitions/fieldsmith/whereused.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/historykinds.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/broadcastdata.h"
#include "shared/adminbase/fakeadminnode.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

using namespace fieldsmith;

namespace {

const QString kModule = QStringLiteral("Fieldsmith");
const QString kFieldpad = QStringLiteral("Fieldpad");
// The refresh event and object kind of a deleted variable.
constexpr std::int32_t kEventDeleted = 2;
// Both meOnBroadcast methods compare this number with the event's code, while the event's kind
// says what happened to the variable.
constexpr std::int32_t kKindVariable = 2;

} // namespace

namespace fieldsmith {

QString text(std::uint32_t id, const QString &englishDefault) { return defs::text(kModule, id, englishDefault); }

// The result is null when the vault has no manager, so callers test it before each use.
SpUpdateVariableDefinition *variablesOf(VaultInfo *vault)
{
    SpMgr *mgr = defs::spMgr(vault);
    return mgr ? mgr->mpoGetSp<SpUpdateVariableDefinition>() : nullptr;
}

// The whole name has to match, without regard to case: "_tarn_lwr_mode_" is reserved,
// "_Tarn_LWR_Mode_2" is not. VarNode uses this both to build its menu and to accept the delete
// command.
bool isReservedName(const QString &name)
{
    static const char *const kReserved[] = {"_Tarn_Last_Saved_With_", "_Tarn_Detailing_Mode_", "_Tarn_Last_Open_Time_",
                                            "_Tarn_LWR_Mode_"};
    for (const char *reserved : kReserved) {
        if (name.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString whereUsedLines(const WhereUsedVar &where)
{
    QStringList lines;
    // The loop goes over pointers so that no list is copied. An empty list adds no line, and a
    // name found in two lists appears twice, because nothing here marks which list a line came
    // from.
    for (const Lst<SpStr> *list :
         {&where.moCards, &where.moExportScripts, &where.moAliasSets, &where.moColumnViews, &where.moBoms,
          &where.moWorkflowStates, &where.moNotifications, &where.moQuickSearchLists}) {
        for (const SpStr &name : *list)
            lines.append(name.moGetText());
    }
    return lines.join(QLatin1Char('\n'));
}

void EditVarContextImp::mvLoadComboLists(QWidget *parent)
{
    SpUpdateVariableDefinition *vars = variablesOf(m_vault);
    if (!vars)
        return;
    const HRESULT hr = vars->mhGetEditVarComboLists(m_first, m_second);
    // The call writes straight into the members, so both are cleared on failure and the editor
    // cannot start with only one of them filled.
    if (FAILED(hr)) {
        m_first = SpStr();
        m_second = SpStr();
        defs::showError(hr, parent);
    }
}

HRESULT EditVarContextImp::mhSaveVariable(VarDefData *def)
{
    // A context without a vault belongs to a variable of an export file. Success lets the editor
    // finish with its edits in the definition, and VarNode::meOpenFromFile then writes them to the
    // document.
    if (!m_vault)
        return S_OK;
    SpUpdateVariableDefinition *vars = variablesOf(m_vault);
    if (!vars)
        return E_VONK_DATABASE_ACCESS;
    // Only a definition with an id is already stored and can have been changed by someone else
    // meanwhile. The question has to come before the update, since afterwards the other save would
    // already be overwritten.
    if (def->mlID > 0 && !m_stored.mbConfirmSave(QStringLiteral("the variable \"%1\"").arg(m_loadedName), nullptr))
        return kFieldpadSaveDeclined;
    // The data layer takes lists, so the single definition is wrapped in one. The list holds just
    // the pointer; the definition stays with the caller. The empty list of longs in the call means
    // that no variable is deleted.
    Lst<VarDefData *> one;
    one.AddTail(def);
    const HRESULT hr = vars->mhUpdateVariables(long(m_vault->m_userId), one, Lst<long>(), nullptr);
    // The noted state has to include this save, or a second save from the same context would be
    // taken for a change by another program.
    if (SUCCEEDED(hr))
        m_stored.mvTakeOwnSave();
    return hr;
}

void EditVarContextImp::mvNoteLoaded(long variableId, const QString &name)
{
    // The name is kept as it was loaded because the user may have changed the one in the
    // definition by the time mhSaveVariable asks its question.
    m_loadedName = name;
    if (m_vault)
        m_stored.mvNote(m_vault->mpoGetSpMgr(1), querion::historykind::Variable, variableId);
}

HRESULT EditVarContextImp::mhGetDuplicateValues(long variableId, SpStr &value, SpStr &out, int number)
{
    if (!m_vault)
        return E_NOTIMPL;
    SpUpdateVariableDefinition *vars = variablesOf(m_vault);
    if (!vars)
        return E_VONK_DATABASE_ACCESS;
    Lst<SpStr> names;
    const HRESULT hr = vars->mhGetDuplicateValues(variableId, value, names, number);
    if (FAILED(hr))
        return hr;
    // The names are added to what the caller already has in out: "A" with the results B and C
    // becomes A, B and C on three lines. A failed call returns earlier and leaves out as it was.
    QString joined = out.moGetText();
    for (const SpStr &name : names) {
        if (!joined.isEmpty())
            joined += QLatin1Char('\n');
        joined += name.moGetText();
    }
    out = joined;
    return S_OK;
}

} // namespace fieldsmith

// --- VariableNode --------------------------------------------------------------

VariableNode::VariableNode(VaultInfo *vault) : m_vault(vault) {}

QString VariableNode::moGetName(NameType type) const
{
    // The key is a fixed string that does not go through the text lookup, so it stays the same
    // whatever language the display name is in.
    if (type == ntKey)
        return QStringLiteral("VariableNode");
    return text(3, QStringLiteral("Variables"));
}

QIcon VariableNode::mhGetIcon(IconType) { return defs::namedIcon(QStringLiteral("PNG_ALL_CARD")); }

void VariableNode::mvGetChildren(QList<AdminNode *> &out)
{
    SpUpdateVariableDefinition *vars = variablesOf(m_vault.get());
    if (!vars)
        return;
    Lst<VarDef *> list;
    const HRESULT hr = vars->mhGetVariables(list, false);
    if (FAILED(hr)) {
        // The list holds plain pointers that nothing else frees, and a call that fails partway may
        // already have added some.
        for (VarDef *v : list)
            delete v;
        defs::showError(hr);
        return;
    }
    for (VarDef *v : list) {
        auto *node = new VarNode(m_vault.get(), v->moName.moGetText(), v->mlID);
        // The node goes out as a raw pointer, so it takes a reference first to stay alive in the
        // receiver's list.
        node->mlAddRef();
        out.append(node);
        // The node has its own name and id by now, so the definition can go.
        delete v;
    }
}

QList<VariableNode::MenuItem> VariableNode::moMenuItems() const
{
    return {{cmdOpen, text(1, QStringLiteral("Open"))},
            {cmdNewVariable, text(9, QStringLiteral("New Variable..."))},
            {cmdExport, text(5, QStringLiteral("Export"))},
            {cmdHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History"))},
            {cmdClearDeletedVars,
             text(18, QStringLiteral("Clear variable values for deleted properties in TARNWICK files"))}};
}

AdminNode::ContextMenuCmd VariableNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    QList<defs::MenuItem> items;
    for (const MenuItem &item : moMenuItems())
        items.append({item.command, item.text, true, item.command == cmdOpen});
    // Zero stands for a menu closed without a choice, which works because the command numbers
    // start at 1.
    const int chosen = defs::trackMenu(items, parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

// The numbers are valid for this node only: 4 is New Variable here but Delete on a VarNode, and 5
// is the clearing of deleted values here but Where Used there. A command must therefore go to the
// node whose menu it came from.
AdminNode::ContextMenuCmd VariableNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    switch (command) {
    case cmdOpen:
        return meOnStdCmd(scOpen, parent);
    case cmdNewVariable:
        return meNewVariable(parent, created);
    case cmdHistory:
        mvShowHistory(parent);
        return cmcNone;
    // Nothing is written at this point. The result asks the caller for an export, and mhExport
    // does the work once there is a document.
    case cmdExport:
        return cmcExport;
    case cmdClearDeletedVars:
        runClearDeletedVarsSetting(m_vault.get(), parent);
        return cmcNone;
    default:
        return cmcNone;
    }
}

AdminNode::ContextMenuCmd VariableNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd == scOpen) {
        if (SpMgr *mgr = defs::spMgr(m_vault.get()))
            gbEditVariables(window, mgr, m_vault->m_vaultName, long(m_vault->m_userId), nullptr);
    }
    // The result is the same whether or not the editor could be started.
    return cmcOpened;
}

AdminNode::ContextMenuCmd VariableNode::meNewVariable(QWidget *parent, AdminNode **created)
{
    EditVarContextImp context(m_vault.get());
    VarDefData def;
    def.moName = text(11, QStringLiteral("New Variable"));
    def.mlType = 1;
    // The lists must be in the context before the editor runs, since it fetches them from there.
    // mvNoteLoaded is not called, as there is no stored variable yet whose history could be noted.
    context.mvLoadComboLists(parent);
    if (!gbEditVariable(parent, m_vault->m_vaultName, &def, &context))
        return cmcNone;
    // The caller gets a placeholder with the name and class of the new variable, not a real
    // VarNode. The name is read after the editor because the user may have replaced the default
    // one.
    FakeAdminNode::svHandOut(def.moName.moGetText(), CLSID_VarNode, created);
    return cmcSelect;
}

void VariableNode::mvShowHistory(QWidget *parent)
{
    SpUpdateVariableDefinition *vars = variablesOf(m_vault.get());
    if (!vars)
        return;
    ChroniclexItem *items = nullptr;
    long count = 0;
    const HRESULT hr = vars->mhGetVariableHistory(items, count);
    if (FAILED(hr)) {
        CoTaskMemFree(items);
        defs::showError(hr, parent);
        return;
    }
    // The kinds of change are named as in every other history of the program.
    static const int kCodes[] = {4, 2, 3};
    // The codes follow the order of the lines in the text: 4 is Deleted, 2 is Added and 3 is
    // Modified. Changing the order of one means changing the other.
    hs::gbRunChroniclexDlg(defs::text(kFieldpad, 46, QStringLiteral("Variable History")), items, count,
                           defs::text(kFieldpad, 47, QStringLiteral("Variable")), nullptr,
                           defs::text(QStringLiteral("Peoplex"), 57, QStringLiteral("Deleted\nAdded\nModified")),
                           kCodes, defs::spMgr(m_vault.get()), parent, long(m_vault->m_userId),
                           QStringLiteral("HistoryVariables"));
    // The entries were allocated for this method and are freed on both paths. CoTaskMemFree
    // accepts null, so an empty history needs no test.
    CoTaskMemFree(items);
}

HRESULT VariableNode::mhExport(ExportFileDocument *doc) { return exportAllVariables(m_vault.get(), doc); }

AdminNode::ContextMenuCmd VariableNode::meOnBroadcast(const BroadcastData &event)
{
    // Kinds 1 and 2 concern a single variable and are handled by its VarNode; these two make the
    // list itself be read again.
    if (event.code == kKindVariable && (event.kind == 3 || event.kind == 4))
        return cmcRefreshParent;
    return cmcNone;
}

// --- VarNode -------------------------------------------------------------------

VarNode::VarNode(VaultInfo *vault, const QString &name, long id) : m_vault(vault), m_name(name), m_id(id) {}

// The vault stays null and the id 0. That removes Delete and Where Used from the menu and makes
// the node ignore broadcasts.
VarNode::VarNode(std::unique_ptr<VarDefData> def) : m_def(std::move(def)), m_id(0)
{
    // The name is read through m_def because the parameter is empty after the move.
    m_name = m_def->moName.moGetText();
}

VarNode::~VarNode() = default;

QString VarNode::moGetName(NameType type) const
{
    // The id survives a rename, which the name does not. Nodes from an export file answer "0".
    if (type == ntKey)
        return QString::number(m_id);
    return m_name;
}

QIcon VarNode::mhGetIcon(IconType) { return defs::namedIcon(QStringLiteral("PNG_ALL_CARD")); }

// A file variable offers just Open and Export, a reserved one in a vault has everything except
// Delete.
QList<VarNode::MenuItem> VarNode::moMenuItems() const
{
    QList<MenuItem> items {{cmdOpen, text(1, QStringLiteral("Open"))}};
    if (m_vault)
        items.append({cmdWhereUsed, text(10, QStringLiteral("Show where the variable is used..."))});
    if (m_vault && !isReservedName(m_name))
        items.append({cmdDelete, text(7, QStringLiteral("Delete..."))});
    items.append({cmdExport, text(5, QStringLiteral("Export"))});
    return items;
}

AdminNode::ContextMenuCmd VarNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    QList<defs::MenuItem> items;
    for (const MenuItem &item : moMenuItems())
        items.append({item.command, item.text, true, item.command == cmdOpen});
    const int chosen = defs::trackMenu(items, parent, at);
    return chosen ? meOnCommand(parent, chosen) : cmcNone;
}

AdminNode::ContextMenuCmd VarNode::meOnCommand(QWidget *parent, int command)
{
    if (command == cmdOpen)
        return meOpen(parent);
    // The conditions of the menu are tested again, so a command that was not on offer ends in
    // cmcNone even if it arrives some other way.
    if (command == cmdDelete && m_vault && !isReservedName(m_name))
        return meDelete(parent);
    if (command == cmdWhereUsed && m_vault)
        return meWhereUsed(parent);
    if (command == cmdExport)
        return cmcExport;
    return cmcNone;
}

AdminNode::ContextMenuCmd VarNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    return cmd == scOpen ? meOpen(window) : cmcOpened;
}

AdminNode::ContextMenuCmd VarNode::meOpen(QWidget *parent)
{
    if (m_def)
        return meOpenFromFile(parent);
    SpUpdateVariableDefinition *vars = variablesOf(m_vault.get());
    if (!vars)
        return cmcOpened;
    EditVarContextImp context(m_vault.get());
    // This local shares its name with the namespace defs. Calls such as defs::showError still
    // work, because only namespaces and types are considered in front of the two colons.
    Lst<VarDefData *> defs;
    const SpStr name(m_name);

    // The lookup goes by name and not by id, so m_name has to be kept current; meOnBroadcast does
    // that for renames made elsewhere.
    const HRESULT hr = vars->mhGetVariables(defs, &name, nullptr, false);
    auto freeAll = [&defs] {
        for (VarDefData *d : defs)
            delete d;
        defs.RemoveAll();
    };
    if (FAILED(hr)) {
        freeAll();
        defs::showError(hr, parent);
        return cmcOpened;
    }
    if (defs.GetCount() == 0) {
        defs::messageBox(text(6, QStringLiteral("The variable '%1' has been removed.")).arg(m_name), MB_OK, parent);
        return cmcDeleted;
    }
    VarDefData *def = defs.GetHead();
    // The note is taken right after the read and before the editor opens, so that a save by
    // someone else during editing is noticed in mhSaveVariable.
    context.mvNoteLoaded(def->mlID, m_name);
    context.mvLoadComboLists(parent);
    ContextMenuCmd result = cmcOpened;
    // The definition belongs to the list, so the new name must be copied before freeAll. The
    // comparison respects case: changing "Weight" to "weight" counts as a rename.
    if (gbEditVariable(parent, m_vault->m_vaultName, def, &context) && def->moName.moGetText() != m_name) {
        m_name = def->moName.moGetText();
        result = cmcRenamedOpened;
    }
    freeAll();
    return result;
}

AdminNode::ContextMenuCmd VarNode::meDelete(QWidget *parent)
{
    SpUpdateVariableDefinition *vars = variablesOf(m_vault.get());
    if (!vars)
        return cmcNone;
    if (defs::messageBox(text(8, QStringLiteral("Are you sure you want to delete the variable '%1'?")).arg(m_name),
                         MB_YESNO | MB_ICONWARNING, parent)
        != IDYES)
        return cmcNone;
    long id = 0;
    VariableType type = VariableType_None;
    // The id is fetched again by name instead of using m_id. If the name is gone, someone else has
    // deleted the variable, and the node just disappears without a message.
    HRESULT hr = vars->mhGetVariableID(SpStr(m_name), id, type);
    if (hr == E_VONK_KEY_NOT_FOUND)
        return cmcDeleted;
    if (FAILED(hr)) {
        defs::showError(hr, parent);
        return cmcNone;
    }
    // Deletion has no call of its own: it is an update with no definitions to write and the id in
    // the list of those to remove.
    Lst<long> ids;
    ids.AddTail(id);
    Lst<VarDefData *> none;
    if (FAILED(hr = vars->mhUpdateVariables(long(m_vault->m_userId), none, ids, nullptr))) {
        defs::showError(hr, parent);
        return cmcNone;
    }
    long stillThere = 0;
    // A successful update does not prove the deletion, because the vault keeps a variable that is
    // in use and reports no error. Looking the name up once more tells the two cases apart.
    if (FAILED(vars->mhGetVariableID(SpStr(m_name), stillThere, type))) {
        if (IAdminServices *services = hs::adminServices())
            services->mbSendRefresh(m_vault.get(), kEventDeleted, kKindVariable, std::uint32_t(id));
        return cmcDeleted;
    }
    // The vault kept the variable: it is in use. Say where.
    QString message = defs::text(kFieldpad, 13,
                                 QStringLiteral("The variable '%1' is used in the following card(s) and can "
                                                "therefore not be deleted:"))
                          .arg(m_name)
        + QLatin1Char('\n');
    WhereUsedVar where;
    hr = vars->mhGetWhereUsedVariable(id, where);
    if (FAILED(hr)) {
        // The message built above is shown only on this path; when the uses can be read, the
        // where-used window replaces it.
        message +=
            defs::text(kFieldpad, 14, QStringLiteral("Could not read card information from the database.\nCause:"))
            + QLatin1Char(' ') + defs::errorText(hr);
        defs::messageBox(message, MB_OK | MB_ICONWARNING, parent);
        return cmcNone;
    }
    showWhereUsedVar(where, m_name, localViewRoot(m_vault.get()), parent,
                     defs::text(kFieldpad, 17, QStringLiteral("Remove")) + QStringLiteral(" - ") + m_name);
    return cmcNone;
}

AdminNode::ContextMenuCmd VarNode::meWhereUsed(QWidget *parent)
{
    SpUpdateVariableDefinition *vars = variablesOf(m_vault.get());
    if (!vars)
        return cmcNone;
    long id = 0;
    VariableType type = VariableType_None;
    HRESULT hr = vars->mhGetVariableID(SpStr(m_name), id, type);
    // Here the user asked for information, so the removal is reported before the node goes,
    // whereas meDelete stays silent in the same case.
    if (hr == E_VONK_KEY_NOT_FOUND) {
        defs::messageBox(text(6, QStringLiteral("The variable '%1' has been removed.")).arg(m_name), MB_OK, parent);
        return cmcDeleted;
    }
    if (FAILED(hr)) {
        defs::showError(hr, parent);
        return cmcNone;
    }
    WhereUsedVar where;
    hr = vars->mhGetWhereUsedVariable(id, where);
    if (FAILED(hr)) {
        const QString message =
            defs::text(kFieldpad, 18, QStringLiteral("The variable '%1' is used in the following file data cards:"))
                .arg(m_name)
            + QLatin1Char('\n')
            + defs::text(kFieldpad, 14, QStringLiteral("Could not read card information from the database.\nCause:"))
            + QLatin1Char(' ') + defs::errorText(hr);
        defs::messageBox(message, MB_OK, parent);
        return cmcNone;
    }
    showWhereUsedVar(where, m_name, localViewRoot(m_vault.get()), parent, QString());
    return cmcNone;
}

AdminNode::ContextMenuCmd VarNode::meOpenFromFile(QWidget *parent)
{
    // Without a vault the context saves nothing, so the edits stay in m_def until the code below
    // puts them into the document.
    EditVarContextImp context(nullptr);
    ExportFileDocument *doc = mpoGetExportDocument();
    QString first, second;
    if (doc) {
        // The attribute names and extension lists of every variable in the
        // file fill the editor's two lists.
        for (std::intptr_t pos = doc->moGetFirstPosition(kVariableKind); pos;) {
            // This call also moves pos on, so it has to come before any continue or the loop would
            // not end.
            ObjectFileItem *item = doc->mpoGetNextItem(pos);
            VarDefData other;
            // An item that cannot be read is passed over, so the others still fill the lists. The
            // definition is created anew in each round because the reader expects an empty one.
            if (!item || FAILED(readVariableItem(*item, other)))
                continue;
            for (const AttribDefData *a : other.moAttributes) {
                if (!first.isEmpty())
                    first += QLatin1Char('\n');
                first += a->moSecondName.moGetText();
                QStringList extensions;
                for (const SpStr &e : a->moExtensions)
                    extensions << e.moGetText();
                if (!second.isEmpty())
                    second += QLatin1Char('\n');
                // The extensions of one attribute share a line: doc and docx give "doc, docx".
                second += extensions.join(QStringLiteral(", "));
            }
        }
    }
    context.m_first = first;
    context.m_second = second;
    if (!gbEditVariable(parent, QString(), m_def.get(), &context) || !doc)
        return cmcOpened;
    // The item is still filed under the old name, so m_name may change only after this. If nothing
    // was removed, the method stops, as adding the edited item could leave two copies in the file.
    if (doc->mhRemoveItem(m_name, kVariableKind) != S_OK)
        return cmcOpened;
    const HRESULT hr = mhExport(doc);
    if (FAILED(hr))
        defs::showError(hr, parent);
    const QString newName = m_def->moName.moGetText();
    const bool renamed = newName != m_name;
    m_name = newName;
    return renamed ? cmcRenamedOpened : cmcOpened;
}

// A file variable is written from the definition in memory, including edits; a vault variable is
// read from the vault by its current name.
HRESULT VarNode::mhExport(ExportFileDocument *doc)
{
    if (!doc)
        return E_POINTER;
    if (m_def) {
        const RefPtr<ObjectFileItem> item = newVariableItem(*m_def);
        return doc->mhAddItem(item.get(), nullptr);
    }
    return exportVariableByName(m_vault.get(), m_name, doc);
}

AdminNode::ContextMenuCmd VarNode::meOnBroadcast(const BroadcastData &event)
{
    if (event.code != kKindVariable || m_id == 0 || long(event.objectId) != m_id)
        return cmcNone;
    if (event.kind == 1) {
        SpStr name;
        // If the name cannot be read, the old one stays, and the caller is still told of the
        // rename.
        if (SpUpdateVariableDefinition *vars = variablesOf(m_vault.get());
            vars && SUCCEEDED(vars->mhGetVariableName(m_id, name)))
            m_name = name.moGetText();
        return cmcRenamed;
    }
    return event.kind == 2 ? cmcDeleted : cmcNone;
}
