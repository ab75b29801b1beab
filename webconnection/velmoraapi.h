#pragma once
// The connection class of the web service connection and the interfaces of
// it that this library answers: the connection methods of the vault client
// interface, the session holder ("cookie"), the error object with a second
// text, and ISupportErrorInfo.

#include "platform/com.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

class ArrayValue;
class Record;

// A safe array handed out by the connection (null: no array). The caller
// owns it.
using SafeArrayPtr = std::shared_ptr<ArrayValue>;

inline constexpr CLSID CLSID_VelmoraLathewire = Guid::literal("{A52CD42F-4E49-4410-BACC-5452E1CEE1DF}");

// Login data sent to the server (field by field, the password scrambled).
struct LoginIn
{
    Guid moVaultID;
    Guid moViewID;
    BStr moViewPath;
    BStr moComputer;
    BStr moDomain;
    BStr moUsername;
    BStr moPassword;
};

// What the server tells about the logged-in user.
struct LoginOut
{
    std::int32_t mlUserID = 0;
    std::uint64_t mulSystemRights = 0;
    BStr moUsername;
    std::int32_t mlDateFmt = 0;
    BStr moLanguage;
    VARIANT_BOOL mbAutoGetLatest = VARIANT_FALSE;
};

struct ISupportErrorInfo : IUnknown
{
    static constexpr IID iid = Guid::literal("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    virtual HRESULT InterfaceSupportsErrorInfo(const IID &iid) = 0;
};

struct ISessionHolder : IUnknown
{
    static constexpr IID iid = Guid::literal("{123F6915-3A43-41C6-A8C7-ACD6653E0EF3}");
    virtual HRESULT GetSessionID(GUID *session) = 0;
};

struct IErrorInfoEx : IUnknown
{
    static constexpr IID iid = Guid::literal("{F4B64130-BAD9-443A-BEA0-7789FF923011}");
    // The second text of a server error (null when there is none).
    virtual HRESULT GetDetails(BStr *details) = 0;
};

// The statistics of a stream (the fields a sender needs).
struct STATSTG
{
    std::uint32_t type = 0;
    std::uint64_t cbSize = 0;
    std::uint64_t mtime = 0; // FILETIME
    std::uint64_t ctime = 0;
    std::uint64_t atime = 0;
    std::uint32_t grfMode = 0;
    std::uint32_t grfLocksSupported = 0;
    Guid clsid;
    std::uint32_t grfStateBits = 0;
    std::uint32_t reserved = 0;
};
inline constexpr std::uint32_t STGTY_STREAM = 2;
inline constexpr DWORD STATFLAG_NONAME = 1;

struct ISequentialStream : IUnknown
{
    static constexpr IID iid = Guid::literal("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
    virtual HRESULT Read(void *buffer, ULONG count, ULONG *read) = 0;
    virtual HRESULT Write(const void *bytes, ULONG count, ULONG *written) = 0;
};

struct IStream : ISequentialStream
{
    using Base = ISequentialStream;
    static constexpr IID iid = Guid::literal("{0000000C-0000-0000-C000-000000000046}");
    virtual HRESULT Stat(STATSTG *stat, DWORD flags) = 0;
};

// Receives the files the server streams: Init once, then per file
// StartFile, WriteData for each piece and EndFile with the file's result.
struct IFileCmdCallback : IUnknown
{
    static constexpr IID iid = Guid::literal("{CB928842-45C3-420C-A3CF-2F03A8CA4816}");
    virtual HRESULT Init(ULONG ulCount, std::uint64_t ulTotalSize) = 0;
    virtual HRESULT StartFile(const Variant &oIDOrPath, std::int64_t lSize, double oDate) = 0;
    virtual HRESULT WriteData(ULONG count, const std::uint8_t *bytes) = 0;
    virtual HRESULT EndFile(HRESULT hResult) = 0;
};

// The vault client interface of the connection. Safe arrays in are read
// only (null: no array); safe arrays out are new arrays the caller owns.
struct IVelmoraConnection : IUnknown
{
    static constexpr IID iid = Guid::literal("{F18203F0-3923-4A67-8CB4-633F44BD3EC7}");
    // Sets the server location ("http://host[:port]/path").
    virtual HRESULT put_Connection(const BStr &location) = 0;
    // Attaches the session holder given in *cookie, or creates one and
    // returns it there when *cookie is null.
    virtual HRESULT Init(IUnknown **cookie) = 0;
    virtual HRESULT Clone(IVelmoraConnection **out) = 0;
    virtual HRESULT Login(const LoginIn &in, LoginOut *out) = 0;
    virtual HRESULT GetLoginInfo(LoginOut *out) = 0;
    virtual HRESULT Logout() = 0;
    // Arrays of LocalItem in, of Object out.
    virtual HRESULT EnumObjects(LONG lProjectID, const BStr &oProjectPath, ULONG ulFlags,
                                const ArrayValue *poLocalItems, SafeArrayPtr *ppoObjects) = 0;
    virtual HRESULT EnumChanges(LONG lProjectID, SafeArrayPtr *ppoAdded, SafeArrayPtr *ppoChanged,
                                SafeArrayPtr *ppoRemoved) = 0;
    // An array of VersionInfo out.
    virtual HRESULT EnumVersions(LONG lProjectID, LONG lDocumentID, SafeArrayPtr *ppoVersions) = 0;
    // The files of the UniqueDocument records, streamed to the callback.
    virtual HRESULT Get(LONG eFileType, const ArrayValue *poDocuments, IFileCmdCallback *poCallback) = 0;
    // Writes the string file into poDst's ISequentialStream.
    virtual HRESULT GetStrFile(const BStr &oFile, const BStr &oLanguage, IUnknown *poDst) = 0;
    virtual HRESULT get_ProjectPath(LONG lProjectID, BStr *poPath) = 0;
    virtual HRESULT put_VaultGUID(const GUID &vault) = 0;
};

// The five arrays of a delete's answer.
struct DeleteOut
{
    SafeArrayPtr moErrors; // DeleteItem
    SafeArrayPtr moLockInfo; // LockInfo
    SafeArrayPtr moParentMapping; // Parent
    SafeArrayPtr moDocuments; // DocumentData
    SafeArrayPtr moProjects; // ProjectData
};

struct IAddOperation : IUnknown
{
    static constexpr IID iid = Guid::literal("{CB1755DE-031F-49A1-9279-1A72A9D39478}");
    // AddBeginIn in; AddBeginOut and AttributeDef out.
    virtual HRESULT Begin(LONG lTargetProjectID, const ArrayValue *poItems, SafeArrayPtr *ppoData,
                          SafeArrayPtr *ppoAttribExtMap) = 0;
    // AddProcessIn in; AddProcessOut, SerialNumberRange and (optional)
    // SerialNumberListValue out.
    virtual HRESULT Process(const ArrayValue *poIn, SafeArrayPtr *ppoOut, SafeArrayPtr *ppoSn,
                            SafeArrayPtr *ppoSerNoValues) = 0;
    // AddEndIn in (their file streams follow); the int32 failures out.
    virtual HRESULT End(const ArrayValue *poItems, SafeArrayPtr *ppoFailures) = 0;
    // AddFoldersIn in; AddFoldersOut out.
    virtual HRESULT AddFolders(LONG lTargetProjectID, const ArrayValue *poItems, SafeArrayPtr *ppoData) = 0;
    // Strings in.
    virtual HRESULT AddNewFolder(LONG lParentProjectID, const BStr &bsBasename, const ArrayValue *poLocalItems,
                                 BStr *pbsNewName, LONG *plNewID) = 0;
};

struct ILockOperation : IUnknown
{
    static constexpr IID iid = Guid::literal("{7D40156C-0AA3-490A-9457-A16BEE48AC9B}");
    // UniqueDocument in; LockObject out; the files go to the callback.
    virtual HRESULT Begin(const ArrayValue *poDocuments, IFileCmdCallback *poCallback, SafeArrayPtr *ppoObjects) = 0;
    virtual HRESULT End() = 0;
};

struct IDeleteOperation : IUnknown
{
    static constexpr IID iid = Guid::literal("{F6861E44-CF85-4B71-9565-F8D15FD85465}");
    // DeleteItem in.
    virtual HRESULT Delete(const ArrayValue *poItems, DeleteOut *poOut) = 0;
};

struct ICardOperation : IUnknown
{
    static constexpr IID iid = Guid::literal("{81081CFF-9AC1-44A5-8E73-CBCD62B84DE9}");
    virtual HRESULT GetCardLayout(LONG lProjID, LONG lDocID, const BStr &bsExt, IUnknown *poICardNfoLayoutCreator) = 0;
    virtual HRESULT GetCardWithIDLayout(LONG lCardID, IUnknown *poICardNfoLayoutCreator) = 0;
    // CardInfo out.
    virtual HRESULT GetCards(LONG eCardType, SafeArrayPtr *ppoData) = 0;
};

struct IFileFmtDb : IUnknown
{
    static constexpr IID iid = Guid::literal("{6DC320F9-C3D4-493F-9337-14B12D88141D}");
    // ExistsDocumentIn in; ExistsDocumentOut out.
    virtual HRESULT Exists(const ArrayValue *poItemsIn, SafeArrayPtr *ppoItemsOut) = 0;
};

struct ISearchOperation : IUnknown
{
    static constexpr IID iid = Guid::literal("{AEBEB109-9014-47CE-ADDF-F2341128D488}");
    // SearchCriterion in; SearchObject out.
    virtual HRESULT Search(const ArrayValue *poSearchCriteria, LONG lSearchRootFolderID, LONG lMaxResults,
                           VARIANT_BOOL *pbMoreResults, SafeArrayPtr *ppoObjects) = 0;
};

// The web administration interface of an older web server. Its records
// (WebConfig, WebRoot, WebFavourite) belong to the web server's own type
// library, which the caller registers; they travel as record values.
inline constexpr Guid kWebServerLibrary = Guid::literal("{5C4303D6-4DF8-45F7-9B16-8AECFBE7EDE8}");

struct IWebAdmin : IUnknown
{
    static constexpr IID iid = Guid::literal("{076AE303-7CBB-498E-9780-DFBB607834E5}");
    // Logs in as the web server's administrator.
    virtual HRESULT Login(const BStr &bsDomain, const BStr &bsUser, const BStr &bsPassword) = 0;
    virtual HRESULT AddConfiguration(const Record &oConfig) = 0;
    virtual HRESULT RemoveConfiguration(const BStr &bsConfig) = 0;
    virtual HRESULT EditConfiguration(const BStr &bsConfig, const Record &oConfig) = 0;
    // A new array of WebConfig.
    virtual HRESULT GetConfigurations(SafeArrayPtr *ppoConfigs) = 0;
    virtual HRESULT AddRoot(const BStr &bsConfig, const Record &oRoot) = 0;
    virtual HRESULT RemoveRoot(const BStr &bsConfig, const BStr &bsVaultGUID) = 0;
    // A new array of WebRoot.
    virtual HRESULT GetRoots(const BStr &bsConfig, SafeArrayPtr *ppoRoots) = 0;
    virtual HRESULT AddFavourite(const BStr &bsConfig, const BStr &bsVaultGUID, const Record &oFavourite) = 0;
    virtual HRESULT RemoveFavourite(const BStr &bsConfig, const BStr &bsVaultGUID, LONG lProjectID) = 0;
    // A new array of WebFavourite.
    virtual HRESULT GetFavourites(const BStr &bsConfig, const BStr &bsVaultGUID, SafeArrayPtr *ppoFavourites) = 0;
    virtual HRESULT SetURIs(const BStr &oPublicURI, const BStr &oSecureURI) = 0;
    virtual HRESULT GetURIs(BStr *poPublicURI, BStr *poSecureURI) = 0;
    // Streams the web server's log as one file to the object's
    // IFileCmdCallback.
    virtual HRESULT GetLogFile(IUnknown *poCallback) = 0;
};

// One shared entry of the file format registry: an id and two texts.
struct FileFmtRegistryEntry
{
    Guid moID;
    QString moName;
    QString moData;
};

// One value of the file format registry: two texts and a number.
struct FileFmtRegistryValue
{
    QString moKey;
    QString moName;
    std::int32_t mlValue = 0;
};

// The file format registry of the vault. Its reading methods return
// nothing and raise every failure (ComError with its error object).
struct IFileFmtRegistryAccess : IUnknown
{
    static constexpr IID iid = Guid::literal("{53E3D9D8-6174-4EC4-A948-ACA702F81570}");
    // Appends the vault's entries to the list.
    virtual void ReadRegistryEntries(std::vector<std::shared_ptr<FileFmtRegistryEntry>> &entries) = 0;
    // Appends the vault's values to the list.
    virtual void ReadRegistryValues(std::vector<FileFmtRegistryValue> &values) = 0;
    // Both numbers are -1: the connection keeps none.
    virtual void GetNumbers(std::int32_t *first, std::int32_t *second) = 0;
};

// The change-state operations of the vault client. One part answers every
// version of the interface (each extends the one before); the numbers and
// texts pass through as the caller gives them.
struct IChangeStateOperation7 : IUnknown
{
    static constexpr IID iid = Guid::literal("{62688DAF-211C-4949-A506-0E1D1A42092E}");
    virtual HRESULT ChangeState(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                const ArrayValue *poItems, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2) = 0;
    virtual HRESULT QueryItems(const ArrayValue *poItems, SafeArrayPtr *ppoOut) = 0;
    virtual HRESULT ChangeState2(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                 const ArrayValue *poItems1, const ArrayValue *poItems2, const ArrayValue *poItems3,
                                 SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2) = 0;
    virtual HRESULT ChangeState3(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                 const ArrayValue *poItems1, const ArrayValue *poItems2, const ArrayValue *poItems3,
                                 SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2, SafeArrayPtr *ppoOut3) = 0;
    virtual HRESULT ChangeState4(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                 const ArrayValue *poItems1, const ArrayValue *poItems2, const ArrayValue *poItems3,
                                 SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2, SafeArrayPtr *ppoOut3) = 0;
    virtual HRESULT ChangeState5(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                 const ArrayValue *poItems1, const ArrayValue *poItems2, const ArrayValue *poItems3,
                                 SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2, SafeArrayPtr *ppoOut3) = 0;
    virtual HRESULT CheckTransition(LONG lNumber, const BStr &bsText, const ArrayValue *poItems,
                                    std::int16_t *piResult) = 0;
    // ChangeState5 with two further values that are not used.
    virtual HRESULT ChangeState6(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                                 const ArrayValue *poItems1, const ArrayValue *poItems2, const ArrayValue *poItems3,
                                 SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2, SafeArrayPtr *ppoOut3,
                                 std::int64_t llUnused, std::int16_t iUnused) = 0;
};

// The reference tree loader's data objects and callbacks, which the caller
// supplies. A tree item reaches TreeItem as its 32 values in the order the
// loader hands them on.
struct IXRefDocumentData : IUnknown
{
    static constexpr IID iid = Guid::literal("{E50CF00D-BE97-4242-B03B-44BF0D67CC3C}");
    virtual HRESULT SetValue(std::int32_t number, const Variant &value) = 0;
};

struct IXRefTreeLoaderCallback : IUnknown
{
    static constexpr IID iid = Guid::literal("{BA66584D-1DAD-4D80-83DA-3C266A2EFA42}");
    virtual HRESULT TreeItem(const std::vector<Variant> &values) = 0;
    virtual HRESULT ItemText(std::int32_t number, const BStr &text) = 0;
    virtual HRESULT ItemTexts(std::int32_t number, const BStr &first, const BStr &second) = 0;
    virtual HRESULT AddDocumentData(std::int32_t number, IXRefDocumentData **data) = 0;
    virtual HRESULT ItemReference(std::int32_t first, const BStr &text, std::int32_t second) = 0;
    virtual HRESULT ItemArray(const ArrayValue *array) = 0;
};

// The callback's optional second interface.
struct IXRefTreeLoaderCallback2 : IUnknown
{
    static constexpr IID iid = Guid::literal("{7F480FE9-4F6A-48AB-8475-1581EA7BB04D}");
    virtual HRESULT ItemDetails(std::int32_t first, std::int32_t second, double value, const BStr &text1,
                                const BStr &text2) = 0;
};

// One reference position entry: the first number and the double are sent,
// the reply fills `filled` and `value8`.
struct XRefPositionEntry
{
    std::int32_t first = 0;
    double value = 0;
    std::int32_t filled = 0;
    std::int64_t value8 = 0;
};

// The reference tree loader (also answered for its first version). Roots
// are XRefRootObject records.
struct IXRefTreeLoader2 : IUnknown
{
    static constexpr IID iid = Guid::literal("{E9966E58-20D2-4C1D-A9F5-39CE21C00383}");
    virtual HRESULT LoadTree(LONG lFirst, LONG lCount, const Record *poRoots, LONG lSecond, const Variant &oValue,
                             IXRefTreeLoaderCallback *poCallback) = 0;
    // The fourth number travels as int16.
    virtual HRESULT LoadDocumentTree(LONG l1, LONG l2, LONG l3, LONG l4, LONG l5, const Variant &oValue,
                                     IXRefTreeLoaderCallback *poCallback) = 0;
    virtual HRESULT CompleteEntries(LONG lCount, XRefPositionEntry *poEntries) = 0;
    virtual HRESULT GetRootData(LONG lCount, const Record *poRoots, SafeArrayPtr *ppoOut) = 0;
    virtual HRESULT ConvertPath(const BStr &bsPath, BStr *pbsOut) = 0;
    virtual HRESULT ListItems(LONG l1, LONG l2, std::int16_t i3, SafeArrayPtr *ppoOut) = 0;
};

// The attribute manager's lists, which travel field by field. A variable
// list holds one entry per file: its two numbers, its path, five flags, the
// attribute values read from the file and its variable values keyed by the
// lower-cased variable name.
struct AttributeData
{
    std::int32_t mlNumber = 0;
    BStr moFirst;
    BStr moSecond;
    Variant moValue;
    std::int32_t mlIndex = -1; // not sent
    std::uint8_t mbFlag1 = 0;
    std::uint8_t mbFlag2 = 0;
};

struct VariableValue
{
    BStr moName; // as received
    Variant moValue;
    std::uint8_t mbFlag1 = 0;
    std::uint8_t mbFlag2 = 0;
};

struct VariableData
{
    std::int32_t mlFirst = 0;
    std::int32_t mlSecond = 0;
    BStr moPath;
    std::uint8_t mabFlags[5] = {};
    std::vector<AttributeData> moAttributes;
    std::map<QString, VariableValue> moValues;
    // Kept with the entry, never sent.
    std::map<QString, QString> moExtra;
};
using VariableList = std::vector<std::unique_ptr<VariableData>>;

// A named 8-byte value of a variable read (three further fields stay empty).
struct NamedValue
{
    BStr moName;
    std::int64_t mllValue = 0;
    std::int64_t mll1 = 0;
    std::int64_t mll2 = 0;
    std::int64_t mll3 = 0;
};

// The optional outputs of ReadVariables: a null place is not asked for.
struct ReadVariablesOptional
{
    BStr *pbs1 = nullptr;
    std::int32_t *pl2 = nullptr;
    BStr *pbs3 = nullptr;
    BStr *pbs4 = nullptr;
    BStr *pbs5 = nullptr;
    std::uint8_t *pb6 = nullptr;
    BStr *pbs7 = nullptr; // from major version 9
    std::int32_t *pl8 = nullptr; // from major version 13
    std::int32_t *pl9 = nullptr; // from major version 13
};

// The vault client's attribute manager.
struct IAttMgrDb : IUnknown
{
    static constexpr IID iid = Guid::literal("{65B48B86-79BA-45BA-B753-CA4349BEB8A0}");
    // Appends the entries read to `poList` and the named values to
    // `poNamed`.
    virtual HRESULT ReadVariables(std::int32_t l1, std::int32_t l2, std::int32_t l3, double d4, std::int64_t ll5,
                                  const Guid &g6, std::uint8_t b7, std::int32_t *pl1, std::int32_t *pl2,
                                  std::uint8_t *pbFlag, VariableList *poList, std::vector<NamedValue> *poNamed,
                                  const ReadVariablesOptional &optional) = 0;
    // The third output is written always (121 for servers up to 6.3.19).
    virtual HRESULT WriteVariables(std::int32_t l1, std::int32_t l2, const Guid &g3, const VariableList &oList,
                                   std::int32_t *pl1, BStr *pbs2, std::uint8_t b4, std::int32_t *pl3) = 0;
    virtual HRESULT SetFileFlag(std::int32_t l1, std::uint8_t b2) = 0;
    virtual HRESULT WriteVariables2(std::int32_t l1, std::int32_t l2, const VariableList &oList, std::int32_t *pl1,
                                    BStr *pbs2) = 0;
    // Not offered by a web connection: E_NOTIMPL.
    virtual HRESULT ReadTexts(BStr first, BStr second) = 0;
    virtual HRESULT Reserved() = 0;
};

// The unlock library of the vault client (records that travel as record
// values; the connection registers an equivalent of the library).
inline constexpr Guid kUnlockLibrary = Guid::literal("{8C7B5673-EC08-4E8B-88E0-33943ED35DDD}");

struct IUnlockChildFile;

// The caller's unlock callback: an unlock tree reply creates the top-level
// child files through it, adds selections and paths, and hands it arrays.
// A child file record is an UnlockFileData record; the second one may be
// missing (null).
struct IUnlockCallback : IUnknown
{
    static constexpr IID iid = Guid::literal("{C57B82C7-1349-4AB2-A76A-7EC380C23CF0}");
    virtual HRESULT CreateChildFile(const Record &file, const Record *second, IUnlockChildFile **child) = 0;
    virtual HRESULT CreateLocalChildFile(const BStr &text1, const BStr &text2, std::int32_t number1, const BStr &text3,
                                         std::int32_t number2) = 0;
    // The connection object itself and the array received.
    virtual HRESULT AddSelection(IUnknown *connection, const ArrayValue *array) = 0;
    virtual HRESULT AddPath(std::int32_t number, const BStr &path) = 0;
    // A null array is passed as null.
    virtual HRESULT ItemArray(const ArrayValue *array) = 0;
};

// A child file the callback created: files below it are created through
// it, and its local version is set.
struct IUnlockChildFile : IUnknown
{
    static constexpr IID iid = Guid::literal("{4479E079-D8F1-492E-A1CF-5BB38C6644A0}");
    virtual HRESULT CreateChildFile(const Record &file, const Record *second, IUnlockChildFile **child) = 0;
    virtual HRESULT CreateLocalChildFile(const BStr &text1, const BStr &text2, std::int32_t number1, const BStr &text3,
                                         std::int32_t number2) = 0;
    virtual HRESULT SetLocalVersion(std::int32_t version) = 0;
};

// The arrays of an unlock: the caller's record arrays are sent and filled
// again from the answer (counts as given); the outputs are new arrays.
struct UnlockArrays
{
    LONG lCountA = 0;
    Record *poFirst = nullptr; // lCountA documents
    LONG lCountB = 0;
    Record *poSecond = nullptr; // lCountB folders
    LONG lCountC = 0;
    const std::int32_t *plThird = nullptr; // lCountC numbers
    LONG lCountD = 0;
    Record *poFourth = nullptr; // lCountD further records (servers from 8.0)
    const ArrayValue *poArray = nullptr; // sent to servers from 9.0
};

// The arrays a resolve sends (counted records) and the places of its
// answer. The first answer is a new array of lCountA records.
struct ResolveArrays
{
    LONG lCountA = 0;
    const Record *poFirst = nullptr;
    LONG lCountB = 0;
    const Record *poSecond = nullptr;
    LONG lCountC = 0;
    const Record *poThird = nullptr;
};

// The vault client's unlock (check-in) operations (also answered for the
// interface's first version). Slots that a web connection does not offer
// answer E_NOTIMPL.
struct IUnlockOpDb2 : IUnknown
{
    static constexpr IID iid = Guid::literal("{D239EA5B-07D2-4DAE-945E-144E1515D458}");
    // The unlock items (UnlockItem records); the answer drives the callback.
    virtual HRESULT ReadUnlockTree(const ArrayValue *poItems, IUnlockCallback *poCallback) = 0;
    virtual HRESULT GetVaultID(GUID *poVault) = 0;
    virtual HRESULT GetItemText(LONG lNumber, BStr *pbsText) = 0;
    virtual HRESULT Unlock(UnlockArrays &arrays, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2,
                           SafeArrayPtr *ppoResults) = 0;
    // The file record's streams follow the arguments. The answer's record
    // (null when none came) and array replace the places; its number, when
    // not 0, goes into the file record's mlResult.
    virtual HRESULT UnlockFile(const BStr &bsText1, double d1, double d2, const BStr &bsText2, Record *poFile,
                               std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray) = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Reserved11() = 0;
    // The answer's number, when not 0, goes into *plPlace.
    virtual HRESULT UpdateFile(const BStr &bsText1, double d1, const BStr &bsText2, std::int32_t *plPlace,
                               const Record &oFile, std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray) = 0;
    // UpdateFile with a further value that is not used.
    virtual HRESULT UpdateFile2(const BStr &bsText1, double d1, const BStr &bsText2, std::int32_t *plPlace,
                                const Record &oFile, std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray,
                                std::int64_t llUnused) = 0;
    virtual HRESULT SetFileRecord(const Record &oRecord, const BStr &bsText) = 0;
    virtual HRESULT ResolveItems(const ResolveArrays &arrays, std::vector<Record> *poFirstOut, SafeArrayPtr *ppoSecond,
                                 SafeArrayPtr *ppoThird, SafeArrayPtr *ppoLast) = 0;
    // lCount UnlockItem records in.
    virtual HRESULT ListUnlockItems(LONG lCount, const Record *poItems, double dValue, const BStr &bsText,
                                    SafeArrayPtr *ppoOut) = 0;
    virtual HRESULT SubmitItems(const ArrayValue *poItems) = 0;
    // A new empty text; the first two values are not used.
    virtual HRESULT GetEmptyText(std::int32_t lUnused, std::int32_t lUnused2, BStr *pbsText) = 0;
    virtual HRESULT Reserved19() = 0;
    virtual HRESULT Reserved20() = 0;
    virtual HRESULT Reserved21() = 0;
    virtual HRESULT Reserved22() = 0;
    virtual HRESULT Reserved23() = 0;
    virtual HRESULT CheckItems2(LONG l1, LONG l2, const ArrayValue *poItems, std::int16_t *piResult) = 0;
    virtual HRESULT CheckTransition(LONG lNumber, const BStr &bsText, const ArrayValue *poItems,
                                    std::int16_t *piResult) = 0;
};

// Ends a connection's waits from another thread. While cancelling is on,
// the exchange that runs stops at once (the call returns E_ABORT) and every
// further call of the connection fails the same way before it sends
// anything; turning it off lets calls through again. The user-interface
// thread turns it on from a wait's Cancel button and off once the waiting
// call has returned. It takes no call lock, so it never waits for the call
// it ends.
inline constexpr HRESULT E_ABORT = HRESULT(0x80004004u);

struct IRequestCancel : IUnknown
{
    static constexpr IID iid = Guid::literal("{6E0B3A52-94D1-4C7F-A8E3-2F5D17C0B9A4}");
    virtual HRESULT CancelRequests(VARIANT_BOOL bCancel) = 0;
};
