#pragma once
// The archive server's persistent state: the key tree of archive folders,
// vault records with their named values and database login, the login
// tables (the server-wide default set and each vault's own set), the vault
// lock flag and the server's texts.
//
// Everything lives in one JSON file ("state.json") in the data folder,
// rewritten through a temporary file and renamed into place on every change,
// so a crash leaves the old or the new state and never a mixture. Passwords
// of logins are kept only as salted PBKDF2-SHA256 hashes; the database
// passwords that the server must hand out again are protected with the
// per-user key of the platform (hs::protectSecret), never stored in the
// clear. All calls are thread-safe.

#include "platform/hresult.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vk {

// The key of this server's own tree and the separator of key paths.
inline constexpr char16_t kLocalKey[] = u"<local>";

// Login kinds.
inline constexpr int kLoginArchiveServer = 1;
inline constexpr int kLoginWindows = 2;
// Login flags: bit 0 the login administers the server itself.
inline constexpr std::uint32_t kLoginFlagServerAdmin = 1;

// Defaults of the per-vault option values.
inline constexpr std::int32_t kDefaultLoginFlags = 0x01;
inline constexpr std::int32_t kDefaultVaultOptions = 0x0E;
inline constexpr std::int32_t kCurrentArchiveFormat = 900;

struct Login
{
    QString name; // archive-server login name, or "DOMAIN\account" for kind 2
    int kind = kLoginArchiveServer;
    QString hash; // kind 1: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
    std::uint32_t flags = 0;
    QString fullName;
    QString email;
};

struct Vault
{
    QString name; // as created (lookups ignore case)
    QString folder; // folder path below <local>, "\"-separated, e.g. "Archives"
    int format = kCurrentArchiveFormat;
    QMap<QString, QString> values;
    QString sqlLogin;
    QByteArray sqlPasswordProtected;
    bool locked = false;
    std::vector<Login> logins; // the vault's own set
};

// Salted password hashes (PBKDF2-HMAC-SHA256).
QString hashPassword(const QString &password);
bool verifyPassword(const QString &password, const QString &stored);
// Spends the time of one verification, for names that do not exist, so the
// answer time does not tell which names exist.
void spendVerifyTime(const QString &password);
// Hashing cost; tests lower it.
void setHashIterations(int iterations);

// The archive version text of a format number ("9.0" for 900) and back
// (-1 when the text is not "major.minor").
QString formatText(int format);
int formatFromText(const QString &text);

class Directory;

class ServerState
{
public:
    ServerState() = default;
    ServerState(const ServerState &) = delete;
    ServerState &operator=(const ServerState &) = delete;

    // Reads state.json of the folder (an absent file is an empty state).
    // False with a reason when the file cannot be read or is not ours.
    bool load(const QString &dataDir, QString *error);
    QString dataDir() const;

    // --- server ---
    QString serverName() const;
    void setServerName(const QString &name);
    // The NetBIOS-style domain that OS accounts are reported in.
    QString domain() const;
    void setDomain(const QString &domain);
    QString defaultSqlLogin() const;
    QString defaultSqlPassword() const;
    QString defaultAdminPassword() const;
    // True when the operator set the default admin password to an empty one
    // (an empty password file): new vaults' "Admin" then has no password.
    bool defaultAdminPasswordEmptyOnPurpose() const;
    // Gives the server a random default admin password (kept protected in
    // the state) unless one is set or the operator set an empty one; *made
    // tells whether one was made now. The server runs it at its first start.
    HRESULT ensureDefaultAdminPassword(bool *made = nullptr);
    // An empty adminPassword sets an empty default on purpose.
    HRESULT setServerTexts(const std::optional<QString> &sqlLogin, const std::optional<QString> &sqlPassword,
                           const std::optional<QString> &adminPassword);
    QStringList remoteComputers() const;

    // --- key tree ---
    QStringList subKeys(const QString &key) const;
    // kind 1: current-format vaults; kind 2: vaults of an older format.
    QStringList vaultsOf(const QString &key, int kind) const;
    bool vaultExists(const QString &name) const;
    // Folder path of the vault's key ("<local>\Archives\Vault").
    QString vaultKey(const QString &name) const;

    // --- vaults ---
    // key: "<local>\folder...\vault". Creates missing folders, the vault's
    // "Admin" login with the default admin password and its database login
    // from the server's defaults.
    HRESULT addVault(const QString &key, const QStringList &names, const QStringList &values);
    HRESULT removeVault(const QString &name, bool removeLogins);
    std::optional<Vault> vault(const QString &name) const;
    // The vault whose "VaultID" equals guid (braces and case ignored).
    std::optional<Vault> vaultByGuid(const QString &guid) const;
    // One value per name (empty when unset); "FileVersion" follows the format.
    HRESULT values(const QString &vault, const QStringList &names, QStringList &out) const;
    HRESULT setValues(const QString &vault, const QStringList &names, const QStringList &values);
    HRESULT setFormat(const QString &vault, int format);
    HRESULT setLocked(const QString &vault, bool locked);
    HRESULT setSqlLogin(const QString &vault, const QString &login, const QString &password);
    // The vault's database login name and password in the clear (in memory only).
    HRESULT sqlLogin(const QString &vault, QString &login, QString &password) const;
    // Copies the server's default logins into the vault's own set and sets
    // "UseDefaultUsers" to "0".
    HRESULT prepareUserReplication(const QString &vault);

    // --- logins ---
    // The set a vault logs in against: its own, or the default set when its
    // "UseDefaultUsers" value is "1". An empty vault name is the default set.
    std::vector<Login> logins(const QString &vault) const;
    std::optional<Login> findLogin(const QString &vault, const QString &name) const;
    // Creates an archive-server login or sets the password of an existing one.
    HRESULT setLogin(const QString &vault, const QString &name, const QString &password, std::uint32_t flags);
    HRESULT addWindowsLogin(const QString &vault, const QString &account, std::uint32_t flags);
    // Server administrators: logins of the default set with kLoginFlagServerAdmin.
    // storedName, when given, receives the login's name as stored (a name
    // typed in another case, or with other letters that fold alike, is the
    // same login).
    bool checkServerAdmin(const QString &name, const QString &password, QString *storedName = nullptr) const;
    bool isServerAdminAccount(const QString &account) const;
    // The directory the login object's directory queries go to (none until
    // one is configured; the queries then answer kDirectoryUnavailable).
    void setDirectory(std::shared_ptr<Directory> directory);
    std::shared_ptr<Directory> directory() const;

private:
    Vault *find(const QString &name);
    const Vault *find(const QString &name) const;
    std::vector<Login> *loginSet(const QString &vault);
    const std::vector<Login> *loginSet(const QString &vault) const;
    HRESULT save();

    mutable std::recursive_mutex m_mutex;
    QString m_dir;
    QString m_serverName;
    QString m_domain;
    QString m_sqlLogin;
    QByteArray m_sqlPassword; // protected
    QByteArray m_adminPassword; // protected
    bool m_adminPasswordEmpty = false; // set empty by the operator
    QStringList m_remotes;
    QStringList m_folders; // below <local>, "\"-separated
    std::vector<Vault> m_vaults;
    std::vector<Login> m_defaultLogins;
    std::shared_ptr<Directory> m_directory;
};

} // namespace vk
