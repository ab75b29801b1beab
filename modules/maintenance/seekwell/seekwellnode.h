#pragma once
// The "Indexing" node under every vault: opening it shows the vault's
// indexing settings. It keeps the archive server's interface between two
// openings, so that a second opening needs no new login.

#include "shared/adminbase/adminnodeimp.h"

#include "platform/com.h"
#include "platform/refobj.h"

#include <QIcon>

class VaultInfo;
struct IFVServer;

namespace seekwell {

inline constexpr GUID CLSID_SeekwellNode = GUID::literal("{F303761D-C017-4BE2-8C30-24778896D22A}");

class SeekwellNode : public AdminNodeImp
{
public:
    explicit SeekwellNode(VaultInfo *vault);
    ~SeekwellNode() override;

    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return CLSID_SeekwellNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(916); }
    QIcon mhGetIcon(IconType) override { return m_icon; }
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    SysRightBit meGetSysPerm() override { return SysRightBit(0x20000000); }

    IFVServer *mpoCachedServer() const { return m_server.get(); }

private:
    RefPtr<VaultInfo> m_vault;
    QIcon m_icon;
    ComPtr<IFVServer> m_server;
};

} // namespace seekwell
