#pragma once
// The workflow module's nodes of the administration tree: the "Workflows"
// root under every vault, one node per workflow, the "Archived Workflows"
// node, and the opened workflow whose window is the graphical editor.

#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/objectfile.h"

#include "platform/guid.h"
#include "platform/hresult_codes.h"
#include "platform/refobj.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class ArchivedWorkflowNode;
class VaultInfo;
class WorkflowEditor;
class WorkflowGraph;
class WorkflowObjectLink;
class WorkflowRootNode;

namespace wfed {
inline constexpr GUID CLSID_WorkflowRootNode = GUID::literal("{7CD213E7-9E70-4D58-8384-084259170F2A}");
inline constexpr GUID CLSID_WorkflowNode = GUID::literal("{89096C71-065A-4C9D-87F0-CC7C61755C09}");
// The module-wide reload request: set after a workflow was imported; the
// next listing of a root node's children reads them again.
void setReloadRequest(bool on);
bool reloadRequested();

// The vault's workflow a workflow link of an imported workflow leads into.
struct LinkTarget
{
    long id = 0;
    Guid identifier;
    QString name;
};
// How an import binds one workflow link: to the target given, later (its
// workflow comes with the same import and is not stored yet), or to the
// vault's workflow of the link's identifier (without one, of its name).
enum class LinkBinding { Bound, Waiting, ByVault };
using LinkResolver = std::function<LinkBinding(const WorkflowObjectLink &link, LinkTarget &target)>;
} // namespace wfed

class WorkflowDocNode;

class WorkflowNode : public AdminNodeImp
{
public:
    WorkflowNode();
    ~WorkflowNode() override;

    bool mbInit(int workflowId, const QString &name, VaultInfo *vault, WorkflowRootNode *root, int flags);

    QWidget *mhCreateWindow(QWidget &, int, int, QObject &) override { return nullptr; }
    bool mbHasChildren() override { return false; }
    DWORD mdwGetFlags() override { return flOpensView | flMaximized; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return wfed::CLSID_WorkflowNode; }
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    AdminNode *mpoGetViewNode() override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    HRESULT mhExport(ExportFileDocument *doc) override;
    SysRightBit meGetSysPerm() override;
    ContextMenuCmd meOnBroadcast(const BroadcastData &) override { return cmcNone; }

    // The menu's commands (1 Open, 2 Export, 4 Delete, 5 Archive or
    // Unarchive, 3 Properties); tests call them without the menu.
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);
    bool mbDelete(QWidget *parent);
    bool mbArchive(bool archive, QWidget *parent);
    // The workflow properties dialog; saves and, when the name changed,
    // renames the node and the open editor's workflow. True when renamed.
    bool mbShowProperties(QWidget *parent);
    // A new document node loaded from the vault (one reference), or null
    // after the load message.
    WorkflowDocNode *mpoLoadDocNode();
    bool mbHasOpenWindow() const;

    int miGetWorkflowId() const { return m_workflowId; }
    const QString &moGetWorkflowName() const { return m_name; }
    VaultInfo *mpoGetVault() const { return m_vault.get(); }
    bool mbIsArchived() const { return (m_flags & 1) != 0; }
    bool mbIsDeleted() const { return m_deleted; }
    void mvSetOpenView(WorkflowEditor *view);
    WorkflowEditor *mpoGetOpenView() const;

private:
    int m_workflowId = 0;
    QString m_name;
    RefPtr<VaultInfo> m_vault;
    bool m_deleted = false;
    QPointer<WorkflowEditor> m_openView;
    WorkflowRootNode *m_root = nullptr; // not counted: the root owns this node
    int m_flags = 0;
};

class ArchivedWorkflowNode : public AdminNodeImp
{
public:
    ArchivedWorkflowNode();
    ~ArchivedWorkflowNode() override;

    bool mbSetRootNode(WorkflowRootNode *root)
    {
        m_root = root;
        return true;
    }
    // The node comes with the reference the list keeps.
    void mvAddChild(WorkflowNode *node) { m_children.append(node); }
    void mvRemoveChild(WorkflowNode *node);
    const QList<WorkflowNode *> &moChildren() const { return m_children; }

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return !m_children.isEmpty(); }
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override;
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    AdminNode *mpoGetViewNode() override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    HRESULT mhExport(ExportFileDocument *doc) override;
    SysRightBit meGetSysPerm() override;
    ContextMenuCmd meOnBroadcast(const BroadcastData &) override { return cmcNone; }
    // Whether the menu's Export is enabled.
    bool mbExportEnabled() const { return !m_children.isEmpty(); }

private:
    QString m_text;
    QList<WorkflowNode *> m_children; // one reference each
    WorkflowRootNode *m_root = nullptr; // not counted
};

class WorkflowRootNode : public AdminNodeImp
{
public:
    explicit WorkflowRootNode(VaultInfo *vault = nullptr);
    ~WorkflowRootNode() override;

    void mvFillChildren(VaultInfo *vault);
    void mvReleaseChildren();
    void mvRemoveChild(WorkflowNode *node);
    void mvSetArchived(WorkflowNode *node, bool archived);
    ArchivedWorkflowNode *mpoGetArchivedNode();
    // The workflow properties dialog names a new workflow, which is saved
    // with one initial state and appended; its editor node (one reference)
    // comes back through `created`.
    void mvNewWorkflow(QWidget *parent, AdminNode **created);
    void mvShowHistory(QWidget *parent);
    const QList<WorkflowNode *> &moChildren() const { return m_children; }

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override;
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return wfed::CLSID_WorkflowRootNode; }
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    HRESULT mhExport(ExportFileDocument *doc) override;
    SysRightBit meGetSysPerm() override;
    ContextMenuCmd meOnBroadcast(const BroadcastData &) override { return cmcNone; }

    // The menu's items (command, enabled) as shown; Export is enabled only
    // with a workflow child.
    struct MenuItem
    {
        int command;
        QString text;
        bool enabled;
    };
    QList<MenuItem> moMenuItems();
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);

    // The children follow the vault's list of workflows: a node of a
    // workflow no longer in the vault (another program deleted it) leaves,
    // its name added to `gone` where given; a workflow new to the list gets
    // a node. Nodes of workflows still there stay as they are. False when
    // the list could not be read (the children stay as they were).
    bool mbFollowVault(QStringList *gone = nullptr);

private:
    void mvDropDeletedChildren();

    QString m_name;
    QList<WorkflowNode *> m_children; // one reference each
    RefPtr<VaultInfo> m_vault;
    ArchivedWorkflowNode *m_archived = nullptr; // one reference
};

class WorkflowDocNode : public AdminNodeImp
{
public:
    WorkflowDocNode();
    ~WorkflowDocNode() override;

    // Loads the workflow of the node from its vault (the load message on a
    // failure is shown by the caller).
    HRESULT mhLoadFrom(WorkflowNode *node);
    HRESULT mhInitFromExport(const QString &name, const QByteArray &data, VaultInfo *vault,
                             const QList<ObjectFileDependency> *deps = nullptr);
    // Saves the workflow read from an export file as a new workflow of the
    // vault under a name no workflow of the vault bears; what the vault
    // cannot take (role members, conditions on states it lacks) is named.
    // The resolver (by default every link goes by the vault) binds the
    // workflow links; a link it keeps waiting stays out of this save with
    // the transitions into it, unnamed: `waiting` receives, by the link's
    // key (its place and target as read), the line that names it should
    // its workflow never come.
    // S_FALSE when the save refused the workflow before it wrote anything
    // (the graph's save refusal says why). The parts left out are named in
    // a box, or handed to `leftOut` where one is given (an import walk's
    // report names them); the parts stored that need a look (a link left
    // without a target, a condition that takes none) likewise to `notes`.
    HRESULT mhImport(VaultInfo *vault, const wfed::LinkResolver &resolver = {},
                     std::map<QString, QString> *waiting = nullptr, QStringList *leftOut = nullptr,
                     QStringList *notes = nullptr);
    // A name no workflow of the vault bears, and a new identifier when the
    // vault holds the workflow's (a copy).
    void mvMakeNameUnique(VaultInfo *vault);
    const QString &moGetWorkflowName() const { return m_name; }

    bool mbIsSameNode(AdminNode *other) override;
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    bool mbHasChildren() override { return false; }
    DWORD mdwGetFlags() override { return flOpensView | flMaximized; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return wfed::CLSID_WorkflowNode; }
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    AdminNode *mpoGetViewNode() override;
    ContextMenuCmd meShowContextMenu(QWidget *, const QPoint &, AdminNode **) override { return cmcNone; }
    QPixmap mhGetToolbar(ToolbarDesc &toolbar) override;
    void mvOnToolbarCmd(QWidget *window, int command) override;
    int miGetToolbarCmdState(int command, QWidget *view) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    void mvSetVaultInfo(VaultInfo *info) override;
    // A workflow of an export file saves back into that file.
    void mvSetExportDocument(ExportFileDocument *doc) override;
    int miOnPrint(int stage, PrintInfo *info, QPainter *painter) override;
    SysRightBit meGetSysPerm() override;
    ContextMenuCmd meOnBroadcast(const BroadcastData &) override { return cmcNone; }

    WorkflowGraph *mpoGetGraph() const { return m_graph.get(); }
    WorkflowEditor *mpoGetView() const;
    WorkflowNode *mpoGetWorkflowNode() const { return m_workflowNode; }

private:
    QString m_name;
    RefPtr<WorkflowGraph> m_graph;
    WorkflowNode *m_workflowNode = nullptr; // one reference
    QPointer<WorkflowEditor> m_view; // the window owns the view
};

// The workflows of export files: items of kind 3 hold a workflow's data
// block; they open in the editor and import into a vault.
class WorkflowItemType : public ObjectFileItemType
{
public:
    static constexpr ObjectFileItemTypeID kKind = 3;

    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override;
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override;
    // Workflows are exported from their nodes, never by name: "cannot be
    // given", which the shell's import reads as "not in the vault yet" (the
    // import then adds the workflow under a free name).
    HRESULT mhExportByName(const QString &, ObjectFileItemTypeID, VaultInfo *, ExportFileDocument *) override
    {
        return E_INVALIDARG;
    }
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *vault, AdminNode **node) override;
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }
    void mvSetImportFile(ObjectFile *file) override;

private:
    // A workflow item of the file the import walks, and where the import
    // stored it.
    struct FileWorkflow
    {
        ObjectFileItem *item = nullptr;
        QString name;
        Guid identifier;
        bool stored = false;
        wfed::LinkTarget target;
    };
    // A stored workflow whose links wait for workflows of the same import:
    // by link key, the file workflow awaited and the line naming the link.
    struct WaitingLinks
    {
        RefPtr<ObjectFileItem> item; // whose report names what stays out
        QString workflow; // the name it was stored under
        QByteArray data;
        std::map<QString, std::pair<std::size_t, QString>> links;
    };
    void mvListFileWorkflows();
    int miFileWorkflowOf(const WorkflowObjectLink &link) const;
    // Adds to the stored workflows the waiting links whose workflows are
    // stored now. A workflow they cannot be added to keeps its own result:
    // a warning names the links left out and why.
    void mvAddWaitingLinks(VaultInfo *vault);

    ObjectFile *m_importFile = nullptr; // during an import walk
    bool m_listed = false;
    std::vector<FileWorkflow> m_fileWorkflows;
    std::vector<WaitingLinks> m_waiting;
};
