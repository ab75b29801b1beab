/*
 * Answers questions about users, groups, pictures and text attributes from an LDAP server, and
 * reads the settings needed to reach it. readDirectoryConfig fills the configuration,
 * makeLdapDirectory checks it and loads the client library, and the directory object then opens a
 * fresh Connection for each query that reaches the server, so queries share only the
 * configuration. Connection::search hands entries one by one to a lambda, whose answer steers it:
 * S_OK goes on, anything else abandons the search and is returned. The queries use S_FALSE for an
 * early, successful end.
 */
#include "outside/vaultkeeper/vkldap.h"

#include "outside/lazyload/ldapapi.h"
#include "platform/hresult.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace vk {
namespace {

// The directory client library, opened when the first directory is made;
// every connection belongs to a directory, so the library is open here.
const hs::lazyload::LdapApi &ldapLib() { return *hs::lazyload::ldapApi(); }

// The user record's texts filled from the directory by default, with the
// attribute that fills each (the property mapping names them by these).
struct DefaultSlot
{
    int index;
    const char *attribute;
};
// Record positions with a fixed default attribute. Positions 0, 1, 7 and 26 are missing because
// their attributes come from the configuration, and 27 is the domain, which record() sets itself.
constexpr DefaultSlot kDefaultSlots[] = {
    {2, "givenName"},
    {3, "sn"},
    {4, "middleName"},
    {5, "personalTitle"},
    {6, "generationQualifier"},
    {8, "proxyAddresses"},
    {9, "proxyAddresses1"},
    {10, "title"},
    {11, "department"},
    {12, "company"},
    {13, "telephoneNumber"},
    {14, "homePhone"},
    {15, "mobile"},
    {16, "physicalDeliveryOfficeName"},
    {17, "streetAddress"},
    {18, "postalcode"},
    {19, "l"},
    {20, "st"},
    {21, "co"},
    {22, "initials"},
    {23, "Userdata"},
    {24, "Userdata2"},
    {25, "Userdata3"},
};

// Tells whether the host part of an address means this computer; makeLdapDirectory then accepts an
// unencrypted connection. An empty host counts as local too.
bool isLoopbackHost(const QString &host)
{
    return host.isEmpty() || host == QLatin1String("localhost") || host.startsWith(QLatin1String("127."))
        || host == QLatin1String("::1") || host == QLatin1String("[::1]");
}

// Folds LDAP result codes into the few results callers tell apart. Refused credentials, missing
// rights and a server demanding stronger protection all become E_ACCESSDENIED. Codes not listed,
// such as an exceeded size limit, become kDirectoryUnavailable, even if entries have already been
// visited by then.
HRESULT ldapResult(int rc)
{
    switch (rc) {
    case LDAP_SUCCESS:
        return S_OK;
    case LDAP_INVALID_CREDENTIALS:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_INSUFFICIENT_ACCESS:
    case LDAP_STRONG_AUTH_REQUIRED:
    case LDAP_CONFIDENTIALITY_REQUIRED:
        return E_ACCESSDENIED;
    case LDAP_NO_SUCH_OBJECT:
        return kDirectoryNoSuchObject;
    default:
        return kDirectoryUnavailable;
    }
}

// Goes by the stored length, because a berval is counted data and need not end with a null byte.
QString text(const berval *v) { return QString::fromUtf8(v->bv_val, qsizetype(v->bv_len)); }

// One connection, bound with the configured account, closed on destruction.
class Connection
{
public:
    // Only a reference to the configuration is kept, so the configuration must outlive the
    // connection. The queries meet this by making the connection a local variable over their own
    // m_config.
    explicit Connection(const DirectoryConfig &config) : m_config(config) {}
    ~Connection()
    {
        // The unbind also frees the handle, so it is needed after a failed StartTLS or bind as
        // well. Copying is deleted because two owners would free the same handle.
        if (m_ld)
            ldapLib().ldap_unbind_ext_s(m_ld, nullptr, nullptr);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Creates the handle, sets the options, starts TLS if asked and binds, in that order. It must
    // succeed before search() is called; on failure the destructor cleans up whatever handle
    // exists.
    HRESULT open()
    {
        // This only prepares the handle. The network is first used by StartTLS or the bind, so the
        // options set in between are in force by then.
        int rc = ldapLib().ldap_initialize(&m_ld, m_config.uri.toUtf8().constData());
        if (rc != LDAP_SUCCESS)
            return kDirectoryUnavailable;
        const int version = LDAP_VERSION3;
        ldapLib().ldap_set_option(m_ld, LDAP_OPT_PROTOCOL_VERSION, &version);
        // Keeps the library from contacting other servers on its own when an answer refers to
        // them; search() drops such references too.
        ldapLib().ldap_set_option(m_ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
        timeval tv {m_config.timeoutSecs, 0};
        // The network time-out limits connecting, the general one limits the library's synchronous
        // calls such as StartTLS. Waits for the bind and for searches are limited in waitResult().
        ldapLib().ldap_set_option(m_ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
        ldapLib().ldap_set_option(m_ld, LDAP_OPT_TIMEOUT, &tv);
        // Certificates are always checked; the new context takes the setting.
        const int demand = LDAP_OPT_X_TLS_DEMAND;
        ldapLib().ldap_set_option(m_ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
        const int newCtx = 0;
        // Has to follow the certificate setting and come before the first TLS handshake: it builds
        // a new TLS context from the options set so far. Zero asks for a client context.
        ldapLib().ldap_set_option(m_ld, LDAP_OPT_X_TLS_NEWCTX, &newCtx);
        // An ldaps: address is encrypted from the first byte, and StartTLS on top of it would be
        // an error, so the setting is ignored there.
        if (m_config.startTls && !m_config.uri.startsWith(QLatin1String("ldaps:"), Qt::CaseInsensitive)) {
            rc = ldapLib().ldap_start_tls_s(m_ld, nullptr, nullptr);
            if (rc != LDAP_SUCCESS)
                return ldapResult(rc);
        }
        QByteArray password = m_config.password.toUtf8();
        // cred points into password rather than copying it, so the array must stay unchanged until
        // the bind request has been made.
        berval cred {ber_len_t(password.size()), password.data()};
        const QByteArray dn = m_config.bindDn.toUtf8();
        // The bind waits like a search, so a cancelled request does not hang
        // on a directory that has stopped answering.
        int msgid = 0;
        rc = ldapLib().ldap_sasl_bind(m_ld, dn.isEmpty() ? nullptr : dn.constData(), LDAP_SASL_SIMPLE, &cred, nullptr,
                                      nullptr, &msgid);
        // The request has been encoded by now, so this copy is wiped at once, before the result is
        // looked at, and thus on the failure path as well.
        password.fill('\0');
        if (rc != LDAP_SUCCESS)
            return ldapResult(rc);
        LDAPMessage *msg = nullptr;
        rc = waitResult(msgid, LDAP_MSG_ALL, &msg);
        // Covers a stop (-2), a lost connection (-1) and a time-out (0). The bind is abandoned so
        // that the library no longer expects its answer.
        if (rc == kStopped || rc <= 0) {
            if (msg)
                ldapLib().ldap_msgfree(msg);
            ldapLib().ldap_abandon_ext(m_ld, msgid, nullptr, nullptr);
            return rc == kStopped ? E_VONK_CANCELLED_BY_USER : kDirectoryUnavailable;
        }
        int err = LDAP_SUCCESS;
        // The final 1 makes the call free msg, so it must not be freed again. rc tells whether the
        // answer could be parsed and err what the server said; err counts only if parsing worked.
        rc = ldapLib().ldap_parse_result(m_ld, msg, &err, nullptr, nullptr, nullptr, nullptr, 1);
        return ldapResult(rc == LDAP_SUCCESS ? err : rc);
    }

    // From now on, waits for the directory end early (with
    // E_VONK_CANCELLED_BY_USER) once `stopped` answers true.
    void setStopCheck(Directory::StopCheck stopped) { m_stopped = std::move(stopped); }

    // Runs a search and hands each entry to visit (which answers S_OK to go
    // on); entries arrive one by one, so a large answer is never held whole.
    template <typename Visit>
    HRESULT search(const QString &base, int scope, const QString &filter, const std::vector<QByteArray> &attributes,
                   Visit &&visit)
    {
        // The C interface wants an array of mutable pointers ending in null. The pointers refer to
        // the strings in attributes, which must therefore live until the request is sent.
        std::vector<char *> attrs;
        for (const QByteArray &a : attributes)
            attrs.push_back(const_cast<char *>(a.constData()));
        attrs.push_back(nullptr);
        int msgid = 0;
        timeval tv {m_config.timeoutSecs, 0};
        // The zero after the attribute array asks for values and not just names; the last zero
        // sets no size limit from this side. The UTF-8 temporaries live until the call returns,
        // which is long enough.
        int rc = ldapLib().ldap_search_ext(m_ld, base.toUtf8().constData(), scope, filter.toUtf8().constData(),
                                           attrs.data(), 0, nullptr, nullptr, &tv, 0, &msgid);
        if (rc != LDAP_SUCCESS)
            return ldapResult(rc);
        HRESULT outcome = S_OK;
        for (;;) {
            LDAPMessage *msg = nullptr;
            // The time-out starts afresh for each message, so a long listing may take longer in
            // total as long as entries keep coming.
            rc = waitResult(msgid, LDAP_MSG_ONE, &msg);
            if (rc == kStopped || rc <= 0) {
                if (msg)
                    ldapLib().ldap_msgfree(msg);
                if (rc == kStopped) {
                    ldapLib().ldap_abandon_ext(m_ld, msgid, nullptr, nullptr);
                    return E_VONK_CANCELLED_BY_USER;
                }
                // Both cases end as kDirectoryUnavailable: zero is a time-out, and
                // LDAP_SERVER_DOWN falls into the default of ldapResult().
                return rc == 0 ? kDirectoryUnavailable : ldapResult(LDAP_SERVER_DOWN);
            }
            if (rc == LDAP_RES_SEARCH_ENTRY) {
                if (outcome == S_OK) {
                    // The entry belongs to the library and is freed right after the visit, so the
                    // visitor has to copy what it wants to keep.
                    outcome = visit(m_ld, msg);
                    if (outcome != S_OK)
                        ldapLib().ldap_abandon_ext(m_ld, msgid, nullptr, nullptr);
                }
                ldapLib().ldap_msgfree(msg);
                if (outcome != S_OK)
                    return outcome;
                continue;
            }
            // The closing message carries the status of the whole search. Parsing it also frees
            // it, which is why this branch has no ldap_msgfree.
            if (rc == LDAP_RES_SEARCH_RESULT) {
                int err = LDAP_SUCCESS;
                ldapLib().ldap_parse_result(m_ld, msg, &err, nullptr, nullptr, nullptr, nullptr, 1);
                // A base that does not exist simply holds nothing.
                return err == LDAP_NO_SUCH_OBJECT && scope == LDAP_SCOPE_BASE ? S_OK : ldapResult(err);
            }
            ldapLib().ldap_msgfree(msg); // references and other answers are not followed
        }
    }

private:
    // Must differ from what ldap_result can answer: -1 for an error, 0 for a time-out, or a
    // positive message type.
    static constexpr int kStopped = -2;

    // Waits for the answer to msgid (all of it, or its next message) for at
    // most the time-out: what ldap_result answers (0 after the time-out), or
    // kStopped once the stop check answers true. With a stop check the wait
    // goes in short slices, so a stop is seen within a tenth of a second.
    int waitResult(int msgid, int all, LDAPMessage **msg)
    {
        *msg = nullptr;
        const QDeadlineTimer deadline(std::chrono::seconds(m_config.timeoutSecs));
        for (;;) {
            if (m_stopped && m_stopped())
                return kStopped;
            // Clamped at zero, so an expired deadline still gets one last poll without waiting
            // before the loop gives up.
            qint64 left = std::max<qint64>(deadline.remainingTime(), 0);
            if (m_stopped)
                left = std::min<qint64>(left, 100);
            // Splits milliseconds into seconds and microseconds. With 1500 ms left and no stop
            // check this is 1 s and 500000 us; with a stop check the slice is cut to 100 ms, so 0
            // s and 100000 us.
            timeval tv {time_t(left / 1000), suseconds_t((left % 1000) * 1000)};
            const int rc = ldapLib().ldap_result(m_ld, msgid, all, &tv, msg);
            // A zero before the deadline only means that a slice ran out, so the loop goes on.
            // Errors and messages are returned at once.
            if (rc != 0 || deadline.hasExpired())
                return rc;
        }
    }

    const DirectoryConfig &m_config;
    LDAP *m_ld = nullptr;
    Directory::StopCheck m_stopped;
};

// The first value of an attribute of an entry, empty when it has none.
QString firstValue(LDAP *ld, LDAPMessage *entry, const QByteArray &attribute)
{
    berval **values = ldapLib().ldap_get_values_len(ld, entry, attribute.constData());
    QString v;
    if (values && values[0])
        v = text(values[0]);
    // The value has been copied into v by now, so the library's array can go.
    ldapLib().ldap_value_free_len(values);
    return v;
}

QStringList allValues(LDAP *ld, LDAPMessage *entry, const QByteArray &attribute)
{
    berval **values = ldapLib().ldap_get_values_len(ld, entry, attribute.constData());
    QStringList list;
    // The array ends with a null pointer, and is itself null when the entry lacks the attribute;
    // both end the loop.
    for (int i = 0; values && values[i]; ++i)
        list.append(text(values[i]));
    ldapLib().ldap_value_free_len(values);
    return list;
}

QString entryDn(LDAP *ld, LDAPMessage *entry)
{
    // The library allocates the name, so it is copied first and then released with the library's
    // own function.
    char *dn = ldapLib().ldap_get_dn(ld, entry);
    const QString s = dn ? QString::fromUtf8(dn) : QString();
    ldapLib().ldap_memfree(dn);
    return s;
}

// Which attribute fills which text of the user record.
struct RecordPlan
{
    // Pairs of record position and attribute, in order of priority. A position may occur more than
    // once; record() takes the first attribute that has a value.
    std::vector<std::pair<int, QByteArray>> fills;
    // The attributes to request from the server, each once. A fill whose attribute were missing
    // here would find no value.
    std::vector<QByteArray> attributes;
};

class LdapDirectory : public Directory
{
public:
    explicit LdapDirectory(DirectoryConfig config) : m_config(std::move(config))
    {
        // Without a configured domain, the first dc part of the search base serves, in upper case:
        // "ou=staff,dc=example,dc=com" gives "EXAMPLE".
        if (m_config.domain.isEmpty()) {
            for (const QString &rdn : m_config.base.split(u',')) {
                const QString part = rdn.trimmed();
                if (part.startsWith(QLatin1String("dc="), Qt::CaseInsensitive)) {
                    m_config.domain = part.mid(3).toUpper();
                    break;
                }
            }
        }
    }

    QString name() const override { return m_config.uri; }

    HRESULT findGroups(const QString &filter, const GroupVisitor &visit) override
    {
        Connection c(m_config);
        HRESULT hr = c.open();
        if (FAILED(hr))
            return hr;
        QString f = QStringLiteral("(objectClass=%1)").arg(escapeFilterValue(m_config.groupClass));
        // The stars of the filter stay wildcards while other special characters are escaped. With
        // the class "group", the filter "Dev*" gives (&(objectClass=group)(cn=Dev*)).
        if (!filter.isEmpty())
            f = QStringLiteral("(&%1(cn=%2))").arg(f, escapeFilterValue(filter, true));
        return c.search(m_config.base, LDAP_SCOPE_SUBTREE, f, {QByteArrayLiteral("cn")},
                        [&](LDAP *ld, LDAPMessage *e) -> HRESULT {
                            const QString cn = firstValue(ld, e, QByteArrayLiteral("cn"));
                            return cn.isEmpty() ? S_OK : visit(m_config.domain + u'\\' + cn);
                        });
    }

    // Works in two stages over one connection: it finds the DN of the group by name, then reads
    // that entry and all members reached from it by DN. Users go to the visitor as they are met.
    HRESULT groupMembers(const QString &group, const QString &attributeList, const UserVisitor &visit) override
    {
        Connection c(m_config);
        HRESULT hr = c.open();
        if (FAILED(hr))
            return hr;
        // Drops the domain part, so "EXAMPLE\Sales" is searched as "Sales".
        const QString name = group.contains(u'\\') ? group.section(u'\\', 1) : group;
        const QString f = QStringLiteral("(&(objectClass=%1)(cn=%2))")
                              .arg(escapeFilterValue(m_config.groupClass), escapeFilterValue(name));
        QString groupDn;
        // The attribute name "1.1" is the LDAP way to ask for no attributes; just the DN is wanted
        // here.
        hr = c.search(m_config.base, LDAP_SCOPE_SUBTREE, f, {QByteArrayLiteral("1.1")},
                      [&](LDAP *ld, LDAPMessage *e) -> HRESULT {
                          groupDn = entryDn(ld, e);
                          return S_FALSE; // the first match is the group
                      });
        // The early stop arrives as S_FALSE, which is a success, so testing for S_OK here would
        // take a found group for a failure.
        if (FAILED(hr))
            return hr;
        if (groupDn.isEmpty())
            return kDirectoryNoSuchObject;
        const RecordPlan plan = recordPlan(attributeList);
        std::vector<QByteArray> attributes = plan.attributes;
        // These two are needed to tell groups from users and to follow the membership; they are no
        // part of the user record.
        attributes.push_back(QByteArrayLiteral("objectClass"));
        attributes.push_back(m_config.memberAttribute.toUtf8());
        // Breadth-first over the member DNs; every DN is visited once, so a
        // group that contains itself (directly or through others) ends.
        QSet<QString> seen {groupDn.toLower()};
        QStringList queue {groupDn};
        const QByteArray member = m_config.memberAttribute.toUtf8();
        while (!queue.isEmpty()) {
            const QString dn = queue.takeFirst();
            // Reading by DN with base scope also reaches members outside the configured search
            // base. A member that no longer exists yields no entry and S_OK, so the walk goes on.
            hr = c.search(dn, LDAP_SCOPE_BASE, QStringLiteral("(objectClass=*)"), attributes,
                          [&](LDAP *ld, LDAPMessage *e) -> HRESULT {
                              const QStringList classes = allValues(ld, e, QByteArrayLiteral("objectClass"));
                              const bool isGroup = classes.contains(m_config.groupClass, Qt::CaseInsensitive);
                              if (isGroup) {
                                  for (const QString &m : allValues(ld, e, member)) {
                                      if (!seen.contains(m.toLower())) {
                                          seen.insert(m.toLower());
                                          queue.append(m);
                                      }
                                  }
                                  return S_OK;
                              }
                              const DirectoryUserRecord r = record(ld, e, plan);
                              // Members without a login, which cannot be reported as users, are
                              // passed over quietly.
                              return r[0].isEmpty() ? S_OK : visit(r);
                          });
            // Anything but S_OK, S_FALSE included, came from the visitor or a failure and ends the
            // whole walk, not just this entry.
            if (hr != S_OK)
                return hr;
        }
        return S_OK;
    }

    HRESULT allUsers(const QString &attributeList, const UserVisitor &visit) override
    {
        Connection c(m_config);
        HRESULT hr = c.open();
        if (FAILED(hr))
            return hr;
        const RecordPlan plan = recordPlan(attributeList);
        return c.search(m_config.base, LDAP_SCOPE_SUBTREE, usersFilter(QString()), plan.attributes,
                        [&](LDAP *ld, LDAPMessage *e) -> HRESULT { return visit(record(ld, e, plan)); });
    }

    HRESULT user(const QString &login, const QString &attributeList, const UserVisitor &visit) override
    {
        Connection c(m_config);
        HRESULT hr = c.open();
        if (FAILED(hr))
            return hr;
        const RecordPlan plan = recordPlan(attributeList);
        bool found = false;
        hr = c.search(m_config.base, LDAP_SCOPE_SUBTREE, usersFilter(accountName(login)), plan.attributes,
                      [&](LDAP *ld, LDAPMessage *e) -> HRESULT {
                          found = true;
                          const HRESULT v = visit(record(ld, e, plan));
                          // Turns the visitor's S_OK into S_FALSE to end the search after the
                          // first match. Any other answer of the visitor passes through unchanged.
                          return v == S_OK ? S_FALSE : v; // one user
                      });
        // Undoes the early-stop code, so callers see S_OK. If no entry came at all, a successful
        // search still ends as kDirectoryNoSuchObject.
        if (hr == S_FALSE)
            hr = S_OK;
        return SUCCEEDED(hr) && !found ? kDirectoryNoSuchObject : hr;
    }

    // Answers the "DOMAIN\login" spelling for a login or principal name. An unknown name is no
    // failure: the result is S_OK with an empty account, so callers must look at the text.
    HRESULT lookupAccount(const QString &login, QString &account) override
    {
        account.clear();
        Connection c(m_config);
        HRESULT hr = c.open();
        if (FAILED(hr))
            return hr;
        const QByteArray loginAttr = m_config.loginAttribute.toUtf8();
        hr = c.search(m_config.base, LDAP_SCOPE_SUBTREE, usersFilter(accountName(login)), {loginAttr},
                      [&](LDAP *ld, LDAPMessage *e) -> HRESULT {
                          account = m_config.domain + u'\\' + firstValue(ld, e, loginAttr);
                          return S_FALSE;
                      });
        return hr == S_FALSE ? S_OK : hr;
    }

    HRESULT picture(const QString &principalName, QByteArray &bytes) override
    {
        bytes.clear();
        Connection c(m_config);
        HRESULT hr = c.open();
        if (FAILED(hr))
            return hr;
        const QByteArray attr = m_config.pictureAttribute.toUtf8();
        hr = c.search(m_config.base, LDAP_SCOPE_SUBTREE, usersFilter(accountName(principalName)), {attr},
                      [&](LDAP *ld, LDAPMessage *e) -> HRESULT {
                          berval **values = ldapLib().ldap_get_values_len(ld, e, attr.constData());
                          // Copied by length, because picture data may contain null bytes. A user
                          // without a picture, like an unknown user, leaves bytes empty with S_OK.
                          if (values && values[0])
                              bytes = QByteArray(values[0]->bv_val, qsizetype(values[0]->bv_len));
                          ldapLib().ldap_value_free_len(values);
                          return S_FALSE;
                      });
        return hr == S_FALSE ? S_OK : hr;
    }

    HRESULT resolveLogins(const QStringList &logins, QStringList &resolved, const StopCheck &stopped) override
    {
        resolved.clear();
        // One listing of every login beats one search per name: the answer
        // is compared here, without regard to case.
        QHash<QString, QString> wanted;
        for (const QString &l : logins) {
            const QString name = accountName(l);
            if (!name.isEmpty())
                wanted.insert(name.toLower(), l);
        }
        // With no usable name left, the directory is not contacted at all.
        if (wanted.isEmpty())
            return S_OK;
        Connection c(m_config);
        // Set before open(), so that cancelling also works while the bind is waiting.
        c.setStopCheck(stopped);
        HRESULT hr = c.open();
        if (FAILED(hr))
            return hr;
        const QByteArray loginAttr = m_config.loginAttribute.toUtf8();
        QSet<QString> found;
        hr = c.search(m_config.base, LDAP_SCOPE_SUBTREE, usersFilter(QString()), {loginAttr},
                      [&](LDAP *ld, LDAPMessage *e) -> HRESULT {
                          berval **values = ldapLib().ldap_get_values_len(ld, e, loginAttr.constData());
                          if (values && values[0])
                              found.insert(text(values[0]).toLower());
                          ldapLib().ldap_value_free_len(values);
                          return S_OK;
                      });
        if (FAILED(hr))
            return hr;
        // Goes through the input again so that the result keeps its order and spelling. If the
        // directory knows "user1" but not "user2", the input "EXAMPLE\User1", "user2" gives just
        // "EXAMPLE\User1".
        for (const QString &l : logins) {
            const QString name = accountName(l).toLower();
            if (!name.isEmpty() && found.contains(name))
                resolved.append(l);
        }
        return S_OK;
    }

private:
    // "DOMAIN\name" and "name@domain" name the account "name".
    static QString accountName(const QString &login)
    {
        // Cuts off what stands before the first backslash and trims the rest; a name without a
        // backslash is only trimmed.
        QString name = login.contains(u'\\') ? login.section(u'\\', 1) : login;
        return name.trimmed();
    }

    // Users: entries with a login that are not groups; with a name, the user
    // whose login or principal name it is.
    QString usersFilter(const QString &name) const
    {
        const QString notGroup = QStringLiteral("(!(objectClass=%1))").arg(escapeFilterValue(m_config.groupClass));
        // With the login attribute "uid" and the class "group", no name gives
        // (&(uid=*)(!(objectClass=group))), which matches all entries that have a login and are
        // not groups.
        if (name.isEmpty())
            return QStringLiteral("(&(%1=*)%2)").arg(m_config.loginAttribute, notGroup);
        const QString v = escapeFilterValue(name);
        // The texts are put in by a single arg() call, so a percent sign and digit within a name
        // are not taken for another placeholder.
        return QStringLiteral("(&(|(%1=%2)(%3=%2))%4)")
            .arg(m_config.loginAttribute, v, m_config.principalAttribute, notGroup);
    }

    // The attribute list "default,mapped;..." replaces the attribute of the
    // record text whose default it names; "DoNotMapProperty" leaves it empty.
    RecordPlan recordPlan(const QString &attributeList) const
    {
        // Keys are lower case, so the defaults are matched without regard to case. For
        // "title,extraTitle;mobile,DoNotMapProperty", record text 10 is read from extraTitle and
        // text 15 stays empty.
        QHash<QString, QString> mapped;
        for (const QString &pair : attributeList.split(u';', Qt::SkipEmptyParts)) {
            const QString def = pair.section(u',', 0, 0).trimmed();
            const QString to = pair.section(u',', 1).trimmed();
            if (!def.isEmpty())
                mapped.insert(def.toLower(), to);
        }
        RecordPlan plan;
        auto add = [&](int index, const QString &defaultAttribute) {
            QString a = defaultAttribute;
            const auto it = mapped.constFind(defaultAttribute.toLower());
            if (it != mapped.constEnd())
                a = it->compare(QLatin1String("DoNotMapProperty"), Qt::CaseInsensitive) == 0 ? QString() : *it;
            // A pair without a target also ends here and leaves the text empty. A name containing
            // a null character is refused, since the library takes names as C strings.
            if (a.isEmpty() || a.contains(u'\0'))
                return;
            plan.fills.emplace_back(index, a.toUtf8());
        };
        add(0, m_config.loginAttribute);
        add(1, m_config.nameAttribute);
        add(7, m_config.mailAttribute);
        // When the configured mail attribute has another name, a mapping that names "mail" is
        // still honoured. It comes second for position 7, so it is used only if the first
        // attribute has no value.
        if (m_config.mailAttribute.compare(QLatin1String("mail"), Qt::CaseInsensitive) != 0
            && mapped.contains(QStringLiteral("mail")))
            add(7, QStringLiteral("mail"));
        for (const DefaultSlot &s : kDefaultSlots)
            add(s.index, QString::fromLatin1(s.attribute));
        add(26, m_config.principalAttribute);
        QSet<QByteArray> attrs;
        for (const auto &[index, a] : plan.fills) {
            (void)index;
            // Attribute names are case-insensitive in LDAP, so "Mail" and "mail" are requested
            // once.
            if (!attrs.contains(a.toLower())) {
                attrs.insert(a.toLower());
                plan.attributes.push_back(a);
            }
        }
        // The login is always read, even when a mapping names it otherwise.
        plan.fills.insert(plan.fills.begin(), {0, m_config.loginAttribute.toUtf8()});
        if (!attrs.contains(m_config.loginAttribute.toUtf8().toLower()))
            plan.attributes.push_back(m_config.loginAttribute.toUtf8());
        return plan;
    }

    DirectoryUserRecord record(LDAP *ld, LDAPMessage *e, const RecordPlan &plan) const
    {
        DirectoryUserRecord r;
        for (const auto &[index, a] : plan.fills) {
            // A text already filled by an earlier pair is left alone; this is what makes the order
            // of the fills a priority.
            if (r[std::size_t(index)].isEmpty())
                r[std::size_t(index)] = firstValue(ld, e, a);
        }
        r[27] = m_config.domain;
        return r;
    }

    // Lists the attributes that hold text, in one of two ways depending on the server. The root
    // entry, read with an empty base, tells where the schema is: either as separate entries below
    // a naming context, or as descriptions in one subschema entry.
    HRESULT textAttributes(QStringList &names) override
    {
        names.clear();
        Connection c(m_config);
        HRESULT hr = c.open();
        if (FAILED(hr))
            return hr;
        QString subschema, schemaContext;
        // Both attributes are requested by name because servers do not return operational
        // attributes such as subschemaSubentry unless asked.
        hr = c.search(QString(), LDAP_SCOPE_BASE, QStringLiteral("(objectClass=*)"),
                      {QByteArrayLiteral("subschemaSubentry"), QByteArrayLiteral("schemaNamingContext")},
                      [&](LDAP *ld, LDAPMessage *e) -> HRESULT {
                          subschema = firstValue(ld, e, "subschemaSubentry");
                          schemaContext = firstValue(ld, e, "schemaNamingContext");
                          return S_OK;
                      });
        if (FAILED(hr))
            return hr;
        QSet<QString> seen;
        if (!schemaContext.isEmpty()) {
            // A directory that keeps its schema as entries (Active Directory):
            // the attributes whose syntax is the Unicode string.
            return c.search(schemaContext, LDAP_SCOPE_ONELEVEL,
                            QStringLiteral("(&(objectClass=attributeSchema)(oMSyntax=64))"),
                            {QByteArrayLiteral("lDAPDisplayName")}, [&](LDAP *ld, LDAPMessage *e) -> HRESULT {
                                const QString name = firstValue(ld, e, "lDAPDisplayName");
                                if (!name.isEmpty() && !seen.contains(name.toLower())) {
                                    seen.insert(name.toLower());
                                    names.append(name);
                                }
                                return S_OK;
                            });
        }
        // A server that names no schema location gives an empty list and S_OK.
        if (subschema.isEmpty())
            return S_OK;
        QStringList types;
        hr = c.search(subschema, LDAP_SCOPE_BASE, QStringLiteral("(objectClass=subschema)"),
                      {QByteArrayLiteral("attributeTypes")}, [&](LDAP *ld, LDAPMessage *e) -> HRESULT {
                          types += allValues(ld, e, "attributeTypes");
                          return S_OK;
                      });
        if (FAILED(hr))
            return hr;
        names = textAttributesOfSchema(types);
        return S_OK;
    }

    DirectoryConfig m_config;
};

// The words of an attribute type description: "(", ")", quoted strings
// (without their quotes) and bare words.
QStringList schemaTokens(const QString &description)
{
    QStringList tokens;
    for (qsizetype i = 0; i < description.size();) {
        const QChar ch = description[i];
        if (ch.isSpace()) {
            ++i;
        } else if (ch == u'(' || ch == u')') {
            tokens.append(QString(ch));
            ++i;
        } else if (ch == u'\'') {
            const qsizetype end = description.indexOf(u'\'', i + 1);
            // A quote that is never closed takes the rest of the text, and the next position then
            // lies past the end.
            const qsizetype stop = end < 0 ? description.size() : end;
            tokens.append(description.mid(i + 1, stop - i - 1));
            i = stop + 1;
        } else {
            qsizetype j = i;
            while (j < description.size() && !description[j].isSpace() && description[j] != u'('
                   && description[j] != u')')
                ++j;
            tokens.append(description.mid(i, j - i));
            i = j;
        }
    }
    return tokens;
}

} // namespace

// Works in two passes, because a type may name a superior that is described later in the list. The
// first pass collects and indexes the types, the second finds the syntax of each and keeps the
// text types.
QStringList textAttributesOfSchema(const QStringList &attributeTypes)
{
    struct Type
    {
        QStringList names;
        QString oid;
        QString superior;
        QString syntax;
    };
    QList<Type> types;
    QHash<QString, qsizetype> byKey; // lower-case name or oid -> index
    for (const QString &description : attributeTypes) {
        const QStringList t = schemaTokens(description);
        Type type;
        if (t.size() > 1 && t[0] == u'(')
            type.oid = t[1];
        // Starts at 2, because word 0 is the opening parenthesis and word 1 the OID. Words that
        // are not recognised are passed over.
        for (qsizetype i = 2; i < t.size(); ++i) {
            if (t[i] == QLatin1String("NAME") && i + 1 < t.size()) {
                if (t[i + 1] == u'(') {
                    // Stops on the closing parenthesis, which the outer loop then steps over. A
                    // list that is never closed ends with the words.
                    for (i += 2; i < t.size() && t[i] != u')'; ++i)
                        type.names.append(t[i]);
                } else {
                    type.names.append(t[++i]);
                }
            } else if (t[i] == QLatin1String("SUP") && i + 1 < t.size()) {
                type.superior = t[++i].toLower();
            } else if (t[i] == QLatin1String("SYNTAX") && i + 1 < t.size()) {
                // Cuts off a length limit: "1.3.6.1.4.1.1466.115.121.1.15{64}" is kept without
                // "{64}", so that it matches the set below.
                type.syntax = t[++i].section(u'{', 0, 0);
            }
        }
        if (type.names.isEmpty())
            continue;
        // types.size() is the index this type gets from the append below, so the keys must be
        // inserted before it.
        byKey.insert(type.oid.toLower(), types.size());
        for (const QString &n : std::as_const(type.names))
            byKey.insert(n.toLower(), types.size());
        types.append(type);
    }
    static const QSet<QString> kTextSyntaxes = {
        QStringLiteral("1.3.6.1.4.1.1466.115.121.1.15"), // directory string
        QStringLiteral("1.3.6.1.4.1.1466.115.121.1.26"), // IA5 string
        QStringLiteral("1.3.6.1.4.1.1466.115.121.1.44"), // printable string
        QStringLiteral("1.3.6.1.4.1.1466.115.121.1.50"), // telephone number
    };
    QStringList names;
    for (const Type &type : std::as_const(types)) {
        // The syntax is inherited from the superior; a chain that loops or
        // runs too long has none.
        const Type *at = &type;
        // Climbs until a type states a syntax itself. With "cn" under "name" and "name" having
        // syntax 15, one step is enough and "cn" is kept. An unknown superior gives null and the
        // type is left out.
        for (int depth = 0; at && at->syntax.isEmpty() && !at->superior.isEmpty() && depth < 32; ++depth) {
            const auto it = byKey.constFind(at->superior);
            at = it == byKey.constEnd() ? nullptr : &types[*it];
        }
        if (at && kTextSyntaxes.contains(at->syntax))
            names.append(type.names.first());
    }
    return names;
}

// Makes a value fit for a search filter by replacing the characters with a special meaning by a
// backslash and their hex code. "a*(b)" becomes "a\2a\28b\29", or "a*\28b\29" with keepStars. A
// backslash is escaped in both modes, so a typed "\2a" stays literal text.
QString escapeFilterValue(const QString &value, bool keepStars)
{
    QString out;
    out.reserve(value.size());
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case u'\\':
            out += QLatin1String("\\5c");
            break;
        case u'*':
            out += keepStars ? QStringLiteral("*") : QStringLiteral("\\2a");
            break;
        case u'(':
            out += QLatin1String("\\28");
            break;
        case u')':
            out += QLatin1String("\\29");
            break;
        case u'\0':
            out += QLatin1String("\\00");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// Reads the password from the first line of a file that group and others have no rights to. On
// failure password is left as it was and error, if given, says why.
bool readPasswordFile(const QString &path, QString &password, QString *error)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(local.constData(), &st) != 0) {
        if (error)
            *error = QStringLiteral("The directory password file %1 cannot be read.").arg(path);
        return false;
    }
    // Tests the permission bits of group and others: mode 0600 gives 0 and passes, mode 0640
    // leaves 040 and is refused.
    if ((st.st_mode & 077) != 0) {
        if (error)
            *error = QStringLiteral("The directory password file %1 may be read by others; "
                                    "make it readable by its owner only.")
                         .arg(path);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The directory password file %1 cannot be read.").arg(path);
        return false;
    }
    QByteArray line = f.readLine(4096);
    // Removes line ends of either style. Other trailing characters, blanks included, belong to the
    // password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    password = QString::fromUtf8(line);
    line.fill('\0');
    return true;
}

// False has two meanings, told apart by error: an empty text means that no directory is
// configured, a filled one that the password file could not be used. That is why error is cleared
// first.
bool readDirectoryConfig(DirectoryConfig &config, QString *error)
{
    if (error)
        error->clear();
    Registry key;
    if (!key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\ArchiveServer\\Directory"), KEY_READ,
                    false))
        return false;
    // Missing or blank values leave the field alone, so what the caller's config held before stays
    // in force.
    const auto str = [&](const char *name, QString &into) {
        QString v;
        if (key.mbGetString(QString::fromLatin1(name), v) && !v.trimmed().isEmpty())
            into = v.trimmed();
    };
    const auto flag = [&](const char *name, bool &into) {
        DWORD v = 0;
        if (key.mbGetDword(QString::fromLatin1(name), v))
            into = v != 0;
    };
    // Read first, because without an address the other settings have no use.
    str("Uri", config.uri);
    if (config.uri.isEmpty())
        return false;
    str("Base", config.base);
    str("BindDn", config.bindDn);
    str("Domain", config.domain);
    str("LoginAttribute", config.loginAttribute);
    str("NameAttribute", config.nameAttribute);
    str("MailAttribute", config.mailAttribute);
    str("PictureAttribute", config.pictureAttribute);
    str("PrincipalAttribute", config.principalAttribute);
    str("GroupClass", config.groupClass);
    str("MemberAttribute", config.memberAttribute);
    flag("StartTls", config.startTls);
    flag("AllowPlain", config.allowPlain);
    DWORD timeout = 0;
    // Accepts 1 to 3600 seconds; 0 or 3601 leaves the present value. waitResult() uses the number
    // as the limit of each wait.
    if (key.mbGetDword(QStringLiteral("Timeout"), timeout) && timeout > 0 && timeout <= 3600)
        config.timeoutSecs = int(timeout);
    QString passwordFile;
    str("PasswordFile", passwordFile);
    if (!passwordFile.isEmpty() && !readPasswordFile(passwordFile, config.password, error))
        return false;
    return true;
}

// Checks the settings and makes the directory object without contacting the server; wrong
// credentials or an unreachable host show up only in the first query.
std::shared_ptr<Directory> makeLdapDirectory(const DirectoryConfig &config, QString *error)
{
    const QUrl url(config.uri);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("ldap") && scheme != QLatin1String("ldaps")) {
        if (error)
            *error = QStringLiteral("The directory address %1 is not an ldap:// or ldaps:// address.").arg(config.uri);
        return nullptr;
    }
    // Plain ldap needs one of three things: StartTLS, the AllowPlain setting or a host on this
    // computer. With neither setting, "localhost" is accepted and a host named "dc1" is refused.
    if (scheme == QLatin1String("ldap") && !config.startTls && !config.allowPlain && !isLoopbackHost(url.host())) {
        if (error)
            *error = QStringLiteral("The directory address %1 is not encrypted; use ldaps:// or StartTLS, "
                                    "or allow plain connections with the setting AllowPlain.")
                         .arg(config.uri);
        return nullptr;
    }
    // Has to succeed before an LdapDirectory exists, because ldapLib() dereferences the library
    // pointer without testing it.
    if (!hs::lazyload::ldapApi(error))
        return nullptr;
    return std::make_shared<LdapDirectory>(config);
}

} // namespace vk
