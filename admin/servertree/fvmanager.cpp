/*
 * Opens a connection to an archive server, logs in on it and sends work-item calls through it.
 * mhConnect creates the client object and opens the server; loginLocked then stores the object in
 * m_connection and tries the account, silently first and, unless noDialog is set, with a dialog
 * after a refusal. The recursive m_lock guards the members but is let go while the dialog runs, so
 * the code after it checks that m_connection is still its own. The work-item calls need an earlier
 * connect: without one they throw ComError with E_POINTER.
 */
#include "admin/servertree/fvmanager.h"

#include "outside/vaultkeeper/vkinterfaces.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/aslogin.h"
#include "shared/adminbase/workstatus.h"
#include "shared/infra/asheader.h"

#include <QHostInfo>

#include <stdexcept>

FVManager::FVManager() = default;

FVManager::~FVManager()
{
    m_password.fill(QChar(0));
    m_sqlPassword.fill(QChar(0));
}

void FVManager::mvSetFirstClient(bool firstClient)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_firstClient = firstClient;
}

void FVManager::mvGetLoginTexts(QString &text1, QString &text2, QString &text3) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    text1 = m_loginText1;
    text2 = m_loginText2;
    text3 = m_loginText3;
}

void FVManager::mvSetCurrentVault(const QString &vault)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_currentVault = vault;
}

QString FVManager::moGetCurrentVault() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_currentVault;
}

void FVManager::mvSetArchiveFolder(const QString &folder)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_archiveFolder = folder;
}

// Takes no lock itself and relies on its callers for it.
void FVManager::clearLoginTexts()
{
    m_loginText1.clear();
    m_loginText2.clear();
    m_loginText3.clear();
}

// The caller's own reference keeps the server object alive after the lock is released, even if
// mhConnect replaces the connection in the meantime.
ComPtr<IFVServer> FVManager::connection() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_connection;
}

bool FVManager::mbIsConnected() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return bool(m_connection);
}

HRESULT FVManager::mhConnect(const QString &server, std::int32_t connectionValue, QString &user, QString &password,
                             QString &domain, bool noDialog)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    QString name = server;
    if (name.isEmpty()) {
        name = QHostInfo::localHostName();
        if (name.isEmpty())
            return E_FAIL;
    }
    // "ARCHIVE1" and "archive1" count as the same server; user, password and domain are then left
    // as passed in. For another server the old connection is dropped before the new one is tried,
    // so a failed connect leaves none behind.
    if (m_connection) {
        if (QString::compare(name, m_serverName, Qt::CaseInsensitive) == 0)
            return S_OK;
        m_connection.reset();
    }
    m_user.clear();
    m_password.clear();
    clearLoginTexts();

    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(kClsidFVServer, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
    if (FAILED(hr))
        return hr;
    // OleRun works on an IUnknown, so the object is created through that interface and asked for
    // IFVServer once it is running.
    hr = OleRun(unknown.get());
    if (FAILED(hr))
        return hr;
    ComPtr<IFVServer> client;
    hr = unknown.as(client);
    if (FAILED(hr))
        return hr;
    hr = client->OpenServer(BStr(name), connectionValue);
    if (FAILED(hr))
        return hr;
    hr = loginLocked(lock, client.get(), user, password, domain, noDialog);
    if (FAILED(hr)) {
        // While the dialog was open another thread may have connected elsewhere. Its connection
        // and server name must survive the failure of this login, so only our own are taken down.
        if (m_connection == client) {
            m_serverName.clear();
            m_connection.reset();
        }
        return hr;
    }
    if (m_connection == client)
        m_serverName = name;
    return hr;
}

HRESULT FVManager::mhLogin(IFVServer *connection, QString &user, QString &password, QString &domain, bool noDialog)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    return loginLocked(lock, connection, user, password, domain, noDialog);
}

HRESULT FVManager::loginLocked(std::unique_lock<std::recursive_mutex> &lock, IFVServer *connection, QString &user,
                               QString &password, QString &domain, bool noDialog)
{
    // Stored before any check or login, so the connection is in place even when no login is
    // needed. After a failed login it stays set; mhConnect removes it itself.
    m_connection = ComPtr<IFVServer>(connection);
    if (m_noLoginNeeded)
        return S_OK;
    if (!connection)
        return E_INVALIDARG;
    ASLogin login(connection, m_firstClient ? 1 : 2, m_loginText1, nullptr);
    login.mvSetAccount(user, password, domain);
    HRESULT hr;
    try {
        // The first attempt uses the account passed in. Only the two refusals tested next lead to
        // the dialog; other failures go straight to the clean-up below.
        hr = login.mhTryLogin(false);
        if ((hr == E_VONK_LOGIN_FAILED || hr == E_VONK_PERMISSION_DENIED) && !noDialog) {
            // The dialog runs without the manager's lock, so that worker
            // threads polling this server are not held up while the user
            // types. The login object holds its own reference of the
            // connection.
            lock.unlock();
            hr = login.mhRunDialog();
            lock.lock();
            // The stored account and login texts now belong to the other connect, so this leaves
            // before touching them.
            if (m_connection.get() != connection)
                return FAILED(hr) ? hr : E_VONK_CANCELLED_BY_USER; // another connect replaced it meanwhile
        }
    } catch (const ComError &e) {
        hr = e.error();
    }
    if (FAILED(hr)) {
        m_user.clear();
        m_password.clear();
        clearLoginTexts();
        return hr;
    }
    // Handed back because the user may have typed another account in the dialog. After a failure
    // the caller's strings are not changed.
    user = login.moGetUser();
    password = login.moGetPassword();
    domain = login.moGetDomain();
    m_user = user;
    m_password = password;
    if (!m_firstClient) {
        BStr t1, t2, t3;
        // The texts are an extra: if the server does not give them, the login still counts as
        // successful.
        if (SUCCEEDED(connection->GetLoginTexts(&t1, &t2, &t3))) {
            m_loginText1 = t1.toString();
            m_loginText2 = t2.toString();
            m_loginText3 = t3.toString();
        }
    }
    return hr;
}

HRESULT FVManager::mhGetWorkItemStatus(std::int32_t workId, WorkItemStatus &status)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_connection)
        throw ComError(E_POINTER, QStringLiteral("Not connected to an archive server."));
    // Unlike the three work-item calls below, this one keeps the lock during the server call.
    ByteSafeArray bytes;
    const HRESULT hr = m_connection->GetWorkItemStatus(workId, &bytes);
    if (FAILED(hr))
        return hr;
    if (bytes.empty())
        return E_INVALIDARG;
    const QByteArray raw = bytes.toByteArray();
    DataBlob blob;
    blob.mvAppend(raw.constData(), std::uint32_t(raw.size()));
    blob.setPosition(0);
    WorkItemStatus read;
    try {
        std::uint32_t state = 0, flags = 0, value = 0;
        double progress = 0;
        std::int64_t extraValue = 0;
        // The fields carry no names, so this order must match the server's. `value` is not used
        // further but has to be read, or the log after it would start at the wrong byte.
        blob >> read.title >> read.description >> state >> flags >> value >> read.log >> progress >> read.stepText
            >> extraValue >> read.extraText;
        read.state = state;
        read.flags = flags;
        read.progress = progress;
        read.extraValue = extraValue;
    } catch (const std::exception &) {
        return E_OUTOFMEMORY; // a status that runs out of bytes
    }
    // Copied only after the whole answer was read, so a truncated one leaves the caller's status
    // unchanged.
    status.title = read.title;
    status.description = read.description;
    status.state = read.state;
    status.flags = read.flags;
    status.log = read.log;
    status.progress = read.progress;
    status.stepText = read.stepText;
    status.extraValue = read.extraValue;
    status.extraText = read.extraText;
    return S_OK;
}

void FVManager::mvCancelWorkItem(std::int32_t workId)
{
    ComPtr<IFVServer> c = connection();
    if (!c)
        throw ComError(E_POINTER, QStringLiteral("Not connected to an archive server."));
    c->CancelWorkItem(workId);
}

// Replaces the blob's content and leaves its position at 0 for reading. An empty answer is valid
// here and gives an empty blob; a failed call leaves the blob alone.
HRESULT FVManager::mhGetWorkItemData(std::int32_t workId, DataBlob &blob)
{
    ComPtr<IFVServer> c = connection();
    if (!c)
        throw ComError(E_POINTER, QStringLiteral("Not connected to an archive server."));
    ByteSafeArray bytes;
    const HRESULT hr = c->GetWorkItemData(workId, &bytes);
    if (FAILED(hr))
        return hr;
    const QByteArray raw = bytes.toByteArray();
    blob.setUsedLength(0);
    blob.setPosition(0);
    if (!raw.isEmpty())
        blob.mvAppend(raw.constData(), std::uint32_t(raw.size()));
    blob.setPosition(0);
    return S_OK;
}

HRESULT FVManager::mhSendWorkItemData(std::int32_t workId, DataBlob &blob)
{
    ComPtr<IFVServer> c = connection();
    if (!c)
        throw ComError(E_POINTER, QStringLiteral("Not connected to an archive server."));
    // Takes the bytes from the start up to the used length, whatever the blob's current position
    // is.
    const QByteArray raw(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.usedLength()));
    return c->SendWorkItemData(workId, ByteSafeArray::fromByteArray(raw));
}
