#pragma once
// The "Message System" node under every vault. It keeps no settings of its
// own: "Open" hands the vault's connection data to the mail configuration
// editor (an object created by class id), "History" shows the history of
// the mail settings.

#include "shared/adminbase/adminnodeimp.h"

#include "platform/refobj.h"

#include <QIcon>

class VaultInfo;

namespace postwick {

inline constexpr GUID CLSID_PostwickNode = GUID::literal("{9EC6D3F5-1E9F-4430-90DA-DE1CA3F2F88C}");

class PostwickNode : public AdminNodeImp
{
public:
    explicit PostwickNode(VaultInfo *vault);
    ~PostwickNode() override;

    DWORD mdwGetFlags() override { return flNoDrag; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return CLSID_PostwickNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(179); }
    QIcon mhGetIcon(IconType) override { return m_icon; }
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    SysRightBit meGetSysPerm() override { return SysRightBit(0x100000); }

    // The menu's commands: 1 Open, 2 History.
    ContextMenuCmd meOnCommand(QWidget *parent, int command);
    // Shows the history of the mail settings; false when the history
    // library or its entry point is missing (nothing is shown then).
    bool mbShowHistory(QWidget *parent);

private:
    // Runs the editor; a failure is thrown as a ComError.
    void mvOpenEditor(QWidget *parent);

    RefPtr<VaultInfo> m_vault;
    QIcon m_icon;
};

} // namespace postwick
