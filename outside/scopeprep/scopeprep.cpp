/*
 * Makes one local view of a vault for the whole computer: a folder, an entry in the machine's
 * vault list and two marker files. run() checks the arguments and the account, reads the
 * description file, removes it and passes the fields to attachShared(), which takes back its own
 * steps when a later one fails. The writer and the reader of the description file match values by
 * position alone, so a change to one needs the same change in the other. Failures travel as an
 * HRESULT with a text, which run() prints as one line.
 */
#include "outside/scopeprep/scopeprep.h"

#include "shared/infra/archive.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace scopeprep {

namespace {

// Written to desktop.ini; the test compares the same literal, so the two change together.
constexpr char kShellExtensionClsid[] = "{0BD8E793-D371-11D1-B0B5-0060972919D7}";
// Every account may read and enter the view, only root may change it.
constexpr mode_t kFolderMode = 0755;
// This is 0644: the owner writes, everyone reads.
const QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// An error of 0 would convert to S_OK and make a failure look like success, so EIO takes its
// place. EACCES (13) gives 0x8007000D.
HRESULT errnoResult(int error) { return HRESULT_FROM_WIN32(DWORD(error ? error : EIO)); }

// "/srv/view//" becomes "/srv/view", while "/" alone stays as it is. attachShared() adds one slash
// for ShellRoot, which would otherwise be doubled.
QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The account that asked for the view: the one that called sudo, else root.
QString attachingUser()
{
    const QString sudoUser = qEnvironmentVariable("SUDO_USER");
    if (!sudoUser.isEmpty())
        return sudoUser;
    const QString user = qEnvironmentVariable("USER");
    // With neither variable set the numeric user id is used, "0" for root.
    return user.isEmpty() ? QString::number(::geteuid()) : user;
}

bool writeIni(const QString &path, const QList<QPair<QString, QList<QPair<QString, QString>>>> &sections)
{
    QByteArray text;
    for (const auto &section : sections) {
        text += '[' + section.first.toUtf8() + "]\n";
        for (const auto &entry : section.second)
            text += entry.first.toUtf8() + '=' + entry.second.toUtf8() + '\n';
    }
    // QSaveFile writes to a temporary file and commit() renames it into place, so nobody reads
    // half a file. A failed write makes commit() return false, which is why write() is not checked
    // by itself. The mode is set last, on the finished file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return file.commit() && QFile::setPermissions(path, kFileMode);
}

// A vault name becomes one folder name and one key name.
bool isPlainName(const QString &name)
{
    // A separator or a dot name could lead to another place than the one key meant; the backslash
    // parts registry keys. Control characters include the line break, which would split the
    // Comment line of .directory.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// Undoes a view made halfway. Results are ignored, because the caller reports the failure that led
// here.
void removeView(const QString &folder, const QString &vaultName, bool entryMade)
{
    if (entryMade) {
        Registry list;
        if (list.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\Databases"), KEY_ALL_ACCESS,
                        false))
            list.mbDeleteKeyTree(vaultName);
    }
    // The marker files go before the folder, since rmdir removes only an empty one. A folder
    // holding anything else stays.
    QFile::remove(folder + QStringLiteral("/desktop.ini"));
    QFile::remove(folder + QStringLiteral("/.directory"));
    ::rmdir(QFile::encodeName(folder).constData());
}

} // namespace

// Writes eighteen values in a fixed order. Those a view does not need are written as zero or
// empty, so that the later ones keep their places for the reader.
HRESULT writeVaultDescription(const QString &path, const VaultDescription &vault)
{
    // The archive is built in memory first, so an error there leaves a file already at the path
    // untouched.
    QByteArray bytes;
    hs::ArchiveWriter out(&bytes);
    out.writeString(vault.vaultName);
    out.writeString(vault.archiveServer);
    out.writeString(vault.databaseName);
    out.writeString(vault.databaseServer);
    out.writeString(vault.localFolder);
    out.writeInt32(0); // user id
    out.writeString(QString()); // database login
    out.writeString(QString()); // its password: never written
    out.writeString(QString()); // user name
    out.writeString(QString()); // user password: never written
    out.writeInt32(vault.archivePort);
    out.writeUInt8(0); // replicated
    out.writeInt32(0); // rights
    out.writeInt32(0); // login time
    out.writeString(vault.vaultId.toString().toUpper());
    out.writeString(vault.archiveVersion);
    out.writeString(vault.description);
    out.writeInt32(0);
    if (!out.ok())
        return E_FAIL;
    QFile file(path);
    // The mode is narrowed while the file is still empty, before any field is written to it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return errnoResult(errno);
    return file.write(bytes) == bytes.size() && file.flush() ? S_OK : errnoResult(errno);
}

// Fields are read into a local copy that is assigned only at the end, so after a failure the
// caller's `vault` is unchanged.
HRESULT readVaultDescription(const QString &path, VaultDescription &vault)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return E_FAIL;
    hs::ArchiveReader in(&file);
    VaultDescription read;
    QString ignored, guidText;
    std::int32_t number = 0;
    std::uint8_t flag = 0;
    // The chain stops at the first value that cannot be read, so a file cut short fails as a
    // whole. The skipped values share a few variables but must still be read to reach the next
    // field.
    const bool ok = in.readString(read.vaultName) && in.readString(read.archiveServer)
        && in.readString(read.databaseName) && in.readString(read.databaseServer) && in.readString(read.localFolder)
        && in.readInt32(number) && in.readString(ignored) && in.readString(ignored) && in.readString(ignored)
        && in.readString(ignored) && in.readInt32(read.archivePort) && in.readUInt8(flag) && in.readInt32(number)
        && in.readInt32(number) && in.readString(guidText) && in.readString(read.archiveVersion)
        && in.readString(read.description) && in.readInt32(number);
    ignored.fill(QChar(0));
    if (!ok)
        return E_FAIL;
    // A text that is no GUID leaves the id at its default and does not fail the read.
    if (const auto guid = Guid::parseBraced(guidText))
        read.vaultId = *guid;
    vault = read;
    return S_OK;
}

QString notAdministratorText()
{
    return QStringLiteral("Only the computer's administrator (root) can make a view for all users of this computer.");
}

HRESULT attachShared(const VaultDescription &vault, QString &error)
{
    // The checks that change nothing come first; after them the order is folder, list entry,
    // marker files.
    if (::geteuid() != 0) {
        error = notAdministratorText();
        return E_ACCESSDENIED;
    }
    const QString folder = withoutTrailingSeparators(vault.localFolder);
    if (!isPlainName(vault.vaultName) || !QFileInfo(folder).isAbsolute()) {
        error = QStringLiteral("The vault description names no vault or no absolute view folder.");
        return E_INVALIDARG;
    }
    // mkdir also fails when the folder is already there. Past this point the folder is therefore
    // one made by this call, and removeView() cannot hit an older view.
    if (::mkdir(QFile::encodeName(folder).constData(), kFolderMode) != 0) {
        // Kept at once, because building the text may change errno.
        const int saved = errno;
        error = QStringLiteral("Could not make the folder '%1'.").arg(folder);
        return errnoResult(saved);
    }
    // mkdir's mode is narrowed by the umask.
    ::chmod(QFile::encodeName(folder).constData(), kFolderMode);

    SettingsLight settings;
    Registry entry;
    // True only if the key was opened and all five values were set; the first failure ends the
    // chain.
    const bool entryMade =
        settings.mbOpenVaultKey(vault.vaultName, entry, nullptr, true,
                                SettingsLight::MachineListOnly | SettingsLight::ReadAccess | SettingsLight::WriteAccess)
        && entry.mbSetString(QStringLiteral("ShellRoot"), folder + QLatin1Char('/'))
        && entry.mbSetString(QStringLiteral("DbName"), vault.databaseName)
        && entry.mbSetString(QStringLiteral("DbServer"), vault.databaseServer)
        && entry.mbSetString(QStringLiteral("ServerLoc"), vault.archiveServer)
        && entry.mbSetDword(QStringLiteral("ServerPort"), DWORD(vault.archivePort));
    // Closed before removeView() may delete the key.
    entry.mvClose();
    if (!entryMade) {
        // The key may exist with only some of its values, so it is removed along with the folder.
        removeView(folder, vault.vaultName, true);
        error = QStringLiteral("Could not enter the vault in the computer's vault list.");
        return E_FVC_CANT_WRITE_TO_REGISTRY;
    }
    // ViewID is new for each view, while VaultID is the one from the description. AttachedFrom
    // joins server and port, as in "arc1:3030".
    const QList<QPair<QString, QString>> velmora = {
        {QStringLiteral("ViewID"), Guid::create().toString().toUpper()},
        {QStringLiteral("VaultID"), vault.vaultId.toString().toUpper()},
        {QStringLiteral("AttachedBy"), attachingUser()},
        {QStringLiteral("AttachedFrom"), QStringLiteral("%1:%2").arg(vault.archiveServer).arg(vault.archivePort)}};
    if (!writeIni(
            folder + QStringLiteral("/desktop.ini"),
            {{QStringLiteral(".ShellClassInfo"), {{QStringLiteral("CLSID"), QLatin1String(kShellExtensionClsid)}}},
             {QStringLiteral("Velmora"), velmora}})
        || !writeIni(folder + QStringLiteral("/.directory"),
                     {{QStringLiteral("Desktop Entry"),
                       {{QStringLiteral("Icon"), QStringLiteral("folder-remote")},
                        {QStringLiteral("Comment"), vault.vaultName}}}})) {
        // Saved before removeView(), whose own calls may overwrite errno.
        const int saved = errno;
        removeView(folder, vault.vaultName, true);
        error = QStringLiteral("Could not write the marker files of the view.");
        return errnoResult(saved);
    }
    return S_OK;
}

int run(const QStringList &arguments)
{
    // Returns the exit status 1, so that each refusal in run() is a single return statement.
    const auto fail = [](HRESULT hr, const QString &text) {
        std::fprintf(
            stderr, "%s\n",
            qPrintable(hs::format(QStringLiteral("0x%08X %s: %s"), std::uint32_t(hr), ErrCode(hr).moGetName(), text)));
        return 1;
    };
    // compare() gives 0 for a match, so any other value is a wrong switch. Case does not matter:
    // "/ATTACH_TO_VAULT_SHARED" is accepted too.
    if (arguments.size() != 2
        || arguments.first().compare(QString::fromUtf16(kAttachSharedSwitch), Qt::CaseInsensitive))
        return fail(E_INVALIDARG, QStringLiteral("Usage: Scopeprep /attach_to_vault_shared <vault description file>"));
    // Without the rights nothing is read or made.
    if (::geteuid() != 0)
        return fail(E_ACCESSDENIED, notAdministratorText());
    // Only a regular file (not a link to another) is read, and only a file
    // read as a vault description is removed: the program runs as root, and
    // the path comes from its command line.
    const QString path = arguments.at(1);
    struct stat st
    {
    };
    VaultDescription vault;
    const HRESULT read = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
        ? readVaultDescription(path, vault)
        : E_FAIL;
    if (FAILED(read))
        return fail(read, QStringLiteral("The vault description file cannot be read."));
    // The file was left for this program: it goes once read.
    QFile::remove(path);
    // The description file is already gone here, so another try after a failed attach needs a new
    // one.
    QString error;
    const HRESULT hr = attachShared(vault, error);
    return FAILED(hr) ? fail(hr, error) : 0;
}

} // namespace scopeprep
