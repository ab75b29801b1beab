/*
 * Wraps a registry key handle and builds on it the answers about language, folders, vault keys,
 * product name and window placements. Registry keeps the outcome of its last system call, but a
 * value of the wrong type or size also gives false while that outcome still reads success.
 * SettingsLight opens its root keys on first use and holds them open; many folder kinds read a
 * machine value and otherwise derive the folder from another kind. The per-user data folder comes
 * from the environment and the file system instead. WndRegistry is a Registry moved to a subkey of
 * the user root by its constructor, which has to succeed before placements can be read.
 */
#include "shared/infra/settings.h"

#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Also used as a folder name: the help file lookup falls back to the folder of this code.
const QString kLanguageDefault = QStringLiteral("GB");
// Longest expansion of an expandable string, as the system's expansion call.
constexpr qsizetype kMaxExpandedLength = 32767;
// The product name value is read into a buffer of this many bytes.
constexpr qsizetype kMaxProductNameBytes = 1024;

QString productRoot() { return hs::productRootKey(); }

// The separator a folder value uses: "/" when it has one, otherwise "\".
QChar separatorOf(const QString &path)
{
    // A mixed path counts as "/" form, and an empty one gets the backslash.
    return path.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
}

QString withSeparator(const QString &folder) { return hs::withTrailingSeparator(folder, separatorOf(folder)); }

// `folder` (ending with its separator, or empty) followed by the named
// subfolders, each ended by the folder's separator.
QString subFolder(const QString &folder, std::initializer_list<const char *> names)
{
    // The separator is taken once from the incoming folder: "/srv/x/" with "FileFormats" and
    // "InsoBin" gives "/srv/x/FileFormats/InsoBin/".
    const QChar sep = separatorOf(folder);
    QString out = folder;
    for (const char *n : names)
        out += QLatin1String(n) + sep;
    return out;
}

// An outdated code in the user's own setting counts as missing; in the machine default it is
// replaced by kLanguageDefault.
bool isOutdatedLanguage(const QString &code) { return hs::equalsNoCase(code, QStringLiteral("S")); }

// %NAME% references replaced by the environment; unknown ones stay as they
// are. False when the result grows past the expansion limit.
bool expandEnvironment(const QString &in, QString &out)
{
    out.clear();
    qsizetype pos = 0;
    while (pos < in.size()) {
        const qsizetype start = in.indexOf(QLatin1Char('%'), pos);
        // A lone "%" without a partner is plain text, so the rest is copied unchanged and the loop
        // ends.
        const qsizetype end = start < 0 ? -1 : in.indexOf(QLatin1Char('%'), start + 1);
        if (start < 0 || end < 0) {
            out += in.mid(pos);
            break;
        }
        out += in.mid(pos, start - pos);
        const QString name = in.mid(start + 1, end - start - 1);
        const QByteArray value = name.isEmpty() ? QByteArray() : qgetenv(name.toLocal8Bit().constData());
        // Asks whether the variable is set, not whether it has text: a variable set to nothing
        // expands to nothing, while an unset one stays in the text.
        if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
            // The inserted text is not scanned again, so a "%" inside a variable's value cannot
            // start another expansion.
            out += QString::fromLocal8Bit(value);
            pos = end + 1;
        } else {
            // Not a variable: keep the first "%" and look again from the second.
            out += in.mid(start, end - start);
            // The second "%" may open the next reference: in "%NONE%HOME%" with NONE unset,
            // "%NONE" is copied and the scan then finds "%HOME%".
            pos = end;
        }
        if (out.size() > kMaxExpandedLength)
            return false;
    }
    return out.size() <= kMaxExpandedLength;
}

// Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The readers of
// DWORD and rectangle values rebuild numbers in this same order.
QByteArray dwordBytes(DWORD v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    return QByteArray(b, 4);
}

} // namespace

// ---- Registry ---------------------------------------------------------

Registry::~Registry() { mvClose(); }

// May be called repeatedly: without an open key it does nothing and leaves the last result as it
// was.
void Registry::mvClose()
{
    if (m_key) {
        m_lastResult = RegCloseKey(m_key);
        m_key = nullptr;
    }
}

// The old key is closed before the new one is opened, so after a failure the object holds no key.
// For the same reason `parent` must not be this object's own handle; mbOpenSubKey serves that
// case.
bool Registry::mbOpen(HKEY parent, const QString &subKey, REGSAM access, bool create)
{
    mvClose();
    HKEY key = nullptr;
    // An empty subkey name takes the plain open even when `create` is set, since there is nothing
    // to create below the parent.
    if (create && !subKey.isEmpty()) {
        DWORD disposition = 0;
        m_lastResult = RegCreateKeyEx(parent, subKey, REG_OPTION_NON_VOLATILE, access, &key, &disposition);
    } else {
        m_lastResult = RegOpenKeyEx(parent, subKey, 0, access, &key);
    }
    if (m_lastResult != ERROR_SUCCESS)
        return false;
    m_key = key;
    return true;
}

// The new key is opened while the old one is still held, because m_key is the parent of the call.
bool Registry::mbOpenSubKey(const QString &subKey, REGSAM access, bool create)
{
    HKEY key = nullptr;
    if (create && !subKey.isEmpty()) {
        DWORD disposition = 0;
        m_lastResult = RegCreateKeyEx(m_key, subKey, REG_OPTION_NON_VOLATILE, access, &key, &disposition);
    } else {
        m_lastResult = RegOpenKeyEx(m_key, subKey, 0, access, &key);
    }
    if (m_lastResult != ERROR_SUCCESS)
        return false;
    // The old handle is released only now, and its close result is dropped so that m_lastResult
    // still describes the successful open.
    if (m_key)
        RegCloseKey(m_key);
    m_key = key;
    return true;
}

// `text` changes only on success. A value of another type, or one whose expansion is too long,
// gives false although m_lastResult is ERROR_SUCCESS.
bool Registry::mbGetString(const QString &name, QString &text)
{
    DWORD type = REG_NONE;
    QByteArray data;
    m_lastResult = RegQueryValueEx(m_key, name, &type, &data);
    if (m_lastResult != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The text ends at the first zero; a missing terminator or an odd last
    // byte does not matter because the decoder stops at the data's end.
    const QString value = hs::fromUtf16Le(data, true);
    if (type == REG_SZ) {
        text = value;
        return true;
    }
    QString expanded;
    if (!expandEnvironment(value, expanded))
        return false;
    text = expanded;
    return true;
}

bool Registry::mbGetDword(const QString &name, DWORD &number)
{
    DWORD type = REG_NONE;
    QByteArray data;
    m_lastResult = RegQueryValueEx(m_key, name, &type, &data);
    if (m_lastResult != ERROR_SUCCESS || data.size() != 4)
        return false;
    // Read as unsigned bytes, so that a byte of 0x80 or more is not sign-extended when it is
    // shifted into place.
    const auto *b = reinterpret_cast<const unsigned char *>(data.constData());
    if (type == REG_DWORD) {
        number = DWORD(b[0]) | (DWORD(b[1]) << 8) | (DWORD(b[2]) << 16) | (DWORD(b[3]) << 24);
        return true;
    }
    // The same four bytes in reverse weight: 01 00 00 00 is 1 as REG_DWORD but 0x01000000 here.
    if (type == REG_DWORD_BIG_ENDIAN) {
        number = DWORD(b[3]) | (DWORD(b[2]) << 8) | (DWORD(b[1]) << 16) | (DWORD(b[0]) << 24);
        return true;
    }
    return false;
}

bool Registry::mbSetString(const QString &name, const QString &text)
{
    m_lastResult = RegSetValueEx(m_key, name, REG_SZ, hs::toUtf16Le(text, true));
    return m_lastResult == ERROR_SUCCESS;
}

bool Registry::mbSetDword(const QString &name, DWORD number)
{
    m_lastResult = RegSetValueEx(m_key, name, REG_DWORD, dwordBytes(number));
    return m_lastResult == ERROR_SUCCESS;
}

// The list is emptied first, so a failed read leaves it empty instead of keeping the caller's old
// entries.
bool Registry::mbGetMultiString(const QString &name, QStringList &list)
{
    list.clear();
    DWORD type = REG_NONE;
    QByteArray data;
    m_lastResult = RegQueryValueEx(m_key, name, &type, &data);
    if (m_lastResult != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return false;
    // Fewer than three bytes cannot hold one character and its terminator; that is a valid empty
    // list, the form mbSetMultiString writes for no strings.
    if (data.size() < 3)
        return true;
    // Zero bytes after the data end an unterminated value safely (an odd
    // count gets one more so the last code unit is whole).
    data.append(data.size() % 2 ? 3 : 2, '\0');
    const char *p = data.constData();
    const qsizetype units = data.size() / 2;
    qsizetype start = 0;
    // Walks 16-bit units; `start` is the first unit of the current string. For "a", 0, "b", 0, 0
    // the zero at unit 1 yields "a", the one at unit 3 yields "b", and at unit 4 `i` equals
    // `start`, which ends the list.
    for (qsizetype i = 0; i < units; ++i) {
        if (p[2 * i] != 0 || p[2 * i + 1] != 0)
            continue;
        if (i == start)
            break; // the empty string ends the list
        list.append(hs::fromUtf16Le(p + 2 * start, 2 * (i - start)));
        start = i + 1;
    }
    return true;
}

// An empty string inside the list reads back as its end: "a", "", "b" is stored in full, but
// mbGetMultiString returns only "a".
bool Registry::mbSetMultiString(const QString &name, const QStringList &list)
{
    QByteArray data;
    for (const QString &s : list)
        data += hs::toUtf16Le(s, true);
    // One more zero unit after the last string's own terminator marks the end of the list.
    data.append(2, '\0');
    m_lastResult = RegSetValueEx(m_key, name, REG_MULTI_SZ, data);
    return m_lastResult == ERROR_SUCCESS;
}

// No check of type or size is made here; callers that need a certain layout pass `type` and
// compare it themselves, as mbGetRect does.
bool Registry::mbGetBinary(const QString &name, QByteArray &data, DWORD *type)
{
    m_lastResult = RegQueryValueEx(m_key, name, type, &data);
    return m_lastResult == ERROR_SUCCESS;
}

bool Registry::mbSetBinary(const QString &name, const QByteArray &data, DWORD type)
{
    m_lastResult = RegSetValueEx(m_key, name, type, data);
    return m_lastResult == ERROR_SUCCESS;
}

// Neither type nor data is requested, so a value of any type counts, an empty one included.
bool Registry::mbHasValue(const QString &name)
{
    m_lastResult = RegQueryValueEx(m_key, name, nullptr, nullptr);
    return m_lastResult == ERROR_SUCCESS;
}

bool Registry::mbDeleteValue(const QString &name)
{
    m_lastResult = RegDeleteValue(m_key, name);
    return m_lastResult == ERROR_SUCCESS;
}

// On false the outputs stay untouched, and mlLastResult() tells the normal end of the list from a
// real error.
bool Registry::mbEnumKey(DWORD index, QString *name, QString *className, FILETIME *lastWriteTime)
{
    QString found;
    m_lastResult = RegEnumKeyEx(m_key, index, &found, lastWriteTime);
    if (m_lastResult != ERROR_SUCCESS)
        return false;
    if (name)
        *name = found;
    if (className)
        className->clear();
    return true;
}

// Each level opens its own Registry on the subkey and calls itself for the children before
// removing the subkey. If the subkey cannot be opened with these rights, the delete is still tried
// directly.
bool Registry::mbDeleteKeyTree(const QString &subKey)
{
    Registry sub;
    if (sub.mbOpen(m_key, subKey, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, false)) {
        DWORD index = 0;
        QString child;
        // With children A, B and C, where B cannot be deleted: A goes at index 0, B then fails at
        // 0, and C goes at index 1. Raising the index after a success would skip a child.
        while (sub.mbEnumKey(index, &child, nullptr, nullptr)) {
            // A deleted child shifts the rest down; only a failure moves on.
            if (!sub.mbDeleteKeyTree(child))
                ++index;
        }
        // Releases this handle before the delete, so that the key is not held open by the very
        // code removing it.
        sub.mvClose();
    }
    m_lastResult = RegDeleteKey(m_key, subKey);
    return m_lastResult == ERROR_SUCCESS;
}

// ---- SettingsLight ----------------------------------------------------

SettingsLight::~SettingsLight() = default;

// The pointer belongs to this object and lives as long as it does. A failed open is not
// remembered, so the next call tries again.
Registry *SettingsLight::mpoGetUserRootKey()
{
    if (!m_userRoot.mbIsOpen() && !m_userRoot.mbOpen(HKEY_CURRENT_USER, productRoot(), hs::kUserKeyAccess, true))
        return nullptr;
    return &m_userRoot;
}

// Opened without `create`: a missing machine root gives null and is not made here.
Registry *SettingsLight::mpoGetMachineRootKey()
{
    if (!m_machineRoot.mbIsOpen() && !m_machineRoot.mbOpen(HKEY_LOCAL_MACHINE, productRoot(), KEY_READ, false))
        return nullptr;
    return &m_machineRoot;
}

// The registry view is chosen when a key is opened, so the 32-bit and 64-bit roots each need a
// handle of their own beside the default one.
Registry *SettingsLight::mpoGetMachineRootKey32()
{
    if (!m_machineRoot32.mbIsOpen()
        && !m_machineRoot32.mbOpen(HKEY_LOCAL_MACHINE, productRoot(), KEY_READ | KEY_WOW64_32KEY, false))
        return nullptr;
    return &m_machineRoot32;
}

Registry *SettingsLight::mpoGetMachineRootKey64()
{
    if (!m_machineRoot64.mbIsOpen()
        && !m_machineRoot64.mbOpen(HKEY_LOCAL_MACHINE, productRoot(), KEY_READ | KEY_WOW64_64KEY, false))
        return nullptr;
    return &m_machineRoot64;
}

// Takes the user's own code first, then the machine default, then "GB". A code found in the
// machine root is copied to the user's settings, so later calls end at the first step.
QString SettingsLight::moGetLanguage()
{
    Registry *user = mpoGetUserRootKey();
    if (!user)
        return kLanguageDefault;

    Registry settings;
    bool copyWanted = false;
    if (settings.mbOpen(user->mhKey(), QStringLiteral("Vaults\\_-Global\\Settings"), hs::kUserKeyAccess, true)) {
        QString own;
        // An empty value names no language; like "S" it counts as missing.
        if (settings.mbGetString(QStringLiteral("0"), own) && !own.isEmpty() && !isOutdatedLanguage(own))
            return own;
        // Set only when the user's settings key is open but holds no usable code; without that key
        // there is nowhere to store a copy.
        copyWanted = true;
    }

    Registry *machine = mpoGetMachineRootKey();
    QString language;
    // The built-in default is returned without being stored, so a machine default set up later can
    // still take effect for this user.
    if (!machine || !machine->mbGetString(QStringLiteral("DefaultLanguage"), language) || language.isEmpty())
        return kLanguageDefault;
    if (isOutdatedLanguage(language))
        language = kLanguageDefault;

    // The write results are ignored on purpose of the lookup: the language is already known, and a
    // refused copy only means that it is looked up again.
    if (copyWanted) {
        settings.mbSetString(QStringLiteral("0"), language);
        user->mbSetString(QStringLiteral("Language"), language);
        // Machine-wide copies: only where this user may write the machine root.
        Registry machineWrite;
        if (machineWrite.mbOpen(HKEY_LOCAL_MACHINE, productRoot(), KEY_READ | KEY_WRITE, false))
            machineWrite.mbSetString(QStringLiteral("DefaultLanguage"), language);
        Registry machine32;
        // The 32-bit view is only updated where it already has the value; no new entry is made
        // there.
        if (machine32.mbOpen(HKEY_LOCAL_MACHINE, productRoot(), KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, false)
            && machine32.mbHasValue(QStringLiteral("DefaultLanguage")))
            machine32.mbSetString(QStringLiteral("DefaultLanguage"), language);
    }
    return language;
}

// Reads the registry on every call; a caller that wants the answer kept has to store it, as kind 1
// does.
QString SettingsLight::folderValue(const QString &valueName)
{
    Registry *machine = mpoGetMachineRootKey();
    QString value;
    if (!machine || !machine->mbGetString(valueName, value) || value.isEmpty())
        return QString();
    return withSeparator(value);
}

// Each root must always come with the same cache string, because a filled cache is returned
// without looking at `root`. An empty answer is not kept, so a value that appears later is still
// found.
QString SettingsLight::cachedLocation(Registry *root, QString &cache)
{
    if (!cache.isEmpty() || !root)
        return cache;
    QString value;
    if (root->mbGetString(QStringLiteral("Location"), value) && !value.isEmpty())
        cache = withSeparator(value);
    return cache;
}

QString SettingsLight::helpAddressFormat()
{
    return QStringLiteral("https://help.tarnwick.com/%s/%s/quillbrook-tidewell/%s/%s");
}

// Several kinds call this method again for their base: 4 and 6 use 1; 8, 10, 11 and 13 use 7; 9
// uses 8, 12 uses 4 and 14 uses 13. A new kind must not close a circle among these, or the calls
// would not end.
QString SettingsLight::moGetPath(int kind)
{
    switch (kind) {
    case 0:
    case 2:
    case 5:
        return cachedLocation(mpoGetMachineRootKey(), m_location);
    case 1:
        if (m_sharedLocation.isEmpty())
            m_sharedLocation = folderValue(QStringLiteral("SharedLocation"));
        return m_sharedLocation;
    case 3:
        // Kept only after a success. The first call may create the folder on disk, as
        // ghGetLocalAppDataDir does.
        if (m_userDataDir.isEmpty()) {
            QString dir;
            if (SUCCEEDED(ghGetLocalAppDataDir(dir)))
                m_userDataDir = dir;
        }
        return m_userDataDir;
    case 4: {
        const QString v = folderValue(QStringLiteral("LanFileDir"));
        return v.isEmpty() ? subFolder(moGetPath(1), {"LanFiles"}) : v;
    }
    case 6: {
        const QString v = folderValue(QStringLiteral("InsoBinDir"));
        return v.isEmpty() ? subFolder(moGetPath(1), {"FileFormats", "InsoBin"}) : v;
    }
    case 7:
        return cachedLocation(mpoGetMachineRootKey64(), m_location64);
    case 8: {
        QString v = folderValue(QStringLiteral("LangDir"));
        if (v.isEmpty())
            v = subFolder(moGetPath(7), {"Lang"});
        // The language is read afresh and not cached with the folder: "D:\Lang\" and "GB" give
        // "D:\Lang\GB\".
        return v + moGetLanguage() + separatorOf(v);
    }
    case 9: {
        const QString language = moGetLanguage();
        const QString langFolder = moGetPath(8);
        const QString help = langFolder + QStringLiteral("Vaultview.chm");
        // For the default language the fallback would be this same path, so it is returned without
        // a further check.
        if (QFileInfo::exists(help) || hs::equalsNoCase(language, kLanguageDefault))
            return help;
        // The same file in the "GB" folder beside the language's own folder.
        const QString parent = langFolder.left(langFolder.size() - language.size() - 1);
        const QString fallback = parent + kLanguageDefault + separatorOf(langFolder) + QStringLiteral("Vaultview.chm");
        // When neither file exists, the answer is the path in the language's own folder, so a
        // result here does not prove that the file is there.
        return QFileInfo::exists(fallback) ? fallback : help;
    }
    case 10: {
        const QString v = folderValue(QStringLiteral("DefaultDataDir"));
        return v.isEmpty() ? subFolder(moGetPath(7), {"Default Data"}) : v;
    }
    case 11: {
        const QString v = folderValue(QStringLiteral("DefaultCardDir"));
        return v.isEmpty() ? subFolder(moGetPath(7), {"Default Cards"}) : v;
    }
    // The parent of the kind 4 folder: "D:\Data\LanFiles\" is trimmed, then cut after the last
    // separator of either form, giving "D:\Data\". Without any separator there is no parent and
    // the answer is empty.
    case 12: {
        const QString lan = moGetPath(4);
        const QString trimmed = hs::withoutTrailingSeparator(lan);
        const qsizetype cut = std::max(trimmed.lastIndexOf(QLatin1Char('/')), trimmed.lastIndexOf(QLatin1Char('\\')));
        return cut < 0 ? QString() : trimmed.left(cut + 1);
    }
    case 13: {
        const QString v = folderValue(QStringLiteral("DefConfigDir"));
        return v.isEmpty() ? subFolder(moGetPath(7), {"Default Configurations"}) : v;
    }
    case 14:
        return moGetPath(13) + QStringLiteral("VaultConfigurations.ini");
    case 15:
        return helpAddressFormat();
    case 16:
        return cachedLocation(mpoGetMachineRootKey32(), m_location32);
    default:
        return QString();
    }
}

bool SettingsLight::mbOpenVaultKey(const QString &vaultName, Registry &key, const QString *valueName, bool create,
                                   std::uint16_t flags)
{
    // The name is one key below a list; a separator would reach other keys.
    if (vaultName.isEmpty() || vaultName.contains(QLatin1Char('\\')))
        return false;
    // The low byte must be exactly one search mode; a combination such as 3 is refused. After
    // these early refusals `key` still holds whatever it held before.
    const int mode = flags & 0xFF;
    if (mode != MachineListOnly && mode != UserListOnly && mode != MachineListFirst && mode != UserListFirst)
        return false;
    REGSAM access = 0;
    if (flags & ReadAccess)
        access |= KEY_READ;
    if (flags & WriteAccess)
        access |= KEY_WRITE;

    // Both lists are opened with the rights wanted for the vault key. A refused open is no error
    // here: that list stays closed and the search below passes over it.
    Registry machineList;
    Registry userList;
    if (mode != UserListOnly) {
        // The 32-bit view applies to the machine list only; the user list ignores the flag.
        const REGSAM view = (flags & MachineList32Bit) ? KEY_WOW64_32KEY : 0;
        machineList.mbOpen(HKEY_LOCAL_MACHINE, productRoot() + QStringLiteral("\\Databases"), access | view, create);
    }
    if (mode != MachineListOnly) {
        if (Registry *user = mpoGetUserRootKey())
            userList.mbOpen(user->mhKey(), QStringLiteral("Vaults"), access, create);
    }

    Registry *order[2] = {nullptr, nullptr};
    switch (mode) {
    case MachineListOnly:
        order[0] = &machineList;
        break;
    case UserListOnly:
        order[0] = &userList;
        break;
    case MachineListFirst:
        order[0] = &machineList;
        order[1] = &userList;
        break;
    default:
        order[0] = &userList;
        order[1] = &machineList;
        break;
    }
    // The first list whose vault key fits wins. With MachineListFirst and write access, a user who
    // may not write the machine list ends up in the user list.
    for (Registry *list : order) {
        if (!list || !list->mbIsOpen())
            continue;
        if (!key.mbOpen(list->mhKey(), vaultName, access, create))
            continue;
        if (!valueName || key.mbHasValue(*valueName))
            return true;
        // A key without the wanted value is closed, so that it does not stay in `key` if no later
        // list has a match either.
        key.mvClose();
    }
    return false;
}

// Starts with two line breaks because it is added to the end of another message.
QString hs::localViewHint()
{
    return QStringLiteral("\n\nTo make one, log in to the vault in the administration program and choose "
                          "\"Create local view...\" on the vault's menu.");
}

QString SettingsLight::moGetShellRoot(const QString &vaultName)
{
    Registry key;
    const QString valueName = QStringLiteral("ShellRoot");
    // Passing the value name lets a user entry without "ShellRoot" give way to a machine entry
    // that has it. A present but empty value ends the search, and the answer is then empty.
    if (!mbOpenVaultKey(vaultName, key, &valueName, false, UserListFirst | ReadAccess))
        return QString();
    QString root;
    if (!key.mbGetString(valueName, root) || root.isEmpty())
        return QString();
    return withSeparator(root);
}

// ---- free functions ---------------------------------------------------

QString goGetProductName(const QString &defaultText)
{
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        Registry root;
        if (!root.mbOpen(hive, productRoot(), KEY_READ, false))
            continue;
        QByteArray raw;
        // The empty name stands for the key's default value. Its raw size is checked first: 1024
        // bytes still pass, while a longer value makes the search go on with the next hive.
        if (!root.mbGetBinary(QString(), raw) || raw.size() > kMaxProductNameBytes)
            continue;
        QString name;
        if (root.mbGetString(QString(), name) && !name.isEmpty())
            return name;
    }
    return defaultText;
}

QString goGetProductName() { return goGetProductName(QString::fromUtf16(hs::kDefaultProductName)); }

// `path` is written only on success. The folder must exist or be made, so a true result means that
// it was a directory at that moment.
bool gbGetSpecialFolderPath(void *window, QString &path, int folderId, bool create)
{
    if (folderId & CSIDL_FLAG_CREATE)
        create = true;
    QString folder;
    // Masks off the flag bits: 0x801C still selects CSIDL_LOCAL_APPDATA, its create flag having
    // been taken over above.
    switch (folderId & 0xFF) {
    case CSIDL_LOCAL_APPDATA:
        folder = hs::userDataFolder();
        break;
    case CSIDL_APPDATA:
        folder = hs::userConfigFolder();
        break;
    case CSIDL_PERSONAL:
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case CSIDL_COMMON_APPDATA: {
        const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
        // Only the first entry counts: "/opt/share:/usr/share" gives "/opt/share", and a list
        // starting with ":" gives the default.
        folder = dirs.section(QLatin1Char(':'), 0, 0);
        if (folder.isEmpty())
            folder = QStringLiteral("/usr/local/share");
        break;
    }
    default:
        return false;
    }
    folder = hs::withoutTrailingSeparator(folder);
    if (folder.isEmpty())
        return false;
    if (!QFileInfo(folder).isDir()) {
        if (!create || !QDir().mkpath(folder))
            return false;
    }
    path = folder;
    return true;
}

HRESULT ghGetLocalAppDataDir(QString &dir)
{
    dir.clear();
    QString base;
    if (!gbGetSpecialFolderPath(nullptr, base, CSIDL_LOCAL_APPDATA, true)
        && !gbGetSpecialFolderPath(nullptr, base, CSIDL_APPDATA, true)) {
        // Unlike the two attempts above, this base is neither checked nor created; if it does not
        // exist, the folder steps below fail and the call reports access denied.
        base = hs::withoutTrailingSeparator(qEnvironmentVariable("APPDATA"));
        if (base.isEmpty())
            return HRESULT_FROM_WIN32(DWORD(ERROR_PATH_NOT_FOUND));
    }
    const QString folder = base + QLatin1Char('/') + QString::fromUtf16(hs::kProductDataSubFolder);
    if (!QFileInfo(folder).isDir()) {
        // mkdir makes one level at a time, so the outer folder has to come first. The results are
        // ignored because either level may already exist; the check that follows decides. Both
        // names must agree with kProductDataSubFolder.
        QDir().mkdir(base + QStringLiteral("/Tarnwick"));
        QDir().mkdir(base + QStringLiteral("/Tarnwick/Tarnwick Zef"));
        // A folder that could not be made is no answer: the log writer and
        // others would write into nothing.
        if (!QFileInfo(folder).isDir())
            return HRESULT_FROM_WIN32(DWORD(ERROR_ACCESS_DENIED));
    }
    dir = folder;
    return S_OK;
}

// ---- WndRegistry ------------------------------------------------------

WndRegistry::WndRegistry()
{
    // Both steps must succeed. If only the second fails, the object still holds the product root:
    // mbIsOpen() is then true but m_keyOpen is false, which keeps the methods that test it from
    // using the wrong key.
    m_keyOpen = mbOpen(HKEY_CURRENT_USER, productRoot(), hs::kUserKeyAccess, true)
        && mbOpenSubKey(QStringLiteral("Formwright"), hs::kUserKeyAccess, true);
}

WndRegistry::~WndRegistry() = default;

bool WndRegistry::mbGetRect(const QString &name, Rect &rect)
{
    if (!m_keyOpen)
        return false;
    DWORD type = REG_NONE;
    QByteArray data;
    if (!mbGetBinary(name, data, &type) || type != REG_BINARY || data.size() != 16)
        return false;
    const auto *b = reinterpret_cast<const unsigned char *>(data.constData());
    // Joins four bytes, lowest first, as unsigned and converts at the end, so negative coordinates
    // survive: FF FF FF FF gives -1.
    auto at = [b](int i) {
        return std::int32_t(std::uint32_t(b[i]) | (std::uint32_t(b[i + 1]) << 8) | (std::uint32_t(b[i + 2]) << 16)
                            | (std::uint32_t(b[i + 3]) << 24));
    };
    rect = Rect {at(0), at(4), at(8), at(12)};
    return true;
}

bool WndRegistry::mbSetRect(const QString &name, const Rect &rect)
{
    if (!m_keyOpen)
        return false;
    // The order left, top, right, bottom is the stored layout and has to match the offsets 0, 4, 8
    // and 12 in mbGetRect.
    const QByteArray data = dwordBytes(DWORD(rect.left)) + dwordBytes(DWORD(rect.top)) + dwordBytes(DWORD(rect.right))
        + dwordBytes(DWORD(rect.bottom));
    return mbSetBinary(name, data, REG_BINARY);
}

bool WndRegistry::mbGetLocation(const QString &name, QByteArray &bytes)
{
    if (!m_keyOpen)
        return false;
    DWORD type = REG_NONE;
    QByteArray data;
    if (!mbGetBinary(name + QStringLiteral("Loc"), data, &type) || type != REG_BINARY || data.size() != 8)
        return false;
    // The eight bytes are handed on as they are; only their type and count are checked.
    bytes = data;
    return true;
}

bool WndRegistry::mbSetLocation(const QString &name, const QByteArray &bytes, DWORD type)
{
    return mbSetBinary(name + QStringLiteral("Loc"), bytes, type);
}

bool WndRegistry::mbGetFloating(const QString &name, bool &floating)
{
    if (!m_keyOpen)
        return false;
    DWORD v = 0;
    if (!mbGetDword(name + QStringLiteral("Float"), v))
        return false;
    // Only exactly 1 means floating, unlike mbGetBool, which tests the lowest bit: a stored 3 is
    // false here and true there.
    floating = v == 1;
    return true;
}

bool WndRegistry::mbSetFloating(const QString &name, bool floating)
{
    if (!m_keyOpen)
        return false;
    return mbSetDword(name + QStringLiteral("Float"), floating ? 1 : 0);
}

bool WndRegistry::mbGetBool(const QString &name, bool &value)
{
    if (!m_keyOpen)
        return false;
    DWORD v = 0;
    if (!mbGetDword(name, v))
        return false;
    value = (v & 1) != 0;
    return true;
}

bool WndRegistry::mbSetBool(const QString &name, bool value)
{
    if (!m_keyOpen)
        return false;
    return mbSetDword(name, value ? 1 : 0);
}
