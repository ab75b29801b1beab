#pragma once
// How the administrator logs in to each vault of a server, remembered per
// workstation in the vault's entry below the server's key: the user, the
// password when it is to be remembered, automatic login as the OS user, and
// whether the vault follows the defaults the archive server sets for it.
//
// Stored values of the vault entry (the key of the vault below the server's
// FileVaults key, under Helmstead\Servers): SettingsFromServer and SinglePointLogin (DWORD 0/1), User
// (text), Config (binary: the remember flag and the password, protected
// with the user's secret key) and CacheW (the byte length of Config). An
// entry of the older form holds Cache instead of CacheW and a scrambled
// single-byte Config; it is converted on the first read.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>

class QWidget;

// What reading the settings needs beyond the registry: the archive server's
// defaults for the vault, and the user's choice when the local settings
// differ from them. Each program supplies its own (its login object, its
// texts and its prompter).
class VaultLoginQuestions
{
public:
    virtual ~VaultLoginQuestions() = default;
    // Whether the archive server offers login settings for the vault and
    // whether its default is automatic login; false when it could not be
    // asked.
    virtual bool mbAskServer(const QString &server, const QString &vault, bool &offers, bool &automatic) = 0;
    // The translated text of a string id of the administration program's
    // section "TS", else the English text.
    virtual QString moText(std::uint32_t id, const QString &english) = 0;
    // Asks a Yes/No question; true for Yes.
    virtual bool mbAskYesNo(const QString &text, QWidget *parent) = 0;
};

class VaultLoginSettings
{
public:
    VaultLoginSettings() = default;

    // Reads the settings, asking the archive server for its defaults and,
    // when the local settings differ from them, the user which to follow.
    // True when a stored user and password were read, or, for a vault that
    // logs in automatically, the result of writing the settings.
    bool mbRead(QWidget *parent, VaultLoginQuestions &questions);
    // Writes the settings; false when the vault entry cannot be opened.
    bool mbWrite();
    void mvGet(bool &remember, QString &user, QString &password, bool &automatic, bool &serverOffers,
               bool &fromServer) const;
    bool mbKeepAsIs() const { return m_keepAsIs; }

    QString m_vaultName;
    QString m_user;
    QString m_password; // in memory only
    bool m_remember = false;
    bool m_automatic = false;
    bool m_serverOffers = false;
    bool m_fromServer = true;
    bool m_keepAsIs = false;
    QString m_serverName;

    // The registry path of a vault's entry and of a server's FileVaults key,
    // below HKEY_CURRENT_USER.
    static QString moVaultKeyPath(const QString &server, const QString &vault);
    static QString moFileVaultsPath(const QString &server);
    static QString moServerKeyPath(const QString &server);

    // The stored form of the password with the remember flag, and back
    // (false when the bytes were not made for this user or were changed).
    static QByteArray moProtectConfig(const QString &password, bool remember);
    static bool mbUnprotectConfig(const QByteArray &config, QString &password, bool &remember);

    // The older single-byte form: a 16-character prefix whose character 14
    // is the remember flag, the password, an 8-character suffix, every byte
    // combined by exclusive or with the low byte of the next key value.
    static constexpr int kLegacyPrefix = 16;
    static constexpr int kLegacySuffix = 8;
    static const std::array<std::uint16_t, 50> &legacyKey();
    static bool mbDecodeLegacy(const QByteArray &bytes, QString &password, bool &remember);
};

// The raw login values of one vault entry, kept by the server node across
// a refresh of its vault list, which deletes and rebuilds the entries.
struct SavedLoginSettings
{
    QByteArray config;
    std::uint32_t length = 0;
    std::uint32_t fromServer = 0;
    std::uint32_t automatic = 0;
    QString user;
};

// Reads the login values of every vault entry of the server that has
// SinglePointLogin (replacing `saved`); stops at an entry whose Config
// cannot be read.
void gvSaveLoginSettings(const QString &server, QMap<QString, SavedLoginSettings> &saved);
// Writes the saved values into the entries that exist again (same name,
// case-sensitive) and empties `saved`; entries of vaults that are gone are
// dropped.
void gvRestoreLoginSettings(const QString &server, QMap<QString, SavedLoginSettings> &saved);
