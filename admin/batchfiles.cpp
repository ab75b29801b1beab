#include "admin/batchfiles.h"

#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "platform/guid.h"
#include "platform/hresult_codes.h"
#include "platform/paths.h"

#include <QFile>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The holder of a batch file: removes the file when it ends.
class TempFile
{
public:
    explicit TempFile(const QString &path) : m_file(path) {}
    ~TempFile()
    {
        m_file.close();
        m_file.remove();
    }
    QFile &file() { return m_file; }

private:
    QFile m_file;
};

// True when the open file is a regular file owned by the user with no
// permission bits for the group or others. Checked on the open file, so the
// check and the read see the same file.
bool isOwnerOnly(const QFile &file)
{
    struct stat info
    {
    };
    return ::fstat(file.handle(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

} // namespace

HRESULT ghReadVaultInfo(const QString &path, VaultInfo &vault)
{
    TempFile holder(path);
    if (!holder.file().open(QIODevice::ReadOnly))
        return E_FAIL;
    if (!isOwnerOnly(holder.file()))
        return E_ACCESSDENIED;
    hs::ArchiveReader in(&holder.file());
    VaultInfo read;
    std::int32_t userId = 0, vaultId = 0, rightMask = 0, loginTime = 0, vaultType = 0;
    std::uint8_t carried = 0;
    QString guidText;
    const bool ok = in.readString(read.m_vaultName) && in.readString(read.m_archiveServer)
        && in.readString(read.m_databaseName) && in.readString(read.m_databaseServer)
        && in.readString(read.m_localFolder) && in.readInt32(userId) && in.readString(read.m_dbLoginName)
        && in.readString(read.m_dbLoginPassword) && in.readString(read.m_userName) && in.readString(read.m_userPassword)
        && in.readInt32(vaultId) && in.readUInt8(carried) && in.readInt32(rightMask) && in.readInt32(loginTime)
        && in.readString(guidText) && in.readString(read.m_archiveVersion) && in.readString(read.m_description)
        && in.readInt32(vaultType);
    if (!ok)
        return E_FAIL;
    vault.m_vaultName = read.m_vaultName;
    vault.m_archiveServer = read.m_archiveServer;
    vault.m_databaseName = read.m_databaseName;
    vault.m_databaseServer = read.m_databaseServer;
    vault.m_localFolder = read.m_localFolder;
    vault.m_userId = std::uint32_t(userId);
    vault.m_dbLoginName = read.m_dbLoginName;
    vault.m_dbLoginPassword = read.m_dbLoginPassword;
    vault.m_userName = read.m_userName;
    vault.m_userPassword = read.m_userPassword;
    vault.m_archiveVaultId = vaultId;
    vault.m_carried = carried != 0;
    vault.m_loginTime = std::uint32_t(loginTime);
    // A GUID text that cannot be converted leaves the id as it was.
    if (const auto guid = Guid::parseBraced(guidText))
        vault.m_vaultGuid = *guid;
    vault.m_archiveVersion = read.m_archiveVersion;
    vault.m_description = read.m_description;
    vault.m_vaultType = ZefVaultType(vaultType);
    return S_OK;
}

HRESULT ghReadSetupData(const QString &path, SetupData &setup)
{
    TempFile holder(path);
    if (!holder.file().open(QIODevice::ReadOnly))
        return E_FAIL;
    hs::ArchiveReader in(&holder.file());
    SetupData read;
    std::int32_t count = 0;
    if (!in.readString(read.firstText) || !in.readString(read.secondText) || !in.readInt32(count) || count < 0)
        return E_FAIL;
    // Every path takes at least one byte: a count above what is left is bad.
    if (count > in.remaining())
        return E_FAIL;
    for (std::int32_t i = 0; i < count; ++i) {
        QString file;
        if (!in.readString(file))
            return E_FAIL;
        read.files.append(file);
    }
    setup = read;
    return S_OK;
}

namespace {

// A password is one line; a longer "line" is not a password file.
constexpr qint64 kMaxPasswordBytes = 4096;

QString firstLine(const QByteArray &bytes)
{
    QByteArray line = bytes;
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// A password in the arguments can be read by every user of the computer
// while the program runs (a run takes one such argument).
void warnOfCommandLinePassword()
{
    std::fputs("Warning: a password given on the command line can be read by every user of this computer. "
               "Pass \"-\" to read it from standard input, or \"@FILE\" to read it from a file only you can read.\n",
               stderr);
    std::fflush(stderr);
}

} // namespace

HRESULT ghResolvePassword(const QString &argument, QString &password, QIODevice *standardInput)
{
    if (argument == QLatin1String("-")) {
        QFile stdinFile;
        QIODevice *in = standardInput;
        if (!in) {
            if (!stdinFile.open(stdin, QIODevice::ReadOnly))
                return E_FAIL;
            in = &stdinFile;
        }
        const QByteArray line = in->readLine(kMaxPasswordBytes);
        if (line.isEmpty())
            return E_FAIL;
        password = firstLine(line);
        return S_OK;
    }
    if (argument.startsWith(QLatin1String("@@"))) {
        warnOfCommandLinePassword();
        password = argument.mid(1);
        return S_OK;
    }
    if (argument.startsWith(QLatin1Char('@'))) {
        QFile file(argument.mid(1));
        if (!file.open(QIODevice::ReadOnly))
            return E_VONK_FILE_NOT_FOUND;
        if (!isOwnerOnly(file))
            return E_ACCESSDENIED;
        password = firstLine(file.read(kMaxPasswordBytes));
        return S_OK;
    }
    warnOfCommandLinePassword();
    password = argument;
    return S_OK;
}
