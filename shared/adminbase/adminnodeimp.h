#pragma once
// The default node: reference counting and a default for every operation of
// AdminNode except the names, the class id and the icon, which each node
// class supplies. Every node class of the shell and the modules derives from
// it.

#include "shared/adminbase/adminnode.h"

#include <atomic>

// A node opened from an export-file view writes its changes back into the
// export document it is given (asked with IID_IExportDocumentNode).
class IExportDocumentNode
{
public:
    virtual void mvSetExportDocument(ExportFileDocument *doc) = 0;
    // The export document the node writes into; null when it has none.
    virtual ExportFileDocument *mpoGetExportDocument() const = 0;

protected:
    ~IExportDocumentNode() = default;
};

class AdminNodeImp : public AdminNode, public IExportDocumentNode
{
public:
    AdminNodeImp();
    ~AdminNodeImp() override;

    long mlAddRef() override;
    long mlRelease() override;
    HRESULT mhQueryInterface(REFIID iid, void **out) override;
    bool mbIsSameNode(AdminNode *other) override;
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override;
    DWORD mdwGetFlags() override;
    QString moGetName(NameType type) const override = 0;
    void mvSetName(NameType type, const QString &name) override;
    GUID moGetClassID() const override = 0;
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override = 0;
    AdminNode *mpoGetViewNode() override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    QPixmap mhGetToolbar(ToolbarDesc &toolbar) override;
    void mvOnToolbarCmd(QWidget *window, int command) override;
    int miGetToolbarCmdState(int command, QWidget *view) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    // Exports the children in order, stopping at the first failure, whose
    // code is returned; every child is released. S_OK without children.
    HRESULT mhExport(ExportFileDocument *doc) override;
    void mvSetVaultInfo(VaultInfo *info) override;
    int miOnPrint(int stage, PrintInfo *info, QPainter *painter) override;
    void mvAddMenuItems(QMenu *menu, VaultInfo **vault) override;
    ContextMenuCmd meOnMenuCmd(QWidget *parent, std::uint32_t command, AdminNode **created) override;
    // False when meGetSysPerm is 0; otherwise true unless the vault's right
    // list holds that right.
    bool mbIsDenied(VaultInfo &vault) override;
    SysRightBit meGetSysPerm() override;
    ContextMenuCmd meOnBroadcast(const BroadcastData &event) override;
    void mvGetClipboardFormats(QStringList &formats) override;
    bool mbRenderClipboardFormat(const QString &format, QIODevice *file) override;
    bool mbReserved() override;
    QIcon mhGetStateIcon() override;
    void mvReserved() override;

    // The export document of a node opened from an export-file view (one
    // reference held; null otherwise). Such a node writes its changes back
    // into it.
    void mvSetExportDocument(ExportFileDocument *doc) override;
    ExportFileDocument *mpoGetExportDocument() const override { return m_exportDoc.get(); }

    // The current count (for diagnostics and tests).
    long mlRefCount() const { return m_refCount.load(); }

private:
    std::atomic<std::int32_t> m_refCount {0};
    RefPtr<ExportFileDocument> m_exportDoc;
};
