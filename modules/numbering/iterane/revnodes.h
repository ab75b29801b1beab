#pragma once
// The revision-numbers module's nodes: "Revisions" under every vault with
// its two roots, "Revision numbers" and "Revision number components", and
// one node per revision number or component below them.

#include "shared/adminbase/adminnodeimp.h"

#include "platform/refobj.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class ObjectFileItem;
class SpMgr;
class SpRevGen;
class VaultInfo;

namespace iterane {

class RevGenDataStore;
class RevNumDataStore;

inline constexpr GUID CLSID_RevisionsRootNode = GUID::literal("{FA0EF1A6-97D2-440A-BB18-887B5D28CCB2}");
inline constexpr GUID CLSID_RevNumberRoot = GUID::literal("{C123A7AB-7461-41BA-8902-3ABC91C86212}");
inline constexpr GUID CLSID_RevComponentRoot = GUID::literal("{184934DE-B2FD-4C1D-851B-45AE2520E59B}");
inline constexpr GUID CLSID_RevNumberNode = GUID::literal("{9DF8BD8A-2544-4FF6-B39D-A5353AB96B58}");
inline constexpr GUID CLSID_RevComponentNode = GUID::literal("{7022131E-6CC3-4B6A-8F8E-55D4A56F6A7C}");
// The system right of the module's nodes.
inline constexpr std::uint32_t kRightRevisions = 0x8000;

// Menu commands of the roots and the item nodes.
enum Command { cmdNew = 1, cmdHistory, cmdDelete, cmdShowUsages, cmdProperties, cmdExport };

// Text `id` of the module's string file.
QString text(std::uint32_t id, const QString &englishDefault);
// The revisions area of the vault's data layer, or null.
SpRevGen *revGenOf(VaultInfo *vault);

struct MenuItem
{
    int command;
    QString text;
    bool isDefault = false;
};

// Common base of the three roots: name, class, icon and a child list.
class RevisionNodeBase : public AdminNodeImp
{
public:
    RevisionNodeBase(VaultInfo *vault, const GUID &classId, const QString &displayName, const QString &className,
                     const QString &iconName, int iconId);
    ~RevisionNodeBase() override;

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return !m_children.isEmpty(); }
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return m_classId; }
    WfIconID meGetIcon(IconType) override { return WfIconID(m_iconId); }
    QIcon mhGetIcon(IconType) override;
    ContextMenuCmd meShowContextMenu(QWidget *, const QPoint &, AdminNode **) override { return cmcNone; }
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }
    SysRightBit meGetSysPerm() override { return SysRightBit(kRightRevisions); }
    ContextMenuCmd meOnBroadcast(const BroadcastData &) override { return cmcNone; }

protected:
    RefPtr<VaultInfo> m_vault;
    QList<AdminNode *> m_children; // one reference each
    GUID m_classId;
    QString m_displayName;
    QString m_className;
    QString m_iconName;
    int m_iconId;
};

class RevisionsRootNode final : public RevisionNodeBase
{
public:
    explicit RevisionsRootNode(VaultInfo *vault);
};

// "Revision numbers" and "Revision number components".
class RevItemRoot : public RevisionNodeBase
{
public:
    using RevisionNodeBase::RevisionNodeBase;

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;

    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);

protected:
    virtual bool isNumbers() const = 0;
    void mvShowHistory(QWidget *parent);
    ContextMenuCmd meNew(QWidget *parent, AdminNode **created);
};

class RevNumberRoot final : public RevItemRoot
{
public:
    explicit RevNumberRoot(VaultInfo *vault);

private:
    bool isNumbers() const override { return true; }
};

class RevComponentRoot final : public RevItemRoot
{
public:
    explicit RevComponentRoot(VaultInfo *vault);

private:
    bool isNumbers() const override { return false; }
};

// One revision number or component of the vault.
class RevItemNode : public AdminNodeImp
{
public:
    // An id of 0 is looked up by name; -1 is kept as it is.
    RevItemNode(VaultInfo *vault, const QString &name, long id, bool isNumber);
    ~RevItemNode() override;

    // A node of an export file made from its item (one reference for the
    // caller); the failure of reading its block.
    static HRESULT shFromItem(ObjectFileItem *item, bool isNumber, RevItemNode *&node);
    // Writes the node's item into the document (the node's own when none
    // is given): its record read through its store.
    HRESULT mhExport(ExportFileDocument *doc) override;
    VaultInfo *mpoGetVault() const { return m_vault.get(); }
    void mvRename(const QString &name) { m_name = name; }

    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return m_isNumber ? CLSID_RevNumberNode : CLSID_RevComponentNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(m_isNumber ? 158 : 362); }
    QIcon mhGetIcon(IconType) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }
    SysRightBit meGetSysPerm() override { return SysRightBit(0); }
    ContextMenuCmd meOnBroadcast(const BroadcastData &) override { return cmcNone; }

    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command);
    ContextMenuCmd meDelete(QWidget *parent);
    ContextMenuCmd meProperties(QWidget *parent);
    void mvShowUsages(QWidget *parent);
    long mlGetID() const { return m_id; }

private:
    enum class Usages { Shown, None, Failed };
    // Fetches the usages and shows them under `message` (which holds the
    // name); None when there are none, Failed when the query failed (its
    // text shown).
    Usages meShowUsageList(QWidget *parent, const QString &message);
    HRESULT mhFetchUsages(QStringList &names);

    RefPtr<VaultInfo> m_vault;
    QString m_name;
    long m_id;
    bool m_isNumber;
    // The in-memory store of a node made from an export file.
    std::unique_ptr<RevGenDataStore> m_memGen;
    std::unique_ptr<RevNumDataStore> m_memNum;
};

class RevNumberNode final : public RevItemNode
{
public:
    RevNumberNode(VaultInfo *vault, const QString &name, long id) : RevItemNode(vault, name, id, true) {}
};

class RevComponentNode final : public RevItemNode
{
public:
    RevComponentNode(VaultInfo *vault, const QString &name, long id) : RevItemNode(vault, name, id, false) {}
};

} // namespace iterane
