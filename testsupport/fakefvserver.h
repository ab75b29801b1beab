#pragma once
// A scripted archive-server client object for tests: answers the login and
// work-item calls from its script and records what it was asked. Register
// it in the class registry with FakeFVServer::registerClass(); every object
// the registry makes shares one script.

#include "outside/vaultkeeper/vkinterfaces.h"
#include "platform/com.h"
#include "shared/infra/asheader.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

struct FakeServerScript
{
    std::mutex lock;
    // Login: the state GetLoginState answers before and after a login.
    std::int32_t stateBefore = 1;
    std::int32_t stateAfter = 0;
    // Accepted account; an empty user accepts the silent login.
    QString acceptUser;
    QString acceptPassword;
    QString acceptDomain;
    bool acceptSilent = false;
    HRESULT refusal = E_VONK_LOGIN_FAILED;
    QString currentUser = QStringLiteral("osuser");
    std::atomic<int> openCount {0};
    std::atomic<int> loginCount {0};
    QStringList logins; // "user|password|domain" of each Login call (tests only)
    QString openedServer;

    // Work items: the status answers in order (the last one repeats); an
    // empty list fails the status call.
    std::deque<QByteArray> statuses;
    // The first status repeats until the question is answered.
    bool holdFirst = false;
    QByteArray request;
    QList<QByteArray> answers;
    std::atomic<int> cancelCount {0};
    // After a cancel, the statuses to answer instead (the last repeats).
    std::deque<QByteArray> afterCancel;

    // The key tree: "\"-joined answers by key; a key without an entry
    // answers an empty text. failKey makes the calls for that key fail.
    QMap<QString, QString> subKeys;
    QMap<QString, QString> vaults; // kind 1
    QMap<QString, QString> olderVaults; // kind 2
    QString failKey;
    // Named values: the answer of GetValues; SetValues and DeleteVault calls.
    QString valuesAnswer;
    QStringList valueRequests; // "vault|names" of each GetValues call
    int setValuesCalls = 0;
    HRESULT deleteResult = S_OK;
};

// One status record in the server's byte layout.
inline QByteArray fakeStatus(const QString &title, std::uint32_t state, std::uint32_t flags, double progress = 0.0,
                             const QString &step = QString())
{
    DataBlob b;
    b << title << QStringLiteral("description") << state << flags << std::uint32_t(7) << QStringLiteral("server log")
      << progress << step << std::int64_t(42) << QStringLiteral("extra");
    QByteArray bytes(reinterpret_cast<const char *>(b.data()), qsizetype(b.usedLength()));
    b.mvFree();
    return bytes;
}

// A message-box question (or any type) in the server's byte layout.
inline QByteArray fakeRequest(std::uint32_t type, const QString &text, std::uint32_t style)
{
    DataBlob b;
    b << type << text << style;
    QByteArray bytes(reinterpret_cast<const char *>(b.data()), qsizetype(b.usedLength()));
    b.mvFree();
    return bytes;
}

class FakeFVServer : public ComObject<IFVServer, IRunnableObject>
{
public:
    explicit FakeFVServer(std::shared_ptr<FakeServerScript> script) : m_s(std::move(script)) {}

    static void registerClass(const std::shared_ptr<FakeServerScript> &script)
    {
        hs::com::registerClass(kClsidFVServer, [script](IUnknown *outer, const IID &iid, void **ppv) -> HRESULT {
            if (outer)
                return CLASS_E_NOAGGREGATION;
            auto *obj = new FakeFVServer(script);
            obj->AddRef();
            const HRESULT hr = obj->QueryInterface(iid, ppv);
            obj->Release();
            return hr;
        });
    }

    HRESULT Run() override { return S_OK; }

    HRESULT OpenServer(const BStr &server, std::int32_t) override
    {
        ++m_s->openCount;
        std::lock_guard<std::mutex> l(m_s->lock);
        m_s->openedServer = server.toString();
        return S_OK;
    }
    HRESULT GetLoginState(std::int32_t, std::int32_t *state) override
    {
        *state = m_loggedIn ? m_s->stateAfter : m_s->stateBefore;
        return S_OK;
    }
    HRESULT Login(const BStr &user, const BStr &password, const BStr &domain) override
    {
        ++m_s->loginCount;
        std::lock_guard<std::mutex> l(m_s->lock);
        m_s->logins << user.toString() + QLatin1Char('|') + password.toString() + QLatin1Char('|') + domain.toString();
        const bool silent = user.isEmpty() && password.isEmpty();
        if ((silent && m_s->acceptSilent)
            || (!silent && !m_s->acceptUser.isEmpty() && user.toString() == m_s->acceptUser
                && password.toString() == m_s->acceptPassword && domain.toString() == m_s->acceptDomain)) {
            m_loggedIn = true;
            return S_OK;
        }
        return m_s->refusal;
    }
    HRESULT GetCurrentUser(BStr *user) override
    {
        *user = BStr(m_s->currentUser);
        return S_OK;
    }
    HRESULT GetLoginTexts(BStr *a, BStr *b, BStr *c) override
    {
        *a = BStr(QStringLiteral("sqluser"));
        *b = BStr(QStringLiteral("sqlpw"));
        *c = BStr(QStringLiteral("adminpw"));
        return S_OK;
    }
    HRESULT GetSubKeys(const BStr &key, BStr *names) override
    {
        std::lock_guard<std::mutex> l(m_s->lock);
        if (!m_s->failKey.isNull() && key.toString() == m_s->failKey)
            return E_VONK_PERMISSION_DENIED;
        *names = BStr(m_s->subKeys.value(key.toString(), QStringLiteral("")));
        return S_OK;
    }
    HRESULT GetVaultList(const BStr &key, std::int32_t kind, BStr *names) override
    {
        std::lock_guard<std::mutex> l(m_s->lock);
        *names = BStr((kind == 1 ? m_s->vaults : m_s->olderVaults).value(key.toString(), QStringLiteral("")));
        return S_OK;
    }
    HRESULT VaultExists(const BStr &) override { return E_NOTIMPL; }
    HRESULT GetValues(const BStr &vault, const BStr &names, BStr *values) override
    {
        std::lock_guard<std::mutex> l(m_s->lock);
        m_s->valueRequests << vault.toString() + QLatin1Char('|') + names.toString();
        *values = BStr(m_s->valuesAnswer);
        return S_OK;
    }
    HRESULT SetValues(const BStr &, const BStr &, const BStr &) override
    {
        std::lock_guard<std::mutex> l(m_s->lock);
        ++m_s->setValuesCalls;
        return S_OK;
    }
    HRESULT SetUseDefaultUsers(const BStr &, bool) override { return E_NOTIMPL; }
    HRESULT AddVault(const BStr &, const BStr &, const BStr &) override { return E_NOTIMPL; }
    HRESULT RemoveVault(const BStr &, std::int32_t) override { return E_NOTIMPL; }
    HRESULT DeleteVault(const BStr &) override { return m_s->deleteResult; }
    HRESULT SetVaultSqlLogin(const BStr &, const BStr &, const BStr &) override { return E_NOTIMPL; }
    HRESULT PrepareUserReplication(const BStr &) override { return E_NOTIMPL; }
    HRESULT GetVaultLoginData(const BStr &, BStr *, BStr *, BStr *, BStr *) override { return E_NOTIMPL; }
    HRESULT GetServerName(BStr *) override { return E_NOTIMPL; }
    HRESULT GetArchiveFolders(const BStr &, BStr *) override { return E_NOTIMPL; }
    HRESULT CheckConnection() override { return S_OK; }
    HRESULT IsConnected() override { return S_OK; }
    HRESULT GetWorkIds(std::int32_t, IntSafeArray *) override { return E_NOTIMPL; }
    HRESULT StartArchiveUpgrade(const BStr &, std::int32_t *) override { return E_NOTIMPL; }
    HRESULT GetWorkItemStatus(std::int32_t, ByteSafeArray *status) override
    {
        std::lock_guard<std::mutex> l(m_s->lock);
        auto &list = (m_s->cancelCount > 0 && !m_s->afterCancel.empty()) ? m_s->afterCancel : m_s->statuses;
        if (list.empty())
            return E_FAIL;
        *status = ByteSafeArray::fromByteArray(list.front());
        const bool held = &list == &m_s->statuses && m_s->holdFirst;
        if (list.size() > 1 && !held)
            list.pop_front();
        return S_OK;
    }
    HRESULT GetWorkItemData(std::int32_t, ByteSafeArray *request) override
    {
        std::lock_guard<std::mutex> l(m_s->lock);
        *request = ByteSafeArray::fromByteArray(m_s->request);
        return S_OK;
    }
    HRESULT SendWorkItemData(std::int32_t, const ByteSafeArray &answer) override
    {
        std::lock_guard<std::mutex> l(m_s->lock);
        m_s->answers << answer.toByteArray();
        // The question is answered: the job goes on to its end.
        if (m_s->holdFirst && m_s->statuses.size() > 1)
            m_s->statuses.pop_front();
        m_s->holdFirst = false;
        return S_OK;
    }
    HRESULT CancelWorkItem(std::int32_t) override
    {
        ++m_s->cancelCount;
        return S_OK;
    }
    HRESULT CallDbServer(const GUID *, const ByteSafeArray &, ByteSafeArray *) override { return E_NOTIMPL; }
    HRESULT StartVaultAnalysis(const BStr &, IFileVaultClientCallback *, IFVAnalysis **) override { return E_NOTIMPL; }

private:
    std::shared_ptr<FakeServerScript> m_s;
    bool m_loggedIn = false;
};
