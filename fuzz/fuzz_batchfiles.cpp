// The two files of the program's batch modes: the vault description and the
// set-up data. The first input byte picks the file and whether others may
// read it. Whatever the bytes, the file is gone afterwards; a refused file
// (or a vault description others may read) leaves the context or set-up data
// as it was; what is accepted, written again in the same layout and read
// back, gives the same fields.

#include "fuzz/fuzz_support.h"

#include "admin/batchfiles.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "platform/guid.h"
#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace {

// Both checks put their bytes at one path, which is set once at start-up and is the only state
// kept between inputs. Each fills its target with known values before reading, so that a refusal
// can be shown to have changed nothing. After an accepted read the fields are written out in file
// order and read into a fresh object for comparison.
QString g_path;

void writeFile(const QByteArray &bytes, bool othersMayRead)
{
    QFile f(g_path);
    HS_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    // QFile buffers writes, so the bytes are sure to be in the file only once it is closed.
    f.close();
    // Set explicitly because a new file's mode depends on the umask: 0600, or 0644 when others may
    // read.
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (othersMayRead)
        p |= QFile::ReadGroup | QFile::ReadOther;
    HS_FUZZ_CHECK(f.setPermissions(p));
}

struct Fields
{
    QString vaultName, archiveServer, databaseName, databaseServer, localFolder, dbLoginName, dbLoginPassword, userName,
        userPassword, archiveVersion, description;
    std::uint32_t userId = 0, loginTime = 0;
    std::int32_t archiveVaultId = 0, vaultType = 0;
    bool carried = false;
    Guid guid;
    bool operator==(const Fields &) const = default;
};

// The initialisers go by position and must follow the declaration order of Fields; two swapped
// strings would still compile.
Fields fieldsOf(const VaultInfo &v)
{
    return {v.m_vaultName,   v.m_archiveServer,   v.m_databaseName, v.m_databaseServer, v.m_localFolder,
            v.m_dbLoginName, v.m_dbLoginPassword, v.m_userName,     v.m_userPassword,   v.m_archiveVersion,
            v.m_description, v.m_userId,          v.m_loginTime,    v.m_archiveVaultId, std::int32_t(v.m_vaultType),
            v.m_carried,     v.m_vaultGuid};
}

// Sets only a sample; the caller compares all of Fields, so the rest are held to their starting
// values.
void fillKnown(VaultInfo &v)
{
    v.m_vaultName = QStringLiteral("Kept vault");
    v.m_databaseName = QStringLiteral("kept_db");
    v.m_userId = 77;
    v.m_carried = false;
    v.m_vaultGuid = *Guid::parseBraced(u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

// The order of the writes is the file layout. Unsigned values pass through int32 with their bits
// kept, so 0xFFFFFFFF is written as -1.
QByteArray vaultInfoBytes(const Fields &f, std::int32_t rightMask)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeString(f.vaultName);
    w.writeString(f.archiveServer);
    w.writeString(f.databaseName);
    w.writeString(f.databaseServer);
    w.writeString(f.localFolder);
    w.writeInt32(std::int32_t(f.userId));
    w.writeString(f.dbLoginName);
    w.writeString(f.dbLoginPassword);
    w.writeString(f.userName);
    w.writeString(f.userPassword);
    w.writeInt32(f.archiveVaultId);
    w.writeUInt8(f.carried ? 1 : 0);
    w.writeInt32(rightMask);
    w.writeInt32(std::int32_t(f.loginTime));
    w.writeString(f.guid.toString());
    w.writeString(f.archiveVersion);
    w.writeString(f.description);
    w.writeInt32(f.vaultType);
    return out;
}

void vaultInfo(const QByteArray &bytes, bool othersMayRead)
{
    writeFile(bytes, othersMayRead);
    VaultInfo v;
    fillKnown(v);
    const Fields before = fieldsOf(v);
    const HRESULT hr = ghReadVaultInfo(g_path, v);
    HS_FUZZ_CHECK(!QFile::exists(g_path));
    // Holds whatever the bytes are, so even a well-formed description must be refused here and
    // goes on to the unchanged check below.
    if (othersMayRead)
        HS_FUZZ_CHECK(hr == E_ACCESSDENIED);
    if (hr != S_OK) {
        HS_FUZZ_CHECK(hr == E_FAIL || hr == E_ACCESSDENIED);
        HS_FUZZ_CHECK(fieldsOf(v) == before);
        return;
    }
    HS_FUZZ_CHECK(v.m_rights.GetCount() == 0);
    const Fields read = fieldsOf(v);
    // The mask is not in Fields and so is not compared. The file must be private this time, or the
    // second read would be denied.
    writeFile(vaultInfoBytes(read, 0x7FFF), false);
    VaultInfo again;
    HS_FUZZ_CHECK(ghReadVaultInfo(g_path, again) == S_OK);
    HS_FUZZ_CHECK(!QFile::exists(g_path));
    HS_FUZZ_CHECK(fieldsOf(again) == read);
}

void setupData(const QByteArray &bytes, bool othersMayRead)
{
    writeFile(bytes, othersMayRead);
    SetupData s;
    s.firstText = QStringLiteral("kept");
    s.files = QStringList {QStringLiteral("/kept/file.vxp")};
    const HRESULT hr = ghReadSetupData(g_path, s);
    HS_FUZZ_CHECK(!QFile::exists(g_path));
    if (hr != S_OK) {
        HS_FUZZ_CHECK(hr == E_FAIL);
        // isNull() is stricter than a comparison with an empty string: a refused read may not even
        // assign an empty secondText.
        HS_FUZZ_CHECK(s.firstText == QStringLiteral("kept") && s.secondText.isNull()
                      && s.files == QStringList {QStringLiteral("/kept/file.vxp")});
        return;
    }
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeString(s.firstText);
    w.writeString(s.secondText);
    w.writeInt32(std::int32_t(s.files.size()));
    for (const QString &file : std::as_const(s.files))
        w.writeString(file);
    writeFile(out, false);
    SetupData again;
    HS_FUZZ_CHECK(ghReadSetupData(g_path, again) == S_OK);
    HS_FUZZ_CHECK(again.firstText == s.firstText && again.secondText == s.secondText && again.files == s.files);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Static, because the destructor removes the directory: a local one would be gone before the
    // first input. The X's become a unique suffix, so parallel runs do not share a file.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hs-fuzz-batchfiles-XXXXXX"));
    g_path = dir.path() + QStringLiteral("/batch.dat");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    std::size_t n = 0;
    const std::uint8_t *rest = in.rest(&n);
    const QByteArray bytes(reinterpret_cast<const char *>(rest), qsizetype(n));
    // Bit 0 picks the file and bit 1 the permissions: mode 3 is set-up data others may read, mode
    // 0 a private vault description.
    if (mode & 1)
        setupData(bytes, (mode & 2) != 0);
    else
        vaultInfo(bytes, (mode & 2) != 0);
    return 0;
}
