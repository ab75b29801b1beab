#pragma once
// The document-types module's nodes: "Document types" under every vault and
// one node per document type.

#include "shared/adminbase/adminnodeimp.h"

#include "modules/definitions/common/shared/defcommon.h"

#include "outside/querion/spstr.h"

#include "platform/lst.h"
#include "platform/refobj.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class DocTypeDataStore;
class SpDocType;
class VaultInfo;

namespace moldery {

inline constexpr GUID CLSID_DocTypeRootNode = GUID::literal("{6D4DD4A1-7CA3-46E4-BC7B-A103D96C1BF8}");
inline constexpr GUID CLSID_DocTypeNode = GUID::literal("{D7C67E75-9317-4E53-A17C-65B68F7DB700}");
inline constexpr std::uint32_t kRightDocTypes = 0x2000;
inline constexpr long kDefaultDocType = 1;
// How many document names the usage list asks for.
inline constexpr long kUsageLimit = 30;

enum RootCommand { cmdNewDocType = 1, cmdRootHistory = 2, cmdRootExport = 3 };
enum TypeCommand { cmdDelete = 1, cmdProperties = 2, cmdExport = 3 };

QString text(std::uint32_t id, const QString &englishDefault);
SpDocType *docTypesOf(VaultInfo *vault);

} // namespace moldery

class DocTypeRootNode : public AdminNodeImp
{
public:
    explicit DocTypeRootNode(VaultInfo *vault);

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return moldery::CLSID_DocTypeRootNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(879); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    SysRightBit meGetSysPerm() override { return SysRightBit(moldery::kRightDocTypes); }

    QList<defs::MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);

private:
    RefPtr<VaultInfo> m_vault;
};

class DocTypeNode : public AdminNodeImp
{
public:
    // id 0: looked up by name.
    DocTypeNode(VaultInfo *vault, const QString &name, long id);
    // A type of an export file, held in memory by the node's store.
    explicit DocTypeNode(const QString &name);
    ~DocTypeNode() override;

    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return moldery::CLSID_DocTypeNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(879); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *window) override { return meProperties(window); }
    SysRightBit meGetSysPerm() override { return SysRightBit(moldery::kRightDocTypes); }
    // Writes the type with the variables its conditions test as
    // dependencies; no document given: the node's own export document.
    HRESULT mhExport(ExportFileDocument *doc) override;

    QList<defs::MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command);
    ContextMenuCmd meProperties(QWidget *parent);
    DocTypeDataStore *mpoGetStore() const { return m_store.get(); }
    void mvTakeName(const QString &name) { m_name = name; }
    ContextMenuCmd meDelete(QWidget *parent);
    long mlGetID() const { return m_id; }

    // The data layer's calls the delete makes (tests give others).
    std::function<HRESULT(long userId, long id)> deleteCall;
    std::function<HRESULT(long id, long limit, Lst<SpStr> &names)> usageCall;

private:
    RefPtr<VaultInfo> m_vault;
    QString m_name;
    long m_id;
    std::unique_ptr<DocTypeDataStore> m_store;
};
