#pragma once
// The reference-counted connection to one archive server over its client
// object: connecting and logging in, and the work-item calls of the
// background monitor. Used by the user-interface thread and by worker
// threads at once.

#include "platform/com.h"
#include "platform/refobj.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>

class DataBlob;
class QWidget;
struct IFVServer;
struct WorkItemStatus;

class FVManager : public util::RefCount
{
public:
    FVManager();
    ~FVManager() override;
    FVManager(const FVManager &) = delete;
    FVManager &operator=(const FVManager &) = delete;

    // Creates the client object, opens the server (empty name: this
    // computer) and logs in. The same server under any letter case is
    // reused without a new login.
    HRESULT mhConnect(const QString &server, std::int32_t connectionValue, QString &user, QString &password,
        QString &domain, bool noDialog);
    // Logs in on the given connection: silently first, then with the login
    // dialog when the server asks for an account (unless noDialog).
    HRESULT mhLogin(IFVServer *connection, QString &user, QString &password, QString &domain, bool noDialog);

    // Work items of the server.
    HRESULT mhGetWorkItemStatus(std::int32_t workId, WorkItemStatus &status);
    void mvCancelWorkItem(std::int32_t workId);
    HRESULT mhGetWorkItemData(std::int32_t workId, DataBlob &blob);
    HRESULT mhSendWorkItemData(std::int32_t workId, DataBlob &blob);

    // The connection (one reference for the caller), null when none.
    ComPtr<IFVServer> connection() const;
    bool mbIsConnected() const;

    // Members that the connection and login read and write, in this order.
    QString m_loginText1;
    QString m_text2;
    QString m_text3;
    QString m_loginText2;
    QString m_loginText3;
    bool m_firstClient = true; // log in as client type 1, read no login texts
    bool m_noLoginNeeded = false; // mhLogin answers S_OK at once
    ComPtr<IFVServer> m_connection;
    QStringList m_list;
    QString m_user;
    QString m_password;
    QString m_serverName;
    mutable std::recursive_mutex m_lock;

private:
    HRESULT loginLocked(std::unique_lock<std::recursive_mutex> &lock, IFVServer *connection, QString &user,
        QString &password, QString &domain, bool noDialog);
    void clearLoginTexts();
};
