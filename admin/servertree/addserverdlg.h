#pragma once
// The add-server dialog: the server-name box lists the archive servers that
// answer the discovery broadcast, the port box takes the port, and OK closes
// the dialog only after a connection to the server was made and the login
// succeeded. The caller then takes the name, port, login strings and the
// live connection.

#include "admin/servertree/asbroadcast.h"
#include "admin/servertree/policymanager.h"

#include "outside/wordhall/strwnd.h"

#include <QComboBox>
#include <QDialog>

#include <memory>

// The server-name box: found servers are added as they arrive (one entry
// per server name, without regard to case), each with its port as item data.
class ASBroadcastComboBox : public QComboBox
{
public:
    static constexpr std::uint32_t kMsgServerFound = 1124;
    static constexpr std::uint32_t kMsgDiscoveryDone = 1125;

    explicit ASBroadcastComboBox(QWidget *parent = nullptr);
    ~ASBroadcastComboBox() override;

    // Starts one discovery run unless the policy "DisableBroadcast" is set;
    // a run that cannot start is reported and leaves the box usable.
    void mvStartDiscovery();
    // The port of the list entry at the index; 0 for an index out of range.
    std::uintptr_t mpGetItemData(int index) const;
    // The port discovery asks on: the policy's when it configures one, else
    // the user's "BroadcastPort" under "General", else 3030.
    static std::uint16_t miDiscoveryPort();

    ASBroadcast &broadcast() { return *m_broadcast; }
    // Whether the done message of the last run arrived.
    bool mbDiscoveryDone() const { return m_done; }

protected:
    bool event(QEvent *event) override;

private:
    long mlOnServerFound();
    long mlOnDiscoveryDone();

    std::unique_ptr<ASBroadcast> m_broadcast;
    PolicyManager m_disable;
    bool m_done = false;
};

class AddServerDlg : public QDialog, public StrWnd
{
public:
    static constexpr int kIdNameLabel = 1504;
    static constexpr int kIdName = 1537;
    static constexpr int kIdPortLabel = 1530;
    static constexpr int kIdPort = 1529;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kIdHelp = 57671;

    explicit AddServerDlg(QWidget *parent = nullptr);
    ~AddServerDlg() override;

    // Preset by the caller, read after OK.
    QString m_serverName;
    std::int32_t m_port = 3030;
    QString m_user;
    QString m_password;
    QString m_domain;
    // The connection that logged in; null until OK succeeded.
    RefPtr<FVManager> m_connection;

    ASBroadcastComboBox *nameBox() const { return m_nameBox; }
    // OK's checks and connection; false keeps the dialog open.
    bool mbOnOk();
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    ASBroadcastComboBox *m_nameBox;
    bool m_started = false;
};
