#pragma once
// The interface of every node of the administration tree. The shell knows a
// node only through these operations; modules implement them (normally by
// deriving from AdminNodeImp) and hand their nodes to the shell through the
// plug-in exports (shared/adminbase/plugin.h).
//
// The order of the operations is part of the interface: keep it when adding
// to a node class, and never add a virtual operation here without changing
// every module.
//
// Ownership: a node starts with a count of 0; every holder takes a reference
// with mlAddRef and gives it back with mlRelease. Operations that hand out a
// node (mvGetChildren, mpoGetViewNode, the created-node outputs) hand out one
// reference for the caller.
//
// Threads: mlAddRef and mlRelease may run on any thread; every other
// operation runs on the user-interface thread of the shell.

#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

class QIODevice;
class QMenu;
class QObject;
class QPainter;
class QPoint;
class QWidget;

class VaultInfo;
class ExportFileDocument;
struct BroadcastData;

// Icon ids of the icon library; the values are defined with the icon tables
// of the UI toolkit. 0 means no icon id.
enum WfIconID : std::int32_t;
// System permissions of a vault; the values are defined with the permission
// code. 0 means that no system permission is needed.
enum SysRightBit : std::uint32_t;

// The buttons of a node view's toolbar: the node's own command numbers in
// button order, one tooltip and one status-bar description per button, and
// one image per button (a horizontal strip of square images, or one icon per
// button). The shell numbers the buttons 1002, 1003, ... and maps a button
// back to the node's command through `commands`.
struct ToolbarDesc
{
    QList<std::uint32_t> commands;
    QStringList tips;
    QStringList descriptions;
    QPixmap strip; // one square image per button, side by side
    QList<QIcon> icons; // alternative to `strip`: one icon per button
};

// What a node learns about a print job (miOnPrint).
struct PrintInfo
{
    int currentPage = 1; // page to print in stage 3, counting from 1
    int minPage = 1;
    int maxPage = 0xFFFF; // a node sets it once it knows the page count
    bool preview = false; // printing into the print preview
    bool continuePrinting = true; // a node clears it after its last page
    QRect pageRect; // printable area of the page in device units
};

class AdminNode
{
public:
    enum NameType : std::int32_t {
        ntTreeText = 0, // text of the tree item; compared among siblings
        ntFullName = 1, // identity among nodes of one class; document title
        ntKey = 2 // short key: object id in decimal or the class name
    };

    enum IconType : std::int32_t {
        itTree = 0, // tree item (and recently used list)
        itWindow = 2 // the frame of the node's view
    };

    enum StdCmd : std::int32_t {
        scSave = 1,
        scSaveAs = 2,
        scCopy = 3,
        scCut = 4,
        scPaste = 5,
        scPrint = 6,
        scUndo = 7,
        scOpen = 8,
        scDeactivate = 9,
        scNodeCommand = 11,
        scActivate = 12,
        scRedo = 13
    };

    enum ContextMenuCmd : std::int32_t {
        cmcNone = 1,
        cmcDeleted = 2,
        cmcRenamed = 3,
        cmcReload = 4,
        cmcExport = 5,
        cmcRefreshParent = 6,
        cmcRefreshGrandparent = 7,
        cmcNoPermission = 8,
        cmcSaveFailed = 9,
        cmcNavigate = 10,
        cmcOpened = 11,
        cmcCreatedRefreshParent = 12,
        cmcCreatedRefreshGrandparent = 13,
        cmcRenamedOpened = 14,
        cmcSelect = 15,
        cmcStateIconChanged = 16,
        cmcLoggedOut = 17,
        cmcClosedRefreshGrandparent = 18
    };

    // Bits of mdwGetFlags.
    enum Flag : DWORD {
        flOpensView = 1, // activation opens the view of mpoGetViewNode
        flShellMenu = 2, // the shell builds the context menu (mvAddMenuItems)
        flNoDrag = 4, // a drag of the node offers no data
        flMaximized = 8 // the view frame opens maximised
    };

    // Print stages of miOnPrint.
    enum PrintStage : int {
        psBeforeDialog = 1, // answer 1 cancels, 2 prints without the dialog
        psAfterDialog = 2, // answer 1 cancels
        psPrintPage = 3,
        psEnd = 4
    };

    // The text the shell shows for cmcNoPermission.
    static QString moNoPermissionText();

    AdminNode();
    AdminNode(const AdminNode &) = delete;
    AdminNode &operator=(const AdminNode &) = delete;

    // 1, 2: reference counting.
    virtual long mlAddRef() = 0;
    virtual long mlRelease() = 0;
    // 3: the node's further interfaces by id (server, vault, users-and-groups
    // and work-monitor nodes; shared/adminbase/shellids.h). The pointer needs
    // no release. Never use dynamic_cast across libraries: ask here.
    virtual HRESULT mhQueryInterface(REFIID iid, void **out) = 0;
    // 4: same node: this object, or equal class ids and equal full names.
    virtual bool mbIsSameNode(AdminNode *other) = 0;
    // 5: the node's window as a child of the view `parent`, at the given size;
    // null when the node has no window. `doc` is the document of the view.
    virtual QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) = 0;
    // 6: appends the children in display order, one reference each.
    virtual void mvGetChildren(QList<AdminNode *> &out) = 0;
    // 7
    virtual bool mbHasChildren() = 0;
    // 8: Flag bits.
    virtual DWORD mdwGetFlags() = 0;
    // 9
    virtual QString moGetName(NameType type) const = 0;
    // 10
    virtual void mvSetName(NameType type, const QString &name) = 0;
    // 11: one fixed id per node class.
    virtual GUID moGetClassID() const = 0;
    // 12
    virtual WfIconID meGetIcon(IconType type) = 0;
    // 13: has a body (below) that a node may call: null for type 0, else the
    // icon of meGetIcon's id from the icon library.
    virtual QIcon mhGetIcon(IconType type) = 0;
    // 14: the node whose view opens on activation, one reference; null: no view.
    virtual AdminNode *mpoGetViewNode() = 0;
    // 15: shows the node's own menu at the global point `at`, runs the choice.
    virtual ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) = 0;
    // 16: fills the toolbar of the node's view; a null strip and no icons
    // means no toolbar.
    virtual QPixmap mhGetToolbar(ToolbarDesc &toolbar) = 0;
    // 17
    virtual void mvOnToolbarCmd(QWidget *window, int command) = 0;
    // 18: bits 1 enabled, 2 checked, 4 unchecked, 8 radio on, 16 radio off.
    virtual int miGetToolbarCmdState(int command, QWidget *view) = 0;
    // 19
    virtual bool mbIsStdCmdEnabled(StdCmd cmd) = 0;
    // 20
    virtual ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) = 0;
    // 21
    virtual HRESULT mhExport(ExportFileDocument *doc) = 0;
    // 22
    virtual void mvSetVaultInfo(VaultInfo *info) = 0;
    // 23: PrintStage; the answers of stages 3 and 4 are ignored.
    virtual int miOnPrint(int stage, PrintInfo *info, QPainter *painter) = 0;
    // 24: for nodes with flShellMenu: appends the node's own actions (their
    // data() holds the node's command number, below 10000) and may hand out
    // the vault context with one reference.
    virtual void mvAddMenuItems(QMenu *menu, VaultInfo **vault) = 0;
    // 25
    virtual ContextMenuCmd meOnMenuCmd(QWidget *parent, std::uint32_t command, AdminNode **created) = 0;
    // 26: has a body (below) that answers false.
    virtual bool mbIsDenied(VaultInfo &vault) = 0;
    // 27
    virtual SysRightBit meGetSysPerm() = 0;
    // 28
    virtual ContextMenuCmd meOnBroadcast(const BroadcastData &event) = 0;
    // 29: MIME types that a drag of the node offers besides the shell's own.
    virtual void mvGetClipboardFormats(QStringList &formats) = 0;
    // 30
    virtual bool mbRenderClipboardFormat(const QString &format, QIODevice *file) = 0;
    // 31
    virtual bool mbReserved() = 0;
    // 32
    virtual QIcon mhGetStateIcon() = 0;
    // 33
    virtual void mvReserved() = 0;
    // 34: releases the vault context.
    virtual ~AdminNode();

    // The node's vault context (no reference added).
    VaultInfo *mpoVaultInfo() const { return m_vaultInfo.get(); }

protected:
    // The vault context: one reference held, null after construction.
    RefPtr<VaultInfo> m_vaultInfo;
};

// Whether a flag word has a bit.
constexpr bool adminNodeHasFlag(DWORD flags, AdminNode::Flag bit) { return (flags & DWORD(bit)) != 0; }
