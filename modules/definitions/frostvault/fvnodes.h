#pragma once
// The cold-storage module's nodes: "Cold Store" under every vault and one
// node per schema, and the source through which they reach the schemas.

#include "shared/adminbase/adminnodeimp.h"

#include "modules/definitions/common/shared/defcommon.h"

#include "outside/querion/spfrostvault.h"

#include "platform/refobj.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class FolderpickDlgHook;
class SpMgr;
class VaultInfo;

namespace frostvault {

inline constexpr GUID CLSID_FrostvaultNode = GUID::literal("{F8933299-3D6D-4A33-8686-1D355D7632D5}");
inline constexpr GUID CLSID_FrostvaultSchemaNode = GUID::literal("{15BC0313-F3DA-428C-B715-4C5886575B93}");
inline constexpr std::uint32_t kRightColdStore = 0x10000000;

enum RootCommand { cmdNewSchema = 1, cmdRootExport = 2, cmdRootHistory = 3 };
enum SchemaCommand { cmdOpen = 1, cmdDelete = 2, cmdSchemaExport = 3, cmdSchemaHistory = 4 };

QString text(std::uint32_t id, const QString &englishDefault);
QString productName();

} // namespace frostvault

// Where schemas are read and stored.
class FrostvaultSrc : public RefObj
{
public:
    virtual HRESULT mhGetSchema(const QString &name, FrostvaultSchema &out) = 0;
    virtual HRESULT mhSaveSchema(FrostvaultSchema &schema) = 0;
    virtual HRESULT mhDeleteSchema(const FrostvaultSchema &schema) = 0;
    // New records, owned by the caller.
    virtual HRESULT mhLoadSchemas(Lst<FrostvaultSchema *> &out) = 0;
    virtual bool mbMayAdminister() = 0;
    virtual void mvShowHistory(QWidget *parent, const FrostvaultSchema *schema) = 0;
    virtual HRESULT mhGetServerList(QStringList &out) = 0;
    // The folder the dialog shows before every vault folder: the local view
    // without trailing separators, "$" when there is none.
    virtual QString moGetRootPath() = 0;
    virtual bool mbPickFolder(QWidget *parent, FolderpickDlgHook *hook, QString &path) = 0;
    // The data access whose history records the schemas' saves (null: a
    // source without one, as an export file).
    virtual SpMgr *mpoGetHistoryMgr() { return nullptr; }
};

class FrostvaultSrcDb final : public FrostvaultSrc
{
public:
    explicit FrostvaultSrcDb(VaultInfo *vault);
    ~FrostvaultSrcDb() override;

    HRESULT mhGetSchema(const QString &name, FrostvaultSchema &out) override;
    HRESULT mhSaveSchema(FrostvaultSchema &schema) override;
    HRESULT mhDeleteSchema(const FrostvaultSchema &schema) override;
    HRESULT mhLoadSchemas(Lst<FrostvaultSchema *> &out) override;
    SpMgr *mpoGetHistoryMgr() override;
    bool mbMayAdminister() override;
    void mvShowHistory(QWidget *parent, const FrostvaultSchema *schema) override;
    HRESULT mhGetServerList(QStringList &out) override;
    QString moGetRootPath() override;
    bool mbPickFolder(QWidget *parent, FolderpickDlgHook *hook, QString &path) override;

private:
    SpFrostvault *schemas() const;
    RefPtr<VaultInfo> m_vault;
};

class FrostvaultNode : public AdminNodeImp
{
public:
    explicit FrostvaultNode(VaultInfo *vault);
    ~FrostvaultNode() override;

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return frostvault::CLSID_FrostvaultNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(448); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    SysRightBit meGetSysPerm() override { return SysRightBit(frostvault::kRightColdStore); }

    // The menu; empty without the right.
    QList<defs::MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);
    ContextMenuCmd meNewSchema(QWidget *parent, AdminNode **created);

private:
    RefPtr<VaultInfo> m_vault;
    RefPtr<FrostvaultSrc> m_src;
};

class FrostvaultSchemaNode : public AdminNodeImp
{
public:
    // Takes the record.
    FrostvaultSchemaNode(FrostvaultSrc *src, FrostvaultSchema *schema, bool fromExportFile = false);
    ~FrostvaultSchemaNode() override;

    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return frostvault::CLSID_FrostvaultSchemaNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(448); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    SysRightBit meGetSysPerm() override { return SysRightBit(frostvault::kRightColdStore); }
    // Writes the schema as an item of kind 11.
    HRESULT mhExport(ExportFileDocument *doc) override;

    QList<defs::MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command);

    // Runs the schema dialog until the schema is stored or the dialog is
    // cancelled: a store that fails shows its reason and reopens the dialog
    // as typed. 12 once stored, 11 when cancelled.
    int miEditProperties(QWidget *parent);
    void mvDelete(QWidget *parent);

    const FrostvaultSchema &moGetSchema() const { return *m_schema; }
    bool mbFromExportFile = false;

private:
    RefPtr<FrostvaultSrc> m_src;
    std::unique_ptr<FrostvaultSchema> m_schema;
};
