/*
 * Reads and writes how a user logs in to a vault, kept in the registry below HKEY_CURRENT_USER,
 * and carries those values across a rebuild of the vault entries. A read takes the server's
 * defaults first and then the local entry, which can lead to a question to the user and to the
 * conversion of an older Config. It ends by writing the settings back, unless they have to stay as
 * they are. Saving has to run before the entries are deleted and restoring after they exist again,
 * with the same map handed to both.
 */
#include "shared/infra/vaultloginsettings.h"

#include "platform/protect.h"
#include "platform/text.h"
#include "shared/infra/settings.h"

namespace {

// These names are part of the stored form: entries already on a workstation are found only under
// exactly these spellings.
const QString kFromServer = QStringLiteral("SettingsFromServer");
const QString kAutomatic = QStringLiteral("SinglePointLogin");
const QString kUser = QStringLiteral("User");
const QString kConfig = QStringLiteral("Config");
const QString kLength = QStringLiteral("CacheW");
const QString kLegacyLength = QStringLiteral("Cache");

// The longest Config accepted: a password of far more characters than any
// login field takes, protected.
constexpr DWORD kMaxConfigBytes = 64 * 1024;

// Leaves `value` untouched when the registry value is missing, so callers put their default in it
// first. Any number other than 0 counts as true.
bool readDword(Registry &key, const QString &name, bool &value)
{
    DWORD v = 0;
    if (!key.mbGetDword(name, v))
        return false;
    value = v != 0;
    return true;
}

// Config of at most `length` bytes; false when missing or longer.
bool readConfig(Registry &key, DWORD length, QByteArray &bytes)
{
    // The limit applies to the stated length, before anything is read.
    if (length > kMaxConfigBytes || !key.mbGetBinary(kConfig, bytes))
        return false;
    // A Config longer than its stated length is cut, not refused: with a length of 100 and 120
    // stored bytes the first 100 are returned. A shorter one is returned as it is.
    if (DWORD(bytes.size()) > length)
        bytes.truncate(qsizetype(length));
    return true;
}

} // namespace

QString VaultLoginSettings::moServerKeyPath(const QString &server)
{
    return hs::productRootKey() + QStringLiteral("\\Helmstead\\Servers\\") + server;
}

QString VaultLoginSettings::moFileVaultsPath(const QString &server)
{
    // The save and restore functions enumerate this key, and mbRead and mbWrite open its subkeys
    // through moVaultKeyPath, so both have to keep building on the same path.
    return moServerKeyPath(server) + QStringLiteral("\\FileVaults");
}

QString VaultLoginSettings::moVaultKeyPath(const QString &server, const QString &vault)
{
    return moFileVaultsPath(server) + QLatin1Char('\\') + vault;
}

// Puts the flag in front of the password as one character and protects the UTF-16LE bytes: "abc"
// to be remembered becomes "1abc", 8 bytes before protection. Callers take an empty result as
// failure.
QByteArray VaultLoginSettings::moProtectConfig(const QString &password, bool remember)
{
    const QString text = QChar(remember ? u'1' : u'0') + password;
    return hs::protectSecret(hs::toUtf16Le(text));
}

bool VaultLoginSettings::mbUnprotectConfig(const QByteArray &config, QString &password, bool &remember)
{
    QByteArray plain;
    // The flag character alone takes 2 bytes, so that is the least a valid Config holds, and it
    // stands for an empty password. An odd count cannot be UTF-16 text.
    if (!hs::unprotectSecret(config, &plain) || plain.size() < 2 || plain.size() % 2 != 0)
        return false;
    const QString text = hs::fromUtf16Le(plain);
    remember = text.at(0) == u'1';
    password = text.mid(1);
    plain.fill('\0');
    return true;
}

// Older entries can be decoded only with these values in this order. The table's size matters too,
// because the index wraps at it.
const std::array<std::uint16_t, 50> &VaultLoginSettings::legacyKey()
{
    static const std::array<std::uint16_t, 50> key = {
        0x3A7, 0x1C2, 0x05E, 0x2B9, 0x171, 0x0D4, 0x36F, 0x248, 0x11B, 0x2E3, 0x09A, 0x3C6, 0x154,
        0x27D, 0x0E1, 0x31F, 0x1A8, 0x063, 0x2D5, 0x14C, 0x3B2, 0x087, 0x25E, 0x1F0, 0x0C9, 0x33D,
        0x16A, 0x2A4, 0x058, 0x3E7, 0x12F, 0x291, 0x0B6, 0x34B, 0x1D3, 0x07C, 0x2C8, 0x15F, 0x3A1,
        0x0F2, 0x26B, 0x13D, 0x38E, 0x0A5, 0x2F9, 0x1B4, 0x04D, 0x32C, 0x187, 0x2E0};
    return key;
}

// Only the length is checked. With 30 bytes the password is the 6 bytes from offset 16 to 21; with
// exactly 24 it is empty.
bool VaultLoginSettings::mbDecodeLegacy(const QByteArray &bytes, QString &password, bool &remember)
{
    if (bytes.size() < kLegacyPrefix + kLegacySuffix)
        return false;
    QByteArray plain(bytes);
    const auto &key = legacyKey();
    // The key repeats when the bytes outnumber it: byte 50 is combined with key value 0 again.
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(std::uint8_t(plain[i]) ^ std::uint8_t(key[size_t(i) % key.size()] & 0xFF));
    remember = plain.at(14) == '1';
    password = hs::fromCp1252(plain.mid(kLegacyPrefix, plain.size() - kLegacyPrefix - kLegacySuffix));
    plain.fill('\0');
    return true;
}

void VaultLoginSettings::mvGet(bool &remember, QString &user, QString &password, bool &automatic, bool &serverOffers,
                               bool &fromServer) const
{
    remember = m_remember;
    user = m_user;
    password = m_password;
    automatic = m_automatic;
    serverOffers = m_serverOffers;
    fromServer = m_fromServer;
}

// Starts from cleared members, so a failed read leaves no user or password of an earlier one. A
// false result does not mean that nothing was stored: the write at the end takes place for a vault
// without an entry as well.
bool VaultLoginSettings::mbRead(QWidget *parent, VaultLoginQuestions &questions)
{
    m_remember = false;
    m_automatic = false;
    m_serverOffers = false;
    m_fromServer = true;
    m_user.clear();
    m_password.clear();

    const bool asked = questions.mbAskServer(m_serverName, m_vaultName, m_serverOffers, m_automatic);
    // Kept apart because m_automatic is overwritten with the local value further down, while the
    // comparison, the question and the fallback still need the server's default.
    const bool serverAutomatic = m_automatic;

    bool result = false;
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, moVaultKeyPath(m_serverName, m_vaultName), KEY_ALL_ACCESS, false)) {
        if (m_automatic) {
            m_fromServer = true;
            return mbWrite();
        }
    } else {
        // Starting from the server's default makes a missing SinglePointLogin count as no
        // difference, so it raises no question by itself.
        bool localAutomatic = m_automatic;
        readDword(key, kAutomatic, localAutomatic);
        QString localUser;
        key.mbGetString(kUser, localUser);
        // Without an answer from the server, existing local settings must survive: this flag holds
        // back the write at the end of the function.
        if (!asked && (localAutomatic || !localUser.isEmpty()))
            m_keepAsIs = true;

        m_fromServer = false;
        bool done = false;
        if (m_serverOffers) {
            DWORD value = 1;
            // A missing SettingsFromServer means the choice was not made yet. The user is asked
            // only if a local user is stored or the automatic setting differs from the server's;
            // otherwise the default is followed silently. The result is stored at once, so the
            // next read finds it and does not ask again.
            if (!key.mbGetDword(kFromServer, value)) {
                value = 1;
                if (!localUser.isEmpty() || localAutomatic != serverAutomatic) {
                    QString first;
                    if (!localUser.isEmpty())
                        first = questions.moText(
                            78, QStringLiteral("You have set the vault %s to use automatic login as\nthe user %s."));
                    else if (!localAutomatic)
                        first = questions.moText(
                            80, QStringLiteral("You have set the vault %s to not use automatic login."));
                    else
                        first = questions.moText(79,
                                                 QStringLiteral("You have set the vault %s to use automatic login as\n"
                                                                "the currently logged in user in windows."));
                    // Only the text chosen for a stored user has a second placeholder, so the user
                    // name is passed in that case alone.
                    first = localUser.isEmpty() ? hs::format(first, m_vaultName)
                                                : hs::format(first, m_vaultName, localUser);
                    const QString second = serverAutomatic
                        ? questions.moText(81,
                                           QStringLiteral("\n\nThe archive server is set to use automatic login\n"
                                                          "as the currently logged in user in windows."))
                        : questions.moText(82,
                                           QStringLiteral("\n\nThe archive server is set to not use automatic login."));
                    const QString third =
                        questions.moText(83, QStringLiteral("\n\nDo you wish to use the server default?"));
                    value = questions.mbAskYesNo(first + second + third, parent) ? 1 : 0;
                }
                key.mbSetDword(kFromServer, value);
            }
            m_fromServer = value != 0;
            if (m_fromServer) {
                readDword(key, kAutomatic, m_automatic);
                if (m_automatic)
                    return mbWrite();
                // Following a server default without automatic login skips the stored user and
                // password. Both members stay empty, and that is what the final write stores.
                done = true;
            }
        }
        if (!done && key.mbGetString(kUser, m_user)) {
            DWORD length = 0;
            // A missing CacheW marks a possible older entry. It is converted in the registry first
            // and then read back below like a current one, so there is a single path that fills
            // the members.
            if (!key.mbGetDword(kLength, length)) {
                DWORD legacyLength = 0;
                QByteArray legacy;
                QString password;
                bool remember = false;
                if (key.mbGetDword(kLegacyLength, legacyLength) && readConfig(key, legacyLength, legacy)
                    && mbDecodeLegacy(legacy, password, remember)) {
                    // Rewritten in the current form; the old form is removed.
                    const QByteArray config = moProtectConfig(remember ? password : QString(), remember);
                    // Cache is deleted only after both new values were written.
                    if (!config.isEmpty() && key.mbSetBinary(kConfig, config)
                        && key.mbSetDword(kLength, DWORD(config.size())))
                        key.mbDeleteValue(kLegacyLength);
                }
                password.fill(QChar(0));
            }
            QByteArray config;
            if (key.mbGetDword(kLength, length) && readConfig(key, length, config)
                && mbUnprotectConfig(config, m_password, m_remember)) {
                // The entry has no automatic setting of its own, so the server's default from the
                // start of the read applies.
                if (!readDword(key, kAutomatic, m_automatic))
                    m_automatic = serverAutomatic;
                result = true;
            }
        }
    }
    if (!m_keepAsIs)
        mbWrite();
    return result;
}

// Changes the members as well as the registry: a password that is not to be remembered is cleared,
// and the automatic flag can be reset.
bool VaultLoginSettings::mbWrite()
{
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, moVaultKeyPath(m_serverName, m_vaultName), hs::kUserKeyAccess, true))
        return false;
    key.mbSetDword(kFromServer, m_fromServer ? 1 : 0);
    key.mbSetString(kUser, m_user);
    if (!m_remember)
        m_password.clear();
    const QByteArray config = moProtectConfig(m_password, m_remember);
    // If protecting fails, the Config and length already stored stay together unchanged, while the
    // other values are still written.
    if (!config.isEmpty()) {
        key.mbSetBinary(kConfig, config);
        key.mbSetDword(kLength, DWORD(config.size()));
        key.mbDeleteValue(kLegacyLength);
    }
    // A local automatic setting counts only where the server offers settings and the vault does
    // not follow them; in any other case 0 is stored.
    if (m_fromServer || !m_serverOffers)
        m_automatic = false;
    key.mbSetDword(kAutomatic, m_automatic ? 1 : 0);
    return true;
}

void gvSaveLoginSettings(const QString &server, QMap<QString, SavedLoginSettings> &saved)
{
    saved.clear();
    Registry vaults;
    if (!vaults.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moFileVaultsPath(server), KEY_READ, false))
        return;
    for (DWORD i = 0;; ++i) {
        QString name;
        if (!vaults.mbEnumKey(i, &name, nullptr, nullptr))
            break;
        if (name.size() > 1024)
            continue;
        Registry entry;
        if (!entry.mbOpen(vaults.mhKey(), name, KEY_READ, false) || !entry.mbHasValue(kAutomatic))
            continue;
        SavedLoginSettings s;
        // Values missing from the entry are saved as 0.
        DWORD length = 0, fromServer = 0, automatic = 0;
        entry.mbGetDword(kLength, length);
        entry.mbGetDword(kFromServer, fromServer);
        entry.mbGetDword(kAutomatic, automatic);
        entry.mbGetString(kUser, s.user);
        // Ends the whole enumeration, not just this entry; the entries read before it stay in
        // `saved`.
        if (!readConfig(entry, length, s.config))
            break;
        // Takes the number of bytes really read, so that Config and CacheW agree after the
        // restore: a stated length of 100 with 80 stored bytes is saved as 80.
        s.length = std::uint32_t(s.config.size());
        s.fromServer = fromServer;
        s.automatic = automatic;
        saved.insert(name, s);
    }
}

void gvRestoreLoginSettings(const QString &server, QMap<QString, SavedLoginSettings> &saved)
{
    Registry vaults;
    if (vaults.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moFileVaultsPath(server), KEY_ALL_ACCESS, true)) {
        // Walks the entries that exist now and looks each one up in the map, so a saved vault that
        // is gone is not created again.
        for (DWORD i = 0;; ++i) {
            QString name;
            if (!vaults.mbEnumKey(i, &name, nullptr, nullptr))
                break;
            const auto it = saved.constFind(name);
            if (it == saved.constEnd())
                continue;
            Registry entry;
            if (!entry.mbOpen(vaults.mhKey(), name, KEY_ALL_ACCESS, true))
                continue;
            entry.mbSetBinary(kConfig, it->config);
            entry.mbSetDword(kLength, it->length);
            entry.mbSetDword(kFromServer, it->fromServer);
            entry.mbSetDword(kAutomatic, it->automatic);
            entry.mbSetString(kUser, it->user);
        }
    }
    // Emptied even when the key could not be opened, so a second restore from the same map writes
    // nothing.
    saved.clear();
}
