#pragma once
// Registry access and the product's workstation settings: the key wrapper
// `Registry`, the settings reader `SettingsLight` (folders, language, keys of
// the locally known vaults), the product display name, special folders, the
// per-user data folder and the card editor's window placements.
//
// Folder values. The registry holds local paths; a folder answer ends with
// exactly one separator: "/" when the value uses "/", otherwise "\" (so a
// value written in the Windows form keeps that form). Names appended to a
// folder (for example "LanFiles") take the same separator.
//
// Machine-wide writes (the language copy into the machine root) first read
// through a read-only key and then try a separate key opened for writing; a
// refused write counts as "not written" and changes nothing else.

#include "platform/registry.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class QByteArray;

namespace hs {

// The product root key below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
inline constexpr char16_t kProductRootKey[] = u"Software\\Tarnwick\\Applications\\Quillbrook Tidewell";
// The same root as given to the application framework (without "Software\").
inline constexpr char16_t kFrameworkRootKey[] = u"Tarnwick\\Applications\\Quillbrook Tidewell";
// The default product display name.
inline constexpr char16_t kDefaultProductName[] = u"Tarnwick Zef";
// The per-user product data folder below the user's data folder.
inline constexpr char16_t kProductDataSubFolder[] = u"Tarnwick/Tarnwick Zef/";

inline QString productRootKey() { return QString::fromUtf16(kProductRootKey); }

// Access used for per-user keys the settings create: read, create-subkey and
// set-value.
constexpr REGSAM kUserKeyAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// Appended to the messages that refuse a command for want of a local view of
// the vault: how to make one.
QString localViewHint();

} // namespace hs

// A registry key handle with the result of the last call made through it.
// Owns its handle; not copyable.
class Registry
{
public:
    Registry() = default;
    virtual ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // Closes the current key, then opens `subKey` of `parent` (creates it
    // when `create` is set and a subkey is given). True when the key is open.
    bool mbOpen(HKEY parent, const QString &subKey, REGSAM access, bool create);
    // Opens (or creates) a subkey of the current key and makes it current;
    // on failure the current key stays.
    bool mbOpenSubKey(const QString &subKey, REGSAM access, bool create);
    // Closes the key; the close result becomes the last result.
    void mvClose();

    // REG_SZ or REG_EXPAND_SZ (expanded); a value without terminator or with
    // an odd byte count reads safely.
    bool mbGetString(const QString &name, QString &text);
    // Exactly 4 bytes of REG_DWORD or REG_DWORD_BIG_ENDIAN; else false and
    // `number` untouched.
    bool mbGetDword(const QString &name, DWORD &number);
    // REG_SZ with its terminating zero.
    bool mbSetString(const QString &name, const QString &text);
    bool mbSetDword(const QString &name, DWORD number);
    // REG_MULTI_SZ: the strings up to the first empty one.
    bool mbGetMultiString(const QString &name, QStringList &list);
    bool mbSetMultiString(const QString &name, const QStringList &list);
    // Raw bytes of any value; `type` may be null.
    bool mbGetBinary(const QString &name, QByteArray &data, DWORD *type = nullptr);
    bool mbSetBinary(const QString &name, const QByteArray &data, DWORD type = REG_BINARY);
    bool mbHasValue(const QString &name);
    bool mbDeleteValue(const QString &name);

    // The subkey at `index` of the open key; false at the end or on error.
    // Keys have no class names here: `className` is set empty.
    bool mbEnumKey(DWORD index, QString *name, QString *className, FILETIME *lastWriteTime);
    // Deletes `subKey` and everything below it, depth first; a subkey that
    // cannot be deleted is skipped. True when `subKey` itself was deleted.
    bool mbDeleteKeyTree(const QString &subKey);

    HKEY mhKey() const { return m_key; }
    bool mbIsOpen() const { return m_key != nullptr; }
    LONG mlLastResult() const { return m_lastResult; }

protected:
    HKEY m_key = nullptr;
    LONG m_lastResult = ERROR_SUCCESS;
};

// Reads the product's settings. Cheap to make; opens keys on first use and
// caches folder answers per object.
class SettingsLight
{
public:
    // Search modes and access flags of mbOpenVaultKey.
    enum VaultKeyFlags : std::uint16_t {
        MachineListOnly = 1,
        UserListOnly = 2,
        MachineListFirst = 4,
        UserListFirst = 8,
        ReadAccess = 0x100,
        WriteAccess = 0x200,
        MachineList32Bit = 0x400,
    };

    SettingsLight() = default;
    virtual ~SettingsLight();
    SettingsLight(const SettingsLight &) = delete;
    SettingsLight &operator=(const SettingsLight &) = delete;

    // The per-user root (created when missing) or null.
    Registry *mpoGetUserRootKey();
    // The machine root opened read-only, or null.
    Registry *mpoGetMachineRootKey();
    Registry *mpoGetMachineRootKey32();
    Registry *mpoGetMachineRootKey64();

    // The user-interface language code, e.g. "GB".
    QString moGetLanguage();
    // A folder (with its trailing separator) or file by kind 0-16; empty when
    // it cannot be found or the kind is unknown.
    QString moGetPath(int kind);
    // Opens the key of a locally known vault into `key`. `valueName` null:
    // any key counts; otherwise the key must hold that value. `flags`: one
    // search mode of VaultKeyFlags plus access bits.
    bool mbOpenVaultKey(const QString &vaultName, Registry &key, const QString *valueName, bool create,
                        std::uint16_t flags);
    // The vault's local view folder with one trailing separator, or empty.
    QString moGetShellRoot(const QString &vaultName);

    // The format of the online-help address (four %s placeholders).
    static QString helpAddressFormat();

private:
    QString folderValue(const QString &valueName);
    QString cachedLocation(Registry *root, QString &cache);

    Registry m_userRoot;
    Registry m_machineRoot;
    Registry m_machineRoot32;
    Registry m_machineRoot64;
    QString m_location;
    QString m_sharedLocation;
    QString m_userDataDir;
    QString m_location32;
    QString m_location64;
};

// The product display name: the default value of the machine root, else of
// the user root, else `defaultText`.
QString goGetProductName(const QString &defaultText);
// The same with the default "Tarnwick Zef": the one product name of every
// text a user sees (titles, menus, message-box captions, the about box).
QString goGetProductName();

// Special folders by Windows folder id, mapped to the XDG folders.
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// CSIDL_LOCAL_APPDATA: $XDG_DATA_HOME; CSIDL_APPDATA: $XDG_CONFIG_HOME;
// CSIDL_PERSONAL: the documents folder; CSIDL_COMMON_APPDATA: the first
// folder of $XDG_DATA_DIRS (default /usr/local/share). Paths have no trailing
// separator. With `create` (or CSIDL_FLAG_CREATE) a missing folder is made.
// `window` is accepted for the call's shape and not used.
bool gbGetSpecialFolderPath(void *window, QString &path, int folderId, bool create);

// The per-user product data folder: the local data folder, else the roaming
// one, else $APPDATA, followed by "/Tarnwick/Tarnwick Zef/" (created when
// missing). On failure `dir` is empty and the failing result is returned.
HRESULT ghGetLocalAppDataDir(QString &dir);

// The card editor's window placements under the per-user root's key
// "Formwright".
class WndRegistry : public Registry
{
public:
    struct Rect
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
    };

    WndRegistry();
    ~WndRegistry() override;

    bool mbIsKeyOpen() const { return m_keyOpen; }

    // REG_BINARY of exactly 16 bytes.
    bool mbGetRect(const QString &name, Rect &rect);
    bool mbSetRect(const QString &name, const Rect &rect);
    // "<name>Loc": REG_BINARY of exactly 8 bytes.
    bool mbGetLocation(const QString &name, QByteArray &bytes);
    bool mbSetLocation(const QString &name, const QByteArray &bytes, DWORD type = REG_BINARY);
    // "<name>Float": a DWORD, 1 = floating.
    bool mbGetFloating(const QString &name, bool &floating);
    bool mbSetFloating(const QString &name, bool floating);
    // A DWORD whose lowest bit is the flag.
    bool mbGetBool(const QString &name, bool &value);
    bool mbSetBool(const QString &name, bool value);

private:
    bool m_keyOpen = false;
};
