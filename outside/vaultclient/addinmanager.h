#pragma once
// The add-in manager of the vault client: makes a package from an add-in's
// files (each library probed in the helper program first), reads a
// package's description and writes its files out.

#include "outside/vaultclient/package.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace vonk {

// What the probe found in one library.
struct AddInProbeInfo
{
    QString name;
    std::int32_t version = 0;
    QList<Guid> classIds;
    std::uint32_t kinds = 0;
};

// Runs the probe program (beside the running program unless set) on a
// library with a time limit. False with *error when the library does not
// load, is not an add-in, crashes or takes too long; the caller keeps
// running in every case.
bool probeLibrary(const QString &library, AddInProbeInfo *info, QString *error = nullptr);
// Empty: "vonkprobe" beside the program or library this code is linked into.
void setProbeProgram(const QString &path);
void setProbeTimeout(std::chrono::milliseconds timeout); // default 10 s

class AddInManager
{
public:
    // A package of the files: every file whose name ends in ".so" is probed
    // and must be an add-in (flag 8); the others travel as data files. The
    // first add-in library names the package. E_INVALIDARG with *error when
    // a library fails the probe, none is an add-in, or a file cannot be read.
    HRESULT AddFromFiles(const QStringList &paths, QByteArray *package, AddInProbeInfo *info, QString *error = nullptr);
    // The description of a package's add-in.
    HRESULT GetAddInInfo(const QByteArray &package, PackageManifest *manifest, QString *error = nullptr);
    // The names and flags of a package's files.
    HRESULT GetPackageInfo(const QByteArray &package, QList<QPair<QString, std::uint32_t>> *files,
                           QString *error = nullptr);
    // Writes the package's files into the folder under their base names.
    HRESULT ExtractFiles(const QByteArray &package, const QString &folder, QStringList *written = nullptr,
                         QString *error = nullptr);
};

} // namespace vonk
