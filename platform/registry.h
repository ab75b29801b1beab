#pragma once
// The registry store: keys and typed values in files, with the calling
// conventions of the Windows registry functions so that code written against
// them keeps its rules (sizes, types, error numbers, create-if-absent).
//
// Hives. HKEY_CURRENT_USER is the folder named by $HS_REGISTRY_USER_DIR
// (default $XDG_CONFIG_HOME/helmstead/registry); HKEY_LOCAL_MACHINE is the
// folder named by $HS_REGISTRY_MACHINE_DIR (default
// $XDG_CONFIG_HOME/helmstead/registry-machine; the machine hive is per
// installation here). HKEY_CLASSES_ROOT is the user hive's key
// "Software\Classes". The variables are read each time a predefined root is
// used, so a process (or a test) may point them elsewhere between calls;
// an open handle stays in the hive it was opened in.
//
// Views. KEY_WOW64_32KEY and KEY_WOW64_64KEY are accepted and ignored: both
// views of a hive are one store.
//
// Layout on disk, inside a hive folder:
//   .lock          lock file: shared flock for reads, exclusive for changes
//   .key           the root key's identity (see below)
//   .values        the root key's values (missing = no values)
//   <child>/       one folder per subkey, holding its own .key, .values and
//                  subkey folders
// A subkey folder is named after the case-folded key name in UTF-8 with "%",
// "/", control characters and a leading "." written as %XX; a name whose
// encoding is longer than 200 bytes uses "%H" followed by the SHA-1 of the
// folded name in hexadecimal. Names starting with "." are never subkeys.
// ".key" holds a random 128-bit identity in hexadecimal, a line feed and the
// key name as created (UTF-8), so lookups ignore case while enumeration gives
// the spelling the key was created with. A handle remembers the identity it opened; once the
// key is deleted (by any process) the identity is gone, and every call
// through the handle fails with ERROR_KEY_DELETED, even after a key of the
// same name was created again.
// ".values" is binary, little-endian: "HSRV", version (u32, 1), count (u32),
// then per value: name length in bytes (u32) and the name in UTF-16LE, type
// (u32), data length (u32) and the data exactly as the caller wrote it. It is
// replaced whole (written to ".values.tmp", then renamed over) under the
// hive's exclusive lock, so readers never see half a file. The reader checks
// every length against the file before it allocates.
// A key's last-write time is the modification time of its folder, set
// explicitly after each change of its values or its list of subkeys.
// Keys are created in a temporary folder and renamed into place under the
// exclusive lock, so creation is atomic and create-if-absent has exactly one
// winner across threads and processes. Deleted keys are first renamed to a
// ".trash-" folder of the hive and then removed.
//
// Access. A handle opened without KEY_SET_VALUE refuses value writes, one
// without KEY_CREATE_SUB_KEY refuses to create subkeys under it, one without
// KEY_QUERY_VALUE refuses value reads, one without KEY_ENUMERATE_SUB_KEYS
// refuses subkey enumeration: all with ERROR_ACCESS_DENIED. A hive folder that
// the user cannot write (or that setRegistryHiveReadOnly marks read-only)
// refuses every open asking for write access and every change, also with
// ERROR_ACCESS_DENIED.
//
// Thread-safe; safe for several processes on one hive at once.

#include "platform/hresult.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct FILETIME; // platform/systime.h; include it to read last-write times

struct HKEY__;
using HKEY = HKEY__ *;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t(0x80000002u));

// Windows error numbers returned by the registry calls.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_READ_FAULT = 30;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_KEY_DELETED = 1018;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Access masks.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM REG_DELETE = 0x00010000; // the standard DELETE right
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyEx. Volatile keys are kept like
// non-volatile ones.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens the key `subKey` ("\"-separated, case-insensitive; empty = `parent`
// itself) below `parent`. The new handle is closed with RegCloseKey.
LONG RegOpenKeyEx(HKEY parent, const QString &subKey, DWORD options, REGSAM access, HKEY *out);
// Opens `subKey`, creating it and any missing key on the way when absent.
// `disposition` (may be null) tells whether the last key was created.
LONG RegCreateKeyEx(HKEY parent, const QString &subKey, DWORD options, REGSAM access, HKEY *out, DWORD *disposition);
// Closes a handle; closing a predefined root does nothing.
LONG RegCloseKey(HKEY key);

// Reads a value (empty name = the default value). `type` and `data` may be null.
LONG RegQueryValueEx(HKEY key, const QString &name, DWORD *type, QByteArray *data);
// Writes a value; the bytes are kept exactly as given, whatever the type.
LONG RegSetValueEx(HKEY key, const QString &name, DWORD type, const QByteArray &data);
LONG RegDeleteValue(HKEY key, const QString &name);

// Deletes `subKey` of `key`; a key that still has subkeys is refused with
// ERROR_ACCESS_DENIED. An empty `subKey` deletes the key of the handle itself.
LONG RegDeleteKey(HKEY key, const QString &subKey);
// Deletes `subKey` with all its subkeys; with an empty `subKey` deletes every
// subkey and value of `key` and keeps the key.
LONG RegDeleteTree(HKEY key, const QString &subKey);

// The subkey at `index` in the order of their folded names; ERROR_NO_MORE_ITEMS
// past the end. `name` gets the name as created; `lastWriteTime` may be null.
LONG RegEnumKeyEx(HKEY key, DWORD index, QString *name, FILETIME *lastWriteTime = nullptr);
// The value at `index` in the order the values were first written.
LONG RegEnumValue(HKEY key, DWORD index, QString *name, DWORD *type, QByteArray *data);
// Counts of subkeys and values and the key's last-write time; each may be null.
LONG RegQueryInfoKey(HKEY key, DWORD *subKeyCount, DWORD *valueCount, FILETIME *lastWriteTime);

namespace hs {

// The folder of a predefined root's hive as it is used now (HKEY_CLASSES_ROOT
// gives the user hive's folder).
QString registryHiveFolder(HKEY root);

// Marks the hive behind a predefined root read-only for this process, as if
// its folder could not be written (running as root ignores folder modes).
// For tests and for checking code paths of users without machine rights.
void setRegistryHiveReadOnly(HKEY root, bool readOnly);

// A short English text for a registry error number (for tools and logs).
QString registryErrorText(LONG error);

} // namespace hs
