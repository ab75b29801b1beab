#pragma once
// The add-in manager of the vault client: makes a package from an add-in's
// files (each library probed in the helper program first), reads a
// package's description and writes its files out.

#include "outside/vaultclient/package.h"

#include "platform/hresult.h"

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
    QString company;
    QString description;
    QList<PackageCommand> commands;
};

// Runs the probe program (beside the running program unless set) on a
// library with a time limit; the probe answers over a private pipe. True for
// an add-in (*code S_VONK_64BIT_ADDIN). False with *error and *code:
// E_VONK_NOT_A_COM_DLL for a file that does not load as a library or has no
// add-in factory, E_VONK_NOT_AN_ADDIN_DLL for a library with the factory but
// no add-in, E_VONK_INVALID_FILE for a manifest that names what the library
// does not hold or make, and E_FAIL when the library failed while it was
// loaded (crashed, ended the process, gave no answer or took too long). The
// caller keeps running in every case.
bool probeLibrary(const QString &library, AddInProbeInfo *info, QString *error = nullptr, HRESULT *code = nullptr);
// Whether a file name is one of a library (".so", any case) that is probed.
bool isLibraryFileName(const QString &name);
// Empty: "vonkprobe" beside the program or library this code is linked into.
void setProbeProgram(const QString &path);
void setProbeTimeout(std::chrono::milliseconds timeout); // default 10 s

class AddInManager
{
public:
    // A package of the files: every file whose name ends in ".so" is probed;
    // an add-in gets flag 8, a library that is no add-in travels as a data
    // file like every other file. The first add-in library names the
    // package. E_INVALIDARG with *error when a library fails while it is
    // probed or lies in its manifest, none is an add-in, or a file cannot be
    // read.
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
