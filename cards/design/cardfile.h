#pragma once
// CardFile: the reader and writer of card files (".crd"). A card file holds
// one whole card (its header, every control with all its properties and its
// control logic, the web-card records of file cards) and, at its end, the
// vault definitions the card depends on (variables, serial numbers, card
// lists). Versions 1 to 18 are read; version 18 is written.
//
// The same operations write an undo snapshot into memory (CardSnapShot runs
// in snapshot mode: no images, serial number entries or card list contents,
// and a variable the vault does not know is written without definition).
//
// The reader never trusts the bytes: every length and count is checked
// against the bytes left before anything is allocated, a wrong marker or a
// short file fails the read, a variable or control type outside its kind
// refuses the file as damaged (undo snapshots, which the editor writes
// itself, are not checked; a serial number of another type comes in as it
// is, a card list of another data type as a plain text list), and the caller's card is
// replaced only when the whole file was read (gbReadCardDocument).
//
// Layout (all little-endian; strings in the archive's UTF-16 form):
//   file header   string "VelmoraCard" (or "HalcyraCard"), uint32 version
//   card header   uint32 control count, int32 cx, cy, then from version 8
//                 card type, result type, name, resizable, result column
//                 sets (blobs), extensions; from version 9 default values
//   controls      one record each, marker 12345 (see cardfile.cpp)
//   web records   file cards, version 16 on
//   sections      variables (36565), serial numbers (45396), card lists

#include "cards/model/carddoc.h"
#include "cards/model/ctrllogic.h"

#include "outside/querion/spcardrecords.h"
#include "outside/querion/spvarrecords.h"
#include "platform/hresult.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CFormwrightDoc;
class ColumnSetEx;
class ProgressGUI;
class QBuffer;
class QFile;
class QIODevice;
class VarLib;
namespace hs {
class ArchiveReader;
class ArchiveWriter;
} // namespace hs

// Where a card file finds and stores the variable definitions it carries.
class CardVarSource
{
public:
    virtual ~CardVarSource() = default;
    // The definition of a variable by name (and type); false when unknown.
    virtual bool mbGetVariable(const QString &name, std::int32_t type, VarDefData &def) = 0;
    // Adds or updates a definition in the vault; false when refused.
    virtual bool mbUpdateVariable(VarDefData &def) = 0;
};

// The variable source over the variable library.
class VarLibSource : public CardVarSource
{
public:
    explicit VarLibSource(VarLib &lib) : m_lib(lib) {}
    bool mbGetVariable(const QString &name, std::int32_t type, VarDefData &def) override;
    bool mbUpdateVariable(VarDefData &def) override;

private:
    VarLib &m_lib;
};

// What a card file needs of the vault beyond variables: result column sets,
// serial numbers, card lists and images. Every call may fail; the card file
// then fails as its format demands. Without a vault (null) a card file can
// still be written in snapshot mode, and a file read keeps the card's own ids.
class CardFileVault
{
public:
    virtual ~CardFileVault() = default;
    // The column sets with these ids (the first one for each id).
    virtual HRESULT mhGetColumnSets(const std::vector<std::int32_t> &ids,
                                    std::vector<std::unique_ptr<ColumnSetEx>> &sets) = 0;
    virtual bool mbGetVariableForColumn(std::int32_t id, VarDefData &def) = 0;
    // One serial number: type, data and counter.
    virtual bool mbGetSerialNumber(const QString &name, std::int32_t &type, QString &data, std::int32_t &counter) = 0;
    // A card list written in full (name, kind, query, rows ...) into `out`.
    virtual bool mbWriteCardList(std::int32_t id, hs::ArchiveWriter &out) = 0;
    // The bytes of an image by name; false when it cannot be fetched.
    virtual bool mbGetImage(const QString &name, QByteArray &bytes) = 0;

    // Reading a card file merges what it carries into the vault. Without
    // these a vault takes nothing and the file keeps its own ids.
    // The logged-in user's system right.
    virtual bool mbHasSystemRight(unsigned right) { return right == 0; }
    // Serial numbers: the library reloaded; one added when its name is new;
    // the additions stored.
    virtual bool mbReloadSerialNumbers() { return true; }
    virtual bool mbHasSerialNumber(const QString &name) { return false; }
    // Add-in serial numbers: the package of the add-in with that class id
    // written as a block; a block read back, checked to be that add-in and
    // stored in the vault when `install` is set.
    virtual HRESULT mhWriteAddInPackage(const QString &classId, hs::ArchiveWriter &out) { return E_NOTIMPL; }
    virtual HRESULT mhReadAddInPackage(hs::ArchiveReader &in, const QString &classId, bool install)
    {
        return E_NOTIMPL;
    }
    virtual void mvAddSerialNumber(const QString &name, std::int32_t type, const QString &data, std::int32_t counter) {}
    virtual HRESULT mhCommitSerialNumbers() { return S_OK; }
    // A card list as a file carries it (never with its password).
    struct CardList
    {
        QString name;
        std::int32_t dataType = 1;
        QString query, server, database, login, registryKey;
        std::int32_t refreshKind = 0;
        std::int32_t refreshMinutes = 0;
        std::vector<std::pair<QString, QString>> rows; // value, alias
    };
    // Adds the list and its rows; `newId` is the id the vault gave it.
    virtual HRESULT mhAddCardList(const CardList &list, std::int32_t &newId)
    {
        newId = 0;
        return E_NOTIMPL;
    }
    // Stores an image as a vault system file unless one of that name exists:
    // S_OK (stored or present), S_FALSE when the vault's archive server is
    // not configured (the image is skipped), else the failure.
    virtual HRESULT mhStoreImage(const QString &name, const QByteArray &bytes) { return S_FALSE; }
    // The id of a variable by name (controlled lists); false when unknown.
    virtual bool mbGetVariableId(const QString &name, std::int32_t &id);
};

class CardFile
{
public:
    static constexpr std::int32_t kVersion = 18;
    static constexpr std::int32_t kControlMarker = 12345;
    static constexpr std::int32_t kImageMarker = 98765;
    static constexpr std::int32_t kVariablesMarker = 36565;
    static constexpr std::int32_t kAttributeMarker = 34343;
    static constexpr std::int32_t kSerialNumbersMarker = 45396;
    // Special value 105 without a variable, as the file holds it.
    static constexpr std::int32_t kListWithoutVariable = std::int32_t(0x80000069u);
    // Close result flags: what could not be merged for lack of a right.
    enum : int { kNoVariableRight = 1, kNoSerialNumberRight = 2, kNoListRight = 4 };

    // Default values of the header, resolved at close.
    struct CrdDefVal
    {
        QString moName;
        std::int32_t mlType = 0;
        QString moValue;
    };
    // A variable recorded while writing.
    struct AttClassInfo
    {
        QString moName;
        std::int32_t mlType = 0;
    };

    CardFile();
    virtual ~CardFile();
    CardFile(const CardFile &) = delete;
    CardFile &operator=(const CardFile &) = delete;

    // Opens a file (or, for a snapshot, its memory) and writes or reads the
    // file header. False when an archive is already open or the file cannot
    // be opened or its header is not a card file's.
    virtual bool mbOpenForWrite(const QString &path, CardVarSource *vars, ProgressGUI *progress);
    virtual bool mbOpenForRead(const QString &path, CardVarSource *vars, ProgressGUI *progress);
    // The same over an open device (not owned; it must outlive the close).
    bool mbOpenDevice(QIODevice *device, bool writing, CardVarSource *vars, ProgressGUI *progress);
    // Writes or reads the trailing sections and closes: 0 done; the sum of
    // the kNo...Right flags when a section could not be merged for lack of
    // a right (the sections the user may update are merged, the card is
    // not to be taken); -1 failed (also when nothing is open), and then
    // nothing of the file was stored.
    virtual int miClose();

    // Card header. `sets` receives the result column sets read (marked as
    // coming from a file); a failing blob empties it and fails the header.
    bool mbWriteCardHeader(std::uint32_t controlCount, const QSize &size, const CardNfoEx &info,
                           const QStringList &extensions);
    bool mbReadCardHeader(std::uint32_t &controlCount, QSize &size, CardNfoEx &info, QStringList &extensions,
                          std::vector<std::unique_ptr<ColumnSetEx>> &sets);

    // One control record; the writer gives the control the next file id
    // (2 for the first) and returns it. The reader makes a new control for
    // `doc` (not registered, no parent yet). With a vault set, controls
    // that show card lists must live until miClose, which renumbers them.
    bool mbWriteControl(const CardCtrl &ctrl, std::uint32_t parentId, std::uint32_t &fileId);
    bool mbReadControl(CFormwrightDoc *doc, std::unique_ptr<CardCtrl> &ctrl, std::uint32_t &fileId,
                       std::uint32_t &parentId, std::int32_t &pageIndex);
    virtual void mvOnControlWritten(const CardCtrl &, std::uint32_t) {}
    virtual void mvOnControlRead(CardCtrl &, std::uint32_t) {}

    // Web-card records (file cards). The readers return true without
    // reading for files of version 15 or lower.
    bool mbWriteWebCardFlags(std::int32_t flags);
    bool mbWriteWebCardCount(std::int32_t count);
    bool mbWriteWebCardInfo(const WebCardCtrlInfoStruct &info);
    bool mbReadWebCardFlags(std::int32_t &flags);
    bool mbReadWebCardCount(std::int32_t &count);
    bool mbReadWebCardInfo(WebCardCtrlInfoStruct &info);

    bool mbIsOpen() const { return m_open; }
    std::int32_t miGetVersion() const { return m_version; }
    // The default values of the header that close resolved.
    const std::vector<CardNfoEx::DefVal> &moResolvedDefaults() const { return m_resolved; }
    // Why the last operation failed (empty when it did not).
    const QString &moGetError() const { return m_error; }
    // A read of `part` (e.g. "controls") failed: unless a reason is known
    // already, the reason becomes that the file is cut short (its bytes ran
    // out) or that the part is malformed. Always false.
    bool mbReadFailed(const QString &part);
    // Warnings of the last write (a text the code page cannot hold).
    const QStringList &moGetWarnings() const { return m_warnings; }

    void mvSetVault(CardFileVault *vault) { m_vault = vault; }

protected:
    bool mbOpen(QIODevice *device, bool writing, CardVarSource *vars, ProgressGUI *progress);
    bool mbWriteSections();
    int miReadSections();
    void mvRelease();
    bool mbFail(const QString &why);

    bool m_tolerateMissingImages = false;
    bool m_snapshotMode = false;

private:
    friend class CardFileColumnStream;
    bool mbReadControlBody(CardCtrl &c, std::uint32_t &fileId, std::uint32_t &parentId, std::int32_t &pageIndex);
    void mvRecordVariable(const QString &name, std::int32_t type);

    std::unique_ptr<QFile> m_file;
    QIODevice *m_device = nullptr; // the file or the snapshot's memory
    std::unique_ptr<hs::ArchiveWriter> m_out;
    std::unique_ptr<hs::ArchiveReader> m_in;
    bool m_open = false;
    bool m_writing = false;
    std::uint32_t m_counter = 1;
    std::uint32_t m_controlsRead = 0; // control records read so far
    std::int32_t m_version = 0;
    CardVarSource *m_vars = nullptr;
    ProgressGUI *m_progress = nullptr;
    CardFileVault *m_vault = nullptr;
    std::map<QString, AttClassInfo> m_variables; // upper-cased name
    std::map<QString, QString> m_serialNumbers;
    std::map<std::int32_t, bool> m_cardLists;
    std::vector<CrdDefVal> m_defaults;
    // Variable references of control logic read by name that the vault did
    // not resolve at once; resolved (or refused) at close.
    VarIDList m_pending;
    // Controls read with a card list (special value 104) or lists chosen by a
    // variable (105): renumbered once the card lists are merged.
    std::vector<CardCtrl *> m_listCtrls;
    std::vector<CardNfoEx::DefVal> m_resolved;
    // What the controls bring into the vault, kept until the whole file has
    // been read: variables of old files (name, attribute text, the control's
    // variable name) and images (name, bytes).
    struct OldVariable
    {
        QString name, attribute, variable;
    };
    std::vector<OldVariable> m_oldVariables;
    std::vector<std::pair<QString, QByteArray>> m_images;
    // The bytes being read (add-in packages are handed on from them).
    QByteArray m_readBytes;
    QString m_error;
    QStringList m_warnings;
};

// The document's side: the whole card into an open card file (header,
// controls depth first, web-card records of file cards), and back. Reading
// builds a complete new control tree first and hands it over only when the
// header, every control and the close succeeded; on failure the document is
// left exactly as it was.
bool gbWriteCardDocument(CFormwrightDoc &doc, CardFile &file);
// `beforeReplace` runs just before the document's controls are replaced (the
// design view removes its control windows there).
// `carried` receives the result column sets the file carries.
bool gbReadCardDocument(CFormwrightDoc &doc, CardFile &file, int *closeFlags = nullptr,
                        const std::function<void()> &beforeReplace = {},
                        std::vector<std::unique_ptr<ColumnSetEx>> *carried = nullptr);

// A .crd file on disk in one call each (open, write or read, close).
bool gbSaveCardFile(CFormwrightDoc &doc, const QString &path, CardVarSource *vars, QString *error = nullptr);
bool gbLoadCardFile(CFormwrightDoc &doc, const QString &path, CardVarSource *vars, QString *error = nullptr);
