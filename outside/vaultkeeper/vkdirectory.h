#pragma once
// Where the archive server asks the directory (LDAP) about users and groups
// on the clients' behalf. The login object's directory queries (group
// search, group members, all users, one user, account lookup, pictures) are
// answered through this interface; the server is built without one until a
// directory is configured, and then answers those queries with
// kDirectoryUnavailable.
//
// A user record is the clients' 28 texts in their fixed order (login name,
// full name, first name, last name, middle name, prefix, suffix, three
// e-mail addresses, job title, department, company, three phone numbers,
// office, address, zip code, city, state, country, initials, three user data
// texts, principal name, domain).

#include "platform/hresult.h"
#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace vk {

// The directory cannot be reached (the clients show their delegation hint).
inline constexpr HRESULT kDirectoryUnavailable = HRESULT(0x80072020u);
// No such group or user in the directory.
inline constexpr HRESULT kDirectoryNoSuchObject = HRESULT(0x80072115u);

using DirectoryUserRecord = std::array<QString, 28>;

class Directory
{
public:
    virtual ~Directory() = default;
    // How the server's log names the directory that answered (its address);
    // empty when it has no name.
    virtual QString name() const { return QString(); }
    // Visitors answer S_OK to go on; any other value ends the query with it.
    using GroupVisitor = std::function<HRESULT(const QString &domainAndName)>;
    using UserVisitor = std::function<HRESULT(const DirectoryUserRecord &)>;

    // Groups whose name matches filter ("" all, "*" wildcards), as "DOMAIN\name".
    virtual HRESULT findGroups(const QString &filter, const GroupVisitor &visit) = 0;
    // Members of a group ("DOMAIN\name", "\name" or "name"), nested groups
    // expanded; attributeList is the clients' "default,mapped;" text.
    virtual HRESULT groupMembers(const QString &group, const QString &attributeList, const UserVisitor &visit) = 0;
    virtual HRESULT allUsers(const QString &attributeList, const UserVisitor &visit) = 0;
    // One user by account name or principal name; kDirectoryNoSuchObject
    // when unknown.
    virtual HRESULT user(const QString &login, const QString &attributeList, const UserVisitor &visit) = 0;
    // "DOMAIN\name" of a login, empty when unknown.
    virtual HRESULT lookupAccount(const QString &login, QString &account) = 0;
    // The picture bytes of a principal name, empty when it has none.
    virtual HRESULT picture(const QString &principalName, QByteArray &bytes) = 0;
    // The names of the directory's attributes whose values are text (the
    // attributes a user property can be filled from).
    virtual HRESULT textAttributes(QStringList &names)
    {
        names.clear();
        return E_NOTIMPL;
    }
    // Answers true once the client has cancelled the request; a long query
    // then ends at its next step with E_VONK_CANCELLED_BY_USER.
    using StopCheck = std::function<bool()>;

    // The logins (account or "DOMAIN\name") the directory knows, in the
    // order given; by default one account look-up per login. `stopped` may
    // be empty.
    virtual HRESULT resolveLogins(const QStringList &logins, QStringList &resolved, const StopCheck &stopped)
    {
        resolved.clear();
        for (const QString &l : logins) {
            if (stopped && stopped())
                return E_VONK_CANCELLED_BY_USER;
            QString account;
            const HRESULT hr = lookupAccount(l, account);
            if (FAILED(hr))
                return hr;
            if (!account.isEmpty())
                resolved.append(l);
        }
        return S_OK;
    }
};

} // namespace vk
