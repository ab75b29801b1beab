#include "outside/vaultclient/addinmanager.h"

#include "outside/vaultclient/addinkit.h"

#include "platform/hresult_codes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <dlfcn.h>

namespace vonk {

namespace {

QString &probeProgram()
{
    static QString path;
    return path;
}

std::chrono::milliseconds &probeTimeout()
{
    static std::chrono::milliseconds timeout {10000};
    return timeout;
}

// The folder of the program or library this code is linked into: the probe
// program is installed beside the programs and libraries that use it.
QString ownFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

void setProbeProgram(const QString &path) { probeProgram() = path; }
void setProbeTimeout(std::chrono::milliseconds timeout) { probeTimeout() = timeout; }

bool probeLibrary(const QString &library, AddInProbeInfo *info, QString *error)
{
    const QString program = probeProgram().isEmpty() ? ownFolder() + QStringLiteral("/vonkprobe") : probeProgram();
    const QString shown = QFileInfo(library).fileName();
    QProcess probe;
    probe.setProgram(program);
    probe.setArguments({QFileInfo(library).absoluteFilePath()});
    probe.start();
    if (!probe.waitForStarted())
        return fail(error, QStringLiteral("The add-in probe \"%1\" cannot be started.").arg(program));
    if (!probe.waitForFinished(int(probeTimeout().count()))) {
        probe.kill();
        probe.waitForFinished();
        return fail(error, QStringLiteral("Loading \"%1\" did not finish in time.").arg(shown));
    }
    // The probe tells a library that is no add-in by its own status; any
    // other end (a signal, or a library that ended the process) is a
    // failure while loading.
    if (probe.exitStatus() != QProcess::NormalExit || (probe.exitCode() != 0 && probe.exitCode() != kProbeNotAnAddIn))
        return fail(error, QStringLiteral("\"%1\" crashed while it was loaded.").arg(shown));
    if (probe.exitCode() != 0)
        return fail(error,
                    QStringLiteral("\"%1\" is not an add-in: %2")
                        .arg(shown, QString::fromLocal8Bit(probe.readAllStandardError()).trimmed()));
    const QByteArray out = probe.readAllStandardOutput();
    if (out.size() > 64 * 1024)
        return fail(error, QStringLiteral("\"%1\" describes itself at too great a length.").arg(shown));
    const QJsonDocument doc = QJsonDocument::fromJson(out.trimmed());
    if (!doc.isObject())
        return fail(error, QStringLiteral("\"%1\" did not describe itself.").arg(shown));
    const QJsonObject o = doc.object();
    AddInProbeInfo found;
    found.name = o.value(QStringLiteral("name")).toString();
    found.version = o.value(QStringLiteral("version")).toInt();
    found.kinds = std::uint32_t(o.value(QStringLiteral("kinds")).toInteger());
    for (const QJsonValue &v : o.value(QStringLiteral("classIds")).toArray()) {
        const auto id = Guid::parse(v.toString());
        if (!id || id->isNull())
            return fail(error, QStringLiteral("\"%1\" names a class id that is not valid.").arg(shown));
        found.classIds.append(*id);
    }
    if (found.name.isEmpty() || found.classIds.isEmpty())
        return fail(error, QStringLiteral("\"%1\" did not describe itself.").arg(shown));
    if (info)
        *info = found;
    return true;
}

HRESULT AddInManager::AddFromFiles(const QStringList &paths, QByteArray *package, AddInProbeInfo *info, QString *error)
{
    Package p;
    AddInProbeInfo first;
    bool haveAddIn = false;
    for (const QString &path : paths) {
        const QFileInfo fi(path);
        QFile file(path);
        if (!isPackageFileName(fi.fileName()) || !file.open(QIODevice::ReadOnly)) {
            fail(error, QStringLiteral("The file \"%1\" cannot be read.").arg(path));
            return E_INVALIDARG;
        }
        PackageFile f {fi.fileName(), 0, file.readAll()};
        if (fi.fileName().endsWith(QLatin1String(".so"), Qt::CaseInsensitive)) {
            AddInProbeInfo probed;
            if (!probeLibrary(path, &probed, error))
                return E_INVALIDARG;
            f.flags = kFileAddIn64;
            if (!haveAddIn) {
                first = probed;
                haveAddIn = true;
            }
        }
        p.files.append(f);
    }
    if (!haveAddIn) {
        fail(error, QStringLiteral("None of the files is an add-in."));
        return E_INVALIDARG;
    }
    p.manifest.name = first.name;
    p.manifest.version = first.version;
    p.manifest.classId = first.classIds.first();
    p.manifest.kinds = first.kinds;
    const QByteArray bytes = writePackage(p, error);
    if (bytes.isEmpty())
        return E_INVALIDARG;
    if (package)
        *package = bytes;
    if (info)
        *info = first;
    return S_OK;
}

HRESULT AddInManager::GetAddInInfo(const QByteArray &package, PackageManifest *manifest, QString *error)
{
    Package p;
    if (!readPackage(package, &p, error))
        return E_VONK_INVALID_FILE;
    if (manifest)
        *manifest = p.manifest;
    return S_OK;
}

HRESULT AddInManager::GetPackageInfo(const QByteArray &package, QList<QPair<QString, std::uint32_t>> *files,
                                     QString *error)
{
    Package p;
    if (!readPackage(package, &p, error))
        return E_VONK_INVALID_FILE;
    if (files) {
        files->clear();
        for (const PackageFile &f : p.files)
            files->append({f.name, f.flags});
    }
    return S_OK;
}

HRESULT AddInManager::ExtractFiles(const QByteArray &package, const QString &folder, QStringList *written,
                                   QString *error)
{
    return extractFiles(package, folder, written, error);
}

} // namespace vonk
