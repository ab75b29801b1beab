/*
 * Supplies admin tree nodes for two workstation tools and for a vault's serial-number generators,
 * and carries out the commands chosen on them. A context menu is built from the virtual
 * moMenuItems, and the chosen number goes to the virtual meOnCommand, which passes opening on to
 * meOnStdCmd, so subclasses change the lists and handlers while the menu display stays shared.
 * Generator data is read from and removed in the vault through SpSerialNo; a generator node keeps
 * its own copy of the definition, which its dialog, export and delete work on. The starter held by
 * toolStarter is the one piece of state shared by all nodes.
 */
#include "modules/numbering/relicbox/relicnodes.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/numbering/relicbox/sernodef.h"
#include "modules/numbering/relicbox/sernodlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/settingsdlg/settingsdlg.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <QProcess>
#include <QWidget>
#include <memory>

namespace relicbox {

namespace {

const QString kModule = QStringLiteral("Relicbox");
const QString kFormwright = QStringLiteral("Formwright");

// Null when the vault has no manager, so callers must test the result before using it.
SpSerialNo *serialsOf(VaultInfo *vault)
{
    SpMgr *mgr = defs::spMgr(vault);
    return mgr ? mgr->mpoGetSp<SpSerialNo>() : nullptr;
}

// The history texts of serial numbers.
void serialHistoryTexts(QString &title, QString &key, QString &objectCaption)
{
    // Title and caption go through the string lookup with an English default, whereas the key is a
    // fixed identifier and must stay the same in every language.
    title = defs::text(kFormwright, 186, QStringLiteral("Serial Number History"));
    objectCaption = defs::text(kFormwright, 187, QStringLiteral("Serial Number"));
    key = QStringLiteral("HistorySerialNumbers");
}

// Returned by reference so that setToolStarter can assign to it. Being a function-local static, it
// is constructed on first use and does not depend on the initialization order of other globals.
ToolStarter &toolStarter()
{
    static ToolStarter starter;
    return starter;
}

// The module's string file is the default while a dialog runs.
class DefaultStrings
{
public:
    // Push and pop are tied to the object's lifetime, so they stay balanced on every return path.
    // Copying is deleted because a copy would pop a second time.
    DefaultStrings() { gvPushDefaultFile(kModule); }
    ~DefaultStrings() { gvPopDefaultFile(); }
    DefaultStrings(const DefaultStrings &) = delete;
    DefaultStrings &operator=(const DefaultStrings &) = delete;
};

} // namespace

QString text(std::uint32_t id, const QString &englishDefault) { return defs::text(kModule, id, englishDefault); }

void setToolStarter(ToolStarter starter) { toolStarter() = std::move(starter); }

void gvGetBranchNodes(int kind, QList<AdminNode *> &nodes)
{
    if (kind != 1)
        return;
    // The editor test returns false on this platform, so for kind 1 the list currently gains just
    // the "Settings" node.
    if (PolicyNode::mbEditorPresent()) {
        AdminNode *policy = new PolicyNode;
        policy->mlAddRef();
        nodes.append(policy);
    }
    AdminNode *settings = new SettingsNode;
    settings->mlAddRef();
    nodes.append(settings);
}

// --- OldToolNode ---------------------------------------------------------------

OldToolNode::OldToolNode(VaultInfo *vault, const QString &iconName, const QString &displayName,
                         const QString &className, int iconId, const GUID &classId)
    : m_vault(vault)
    , m_iconName(iconName)
    , m_displayName(displayName)
    , m_className(className)
    , m_iconId(iconId)
    , m_classId(classId)
{}

// Defaulted here, where vaultinfo.h is included, because the header only forward-declares
// VaultInfo and m_vault releases it.
OldToolNode::~OldToolNode() = default;

QIcon OldToolNode::mhGetIcon(IconType) { return defs::namedIcon(m_iconName); }

QList<MenuItem> OldToolNode::moMenuItems()
{
    QList<MenuItem> items {{cmdOpen, defs::text(QStringLiteral("Postwick"), 1, QStringLiteral("Open")), true}};
    if (mbHasHistory())
        items.append({cmdHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History"))});
    return items;
}

AdminNode::ContextMenuCmd OldToolNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    QList<defs::MenuItem> menu;
    for (const MenuItem &item : moMenuItems())
        menu.append({item.command, item.text, true, item.isDefault});
    // A result of 0 is taken as "nothing chosen", so no menu command may have the number 0; the
    // Command values start at 1.
    const int chosen = defs::trackMenu(menu, parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd OldToolNode::meOnCommand(QWidget *parent, int command, AdminNode **)
{
    // Going through meOnStdCmd rather than calling mvRunTool directly keeps the local view check
    // in force for the menu as well.
    if (command == cmdOpen)
        return meOnStdCmd(scOpen, parent);
    if (command == cmdHistory)
        mvShowHistory(parent);
    return cmcNone;
}

AdminNode::ContextMenuCmd OldToolNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    // Nodes built without a vault, such as SettingsNode, skip the local view check. cmcOpened is
    // returned even when the tool is refused, so the result does not tell whether it ran.
    if (cmd == scOpen) {
        // A vault's tool needs the vault's local view on this machine.
        if (m_vault && SettingsLight().moGetShellRoot(m_vault->m_vaultName).isEmpty()) {
            defs::messageBox(text(4,
                                  QStringLiteral("You must have a local view of the file vault set up on this "
                                                 "machine\nin order to run the '%1' tool."))
                                 .arg(m_displayName),
                             MB_OK, window);
            return cmcOpened;
        }
        mvRunTool(window);
        return cmcOpened;
    }
    if (int(cmd) == kStdHistory)
        mvShowHistory(window);
    return cmcNone;
}

void OldToolNode::mvShowHistory(QWidget *parent)
{
    // The vault is needed below for its manager and user id, so a node without one shows no
    // history.
    if (!m_vault)
        return;
    ChroniclexItem *items = nullptr;
    long count = 0;
    QString title, key, caption, extra;
    const HRESULT hr = mhGetHistory(items, count, title, key, caption, extra);
    // No message here: the overrides that query the vault show a failed query themselves. The
    // items are freed on this path too, which is harmless if they are still null, since
    // CoTaskMemFree accepts null.
    if (FAILED(hr)) {
        CoTaskMemFree(items);
        return;
    }
    hs::gbRunChroniclexDlg(title, items, count, caption, extra.isEmpty() ? nullptr : &extra, QString(), nullptr,
                           defs::spMgr(m_vault.get()), parent, long(m_vault->m_userId), key);
    // The items stay owned by this function, so they may be freed only after the dialog call has
    // returned.
    CoTaskMemFree(items);
}

// --- settings-branch tools -------------------------------------------------------

PolicyNode::PolicyNode()
    : OldToolNode(nullptr, QStringLiteral("PNG_POLICY"), text(5, QStringLiteral("Group Policies")),
                  QStringLiteral("PolicyNode"), 921, CLSID_PolicyNode)
{}

bool PolicyNode::mbEditorPresent()
{
    // The group policy editor belongs to another operating system; this
    // platform has none, so the branch does not offer a node that could only
    // fail.
    return false;
}

void PolicyNode::mvRunTool(QWidget *parent)
{
    // The policy editor is a tool of another operating system; starting it
    // here always fails as a missing file.
    const QString command = QStringLiteral("gpedit.msc");
    defs::messageBox(
        text(7, QStringLiteral("Could not run the command '%1'.")).arg(command) + QLatin1Char('\n')
            + defs::text(QStringLiteral("Corehost"), 2, QStringLiteral("The specified file was not found. ")),
        MB_OK, parent);
}

SettingsNode::SettingsNode()
    : OldToolNode(nullptr, QStringLiteral("PNG_LOCAL_SETTINGS"), text(8, QStringLiteral("Settings")),
                  QStringLiteral("SettingsNode"), 295, CLSID_SettingsNode)
{}

void SettingsNode::mvRunTool(QWidget *parent)
{
    ComPtr<ISettingsDlg> object;
    const HRESULT hr = CoCreateInstance(CLSID_SettingsDlgObject, ISettingsDlg::iid, object.putVoid());
    // A success code with a null object is also treated as a failure and shown as E_NOINTERFACE,
    // so the call below never goes through a null pointer.
    if (FAILED(hr) || !object) {
        defs::showError(FAILED(hr) ? hr : E_NOINTERFACE, parent);
        return;
    }
    // The dialog runs modally inside the show operation; its result is not
    // needed.
    object->mhShow(parent);
}
// --- serial numbers --------------------------------------------------------------

SerNoNode::SerNoNode(VaultInfo *vault)
    : OldToolNode(vault, QStringLiteral("PNG_SERIAL_NUMBER"), text(6, QStringLiteral("Serial Numbers")),
                  QStringLiteral("SerNoNode"), 233, CLSID_SerNoNode)
{}

void SerNoNode::mvGetChildren(QList<AdminNode *> &out)
{
    SpSerialNo *serials = serialsOf(m_vault.get());
    if (!serials)
        return;
    Lst<SerNoDef *> defs;
    const HRESULT hr = serials->mhGetSerialNumberGenerators(defs, 0, SpStr());
    // The loop runs even after a failed query, because the list may already hold definitions and
    // each must be deleted here. Deleting is fine after a node was made, since SerNoGenNode copies
    // the definition. The error is shown once, after this cleanup.
    for (SerNoDef *def : defs) {
        if (SUCCEEDED(hr)) {
            auto *node = new SerNoGenNode(m_vault.get(), *def);
            node->mlAddRef();
            out.append(node);
        }
        delete def;
    }
    if (FAILED(hr))
        defs::showError(hr);
}

QList<MenuItem> SerNoNode::moMenuItems()
{
    // There is no Open entry, unlike in the base menu. History uses cmdHistory, which the
    // inherited meOnCommand handles.
    return {{cmdNew, defs::text(kFormwright, 97, QStringLiteral("New Serial Number"))},
            {cmdExport, defs::text(QStringLiteral("Peoplex"), 7, QStringLiteral("Export"))},
            {cmdHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History"))}};
}

AdminNode::ContextMenuCmd SerNoNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    // Nothing is exported here; the return value hands that task to the caller.
    if (command == cmdExport)
        return cmcExport;
    if (command != cmdNew)
        return OldToolNode::meOnCommand(parent, command, created);
    auto *node = new SerNoGenNode(m_vault.get());
    node->mlAddRef();
    // The dialog runs first, so the node is dropped on Cancel and also when the caller gave no
    // place to receive it. Releasing the reference taken above frees it. Otherwise that reference
    // passes to the caller through created.
    if (!node->mbEditProperties(parent) || !created) {
        node->mlRelease();
        return cmcNone;
    }
    *created = node;
    return cmcSelect;
}

void SerNoNode::mvRunTool(QWidget *parent)
{
    // The card editor lies beside this program; the vault name travels as
    // one argument, spaces and all.
    QString folder = SettingsLight().moGetPath(7);
    // Adds the separator only where it is missing: both "/opt/tools" and "/opt/tools/" give
    // "/opt/tools/Formwright". An empty path stays empty and leaves the bare program name.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString program = folder + QStringLiteral("Formwright");
    const QStringList arguments {QStringLiteral("/serno"), m_vault ? m_vault->m_vaultName : QString()};
    // A replaced starter takes precedence; an empty one falls back to a detached process, which
    // keeps running independently of this program.
    const bool started =
        toolStarter() ? toolStarter()(program, arguments, folder) : QProcess::startDetached(program, arguments, folder);
    if (!started)
        defs::messageBox(
            defs::text(QStringLiteral("Corehost"), 2, QStringLiteral("The specified file was not found. ")), MB_OK,
            parent);
}

HRESULT SerNoNode::mhGetHistory(ChroniclexItem *&items, long &count, QString &title, QString &key,
                                QString &objectCaption, QString &)
{
    SpSerialNo *serials = serialsOf(m_vault.get());
    if (!serials)
        return E_VONK_DATABASE_ACCESS;
    // Passes 0 where SerNoGenNode passes the id of its own generator.
    const HRESULT hr = serials->mhGetSerNoHistory(items, count, 0);
    if (FAILED(hr)) {
        defs::showError(hr);
        return hr;
    }
    serialHistoryTexts(title, key, objectCaption);
    return S_OK;
}

// The base class is initialized before m_def, so its names must come from the parameter def and
// not from the member.
SerNoGenNode::SerNoGenNode(VaultInfo *vault, const SerNoDef &def)
    : OldToolNode(vault, QStringLiteral("PNG_SERIAL_NUMBER"), def.moName.moGetText(), def.moName.moGetText(), 233,
                  CLSID_SerNoGenNode)
    , m_def(def)
{}

SerNoGenNode::SerNoGenNode(VaultInfo *vault) : SerNoGenNode(vault, gvNewSerNoDef()) {}

QList<MenuItem> SerNoGenNode::moMenuItems()
{
    // The Open, Delete and History commands are numbered 8, 10 and 11, the same as kStdOpen,
    // kStdDelete and kStdHistory. meOnCommand relies on this when it casts the command to StdCmd,
    // so the two sets must change together.
    return {{cmdGenOpen, defs::text(QStringLiteral("Postwick"), 1, QStringLiteral("Open")), true},
            {cmdDelete, defs::text(QStringLiteral("Fieldsmith"), 7, QStringLiteral("Delete..."))},
            {cmdExport, defs::text(QStringLiteral("Peoplex"), 7, QStringLiteral("Export"))},
            {cmdGenHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History"))}};
}

AdminNode::ContextMenuCmd SerNoGenNode::meOnCommand(QWidget *parent, int command, AdminNode **)
{
    // Export has no standard command counterpart and must be caught before the cast.
    if (command == cmdExport)
        return cmcExport;
    return meOnStdCmd(StdCmd(command), parent);
}

AdminNode::ContextMenuCmd SerNoGenNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    // Replaces the base handling completely: opening means the properties dialog, with no tool
    // started and no local view required.
    if (int(cmd) == kStdOpen)
        return meProperties(window);
    if (int(cmd) == kStdDelete)
        return meDelete(window);
    if (int(cmd) == kStdHistory)
        mvShowHistory(window);
    return cmcNone;
}

AdminNode::ContextMenuCmd SerNoGenNode::meProperties(QWidget *parent)
{
    // Taken before the dialog, because mbEditProperties overwrites m_def after OK. Changing "Part"
    // to "Part2" gives cmcRenamedOpened; changing other fields only, or cancelling, gives
    // cmcOpened.
    const QString before = m_def.moName.moGetText();
    if (mbEditProperties(parent) && m_def.moName.moGetText() != before)
        return cmcRenamedOpened;
    return cmcOpened;
}

bool SerNoGenNode::mbEditProperties(QWidget *parent)
{
    // Declaration order matters: locals are destroyed in reverse, so the dialog goes first, then
    // the source it points to, and the module's string file is popped last.
    DefaultStrings strings;
    std::unique_ptr<SerNoDlgCallback> source;
    QString localFolder;
    if (m_vault) {
        source = std::make_unique<SerNoDlgCallbackDb>(m_def, m_vault.get());
        localFolder = m_vault->m_localFolder;
    } else if (ExportFileDocument *doc = mpoGetExportDocument()) {
        source = std::make_unique<SerNoDlgCallbackFile>(m_def, doc);
    } else {
        // With neither a vault nor an export document there is nothing to edit against, so this
        // counts as OK without showing a dialog.
        return true;
    }
    SerNoDlg dlg(source.get(), localFolder, parent);
    if (!dlg.mbRun())
        return false;
    m_def = source->definition();
    // The base class keeps its own copies of the name, which must follow the edited definition.
    m_displayName = m_def.moName.moGetText();
    m_className = m_displayName;
    return true;
}

HRESULT SerNoGenNode::mhExport(ExportFileDocument *doc)
{
    if (!doc)
        doc = mpoGetExportDocument();
    // Having no document at all counts as success, with nothing written.
    if (!doc)
        return S_OK;
    // The right is checked only for generators of a vault; those of an export file have no vault
    // to ask.
    if (m_vault && !m_vault->mbHasRight(kRightSerialNumbers)) {
        defs::messageBox(defs::text(QStringLiteral("Helmstead"), 58,
                                    QStringLiteral("You do not have permission to use this tool.\n\nPlease ask the "
                                                   "system administrator to grant you permission if \nyou feel that "
                                                   "you should be able to use the tool.")),
                         MB_OK);
        return E_VONK_PERMISSION_DENIED;
    }
    if (m_def.mlType != sntString && m_def.mlType != sntAddIn && m_def.mlType != sntList) {
        defs::messageBox(QStringLiteral("Invalid type of serial number selected.\nOnly string and list serial numbers "
                                        "can be exported."),
                         MB_OK);
        return E_VONK_PERMISSION_DENIED;
    }
    ObjectFileItem *item = nullptr;
    HRESULT hr = ghBuildSerNoItem(m_def, item);
    if (FAILED(hr))
        return hr;
    if (m_def.mlType == sntAddIn) {
        QString addIn = m_def.moData.moGetText();
        // Drops the four characters of the extension whatever their case, so "Count.vaf" is
        // recorded as the dependency "Count", while a name without the extension is kept as it is.
        if (addIn.endsWith(QStringLiteral(".VAF"), Qt::CaseInsensitive))
            addIn.chop(4);
        item->m_dependencies.append({kItemKindAddIn, addIn});
    }
    hr = doc->mhAddItem(item, m_vault.get());
    // Gives up this function's reference whether or not adding succeeded; item must not be used
    // afterwards.
    item->Release();
    return hr;
}

AdminNode::ContextMenuCmd SerNoGenNode::meDelete(QWidget *parent)
{
    // Without a vault there is no stored definition to remove, so deletion is reported at once,
    // without a question.
    if (!m_vault)
        return cmcDeleted;
    if (defs::messageBox(
            defs::text(kFormwright, 99, QStringLiteral("Are you sure you want to remove the serial number \"%1\"?"))
                .arg(m_def.moName.moGetText()),
            MB_YESNO, parent)
        != IDYES)
        return cmcNone;
    SpSerialNo *serials = serialsOf(m_vault.get());
    // A missing manager is turned into an error code so that it takes the same path as a failed
    // removal: the error is shown and cmcNone is returned. cmcDeleted is thus returned only after
    // the vault has removed the definition.
    const HRESULT hr =
        serials ? serials->mhRemoveSerNoDef(m_def.mlID, long(m_vault->m_userId), true) : E_VONK_DATABASE_ACCESS;
    if (FAILED(hr)) {
        defs::showError(hr, parent);
        return cmcNone;
    }
    return cmcDeleted;
}

HRESULT SerNoGenNode::mhGetHistory(ChroniclexItem *&items, long &count, QString &title, QString &key,
                                   QString &objectCaption, QString &)
{
    SpSerialNo *serials = serialsOf(m_vault.get());
    // Returns without a message, and mvShowHistory then simply opens no dialog.
    if (!serials)
        return E_NOTIMPL;
    const HRESULT hr = serials->mhGetSerNoHistory(items, count, m_def.mlID);
    if (FAILED(hr)) {
        defs::showError(hr);
        return hr;
    }
    serialHistoryTexts(title, key, objectCaption);
    return S_OK;
}

} // namespace relicbox
