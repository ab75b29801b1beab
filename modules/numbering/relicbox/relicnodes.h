#pragma once
// The older-tools module's nodes: "Serial Numbers" under every vault with one
// node per serial-number generator, and "Group Policies" and "Settings" under
// the workstation's local settings.

#include "shared/adminbase/adminnodeimp.h"

#include "outside/querion/spvariables.h"

#include "platform/refobj.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class VaultInfo;

namespace relicbox {

inline constexpr GUID CLSID_PolicyNode = GUID::literal("{A2662533-5CAD-49C9-B9A7-ABA3495ECC0D}");
inline constexpr GUID CLSID_SettingsNode = GUID::literal("{2B23E4D6-100A-487E-A8BF-446A97133FD3}");
inline constexpr GUID CLSID_SerNoNode = GUID::literal("{9865C9A8-5DFD-4555-9B01-A85245BBF44C}");
inline constexpr GUID CLSID_SerNoGenNode = GUID::literal("{5DE401B2-EE55-4328-AA99-E16A1D381B1D}");
// The system right of the serial-number nodes.
inline constexpr std::uint32_t kRightSerialNumbers = 0x40000;
// The standard commands the tool nodes take.
inline constexpr int kStdHistory = 11;
inline constexpr int kStdDelete = 10;

// Menu commands.
enum Command {
    cmdOpen = 1,
    cmdHistory = 2,
    cmdNew = 3,
    cmdGenOpen = 8,
    cmdDelete = 10,
    cmdGenHistory = 11,
    cmdExport = 1000
};
// The standard command that opens a node.
inline constexpr int kStdOpen = 8;
// The export item kind of add-ins, which an add-in generator depends on.
inline constexpr int kItemKindAddIn = 25;

// How the card editor is started: program, arguments and working folder;
// false when it could not start. Tests replace it (null restores the
// process start).
using ToolStarter = std::function<bool(const QString &program, const QStringList &arguments, const QString &folder)>;
void setToolStarter(ToolStarter starter);

QString text(std::uint32_t id, const QString &englishDefault);
// The nodes of a tree branch by kind: "Group Policies" then "Settings" for
// the local settings (kind 1), none for any other; one reference each.
void gvGetBranchNodes(int kind, QList<AdminNode *> &nodes);

struct MenuItem
{
    int command;
    QString text;
    bool isDefault = false;
};

// A node with a fixed name and icon whose open command runs a tool.
class OldToolNode : public AdminNodeImp
{
public:
    OldToolNode(VaultInfo *vault, const QString &iconName, const QString &displayName, const QString &className,
                int iconId, const GUID &classId);
    ~OldToolNode() override;

    DWORD mdwGetFlags() override { return 4; }
    QString moGetName(NameType type) const override { return type == ntKey ? m_className : m_displayName; }
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return m_classId; }
    WfIconID meGetIcon(IconType) override { return WfIconID(m_iconId); }
    QIcon mhGetIcon(IconType) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen || int(cmd) == kStdHistory; }
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }

    virtual bool mbHasHistory() { return true; }
    virtual void mvRunTool(QWidget *parent) = 0;
    // The history items (task memory, freed by the caller) and the texts of
    // the history dialog.
    virtual HRESULT mhGetHistory(ChroniclexItem *&items, long &count, QString &title, QString &key,
                                 QString &objectCaption, QString &extra) = 0;

    virtual QList<MenuItem> moMenuItems();
    virtual ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);
    void mvShowHistory(QWidget *parent);

protected:
    RefPtr<VaultInfo> m_vault;
    QString m_iconName;
    QString m_displayName;
    QString m_className;
    int m_iconId;
    GUID m_classId;
};

class PolicyNode final : public OldToolNode
{
public:
    PolicyNode();
    // Whether this machine has a policy editor to start; the branch lists the
    // node only then.
    static bool mbEditorPresent();
    bool mbHasHistory() override { return false; }
    void mvRunTool(QWidget *parent) override;
    HRESULT mhGetHistory(ChroniclexItem *&, long &, QString &, QString &, QString &, QString &) override
    {
        return E_NOTIMPL;
    }
};

class SettingsNode final : public OldToolNode
{
public:
    SettingsNode();
    bool mbHasHistory() override { return false; }
    void mvRunTool(QWidget *parent) override;
    HRESULT mhGetHistory(ChroniclexItem *&, long &, QString &, QString &, QString &, QString &) override
    {
        return E_NOTIMPL;
    }
};

// "Serial Numbers": the vault's generators.
class SerNoNode final : public OldToolNode
{
public:
    explicit SerNoNode(VaultInfo *vault);
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    DWORD mdwGetFlags() override { return 0; }
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return int(cmd) == kStdHistory; }
    SysRightBit meGetSysPerm() override { return SysRightBit(kRightSerialNumbers); }
    // Starts the card editor in its serial-number mode for the vault.
    void mvRunTool(QWidget *parent) override;
    HRESULT mhGetHistory(ChroniclexItem *&items, long &count, QString &title, QString &key, QString &objectCaption,
                         QString &extra) override;
    QList<MenuItem> moMenuItems() override;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created) override;
};

// One generator.
class SerNoGenNode final : public OldToolNode
{
public:
    // A generator of the vault (or, without a vault, of an export file).
    SerNoGenNode(VaultInfo *vault, const SerNoDef &def);
    // A new generator of the vault.
    explicit SerNoGenNode(VaultInfo *vault);
    QString moGetName(NameType) const override { return m_def.moName.moGetText(); }
    DWORD mdwGetFlags() override { return 0; }
    bool mbIsStdCmdEnabled(StdCmd cmd) override
    {
        return int(cmd) == kStdOpen || int(cmd) == kStdDelete || int(cmd) == kStdHistory;
    }
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    // Writes the generator into the export document (the node's own when
    // none is given).
    HRESULT mhExport(ExportFileDocument *doc) override;
    // Runs the generator dialog over the vault or the node's export file;
    // true after OK (the definition taken over).
    bool mbEditProperties(QWidget *parent);
    void mvRunTool(QWidget *) override {}
    HRESULT mhGetHistory(ChroniclexItem *&items, long &count, QString &title, QString &key, QString &objectCaption,
                         QString &extra) override;
    QList<MenuItem> moMenuItems() override;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created) override;
    const SerNoDef &definition() const { return m_def; }
    SerNoDef &definition() { return m_def; }

private:
    ContextMenuCmd meDelete(QWidget *parent);
    ContextMenuCmd meProperties(QWidget *parent);
    SerNoDef m_def;
};

} // namespace relicbox
