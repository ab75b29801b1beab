/*
 * Writes a card to a binary archive and reads it back, for card files and for undo snapshots. A
 * CardFile is opened in one direction; gbWriteCardDocument or gbReadCardDocument then takes it
 * through the header, the controls and the web-card records, and miClose handles the trailing
 * variables, serial numbers and lists, so a card is complete once the close has succeeded. Writing
 * collects the names and ids those sections need; reading collects references, images and list
 * controls, which the close checks and merges into the vault. The document being read into is
 * replaced after that close.
 */
#include "cards/design/cardfile.h"

#include "cards/model/carddoc.h"
#include "cards/model/clipboarddata.h"
#include "cards/model/varlib.h"

#include "controls/dpihelper.h"
#include "modules/columns/columnsetex.h"
#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/wordhall.h"
#include "platform/gditypes.h"
#include "platform/guid.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/infra/archive.h"
#include "shared/infra/errcode.h"
#include "shared/ui/progdlg.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace {

// The system rights a card file's merge needs.
constexpr unsigned kRightUpdateVariables = 0x4000;
constexpr unsigned kRightUpdateSerialNumbers = 0x40000;
constexpr unsigned kRightUpdateLists = 0x20000;

// mbOpen writes this signature at the head of a file and accepts either of the two when reading.
const QString kSignature = QStringLiteral("VelmoraCard");
const QString kOldSignature = QStringLiteral("HalcyraCard");
// Flag word bits the card file gives meaning to.
constexpr std::uint32_t kFlagStyleMask = 0xF;
constexpr std::uint32_t kFlagOverwrites = 0x40000;
// The three scope bits stand for mlConfigMode 0, 1 and 2 in this order. mbWriteControl clears them
// together and sets exactly one.
constexpr std::uint32_t kFlagConfigAll = 0x100000;
constexpr std::uint32_t kFlagConfigAt = 0x200000;
constexpr std::uint32_t kFlagConfigExcluded = 0x400000;
constexpr std::uint32_t kScopeBits = kFlagConfigAll | kFlagConfigAt | kFlagConfigExcluded;
// The smallest control record (version 1): marker, ids, type codes, two
// empty strings, rectangle, doubles, flags.
constexpr qint64 kMinControlRecord = 80;
// The height a drop-down combo is written with: that of its open list.
constexpr std::int32_t kDropDownHeight = 160;
// Deepest tab nesting accepted when the parent links are resolved.
constexpr int kMaxNesting = 64;

// The kinds a card file hands to the vault whose list is whole: a value
// outside it is no value the vault or either program can show, and the file
// is refused as damaged before anything of it is stored. Flag words are not
// checked here: their bits are kept as they are. A serial number's type and
// a card list's data type are not of this sort: a serial number of another
// type is added as the file holds it, and a card list of another data type
// is a plain text list.
//
// A variable type: none (0, a control without a variable), text, integer,
// decimal, yes or no, date; or a special search type (0x10000 and above).
bool knownVariableType(std::int32_t type, bool noneAllowed)
{
    // With noneAllowed the range starts at 0, without it at 1. Type 5 passes, 6 and 0xFFFF fail,
    // 0x10000 passes again; a negative type fails both halves because the comparison is signed.
    return (type >= (noneAllowed ? 0 : 1) && type <= 5) || type >= 0x10000;
}
// A control type: image (1) to variable tree (16).
bool knownControlType(std::int32_t type) { return type >= kCtrlImage && type <= kCtrlVarTree; }
// The data type of a plain text list; 2 is a list filled by an SQL query and
// 3 a text list whose values have aliases.
constexpr std::int32_t kPlainTextList = 1;

QString damaged(const QString &what) { return QStringLiteral("The card file is damaged: %1").arg(what); }

// A web-card record's frame through a number map: -1 ("no frame") stays -1,
// and a frame the map does not know (mapped to 0) is no frame either, never
// the control 0.
template <typename Map> std::int32_t mappedFrame(std::int32_t frame, const Map &map)
{
    // Sending -1 to 0 without asking the map folds both "no frame" cases into one test. Frame -1
    // gives 0 and then -1, frame 7 without an entry gives 0 and then -1, and frame 7 with the
    // entry 12 stays 12.
    const std::int32_t mapped = frame == -1 ? 0 : map(frame);
    return mapped == 0 ? -1 : mapped;
}

// The file holds unscaled coordinates and font heights, the controls hold scaled ones while the
// program runs with a GUI. Writing therefore goes through the unscale functions and reading
// through the scale functions; without a GUI both return the value unchanged and CDPIHelper is not
// asked.
bool guiMode() { return gAppState().guiMode; }
int scaleX(int v) { return guiMode() ? CDPIHelper::get()->scaleX(v) : v; }
int scaleY(int v) { return guiMode() ? CDPIHelper::get()->scaleY(v) : v; }
int unscaleX(int v) { return guiMode() ? CDPIHelper::get()->unscaleX(v) : v; }
int unscaleY(int v) { return guiMode() ? CDPIHelper::get()->unscaleY(v) : v; }
int scaleFont(int v) { return guiMode() ? CDPIHelper::get()->scaleFontHeight(v) : v; }
int unscaleFont(int v) { return guiMode() ? CDPIHelper::get()->unscaleFontHeight(v) : v; }

QString specialTypeName(std::int32_t type)
{
    // The upper 16 bits of the type are the number that is looked up: 0x30000 gives 3.
    return TSS_internal(std::uint32_t(type) >> 16, QStringLiteral("VariableTypeName"), QStringLiteral("Formwright"),
                        QStringLiteral("?"));
}

// Writes the count in the archive's own count form, which readStringList takes back with
// readCount. Lists that carry an int32 count need readStringListCount32 instead; the two forms
// cannot be exchanged.
void writeStringList(hs::ArchiveWriter &out, const QStringList &list)
{
    out.writeCount(std::uint64_t(list.size()));
    for (const QString &s : list)
        out.writeString(s);
}

bool readStringList(hs::ArchiveReader &in, QStringList &list)
{
    std::uint64_t count = 0;
    if (!in.readCount(count) || qint64(count) > in.remaining())
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        QString s;
        if (!in.readString(s))
            return false;
        list.append(s);
    }
    return true;
}

// An int32 count of strings, then the strings.
bool readStringListCount32(hs::ArchiveReader &in, QStringList &list)
{
    // The count must not be negative or above the bytes left, taking a string as at least one
    // byte. Strings read before a failure stay in the list, so a caller must not use it after
    // false.
    std::int32_t count = 0;
    if (!in.readInt32(count) || count < 0 || qint64(count) > in.remaining())
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        QString s;
        if (!in.readString(s))
            return false;
        list.append(s);
    }
    return true;
}

// A count of records of at least `minBytes` each that must fit in what is left.
// Set when a count announced more records than the bytes left can hold: the
// file was cut short (read by CardFile::mbFail on this thread).
thread_local bool t_countBeyondEnd = false;

// Fails on a negative count, which is damage, and on one too large for the rest of the file, which
// also sets the flag. Example: a count of 10 at 14 bytes needs 140; with 100 bytes left the flag
// is set and mbFail reports a file cut short, although no read ran out of bytes. The product is
// formed in 64 bits so that a large count cannot wrap round.
bool readCount32(hs::ArchiveReader &in, std::int32_t &count, qint64 minBytes)
{
    if (!in.readInt32(count))
        return false;
    if (count >= 0 && qint64(count) * minBytes > in.remaining())
        t_countBeyondEnd = true;
    return count >= 0 && qint64(count) * minBytes <= in.remaining();
}

// The 60-byte narrow font of versions 5 to 10 as the 92-byte wide one.
LOGFONTW fontFromNarrow(const unsigned char *bytes)
{
    // Both layouts share their first 28 bytes. The face name follows: 32 one-byte characters in
    // the narrow form, 32 two-byte ones in the wide form, which makes 28 + 64 = 92. The buffer
    // starts zeroed and the name is cut to 31 characters, so the last one stays zero and ends the
    // name.
    unsigned char wide[92] = {};
    std::memcpy(wide, bytes, 28);
    const char *face = reinterpret_cast<const char *>(bytes + 28);
    // The search for the end stops at 32 because a name that fills its field has no terminator.
    const qsizetype length = qsizetype(strnlen(face, 32));
    const QString name = hs::fromCp1252(face, length).left(31);
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Low byte first: an "A" at position 0 puts 0x41 into byte 28 and 0 into byte 29.
        wide[28 + 2 * i] = std::uint8_t(name.at(i).unicode() & 0xFF);
        wide[28 + 2 * i + 1] = std::uint8_t(name.at(i).unicode() >> 8);
    }
    return hs::logFontFromBytes(wide);
}

// Framework persistent objects of class "CFileArchiver", which old card
// files store after file-based and old add-in serial numbers: a class tag
// (the first time 0xFFFF, schema 1 and the class name; later 0x8000 plus the
// class's index, indexes counting classes and objects from 1 in the order
// they were stored), then the file's bytes behind a 32-bit length.
class FileArchiverReader
{
public:
    // One reader has to serve the whole serial number section, because the indexes run on from
    // object to object. The first object comes with tag 0xFFFF: the class takes index 1 and the
    // object 2. The second then has the tag 0x8001 and takes index 3.
    bool read(hs::ArchiveReader &in, QByteArray &bytes)
    {
        std::uint16_t tag = 0;
        if (!in.readUInt16(tag))
            return false;
        if (tag == 0xFFFF) {
            std::uint16_t schema = 0, length = 0;
            QByteArray name;
            if (!in.readUInt16(schema) || schema != 1 || !in.readUInt16(length) || !in.readBytes(name, length)
                || name != "CFileArchiver")
                return false;
            m_classIndex = m_next++;
        } else if ((tag & 0x8000) == 0 || m_classIndex == 0 || (tag & 0x7FFF) != m_classIndex) {
            // Refused here are a tag without the class bit, a class reference before a class has
            // been stored, and a reference to an index other than that of the one class this
            // reader knows.
            return false;
        }
        ++m_next; // the object takes the next index
        std::uint32_t size = 0;
        // The length is held against the bytes left first, so a length that points past the end
        // fails before the bytes are asked for.
        return in.readUInt32(size) && qint64(size) <= in.remaining() && in.readBytes(bytes, qint64(size));
    }

private:
    std::uint32_t m_classIndex = 0;
    std::uint32_t m_next = 1;
};

// A file-based serial number's definition as text: the file's bytes (system
// code page), cut before the last line feed unless that comes first.
QString fileSerialNumberText(const QByteArray &bytes)
{
    // Examples: "A\nB\n" becomes "A\nB", and "A\nB" becomes "A". A text whose last line feed is
    // its first character, or that has none, stays whole.
    QString text = hs::fromCp1252(bytes);
    const qsizetype lastFeed = text.lastIndexOf(QLatin1Char('\n'));
    if (lastFeed > 0)
        text.truncate(lastFeed);
    return text;
}

} // namespace

// The column-set blob stream over the card file's archive.
class CardFileColumnStream : public ColumnFile
{
public:
    // Lets ghLoadColumnSet and ghWriteColumnSet work in the middle of the card's own archive, at
    // its current position. Which of m_in and m_out exists decides the direction; a call for the
    // other one returns E_FAIL. The stream borrows the CardFile and must not outlive it.
    CardFileColumnStream(CardFile &file) : m_file(file) {}
    HRESULT mhRead(void *buffer, std::uint32_t count) override
    {
        // The bytes go into a local array first, so a failed read leaves the caller's buffer
        // untouched.
        QByteArray bytes;
        if (!m_file.m_in || !m_file.m_in->readBytes(bytes, qint64(count)))
            return E_FAIL;
        std::memcpy(buffer, bytes.constData(), count);
        return S_OK;
    }
    HRESULT mhWrite(const void *buffer, std::uint32_t count) override
    {
        if (!m_file.m_out)
            return E_FAIL;
        m_file.m_out->writeRaw(static_cast<const char *>(buffer), qint64(count));
        return m_file.m_out->ok() ? S_OK : E_VONK_IO_ERROR;
    }
    HRESULT mhGetVariable(std::int32_t id, VarDefData &def) override
    {
        // Without a vault no variable can be looked up, and the id is reported as invalid.
        return m_file.m_vault && m_file.m_vault->mbGetVariableForColumn(id, def) ? S_OK : E_VONK_INVALID_ID;
    }
    qint64 mlBytesLeft() const override { return m_file.m_in ? m_file.m_in->remaining() : -1; }
    void mvWarn(const QString &message) override
    {
        // The message is kept on the CardFile as well, because the stream lives just as long as
        // the header call that created it.
        m_file.m_warnings.append(message);
        ColumnFile::mvWarn(message);
    }

private:
    CardFile &m_file;
};

// Clears the definition first, so that nothing from an earlier variable is carried into this
// lookup. The 0 asks for a lookup by name; mbWriteCardHeader passes 1 to look up by id.
bool VarLibSource::mbGetVariable(const QString &name, std::int32_t type, VarDefData &def)
{
    def = VarDefData();
    def.moName = name;
    def.mlType = type;
    return m_lib.mbGetVarDef(def, 0);
}

bool VarLibSource::mbUpdateVariable(VarDefData &def) { return m_lib.mbUpdateVariable(def); }

CardFile::CardFile() = default;

CardFile::~CardFile()
{
    // Destroying an open CardFile is not a cancel. A writer still writes its trailing sections,
    // and a reader without an error still reads and merges them into the vault; the result of that
    // close is lost. Callers that need it close the file themselves.
    if (m_open)
        miClose();
}

bool CardFile::mbFail(const QString &why)
{
    // The first failure wins: an inner function names the exact cause, and the broader message of
    // its caller does not cover it. The result is false in each case, so a caller can return the
    // call directly.
    if (!m_error.isEmpty())
        return false;
    // A read that ran out of bytes fails for that reason, whatever the
    // section it was in calls its failure.
    const bool beyondEnd = std::exchange(t_countBeyondEnd, false);
    // This test needs the reader. Once mvRelease has run, m_in is null and the given text is
    // stored unchanged, which is what mbOpen relies on when it releases first and then reports.
    if (!m_writing && m_in && (m_in->status() == hs::ArchiveStatus::Truncated || beyondEnd))
        m_error = QStringLiteral("The card file is cut short: it ends before the card is complete.");
    else
        m_error = why;
    return false;
}

// Gives a failed read a message naming the part it was in, unless a more exact one is set already.
// It looks at the reader, so it has to run before miClose releases it.
bool CardFile::mbReadFailed(const QString &part)
{
    if (!m_error.isEmpty())
        return false;
    // A reader standing at the end counts as cut short even if no read has run out of bytes, as
    // when the file stops exactly between two fields.
    if (m_in && (m_in->status() == hs::ArchiveStatus::Truncated || m_in->atEnd()))
        return mbFail(QStringLiteral("The card file is cut short: it ends before the card is complete."));
    return mbFail(QStringLiteral("The card file is damaged: its %1 are malformed.").arg(part));
}

// The writer and the reader go before the device and the bytes they work on. The error, the
// warnings, the version and the resolved default values are left alone, because callers ask for
// them after the close.
void CardFile::mvRelease()
{
    m_out.reset();
    m_in.reset();
    if (m_file)
        m_file->close();
    m_file.reset();
    m_device = nullptr;
    m_open = false;
    m_progress = nullptr;
    m_readBytes.clear();
}

// The shared second half of the three open functions, which have checked that nothing is open.
// m_open is set early, so each failure below has to go through mvRelease, which clears it and
// closes a file the object owns.
bool CardFile::mbOpen(QIODevice *device, bool writing, CardVarSource *vars, ProgressGUI *progress)
{
    m_writing = writing;
    m_vars = vars;
    m_progress = progress;
    m_device = device;
    m_open = true;
    m_error.clear();
    t_countBeyondEnd = false;
    m_listCtrls.clear();
    if (writing) {
        m_warnings.clear();
        // Number 1 stands for the card itself as the parent of the top controls. mbWriteControl
        // counts up before it uses the number, so the first control gets file id 2.
        m_counter = 1;
        m_variables.clear();
        m_serialNumbers.clear();
        m_out = std::make_unique<hs::ArchiveWriter>(device);
        // The version follows the signature directly, since the reader needs it before it can tell
        // which fields come next.
        m_out->writeString(kSignature);
        m_out->writeUInt32(std::uint32_t(kVersion));
        m_version = kVersion;
        if (!m_out->ok()) {
            mvRelease();
            return mbFail(QStringLiteral("The card file could not be written."));
        }
        return true;
    }
    // The results of an earlier read are dropped here and not at the close, because
    // gbReadCardDocument fetches the resolved defaults after the close.
    m_defaults.clear();
    m_resolved.clear();
    m_controlsRead = 0;
    m_pending.RemoveAll();
    m_oldVariables.clear();
    m_images.clear();
    // Card files and snapshots are small: the reader works on the bytes in
    // memory, which spares a device call per field.
    m_readBytes = device->readAll();
    // The bytes stay in a member for as long as the reader does; miReadSections also cuts add-in
    // packages out of them by position.
    const QByteArray &bytes = m_readBytes;
    m_in = std::make_unique<hs::ArchiveReader>(bytes);
    // A file that does not begin with a card file's signature is no card
    // file; one that ends inside it is cut short.
    bool signed_ = false;
    // The expected head is made with the archive's own string writing, so it has the same length
    // prefix and encoding as in a file. A file shorter than the head that matches it so far passes
    // here and is reported below as cut short; an empty file, or five bytes of something else, is
    // no card file.
    for (const QString &s : {kSignature, kOldSignature}) {
        QByteArray head;
        hs::ArchiveWriter(&head).writeString(s);
        if (bytes.startsWith(head) || (bytes.size() < head.size() && head.startsWith(bytes) && !bytes.isEmpty()))
            signed_ = true;
    }
    if (!signed_) {
        mvRelease();
        m_error = QStringLiteral("The file is not a card file.");
        return false;
    }
    QString signature;
    std::uint32_t version = 0;
    if (!m_in->readString(signature) || !m_in->readUInt32(version)) {
        mvRelease();
        m_error = QStringLiteral("The card file is cut short: it ends before the card is complete.");
        return false;
    }
    if (signature != kSignature && signature != kOldSignature) {
        mvRelease();
        return mbFail(QStringLiteral("The file is not a card file."));
    }
    // Just an upper bound is checked, because the read functions test m_version field by field and
    // so cope with older layouts. The comparison is unsigned: 0xFFFFFFFF counts as too new and not
    // as -1.
    if (version > std::uint32_t(kVersion)) {
        mvRelease();
        return mbFail(QStringLiteral("The card file has version %1, which this program does not read (it reads "
                                     "versions up to %2): it was written by a newer program.")
                          .arg(version)
                          .arg(kVersion));
    }
    m_version = std::int32_t(version);
    return true;
}

bool CardFile::mbOpenDevice(QIODevice *device, bool writing, CardVarSource *vars, ProgressGUI *progress)
{
    // The device stays the caller's: it has to be open already and must live until miClose, which
    // drops the pointer without closing it.
    if (m_open || !device)
        return false;
    return mbOpen(device, writing, vars, progress);
}

bool CardFile::mbOpenForWrite(const QString &path, CardVarSource *vars, ProgressGUI *progress)
{
    if (m_open)
        return false;
    auto file = std::make_unique<QFile>(path);
    // Opening empties the file at once, before anything of the card has been checked or written.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return mbFail(file->errorString());
    // The member takes the file before mbOpen runs, since mbOpen keeps the bare pointer and its
    // failure paths close the file through m_file.
    m_file = std::move(file);
    return mbOpen(m_file.get(), true, vars, progress);
}

bool CardFile::mbOpenForRead(const QString &path, CardVarSource *vars, ProgressGUI *progress)
{
    if (m_open)
        return false;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return mbFail(file->errorString());
    m_file = std::move(file);
    return mbOpen(m_file.get(), false, vars, progress);
}

// Finishes the card and releases the file. The result is -1 after a failure or when nothing is
// open, and 0 for a complete write. A read returns 0, or the flags of the rights the user lacks,
// so a caller has to test for a negative value and not for any value but 0.
int CardFile::miClose()
{
    if (!m_open)
        return -1;
    int result = 0;
    if (m_writing) {
        // The flush comes before mvRelease closes the file, so that a write error the system
        // reports late, such as a full disk, still changes the result.
        if (!mbWriteSections() || !m_out->ok())
            result = -1;
        if (m_file && !m_file->flush())
            result = -1;
    } else {
        // A read that failed already ends here: the trailing sections are
        // neither read nor merged.
        result = m_error.isEmpty() ? miReadSections() : -1;
        // Some returns of -1 in miReadSections set no message; this supplies one while the reader
        // still exists. A message that was set stays.
        if (result < 0)
            mbReadFailed(QStringLiteral("variables, serial numbers and lists"));
    }
    mvRelease();
    return result;
}

// Names that differ just in case share one entry, and the first recording wins with its spelling
// and type: "Width" with type 3 followed by "WIDTH" with type 0 leaves "Width" with type 3. A
// recorded 0 means the caller did not know the type; mbWriteSections writes the type of the
// definition it looks up, not this one.
void CardFile::mvRecordVariable(const QString &name, std::int32_t type)
{
    if (name.isEmpty())
        return;
    const QString key = name.toUpper();
    if (!m_variables.count(key))
        m_variables[key] = AttClassInfo {name, type};
}

// Has to come first after the opening. The reader loops over controlCount, so exactly that many
// mbWriteControl calls must follow. Variables of the default values are recorded for the section
// written at the close.
bool CardFile::mbWriteCardHeader(std::uint32_t controlCount, const QSize &size, const CardNfoEx &info,
                                 const QStringList &extensions)
{
    if (!m_open || !m_writing)
        return false;
    hs::ArchiveWriter &out = *m_out;
    out.writeUInt32(controlCount);
    out.writeInt32(unscaleX(size.width()));
    out.writeInt32(unscaleY(size.height()));
    out.writeInt32(info.meType);
    out.writeInt32(info.mlResultType);
    out.writeString(info.moName);
    out.writeBool(info.mbResizable);

    CardFileColumnStream stream(*this);
    // Result types 2 and 3 have one column set, named by its id; the other types have one per
    // entry of moColumnSet. Both branches write a count and then the sets, so the reader needs a
    // single loop for them.
    if (info.mlResultType == 2 || info.mlResultType == 3) {
        std::vector<std::unique_ptr<ColumnSetEx>> sets;
        if (info.mlResultColumnSetID >= 1 && m_vault) {
            const HRESULT hr = m_vault->mhGetColumnSets({info.mlResultColumnSetID}, sets);
            if (FAILED(hr))
                return mbFail(ErrCode(hr).moGetText());
        }
        // The count is 0 when the card names no set (an id below 1), when there is no vault, or
        // when the vault returned none.
        out.writeInt32(sets.empty() ? 0 : 1);
        if (!sets.empty()) {
            const HRESULT hr = ghWriteColumnSet(stream, *sets.front());
            if (FAILED(hr))
                return mbFail(ErrCode(hr).moGetText());
        }
    } else {
        std::vector<std::int32_t> ids;
        std::vector<bool> preferred;
        for (const CardNfoEx::ColumnSetEntry &e : info.moColumnSet) {
            ids.push_back(e.mlVariableID);
            preferred.push_back(e.mbPreferred);
        }
        // Without a vault the sets cannot be fetched: the card's own list
        // keeps them (an undo snapshot never replaces it).
        if (!m_vault)
            ids.clear();
        out.writeInt32(std::int32_t(ids.size()));
        if (!ids.empty()) {
            std::vector<std::unique_ptr<ColumnSetEx>> sets;
            const HRESULT hr = m_vault->mhGetColumnSets(ids, sets);
            if (FAILED(hr))
                return mbFail(ErrCode(hr).moGetText());
            // The preferred marks are paired with the sets by position, so another number of sets
            // would give marks to the wrong ones.
            if (sets.size() != ids.size())
                return mbFail(QStringLiteral("The vault returned another number of result column sets."));
            for (std::size_t i = 0; i < sets.size(); ++i) {
                // The mark belongs to this card's entry and not to the set in the vault, so it is
                // put into the fetched object just before that is written.
                sets[i]->mbySearchCard = preferred[i] ? 1 : 0;
                const HRESULT wr = ghWriteColumnSet(stream, *sets[i]);
                if (FAILED(wr))
                    return mbFail(ErrCode(wr).moGetText());
            }
        }
    }
    writeStringList(out, extensions);

    // Default values whose variable is known; the count is that of the
    // entries that follow.
    struct Entry
    {
        QString name;
        std::int32_t type;
        QString value;
    };
    std::vector<Entry> entries;
    for (const CardNfoEx::DefVal &d : info.moDefVals) {
        // The card knows its default values by variable id, which has a meaning in one vault
        // alone. The file gets the name and type instead, and miReadSections finds the id for them
        // again. A default whose id is unknown is left out.
        VarDefData def;
        def.mlID = d.mlVariableID;
        if (!VarLib::instance().mbGetVarDef(def, 1))
            continue;
        entries.push_back({def.moName, def.mlType, d.moValue});
    }
    out.writeInt32(std::int32_t(entries.size()));
    for (const Entry &e : entries) {
        out.writeString(e.name);
        out.writeInt32(e.type);
        out.writeString(e.value);
        mvRecordVariable(e.name, e.type);
    }
    if (m_progress)
        m_progress->mvStart(
            int(controlCount),
            TSS_internal(154, QStringLiteral("TS"), QString(), QStringLiteral("Saving card controls...")));
    return out.ok() || mbFail(QStringLiteral("The card file could not be written."));
}

// Fills the outputs as far as the file's version goes: type, name, column sets and extensions from
// version 8, default values from version 9. For an older file the type becomes a file card and the
// name empty, while the other fields of `info` keep what the caller put there. The column sets go
// to the caller and are not merged here.
bool CardFile::mbReadCardHeader(std::uint32_t &controlCount, QSize &size, CardNfoEx &info, QStringList &extensions,
                                std::vector<std::unique_ptr<ColumnSetEx>> &sets)
{
    if (!m_open || m_writing)
        return false;
    hs::ArchiveReader &in = *m_in;
    std::int32_t cx = 0, cy = 0;
    if (!in.readUInt32(controlCount) || !in.readInt32(cx) || !in.readInt32(cy))
        return mbFail(QStringLiteral("The card header is incomplete."));
    // A count of 100 needs at least 8000 bytes after it. The check also bounds the memory
    // gbReadCardDocument reserves for the controls before it reads the first one.
    if (qint64(controlCount) * kMinControlRecord > in.remaining())
        return mbFail(QStringLiteral("The card file is cut short: it announces more controls than it holds."));
    size = QSize(scaleX(cx), scaleY(cy));
    info.meType = CardType_File;
    info.moName = QString();
    if (m_version >= 8) {
        std::int32_t type = 0, resultType = 0, setCount = 0;
        QString name;
        bool resizable = false;
        if (!in.readInt32(type) || !in.readInt32(resultType) || !in.readString(name) || !in.readBool(resizable)
            || !in.readInt32(setCount))
            return mbFail(QStringLiteral("The card header is incomplete."));
        // Checked before the cast, so that CardType does not take a value outside its range.
        if (type < 0 || type > 4)
            return mbFail(QStringLiteral("The card type is unknown."));
        info.meType = CardType(type);
        info.mlResultType = resultType;
        info.moName = name;
        info.mbResizable = resizable;
        // The smallest blob is 36 bytes.
        if (setCount < 0 || qint64(setCount) * 36 > in.remaining())
            return mbFail(QStringLiteral("The card header announces more column sets than it holds."));
        CardFileColumnStream stream(*this);
        for (std::int32_t i = 0; i < setCount; ++i) {
            auto set = std::make_unique<ColumnSetEx>();
            set->mbFromFile = true;
            const HRESULT hr = ghLoadColumnSet(stream, *set);
            if (FAILED(hr)) {
                // The sets loaded so far are dropped, so a failed header does not hand over part
                // of the list.
                sets.clear();
                return mbFail(ErrCode(hr).moGetText());
            }
            sets.push_back(std::move(set));
        }
        if (!readStringList(in, extensions))
            return mbFail(QStringLiteral("The card's extensions are incomplete."));
    }
    if (m_version >= 9) {
        std::int32_t count = 0;
        if (!readCount32(in, count, 10))
            return mbFail(QStringLiteral("The card's default values are incomplete."));
        for (std::int32_t i = 0; i < count; ++i) {
            CrdDefVal d;
            if (!in.readString(d.moName) || !in.readInt32(d.mlType) || !in.readString(d.moValue))
                return mbFail(QStringLiteral("The card's default values are incomplete."));
            // Type 0 is refused because a default value without a variable has no meaning. A
            // snapshot is taken as it is.
            if (!m_snapshotMode && !knownVariableType(d.mlType, false))
                return mbFail(damaged(QStringLiteral("the card's default value %1 (variable \"%2\") has the "
                                                     "variable type %3, which is no variable type.")
                                          .arg(i + 1)
                                          .arg(d.moName)
                                          .arg(d.mlType)));
            // Kept by name and type for now: the variable may be one the file brings, so its id is
            // looked up after the variables have been merged.
            m_defaults.push_back(d);
        }
    }
    if (m_progress)
        m_progress->mvStart(
            int(controlCount),
            TSS_internal(155, QStringLiteral("TS"), QString(), QStringLiteral("Loading card controls...")));
    return true;
}

// The order and width of the writes are the file format, and mbReadControlBody has to read the
// same sequence; another field needs a higher kVersion and a version test there. `parentId` is the
// file id of the tab control around this one, or 1 for a top control. `fileId` returns the id
// given here, which the caller needs for children and web-card records.
bool CardFile::mbWriteControl(const CardCtrl &c, std::uint32_t parentId, std::uint32_t &fileId)
{
    if (!m_open || !m_writing)
        return false;
    hs::ArchiveWriter &out = *m_out;
    fileId = ++m_counter;
    out.writeInt32(kControlMarker);
    out.writeUInt32(fileId);
    out.writeInt32(c.mlVariableType);
    out.writeString(c.moVariable);
    // A drop-down combo is written with the height of its open list. An
    // undo snapshot keeps the height the control has, so that an undo does
    // not change it.
    const bool dropDown = c.mlType == kCtrlComboDropDown || c.mlType == kCtrlComboDropList;
    // A combo with its top at 100 and its bottom at 121 is written with bottom 260, and with 121
    // in a snapshot. The height is added before the value is unscaled.
    const std::int32_t bottom = dropDown && !m_snapshotMode ? c.moRect.top + kDropDownHeight : c.moRect.bottom;
    out.writeInt32(unscaleX(c.moRect.left));
    out.writeInt32(unscaleY(c.moRect.top));
    out.writeInt32(unscaleX(c.moRect.right));
    out.writeInt32(unscaleY(bottom));
    out.writeString(c.moText);
    out.writeInt32(c.mlType);
    // The reader takes this field into `ignored`; it must stay to keep the following fields in
    // place.
    out.writeInt32(0);
    out.writeDouble(c.mdMin);
    out.writeDouble(c.mdMax);
    out.writeBool(c.mbHasMin);
    out.writeBool(c.mbHasMax);
    out.writeUInt32(parentId);
    out.writeInt32(c.mlPageIndex);
    out.writeBool(c.mbPreview);
    out.writeBool(c.mbReadOnly);
    out.writeBool(c.mbMultiLine);
    out.writeBool(c.mbAllConfigurations);
    out.writeString(QString());
    // The reader builds a combined variable name when this flag is 0, as old files have it. The 1
    // tells it to take the variable name as written.
    out.writeInt32(1);
    // A list chosen by a variable (105) whose variable id is -1 gets a code of its own. It tells
    // the reader that a single list id follows below and not a table of values and lists; the
    // reader turns the code back into 105.
    std::int32_t special = c.mlSpecialValue;
    if (special == 105 && c.moListByVar.mlVariableID == -1)
        special = CardFile::kListWithoutVariable;
    out.writeInt32(special);
    out.writeInt32(c.mlSpecialIndex);
    out.writeString(c.moSpecialExtra);
    out.writeUInt8(0);
    // The image travels inside the control's record. This condition has to match the one in
    // mbReadControlBody, or the reader would look for image bytes that are not there or miss those
    // that are. The vault is asked for the part after the last backslash: "dir\logo.bmp" gives
    // "logo.bmp", and a text without a backslash is used whole, since -1 + 1 is 0.
    if (c.mlType == kCtrlImage && !c.moText.isEmpty() && !m_snapshotMode) {
        out.writeInt32(kImageMarker);
        const QString name = c.moText.mid(c.moText.lastIndexOf(QLatin1Char('\\')) + 1);
        QByteArray image;
        if (m_vault && m_vault->mbGetImage(name, image)) {
            out.writeUInt32(std::uint32_t(image.size()));
            out.writeBytes(image);
        } else if (m_tolerateMissingImages) {
            // A length of 0 keeps the record readable; the reader stores no image for it.
            out.writeUInt32(0);
        } else {
            return mbFail(hs::format(
                TSS_internal(143, QStringLiteral("TS"), QString(),
                             QStringLiteral("Can't access the file '%s'. Make sure the archive server is started.")),
                name));
        }
    }
    out.writeInt32(c.mlDefaultType);
    out.writeString(c.moDefault);
    out.writeInt32(c.mlDefaultSpecial);
    out.writeString(c.moSerialName);
    // The height is unscaled in a copy, so the control keeps the font it is shown with.
    LOGFONTW font = c.moFont;
    font.lfHeight = unscaleFont(font.lfHeight);
    unsigned char fontBytes[92];
    hs::logFontToBytes(font, fontBytes);
    out.writeRaw(reinterpret_cast<const char *>(fontBytes), 92);
    out.writeInt32(std::int32_t(c.mlColour));
    out.writeString(c.moCommand);
    out.writeString(c.moFormula);
    out.writeString(c.moSourceVariable);
    // Example: option bits 0x13, overwriting on and mode 1 give 0x3 + 0x40000 + 0x200000 =
    // 0x240003. Option bits above the lowest four do not reach the file. A mode other than 1 or 2
    // is written as kFlagConfigAll.
    std::uint32_t flags = (std::uint32_t(c.mlOptionBits) & kFlagStyleMask);
    if (c.mbDefaultOverwrites)
        flags |= kFlagOverwrites;
    flags &= ~kScopeBits;
    flags |= c.mlConfigMode == 1 ? kFlagConfigAt : c.mlConfigMode == 2 ? kFlagConfigExcluded : kFlagConfigAll;
    out.writeUInt32(flags);
    // Lists recorded in m_cardLists are written at the close and get a new id when the file is
    // read. The id under kListWithoutVariable is written but not recorded, and the reader likewise
    // leaves such a control out of the renumbering.
    if (special == 104 || special == CardFile::kListWithoutVariable) {
        out.writeInt32(c.mlCardListID);
        if (special == 104)
            m_cardLists[c.mlCardListID] = true;
    } else if (special == 105) {
        out.writeString(c.moListByVar.moVariable);
        out.writeInt32(std::int32_t(c.moListByVar.moValueToList.size()));
        for (const auto &[value, list] : c.moListByVar.moValueToList) {
            out.writeString(value);
            out.writeInt32(list);
            m_cardLists[list] = true;
        }
        mvRecordVariable(c.moListByVar.moVariable, 0);
    }
    out.writeBool(c.mbShowInWeb);
    out.writeString(c.moTooltipTitle);
    out.writeString(c.moTooltipBody);
    VarIDList pending;
    VarSrc src(VarLib::instance(), &pending);
    if (!c.moLogic.mbWriteArchive(out, src))
        return mbFail(QStringLiteral("The control logic of \"%1\" names an unknown variable.").arg(c.moText));
    out.writeString(c.moGetConfigurations());
    out.writeBool(c.mbExact);

    // From here on the names this control uses are collected for mbWriteSections. What is not
    // recorded does not travel with the card, and another vault would lack it. A button's variable
    // is left out.
    if (c.mlType != kCtrlButton)
        mvRecordVariable(c.moVariable, c.mlVariableType);
    if (!c.moSerialName.isEmpty() && c.moSerialName != QLatin1String("No Serialnumber"))
        m_serialNumbers[c.moSerialName] = c.moSerialName;
    // A tab control's formula counts as the name of a variable unless it begins with "###". The
    // type is not known here, hence the 0.
    if (c.mlType == kCtrlTab && !c.moFormula.isEmpty() && !c.moFormula.startsWith(QLatin1String("###")))
        mvRecordVariable(c.moFormula, 0);
    if (!c.moSourceVariable.isEmpty()) {
        // The control does not hold the type of its source variable, so it is looked up by name;
        // an unknown one is recorded with 0.
        VarDefData def;
        def.moName = c.moSourceVariable;
        mvRecordVariable(c.moSourceVariable, VarLib::instance().mbGetVarDef(def, 0) ? def.mlType : 0);
    }
    if (m_progress)
        m_progress->mvStep(c.moText);
    return out.ok() || mbFail(QStringLiteral("The card file could not be written."));
}

// Reads the next control record; it is to be called once for each control the header announced.
// The control is built apart and handed over once it is whole, so `ctrl` stays as it was after a
// failure.
bool CardFile::mbReadControl(CFormwrightDoc *doc, std::unique_ptr<CardCtrl> &ctrl, std::uint32_t &fileId,
                             std::uint32_t &parentId, std::int32_t &pageIndex)
{
    if (!m_open || m_writing)
        return false;
    auto c = std::make_unique<CardCtrl>(doc);
    c->mbDefaultsApplied = true; // the file holds the control's texts
    // The body sets a message of its own for an unknown variable or control type. mbFail keeps
    // that one, and the general texts here serve the other failures.
    if (!mbReadControlBody(*c, fileId, parentId, pageIndex))
        return mbFail(m_in->ok() ? QStringLiteral("A control record of the card file is malformed.")
                                 : QStringLiteral("A control record of the card file is incomplete."));
    if (m_progress)
        m_progress->mvStep(c->moText);
    ctrl = std::move(c);
    return true;
}

// Reads the fields in the order mbWriteControl writes them, with a version test before those that
// came later. Where an older file lacks a field that matters, its value is set here. False mostly
// comes without a message, which mbReadControl then supplies.
bool CardFile::mbReadControlBody(CardCtrl &c, std::uint32_t &fileId, std::uint32_t &parentId, std::int32_t &pageIndex)
{
    hs::ArchiveReader &in = *m_in;
    const int v = m_version;
    std::int32_t marker = 0, varType = 0, type = 0, ignored = 0;
    hs::Rect r;
    if (!in.readInt32(marker) || marker != kControlMarker)
        return false;
    if (!in.readUInt32(fileId) || !in.readInt32(varType) || !in.readString(c.moVariable))
        return false;
    // Up to version 5 the field is a mere yes-or-no mark: 1 becomes type 4 (yes or no), another
    // value type 1 (text). This has to come before the range check, which expects the present
    // types.
    if (v <= 5)
        varType = varType == 1 ? 4 : 1;
    const std::uint32_t place = ++m_controlsRead;
    if (!m_snapshotMode && !knownVariableType(varType, true)) {
        mbFail(damaged(QStringLiteral("control %1 (file id %2, variable \"%3\") has the variable type %4, which "
                                      "is no variable type.")
                           .arg(place)
                           .arg(fileId)
                           .arg(c.moVariable)
                           .arg(varType)));
        return false;
    }
    c.mlVariableType = varType;
    // A special search type is known by its number, so its name comes from the type and replaces
    // the text in the file.
    if (varType >= 0x10000)
        c.moVariable = specialTypeName(varType);
    if (!in.readInt32(r.left) || !in.readInt32(r.top) || !in.readInt32(r.right) || !in.readInt32(r.bottom))
        return false;
    c.mvSetRect(hs::Rect(scaleX(r.left), scaleY(r.top), scaleX(r.right), scaleY(r.bottom)));
    if (!in.readString(c.moText) || !in.readInt32(type) || !in.readInt32(ignored))
        return false;
    if (!m_snapshotMode && !knownControlType(type)) {
        // A text of several lines (a tab control's pages, a list's values)
        // is named on one line.
        const QString text = QString(c.moText).replace(QLatin1Char('\n'), QStringLiteral(" / "));
        mbFail(damaged(QStringLiteral("control %1 (file id %2, variable \"%3\", text \"%4\") has the control type "
                                      "%5, which is no control type.")
                           .arg(place)
                           .arg(fileId)
                           .arg(c.moVariable, text)
                           .arg(type)));
        return false;
    }
    c.mlType = type;
    if (!in.readDouble(c.mdMin) || !in.readDouble(c.mdMax) || !in.readBool(c.mbHasMin) || !in.readBool(c.mbHasMax))
        return false;
    if (!in.readUInt32(parentId) || !in.readInt32(pageIndex))
        return false;
    c.mlPageIndex = pageIndex;
    if (!in.readBool(c.mbPreview) || !in.readBool(c.mbReadOnly))
        return false;
    c.mbMultiLine = false;
    if (v >= 2 && !in.readBool(c.mbMultiLine))
        return false;
    c.mbAllConfigurations = false;
    if (v >= 6 && !in.readBool(c.mbAllConfigurations))
        return false;
    QString oldAttribute;
    std::int32_t oldFlag = 1;
    if (!in.readString(oldAttribute) || !in.readInt32(oldFlag))
        return false;
    // A flag of 0 marks a control from an old file whose variable still has to be made. Without a
    // variable source nothing could add it, and a snapshot keeps the names it has.
    if (oldFlag == 0 && !oldAttribute.isEmpty() && !c.moVariable.isEmpty() && varType != 2 && m_vars
        && !m_snapshotMode) {
        // A variable of a card file from before variables travelled with the
        // card: named from the attribute text and the control's name, and
        // added to the vault at close, once the whole file has been read.
        const QString name = oldAttribute + QLatin1Char('_') + c.moVariable;
        // Attribute text "Title" and name "Part" give the variable "Title_Part". Both parts are
        // kept as well, because the merge at the close makes the variable's attribute from them.
        m_oldVariables.push_back({name, oldAttribute, c.moVariable});
        c.moVariable = name;
    }
    std::int32_t special = 0;
    if (!in.readInt32(special) || !in.readInt32(c.mlSpecialIndex) || !in.readString(c.moSpecialExtra))
        return false;
    // The control gets 105 in both cases. The local `special` keeps the file's code, because the
    // branches further down choose by it what follows in the record.
    c.mlSpecialValue = special == kListWithoutVariable ? 105 : special;
    if (v >= 3) {
        std::uint8_t zero = 0;
        if (!in.readUInt8(zero))
            return false;
        // The same condition as in mbWriteControl: a snapshot and a control without a text hold no
        // image block, not even its marker.
        if (type == kCtrlImage && !c.moText.isEmpty() && !m_snapshotMode) {
            std::int32_t imageMarker = 0;
            std::uint32_t length = 0;
            if (!in.readInt32(imageMarker) || imageMarker != kImageMarker || !in.readUInt32(length))
                return false;
            QByteArray image;
            if (!in.readBytes(image, qint64(length)))
                return false;
            // The image goes into the vault at close (unless it is there
            // already), once the whole file has been read.
            if (m_vault && !image.isEmpty())
                m_images.emplace_back(c.moText.mid(c.moText.lastIndexOf(QLatin1Char('\\')) + 1), image);
        }
    }
    if (v >= 4) {
        if (!in.readInt32(c.mlDefaultType) || !in.readString(c.moDefault) || !in.readInt32(c.mlDefaultSpecial)
            || !in.readString(c.moSerialName))
            return false;
    }
    if (v >= 5) {
        LOGFONTW font;
        if (v >= 11) {
            QByteArray bytes;
            if (!in.readBytes(bytes, 92))
                return false;
            font = hs::logFontFromBytes(reinterpret_cast<const unsigned char *>(bytes.constData()));
        } else {
            QByteArray bytes;
            if (!in.readBytes(bytes, 60))
                return false;
            font = fontFromNarrow(reinterpret_cast<const unsigned char *>(bytes.constData()));
        }
        std::int32_t colour = 0;
        if (!in.readInt32(colour))
            return false;
        font.lfHeight = scaleFont(font.lfHeight);
        c.mvSetFont(font, COLORREF(colour));
    }
    if (v >= 6) {
        if (!in.readString(c.moCommand) || !in.readString(c.moFormula))
            return false;
    } else {
        c.moCommand = varType == 2 ? c.moVariable : QString();
        c.moFormula.clear();
    }
    if (v >= 7 && !in.readString(c.moSourceVariable))
        return false;
    if (v >= 8) {
        std::uint32_t flags = 0;
        if (!in.readUInt32(flags))
            return false;
        c.mlOptionBits = std::int32_t(flags & kFlagStyleMask);
        c.mbDefaultOverwrites = (flags & kFlagOverwrites) != 0;
        // Should a file have several scope bits set, kFlagConfigAll comes before kFlagConfigAt and
        // that before kFlagConfigExcluded. A word with none of them gives mode 0.
        c.mlConfigMode = (flags & kFlagConfigAll) ? 0
            : (flags & kFlagConfigAt)             ? 1
            : (flags & kFlagConfigExcluded)       ? 2
                                                  : 0;
        if (special == 104 || special == kListWithoutVariable) {
            if (!in.readInt32(c.mlCardListID))
                return false;
            // A plain pointer to a control the caller will own. The control has to stay alive
            // until miClose, which writes the new list ids into it; handing the unique_ptr on does
            // not move the object.
            if (special == 104)
                m_listCtrls.push_back(&c);
        } else if (special == 105) {
            m_listCtrls.push_back(&c);
            std::int32_t count = 0;
            // An entry takes at least 5 bytes: one for the string and four for the list id.
            if (!in.readString(c.moListByVar.moVariable) || !readCount32(in, count, 5))
                return false;
            c.moListByVar.moValueToList.clear();
            for (std::int32_t i = 0; i < count; ++i) {
                QString value;
                std::int32_t list = 0;
                if (!in.readString(value) || !in.readInt32(list))
                    return false;
                c.moListByVar.moValueToList[value] = list;
            }
            VarDefData def;
            def.moName = c.moListByVar.moVariable;
            // The variable may be one that the file brings and the vault does not know yet. The id
            // is -1 until then, and miReadSections sets it again after the merge.
            c.moListByVar.mlVariableID = VarLib::instance().mbGetVarDef(def, 0) ? def.mlID : -1;
        }
    }
    // Files before version 16 do not hold this field, and their controls count as shown.
    c.mbShowInWeb = true;
    if (v >= 16 && !in.readBool(c.mbShowInWeb))
        return false;
    if (v >= 17 && (!in.readString(c.moTooltipTitle) || !in.readString(c.moTooltipBody)))
        return false;
    if (v >= 10) {
        // Variables of the logic that cannot be found now are gathered in m_pending across the
        // controls and resolved at the close, once the file's own variables are in the vault.
        VarSrc src(VarLib::instance(), &m_pending);
        if (!c.moLogic.mbReadArchive(in, src))
            return false;
    }
    if (v >= 12) {
        QString configurations;
        if (!in.readString(configurations))
            return false;
        c.mvSetConfigurations(configurations);
    }
    // Before version 18 the file does not say, so a list box is taken as exact and the other types
    // are not. From version 18 the file's value replaces this.
    c.mbExact = type == kCtrlListBox;
    if (v >= 18 && !in.readBool(c.mbExact))
        return false;
    return in.ok();
}

// The web-card part follows the last control in a fixed order: the flags, the number of records,
// then that many records. gbWriteCardDocument writes it for file cards alone, and the reader looks
// for it under the same condition.
bool CardFile::mbWriteWebCardFlags(std::int32_t flags)
{
    if (!m_open || !m_writing)
        return false;
    m_out->writeInt32(flags);
    return m_out->ok();
}

bool CardFile::mbWriteWebCardCount(std::int32_t count)
{
    if (!m_open || !m_writing)
        return false;
    m_out->writeInt32(count);
    return m_out->ok();
}

bool CardFile::mbWriteWebCardInfo(const WebCardCtrlInfoStruct &info)
{
    if (!m_open || !m_writing)
        return false;
    m_out->writeInt32(info.mlControl);
    m_out->writeInt32(info.mlPosition);
    m_out->writeInt32(info.mlFrameID);
    m_out->writeString(info.moLabel);
    m_out->writeInt32(info.mlFlatIndex);
    return m_out->ok();
}

// Up to version 15 the file has no web-card part. The three read functions then succeed without
// consuming anything and leave their outputs as passed, so callers have to set them beforehand.
bool CardFile::mbReadWebCardFlags(std::int32_t &flags)
{
    if (!m_open || m_writing)
        return false;
    return m_version <= 15 || m_in->readInt32(flags);
}

bool CardFile::mbReadWebCardCount(std::int32_t &count)
{
    if (!m_open || m_writing)
        return false;
    if (m_version <= 15)
        return true;
    // Each record takes at least 20 bytes.
    return readCount32(*m_in, count, 20);
}

bool CardFile::mbReadWebCardInfo(WebCardCtrlInfoStruct &info)
{
    if (!m_open || m_writing)
        return false;
    if (m_version <= 15)
        return true;
    hs::ArchiveReader &in = *m_in;
    return in.readInt32(info.mlControl) && in.readInt32(info.mlPosition) && in.readInt32(info.mlFrameID)
        && in.readString(info.moLabel) && in.readInt32(info.mlFlatIndex);
}

// Runs at the close because it writes what the header and the controls have recorded on the way.
// The order is variables, serial numbers, card lists, and miReadSections expects the same. Names
// and ids are written with their definitions from the vault, so that another vault can add them.
bool CardFile::mbWriteSections()
{
    hs::ArchiveWriter &out = *m_out;
    // Variables.
    out.writeInt32(kVariablesMarker);
    // Without a variable source there are no definitions to write; the section is still there,
    // with a count of 0, to keep the layout.
    if (!m_vars) {
        out.writeInt32(0);
    } else {
        out.writeInt32(std::int32_t(m_variables.size()));
        for (const auto &[key, info] : m_variables) {
            out.writeString(info.moName);
            out.writeInt32(-1);
            VarDefData def;
            const bool found = m_vars->mbGetVariable(info.moName, info.mlType, def);
            // Just a snapshot or a name beginning with "@(" may lack a definition. Such an entry
            // carries an extra byte, 1 for missing, and ends there. For other names the byte is
            // not written and a missing variable fails the save, so the reader has to make the
            // same test on the name.
            if (m_snapshotMode || info.moName.startsWith(QLatin1String("@("))) {
                out.writeUInt8(found ? 0 : 1);
            } else if (!found) {
                return mbFail(QStringLiteral("The variable \"%1\" is not in the vault.").arg(info.moName));
            }
            if (!found)
                continue;
            out.writeInt32(def.mlType);
            out.writeUInt8(def.mbUnique ? 1 : 0);
            out.writeUInt8(def.mbMandatory ? 1 : 0);
            out.writeUInt8(def.mbVersionFree ? 1 : 0);
            out.writeUInt8(def.mbFifth ? 1 : 0);
            out.writeInt32(def.moAttributes.GetCount());
            for (const AttribDefData *a : def.moAttributes) {
                out.writeInt32(kAttributeMarker);
                out.writeString(a->moSecondName);
                out.writeString(a->moName);
                out.writeInt32(a->moExtensions.GetCount());
                for (const SpStr &ext : a->moExtensions)
                    out.writeString(ext);
            }
        }
    }
    // Serial numbers.
    out.writeInt32(kSerialNumbersMarker);
    // A snapshot also writes the count but no entries after it. The reader skips the entries in
    // snapshot mode, so both must run in the same mode.
    out.writeInt32(std::int32_t(m_serialNumbers.size()));
    if (!m_snapshotMode) {
        for (const auto &[name, same] : m_serialNumbers) {
            std::int32_t type = 0, counter = 0;
            QString data;
            if (!m_vault || !m_vault->mbGetSerialNumber(name, type, data, counter))
                return mbFail(QStringLiteral("The serial number \"%1\" is not in the vault.").arg(name));
            out.writeString(name);
            // A 2 in the file would make the reader expect the serial number's own file behind the
            // entry. No such file is written here, so the number goes out as the text-defined type
            // 4.
            out.writeInt32(type == 2 ? 4 : type);
            out.writeString(data);
            out.writeInt32(counter);
            // An add-in serial number carries the add-in that generates it.
            if (type == 3) {
                // For an add-in serial number the data is the add-in's GUID, which is what finds
                // the package; data that is no GUID stops the save before the package is asked
                // for.
                if (!Guid::parse(data))
                    return mbFail(QStringLiteral("The serial number \"%1\" names no add-in.").arg(name));
                const HRESULT hr = m_vault->mhWriteAddInPackage(data, out);
                if (FAILED(hr))
                    return mbFail(hs::format(QStringLiteral("The add-in of the serial number \"%s\" could not be "
                                                            "written: %s"),
                                             name, ErrCode(hr).moGetText()));
            }
        }
    }
    // Card lists.
    out.writeInt32(std::int32_t(m_cardLists.size()));
    for (const auto &[id, used] : m_cardLists) {
        // A snapshot holds just the ids, since its lists are still in the vault under those ids. A
        // card file has the whole list behind each id.
        out.writeInt32(id);
        if (!m_snapshotMode && (!m_vault || !m_vault->mbWriteCardList(id, out)))
            return mbFail(QStringLiteral("The card list %1 could not be read from the vault.").arg(id));
    }
    return out.ok();
}

// Works in three phases: read the sections, check what they refer to, then merge. The merge has an
// order of its own: variables of old controls, images, the file's variables, then whatever needs
// variable ids, serial numbers, and last the lists, whose new ids are put into the controls.
// Returns -1 on failure, otherwise the flags of missing rights, 0 if there are none.
int CardFile::miReadSections()
{
    hs::ArchiveReader &in = *m_in;
    const int v = m_version;
    int flags = 0;
    const auto fail = [this](const QString &why) {
        mbFail(why);
        return -1;
    };
    // The sections are read and checked whole before anything goes into the
    // vault: a file that is refused (cut short, malformed, or naming what
    // neither it nor the vault holds) leaves the vault as it was.
    const bool merging = !m_snapshotMode && m_vars;
    // Stays empty in a snapshot, without a variable source and without the right to update
    // variables, so the merge loop further down then adds nothing.
    std::vector<VarDefData> variables;
    bool mayUpdate = true;
    if (v >= 3) {
        std::int32_t marker = 0, count = 0;
        if (!in.readInt32(marker) || marker != kVariablesMarker || !readCount32(in, count, 9))
            return fail(QStringLiteral("The variables of the card file are malformed."));
        // Without the right the section is still read, and nothing is added.
        mayUpdate = !m_vault || m_vault->mbHasSystemRight(kRightUpdateVariables);
        if (!mayUpdate && count > 0)
            flags |= kNoVariableRight;
        for (std::int32_t i = 0; i < count; ++i) {
            VarDefData def;
            QString name;
            std::int32_t ignored = 0;
            if (!in.readString(name) || !in.readInt32(ignored))
                return fail(QStringLiteral("The variables of the card file are incomplete."));
            def.moName = name;
            // The extra byte exists under exactly this condition, as mbWriteSections has it. After
            // a 1 the entry has no further fields, and the loop goes on with the next variable.
            if (m_snapshotMode || name.startsWith(QLatin1String("@("))) {
                std::uint8_t missing = 0;
                if (!in.readUInt8(missing))
                    return fail(QStringLiteral("The variables of the card file are incomplete."));
                if (missing)
                    continue;
            }
            // Files before version 6 hold no type; their variables are text.
            def.mlType = 1;
            std::uint8_t b = 0;
            // Returns without a message here and at the flags below; miClose supplies one through
            // mbReadFailed.
            if (v >= 6 && !in.readInt32(def.mlType))
                return -1;
            if (!m_snapshotMode && !knownVariableType(def.mlType, false))
                return fail(damaged(QStringLiteral("the variable \"%1\" (entry %2 of its variables) has the type %3, "
                                                   "which is no variable type.")
                                        .arg(name)
                                        .arg(i + 1)
                                        .arg(def.mlType)));
            if (!in.readUInt8(b))
                return -1;
            def.mbUnique = b != 0;
            if (v >= 6) {
                if (!in.readUInt8(b))
                    return -1;
                def.mbMandatory = b != 0;
            }
            if (v >= 13) {
                if (!in.readUInt8(b))
                    return -1;
                def.mbVersionFree = b != 0;
                if (!in.readUInt8(b))
                    return -1;
                def.mbFifth = b != 0;
            }
            std::int32_t attributes = 0;
            if (!readCount32(in, attributes, 10))
                return fail(QStringLiteral("The variables of the card file are malformed."));
            for (std::int32_t j = 0; j < attributes; ++j) {
                std::int32_t attrMarker = 0;
                auto *a = new AttribDefData;
                def.moAttributes.AddTail(a);
                QString second, first;
                if (!in.readInt32(attrMarker) || attrMarker != kAttributeMarker || !in.readString(second)
                    || !in.readString(first))
                    return fail(QStringLiteral("The variables of the card file are malformed."));
                a->moSecondName = second;
                a->moName = first;
                if (v >= 6) {
                    QStringList extensions;
                    if (!readStringListCount32(in, extensions))
                        return fail(QStringLiteral("The variables of the card file are malformed."));
                    for (const QString &e : extensions)
                        a->moExtensions.AddTail(SpStr(e));
                } else {
                    // An attribute in a file before version 6 has no list of extensions, so the
                    // wildcard takes its place.
                    a->moExtensions.AddTail(SpStr(QStringLiteral("*")));
                }
            }
            if (merging && mayUpdate)
                variables.push_back(def);
        }
    }

    // Serial numbers as the file holds them.
    struct SerialEntry
    {
        QString name, data;
        std::int32_t type = 0, counter = 0;
        QString oldAddIn; // the add-in of an old file, which is not installed
        QByteArray package; // the add-in package's block, as the file holds it
    };
    std::vector<SerialEntry> serials;
    std::int32_t serialCount = 0;
    bool mayAddSerials = true;
    if (v >= 4) {
        std::int32_t marker = 0;
        if (!in.readInt32(marker) || marker != kSerialNumbersMarker || !in.readInt32(serialCount) || serialCount < 0)
            return fail(QStringLiteral("The serial numbers of the card file are malformed."));
        if (!m_snapshotMode) {
            if (qint64(serialCount) * 14 > in.remaining())
                return fail(QStringLiteral("The serial numbers of the card file are malformed."));
            mayAddSerials = !m_vault || m_vault->mbHasSystemRight(kRightUpdateSerialNumbers);
            if (!mayAddSerials && serialCount > 0)
                flags |= kNoSerialNumberRight;
            FileArchiverReader archived;
            for (std::int32_t i = 0; i < serialCount; ++i) {
                SerialEntry e;
                if (!in.readString(e.name) || !in.readInt32(e.type) || !in.readString(e.data)
                    || !in.readInt32(e.counter))
                    return fail(QStringLiteral("The serial numbers of the card file are incomplete."));
                // Version 4 entries are read to get past them and are not kept; the merge of
                // serial numbers starts with version 5.
                if (v < 5)
                    continue;
                if (e.type == 2) {
                    // Old file-based serial numbers carry their file; they
                    // become text-defined serial numbers.
                    QByteArray bytes;
                    if (!archived.read(in, bytes))
                        return fail(QStringLiteral("The file of the serial number \"%1\" is malformed.").arg(e.name));
                    e.type = 4;
                    e.data = fileSerialNumberText(bytes);
                } else if (e.type == 3 && v < 8) {
                    QByteArray bytes;
                    std::int32_t reserved = 0;
                    if (!archived.read(in, bytes) || !in.readString(e.oldAddIn) || !in.readInt32(reserved))
                        return fail(QStringLiteral("The add-in of the serial number \"%1\" is malformed.").arg(e.name));
                } else if (e.type == 3) {
                    // The add-in that generates the numbers follows; it is
                    // installed with a new serial number at the merge.
                    const qint64 start = m_readBytes.size() - in.remaining();
                    // The false asks for the package to be read without being installed; the merge
                    // below passes true. Without a vault nothing can tell where the package ends,
                    // so the read fails with E_NOTIMPL.
                    const HRESULT hr = m_vault ? m_vault->mhReadAddInPackage(in, e.data, false) : E_NOTIMPL;
                    if (FAILED(hr))
                        return fail(
                            hs::format(QStringLiteral("The add-in of the serial number \"%s\" could not be read: %s"),
                                       e.name, ErrCode(hr).moGetText()));
                    // Cuts the package out of the file by position. With 1000 bytes in all, 400
                    // left before it and 250 after it, it starts at 600 and is 1000 - 250 - 600 =
                    // 150 bytes long. The copy lets the package be read a second time when it is
                    // installed.
                    e.package = m_readBytes.mid(start, m_readBytes.size() - in.remaining() - start);
                }
                serials.push_back(std::move(e));
            }
        }
    }

    // Card lists: the file's id and the list.
    std::vector<std::pair<std::int32_t, CardFileVault::CardList>> lists;
    if (v >= 8) {
        std::int32_t count = 0;
        if (!readCount32(in, count, 4))
            return fail(QStringLiteral("The card lists of the card file are malformed."));
        // Without the right the section is still read (and checked), and no
        // list is added.
        if (count >= 1 && !m_snapshotMode && m_vault && !m_vault->mbHasSystemRight(kRightUpdateLists))
            flags |= kNoListRight;
        for (std::int32_t i = 0; i < count; ++i) {
            std::int32_t id = 0;
            if (!in.readInt32(id))
                return fail(QStringLiteral("The card lists of the card file are incomplete."));
            // In a snapshot the id is the whole entry.
            if (m_snapshotMode)
                continue;
            CardFileVault::CardList list;
            QString password;
            std::int32_t rows = 0;
            // The password is read to reach the next field and is not passed on in `list`. A row
            // takes at least two bytes from version 14, because each value then has an alias
            // behind it.
            if (!in.readString(list.name) || !in.readInt32(list.dataType) || !in.readString(list.query)
                || !in.readString(list.server) || !in.readString(list.database) || !in.readString(list.login)
                || !in.readString(password) || !in.readInt32(list.refreshKind) || !in.readInt32(list.refreshMinutes)
                || !in.readString(list.registryKey) || !readCount32(in, rows, v >= 14 ? 2 : 1))
                return fail(QStringLiteral("The card lists of the card file are incomplete."));
            // Any data type but a query's or an aliased list's is a plain
            // text list, and is added as one.
            if (list.dataType != 2 && list.dataType != 3)
                list.dataType = kPlainTextList;
            for (std::int32_t r = 0; r < rows; ++r) {
                QString value, alias;
                if (!in.readString(value) || (v >= 14 && !in.readString(alias)))
                    return fail(QStringLiteral("The card lists of the card file are incomplete."));
                list.rows.emplace_back(value, alias);
            }
            lists.emplace_back(id, std::move(list));
        }
    }

    // A right the merge needs is missing: the card is not taken, but the
    // sections the user may update are merged all the same (what the card
    // itself names is not checked then: the card does not come in).
    const bool takeCard = flags == 0;
    const bool mergeLists = v >= 8 && !m_snapshotMode && m_vault && !(flags & kNoListRight);

    // What the vault must already hold or the file brings: checked before
    // anything is written.
    const auto brought = [&](const QString &name) {
        // Compared without regard to case, as mvRecordVariable does when it collects the names for
        // a file.
        for (const VarDefData &d : variables)
            if (d.moName.moGetText().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        for (const OldVariable &o : m_oldVariables)
            if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    const auto known = [&](const QString &name) {
        VarDefData def;
        def.moName = name;
        return brought(name) || VarLib::instance().mbGetVarDef(def, 0);
    };
    for (const RefPtr<VarID> &ref : m_pending) {
        // A type from 0x10000 up is a search variable and is found by its type. A lower one is
        // found by its name, either among the variables the file brings or in the variable
        // library.
        std::int32_t id = 0;
        if (takeCard
            && (ref->mlType < 0x10000 ? !known(ref->moName) : !VarLib::instance().mbGetSearchVarID(ref->mlType, id))) {
            // Names every variable the vault lacks, as the resolution does.
            gbResolveVariableIDs(m_pending, VarLib::instance());
            return fail(QStringLiteral("The control logic of the card names unknown variables."));
        }
    }
    if (takeCard && mergeLists) {
        const auto inFile = [&lists](std::int32_t id) {
            return std::any_of(lists.begin(), lists.end(), [id](const auto &l) { return l.first == id; });
        };
        // The same conditions the renumbering loop at the end depends on. They are tested here
        // first, while a failure still leaves the vault unchanged.
        for (CardCtrl *c : m_listCtrls) {
            if (c->mlSpecialValue == 104) {
                if (!inFile(c->mlCardListID))
                    return fail(QStringLiteral("The card list %1 is not in the card file.").arg(c->mlCardListID));
                continue;
            }
            std::int32_t variable = 0;
            const QString &name = c->moListByVar.moVariable;
            if (!name.isEmpty() && !brought(name) && !m_vault->mbGetVariableId(name, variable))
                return fail(QStringLiteral("The variable \"%1\" that chooses a list is not in the vault.").arg(name));
            for (const auto &[value, list] : c->moListByVar.moValueToList)
                if (!inFile(list))
                    return fail(QStringLiteral("The card list %1 is not in the card file.").arg(list));
        }
    }
    const bool mergeSerials = v >= 5 && !m_snapshotMode && serialCount > 0;
    // Brings the vault's serial numbers up to date before mbHasSerialNumber decides which of the
    // file's are new; it has to stay ahead of that loop.
    if (mergeSerials && m_vault && !m_vault->mbReloadSerialNumbers()) {
        giMsg(TSS_internal(146, QStringLiteral("TS"), QString(),
                           QStringLiteral("Error reloading serial numbers from the database.")),
              MB_OK);
        return fail(QStringLiteral("The serial numbers could not be reloaded."));
    }
    // A serial number the vault has keeps its own definition.
    std::vector<bool> newSerial;
    // Entry i belongs to serials[i]. It is false without a vault or without the right, so a true
    // entry also guarantees that the uses of m_vault below have a vault.
    for (const SerialEntry &e : serials)
        newSerial.push_back(m_vault && mayAddSerials && !m_vault->mbHasSerialNumber(e.name));

    // The whole file is read: what it brings goes into the vault.
    // First the variables of an old file's controls, through the variable
    // source as they are: the vault refuses them to a user without the
    // right to update variables, and the read fails naming the variable.
    for (const OldVariable &o : m_oldVariables) {
        VarDefData def;
        def.mlType = 1;
        auto *a = new AttribDefData;
        a->moName = o.variable;
        a->moSecondName = o.attribute;
        a->moExtensions.AddTail(SpStr(QStringLiteral("*")));
        def.moAttributes.AddTail(a);
        def.moName = o.name;
        if (!m_vars || !m_vars->mbUpdateVariable(def))
            return fail(hs::format(TSS_internal(136, QStringLiteral("TS"), QString(),
                                                QStringLiteral("Could not add the variable '%s' to the database.")),
                                   o.name));
    }
    if (m_vault) {
        for (const auto &[name, image] : m_images) {
            const HRESULT hr = m_vault->mhStoreImage(name, image);
            // S_FALSE is a success code, so it does not count as FAILED: the user is told, and the
            // read goes on with the next image. A real failure ends the read.
            if (hr == S_FALSE) {
                giMsg(TSS_internal(145, QStringLiteral("TS"), QString(),
                                   QStringLiteral("Error reading file vault registry section")),
                      MB_OK);
            } else if (FAILED(hr)) {
                giMsg(hs::format(TSS_internal(144, QStringLiteral("TS"), QString(),
                                              QStringLiteral("Failed saving file '%s' to archive. Make sure the "
                                                             "archive server is started.")),
                                 name),
                      MB_OK);
                return fail(QStringLiteral("The image \"%1\" could not be stored in the vault.").arg(name));
            }
        }
    }
    // m_vars needs no test here, because `variables` has entries just when there is a variable
    // source.
    for (VarDefData &def : variables)
        if (!m_vars->mbUpdateVariable(def))
            return fail(
                QStringLiteral("The variable \"%1\" could not be added to the vault.").arg(def.moName.moGetText()));
    if (v >= 3 && takeCard) {
        // Control logic that names variables the vault did not know at once:
        // resolved now that the variables are merged, or the read fails.
        if (!m_pending.IsEmpty() && !gbResolveVariableIDs(m_pending, VarLib::instance()))
            return fail(QStringLiteral("The control logic of the card names unknown variables."));
        // The header's default values by variable name and type.
        for (const CrdDefVal &d : m_defaults) {
            VarDefData def;
            // A default value whose variable cannot be found is dropped without failing the read.
            // What is found waits in m_resolved, and gbReadCardDocument puts it into the card's
            // settings after the close.
            if (!m_vars || !m_vars->mbGetVariable(d.moName, d.mlType, def))
                continue;
            CardNfoEx::DefVal out;
            out.mlVariableID = def.mlID;
            out.moValue = d.moValue;
            out.mlVariableType = d.mlType;
            m_resolved.push_back(out);
        }
    }
    for (std::size_t i = 0; i < serials.size(); ++i) {
        const SerialEntry &e = serials[i];
        if (e.type == 3 && v < 8) {
            giMsg(hs::format(TSS_internal(231, QStringLiteral("TS"), QString(),
                                          QStringLiteral("The card file contains a serial number add-in named "
                                                         "'%s'.\nThe add-in is saved in a pre-6.0 format which is "
                                                         "not supported.\nThe add-in will not be installed.")),
                             e.oldAddIn),
                  MB_OK | MB_ICONWARNING);
        } else if (e.type == 3 && newSerial[i]) {
            // Reads the bytes cut out above again, this time installing the add-in. It comes
            // before the serial number is added, so a failed installation does not leave a number
            // without its generator.
            hs::ArchiveReader package(e.package);
            const HRESULT hr = m_vault->mhReadAddInPackage(package, e.data, true);
            if (FAILED(hr))
                return fail(hs::format(QStringLiteral("The add-in of the serial number \"%s\" could not be read: %s"),
                                       e.name, ErrCode(hr).moGetText()));
        }
        if (newSerial[i])
            m_vault->mvAddSerialNumber(e.name, e.type, e.data, e.counter);
    }
    // One commit serves the serial numbers added above. mvAddSerialNumber returns nothing, so this
    // is where a failure to store them shows.
    if (mergeSerials && m_vault && mayAddSerials) {
        const HRESULT hr = m_vault->mhCommitSerialNumbers();
        if (FAILED(hr))
            return fail(ErrCode(hr).moGetText());
    }
    if (mergeLists) {
        // Old list id -> the id the vault gave the list.
        std::map<std::int32_t, std::int32_t> renumber;
        for (const auto &[id, list] : lists) {
            std::int32_t newId = 0;
            const HRESULT hr = m_vault->mhAddCardList(list, newId);
            if (FAILED(hr))
                return fail(hs::format(QStringLiteral("The card list \"%s\" could not be added to the vault: %s"),
                                       list.name, ErrCode(hr).moGetText()));
            // Example: the file's list 3 is added and the vault gives it the id 17; a control that
            // named list 3 then names 17.
            renumber[id] = newId;
        }
        // A card that is not taken keeps its controls as they are.
        if (!takeCard)
            m_listCtrls.clear();
        // The old id is taken by value, so the loop below can pass the same variable as input and
        // output. Each reference goes through the table once, which matters because a new id may
        // equal the old id of another list.
        const auto mapped = [&renumber](std::int32_t old, std::int32_t &out) {
            const auto it = renumber.find(old);
            if (it == renumber.end())
                return false;
            out = it->second;
            return true;
        };
        for (CardCtrl *c : m_listCtrls) {
            if (c->mlSpecialValue == 104) {
                if (!mapped(c->mlCardListID, c->mlCardListID))
                    return fail(QStringLiteral("The card list %1 is not in the card file.").arg(c->mlCardListID));
                continue;
            }
            std::int32_t variable = 0;
            if (!c->moListByVar.moVariable.isEmpty() && !m_vault->mbGetVariableId(c->moListByVar.moVariable, variable))
                return fail(QStringLiteral("The variable \"%1\" that chooses a list is not in the vault.")
                                .arg(c->moListByVar.moVariable));
            if (!c->moListByVar.moVariable.isEmpty())
                c->moListByVar.mlVariableID = variable;
            for (auto &[value, list] : c->moListByVar.moValueToList)
                if (!mapped(list, list))
                    return fail(QStringLiteral("The card list %1 is not in the card file.").arg(list));
        }
    }
    // The pointers have served their purpose, and the controls may be deleted while this object
    // lives on.
    if (v >= 8)
        m_listCtrls.clear();
    return flags;
}

// Asks the variable library by name. The id is left unchanged when the name is unknown.
bool CardFileVault::mbGetVariableId(const QString &name, std::int32_t &id)
{
    VarDefData def;
    def.moName = name;
    if (!VarLib::instance().mbGetVarDef(def, 0))
        return false;
    id = def.mlID;
    return true;
}

// Writes everything up to the trailing sections. The caller opens the file before and has to call
// miClose afterwards, or those sections are not written. The count in the header must include the
// controls inside tabs, since each of them is a record of its own.
bool gbWriteCardDocument(CFormwrightDoc &doc, CardFile &file)
{
    doc.mvNormaliseForFile();
    const CardNfoEx &info = doc.moInfo();
    if (!file.mbWriteCardHeader(std::uint32_t(doc.miCountControls()), QSize(doc.mlWidth, doc.mlHeight), info,
                                doc.moGetExtensionList()))
        return false;
    // Maps a control's number in the document to its id in the file. It is filled during the walk
    // below and needed right after it for the web-card records.
    doc.moWrittenIds.clear();
    // Depth first: a tab control's children directly after it.
    std::function<bool(const std::vector<CardCtrl *> &, std::uint32_t)> write =
        [&](const std::vector<CardCtrl *> &controls, std::uint32_t parent) {
            // The parent is written before its children because the reader accepts just a parent
            // it has already seen. Example: a tab control at the top gets id 2 with parent 1, its
            // child id 3 with parent 2, and the next top control id 4 with parent 1.
            for (const CardCtrl *c : controls) {
                std::uint32_t id = 0;
                if (!file.mbWriteControl(*c, parent, id))
                    return false;
                doc.moWrittenIds[c->mlGetNumber()] = std::int32_t(id);
                file.mvOnControlWritten(*c, id);
                if (!write(c->moGetChildren(), id))
                    return false;
            }
            return true;
        };
    if (!write(doc.moGetControls(), 1))
        return false;
    if (info.meType == CardType_File) {
        std::vector<WebCardCtrlInfoStruct> records;
        const auto mapped = [&doc](std::int32_t number) {
            const auto it = doc.moWrittenIds.find(number);
            return it == doc.moWrittenIds.end() ? 0 : it->second;
        };
        for (const auto &[number, record] : doc.moWebCardInfo()) {
            WebCardCtrlInfoStruct r = record;
            // A record whose control was not written gets 0. File ids start at 2, so the reader
            // finds no control for it and drops the record.
            r.mlControl = mapped(record.mlControl);
            r.mlFrameID = mappedFrame(record.mlFrameID, mapped);
            records.push_back(r);
        }
        if (!file.mbWriteWebCardFlags(doc.mlWebCardView) || !file.mbWriteWebCardCount(std::int32_t(records.size())))
            return false;
        for (const WebCardCtrlInfoStruct &r : records)
            if (!file.mbWriteWebCardInfo(r))
                return false;
    }
    return true;
}

// Reads a whole card from an opened file and closes it on each way out, so the caller must not
// close it again. The settings and controls of `doc` stay as they were until the close has
// succeeded. `closeFlags` receives the missing rights, and `carried` takes the column sets of the
// header, which are not stored here.
bool gbReadCardDocument(CFormwrightDoc &doc, CardFile &file, int *closeFlags,
                        const std::function<void()> &beforeReplace, std::vector<std::unique_ptr<ColumnSetEx>> *carried)
{
    std::uint32_t count = 0;
    QSize size;
    // Starts from the document's settings, so that fields an older file does not hold keep their
    // value.
    CardNfoEx info = doc.moInfo();
    QStringList extensions;
    std::vector<std::unique_ptr<ColumnSetEx>> sets;
    info.moDefVals.RemoveAll();
    if (!file.mbReadCardHeader(count, size, info, extensions, sets)) {
        // Has to come before miClose, here and in the failures below. It needs the reader to tell
        // a short file from a damaged one, and the error it sets makes miClose skip the sections,
        // so nothing is merged.
        file.mbReadFailed(QStringLiteral("card settings"));
        file.miClose();
        return false;
    }
    // Every control first in a flat list, then the parent links.
    struct Read
    {
        std::unique_ptr<CardCtrl> ctrl;
        std::uint32_t id;
        std::uint32_t parent;
    };
    std::vector<Read> read;
    read.reserve(count);
    std::map<std::uint32_t, std::size_t> byId;
    for (std::uint32_t i = 0; i < count; ++i) {
        Read r;
        std::int32_t page = -1;
        if (!file.mbReadControl(&doc, r.ctrl, r.id, r.parent, page)) {
            file.mbReadFailed(QStringLiteral("controls"));
            file.miClose();
            return false;
        }
        // Id 1 is the card itself and 0 stands for no control. A repeated id would leave open
        // which control a child or a web-card record means.
        if (r.id < 2 || byId.count(r.id)) {
            file.mbReadFailed(QStringLiteral("controls"));
            file.miClose();
            return false;
        }
        byId[r.id] = read.size();
        read.push_back(std::move(r));
    }
    // A parent must be a tab control read before its child, which also rules
    // out cycles.
    std::vector<CardCtrl *> ptrs;
    for (std::size_t i = 0; i < read.size(); ++i) {
        Read &r = read[i];
        // Runs parallel to `read`. The pointers stay valid when the unique_ptrs give up their
        // controls below, and the numbering at the end depends on them.
        ptrs.push_back(r.ctrl.get());
        if (r.parent == 1)
            continue;
        const auto it = byId.find(r.parent);
        // The index test is what demands an earlier parent: a control that names itself or a later
        // one fails here.
        bool ok = it != byId.end() && it->second < i && read[it->second].ctrl->mlType == kCtrlTab;
        int depth = 0;
        // Counts the ancestors, the direct parent included, so 64 are accepted and 65 are not. The
        // walk ends because earlier controls were attached under the same rule.
        for (CardCtrl *p = ok ? ptrs[it->second] : nullptr; p; p = p->mpoGetParent())
            ++depth;
        if (!ok || depth > kMaxNesting) {
            // Children already attached belong to their parents now.
            for (std::size_t j = 0; j < i; ++j)
                if (ptrs[j]->mpoGetParent())
                    (void)read[j].ctrl.release();
            file.mbReadFailed(QStringLiteral("controls"));
            file.miClose();
            return false;
        }
        // The unique_ptr in `read` still holds the child too. Any return added between here and
        // the loop below has to release the attached children first, as the failure branch above
        // does, or they would be deleted twice.
        ptrs[it->second]->mbAddChild(r.ctrl.get());
    }
    // From here the tree owns the children; the list owns the top controls.
    std::vector<std::unique_ptr<CardCtrl>> owned;
    for (std::size_t i = 0; i < read.size(); ++i) {
        CardCtrl *c = read[i].ctrl.release();
        if (c->mpoGetParent() == nullptr)
            owned.emplace_back(c);
    }
    std::map<std::int32_t, WebCardCtrlInfoStruct> web;
    // Starts with the document's value, which is kept for a card without a web-card part.
    std::int32_t webFlags = doc.mlWebCardView;
    if (info.meType == CardType_File && file.miGetVersion() >= 16) {
        std::int32_t n = 0;
        if (!file.mbReadWebCardFlags(webFlags) || !file.mbReadWebCardCount(n)) {
            file.mbReadFailed(QStringLiteral("web card settings"));
            file.miClose();
            return false;
        }
        for (std::int32_t i = 0; i < n; ++i) {
            WebCardCtrlInfoStruct r;
            if (!file.mbReadWebCardInfo(r)) {
                file.mbReadFailed(QStringLiteral("web card settings"));
                file.miClose();
                return false;
            }
            web[std::int32_t(r.mlControl)] = r; // file ids, mapped to numbers below
        }
    }
    // The controls have to be alive here, since the close writes list and variable ids into them.
    // It also merges into the vault, so no step that can fail should be put after it: the vault
    // would be changed while the document is not replaced.
    const int closed = file.miClose();
    if (closed < 0)
        return false;
    if (closeFlags)
        *closeFlags = closed;

    // The whole card was read: it replaces the document's.
    if (beforeReplace)
        beforeReplace();
    doc.mvDeleteControls();
    for (auto &c : owned)
        doc.mpAddCtrl(c.release());
    // Control numbers follow the file's order. The first control registered
    // in the empty map may be given another number (a frame takes 2), so the
    // numbers go on after the largest one given: no two controls share one.
    std::map<std::uint32_t, std::int32_t> idToNumber;
    std::int32_t next = 1;
    for (std::size_t i = 0; i < read.size(); ++i) {
        ptrs[i]->mvSetNumber(next);
        doc.mvRegisterCtrl(ptrs[i], true);
        // If the first control asks for 1 but is given 2, next becomes max(1, 2) + 1 = 3. The
        // second control then takes 3 and next becomes 4.
        next = std::max(next, ptrs[i]->mlGetNumber()) + 1;
        // The number is taken after the registration, because that may have changed it.
        idToNumber[read[i].id] = ptrs[i]->mlGetNumber();
        file.mvOnControlRead(*ptrs[i], read[i].id);
    }
    // The default values get their variable ids in miClose, so they cannot be filled in earlier.
    info.moDefVals.RemoveAll();
    for (const CardNfoEx::DefVal &d : file.moResolvedDefaults())
        info.moDefVals.AddTail(d);
    doc.moInfo() = info;
    doc.moCard().mvSetExtensions(extensions);
    doc.mvSyncFromCard(extensions);
    doc.mlWidth = size.width();
    doc.mlHeight = size.height();
    doc.miSourceFileVersion = file.miGetVersion();
    doc.mlWebCardView = webFlags;
    doc.moWebCardInfo().clear();
    const auto number = [&idToNumber](std::int32_t id) {
        const auto it = idToNumber.find(std::uint32_t(id));
        return it == idToNumber.end() ? 0 : it->second;
    };
    // Turns file ids into the new control numbers, so it has to follow the numbering. With file id
    // 5 numbered 4, a record for control 5 is stored under 4. A record whose control is unknown
    // maps to 0 and is left out; an unknown frame becomes -1.
    for (const auto &[id, record] : web) {
        WebCardCtrlInfoStruct r = record;
        r.mlControl = number(record.mlControl);
        r.mlFrameID = mappedFrame(record.mlFrameID, number);
        if (r.mlControl != 0)
            doc.moWebCardInfo()[r.mlControl] = r;
    }
    // Without a taker the column sets read from the header are freed on return.
    if (carried)
        *carried = std::move(sets);
    return true;
}

// Opens, writes and closes in one call. Success needs both the card and the close, because the
// variables, serial numbers and lists are written in the close.
bool gbSaveCardFile(CFormwrightDoc &doc, const QString &path, CardVarSource *vars, QString *error)
{
    CardFile file;
    bool ok = file.mbOpenForWrite(path, vars, nullptr) && gbWriteCardDocument(doc, file);
    // Called after a failed write as well, so that the file is released. If the opening failed
    // nothing is open and the result counts as -1. The error that is reported is the first one.
    const int closed = file.mbIsOpen() ? file.miClose() : -1;
    ok = ok && closed == 0;
    if (!ok && error)
        *error = file.moGetError();
    return ok;
}

// No close is needed here: gbReadCardDocument closes the file itself, and a failed opening leaves
// none open.
bool gbLoadCardFile(CFormwrightDoc &doc, const QString &path, CardVarSource *vars, QString *error)
{
    CardFile file;
    const bool ok = file.mbOpenForRead(path, vars, nullptr) && gbReadCardDocument(doc, file);
    if (!ok && error)
        *error = file.moGetError();
    return ok;
}
