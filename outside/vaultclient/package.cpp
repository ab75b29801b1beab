/*
 * Turns a Package into one checksummed byte string, reads such bytes back and writes the files
 * they hold to disk. Writer and reader walk the same field order and share the same limits, so a
 * change of layout has to be made in both. readPackage is the gate: extractFiles and
 * unpackVerified go through it before they touch a folder. unpackVerified first compares the whole
 * package with a digest from its caller, then picks the library, prepares its cache folder and
 * hands the bytes to extractFiles.
 */
#include "outside/vaultclient/package.h"

#include "platform/hresult_codes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>

#include <openssl/evp.h>

namespace vonk {

namespace {

constexpr char kMagic[4] = {'V', 'A', 'F', 'K'};
constexpr std::uint16_t kVersion = 1;
// The limits bind both sides: the writer refuses what the reader would not accept.
constexpr std::uint32_t kMaxManifest = 64 * 1024;
constexpr std::uint32_t kMaxFiles = 256;
constexpr std::uint32_t kMaxCommands = 256;
constexpr std::uint64_t kMaxFileSize = 256ull * 1024 * 1024;
// Digests are stored as 32 raw bytes; only sha256Hex gives the 64-character text form.
constexpr int kDigest = 32;

// Gives an empty array when hashing fails. That never equals a stored 32-byte digest, so the
// comparisons in readPackage then refuse the package.
QByteArray sha256(const QByteArray &bytes)
{
    QByteArray out(kDigest, '\0');
    unsigned int len = 0;
    if (!EVP_Digest(bytes.constData(), size_t(bytes.size()), reinterpret_cast<unsigned char *>(out.data()), &len,
                    EVP_sha256(), nullptr)
        || len != kDigest)
        return QByteArray();
    return out;
}

// T sets the field's width in the file, so callers name it outright: put<std::uint16_t> writes two
// bytes, while a deduced int would write four.
template <typename T> void put(QByteArray &out, T value)
{
    char buf[sizeof(T)];
    qToLittleEndian(value, buf);
    out.append(buf, sizeof(T));
}

// A bounds-checked reader over the package bytes.
class Reader
{
public:
    // Keeps a reference, so the bytes must outlive the reader. The end may lie before the end of
    // the bytes; readPackage uses this to keep the closing digest out of reach.
    explicit Reader(const QByteArray &bytes, qsizetype end) : m_bytes(bytes), m_end(end) {}
    template <typename T> bool get(T &value)
    {
        // Compares with what is left instead of adding to the position, which cannot overflow.
        // With the end at 100 and the position at 97, a four-byte number finds only 3 bytes and is
        // refused, and the position stays put.
        if (m_end - m_pos < qsizetype(sizeof(T)))
            return false;
        value = qFromLittleEndian<T>(m_bytes.constData() + m_pos);
        m_pos += sizeof(T);
        return true;
    }
    bool take(qsizetype n, QByteArray &out)
    {
        if (n < 0 || m_end - m_pos < n)
            return false;
        out = m_bytes.mid(m_pos, n);
        m_pos += n;
        return true;
    }
    bool atEnd() const { return m_pos == m_end; }

private:
    const QByteArray &m_bytes;
    qsizetype m_end;
    qsizetype m_pos = 0;
};

// Always false, so a bool function can report and return in one statement; functions with another
// result type ignore the value. A null error drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

QByteArray sha256Hex(const QByteArray &bytes) { return sha256(bytes).toHex(); }

bool isPackageFileName(const QString &name)
{
    // Refusing a leading point also rules out "." and "..".
    if (name.isEmpty() || name.size() > 255 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    // The length field counts UTF-8 bytes, not characters: 200 letters of two bytes each pass the
    // first test but make 400 bytes and are refused here.
    return name.toUtf8().size() <= 255;
}

QByteArray writePackage(const Package &package, QString *error)
{
    if (package.files.size() > qsizetype(kMaxFiles)) {
        fail(error, QStringLiteral("A package holds at most %1 files.").arg(kMaxFiles));
        return QByteArray();
    }
    QJsonObject m;
    m.insert(QStringLiteral("name"), package.manifest.name);
    m.insert(QStringLiteral("version"), package.manifest.version);
    m.insert(QStringLiteral("classId"), package.manifest.classId.toString());
    m.insert(QStringLiteral("company"), package.manifest.company);
    m.insert(QStringLiteral("description"), package.manifest.description);
    m.insert(QStringLiteral("kinds"), qint64(package.manifest.kinds));
    if (package.manifest.commands.size() > qsizetype(kMaxCommands)) {
        fail(error, QStringLiteral("An add-in offers at most %1 commands.").arg(kMaxCommands));
        return QByteArray();
    }
    QJsonArray commands;
    for (const PackageCommand &c : package.manifest.commands)
        commands.append(QJsonObject {{QStringLiteral("id"), c.id},
                                     {QStringLiteral("menuText"), c.menuText},
                                     {QStringLiteral("statusText"), c.statusText},
                                     {QStringLiteral("flags"), c.flags}});
    // An empty list is left out of the manifest; the reader takes the missing member as an empty
    // list.
    if (!commands.isEmpty())
        m.insert(QStringLiteral("commands"), commands);
    const QByteArray manifest = QJsonDocument(m).toJson(QJsonDocument::Compact);
    // Measured on the encoded JSON, so escapes, member names and multi-byte characters count
    // towards the limit.
    if (manifest.size() > qsizetype(kMaxManifest)) {
        fail(error, QStringLiteral("The add-in's description is too long."));
        return QByteArray();
    }
    QByteArray out;
    out.append(kMagic, 4);
    put<std::uint16_t>(out, kVersion);
    put<std::uint16_t>(out, 0);
    put<std::uint32_t>(out, std::uint32_t(manifest.size()));
    out.append(manifest);
    put<std::uint32_t>(out, std::uint32_t(package.files.size()));
    for (const PackageFile &f : package.files) {
        if (!isPackageFileName(f.name)) {
            fail(error, QStringLiteral("\"%1\" cannot be a file name in a package.").arg(f.name));
            return QByteArray();
        }
        if (std::uint64_t(f.data.size()) > kMaxFileSize) {
            fail(error, QStringLiteral("\"%1\" is too large for a package.").arg(f.name));
            return QByteArray();
        }
        const QByteArray name = f.name.toUtf8();
        put<std::uint16_t>(out, std::uint16_t(name.size()));
        out.append(name);
        put<std::uint32_t>(out, f.flags);
        put<std::uint64_t>(out, std::uint64_t(f.data.size()));
        out.append(sha256(f.data));
        out.append(f.data);
    }
    // The digest is computed before append changes the array, so it covers everything from the
    // magic to the last file's content.
    out.append(sha256(out));
    return out;
}

bool readPackage(const QByteArray &bytes, Package *out, QString *error)
{
    // The smallest package has 16 bytes of fixed fields (4 + 2 + 2 + 4 + 4, with an empty manifest
    // and no files) and the 32-byte digest. The size is tested first so that memcmp has four bytes
    // to read.
    if (bytes.size() < 16 + kDigest || std::memcmp(bytes.constData(), kMagic, 4) != 0)
        return fail(error, QStringLiteral("The file is not an add-in package."));
    // In a package of 200 bytes the body is the first 168 and the digest the last 32.
    const qsizetype body = bytes.size() - kDigest;
    if (sha256(bytes.left(body)) != bytes.mid(body))
        return fail(error, QStringLiteral("The add-in package is damaged (its check sum does not match)."));
    Reader r(bytes, body);
    QByteArray skip;
    std::uint16_t version = 0, zero = 0;
    std::uint32_t manifestLength = 0, count = 0;
    // The magic was compared above; this only moves the reader past it.
    r.take(4, skip);
    if (!r.get(version) || !r.get(zero) || version != kVersion)
        return fail(error, QStringLiteral("The add-in package has a format this program does not read."));
    QByteArray manifestBytes;
    if (!r.get(manifestLength) || manifestLength > kMaxManifest || !r.take(manifestLength, manifestBytes))
        return fail(error, QStringLiteral("The add-in package's description is damaged."));
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(manifestBytes, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return fail(error, QStringLiteral("The add-in package's description is damaged."));
    const QJsonObject m = doc.object();
    Package p;
    // A missing member or one of the wrong type does not fail the read: texts become empty,
    // numbers 0 and an unreadable class id the default Guid.
    p.manifest.name = m.value(QStringLiteral("name")).toString();
    p.manifest.version = m.value(QStringLiteral("version")).toInt();
    p.manifest.classId = Guid::parse(m.value(QStringLiteral("classId")).toString()).value_or(Guid());
    p.manifest.company = m.value(QStringLiteral("company")).toString();
    p.manifest.description = m.value(QStringLiteral("description")).toString();
    // Read as a 64-bit integer because kinds is unsigned: a value with bit 31 set, such as
    // 2147483648, does not fit toInt, which would give 0.
    p.manifest.kinds = std::uint32_t(m.value(QStringLiteral("kinds")).toInteger());
    const QJsonArray commands = m.value(QStringLiteral("commands")).toArray();
    if (commands.size() > qsizetype(kMaxCommands))
        return fail(error, QStringLiteral("The add-in package's command list is damaged."));
    for (const QJsonValue &v : commands) {
        const QJsonObject c = v.toObject();
        p.manifest.commands.append(
            {c.value(QStringLiteral("id")).toInt(), c.value(QStringLiteral("menuText")).toString(),
             c.value(QStringLiteral("statusText")).toString(), c.value(QStringLiteral("flags")).toInt()});
    }
    if (!r.get(count) || count > kMaxFiles)
        return fail(error, QStringLiteral("The add-in package's file list is damaged."));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t nameLength = 0;
        std::uint32_t flags = 0;
        std::uint64_t size = 0;
        QByteArray name, digest, data;
        // The order matters: each length is read before the take that uses it, and size is held to
        // the limit before the cast, so a huge 64-bit value cannot turn negative.
        if (!r.get(nameLength) || !r.take(nameLength, name) || !r.get(flags) || !r.get(size) || size > kMaxFileSize
            || !r.take(kDigest, digest) || !r.take(qsizetype(size), data))
            return fail(error, QStringLiteral("The add-in package's file list is damaged."));
        PackageFile f {QString::fromUtf8(name), flags, data};
        // Tests the decoded name, since that is the text extractFiles later joins to the folder.
        if (!isPackageFileName(f.name))
            return fail(
                error,
                QStringLiteral("The add-in package names a file \"%1\" that is not a plain file name.").arg(f.name));
        if (sha256(data) != digest)
            return fail(error, QStringLiteral("The file \"%1\" of the add-in package is damaged.").arg(f.name));
        p.files.append(f);
    }
    // The files must end exactly where the closing digest begins. Only after this test is *out
    // assigned, so a failed read leaves the caller's package as it was.
    if (!r.atEnd())
        return fail(error, QStringLiteral("The add-in package has trailing data."));
    *out = std::move(p);
    return true;
}

// The whole package is checked before the folder is created. Files are then written one by one:
// when one fails, those before it stay on disk and *written is not set.
HRESULT extractFiles(const QByteArray &packageBytes, const QString &folder, QStringList *written, QString *error)
{
    Package p;
    if (!readPackage(packageBytes, &p, error))
        return E_INVALIDARG;
    const QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder)) {
        fail(error, QStringLiteral("The folder \"%1\" cannot be created.").arg(folder));
        return E_VONK_IO_ERROR;
    }
    QStringList done;
    for (const PackageFile &f : p.files) {
        // Names were checked as base names; the path stays inside the folder.
        const QString path = dir.filePath(f.name);
        // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
        // leaves a file already at that path unchanged. A short write counts as a failure.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(f.data) != f.data.size() || !out.commit()) {
            fail(error, QStringLiteral("The file \"%1\" cannot be written.").arg(path));
            return E_VONK_IO_ERROR;
        }
        done.append(path);
    }
    if (written)
        *written = done;
    return S_OK;
}

QString defaultCacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/helmstead/addins");
}

HRESULT unpackVerified(const QByteArray &packageBytes, const QByteArray &expectedSha256Hex, const QString &cacheRoot,
                       long addInId, QString *libraryPath, QString *error)
{
    // Compared before anything is parsed. The recorded value may be in upper case, as sha256Hex
    // gives lower case. An empty one is refused outright, since it would otherwise equal the empty
    // result of a failed hash.
    if (expectedSha256Hex.isEmpty() || sha256Hex(packageBytes) != expectedSha256Hex.toLower()) {
        fail(error, QStringLiteral("The add-in package does not match the one that was stored in the vault."));
        return E_VONK_INVALID_FILE;
    }
    Package p;
    if (!readPackage(packageBytes, &p, error))
        return E_VONK_INVALID_FILE;
    QString library;
    for (const PackageFile &f : p.files) {
        // Tests one bit, so flags of 12 (4 and 8) match while 4 alone does not. The loop runs on,
        // so the last match is taken.
        if (f.flags & kFileAddIn64)
            library = f.name;
    }
    if (library.isEmpty()) {
        fail(error, QStringLiteral("The add-in package holds no add-in library for this computer."));
        return E_VONK_INVALID_FILE;
    }
    // Add-in 7 in version 3 goes to <cacheRoot>/7/3, so versions do not overwrite each other.
    const QString folder = QStringLiteral("%1/%2/%3").arg(cacheRoot).arg(addInId).arg(p.manifest.version);
    // The folder is private to the user: other accounts must not swap the
    // library between the check and the load.
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        fail(error, QStringLiteral("The add-in cache \"%1\" cannot be created.").arg(folder));
        return E_VONK_IO_ERROR;
    }
    // Reads and checks the same bytes again; a failure passes on with extractFiles' own code, and
    // *libraryPath stays unset.
    const HRESULT hr = extractFiles(packageBytes, folder, nullptr, error);
    if (FAILED(hr))
        return hr;
    if (libraryPath)
        *libraryPath = QDir(folder).filePath(library);
    return S_OK;
}

} // namespace vonk
