/*
 * Builds and reads add-in packages, and finds out what a library is by letting a separate probe
 * program load it. AddFromFiles sends each library through probeLibrary, takes the manifest from
 * the first add-in found and has writePackage produce the bytes. The other AddInManager methods
 * work on finished package bytes and start no probe. The probe's path and time limit are shared by
 * the whole process and read without a lock, so set them before probing starts.
 */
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

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vonk {

namespace {

// An empty path selects the default, vonkprobe in ownFolder.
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
    // dladdr finds the module that contains this function, so code linked into a shared library
    // gets that library's folder, not the program's.
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

// Returns false so that a failing function can report and return in one statement.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

void setProbeProgram(const QString &path) { probeProgram() = path; }
void setProbeTimeout(std::chrono::milliseconds timeout) { probeTimeout() = timeout; }

// "Tool.SO" counts as a library, "tool.so.1" does not.
bool isLibraryFileName(const QString &name) { return name.endsWith(QLatin1String(".so"), Qt::CaseInsensitive); }

// Runs the probe on one library and turns its JSON answer into an AddInProbeInfo. The code tells a
// file that is no add-in from one that failed or is malformed, a difference AddFromFiles depends
// on. On failure info is left untouched.
bool probeLibrary(const QString &library, AddInProbeInfo *info, QString *error, HRESULT *code)
{
    const auto failWith = [&](HRESULT hr, const QString &text) {
        if (code)
            *code = hr;
        return setError(error, text);
    };
    const QString program = probeProgram().isEmpty() ? ownFolder() + QStringLiteral("/vonkprobe") : probeProgram();
    const QString shown = QFileInfo(library).fileName();
    // The answer comes over a pipe of its own: the library may print what it
    // likes on standard output without being taken for the probe.
    int fds[2] = {-1, -1};
    // Close-on-exec keeps other child processes from inheriting the write end; a copy held there
    // would delay the end of file the loop below waits for.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return failWith(E_FAIL, QStringLiteral("The add-in probe cannot be started."));
    const int readEnd = fds[0];
    const int writeEnd = fds[1];
    QProcess probe;
    probe.setProgram(program);
    probe.setArguments(
        {QStringLiteral("--report-fd"), QString::number(writeEnd), QFileInfo(library).absoluteFilePath()});
    probe.setStandardOutputFile(QProcess::nullDevice());
    // Runs in the child before the probe program is executed, so the write end stays open there
    // under the number passed as argument.
    probe.setChildProcessModifier([writeEnd] { ::fcntl(writeEnd, F_SETFD, 0); });
    probe.start();
    ::close(writeEnd);
    if (!probe.waitForStarted()) {
        ::close(readEnd);
        return failWith(E_FAIL, QStringLiteral("The add-in probe \"%1\" cannot be started.").arg(program));
    }
    // Read while the probe runs, so that a long answer cannot block it; the
    // answer is capped.
    constexpr qsizetype kMaxAnswer = 256 * 1024;
    QByteArray answer;
    bool tooLong = false;
    QElapsedTimer clock;
    clock.start();
    bool eof = false;
    // Ends at end of file, on a poll error or when the time is up; the last two leave eof false
    // and are reported as a timeout.
    while (!eof) {
        const qint64 left = probeTimeout().count() - clock.elapsed();
        if (left <= 0)
            break;
        pollfd p {readEnd, POLLIN, 0};
        // Waits in slices of at most 100 ms: with 250 ms left it waits 100, with 40 left it waits
        // 40.
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left, 100)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            eof = true;
            break;
        }
        // Past the cap the data is still read but dropped, so the probe is not stuck on a full
        // pipe. With 260000 bytes held, another 4096 make 264096, above 262144.
        if (answer.size() + n > kMaxAnswer)
            tooLong = true;
        else
            answer.append(buffer, n);
    }
    ::close(readEnd);
    // Reading and exiting share one time limit: after 9400 of 10000 ms, 600 remain. The minimum of
    // 1 matters because waitForFinished takes -1 as no limit.
    const qint64 left = std::max<qint64>(probeTimeout().count() - clock.elapsed(), 1);
    if (!eof || !probe.waitForFinished(int(left))) {
        probe.kill();
        probe.waitForFinished();
        return failWith(E_FAIL, QStringLiteral("Loading \"%1\" did not finish in time.").arg(shown));
    }
    if (tooLong)
        return failWith(E_VONK_INVALID_FILE,
                        QStringLiteral("\"%1\" describes itself at too great a length.").arg(shown));
    // Only a probe that ended normally after its whole answer counts; any
    // other end (a signal, or a library that ended the process with whatever
    // status) is a failure while loading.
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &parse);
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0 || parse.error != QJsonParseError::NoError
        || !doc.isObject())
        return failWith(E_FAIL, QStringLiteral("\"%1\" failed while it was loaded.").arg(shown));
    const QJsonObject o = doc.object();
    const QString reason = o.value(QStringLiteral("reason")).toString().left(1024);
    // A malformed add-in is told apart first; otherwise "module" decides between the two codes for
    // a library that is no add-in.
    if (!o.value(QStringLiteral("addIn")).toBool()) {
        if (o.value(QStringLiteral("invalid")).toBool())
            return failWith(E_VONK_INVALID_FILE, QStringLiteral("\"%1\" is not a sound add-in: %2").arg(shown, reason));
        return failWith(o.value(QStringLiteral("module")).toBool() ? E_VONK_NOT_AN_ADDIN_DLL : E_VONK_NOT_A_COM_DLL,
                        QStringLiteral("\"%1\" is not an add-in: %2").arg(shown, reason));
    }
    AddInProbeInfo found;
    found.name = o.value(QStringLiteral("name")).toString();
    found.version = o.value(QStringLiteral("version")).toInt();
    found.kinds = std::uint32_t(o.value(QStringLiteral("kinds")).toInteger());
    found.company = o.value(QStringLiteral("company")).toString();
    found.description = o.value(QStringLiteral("description")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("classIds")).toArray()) {
        // One bad or null id rejects the whole library.
        const auto id = Guid::parse(v.toString());
        if (!id || id->isNull())
            return failWith(E_VONK_INVALID_FILE,
                            QStringLiteral("\"%1\" names a class id that is not valid.").arg(shown));
        found.classIds.append(*id);
    }
    for (const QJsonValue &v : o.value(QStringLiteral("commands")).toArray()) {
        const QJsonObject c = v.toObject();
        found.commands.append({c.value(QStringLiteral("id")).toInt(), c.value(QStringLiteral("menuText")).toString(),
                               c.value(QStringLiteral("statusText")).toString(),
                               c.value(QStringLiteral("flags")).toInt()});
    }
    // AddFromFiles takes the first class id without checking, so an empty list must not get past
    // this point.
    if (found.name.isEmpty() || found.classIds.isEmpty())
        return failWith(E_VONK_INVALID_FILE, QStringLiteral("\"%1\" did not describe itself.").arg(shown));
    if (info)
        *info = found;
    if (code)
        *code = S_VONK_64BIT_ADDIN;
    return true;
}

// The order of paths matters: with add-ins a.so and b.so, both are flagged as add-ins but the
// manifest describes a.so. The outputs are set only on success. Go by the result, not the error
// text, since a library packed as data may leave its probe message there.
HRESULT AddInManager::AddFromFiles(const QStringList &paths, QByteArray *package, AddInProbeInfo *info, QString *error)
{
    Package p;
    AddInProbeInfo first;
    bool haveAddIn = false;
    for (const QString &path : paths) {
        const QFileInfo fi(path);
        QFile file(path);
        if (!isPackageFileName(fi.fileName()) || !file.open(QIODevice::ReadOnly)) {
            setError(error, QStringLiteral("The file \"%1\" cannot be read.").arg(path));
            return E_INVALIDARG;
        }
        PackageFile f {fi.fileName(), 0, file.readAll()};
        if (isLibraryFileName(fi.fileName())) {
            AddInProbeInfo probed;
            HRESULT probe = S_OK;
            if (!probeLibrary(path, &probed, error, &probe)) {
                // A library that is no add-in travels as a data file.
                if (probe == E_VONK_NOT_A_COM_DLL || probe == E_VONK_NOT_AN_ADDIN_DLL) {
                    p.files.append(f);
                    continue;
                }
                // A timeout, a crash or a malformed add-in stops the whole package instead of
                // being packed as data.
                return E_INVALIDARG;
            }
            f.flags = kFileAddIn64;
            if (!haveAddIn) {
                first = probed;
                haveAddIn = true;
            }
        }
        p.files.append(f);
    }
    if (!haveAddIn) {
        setError(error, QStringLiteral("None of the files is an add-in."));
        return E_INVALIDARG;
    }
    p.manifest.name = first.name;
    p.manifest.version = first.version;
    p.manifest.classId = first.classIds.first();
    p.manifest.kinds = first.kinds;
    p.manifest.company = first.company;
    p.manifest.description = first.description;
    p.manifest.commands = first.commands;
    // Empty bytes mean that writing failed.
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

// The caller's list is cleared only once the package has been read, so a failure leaves it as it
// was.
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
