#pragma once
// The archive server's directory over LDAP (OpenLDAP's client library): the
// configuration read from the machine settings ArchiveServer\Directory, the
// filter escaping, and the Directory implementation the daemon installs when
// a directory is configured.
//
// Every query opens its own connection and binds with the configured
// account, so queries from several client channels run side by side.
// ldaps:// and StartTLS connections check the server's certificate; a plain
// ldap:// connection to a host other than loopback is refused unless the
// AllowPlain setting is on.

#include "outside/vaultkeeper/vkdirectory.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vk {

struct DirectoryConfig
{
    QString uri; // ldap://, ldaps:// (empty: no directory)
    QString base; // search base, e.g. "dc=example,dc=com"
    QString bindDn; // empty: anonymous
    QString password; // read from the password file
    bool startTls = false; // upgrade an ldap:// connection with StartTLS
    bool allowPlain = false; // allow ldap:// without TLS to another host
    QString domain; // the domain part of "DOMAIN\name"; empty: the base's first dc, upper case
    // Attribute names; the defaults suit Active Directory.
    QString loginAttribute = QStringLiteral("sAMAccountName");
    QString nameAttribute = QStringLiteral("displayName");
    QString mailAttribute = QStringLiteral("mail");
    QString pictureAttribute = QStringLiteral("thumbnailPhoto");
    QString principalAttribute = QStringLiteral("userPrincipalName");
    QString groupClass = QStringLiteral("group");
    QString memberAttribute = QStringLiteral("member");
    int timeoutSecs = 30; // network and search time limit
};

// Reads the settings below ArchiveServer\Directory of the machine settings:
// Uri, Base, BindDn, PasswordFile, StartTls, AllowPlain, Domain,
// LoginAttribute, NameAttribute, MailAttribute, PictureAttribute,
// PrincipalAttribute, GroupClass, MemberAttribute, Timeout. False with a
// reason when a directory is configured but its settings cannot be used
// (for instance a password file that others may read); false with an empty
// reason when no directory is configured.
bool readDirectoryConfig(DirectoryConfig &config, QString *error);
// Reads the bind password from a file: the first line; the file must be
// readable by its owner only.
bool readPasswordFile(const QString &path, QString &password, QString *error);

// A value for an LDAP filter (RFC 4515): \ * ( ) and NUL become \5c, \2a,
// \28, \29, \00; keepStars keeps "*" as a wildcard.
QString escapeFilterValue(const QString &value, bool keepStars = false);

// The attributes among the schema's attribute type descriptions (RFC 4512
// "attributeTypes" values) whose syntax, their own or their superior's, is
// a text syntax: directory, IA5, printable or telephone-number strings. Each
// attribute is named by its first name.
QStringList textAttributesOfSchema(const QStringList &attributeTypes);

// The Directory over LDAP with the configuration; nullptr with a reason when
// the configuration is refused (a plain connection to another host).
std::shared_ptr<Directory> makeLdapDirectory(const DirectoryConfig &config, QString *error);

} // namespace vk
