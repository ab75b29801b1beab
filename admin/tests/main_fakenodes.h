/*
 * Stands in for the administration tree and its host, so that the main frame can run without real
 * servers or vaults. A test sets public fields on the nodes and the host; the overridden methods
 * answer from those fields and count or record certain calls for later checks. The frame obtains
 * the root from the host, then walks down through each node's child list. Child lists and the
 * host's root are plain pointers, so whoever builds the tree must keep the nodes alive, while
 * nodes handed out by mvGetChildren, mpoGetViewNode and mpoCreateRootNode carry a reference for
 * the receiver.
 */
#pragma once
// A fake administration tree for the main frame's tests: root -> server ->
// vault -> module nodes, each node scripted by its test (children, flags,
// denial, menu results, window limits) and counting what the shell asked.

#include "admin/shellhost.h"
#include "admin/shellnodes.h"

#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

#include <QMenu>
#include <QWidget>

#include <functional>

class FakeNode : public AdminNodeImp
{
public:
    // The default class id suits plain module nodes; root, server and vault nodes pass their own.
    FakeNode(QString name, const GUID &clsid = GUID::literal("{11111111-2222-3333-4444-555555555555}"))
        : m_name(std::move(name))
        , m_clsid(clsid)
    {}

    // Scripted behaviour.
    QList<FakeNode *> children; // listed again on every mvGetChildren (not owned here)
    DWORD flags = 0;
    bool denied = false;
    // Raised by mvGetChildren only; asking mbHasChildren leaves it unchanged.
    int childrenAsked = 0;
    // Qt's own upper limit, so a window is unrestricted until a test sets a smaller size.
    QSize maxWindowSize {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QSize minWindowSize {0, 0};
    int windowsCreated = 0;
    // When empty, meShowContextMenu returns cmcNone; a test that creates a node passes it back
    // through the argument.
    std::function<ContextMenuCmd(AdminNode **created)> onContextMenu;
    QList<std::uint32_t> menuCommands; // items added by mvAddMenuItems
    QList<std::uint32_t> menuCommandsRun;
    ContextMenuCmd menuResult = cmcNone;
    // Left null on other nodes, for which the host's mpoGetVaultInfo then returns null.
    RefPtr<VaultInfo> vault; // for the vault class
    bool loggedIn = true;
    QIcon icon; // for every icon type
    AdminNode *viewNode = nullptr; // the view opened for this node (itself when null; not owned)

    QString moGetName(NameType) const override { return m_name; }
    void mvSetName(NameType, const QString &name) override { m_name = name; }
    GUID moGetClassID() const override { return m_clsid; }
    QIcon mhGetIcon(IconType) override { return icon; }
    DWORD mdwGetFlags() override { return flags; }
    bool mbHasChildren() override { return !children.isEmpty(); }
    void mvGetChildren(QList<AdminNode *> &out) override
    {
        ++childrenAsked;
        for (FakeNode *child : std::as_const(children)) {
            // One reference per listed child goes to the receiver; without it, a release by the
            // receiver would use up the reference that keeps the node alive.
            child->mlAddRef();
            out.append(child);
        }
    }
    bool mbIsDenied(VaultInfo &) override { return denied; }
    AdminNode *mpoGetViewNode() override
    {
        // The reference is added even when the node returns itself, so the caller can treat both
        // cases alike.
        AdminNode *view = viewNode ? viewNode : this;
        view->mlAddRef();
        return view;
    }
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &) override
    {
        ++windowsCreated;
        // The parent widget owns the window and deletes it with its other children.
        auto *window = new QWidget(&parent);
        window->setObjectName(QStringLiteral("NodeWindow"));
        window->resize(cx, cy);
        // The limits come after the resize and override it: with cx 800 and a maximum width of
        // 400, the window ends up 400 wide.
        window->setMaximumSize(maxWindowSize);
        window->setMinimumSize(minWindowSize);
        return window;
    }
    ContextMenuCmd meShowContextMenu(QWidget *, const QPoint &, AdminNode **created) override
    {
        return onContextMenu ? onContextMenu(created) : cmcNone;
    }
    void mvAddMenuItems(QMenu *menu, VaultInfo **) override
    {
        for (std::uint32_t id : std::as_const(menuCommands)) {
            QAction *action = menu->addAction(QStringLiteral("Command %1").arg(id));
            // The id travels in the action's data as a 32-bit unsigned value; the text, such as
            // "Command 7" for id 7, is only for display.
            action->setData(QVariant::fromValue(id));
        }
    }
    ContextMenuCmd meOnMenuCmd(QWidget *, std::uint32_t command, AdminNode **) override
    {
        // Ids are kept in the order they were run, and the scripted result is the same whichever
        // id arrives.
        menuCommandsRun.append(command);
        return menuResult;
    }

private:
    QString m_name;
    GUID m_clsid;
};

// root -> "Server" -> "Vault" -> modules "Alpha", "Beta"; the nodes live as
// long as the fixture (one reference held here).
struct FakeTree
{
    // The member initializers below have already created the five nodes when this body runs.
    FakeTree()
    {
        for (FakeNode *node : {root, server, vault, alpha, beta})
            node->mlAddRef();
        root->children = {server};
        server->children = {vault};
        // Beta is listed before Alpha, so a test can tell listing order from sorted order.
        vault->children = {beta, alpha};
        vault->vault = new VaultInfo;
        vault->vault->m_vaultName = QStringLiteral("Vault");
        vault->vault->m_userName = QStringLiteral("admin");
        alpha->flags = AdminNode::flOpensView;
        beta->flags = AdminNode::flOpensView;
    }
    ~FakeTree()
    {
        for (FakeNode *node : {root, server, vault, alpha, beta})
            node->mlRelease();
    }
    // A copy would hold the same node pointers and release them a second time.
    FakeTree(const FakeTree &) = delete;
    FakeTree &operator=(const FakeTree &) = delete;

    FakeNode *root = new FakeNode(QStringLiteral("Root"), hs::ids::CLSID_RootNode);
    FakeNode *server = new FakeNode(QStringLiteral("Server"), hs::ids::CLSID_ServerNode);
    FakeNode *vault = new FakeNode(QStringLiteral("Vault"), hs::ids::CLSID_VaultNode);
    FakeNode *alpha = new FakeNode(QStringLiteral("Alpha"));
    FakeNode *beta = new FakeNode(QStringLiteral("Beta"));
};

// A host that hands out the fake root and counts what the frame asked.
class FakeHost : public ShellHost
{
public:
    // Takes no reference: the root must outlive the host's use of it, and may be null.
    explicit FakeHost(FakeNode *root) : m_root(root) {}
    ModuleMgr *mpoModuleMgr() override { return nullptr; }
    AdminNode *mpoCreateRootNode() override
    {
        if (m_root)
            m_root->mlAddRef();
        return m_root;
    }
    int miCountActiveWork() override { return activeWork; }
    // Succeeds only with no active work and leaves the counter alone, so a test with activeWork at
    // 1 sees a refusal each time.
    bool mbStopWork() override { return activeWork == 0; }
    bool mbOnWorkCompleted(std::int32_t) override { return true; }
    void mvShowWorkMonitor() override { ++monitorShown; }
    void mvSubscribeWork(QObject *, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void mvUnsubscribeWork(QObject *) override {}
    // Stores bare pointers for comparison; they do not keep the nodes alive.
    void mvRecordRecent(AdminNode *node, AdminNode *) override { recorded.append(node); }
    void mvForgetRecent(AdminNode *) override {}
    HRESULT mhExportNode(AdminNode *) override { return S_FALSE; }
    // Only the parent and the name decide the match; the remaining arguments are ignored, and the
    // result carries no added reference.
    AdminNode *mpoFindServerNode(AdminNode *root, const QString &name, bool, const QString &, bool) override
    {
        return childNamed(root, name);
    }
    bool mbAddServer(AdminNode *) override { return false; }
    AdminNode *mpoFindVaultNode(AdminNode *server, const QString &name) override { return childNamed(server, name); }
    VaultInfo *mpoGetVaultInfo(AdminNode *vaultNode) override
    {
        // The cast is unchecked, so every node given to this host must be a FakeNode. A non-null
        // result carries a reference for the caller.
        VaultInfo *info = static_cast<FakeNode *>(vaultNode)->vault.get();
        if (info)
            info->AddRef();
        return info;
    }
    bool mbLoginVault(AdminNode *vaultNode, const QString &, const QString &) override
    {
        // Counts refused logins too, since it is raised before the answer is read.
        ++logins;
        return static_cast<FakeNode *>(vaultNode)->loggedIn;
    }
    HRESULT mhImportDropped(AdminNode *, ObjectFileImp &) override
    {
        ++imports;
        return S_OK;
    }

    int activeWork = 0;
    int monitorShown = 0;
    int logins = 0;
    int imports = 0;
    QList<AdminNode *> recorded;

private:
    static AdminNode *childNamed(AdminNode *parent, const QString &name)
    {
        // Searches direct children only and returns the first match, ignoring case.
        for (FakeNode *child : std::as_const(static_cast<FakeNode *>(parent)->children))
            if (child->moGetName(AdminNode::ntTreeText).compare(name, Qt::CaseInsensitive) == 0)
                return child;
        return nullptr;
    }

    FakeNode *m_root;
};

// A host whose module manager the test sets (for example one that has loaded
// the sample module).
class ModuleHost : public FakeHost
{
public:
    using FakeHost::FakeHost;
    ModuleMgr *mpoModuleMgr() override { return modules; }
    // Not owned; the manager must stay alive while the host can still hand it out.
    ModuleMgr *modules = nullptr;
};
