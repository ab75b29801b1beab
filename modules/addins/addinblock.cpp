/*
 * Turns an add-in, its record and its package bytes, into one binary block and back. The block
 * holds a start mark, a version, the add-in's details, the counted files and commands, the package
 * with its length, and an end mark. writeAddInBlock and readAddInBlock handle the fields in the
 * same order with nothing in between to tell them apart, so a change to one needs the same change
 * in the other. The reader checks each count, length and file name before using it and reports a
 * refusal through fail.
 */
#include "modules/addins/addinblock.h"

#include "outside/querion/sptasks.h"
#include "outside/vaultclient/package.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

#include <QFile>
#include <QFileInfo>

namespace plugwell {

namespace {

const QString kStart = QStringLiteral("AddInNodeStart");
const QString kEnd = QStringLiteral("AddInNodeEnd");
// The reader accepts exactly this number, so raising it makes it refuse blocks written before.
constexpr std::int32_t kBlockVersion = 1;
// The fewest bytes one file entry (flags and an empty text) and one command
// entry (id and two empty texts) take: a count above what the bytes left can
// hold is refused before any entry is made.
constexpr qint64 kMinFileEntry = 4 + 1;
constexpr qint64 kMinCommandEntry = 4 + 1 + 1;

// Returns false in every case, so a caller can report and leave in one statement. The error
// pointer may be null, and then the text is dropped.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A plain file name: no folder part, no drive, no "." or "..", no control
// characters.
bool isBaseName(const QString &name)
{
    // Only the exact names "." and ".." are refused here; a name such as "..a" passes.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // Both slashes and the colon are refused on every platform, so "C:tool.dll" fails just as
        // "sub/tool.dll" does.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

} // namespace

// The record's mlID and mlPackageFileID are left out of the block. File names are written as they
// stand, so they must be plain, non-empty names for the block to be readable again.
QByteArray writeAddInBlock(const AddInData &record, const QByteArray &package)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeString(kStart);
    w.writeInt32(kBlockVersion);
    // Written without a length; the reader takes exactly 16 bytes here.
    w.writeBytes(record.moClassID.toBytes());
    w.writeInt32(std::int32_t(record.mlVersion));
    w.writeString(record.moGetPackageName());
    w.writeString(record.moName);
    w.writeString(record.moCompany);
    w.writeInt32(std::int32_t(record.mlRequiredMajor));
    w.writeInt32(std::int32_t(record.mlRequiredMinor));
    w.writeString(record.moDescription);
    w.writeInt32(std::int32_t(record.moFiles.GetCount()));
    // GetNext also moves p on, and the loop ends once p is null.
    for (LstPos p = record.moFiles.GetHeadPosition(); p;) {
        const AddInFile &f = record.moFiles.GetNext(p);
        w.writeInt32(std::int32_t(f.mlFlags));
        w.writeString(f.moName);
    }
    w.writeInt32(std::int32_t(record.moCommands.GetCount()));
    for (LstPos p = record.moCommands.GetHeadPosition(); p;) {
        const AddInCommand &c = record.moCommands.GetNext(p);
        w.writeInt32(std::int32_t(c.mlID));
        w.writeString(c.moMenuText);
        w.writeString(c.moStatusText);
    }
    w.writeInt32(std::int32_t(package.size()));
    w.writeBytes(package);
    w.writeString(kEnd);
    return out;
}

// Answers false at the first thing that doesn't fit. By then the record may already be partly
// filled, so a caller must not use it after a refusal; package is set only on success.
bool readAddInBlock(const QByteArray &block, AddInData &record, QByteArray &package, QString *error)
{
    hs::ArchiveReader r(block);
    // No string or byte run can be longer than the block itself.
    r.setMaxLength(block.size());
    QString text;
    std::int32_t version = 0;
    if (!r.readString(text) || text != kStart || !r.readInt32(version) || version != kBlockVersion)
        return fail(error, QStringLiteral("The add-in data does not begin as an add-in block of version 1."));
    QByteArray classId;
    std::int32_t addInVersion = 0, major = 0, minor = 0;
    QString packageName, name, company, description;
    if (!r.readBytes(classId, 16) || !r.readInt32(addInVersion) || !r.readString(packageName) || !r.readString(name)
        || !r.readString(company) || !r.readInt32(major) || !r.readInt32(minor) || !r.readString(description))
        return fail(error, QStringLiteral("The add-in data is cut short: %1").arg(r.errorString()));
    // A record may have no package name, so an empty one passes here, while the file names below
    // must not be empty.
    if (packageName.size() > kMaxPackageName || (!packageName.isEmpty() && !isBaseName(packageName)))
        return fail(error, QStringLiteral("The add-in data names a package that is not a plain file name."));
    // These ids aren't part of the block, so values left from an earlier use of the record are
    // cleared.
    record.mlID = 0;
    record.mlPackageFileID = 0;
    record.moClassID = Guid::fromBytes(classId).value_or(Guid());
    record.mlVersion = addInVersion;
    record.mvSetPackageName(packageName);
    record.moName = name;
    record.moCompany = company;
    record.mlRequiredMajor = major;
    record.mlRequiredMinor = minor;
    record.moDescription = description;
    // Entries are appended below; without this a reused record would keep its old ones as well.
    record.moFiles.RemoveAll();
    record.moCommands.RemoveAll();

    std::uint32_t count = 0;
    // With 12 bytes left at most 12 / 5 = 2 files fit, so a count of 3 is refused. Read as
    // unsigned, a stored -1 becomes 4294967295 and fails the same test.
    if (!r.readUInt32(count) || qint64(count) > r.remaining() / kMinFileEntry)
        return fail(error, QStringLiteral("The add-in data announces more files than it holds."));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t flags = 0;
        QString file;
        if (!r.readInt32(flags) || !r.readString(file))
            return fail(error, QStringLiteral("The add-in data is cut short in its files."));
        if (!isBaseName(file))
            return fail(error,
                        QStringLiteral("The add-in data names a file \"%1\" that is not a plain file name.")
                            .arg(file.left(80)));
        record.moFiles.AddTail(AddInFile {flags, SpStr(file)});
    }
    if (!r.readUInt32(count) || qint64(count) > r.remaining() / kMinCommandEntry)
        return fail(error, QStringLiteral("The add-in data announces more commands than it holds."));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t id = 0;
        QString menu, status;
        if (!r.readInt32(id) || !r.readString(menu) || !r.readString(status))
            return fail(error, QStringLiteral("The add-in data is cut short in its commands."));
        record.moCommands.AddTail(AddInCommand {id, SpStr(menu), SpStr(status)});
    }
    std::int32_t length = 0;
    // The length is signed, so a negative one is refused explicitly; zero is accepted and gives an
    // empty package.
    if (!r.readInt32(length) || length < 0 || qint64(length) > r.remaining())
        return fail(error, QStringLiteral("The add-in data announces a package longer than it holds."));
    // Held in a local until the end mark has been checked, so a refused block leaves the caller's
    // package as it was.
    QByteArray bytes;
    if (!r.readBytes(bytes, length))
        return fail(error, QStringLiteral("The add-in data is cut short in its package."));
    if (!r.readString(text) || text != kEnd)
        return fail(error, QStringLiteral("The add-in data does not end as an add-in block."));
    package = bytes;
    return true;
}

} // namespace plugwell
