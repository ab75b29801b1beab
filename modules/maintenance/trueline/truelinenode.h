#pragma once
// The consistency-check node under an archive server: its view checks and
// repairs the archives of the server's vaults.

#include "shared/adminbase/adminnodeimp.h"

#include "platform/com.h"

#include <QIcon>
#include <QPointer>
#include <QStringList>

struct IFVServer;

namespace trueline {

inline constexpr GUID CLSID_TruelineNode = GUID::literal("{7BF937A3-A834-45C2-A661-E2BFE94FFF48}");

class TruelineView;

class TruelineNode : public AdminNodeImp
{
public:
    // Takes its own reference on the server interface.
    TruelineNode(IFVServer *server, const QStringList &vaults);
    ~TruelineNode() override;

    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    DWORD mdwGetFlags() override { return flOpensView; }
    // The full name asks the server for its name; a failure is thrown as a
    // ComError.
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return CLSID_TruelineNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(452); }
    QIcon mhGetIcon(IconType) override { return m_icon; }

    TruelineView *view() const;
    const QStringList &vaults() const { return m_vaults; }

private:
    ComPtr<IFVServer> m_server;
    QStringList m_vaults;
    QPointer<QWidget> m_view;
    QIcon m_icon;
};

} // namespace trueline
