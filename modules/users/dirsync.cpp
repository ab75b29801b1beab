// Directory questions through the archive server, and the validation of the
// vault's directory groups.

#include "modules/users/dirsync.h"

#include "modules/users/arcserv.h"
#include "modules/users/nodes.h"
#include "modules/users/pxcommon.h"
#include "modules/users/savelogic.h"
#include "modules/users/validatedlg.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vkschema.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <QPair>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace peoplex {
namespace {

// The callbacks live on the caller's stack for one request; their reference
// counting does nothing.
class GroupsCallback : public IGetGroupsExCallback
{
public:
    // Keeps a reference to the handler, which therefore has to outlive the callback object.
    explicit GroupsCallback(AdGroupHandler &handler) : m_handler(handler) {}
    HRESULT QueryInterface(const IID &iid, void **ppv) override
    {
        // COM asks for a null result pointer when the interface is not supported, so *ppv is
        // written in both cases. No reference is added because this object does not count them.
        if (!ppv)
            return E_POINTER;
        *ppv = iid == IUnknown::iid || iid == IGetGroupsExCallback::iid ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // Since nothing is counted, the pointer is valid only during the request and must not be kept
    // after it.
    ULONG AddRef() override { return 0; }
    ULONG Release() override { return 0; }
    HRESULT OnGroup(const BStr &name) override
    {
        // An empty handler, or one that returns false, is reported as a cancel by the user.
        return m_handler && m_handler(name.toString()) ? S_OK : E_VONK_CANCELLED_BY_USER;
    }

private:
    AdGroupHandler &m_handler;
};

class UsersCallback : public IGetUsersExCallback
{
public:
    explicit UsersCallback(AdUserRecordHandler &handler) : m_handler(handler) {}
    HRESULT QueryInterface(const IID &iid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = iid == IUnknown::iid || iid == IGetUsersExCallback::iid ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 0; }
    ULONG Release() override { return 0; }
    // This class works with whole records only, so the three-text form is answered with a cancel.
    HRESULT OnUser(const BStr &, const BStr &, const BStr &) override { return E_VONK_CANCELLED_BY_USER; }
    HRESULT OnUserRecord(const AdUserRecord *record, std::int32_t, std::int32_t) override
    {
        if (!record || !m_handler)
            return E_VONK_CANCELLED_BY_USER;
        // The texts keep their order, so handlers address a field by its index, as
        // mbIsUserInGroup() does with 0.
        QStringList texts;
        texts.reserve(28);
        for (const BStr &t : record->texts)
            texts.append(t.toString());
        return m_handler(texts) ? S_OK : E_VONK_CANCELLED_BY_USER;
    }

private:
    AdUserRecordHandler &m_handler;
};

// A login object with the vault opened on it: the interface I of it.
template <typename I> HRESULT openOn(const QString &server, int port, const QString &vault, ComPtr<I> &out)
{
    // Each step runs only if the one before succeeded, so hr ends up with the first failure. `out`
    // is asked for last, after the vault is open, and its own reference keeps the object alive
    // once `unknown` goes out of scope.
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(kClsidFVLogin, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(unknown.get());
    ComPtr<IFVLoginVault> opener;
    if (SUCCEEDED(hr))
        hr = unknown.as(opener);
    if (SUCCEEDED(hr))
        hr = opener->OpenVault(vault, server, std::uint16_t(port));
    if (SUCCEEDED(hr))
        hr = unknown.as(out);
    return hr;
}

// A failure of a directory question as the user reads it: the code's text,
// and for a refused or unreachable directory the delegation hint.
QString failureText(HRESULT hr)
{
    QString message = errorText(hr);
    if (hr == HRESULT(0x80072020u) || hr == E_ACCESSDENIED)
        message += u' '
            + text(184, QStringLiteral("Could not get groups from Active Directory using Kerberos or NTLM.")) + u' '
            + text(185,
                   QStringLiteral("This error can occur if the archive server computer account does not have "
                                  "\"Trusted for Delegation\" set in the Active Directory. Please see the Admin "
                                  "guide for more information about this setting."));
    return message;
}

// What the group check's worker hands back; the user-interface thread reads
// it only after joining the worker, and never after a cancel.
struct GroupCheck
{
    // A counted reference, because a cancelled worker may go on using the vault after
    // gvValidateGroupsWithAd() has returned.
    RefPtr<VaultInfo> vault;
    QList<AdGroupName> groups;
    QStringList found;
    QList<QPair<QString, HRESULT>> failures;
    std::shared_ptr<ValidationLink> link = std::make_shared<ValidationLink>();
};

// Replaces `logins` by the logins the directory knows, asked under the
// request flag and id (a cancel with the same id ends the question).
HRESULT resolveLogins(const VaultInfo *vault, bool requestFlag, const GUID &id, std::set<QString> &logins);

} // namespace

void AdServerQuery::mvSetVault(const VaultInfo *info)
{
    // A null vault leaves the fields as they were; a query whose server is empty is later refused
    // with E_VONK_NOT_INITIALIZED.
    if (!info)
        return;
    server = info->m_archiveServer;
    port = info->m_archivePort;
    vault = info->m_vaultName;
    dbLogin = info->m_dbLoginName;
    dbPassword = info->m_dbLoginPassword;
}

void AdGroupQuery::mvSetVault(const VaultInfo *info, const QString &groupFilter)
{
    // Null also leaves the filter unchanged, not just the connection values.
    if (!info)
        return;
    server = info->m_archiveServer;
    port = info->m_archivePort;
    vault = info->m_vaultName;
    filter = groupFilter;
    dbLogin = info->m_dbLoginName;
    dbPassword = info->m_dbLoginPassword;
}

QString goAdAttributeList(VaultInfo *vault)
{
    SpMgr *mgr = vault ? spMgr(vault) : nullptr;
    SpSettings *settings = mgr ? mgr->mpoGetSp<SpSettings>() : nullptr;
    Lst<SpADPropertyMap> mapping;
    // No vault, no settings and an unreadable mapping all give an empty string, which the callers
    // pass on like any other list.
    if (!settings || FAILED(settings->mhGetADPropertyMapping(mapping)))
        return QString();
    QString list;
    // Default attribute first, then the mapped one: the pairs a, b and c, d give "a,b;c,d;", with
    // a semicolon after the last pair too.
    for (const SpADPropertyMap &m : mapping)
        list += QString(m.moDefaultAttribute) + u',' + QString(m.moMappedAttribute) + u';';
    return list;
}

HRESULT AdServerQuery::mhGetAdUsers(AdUserRecordHandler handler, const QString &group, VaultInfo *mappingOf)
{
    if (!handler)
        return E_INVALIDARG;
    if (server.isEmpty())
        return E_VONK_NOT_INITIALIZED;
    const QString attributes = goAdAttributeList(mappingOf);
    // The interface wrappers may throw ComError; it is turned into its code here, so callers have
    // only HRESULTs to handle.
    try {
        ComPtr<IFVLoginAd> ad;
        HRESULT hr = openOn(server, port, vault, ad);
        if (FAILED(hr))
            return hr;
        UsersCallback callback(handler);
        // Without a group name the question goes to all users instead of the members of one group.
        if (group.isEmpty())
            return ad->GetAllAdUsers(vault, 2, attributes, &callback, dbLogin, dbPassword);
        return ad->GetAdGroupMembers(vault, dbLogin, dbPassword, group, attributes, &callback);
    } catch (const ComError &e) {
        return e.error();
    }
}

HRESULT ghGetAdUserData(const AdServerQuery &query, AdUserRecordHandler handler, const QString &login, VaultInfo *vault)
{
    if (!handler)
        return E_INVALIDARG;
    const QString attributes = goAdAttributeList(vault);
    SpMgr *mgr = vault ? spMgr(vault) : nullptr;
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    // The archive records are required even when the query already names a server, so a call
    // without a vault ends here.
    if (!archive)
        return E_POINTER;
    Lst<SpArchiveServerInfo *> servers;
    HRESULT hr = archive->mhGetServerList(servers, -1);
    // The server the vault was opened through comes first: it is one of the
    // vault's archive servers even where the list names it differently.
    QList<QPair<QString, int>> targets;
    // Takes the query's own server first, which also lets the search go on if the server list
    // cannot be read.
    if (!query.server.isEmpty())
        targets.append({query.server, query.port});
    for (SpArchiveServerInfo *server : servers) {
        // Another entry of the same host is the server already asked, under
        // a port the list may keep from an earlier set-up.
        const QPair<QString, int> target {QString(server->moName), int(server->mlPort)};
        // With "Alpha" already asked, an entry "alpha" is dropped whatever its port. Other entries
        // are dropped only if both name and port repeat.
        if (target.first.compare(query.server, Qt::CaseInsensitive) != 0 && !targets.contains(target))
            targets.append(target);
        // The entries read belong to this function, so those not taken as targets are freed too.
        delete server;
    }
    // A failed listing matters only if the query named no server either.
    if (FAILED(hr) && targets.isEmpty())
        return hr;
    hr = S_OK;
    for (const auto &[name, port] : std::as_const(targets)) {
        try {
            ComPtr<IFVLoginAd> ad;
            hr = openOn(name, port, query.vault, ad);
            if (FAILED(hr))
                continue;
            // An empty login only tests whether some server can open the vault; the handler is not
            // called.
            if (login.isEmpty())
                return S_OK;
            UsersCallback callback(handler);
            hr = ad->GetAdUser(query.vault, query.dbLogin, query.dbPassword, login, attributes, &callback);
            // Only S_OK ends the search. Any other result, even another success code such as
            // S_FALSE, moves on to the next server.
            if (hr == S_OK)
                return S_OK;
        } catch (const ComError &e) {
            hr = e.error();
        }
    }
    // Reached when no server answered with S_OK; hr is then the result of the last one tried.
    return hr;
}

HRESULT AdServerQuery::mhGetAdTextAttributes(QStringList &names)
{
    // Cleared first, so a failure leaves an empty list and not the names of an earlier call.
    names.clear();
    if (server.isEmpty())
        return E_VONK_NOT_INITIALIZED;
    try {
        ComPtr<IFVDirectorySchema> schema;
        HRESULT hr = openOn(server, port, vault, schema);
        if (FAILED(hr))
            return hr;
        BStr list;
        hr = schema->GetAdTextAttributes(vault, dbLogin, dbPassword, &list);
        // Names are separated by line feeds, and skipping empty parts keeps a trailing one from
        // adding an empty name.
        if (SUCCEEDED(hr))
            names = list.toString().split(u'\n', Qt::SkipEmptyParts);
        return hr;
    } catch (const ComError &e) {
        return e.error();
    }
}

HRESULT AdGroupQuery::mhGetAdGroups(AdGroupHandler handler)
{
    if (!handler)
        return E_INVALIDARG;
    if (server.isEmpty())
        return E_VONK_NOT_INITIALIZED;
    try {
        ComPtr<IFVDirectory> directory;
        const HRESULT hr = openOn(server, port, vault, directory);
        if (FAILED(hr))
            return hr;
        // Refers to the by-value parameter, which lives until this method returns and so covers
        // the whole request.
        GroupsCallback callback(handler);
        return directory->FindAdGroups(vault, filter, dbLogin, dbPassword, &callback);
    } catch (const ComError &e) {
        return e.error();
    }
}

HRESULT ghResolveAdLogins(const VaultInfo *vault, std::set<QString> &logins)
{
    // The new id is not handed out, so callers of this overload have nothing to cancel the
    // question with.
    return resolveLogins(vault, true, Guid::create(), logins);
}

HRESULT ghResolveAdLogins(const ArcServ &server, std::set<QString> &logins)
{
    // Uses the id set on the ArcServ object, so mhCancelRequest() under the same id can end the
    // question. An unattached object gives a null vault and with it E_UNEXPECTED.
    return resolveLogins(server.mpoGetVault(), server.mbGetRequestFlag(), server.moGetRequestId(), logins);
}

namespace {

HRESULT resolveLogins(const VaultInfo *vault, bool requestFlag, const GUID &id, std::set<QString> &logins)
{
    if (!vault)
        return E_UNEXPECTED;
    try {
        ComPtr<IFVLoginAd> ad;
        HRESULT hr = openOn(vault->m_archiveServer, vault->m_archivePort, vault->m_vaultName, ad);
        if (FAILED(hr))
            return hr;
        // The flag and id are set before the question, on the same object: `login` is only another
        // interface of the one behind `ad`.
        hr = ad->SetRequest(requestFlag, &id);
        ComPtr<IFVLogin> login;
        if (SUCCEEDED(hr))
            hr = ad.as(login);
        if (FAILED(hr))
            return hr;
        // The object has only opened the vault, and before a login the
        // archive server takes small requests only: the names go in parts.
        constexpr qsizetype kPartChars = 2500;
        // Answers are collected apart from `logins`, so the caller's set stays unchanged if any
        // part fails.
        std::set<QString> resolved;
        QString names;
        auto ask = [&]() -> HRESULT {
            BStr answer;
            const HRESULT asked = login->ResolveLogins(vault->m_vaultName, names, vault->m_dbLoginName,
                                                       vault->m_dbLoginPassword, &answer);
            // Emptied after each question, so the next part starts from nothing.
            names.clear();
            for (const QString &l : answer.toString().split(u'\n', Qt::SkipEmptyParts))
                resolved.insert(l);
            return asked;
        };
        for (const QString &l : logins) {
            if (l.isEmpty())
                continue;
            // The 1 is for the line feed. At 2490 characters a login of 9 still fits (2500), while
            // one of 12 would make 2503, so the collected names are sent first. A single login
            // above the limit goes alone, since an empty part is not sent.
            if (!names.isEmpty() && names.size() + l.size() + 1 > kPartChars) {
                hr = ask();
                if (FAILED(hr))
                    return hr;
            }
            names += l + u'\n';
        }
        // Sends the remaining part. An empty input set still asks once, with no names, so the
        // caller learns whether the server answers.
        if (!names.isEmpty() || logins.empty()) {
            hr = ask();
            if (FAILED(hr))
                return hr;
        }
        // Replaces the input only after every part has succeeded.
        logins = std::move(resolved);
        return hr;
    } catch (const ComError &e) {
        return e.error();
    }
}

} // namespace

QStringList goSearchAdGroups(const VaultInfo *vault, const QList<AdGroupName> &groups,
                             QList<QPair<QString, HRESULT>> &failures, const std::function<bool()> &stopped)
{
    QStringList found;
    std::mutex guard;
    for (const AdGroupName &g : groups) {
        // Checked between groups only; a search already running is completed first.
        if (stopped && stopped())
            break;
        // Type 1 marks a Windows group, as set by gvValidateGroupsWithAd(); the others have
        // nothing to look up in the directory.
        if (g.type != 1)
            continue;
        // Drops the domain for the filter: "CORP\Sales" is searched as "Sales".
        const QString name = g.name.contains(u'\\') ? g.name.section(u'\\', 1) : g.name;
        AdGroupQuery query;
        query.mvSetVault(vault, name);
        const HRESULT hr = query.mhGetAdGroups([&](const QString &n) {
            // The lock protects the list should the callback come in on another thread.
            std::lock_guard lock(guard);
            found.append(n);
            return true;
        });
        // Stored under the full name, domain included, so that the caller can match it with the
        // node's group name.
        if (FAILED(hr))
            failures.append({g.name, hr});
    }
    return found;
}

bool gbAdGroupFound(const QString &name, const QStringList &found)
{
    // Compares whole names without regard to case: "CORP\Sales" matches "corp\sales", but "Sales"
    // alone does not.
    for (const QString &f : found)
        if (f.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void gvValidateGroupsWithAd(VaultInfo *vault, const QList<AdminNodeGroup *> &nodes, QStringList &found, QWidget *parent)
{
    found.clear();
    QList<AdGroupName> groups;
    // The names are copied here on the calling thread, so the worker never touches the nodes.
    for (AdminNodeGroup *node : nodes)
        groups.append({node->moGetGroupName(), node->mbIsWindowsGroup() ? 1L : 0L});
    const bool any = std::any_of(groups.cbegin(), groups.cend(), [](const AdGroupName &g) { return g.type == 1; });
    // Without a Windows group neither the thread nor the waiting dialog is started, and `found`
    // stays empty.
    if (!any)
        return;
    auto check = std::make_shared<GroupCheck>();
    check->vault = vault;
    check->groups = groups;
    // The lambda holds its own shared pointer, so the results stay valid for the worker even when
    // this function returns early after a cancel.
    std::thread worker([check] {
        const std::shared_ptr<ValidationLink> &link = check->link;
        check->found = goSearchAdGroups(check->vault.get(), check->groups, check->failures,
                                        [&] { return link->cancelled.load(); });
        // Posted last, once the results are written, since this is what ends the waiting dialog.
        gvPostValidationDone(link);
    });
    CADValidateUsersDlg waiting(true, nullptr);
    if (giRunValidationDialog(waiting, check->link) != 1) {
        // Cancelled: the searches stop before the next group, and no group
        // is marked.
        gvKeepCancelledWorker(std::move(worker));
        return;
    }
    // The post can arrive before the thread has quite ended; joining makes its writes visible and
    // complete before they are read below.
    worker.join();
    // One message per kind of failure, not one per group.
    QList<HRESULT> shown;
    QStringList unasked;
    for (const auto &[name, failure] : check->failures) {
        // Recorded for every failed group, before the test for repeated messages, because each of
        // them has to be left out of the marking.
        unasked.append(name);
        if (shown.contains(failure))
            continue;
        shown.append(failure);
        messageBox(failureText(failure), 0x30, parent);
    }
    found = check->found;
    // A group whose search failed keeps its earlier mark: no answer does not mean that the group
    // is gone.
    for (AdminNodeGroup *node : nodes)
        if (node->mbIsWindowsGroup() && !unasked.contains(node->moGetGroupName()))
            node->mvSetInvalid(!gbAdGroupFound(node->moGetGroupName(), found));
}

namespace {

// The part of a Windows name after its domain, in lower case.
QString shortLower(const QString &name)
{
    // "CORP\User1 " becomes "user1". Without a backslash the whole name is used.
    const int cut = name.lastIndexOf(QLatin1Char('\\'));
    return (cut < 0 ? name : name.mid(cut + 1)).trimmed().toLower();
}

} // namespace

AdGroupMembership::AdGroupMembership(const VaultInfo *vault) { m_query.mvSetVault(vault); }

bool AdGroupMembership::mbIsUserInGroup(const QString &login, const QString &group)
{
    const QString account = shortLower(login);
    const QString key = shortLower(group);
    if (account.isEmpty() || key.isEmpty())
        return false;
    // The entry may name the account itself instead of a group, which counts as a match without
    // asking the directory.
    if (account == key)
        return true;
    // The members of a group are fetched on the first question about it and answered from memory
    // afterwards.
    auto it = m_members.find(key);
    if (it == m_members.end()) {
        std::set<QString> members;
        const HRESULT hr = m_query.mhGetAdUsers(
            [&members](const QStringList &record) {
                // The first text of a record is taken as the login; value(0) gives an empty string
                // instead of failing when the record is empty.
                members.insert(shortLower(record.value(0)));
                return true;
            },
            group);
        // Members received before the failure are dropped. The empty set is still stored, so this
        // object does not ask for the group again and answers false for it.
        if (FAILED(hr))
            members.clear();
        it = m_members.emplace(key, std::move(members)).first;
    }
    return it->second.count(account) != 0;
}

} // namespace peoplex
