/*
 * Puts a vault's add-ins into the administration tree: a root node lists them, and one child node
 * per add-in opens, exports, stores, runs or removes it. Each child owns its record and holds a
 * counted reference to the root, to which it passes removal and history. Package bytes travel
 * apart from the record, either in m_package or by a download from the archive server. Storing and
 * removing reach the vault first; a broadcast then lets nodes with the same add-in id reload or
 * drop themselves.
 */
#include "modules/addins/nodes.h"

#include "modules/addins/addinblock.h"
#include "modules/addins/addincmds.h"
#include "modules/addins/debugaddins.h"
#include "modules/addins/plcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/chroniclex/chroniclex.h"
#include "outside/querion/spmgr.h"
#include "outside/vaultclient/package.h"
#include "outside/vaultclient/vaultstore.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/broadcastdata.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/errlog.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "shared/infra/settings.h"

#include "platform/com.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QSet>
#include <QTemporaryDir>

using namespace plugwell;

namespace plugwell {

namespace {

// Holds the one replaceable function that shows history. It is empty until setHistoryShower fills
// it, and mvShowHistory then falls back to the library. As a local static it is built on first
// use, so it can be set at any time.
HistoryShower &historyShower()
{
    static HistoryShower shower;
    return shower;
}

// The history library from the install folder; nothing is shown when it or
// its export is missing.
void showHistoryLibrary(const HistoryRequest &r)
{
    QString folder = SettingsLight().moGetPath(2);
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    // The file name is appended directly, so a missing slash is added first: "/opt/app" leads to
    // "/opt/app/Chroniclex.so".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    hs::DynLib library;
    if (!library.load(folder + QStringLiteral("Chroniclex.so")))
        return;
    // The function belongs to the loaded library, so the loader object above must stay in scope
    // until the dialog call has returned.
    auto dialog = library.resolveAs<PFN_gvChroniclexDlg>("gvChroniclexDlg");
    if (!dialog)
        return;
    // The library names users through the manager's user area; the area is
    // made here so that it belongs to this library's copy of the data layer.
    if (r.mgr)
        r.mgr->mpoGetProc(SPID_SpUser);
    dialog(r.caption, r.items, r.count, r.firstColumn, &r.secondColumn, QString(), nullptr, r.mgr, r.parent, r.userId,
           r.settingsKey);
}

QString usageKindText(long kind)
{
    switch (kind) {
    case 17:
        return TSS_internal(1077, QStringLiteral("PropValue"), QStringLiteral("Formwright"),
                            QStringLiteral("Serial Number"));
    case 26:
        return fileText(QStringLiteral("Choreling"), 47, QStringLiteral("Task"));
    default:
        // A kind without a name of its own is shown by its number, so 30 reads "ObjectType=30".
        return QStringLiteral("ObjectType=%1").arg(kind);
    }
}

// Scope of the module's default string file.
struct DefaultFileScope
{
    // Push and pop must pair up. With the pop in the destructor, each early return of a method
    // such as mbRemoveAddIn restores the former default file.
    DefaultFileScope() { gvPushDefaultFile(QStringLiteral("Plugwell")); }
    ~DefaultFileScope() { gvPopDefaultFile(); }
};

// The wait cursor for the time of a vault operation.
struct WaitCursor
{
    WaitCursor()
    {
        // Qt keeps override cursors on a stack, so these scopes may nest as long as each set is
        // met by one restore. Both halves make the same test for that reason.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
};

} // namespace

void setHistoryShower(HistoryShower shower) { historyShower() = std::move(shower); }

// Builds one line per object that uses the add-in. A use whose mbWarnOnly is 0 forbids the
// removal: the lines gathered so far are dropped and the loop ends after it, so the text names
// that object alone. Uses A (1), B (0) and C (1) give only the line of B, with *forbidden true. An
// empty list gives an empty text and false.
QString usageListText(const Lst<SpAddIns::Usage> &uses, bool *forbidden)
{
    QString list;
    bool stop = false;
    for (LstPos p = uses.GetHeadPosition(); p && !stop;) {
        const SpAddIns::Usage &u = uses.GetNext(p);
        if (u.mbWarnOnly == 0) {
            list.clear();
            stop = true;
        }
        list += QString::fromStdU16String(u.moObjectName) + QStringLiteral("   (") + usageKindText(u.mlObjectType)
            + QStringLiteral(")\n");
    }
    if (forbidden)
        *forbidden = stop;
    return list;
}

} // namespace plugwell

// --- AddInNode ---------------------------------------------------------------

AddInNode::AddInNode(AddInData *record, PlugwellNode *parent, VaultInfo *vault, bool newAddIn)
    : m_record(record ? record : new AddInData)
    , m_parent(parent)
    , m_vault(vault)
    , m_newAddIn(newAddIn)
{
    // The child keeps its parent alive, because removal, history and the commands go through it
    // later. The record is owned from here on; a null one was replaced by an empty record, so
    // methods can use m_record at once.
    if (m_parent)
        m_parent->mlAddRef();
}

AddInNode::~AddInNode()
{
    if (m_parent)
        m_parent->mlRelease();
}

QString AddInNode::moGetItemName() const
{
    const QString package = m_record->moGetPackageName();
    if (package.isEmpty())
        return m_record->moName;
    const qsizetype dot = package.lastIndexOf(QLatin1Char('.'));
    // Only the last extension is cut: "tools.v2.vaf" becomes "tools.v2". mhExportByName compares
    // against this name, so changing the rule changes which add-ins an export finds.
    return dot >= 0 ? package.left(dot) : package;
}

QString AddInNode::moGetName(NameType type) const
{
    // The id serves as the key because the shown name changes with the version, the company or the
    // package name.
    if (type == ntKey)
        return QString::number(m_record->mlID);
    // Package "tools.vaf" in version 3 is shown as "tools - 3", followed by the company in
    // brackets when the record has one.
    QString name = QStringLiteral("%1 - %2").arg(moGetItemName()).arg(m_record->mlVersion);
    const QString company = m_record->moCompany;
    if (!company.isEmpty())
        name += QStringLiteral(" (") + company + QLatin1Char(')');
    return name;
}

WfIconID AddInNode::meGetIcon(IconType) { return WfIconID(kAddInIconId); }

QIcon AddInNode::mhGetIcon(IconType type) { return m_parent ? m_parent->mhGetIcon(type) : addInIcon(); }

SysRightBit AddInNode::meGetSysPerm() { return SysRightBit(kRightAddIns); }

bool AddInNode::mbIsStdCmdEnabled(StdCmd cmd) { return cmd == scOpen || cmd == scDelete || cmd == scNodeCommand; }

QList<QPair<int, QString>> AddInNode::moMenuItems() const
{
    QList<QPair<int, QString>> items {
        {miOpen, fileText(QStringLiteral("Fieldsmith"), 1, QStringLiteral("Open"))},
        {miRemove, text(3, QStringLiteral("Remove..."))},
        {miHistory, fileText(QStringLiteral("Fieldsmith"), 2, QStringLiteral("History"))},
        {miExport, fileText(QStringLiteral("Fieldsmith"), 5, QStringLiteral("Export"))},
    };
    // The add-in's own commands, when it belongs to a vault's add-ins.
    if (m_parent && !m_record->moCommands.IsEmpty()) {
        // Id 0 stands for a separator; meShowContextMenu turns it into a line instead of an
        // action.
        items.append({0, QString()});
        // Menu ids follow the position in the list, so the third command gets miFirstCommand + 2.
        // meOnMenuItem counts back in the same way, and both must walk moCommands in the same
        // order.
        int id = miFirstCommand;
        for (LstPos p = m_record->moCommands.GetHeadPosition(); p;)
            items.append({id++, moShownCommandText(m_record->moCommands.GetNext(p).moMenuText.moGetText())});
    }
    return items;
}

AdminNode::ContextMenuCmd AddInNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    QMenu menu(parent);
    for (const auto &[id, label] : moMenuItems()) {
        if (id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(label);
        action->setData(id);
        if (id == miOpen)
            menu.setDefaultAction(action);
        if (id >= miFirstCommand)
            action->setIcon(addInIcon());
    }
    QAction *chosen = menu.exec(at);
    return chosen ? meOnMenuItem(parent, chosen->data().toInt()) : cmcNone;
}

AdminNode::ContextMenuCmd AddInNode::meOnMenuItem(QWidget *parent, int item)
{
    switch (item) {
    case miOpen:
        return meOnStdCmd(scOpen, parent);
    case miRemove:
        return meOnStdCmd(scDelete, parent);
    case miHistory:
        if (m_parent)
            m_parent->mvShowHistory(parent, m_record->mlID);
        return cmcNone;
    case miExport:
        return cmcExport;
    default:
        break;
    }
    if (item >= miFirstCommand && m_parent) {
        const QList<QPair<int, QString>> items = moMenuItems();
        // Turns the menu id back into a position, which the loop counts down: for miFirstCommand +
        // 2 it passes two commands and runs the one it finds at 0. An id past the last command
        // runs nothing.
        int index = item - miFirstCommand;
        for (LstPos p = m_record->moCommands.GetHeadPosition(); p; --index) {
            const AddInCommand &c = m_record->moCommands.GetNext(p);
            if (index == 0) {
                // The label is taken from the menu items so that messages about the command carry
                // the text the user chose, translated if it was shown so.
                for (const auto &[id, label] : items)
                    if (id == item)
                        mvExecuteCommand(int(c.mlID), label, parent);
                break;
            }
        }
    }
    return cmcNone;
}

AdminNode::ContextMenuCmd AddInNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd == scOpen) {
        // Opening reads the add-in again, then shows its properties; a name
        // that changed meanwhile or through new files renames the tree item.
        if (m_vault && FAILED(mhReloadFromVault(true)))
            return cmcRefreshParent;
        const QString before = moGetName(ntTreeText);
        if (mbEditProperties(window) && moGetName(ntTreeText) != before) {
            mvSendRefresh(kRefreshChanged);
            return cmcRenamedOpened;
        }
        return cmcOpened;
    }
    if (cmd == scDelete) {
        // The root does the checks, the question and the deletion. A node without a parent, such
        // as one made from an export file, removes nothing. The broadcast below is sent only once
        // the removal has succeeded.
        if (!m_parent || !m_parent->mbRemoveAddIn(*m_record, window))
            return cmcNone;
        mvSendRefresh(kRefreshRemoved);
        return cmcDeleted;
    }
    return cmcNone;
}

AdminNode::ContextMenuCmd AddInNode::meOnBroadcast(const BroadcastData &event)
{
    // Code and id must both match before the kind is looked at, since the event may concern
    // another sort of object or another add-in.
    if (event.code != kRefreshCode || event.objectId != std::uint32_t(m_record->mlID))
        return cmcNone;
    if (event.kind == kRefreshRemoved)
        return cmcDeleted;
    // The reload is silent because the user did not start it. If it fails, the node keeps its old
    // record and its name.
    if (event.kind == kRefreshChanged)
        return SUCCEEDED(mhReloadFromVault(false)) ? cmcRenamed : cmcNone;
    return cmcNone;
}

void AddInNode::mvSendRefresh(int kind)
{
    if (!m_vault || !m_record)
        return;
    // Telling other nodes is optional: without services the change in the vault still stands.
    if (IAdminServices *services = hs::adminServices())
        services->mbSendRefresh(m_vault.get(), kind, kRefreshCode, std::uint32_t(m_record->mlID));
}

HRESULT AddInNode::mhReloadFromVault(bool showMessage)
{
    if (!m_vault)
        return E_POINTER;
    SpMgr *mgr = spMgr(m_vault.get(), 1);
    SpAddIns *addIns = mgr ? mgr->mpoGetSp<SpAddIns>() : nullptr;
    HRESULT hr = addIns ? S_OK : E_VONK_DATABASE_ACCESS;
    AutoLst<AddInData> list;
    if (SUCCEEDED(hr))
        hr = addIns->mhGetAddIns(list, m_record->mlID);
    // A query can succeed and still find nothing when the add-in has been removed in the meantime.
    // Making that an error keeps RemoveHead below from running on an empty list.
    if (SUCCEEDED(hr) && list.IsEmpty())
        hr = E_VONK_ADDIN_NOT_FOUND;
    if (FAILED(hr)) {
        if (showMessage)
            showError(hr);
        return hr;
    }
    // The record leaves the list and belongs to the node. The former record is destroyed here, so
    // no pointer or reference into it may be used after a reload. On the failures above it stays
    // in place.
    m_record.reset(list.RemoveHead());
    return S_OK;
}

// Stores m_record together with m_package, so mhLoadFromItem or mhReadPackageFile must have filled
// both, and the node must have a vault.
HRESULT AddInNode::mhAddToVault()
{
    SpMgr *mgr = spMgr(m_vault.get(), 0);
    SpAddIns *addIns = mgr ? mgr->mpoGetSp<SpAddIns>() : nullptr;
    if (!addIns || !m_record)
        return E_POINTER;
    // The package must be sound and describe the add-in it is stored for;
    // its digest is recorded so that computers load only these bytes.
    AddInData described;
    QString why;
    // Comparing the class ids keeps one add-in's record from being stored with another one's code.
    // If the package reads well and only the ids differ, there may be no reason text, and the
    // fixed wording is shown instead.
    if (FAILED(describePackage(m_package, described, &why)) || described.moClassID != m_record->moClassID) {
        messageBox(text(20, QStringLiteral("The add-in package of '%1' cannot be stored: %2"))
                       .arg(moGetItemName(), why.isEmpty() ? QStringLiteral("its class id is not the add-in's.") : why),
                   MB_ICONERROR);
        return E_VONK_INVALID_FILE;
    }
    // Record, package and commit in one transaction on the first manager.
    const HRESULT hr = vonk::storeAddIn(mgr, mvPlace(), *m_record, m_package, long(m_vault->m_userId));
    if (FAILED(hr)) {
        showError(hr);
        return hr;
    }
    logNote(QStringLiteral("Add-in '%1' (class %2, version %3, company '%4') stored in vault '%5' by user %6.")
                .arg(m_record->moGetPackageName(), m_record->moClassID.toString())
                .arg(m_record->mlVersion)
                .arg(QString(m_record->moCompany), m_vault->m_vaultName)
                .arg(m_vault->m_userId),
            QStringLiteral("AddInNode::mhAddToVault"));
    mvSendRefresh(kRefreshChanged);
    return S_OK;
}

HRESULT AddInNode::mhUploadPackage(const QByteArray &bytes, const QString &packageName, long fileId)
{
    // A name of 259 characters passes and one of 260 is refused before the archive server is
    // contacted.
    if (packageName.size() >= 260) {
        messageBox(QStringLiteral("System file name too long"), MB_ICONERROR);
        return E_FAIL;
    }
    const HRESULT hr = vonk::uploadAddInPackage(spMgr(m_vault.get(), 0), mvPlace(), packageName, fileId, bytes);
    if (FAILED(hr))
        showError(hr);
    return hr;
}

vonk::VaultPlace AddInNode::mvPlace() const
{
    return {m_vault->m_vaultName, m_vault->m_archiveServer, std::uint32_t(m_vault->m_archivePort)};
}

HRESULT AddInNode::mhDownloadPackage(QByteArray &out)
{
    const HRESULT hr = vonk::fetchAddInPackage(spMgr(m_vault.get(), 0), mvPlace(), m_record->mlPackageFileID, out);
    if (FAILED(hr)) {
        // The module's own string file is the default only while this message is put together and
        // shown; the end of the block restores the former one.
        DefaultFileScope scope;
        messageBox(text(5, QStringLiteral("Can't download add-in '%1' from archive server.\nCause: %2"))
                       .replace(QStringLiteral("%1"), m_record->moGetPackageName())
                       .replace(QStringLiteral("%2"), errorText(hr)),
                   MB_ICONERROR);
    }
    return hr;
}

HRESULT AddInNode::mhExport(ExportFileDocument *doc)
{
    if (!doc)
        return E_POINTER;
    // A node without a vault exports the bytes it was loaded with. For a vault node they are
    // replaced below by a fresh download, and the record is reloaded too, so that the item holds
    // what the vault has now.
    QByteArray package = m_package;
    if (m_vault) {
        HRESULT hr = mhReloadFromVault(false);
        if (FAILED(hr))
            return hr;
        // mhDownloadPackage has already shown the cause, so the caller gets only a general
        // failure.
        if (FAILED(mhDownloadPackage(package)))
            return E_FAIL;
    }
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kAddInItemKind;
    item->m_name = moGetItemName();
    item->m_data = writeAddInBlock(*m_record, package);
    return doc->mhAddItem(item.get(), m_vault.get());
}

HRESULT AddInNode::mhLoadFromItem(ObjectFileItem *item, bool store)
{
    // A vault is required only for storing; mhCreateNode loads an item without one just to show
    // it.
    if (!item || item->m_kind != kAddInItemKind || (store && !m_vault))
        return E_INVALIDARG;
    QByteArray package;
    if (!readAddInBlock(item->m_data, *m_record, package))
        return E_FAIL;
    // The bytes are taken over only after the whole block was read, so a faulty item leaves the
    // former package in the node.
    m_package = package;
    if (!store)
        return S_OK;
    // Add-in code runs on every computer of the vault: it is stored only
    // after the administrator saw who made it and agreed.
    const QString question =
        text(21,
             QStringLiteral("Store the add-in code of '%1' in the vault '%2'?\n\nName: %3\nCompany: %4\nClass ID: "
                            "%5\nVersion: %6\n\nStore it only when you trust its maker."))
            .replace(QStringLiteral("%1"), moGetItemName())
            .replace(QStringLiteral("%2"), m_vault->m_vaultName)
            .replace(QStringLiteral("%3"), m_record->moName)
            .replace(QStringLiteral("%4"), m_record->moCompany)
            .replace(QStringLiteral("%5"), m_record->moClassID.toString())
            .replace(QStringLiteral("%6"), QString::number(m_record->mlVersion));
    // No is the preset button, and any answer but Yes counts as a cancellation. At this point the
    // node already holds the record and the package, but nothing has reached the vault.
    if (messageBox(question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return E_VONK_CANCELLED_BY_USER;
    return mhAddToVault();
}

HRESULT AddInNode::mhReadPackageFile(const QString &path)
{
    QByteArray bytes;
    const HRESULT hr = readPackageFile(path, *m_record, bytes);
    if (SUCCEEDED(hr))
        m_package = bytes;
    return hr;
}

// Shows the properties and, if the files call for it, stores the add-in again through the vault
// object. True means that the add-in was stored or, without a vault, that the accepted changes are
// in the record. False covers a cancelled dialog, an unchanged file list and a failure alike, so
// callers cannot tell these apart.
bool AddInNode::mbEditProperties(QWidget *parent)
{
    // The vault object that probes added files and stores the add-in.
    ComPtr<IUnknown> vault;
    if (m_vault) {
        const HRESULT hr = loginVaultObject(m_vault.get(), vault);
        if (FAILED(hr)) {
            if (hr != E_VONK_CANCELLED_BY_USER)
                showError(hr, parent);
            return false;
        }
    }
    // The file names are compared as sets in lower case, so a new order or different case is no
    // change: {"A.so", "b.so"} equals {"b.so", "a.so"}. A new add-in skips the comparison, because
    // it has to be stored even if the dialog changed nothing.
    QSet<QString> before;
    if (!m_newAddIn)
        for (LstPos p = m_record->moFiles.GetHeadPosition(); p;)
            before.insert(m_record->moFiles.GetNext(p).moName.moGetText().toLower());

    int answer = 0;
    {
        AddInPropDlg dlg(m_record.get(), !m_vault, vault.get(), parent, m_vault ? this : nullptr);
        answer = dlg.DoModal();
    }
    if (answer != QDialog::Accepted)
        return false;
    if (!m_newAddIn) {
        QSet<QString> after;
        for (LstPos p = m_record->moFiles.GetHeadPosition(); p;)
            after.insert(m_record->moFiles.GetNext(p).moName.moGetText().toLower());
        if (after == before)
            return false;
    }
    if (!vault)
        return true;

    ComPtr<IVonkAddInManager> manager;
    HRESULT hr = vault.as(manager);
    // The files stored before are written out, so that the add-in is stored
    // again with exactly the files of the list.
    QTemporaryDir extracted;
    QStringList written;
    // Only an add-in the vault already knows, with an id other than 0, has stored files to write
    // out. The temporary folder is deleted when the method ends, so the files must be stored again
    // before that.
    if (SUCCEEDED(hr) && m_record->mlID != 0 && extracted.isValid())
        hr = manager->ExtractFiles(std::int32_t(m_record->mlID), extracted.path(), &written);
    QStringList paths;
    for (LstPos p = m_record->moFiles.GetHeadPosition(); p;) {
        QString name = m_record->moFiles.GetNext(p).moName.moGetText();
        // A bare name belongs to a stored file and is exchanged for the path of its extracted
        // copy: "b.so" becomes "b.so" inside the temporary folder. A file with an absolute path is
        // taken from where it lies.
        if (m_record->mlID != 0 && !QDir::isAbsolutePath(name)) {
            for (const QString &path : std::as_const(written))
                if (QFileInfo(path).fileName().compare(name, Qt::CaseInsensitive) == 0) {
                    name = path;
                    break;
                }
        }
        paths << name;
    }
    // Goes in as the present id, 0 for a new add-in, and comes back as the id to use from now on.
    std::int32_t id = std::int32_t(m_record->mlID);
    if (SUCCEEDED(hr)) {
        WaitCursor wait;
        hr = manager->AddFromFiles(paths, 1, &id);
    }
    if (FAILED(hr)) {
        showError(hr, parent);
        return false;
    }
    logNote(QStringLiteral("Add-in '%1' (class %2) stored from files in vault '%3' by user %4.")
                .arg(m_record->moGetPackageName(), m_record->moClassID.toString(), m_vault->m_vaultName)
                .arg(m_vault->m_userId),
            QStringLiteral("AddInNode::mbEditProperties"));
    // The record as the vault now holds it.
    m_record->mlID = id;
    // The reload looks the add-in up by the id just set; with 0 it would ask for the whole list,
    // as mvGetChildren does. Its result is not tested because the files are already stored.
    mhReloadFromVault(false);
    return true;
}

void AddInNode::mvExecuteCommand(int commandId, const QString &commandText, QWidget *parent)
{
    VaultInfo *vault = m_parent ? m_parent->vault() : m_vault.get();
    if (!vault)
        return;
    const QString view = SettingsLight().moGetShellRoot(vault->m_vaultName);
    // An empty root and one that merely repeats the vault's name both count as no local view, and
    // the command is not run.
    if (view.isEmpty() || view == vault->m_vaultName) {
        alertpane::prompter().messageBox(
            fileText(QStringLiteral("Relicbox"), 4,
                     QStringLiteral("You must have a local view of the file vault set up on this machine in order to "
                                    "run the '%s' tool."))
                    .replace(QStringLiteral("%s"), commandText)
                + hs::localViewHint(),
            MB_OK | MB_ICONWARNING, commandText, parent);
        return;
    }
    WaitCursor wait;
    ComPtr<IUnknown> object;
    // One result runs through the whole chain: after the first failure the later steps are
    // skipped, and the message at the end shows the error of the step that failed.
    HRESULT hr = loginVaultObject(vault, object);
    // The add-in's object, made from the package the vault stores.
    ComPtr<IVonkVaultAddIns> addIns;
    if (SUCCEEDED(hr))
        hr = object.as(addIns);
    ComPtr<IUnknown> made;
    if (SUCCEEDED(hr))
        hr = addIns->GetAddIn(std::int32_t(m_record->mlID), made.put());
    ComPtr<IVonkAddIn5> addIn;
    if (SUCCEEDED(hr))
        hr = made.as(addIn);
    if (SUCCEEDED(hr)) {
        AddInCmdRecord command;
        command.mlType = vonk::kCmdMenu;
        command.mpWindow = parent;
        // This is the id the add-in itself declared for the command, not the menu id, which exists
        // only in this menu.
        command.mlCommandId = commandId;
        command.mpVault = object.get();
        ArrayValue data;
        hr = addIn->RunCommand(&command, &data);
    }
    // Cancelling is the user's own choice and needs no message, whether it happened at the login
    // or in the add-in.
    if (FAILED(hr) && hr != E_VONK_CANCELLED_BY_USER)
        alertpane::prompter().messageBox(errorText(hr), MB_OK | MB_ICONWARNING, commandText, parent);
}

void AddInNode::mvShowHistory(long addInId, QWidget *parent)
{
    if (m_parent)
        m_parent->mvShowHistory(parent, addInId);
}

// --- PlugwellNode ------------------------------------------------------------

PlugwellNode::PlugwellNode(VaultInfo *vault) : m_vault(vault) {}

QString PlugwellNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return QStringLiteral("PlugwellNode");
    return text(1, QStringLiteral("Add-ins"));
}

WfIconID PlugwellNode::meGetIcon(IconType) { return WfIconID(kAddInIconId); }

QIcon PlugwellNode::mhGetIcon(IconType) { return addInIcon(); }

SysRightBit PlugwellNode::meGetSysPerm() { return SysRightBit(kRightAddIns); }

void PlugwellNode::mvGetChildren(QList<AdminNode *> &out)
{
    SpMgr *mgr = spMgr(m_vault.get(), 1);
    SpAddIns *addIns = mgr ? mgr->mpoGetSp<SpAddIns>() : nullptr;
    if (!addIns)
        return;
    Lst<AddInData *> list;
    // Id 0 asks for every add-in of the vault, where mhReloadFromVault passes the id of a single
    // one.
    const HRESULT hr = addIns->mhGetAddIns(list, 0);
    if (FAILED(hr)) {
        showError(hr);
        return;
    }
    while (!list.IsEmpty()) {
        // The record moves from the list into the node, which then owns it. The node also takes a
        // reference to this root, so the root lives at least as long as its children. The caller
        // releases each node, as mhExportByName does.
        auto *node = new AddInNode(list.RemoveHead(), this, m_vault.get(), false);
        node->mlAddRef();
        out.append(node);
    }
}

bool PlugwellNode::mbHasChildren()
{
    SpMgr *mgr = spMgr(m_vault.get(), 1);
    SpAddIns *addIns = mgr ? mgr->mpoGetSp<SpAddIns>() : nullptr;
    if (!addIns)
        return false;
    const HRESULT hr = addIns->mhHasAddIns();
    if (FAILED(hr)) {
        showError(hr);
        return false;
    }
    // A success code other than S_OK, such as S_FALSE, means that the vault has no add-ins.
    return hr == S_OK;
}

AdminNode::ContextMenuCmd PlugwellNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    QMenu menu(parent);
    menu.addAction(text(7, QStringLiteral("New Add-in...")))->setData(int(miNewAddIn));
    menu.addAction(
            TSS_internal(0, QStringLiteral("DebugAddins"), QStringLiteral("Plugwell"), QStringLiteral("Debug Add-ins")))
        ->setData(int(miDebugAddIns));
    menu.addAction(fileText(QStringLiteral("Fieldsmith"), 5, QStringLiteral("Export")))->setData(int(miExport));
    menu.addAction(fileText(QStringLiteral("Fieldsmith"), 2, QStringLiteral("History")))->setData(int(miHistory));
    QAction *chosen = menu.exec(at);
    return chosen ? meOnMenuItem(parent, chosen->data().toInt(), created) : cmcNone;
}

AdminNode::ContextMenuCmd PlugwellNode::meOnMenuItem(QWidget *parent, int item, AdminNode **created)
{
    switch (item) {
    case miNewAddIn:
        return mhNewAddIn(parent, created);
    case miDebugAddIns:
        mvShowDebugAddIns(parent);
        return cmcNone;
    case miExport:
        return cmcExport;
    case miHistory:
        mvShowHistory(parent, 0);
        return cmcNone;
    default:
        return cmcNone;
    }
}

// Looks at the local folder noted in the vault's data, whereas mbCheckLocalView asks the settings
// for the vault's root. Creating and debugging add-ins use this test; removing one uses the other.
bool PlugwellNode::mbLocalViewTest(QWidget *parent)
{
    // The local view is a folder of this computer, given by its absolute path.
    if (m_vault && QDir::isAbsolutePath(m_vault->m_localFolder))
        return true;
    messageBox(fileText(QStringLiteral("Helmstead"), 139,
                        QStringLiteral("You must have a local view of the vault in order to run this command."))
                   + hs::localViewHint(),
               MB_OK, parent);
    return false;
}

AdminNode::ContextMenuCmd PlugwellNode::mhNewAddIn(QWidget *parent, AdminNode **created)
{
    if (!mbLocalViewTest(parent))
        return cmcNone;
    ComPtr<IUnknown> vault;
    // The login comes before the file dialog because the check of the chosen files is handed the
    // vault object. A cancelled login ends the command without a message.
    const HRESULT hr = loginVaultObject(m_vault.get(), vault);
    if (FAILED(hr)) {
        if (hr != E_VONK_CANCELLED_BY_USER)
            showError(hr, parent);
        return cmcNone;
    }
    auto record = std::make_unique<AddInData>();
    // The file dialog asks again until the chosen files hold an add-in
    // library or the administrator cancels.
    for (;;) {
        const QStringList paths = alertpane::prompter().getOpenFileNames(
            parent, text(8, QStringLiteral("Select Files for the Add-in")), QString(), addInFileFilter());
        if (paths.isEmpty())
            return cmcNone;
        // The cursor object lives for one round of the loop, so the normal cursor is back before
        // the file dialog opens again.
        WaitCursor wait;
        if (mbCheckNewAddInSelection(*record, vault.get(), paths, parent))
            break;
    }
    // The package is named after the last add-in library chosen.
    for (LstPos p = record->moFiles.GetHeadPosition(); p;) {
        const AddInFile &f = record->moFiles.GetNext(p);
        // Either flag marks an add-in library. The loop does not stop at the first, so with "a.so"
        // and "b.so" both marked the name comes from "b.so". Folders are cut off, because a
        // package name is a plain file name.
        if (f.mlFlags & (ffAddIn32 | ffAddIn64))
            record->mvSetPackageName(vonk::packageNameForModule(QFileInfo(f.moName.moGetText()).fileName()));
    }
    // Ownership of the record passes to the node. The last argument marks the add-in as new, which
    // makes mbEditProperties store it even when the file list is left as chosen.
    auto *node = new AddInNode(record.release(), this, m_vault.get(), true);
    node->mlAddRef();
    if (!node->mbEditProperties(parent)) {
        // This is the node's only reference, so the node and its record go away with it.
        node->mlRelease();
        return cmcNone;
    }
    // A caller that takes no node has the tree read the list again, where the stored add-in then
    // appears. Otherwise the node's reference passes to the caller, who has to release it.
    if (!created) {
        node->mlRelease();
        return cmcRefreshParent;
    }
    *created = node;
    return cmcSelect;
}

void PlugwellNode::mvShowDebugAddIns(QWidget *parent)
{
    if (!mbLocalViewTest(parent))
        return;
    DebugAddins dlg(m_vault.get(), nullptr);
    // Built first: a dialog whose list cannot be read has told the user and
    // is not shown.
    if (!dlg.Create(kTemplateDebugAddins, nullptr) || !dlg.mbStarted())
        return;
    // The window flag has to be given again: setParent without it would turn the dialog into a
    // plain child widget drawn inside the parent.
    if (parent)
        dlg.setParent(parent, Qt::Dialog);
    dlg.DoModal();
}

bool PlugwellNode::mbCheckLocalView(QWidget *parent)
{
    if (!m_vault)
        return false;
    if (!SettingsLight().moGetShellRoot(m_vault->m_vaultName).isEmpty())
        return true;
    messageBox(fileText(QStringLiteral("Relicbox"), 4,
                        QStringLiteral("You must have a local view of the file vault set up on this machine in order "
                                       "to run the '%s' tool."))
                       .replace(QStringLiteral("%s"), moGetName(ntTreeText))
                   + hs::localViewHint(),
               MB_OK, parent);
    return false;
}

bool PlugwellNode::mbRemoveAddIn(const AddInData &record, QWidget *parent)
{
    DefaultFileScope scope;
    if (!mbCheckLocalView(parent))
        return false;
    SpMgr *mgr = spMgr(m_vault.get(), 0);
    SpAddIns *addIns = mgr ? mgr->mpoGetSp<SpAddIns>() : nullptr;
    if (!addIns)
        return false;
    const QString package = record.moGetPackageName();
    Lst<SpAddIns::Usage> uses;
    HRESULT hr = addIns->mhCheckAddInUsage(record.mlID, uses);
    if (FAILED(hr)) {
        showError(hr, parent);
        return false;
    }
    // There are three cases: a forbidding use ends the removal, uses that only warn are listed in
    // the question, and an unused add-in gets the short question. Nothing has been changed up to
    // here, so each refusal can simply return.
    if (!uses.IsEmpty()) {
        bool forbidden = false;
        const QString list = usageListText(uses, &forbidden);
        if (forbidden) {
            messageBox(text(15,
                            QStringLiteral("Removal of the add-in '%s' is not permitted since it is used by the "
                                           "following object:"))
                               .replace(QStringLiteral("%s"), package)
                           + QLatin1Char('\n') + list.trimmed(),
                       MB_OK, parent);
            return false;
        }
        const QString question = text(16, QStringLiteral("The add-in '%s' is used by the following objects:"))
                                     .replace(QStringLiteral("%s"), package)
            + QLatin1Char('\n') + list + QLatin1Char('\n')
            + text(17, QStringLiteral("Are you sure you want to remove it?"));
        if (messageBox(question, MB_YESNO | MB_ICONWARNING, parent) != IDYES)
            return false;
    } else if (messageBox(text(4, QStringLiteral("Are you sure you want to remove the Add-in \"%s\"?"))
                              .replace(QStringLiteral("%s"), package),
                          MB_YESNO, parent)
               != IDYES) {
        return false;
    }
    // The records and the package on the archive server go together: the
    // package is deleted inside the records' transaction, and when the
    // archive server refuses, the records are rolled back and the add-in
    // stays whole. The package's bytes are read first, so that a commit
    // that fails after the deletion can put the package back.
    ASSysFileCatalogQuerion catalog(mgr);
    // The handler keeps working through the catalog it is given by address, so the catalog is
    // declared first and is destroyed after it.
    ASFileHandler transfer(&catalog, m_vault->m_vaultName, m_vault->m_archiveServer,
                           std::uint32_t(m_vault->m_archivePort));
    // The callback below fills this value and the list of deleted packages while mhRemoveAddIn
    // runs. Both are read afterwards, to tell a failure of the archive server from one of the
    // database and to know what can be put back.
    HRESULT archiveResult = S_OK;
    QList<ASSysFileRecord> deleted;
    const auto removeFiles = [&](const Lst<long> &fileIds) {
        QList<std::int32_t> ids;
        for (LstPos p = fileIds.GetHeadPosition(); p;)
            ids.append(std::int32_t(fileIds.GetNext(p)));
        for (std::int32_t id : std::as_const(ids)) {
            ASSysFileRecord kept {id, kPackageFileType, package, QString(), QByteArray()};
            // A package the archive server no longer has is nothing to keep.
            const HRESULT read = transfer.mhGetFileToBuffer(id, kPackageFileType, kept.data);
            // If the bytes cannot be read, the removal stops here, before any deletion, because
            // there would be no copy to restore. E_FVC_FILE_NOT_FOUND lets it go on, so a lost
            // package does not block the removal of its records.
            if (FAILED(read) && read != E_FVC_FILE_NOT_FOUND) {
                archiveResult = read;
                return archiveResult;
            }
            if (SUCCEEDED(read))
                deleted.append(kept);
        }
        // An add-in without packages needs no call to the server and counts as a success.
        archiveResult = ids.isEmpty() ? S_OK : transfer.mhRemoveFiles(ids, kPackageFileType);
        if (FAILED(archiveResult))
            deleted.clear();
        return archiveResult;
    };
    Lst<long> fileIds;
    {
        WaitCursor wait;
        // The add-in hears of its removal first, when it asked to; whatever
        // it does, the removal goes on.
        ComPtr<IUnknown> vault;
        // The notice has to come before mhRemoveAddIn, because the add-in's object is made from
        // the stored package, which that call deletes. A failed login costs only the notice.
        if (SUCCEEDED(loginVaultObject(m_vault.get(), vault)))
            gvSendUninstallNotice(record, vault.get(), parent);
        hr = addIns->mhRemoveAddIn(record.mlID, long(m_vault->m_userId), fileIds, removeFiles);
    }
    // Tested before hr, so that the user is told the archive server's own cause rather than the
    // result of the cancelled transaction.
    if (FAILED(archiveResult)) {
        const QString cause = errorText(archiveResult);
        gErrLog().mbAddEntry(QStringLiteral("Add-in '%1' was not removed from vault '%2': the archive server did not "
                                            "delete its package. %3")
                                 .arg(package, m_vault->m_vaultName, cause),
                             archiveResult, QStringLiteral("PlugwellNode::mbRemoveAddIn"));
        messageBox(fileText(QStringLiteral("VonkInterface"), 78,
                            QStringLiteral("Error removing add-in from archive server.\nCause: "))
                       + cause,
                   MB_ICONERROR, parent);
        return false;
    }
    if (FAILED(hr)) {
        gErrLog().mbAddEntry(
            QStringLiteral("Add-in '%1' was not removed from vault '%2'.").arg(package, m_vault->m_vaultName), hr,
            QStringLiteral("PlugwellNode::mbRemoveAddIn"));
        // The records stayed (their transaction did not commit), so the
        // package the archive server already deleted goes back under its id.
        if (!deleted.isEmpty()) {
            const HRESULT restored = transfer.mhAddFiles(deleted, true, true);
            if (FAILED(restored)) {
                gErrLog().mbAddEntry(QStringLiteral("The package of add-in '%1' could not be put back on the archive "
                                                    "server of vault '%2'. %3")
                                         .arg(package, m_vault->m_vaultName, errorText(restored)),
                                     restored, QStringLiteral("PlugwellNode::mbRemoveAddIn"));
                // The message joins both errors, first what stopped the removal and then why the
                // package could not be restored, since the add-in's records now stand without
                // their package. When the restore works, only the first error is shown.
                messageBox(errorText(hr) + QStringLiteral("\n\n")
                               + QStringLiteral("The package of the add-in '%1' could not be put back on the archive "
                                                "server: %2")
                                     .arg(package, errorText(restored)),
                           MB_ICONERROR, parent);
                return false;
            }
        }
        showError(hr, parent);
        return false;
    }
    logNote(QStringLiteral("Add-in '%1' (class %2) removed from vault '%3' by user %4.")
                .arg(package, record.moClassID.toString(), m_vault->m_vaultName)
                .arg(m_vault->m_userId),
            QStringLiteral("PlugwellNode::mbRemoveAddIn"));
    return true;
}

void PlugwellNode::mvShowHistory(QWidget *parent, long addInId)
{
    SpMgr *mgr = spMgr(m_vault.get(), 0);
    SpAddIns *addIns = mgr ? mgr->mpoGetSp<SpAddIns>() : nullptr;
    if (!addIns)
        return;
    HistoryRequest request;
    request.caption = fileText(QStringLiteral("VonkInterface"), 64, QStringLiteral("Add-in Management History"));
    request.settingsKey = QStringLiteral("HistoryAddIns");
    request.firstColumn = fileText(QStringLiteral("VonkInterface"), 65, QStringLiteral("Add-in"));
    request.secondColumn = fileText(QStringLiteral("VonkInterface"), 66, QStringLiteral("Class ID"));
    ChroniclexItem *items = nullptr;
    long count = 0;
    const HRESULT hr = addIns->mhGetHistory(items, count, addInId);
    if (FAILED(hr)) {
        showError(hr, parent);
        return;
    }
    request.items = items;
    request.count = count;
    request.mgr = mgr;
    request.parent = parent;
    // The history of the whole vault, asked for with id 0, carries the user's id; the history of a
    // single add-in carries 0.
    request.userId = addInId == 0 ? long(m_vault->m_userId) : 0;
    // A function set through setHistoryShower takes precedence over the library.
    if (historyShower())
        historyShower()(request);
    else
        showHistoryLibrary(request);
    // The request only borrows the items, so a shower must not keep the pointer after it returns.
    // CoTaskMemFree accepts null, which covers a history without entries.
    CoTaskMemFree(items);
}
