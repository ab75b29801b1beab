/*
 * Holds the archive server's settings in memory (names, folders, vaults, logins, default
 * passwords) and mirrors them to state.json. load() comes first, because it also sets the folder
 * that save() writes to. The methods that change persistent settings do so under m_mutex and then
 * let save() rewrite the whole file, while readers hand out copies made under the same lock.
 * Vaults and logins are found by name without regard to case. Login passwords are kept as PBKDF2
 * hashes that can only be compared, but database and default admin passwords as protected blobs
 * that can be turned back into text.
 */
#include "outside/vaultkeeper/vkstate.h"

#include "platform/hresult_codes.h"
#include "platform/protect.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>

namespace vk {

namespace {

// Atomic because hashPassword and spendVerifyTime read it without holding a ServerState lock.
std::atomic<int> g_iterations {60000};
constexpr int kStateVersion = 1;
// load() refuses a larger file before reading it, so a damaged or foreign file cannot fill the
// memory.
constexpr qint64 kMaxStateFile = 64 * 1024 * 1024;

QString localKey() { return QString::fromUtf16(kLocalKey); }

// Derives 32 bytes, the output size of SHA-256, which is also the length verifyPassword demands of
// a stored hash. Returns an empty array when OpenSSL fails, so callers must check the size before
// using the result.
QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt, int iterations)
{
    QByteArray out(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), int(out.size()), reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        return QByteArray();
    return out;
}

// Brings both sides of a GUID comparison to one form: " {AB-12} " and "ab-12" both become "ab-12".
// A brace on one side only is left in place, so such text matches no properly written GUID.
QString cleanGuid(QString text)
{
    text = text.trimmed();
    if (text.startsWith(u'{') && text.endsWith(u'}'))
        text = text.mid(1, text.size() - 2);
    return text.toLower();
}

QJsonArray loginsToJson(const std::vector<Login> &logins)
{
    QJsonArray a;
    for (const Login &l : logins) {
        QJsonObject o;
        o[u"name"_qs] = l.name;
        o[u"kind"_qs] = l.kind;
        o[u"hash"_qs] = l.hash;
        o[u"flags"_qs] = qint64(l.flags);
        o[u"fullName"_qs] = l.fullName;
        o[u"email"_qs] = l.email;
        a.append(o);
    }
    return a;
}

// A record without a kind is read as an archive server login, and one without a name is dropped,
// since lookups go by name.
std::vector<Login> loginsFromJson(const QJsonArray &a)
{
    std::vector<Login> out;
    for (const QJsonValue &v : a) {
        const QJsonObject o = v.toObject();
        Login l;
        l.name = o[u"name"_qs].toString();
        l.kind = o[u"kind"_qs].toInt(kLoginArchiveServer);
        l.hash = o[u"hash"_qs].toString();
        l.flags = std::uint32_t(o[u"flags"_qs].toInteger());
        l.fullName = o[u"fullName"_qs].toString();
        l.email = o[u"email"_qs].toString();
        if (!l.name.isEmpty())
            out.push_back(l);
    }
    return out;
}

// Gives empty text both for "no secret stored" and for a blob that does not yield one. Where the
// difference matters, the caller must also look at the blob, as addVault does, or use the
// two-argument unprotectSecret, as sqlLogin does.
QString secretText(const QByteArray &blob)
{
    if (blob.isEmpty())
        return QString();
    return QString::fromUtf8(hs::unprotectSecret(blob));
}

// Names of keys and vaults must not hold the separators of the answers.
bool validName(const QString &name)
{
    // A backslash inside a name would turn into an extra level when subKeys, vaultsOf and addVault
    // split a key at that character.
    return !name.isEmpty() && name.size() <= 200 && !name.contains(u'\\') && !name.contains(u'\n')
        && !name.contains(u'/') && !name.contains(QChar(0)) && name != u"." && name != u"..";
}

} // namespace

// Makes the text verifyPassword reads back: the scheme, the iteration count, 32 hex digits of salt
// and 64 of hash, joined by "$". The fresh random salt gives equal passwords different texts. An
// empty result means that the random generator or the derivation failed and must not be stored as
// a hash.
QString hashPassword(const QString &password)
{
    QByteArray salt(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        return QString();
    const int iterations = g_iterations.load();
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, iterations);
    if (hash.isEmpty())
        return QString();
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex()));
}

// Repeats the derivation with the salt and count stored in the text itself, so hashes made before
// a call of setHashIterations stay valid. Text that does not split into four parts, such as the
// empty hash of a Windows login, is refused without any derivation.
bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256")
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The upper bound keeps a damaged record from holding the caller in the derivation for a very
    // long time.
    if (!ok || iterations < 1 || iterations > 10'000'000)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    if (salt.isEmpty() || expected.size() != 32)
        return false;
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so the duration does
    // not tell how much of the hash matched.
    return hash.size() == expected.size() && CRYPTO_memcmp(hash.constData(), expected.constData(), 32) == 0;
}

// Does the work of a password check when there is no login to check against. The 32 and 64 hex
// digits decode to 16 and 32 bytes, which pass the length tests in verifyPassword, so the
// derivation really runs; its result is dropped.
void spendVerifyTime(const QString &password)
{
    verifyPassword(
        password,
        QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(g_iterations.load()).arg(QString(32, u'0'), QString(64, u'0')));
}

// Zero and negative counts become 1, the smallest count verifyPassword accepts.
void setHashIterations(int iterations) { g_iterations = std::max(1, iterations); }

// The part after the dot is a plain number without padding, not a decimal fraction: 1205 gives
// "12.5" and 1250 gives "12.50".
QString formatText(int format) { return QStringLiteral("%1.%2").arg(format / 100).arg(format % 100); }

// Reverses formatText, reading both "12.5" and "12.05" as 1205. Each part must lie in 0 to 99,
// because a minor of 100 would run into the next major. Anything else gives -1, which callers must
// test for before storing the format.
int formatFromText(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 2)
        return -1;
    bool ok1 = false, ok2 = false;
    const int major = parts[0].toInt(&ok1);
    const int minor = parts[1].toInt(&ok2);
    if (!ok1 || !ok2 || major < 0 || minor < 0 || minor > 99 || major > 99)
        return -1;
    return major * 100 + minor;
}

// ---------------------------------------------------------------------------

bool ServerState::load(const QString &dataDir, QString *error)
{
    std::lock_guard lock(m_mutex);
    m_dir = dataDir;
    // These two defaults stand until the state file supplies its own values, which replace them
    // below.
    m_serverName = QHostInfo::localHostName();
    m_domain = QStringLiteral("LOCAL");
    QFile f(QDir(dataDir).filePath(QStringLiteral("state.json")));
    // A missing file is a normal first start, not an error; the first successful save() creates
    // it.
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxStateFile) {
        if (error)
            *error = QStringLiteral("Cannot read %1.").arg(f.fileName());
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    const QJsonObject root = doc.object();
    // A missing version reads as 0 and is refused like a wrong one. The return comes before the
    // lists are replaced, so a bad file does not leave them half filled.
    if (pe.error != QJsonParseError::NoError || root[u"version"_qs].toInt() != kStateVersion) {
        if (error)
            *error = QStringLiteral("%1 is not a state file of this server.").arg(f.fileName());
        return false;
    }
    if (root.contains(u"serverName"_qs))
        m_serverName = root[u"serverName"_qs].toString();
    if (root.contains(u"domain"_qs))
        m_domain = root[u"domain"_qs].toString();
    m_sqlLogin = root[u"sqlLogin"_qs].toString();
    m_sqlPassword = QByteArray::fromBase64(root[u"sqlPassword"_qs].toString().toLatin1());
    m_adminPassword = QByteArray::fromBase64(root[u"adminPassword"_qs].toString().toLatin1());
    // The flag counts only when no password is stored, so a file holding both keeps the password.
    m_adminPasswordEmpty = m_adminPassword.isEmpty() && root[u"adminPasswordEmpty"_qs].toBool();
    m_remotes.clear();
    for (const QJsonValue &v : root[u"remotes"_qs].toArray())
        m_remotes.append(v.toString());
    m_folders.clear();
    for (const QJsonValue &v : root[u"folders"_qs].toArray())
        m_folders.append(v.toString());
    m_defaultLogins = loginsFromJson(root[u"logins"_qs].toArray());
    m_vaults.clear();
    for (const QJsonValue &v : root[u"vaults"_qs].toArray()) {
        const QJsonObject o = v.toObject();
        Vault vault;
        vault.name = o[u"name"_qs].toString();
        vault.folder = o[u"folder"_qs].toString();
        vault.format = o[u"format"_qs].toInt(kCurrentArchiveFormat);
        const QJsonObject values = o[u"values"_qs].toObject();
        for (auto it = values.begin(); it != values.end(); ++it)
            vault.values.insert(it.key(), it.value().toString());
        vault.sqlLogin = o[u"sqlLogin"_qs].toString();
        vault.sqlPasswordProtected = QByteArray::fromBase64(o[u"sqlPassword"_qs].toString().toLatin1());
        vault.locked = o[u"locked"_qs].toBool();
        vault.logins = loginsFromJson(o[u"logins"_qs].toArray());
        // Applies the naming rule of addVault to the file as well, so a record with an unusable
        // name does not enter the key tree.
        if (validName(vault.name))
            m_vaults.push_back(vault);
    }
    return true;
}

// Writes the complete state, not just the changed part. It takes no lock itself, so the caller
// must hold m_mutex while the members are read. The passwords go out as the protected blobs in
// Base64, since JSON cannot hold raw bytes.
HRESULT ServerState::save()
{
    QJsonObject root;
    root[u"version"_qs] = kStateVersion;
    root[u"serverName"_qs] = m_serverName;
    root[u"domain"_qs] = m_domain;
    root[u"sqlLogin"_qs] = m_sqlLogin;
    root[u"sqlPassword"_qs] = QString::fromLatin1(m_sqlPassword.toBase64());
    root[u"adminPassword"_qs] = QString::fromLatin1(m_adminPassword.toBase64());
    if (m_adminPasswordEmpty)
        root[u"adminPasswordEmpty"_qs] = true;
    root[u"remotes"_qs] = QJsonArray::fromStringList(m_remotes);
    root[u"folders"_qs] = QJsonArray::fromStringList(m_folders);
    root[u"logins"_qs] = loginsToJson(m_defaultLogins);
    QJsonArray vaults;
    for (const Vault &v : m_vaults) {
        QJsonObject o;
        o[u"name"_qs] = v.name;
        o[u"folder"_qs] = v.folder;
        o[u"format"_qs] = v.format;
        QJsonObject values;
        for (auto it = v.values.begin(); it != v.values.end(); ++it)
            values[it.key()] = it.value();
        o[u"values"_qs] = values;
        o[u"sqlLogin"_qs] = v.sqlLogin;
        o[u"sqlPassword"_qs] = QString::fromLatin1(v.sqlPasswordProtected.toBase64());
        o[u"locked"_qs] = v.locked;
        o[u"logins"_qs] = loginsToJson(v.logins);
        vaults.append(o);
    }
    root[u"vaults"_qs] = vaults;
    if (m_dir.isEmpty())
        return S_OK; // in-memory state (tests of the handlers)
    if (!QDir().mkpath(m_dir))
        return E_FVC_CANT_WRITE_TO_REGISTRY;
    // QSaveFile writes to a temporary file that replaces state.json only in commit(), so a crash
    // or a full disk leaves the previous state intact. An earlier write error makes commit() fail,
    // which is why the result of write() is not tested.
    QSaveFile f(QDir(m_dir).filePath(QStringLiteral("state.json")));
    if (!f.open(QIODevice::WriteOnly))
        return E_FVC_CANT_WRITE_TO_REGISTRY;
    // Narrowed to the owner before the content is written, because the file carries password
    // hashes and protected secrets.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    return f.commit() ? S_OK : E_FVC_CANT_WRITE_TO_REGISTRY;
}

QString ServerState::dataDir() const
{
    std::lock_guard lock(m_mutex);
    return m_dir;
}

QString ServerState::serverName() const
{
    std::lock_guard lock(m_mutex);
    return m_serverName;
}

void ServerState::setServerName(const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_serverName = name;
    save();
}

QString ServerState::domain() const
{
    std::lock_guard lock(m_mutex);
    return m_domain;
}

void ServerState::setDomain(const QString &domain)
{
    std::lock_guard lock(m_mutex);
    m_domain = domain;
    save();
}

QString ServerState::defaultSqlLogin() const
{
    std::lock_guard lock(m_mutex);
    return m_sqlLogin;
}

QString ServerState::defaultSqlPassword() const
{
    std::lock_guard lock(m_mutex);
    return secretText(m_sqlPassword);
}

QString ServerState::defaultAdminPassword() const
{
    std::lock_guard lock(m_mutex);
    return secretText(m_adminPassword);
}

// An argument without a value leaves its setting alone, while an empty text clears it. A non-empty
// password whose protected form comes back empty is reported as a failure instead of being saved
// as "no password".
HRESULT ServerState::setServerTexts(const std::optional<QString> &sqlLogin, const std::optional<QString> &sqlPassword,
                                    const std::optional<QString> &adminPassword)
{
    std::lock_guard lock(m_mutex);
    if (sqlLogin)
        m_sqlLogin = *sqlLogin;
    if (sqlPassword) {
        m_sqlPassword = sqlPassword->isEmpty() ? QByteArray() : hs::protectSecret(sqlPassword->toUtf8());
        if (!sqlPassword->isEmpty() && m_sqlPassword.isEmpty())
            return E_FAIL;
    }
    if (adminPassword) {
        m_adminPassword = adminPassword->isEmpty() ? QByteArray() : hs::protectSecret(adminPassword->toUtf8());
        // Records that the empty password was chosen, which keeps ensureDefaultAdminPassword from
        // generating one in its place.
        m_adminPasswordEmpty = adminPassword->isEmpty();
        if (!adminPassword->isEmpty() && m_adminPassword.isEmpty())
            return E_FAIL;
    }
    return save();
}

// Tells a deliberately empty password from one that is unset or unreadable; defaultAdminPassword
// returns the same empty text for all three.
bool ServerState::defaultAdminPasswordEmptyOnPurpose() const
{
    std::lock_guard lock(m_mutex);
    return m_adminPasswordEmpty;
}

// Generates a default admin password only if none is stored and none was deliberately left empty,
// so repeated calls keep the first one. *made becomes true only after the new password has been
// saved.
HRESULT ServerState::ensureDefaultAdminPassword(bool *made)
{
    if (made)
        *made = false;
    std::lock_guard lock(m_mutex);
    if (!m_adminPassword.isEmpty() || m_adminPasswordEmpty)
        return S_OK;
    // 16 characters of letters and digits: typed by hand when an
    // administrator first logs in to a new vault.
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr int kAlphabetSize = int(sizeof(kAlphabet) - 1);
    unsigned char random[64];
    if (RAND_bytes(random, int(sizeof(random))) != 1)
        return E_FAIL;
    QByteArray password;
    for (unsigned char r : random) {
        // Bytes past the largest multiple of the alphabet's size are dropped,
        // so every character is equally likely.
        if (r >= 256 - 256 % kAlphabetSize)
            continue;
        password.append(kAlphabet[r % kAlphabetSize]);
        if (password.size() == 16)
            break;
    }
    OPENSSL_cleanse(random, sizeof(random));
    // About 57 of the 64 random bytes are usable on average, so falling short of 16 is extremely
    // unlikely, but a shorter password is never accepted.
    if (password.size() < 16) {
        OPENSSL_cleanse(password.data(), size_t(password.size()));
        return E_FAIL;
    }
    m_adminPassword = hs::protectSecret(password);
    // OPENSSL_cleanse is used because a plain memset on memory that is not read again may be
    // optimized away.
    OPENSSL_cleanse(password.data(), size_t(password.size()));
    if (m_adminPassword.isEmpty())
        return E_FAIL;
    const HRESULT hr = save();
    if (FAILED(hr)) {
        // Forgets the unsaved password, so that a later call tries again instead of taking it for
        // an existing one.
        m_adminPassword.clear();
        return hr;
    }
    if (made)
        *made = true;
    return S_OK;
}

QStringList ServerState::remoteComputers() const
{
    std::lock_guard lock(m_mutex);
    return m_remotes;
}

// ---------------------------------------------------------------------------
// Key tree

QStringList ServerState::subKeys(const QString &key) const
{
    // Lists the direct children of a key. An empty key gives the remote computers; a key below the
    // local one is matched against the stored folder paths. With folders "A", "A\B" and "A\B\C",
    // the local key alone gives "A", and the local key followed by "\A" gives "B" once.
    std::lock_guard lock(m_mutex);
    if (key.isEmpty())
        return m_remotes;
    QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty() || !hs::equalsNoCase(parts.front(), localKey()))
        return QStringList(); // remote computers have no tree here
    parts.removeFirst();
    const QString prefix = parts.join(u'\\');
    QStringList out;
    auto addChild = [&](const QString &path) {
        QString rest;
        if (prefix.isEmpty()) {
            rest = path;
        } else {
            // The added backslash keeps a folder "AB" from counting as a child of "A".
            if (!path.startsWith(prefix + u'\\', Qt::CaseInsensitive))
                return;
            rest = path.mid(prefix.size() + 1);
        }
        const QString child = rest.section(u'\\', 0, 0);
        if (child.isEmpty())
            return;
        // Several deeper paths can share the same first step, so a child already listed is not
        // added again.
        for (const QString &c : out)
            if (hs::equalsNoCase(c, child))
                return;
        out.append(child);
    };
    for (const QString &f : m_folders)
        addChild(f);
    // A vault is a key below its folder: the folder's child keys name the
    // vaults in it too (the vault wizard lists them as the existing vaults).
    for (const Vault &v : m_vaults)
        if (hs::equalsNoCase(v.folder, prefix))
            addChild(prefix.isEmpty() ? v.name : prefix + u'\\' + v.name);
    return out;
}

// Lists the vaults directly in a folder, split by archive format: kind 2 selects those older than
// kCurrentArchiveFormat, and every other kind selects those at that format or above.
QStringList ServerState::vaultsOf(const QString &key, int kind) const
{
    std::lock_guard lock(m_mutex);
    QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty() || !hs::equalsNoCase(parts.front(), localKey()))
        return QStringList();
    parts.removeFirst();
    const QString folder = parts.join(u'\\');
    QStringList out;
    for (const Vault &v : m_vaults) {
        if (!hs::equalsNoCase(v.folder, folder))
            continue;
        const bool older = v.format < kCurrentArchiveFormat;
        if ((kind == 2) == older)
            out.append(v.name);
    }
    return out;
}

bool ServerState::vaultExists(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    return find(name) != nullptr;
}

// Builds the full key that addVault takes apart: the local key, the folder path if there is one,
// and the name as it is stored, whatever case the caller used.
QString ServerState::vaultKey(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    const Vault *v = find(name);
    if (!v)
        return QString();
    QString key = localKey();
    if (!v->folder.isEmpty())
        key += u'\\' + v->folder;
    return key + u'\\' + v->name;
}

// Takes no lock and returns a pointer into m_vaults, so it may be called and its result used only
// while m_mutex is held.
Vault *ServerState::find(const QString &name)
{
    for (Vault &v : m_vaults)
        if (hs::equalsNoCase(v.name, name))
            return &v;
    return nullptr;
}

const Vault *ServerState::find(const QString &name) const { return const_cast<ServerState *>(this)->find(name); }

// ---------------------------------------------------------------------------
// Vaults

HRESULT ServerState::addVault(const QString &key, const QStringList &names, const QStringList &values)
{
    if (names.size() != values.size())
        return E_INVALIDARG;
    QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    // The key needs at least the local key and a vault name; the parts between them are folders,
    // and there may be none.
    if (parts.size() < 2 || !hs::equalsNoCase(parts.front(), localKey()))
        return E_FVC_CANT_CREATE_DIR;
    parts.removeFirst();
    const QString name = parts.takeLast();
    if (!validName(name))
        return E_VONK_INVALID_VAULT_NAME;
    for (const QString &p : parts)
        if (!validName(p))
            return E_FVC_CANT_CREATE_DIR;
    const QString folder = parts.join(u'\\');

    std::lock_guard lock(m_mutex);
    // Names are unique across the whole server, not per folder, because the other methods look up
    // a vault by its name alone.
    if (find(name))
        return E_FVC_VAULT_EXISTS;
    // A default this server can no longer read (made under another
    // account's key) would give the vault's "Admin" an empty password.
    const QString adminPassword = secretText(m_adminPassword);
    if (!m_adminPassword.isEmpty() && adminPassword.isEmpty())
        return E_FVC_CANT_READ_REGISTRY;
    // Every folder on the way becomes a key of the tree.
    for (int i = 1; i <= parts.size(); ++i) {
        const QString path = QStringList(parts.mid(0, i)).join(u'\\');
        bool known = false;
        for (const QString &f : m_folders)
            known = known || hs::equalsNoCase(f, path);
        if (!known)
            m_folders.append(path);
    }
    Vault v;
    v.name = name;
    v.folder = folder;
    for (int i = 0; i < names.size(); ++i)
        if (!names[i].isEmpty())
            v.values.insert(names[i], values[i]);
    // The format lives both as a number and as the "FileVersion" text. Readable text sets the
    // number; unreadable text leaves the default. The text is then rewritten from the number, so
    // the two agree.
    if (v.values.contains(QStringLiteral("FileVersion"))) {
        const int f = formatFromText(v.values.value(QStringLiteral("FileVersion")));
        if (f >= 0)
            v.format = f;
    }
    v.values.insert(QStringLiteral("FileVersion"), formatText(v.format));
    if (!v.values.contains(QStringLiteral("UseDefaultUsers")))
        v.values.insert(QStringLiteral("UseDefaultUsers"), QStringLiteral("0"));
    // The vault gets its own copy of the default database login, still in protected form, so a
    // later change of the default does not reach it.
    v.sqlLogin = m_sqlLogin;
    v.sqlPasswordProtected = m_sqlPassword;
    // The vault's own list starts with "Admin", holding a hash of the current default password.
    // loginSet uses this list unless "UseDefaultUsers" was passed in as "1".
    Login admin;
    admin.name = QStringLiteral("Admin");
    admin.hash = hashPassword(adminPassword);
    v.logins.push_back(admin);
    m_vaults.push_back(v);
    return save();
}

HRESULT ServerState::removeVault(const QString &name, bool removeLogins)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_vaults.begin(); it != m_vaults.end(); ++it) {
        if (hs::equalsNoCase(it->name, name)) {
            (void)removeLogins; // the vault's own logins go with its record
            // The erase invalidates the iterator, so the loop must be left at once. The folder
            // keys stay in m_folders, and an emptied folder is still listed by subKeys.
            m_vaults.erase(it);
            return save();
        }
    }
    return E_FVC_VAULT_DOESNT_EXIST;
}

std::optional<Vault> ServerState::vault(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    if (const Vault *v = find(name))
        return *v;
    return std::nullopt;
}

std::optional<Vault> ServerState::vaultByGuid(const QString &guid) const
{
    std::lock_guard lock(m_mutex);
    const QString want = cleanGuid(guid);
    // Without this test, an empty GUID would match the first vault that has no "VaultID" value.
    if (want.isEmpty())
        return std::nullopt;
    for (const Vault &v : m_vaults)
        if (cleanGuid(v.values.value(QStringLiteral("VaultID"))) == want)
            return v;
    return std::nullopt;
}

HRESULT ServerState::values(const QString &vault, const QStringList &names, QStringList &out) const
{
    std::lock_guard lock(m_mutex);
    const Vault *v = find(vault);
    if (!v)
        return E_FVC_VAULT_DOESNT_EXIST;
    out.clear();
    // Each requested name yields exactly one entry, empty if unknown, so out lines up with names.
    // "FileVersion" is made from the number, so a stored "12.05" is answered as "12.5".
    for (const QString &n : names)
        out.append(n == u"FileVersion" ? formatText(v->format) : v->values.value(n));
    return S_OK;
}

HRESULT ServerState::setValues(const QString &vault, const QStringList &names, const QStringList &values)
{
    if (names.size() != values.size())
        return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    Vault *v = find(vault);
    if (!v)
        return E_FVC_VAULT_DOESNT_EXIST;
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        // Keeps the numeric format in step with the text, since vaultsOf and values() go by the
        // number.
        if (names[i] == u"FileVersion") {
            const int f = formatFromText(values[i]);
            if (f < 0)
                return E_INVALIDARG;
            v->format = f;
        }
        v->values.insert(names[i], values[i]);
    }
    return save();
}

HRESULT ServerState::setFormat(const QString &vault, int format)
{
    std::lock_guard lock(m_mutex);
    Vault *v = find(vault);
    if (!v)
        return E_FVC_VAULT_DOESNT_EXIST;
    v->format = format;
    v->values.insert(QStringLiteral("FileVersion"), formatText(format));
    return save();
}

HRESULT ServerState::setLocked(const QString &vault, bool locked)
{
    std::lock_guard lock(m_mutex);
    Vault *v = find(vault);
    if (!v)
        return E_FVC_VAULT_DOESNT_EXIST;
    v->locked = locked;
    return save();
}

HRESULT ServerState::setSqlLogin(const QString &vault, const QString &login, const QString &password)
{
    std::lock_guard lock(m_mutex);
    Vault *v = find(vault);
    if (!v)
        return E_FVC_VAULT_DOESNT_EXIST;
    QByteArray blob;
    // The password is protected before the record is touched, so a failure leaves the old login
    // and password together. An empty password is stored as an empty blob, which sqlLogin returns
    // as a valid empty password.
    if (!password.isEmpty()) {
        blob = hs::protectSecret(password.toUtf8());
        if (blob.isEmpty())
            return E_FAIL;
    }
    v->sqlLogin = login;
    v->sqlPasswordProtected = blob;
    return save();
}

HRESULT ServerState::sqlLogin(const QString &vault, QString &login, QString &password) const
{
    std::lock_guard lock(m_mutex);
    const Vault *v = find(vault);
    if (!v)
        return E_FVC_VAULT_DOESNT_EXIST;
    login = v->sqlLogin;
    password.clear();
    if (v->sqlPasswordProtected.isEmpty())
        return S_OK;
    // A password protected under another user's key cannot be handed out;
    // an empty one in its place would be a wrong answer.
    QByteArray plain;
    if (!hs::unprotectSecret(v->sqlPasswordProtected, &plain))
        return E_FVC_BAD_SQL_ACCOUNT;
    password = QString::fromUtf8(plain);
    return S_OK;
}

// Gives the vault its own login list: default logins it lacks are copied in, and those it already
// has under the same name keep their password and flags. Switching "UseDefaultUsers" off then
// makes loginSet choose that list; without the copy, users known only to the default list would be
// lost to the vault.
HRESULT ServerState::prepareUserReplication(const QString &vault)
{
    std::lock_guard lock(m_mutex);
    Vault *v = find(vault);
    if (!v)
        return E_FVC_VAULT_DOESNT_EXIST;
    for (const Login &d : m_defaultLogins) {
        bool present = false;
        for (const Login &l : v->logins)
            present = present || hs::equalsNoCase(l.name, d.name);
        if (!present)
            v->logins.push_back(d);
    }
    v->values.insert(QStringLiteral("UseDefaultUsers"), QStringLiteral("0"));
    return save();
}

// ---------------------------------------------------------------------------
// Logins

std::vector<Login> *ServerState::loginSet(const QString &vault)
{
    // Chooses the list a vault name stands for: the default logins for an empty name or a vault
    // with "UseDefaultUsers" at "1", otherwise the vault's own, and null for an unknown vault. A
    // change made through such a sharing vault therefore reaches all others that share the list.
    // The pointer is valid only under m_mutex.
    if (vault.isEmpty())
        return &m_defaultLogins;
    Vault *v = find(vault);
    if (!v)
        return nullptr;
    if (v->values.value(QStringLiteral("UseDefaultUsers")) == u"1")
        return &m_defaultLogins;
    return &v->logins;
}

const std::vector<Login> *ServerState::loginSet(const QString &vault) const
{
    return const_cast<ServerState *>(this)->loginSet(vault);
}

std::vector<Login> ServerState::logins(const QString &vault) const
{
    std::lock_guard lock(m_mutex);
    const std::vector<Login> *set = loginSet(vault);
    return set ? *set : std::vector<Login>();
}

std::optional<Login> ServerState::findLogin(const QString &vault, const QString &name) const
{
    std::lock_guard lock(m_mutex);
    const std::vector<Login> *set = loginSet(vault);
    if (!set)
        return std::nullopt;
    for (const Login &l : *set)
        if (hs::equalsNoCase(l.name, name))
            return l;
    return std::nullopt;
}

HRESULT ServerState::setLogin(const QString &vault, const QString &name, const QString &password, std::uint32_t flags)
{
    if (name.isEmpty() || name.contains(u'\n') || name.contains(u'\\') || name.size() > 256)
        return E_INVALIDARG;
    // The derivation is slow on purpose, so it runs before the lock is taken and does not hold up
    // other callers.
    const QString hash = hashPassword(password);
    if (hash.isEmpty())
        return E_FAIL;
    std::lock_guard lock(m_mutex);
    std::vector<Login> *set = loginSet(vault);
    if (!set)
        return E_FVC_VAULT_DOESNT_EXIST;
    for (Login &l : *set) {
        if (hs::equalsNoCase(l.name, name)) {
            // A Windows login of the same name is refused, since giving it a password would turn
            // it into another kind of login.
            if (l.kind != kLoginArchiveServer)
                return E_FVC_BAD_LOGIN_TYPE;
            l.hash = hash;
            // Flags are only added, so setting a new password with flags 0 keeps the rights the
            // login already has.
            l.flags |= flags;
            return save();
        }
    }
    Login l;
    l.name = name;
    l.hash = hash;
    l.flags = flags;
    set->push_back(l);
    return save();
}

HRESULT ServerState::addWindowsLogin(const QString &vault, const QString &account, std::uint32_t flags)
{
    if (account.isEmpty() || account.contains(u'\n') || account.size() > 256)
        return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    std::vector<Login> *set = loginSet(vault);
    if (!set)
        return E_FVC_VAULT_DOESNT_EXIST;
    for (Login &l : *set) {
        if (hs::equalsNoCase(l.name, account)) {
            l.flags |= flags;
            return save();
        }
    }
    Login l;
    l.name = account;
    l.kind = kLoginWindows;
    l.flags = flags;
    set->push_back(l);
    return save();
}

bool ServerState::checkServerAdmin(const QString &name, const QString &password, QString *storedName) const
{
    std::lock_guard lock(m_mutex);
    for (const Login &l : m_defaultLogins) {
        if (l.kind == kLoginArchiveServer && (l.flags & kLoginFlagServerAdmin) && hs::equalsNoCase(l.name, name)) {
            const bool valid = verifyPassword(password, l.hash);
            // Hands back the name as stored, which may differ in case from what the client typed,
            // and only after the password has matched.
            if (valid && storedName)
                *storedName = l.name;
            return valid;
        }
    }
    // An unknown name costs about as much time as a wrong password, so the delay does not reveal
    // which admin names exist.
    spendVerifyTime(password);
    return false;
}

bool ServerState::isServerAdminAccount(const QString &account) const
{
    std::lock_guard lock(m_mutex);
    const QString bare = account.section(u'\\', -1);
    for (const Login &l : m_defaultLogins) {
        if (l.kind != kLoginWindows || !(l.flags & kLoginFlagServerAdmin))
            continue;
        if (hs::equalsNoCase(l.name, account) || hs::equalsNoCase(l.name.section(u'\\', -1), bare))
            return true;
    }
    return false;
}

void ServerState::setDirectory(std::shared_ptr<Directory> directory)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_directory = std::move(directory);
}

// The caller gets its own shared reference, so the directory object stays alive for it even if
// setDirectory replaces it meanwhile.
std::shared_ptr<Directory> ServerState::directory() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_directory;
}

} // namespace vk
