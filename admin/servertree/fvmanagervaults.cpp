// The vault-list, value and vault operations of the archive-server
// connection. Each operation holds the manager's lock for its whole run, so
// the current vault and the server interface are not changed under it.

#include "admin/servertree/fvhelpers.h"
#include "admin/servertree/fvmanager.h"
#include "admin/servertree/treetext.h"

#include "outside/alertpane/msgbox.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "platform/hresult_codes.h"

namespace {

// The second starting point of mhGetVaults. The walk treats it like any other key and puts it in
// front of the names of its children.
const QString kLocalKey = QStringLiteral("<local>");

// Appends the entries of a successful answer (a "\\"-joined list) and passes
// the result on.
HRESULT appendAnswerList(HRESULT hr, const BStr &answer, QStringList &list)
{
    // A failed call leaves the list as it was, since its answer is not looked at.
    if (SUCCEEDED(hr))
        gvSplitAnswerList(answer, list);
    return hr;
}

} // namespace

// Defined in this source file, so the operations here can use it. The lambda runs under the lock,
// which keeps another thread from releasing the connection during the call. Errors come in a fixed
// order: a missing connection, then a missing vault, then whatever the lambda checks itself.
template <typename Call> HRESULT FVManager::callServer(bool needsVault, Call &&call)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_connection)
        return E_FAIL;
    if (needsVault && m_currentVault.isEmpty())
        return E_INVALIDARG;
    // Only ComError is turned into a result; another exception goes on to the caller, with the
    // lock released on the way.
    try {
        return call(*m_connection);
    } catch (const ComError &e) {
        return e.error();
    }
}

HRESULT FVManager::mhGetSubKeys(const QString &key, QStringList &list)
{
    return callServer(false, [&](IFVServer &server) {
        BStr answer;
        // `answer` is passed by reference and read inside appendAnswerList, when the server call
        // in the first argument has finished. Passed by value, it could be copied before it is
        // filled.
        return appendAnswerList(server.GetSubKeys(key, &answer), answer, list);
    });
}

HRESULT FVManager::listVaults(const QString &key, int kind, QStringList &list)
{
    return callServer(false, [&](IFVServer &server) {
        BStr answer;
        return appendAnswerList(server.GetVaultList(key, kind, &answer), answer, list);
    });
}

HRESULT FVManager::mhGetVaultList(const QString &key, QStringList &list) { return listVaults(key, 1, list); }

HRESULT FVManager::mhGetExtraVaultList(const QString &key, QStringList &list) { return listVaults(key, 2, list); }

// Goes depth first, adding a key's own vaults before those of its children. Both lists are only
// appended to, so after a failure they keep the names found until then. Depth starts at 0: keys
// down to depth 64 are read, and one at 65 fails the whole walk.
HRESULT FVManager::mhWalkVaults(const QString &key, QStringList &first, QStringList &second, int depth)
{
    // Key paths come from the server; a cycle or an absurd depth ends the walk.
    if (depth > 64)
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    // The empty key is the top of the tree: it is asked for children but not for vaults.
    if (!key.isEmpty()) {
        if (FAILED(hr = mhGetVaultList(key, first)) || FAILED(hr = mhGetExtraVaultList(key, second)))
            return hr;
    }
    QStringList children;
    if (FAILED(hr = mhGetSubKeys(key, children)))
        return hr;
    for (const QString &child : std::as_const(children)) {
        // The key "<local>" with the child "A" gives "<local>\A"; from the top the path is just
        // "A", without a leading backslash.
        const QString path = key.isEmpty() ? child : key + QLatin1Char('\\') + child;
        if (FAILED(hr = mhWalkVaults(path, first, second, depth + 1)))
            return hr;
    }
    return S_OK;
}

// The lock is taken anew for each server call, so a connection that goes away between two calls
// ends the walk with E_FAIL.
HRESULT FVManager::mhGetVaults(QStringList &first, QStringList &second)
{
    if (!mbIsConnected())
        return E_FAIL;
    HRESULT hr = mhWalkVaults(QString(), first, second, 0);
    if (SUCCEEDED(hr))
        hr = mhWalkVaults(kLocalKey, first, second, 0);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT FVManager::mhGetValues(const QStringList &names, QStringList &values)
{
    return callServer(true, [&](IFVServer &server) {
        BStr answer;
        // The names A and B go out as "A\nB\n". An answer of "1\n\n" splits into "1" and an empty
        // piece, which makes the two values expected.
        const HRESULT hr = server.GetValues(m_currentVault, goJoinStrings(names, QLatin1Char('\n')), &answer);
        if (FAILED(hr))
            return hr;
        const qsizetype before = values.size();
        gvSplitString(answer, QLatin1Char('\n'), values);
        // Counts only the pieces added by this call, as `values` may have held entries before. On
        // a mismatch the pieces stay in the list, so its content means nothing after E_UNEXPECTED.
        return values.size() - before == names.size() ? S_OK : E_UNEXPECTED;
    });
}

HRESULT FVManager::mhGetValue(const QString &name, QString &value)
{
    QStringList values;
    const HRESULT hr = mhGetValues(QStringList {name}, values);
    // For one name mhGetValues succeeds only with one value, so the first is the right one. On
    // failure `value` keeps its content.
    if (SUCCEEDED(hr))
        value = values.isEmpty() ? QString() : values.first();
    return hr;
}

HRESULT FVManager::mhSetValues(const QStringList &names, const QStringList &values)
{
    return callServer(true, [&](IFVServer &server) {
        // Names and values are paired by position. None of them may contain a line feed, as that
        // is the separator in both texts.
        if (names.size() != values.size())
            return E_INVALIDARG;
        return server.SetValues(m_currentVault, goJoinStrings(names, QLatin1Char('\n')),
                                goJoinStrings(values, QLatin1Char('\n')));
    });
}

HRESULT FVManager::mhSetValue(const QString &name, const QString &value)
{
    return mhSetValues(QStringList {name}, QStringList {value});
}

HRESULT FVManager::mhGetServerName(QString &name)
{
    return callServer(false, [&](IFVServer &server) {
        BStr answer;
        const HRESULT hr = server.GetServerName(&answer);
        if (SUCCEEDED(hr))
            name = answer.toString();
        return hr;
    });
}

HRESULT FVManager::mhRemoveVault(bool flag)
{
    return callServer(true, [&](IFVServer &server) { return server.RemoveVault(m_currentVault, flag ? 1 : 0); });
}

HRESULT FVManager::mhDeleteVault()
{
    return callServer(true, [&](IFVServer &server) { return server.DeleteVault(m_currentVault); });
}

HRESULT FVManager::mhGetWorkIds(std::int32_t kind, std::vector<std::int32_t> &ids)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_connection)
        throw ComError(E_POINTER, QStringLiteral("Not connected to an archive server."));
    IntSafeArray answer;
    // Called outside callServer, so a ComError thrown here reaches the caller. On success `ids` is
    // replaced, not appended to; on failure it is untouched.
    const HRESULT hr = m_connection->GetWorkIds(kind, &answer);
    if (FAILED(hr))
        return hr;
    ids = answer.data();
    return hr;
}

HRESULT FVManager::mhStartArchiveUpgrade(const GUID &vault, std::int32_t &workId)
{
    // The vault is given by its GUID, so no current vault has to be set.
    return callServer(false,
                      [&](IFVServer &server) { return server.StartArchiveUpgrade(vault.toPlainString(), &workId); });
}

HRESULT FVManager::mhVaultExists(const QString &name)
{
    return callServer(false, [&](IFVServer &server) { return server.VaultExists(name); });
}

HRESULT FVManager::mhAddVault(const QStringList &names, const QStringList &values)
{
    HRESULT hr = callServer(true, [&](IFVServer &server) {
        if (m_archiveFolder.isEmpty() || names.size() != values.size())
            return E_INVALIDARG;
        // With the archive folder "D:\Arc" and the current vault "Docs" the server is given
        // "D:\Arc\Docs".
        const QString key = m_archiveFolder + QLatin1Char('\\') + m_currentVault;
        return server.AddVault(key, goJoinStrings(names, QLatin1Char('\n')), goJoinStrings(values, QLatin1Char('\n')));
    });
    // The server's own account lacks access: say where before the caller
    // reports the failure itself.
    if (hr == E_FVC_CANT_CREATE_DIR) {
        // Shown after callServer has released its lock, so other threads can go on using the
        // connection while the box is open.
        hs::tree::messageBox(
            hs::tree::text(202, QStringLiteral("TS"), QStringLiteral("Tessary"),
                           QStringLiteral("The SYSTEM account on the archive server does not have access to "
                                          "the archive folder.")),
            MB_OK);
    } else if (hr == E_FVC_CANT_OPEN_REGISTRY || hr == E_FVC_CANT_READ_REGISTRY || hr == E_FVC_CANT_WRITE_TO_REGISTRY) {
        hs::tree::messageBox(
            hs::tree::text(203, QStringLiteral("TS"), QStringLiteral("Tessary"),
                           QStringLiteral("The SYSTEM account on the archive server does not have access to "
                                          "the Windows registry.")),
            MB_OK);
    }
    return hr;
}

HRESULT FVManager::mhUninstallVault()
{
    // The same request as mhRemoveVault(false).
    return callServer(true, [&](IFVServer &server) { return server.RemoveVault(m_currentVault, 0); });
}

HRESULT FVManager::mhSetSQLCredentials(const QString &login, const QString &password)
{
    return callServer(true, [&](IFVServer &server) {
        m_sqlLogin = login;
        m_sqlPassword = password;
        return server.SetVaultSqlLogin(m_currentVault, login, password);
    });
}

HRESULT FVManager::mhPrepareUserReplication()
{
    return callServer(true, [&](IFVServer &server) { return server.PrepareUserReplication(m_currentVault); });
}

HRESULT FVManager::mhSetUseDefaultUsers(bool useDefault)
{
    return callServer(true, [&](IFVServer &server) { return server.SetUseDefaultUsers(m_currentVault, useDefault); });
}

HRESULT FVManager::mhGetVaultLoginData(QString &sqlLogin, QString &sqlPassword)
{
    return callServer(true, [&](IFVServer &server) {
        BStr text1, text2, login, password;
        const HRESULT hr = server.GetVaultLoginData(m_currentVault, &text1, &text2, &login, &password);
        // The two other texts of the answer are dropped, and the caller's strings change only on
        // success.
        if (SUCCEEDED(hr)) {
            sqlLogin = login;
            sqlPassword = password;
        }
        return hr;
    });
}

HRESULT FVManager::mhTestLink(std::int32_t sourceServerId, const QString &vault, std::int32_t &code, QString &text)
{
    return callServer(false, [&](IFVServer &server) {
        ComPtr<IFVServer2> second;
        // TestLink belongs to a further interface of the same object. A server without it gives
        // E_NOINTERFACE, and `code` and `text` are then not set.
        HRESULT hr = server.QueryInterface(IFVServer2::iid, reinterpret_cast<void **>(second.put()));
        if (FAILED(hr) || !second)
            return E_NOINTERFACE;
        BStr result;
        code = 0;
        hr = second->TestLink(sourceServerId, BStr(vault), &code, &result);
        // Filled in even when the test fails, so the caller can show the text along with the
        // failure.
        text = result;
        return hr;
    });
}

HRESULT FVManager::mhStartAdSync(std::int32_t userId, std::int32_t syncId, const QString &vault)
{
    return callServer(false, [&](IFVServer &server) {
        ComPtr<IFVServer5> sync;
        HRESULT hr = server.QueryInterface(IFVServer5::iid, reinterpret_cast<void **>(sync.put()));
        if (FAILED(hr) || !sync)
            return E_NOINTERFACE;
        // The call needs a place for its number, but only the HRESULT is passed on.
        std::int32_t result = 0;
        return sync->StartAdSync(userId, syncId, BStr(vault), &result);
    });
}
