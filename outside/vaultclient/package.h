#pragma once
// Add-in packages: the file an add-in travels in between the add-in module,
// the vault (a system file on the archive server) and the computers that
// load it. Layout, all numbers little-endian:
//
//   offset 0  4   magic "VAFK"
//   offset 4  2   format version, 1
//   offset 6  2   zero
//   offset 8  4   manifest length m (at most 64 KiB)
//   offset 12 m   manifest: UTF-8 JSON object {name, version, classId,
//                 company, description, kinds, commands: [{id, menuText,
//                 statusText, flags}] (at most 256)}
//   then      4   file count n (at most 256)
//   n times:  2   name length k (1 to 255 bytes of UTF-8, a base name)
//             k   name
//             4   AddInFileFlags (1/4 COM module, 2/8 add-in, 0 data file)
//             8   size s (at most 256 MiB)
//             32  SHA-256 of the content
//             s   content
//   last      32  SHA-256 of every byte before it
//
// A reader checks every length before it reads, every file's digest and the
// package digest; a package that fails any check is refused whole.

#include "platform/guid.h"
#include "platform/hresult.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vonk {

inline constexpr std::uint32_t kFileComModule32 = 1;
inline constexpr std::uint32_t kFileAddIn32 = 2;
inline constexpr std::uint32_t kFileComModule64 = 4;
inline constexpr std::uint32_t kFileAddIn64 = 8;

struct PackageFile
{
    QString name; // a base name
    std::uint32_t flags = 0;
    QByteArray data;
};

// A menu command the add-in offers.
struct PackageCommand
{
    std::int32_t id = 0;
    QString menuText;
    QString statusText;
    std::int32_t flags = 0;
    bool operator==(const PackageCommand &) const = default;
};

struct PackageManifest
{
    QString name;
    std::int32_t version = 0;
    Guid classId;
    QString company;
    QString description;
    std::uint32_t kinds = 0; // bit 0: offers tasks
    QList<PackageCommand> commands;
};

struct Package
{
    PackageManifest manifest;
    QList<PackageFile> files;
};

// Hex SHA-256 of bytes (lower case).
QByteArray sha256Hex(const QByteArray &bytes);

// Whether a file name may travel in a package: a plain base name without
// separators, "..", control characters or a leading point.
bool isPackageFileName(const QString &name);

// The package bytes; empty with *error on a name or size that breaks the
// layout.
QByteArray writePackage(const Package &package, QString *error = nullptr);
// Reads and checks a package; false with *error and *out untouched on any
// fault.
bool readPackage(const QByteArray &bytes, Package *out, QString *error = nullptr);

// Writes the package's files into the folder under their base names (never
// outside it); the written paths in *written. E_VONK_IO_ERROR when a file
// cannot be written, E_INVALIDARG for a bad package.
HRESULT extractFiles(const QByteArray &packageBytes, const QString &folder, QStringList *written = nullptr,
                     QString *error = nullptr);

// Unpacks a package fetched from the vault into the per-user cache
// (<cacheRoot>/<add-in id>/<version>/) after its SHA-256 matched the value
// recorded at upload, and answers the path of its add-in library (the file
// flagged 8). A package whose digest differs, that does not read, or that
// has no add-in library is not unpacked (E_VONK_INVALID_FILE).
HRESULT unpackVerified(const QByteArray &packageBytes, const QByteArray &expectedSha256Hex, const QString &cacheRoot,
                       long addInId, QString *libraryPath, QString *error = nullptr);

// The default cache root: $XDG_CACHE_HOME/helmstead/addins.
QString defaultCacheRoot();

} // namespace vonk
