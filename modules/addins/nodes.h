#pragma once
// The add-in module's nodes of the administration tree: "Add-ins" under
// every vault (PlugwellNode) and one AddInNode per add-in of the vault. An
// add-in node also stands for an add-in read from an export item or a
// package file (no parent, and a vault only when it is to be stored).

#include "modules/addins/propdlg.h"

#include "shared/adminbase/adminnodeimp.h"

#include "outside/querion/sptasks.h"
#include "outside/vaultclient/vaultstore.h"

#include "platform/refobj.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ExportFileDocument;
class ObjectFileItem;
class SpMgr;
class VaultInfo;

namespace plugwell {

inline constexpr GUID CLSID_PlugwellNode = GUID::literal("{8BFDCF17-FD6D-4102-87F8-E259D9C0E069}");
inline constexpr GUID CLSID_AddInNode = GUID::literal("{099EBEAD-DEB2-4826-BF11-307BB483DFF3}");

// The add-in history as it is handed to the history library: caption,
// entries, column titles, the data-access manager, the owner, the user id
// (the logged-in user for the history of all add-ins, else 0) and the key of
// the stored window layout. Tests replace the library with their own shower.
struct HistoryRequest
{
    QString caption;
    const ChroniclexItem *items = nullptr;
    long count = 0;
    QString firstColumn;
    QString secondColumn;
    SpMgr *mgr = nullptr;
    QWidget *parent = nullptr;
    long userId = 0;
    QString settingsKey;
};
using HistoryShower = std::function<void(const HistoryRequest &request)>;
void setHistoryShower(HistoryShower shower);

// The list of an add-in's uses as the removal shows it: one line per use
// (name, "   (", kind text, ")\n"); a use that forbids the removal replaces
// the list with itself alone and sets *forbidden.
QString usageListText(const Lst<SpAddIns::Usage> &uses, bool *forbidden);

} // namespace plugwell

class PlugwellNode;

class AddInNode : public AdminNodeImp, public plugwell::MenuExecuteCallback
{
public:
    // Menu items of the node; the add-in's own commands follow from
    // miFirstCommand on, in the order of the record's command list.
    enum MenuItem { miRemove = 1, miOpen = 2, miExport = 3, miHistory = 4, miFirstCommand = 5 };
    // Standard command that deletes the node.
    static constexpr StdCmd scDelete = StdCmd(10);

    // Takes ownership of the record (null: a new empty one); parent and
    // vault may be null.
    AddInNode(AddInData *record, PlugwellNode *parent, VaultInfo *vault, bool newAddIn);
    ~AddInNode() override;

    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return plugwell::CLSID_AddInNode; }
    WfIconID meGetIcon(IconType) override;
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    HRESULT mhExport(ExportFileDocument *doc) override;
    SysRightBit meGetSysPerm() override;
    ContextMenuCmd meOnBroadcast(const BroadcastData &event) override;

    // The export item's name: the package name without its extension, else
    // the add-in name.
    QString moGetItemName() const;
    // Runs a menu item (the menu's own numbers).
    ContextMenuCmd meOnMenuItem(QWidget *parent, int item);
    // The items of the node's menu in order: id and text (0 and an empty
    // text for the separator).
    QList<QPair<int, QString>> moMenuItems() const;
    // Shows the properties dialog and stores a changed add-in through the
    // vault object; true when something was stored (or the dialog was
    // confirmed for a node without vault).
    bool mbEditProperties(QWidget *parent);
    // Runs one of the add-in's own commands in the add-in.
    void mvExecuteCommand(int commandId, const QString &commandText, QWidget *parent) override;
    void mvShowHistory(long addInId, QWidget *parent) override;
    // Reads the record again by its id; E_VONK_ADDIN_NOT_FOUND when it is
    // gone.
    HRESULT mhReloadFromVault(bool showMessage);
    // Stores the record as a new add-in (or the replacement of the add-in
    // with its class id or package name) together with its package, in one
    // transaction: the failure of the record, the upload or the commit is
    // returned and nothing of the store remains.
    HRESULT mhAddToVault();
    HRESULT mhUploadPackage(const QByteArray &bytes, const QString &packageName, long fileId);
    // The vault's archive server, where the packages are.
    vonk::VaultPlace mvPlace() const;
    // Reads an export item's block; with `store`, stores the add-in after the
    // administrator agreed to its identity.
    HRESULT mhLoadFromItem(ObjectFileItem *item, bool store);
    // Fills the record and the package bytes from a package file.
    HRESULT mhReadPackageFile(const QString &path);
    // The refresh broadcast for this add-in (1 changed, 2 removed).
    void mvSendRefresh(int kind);

    AddInData &record() { return *m_record; }
    const QByteArray &package() const { return m_package; }
    void mvSetPackage(const QByteArray &bytes) { m_package = bytes; }
    VaultInfo *vault() const { return m_vault.get(); }

private:
    // The package as the vault's archive server holds it.
    HRESULT mhDownloadPackage(QByteArray &out);

    std::unique_ptr<AddInData> m_record;
    PlugwellNode *m_parent = nullptr; // one reference held; may be null
    RefPtr<VaultInfo> m_vault;
    QByteArray m_package;
    bool m_newAddIn = false;
};

class PlugwellNode : public AdminNodeImp
{
public:
    enum MenuItem { miHistory = 2, miDebugAddIns = 3, miExport = 4, miNewAddIn = 5 };

    explicit PlugwellNode(VaultInfo *vault);

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override;
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return plugwell::CLSID_PlugwellNode; }
    WfIconID meGetIcon(IconType) override;
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    SysRightBit meGetSysPerm() override;

    ContextMenuCmd meOnMenuItem(QWidget *parent, int item, AdminNode **created = nullptr);
    // "New Add-in...": the files chosen and probed, the properties dialog,
    // then the add-in stored; the new node (one reference) in *created and
    // cmcSelect, else cmcNone.
    ContextMenuCmd mhNewAddIn(QWidget *parent, AdminNode **created);
    // "Debug Add-ins": the dialog of this computer's debug add-ins.
    void mvShowDebugAddIns(QWidget *parent);
    // Whether the vault has a local view folder here (message when not).
    bool mbLocalViewTest(QWidget *parent);
    // Removes an add-in after its usage check and the administrator's
    // confirmation, then its package from the archive server; true when the
    // add-in is gone from the vault.
    bool mbRemoveAddIn(const AddInData &record, QWidget *parent);
    // The history of one add-in, or of every add-in for id 0.
    void mvShowHistory(QWidget *parent, long addInId);
    // Whether this computer has a local view of the vault (message when not).
    bool mbCheckLocalView(QWidget *parent);

    VaultInfo *vault() const { return m_vault.get(); }

private:
    RefPtr<VaultInfo> m_vault;
};
