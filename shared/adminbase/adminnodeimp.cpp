/*
 * Gives nodes their default behaviour: many operations do nothing or answer empty, and a derived
 * class overrides those it supports. The working parts are the atomic reference count, the
 * identity test, the export that descends through mvGetChildren, and the permission check that
 * asks meGetSysPerm.
 */
#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/shellids.h"

#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

AdminNodeImp::AdminNodeImp() = default;

AdminNodeImp::~AdminNodeImp() = default;

long AdminNodeImp::mlAddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

long AdminNodeImp::mlRelease()
{
    // The decremented value is read once: another thread may release the
    // node right after this one.
    const std::int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Only the thread that brings the count to 0 deletes, and the acquire-release order lets it
    // see what other holders wrote before their release. The node must therefore come from new.
    if (count == 0)
        delete this;
    return count;
}

HRESULT AdminNodeImp::mhQueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    // The cast comes before the conversion to void, so the caller gets the address of the
    // interface part, which can differ from that of the node.
    if (iid == hs::ids::IID_IExportDocumentNode) {
        *out = static_cast<IExportDocumentNode *>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

bool AdminNodeImp::mbIsSameNode(AdminNode *other)
{
    if (other == this)
        return true;
    if (!other)
        return false;
    // Names are fetched only when the class ids match, so equal names in different classes do not
    // make nodes the same.
    return other->moGetClassID() == moGetClassID() && other->moGetName(ntFullName) == moGetName(ntFullName);
}

QWidget *AdminNodeImp::mhCreateWindow(QWidget &, int, int, QObject &) { return nullptr; }

void AdminNodeImp::mvGetChildren(QList<AdminNode *> &) {}

bool AdminNodeImp::mbHasChildren() { return false; }

DWORD AdminNodeImp::mdwGetFlags() { return 0; }

void AdminNodeImp::mvSetName(NameType, const QString &) {}

WfIconID AdminNodeImp::meGetIcon(IconType) { return WfIconID(0); }

AdminNode *AdminNodeImp::mpoGetViewNode()
{
    mlAddRef();
    return this;
}

AdminNode::ContextMenuCmd AdminNodeImp::meShowContextMenu(QWidget *, const QPoint &, AdminNode **) { return cmcNone; }

QPixmap AdminNodeImp::mhGetToolbar(ToolbarDesc &) { return {}; }

void AdminNodeImp::mvOnToolbarCmd(QWidget *, int) {}

int AdminNodeImp::miGetToolbarCmdState(int, QWidget *) { return 0; }

bool AdminNodeImp::mbIsStdCmdEnabled(StdCmd) { return false; }

AdminNode::ContextMenuCmd AdminNodeImp::meOnStdCmd(StdCmd, QWidget *) { return cmcNone; }

HRESULT AdminNodeImp::mhExport(ExportFileDocument *doc)
{
    QList<AdminNode *> children;
    mvGetChildren(children);
    HRESULT hr = S_OK;
    // The loop goes on after a failure because each child still holds a reference to give back. If
    // the second of three children fails, the third is released without being exported and the
    // second's code is returned. No children gives S_OK.
    for (AdminNode *child : children) {
        if (!child)
            continue;
        if (SUCCEEDED(hr))
            hr = child->mhExport(doc);
        child->mlRelease();
    }
    return hr;
}

void AdminNodeImp::mvSetVaultInfo(VaultInfo *info)
{
    m_vaultInfo = info; // RefPtr: nothing when it is the same object
}

// Answer 1 cancels in stages 1 and 2, so a node without its own printing ends the job before a
// page is drawn.
int AdminNodeImp::miOnPrint(int, PrintInfo *, QPainter *) { return 1; }

void AdminNodeImp::mvAddMenuItems(QMenu *, VaultInfo **) {}

AdminNode::ContextMenuCmd AdminNodeImp::meOnMenuCmd(QWidget *, std::uint32_t, AdminNode **) { return cmcNone; }

bool AdminNodeImp::mbIsDenied(VaultInfo &vault)
{
    const SysRightBit right = meGetSysPerm();
    // Without a required right the vault is not asked at all.
    if (static_cast<std::uint32_t>(right) == 0)
        return false;
    return !vault.mbHasRight(static_cast<std::uint32_t>(right));
}

SysRightBit AdminNodeImp::meGetSysPerm() { return SysRightBit(0); }

AdminNode::ContextMenuCmd AdminNodeImp::meOnBroadcast(const BroadcastData &) { return cmcNone; }

void AdminNodeImp::mvGetClipboardFormats(QStringList &) {}

bool AdminNodeImp::mbRenderClipboardFormat(const QString &, QIODevice *) { return false; }

bool AdminNodeImp::mbReserved() { return false; }

QIcon AdminNodeImp::mhGetStateIcon() { return {}; }

void AdminNodeImp::mvReserved() {}

// The default mhExport hands on its own argument and does not read this pointer.
void AdminNodeImp::mvSetExportDocument(ExportFileDocument *doc) { m_exportDoc = doc; }
