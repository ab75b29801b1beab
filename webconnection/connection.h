#pragma once
// The connection class: one object is one connection to a web server. It
// keeps the location, the session holder, the vault, the login data and the
// server's version, supplies and reads the SOAP Info header, and runs every
// remote operation as one WebRequest under its call lock.

#include "webconnection/marshaller.h"
#include "webconnection/soap.h"
#include "webconnection/transport.h"
#include "webconnection/velmoraapi.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace hs::lathewire {

class CVelmoraLathewire;

// One remote operation on the calling thread: starts the exchange, writes
// the request through its marshaller and reads the reply items.
class WebRequest final : public InterfaceMarshaller
{
public:
    WebRequest(WebServerHandler &worker, SoapHandler &soap, std::atomic<bool> *cancelled, bool pack, bool logout);
    ~WebRequest() override;
    WebRequest(const WebRequest &) = delete;
    WebRequest &operator=(const WebRequest &) = delete;

    ArgumentMarshaller &marshaller() { return *m_marshaller; }

    using Writer = std::function<void(ArgumentMarshaller &)>;
    using ItemReader = std::function<void(std::int32_t tag, ArgumentMarshaller &)>;
    // Writes the operation code (unless 0) and the arguments, ends the
    // request and runs the reply item loop. Returns the reply's HRESULT when
    // it is not negative; throws the server's error otherwise.
    HRESULT run(std::int32_t operation, const Writer &writer, const ItemReader &items);

    bool mvReadUnknown(ArgumentMarshaller &m, ComPtr<IUnknown> *out) override;
    // Writes the presence byte and keeps the object's stream (or a null
    // entry) for sendStreams.
    void mvWriteUnknown(ArgumentMarshaller &m, IUnknown *unknown) override;

    // Sets the connection's last-cancelled flag and throws `hr` with `text`
    // (a callback or a stream of the caller failed).
    [[noreturn]] void cancel(HRESULT hr, const QString &text);
    // True once the server answered before the request was complete.
    bool earlyReply() const;
    // Sends one stream: its statistics block, then its bytes in pieces of
    // at most 4096 bytes. `checked`: a failing Stat or Read fails the
    // request (else a failing Stat sends a zero block and a failing Read
    // ends the data).
    void sendStream(IStream *stream, bool checked);

private:
    HRESULT readReply(const ItemReader &items);
    void endRequest();
    void sendStreams();

    WebServerHandler &m_worker;
    SoapHandler &m_soap;
    std::atomic<bool> *m_cancelled;
    CallerEnds m_ends;
    std::unique_ptr<ArgumentMarshaller> m_marshaller;
    std::vector<ComPtr<IStream>> m_streams;
};

// Writes a variable list into a request and reads one from a reply (the
// list's wire form is described where the attribute operations live).
class VariableLstMarshall
{
public:
    explicit VariableLstMarshall(ArgumentMarshaller &m) : m_marshaller(m) {}
    virtual ~VariableLstMarshall() = default;
    void mvWrite(const VariableList &list);
    // Appends the entries read to the list.
    void mvRead(VariableList &list);

private:
    ArgumentMarshaller &m_marshaller;
};

// The reply item loop: tag 1 and 2 keep the error texts (a later one
// wins), other tags go to `items`, tag 0 ends with the HRESULT. A success
// marks the session as established; a failure is thrown with the texts (the
// second one through IErrorInfoEx).
HRESULT readReplyItems(ArgumentMarshaller &m, const WebRequest::ItemReader &items, std::atomic<bool> *session);

// Hands one file-transfer item (Init, StartFile, WriteData, EndFile) to the
// callback; a failing callback cancels the request.
void deliverFileItem(std::int32_t tag, ArgumentMarshaller &m, WebRequest &request, IFileCmdCallback *callback);

class CVelmoraLathewire final
    : public ComObject<IVelmoraConnection, ISupportErrorInfo, IAddOperation, ILockOperation, IDeleteOperation,
                       ICardOperation, IFileFmtDb, ISearchOperation, IWebAdmin, IFileFmtRegistryAccess,
                       IChangeStateOperation7, IXRefTreeLoader2, IAttMgrDb, IUnlockOpDb2, IRequestCancel>,
      public CHeaderHandler
{
public:
    CVelmoraLathewire();
    ~CVelmoraLathewire() override;

    // IVelmoraConnection
    HRESULT put_Connection(const BStr &location) override;
    HRESULT Init(IUnknown **cookie) override;
    HRESULT Clone(IVelmoraConnection **out) override;
    HRESULT Login(const LoginIn &in, LoginOut *out) override;
    HRESULT GetLoginInfo(LoginOut *out) override;
    HRESULT Logout() override;
    HRESULT EnumObjects(LONG lProjectID, const BStr &oProjectPath, ULONG ulFlags, const ArrayValue *poLocalItems,
                        SafeArrayPtr *ppoObjects) override;
    HRESULT EnumChanges(LONG lProjectID, SafeArrayPtr *ppoAdded, SafeArrayPtr *ppoChanged,
                        SafeArrayPtr *ppoRemoved) override;
    HRESULT EnumVersions(LONG lProjectID, LONG lDocumentID, SafeArrayPtr *ppoVersions) override;
    HRESULT Get(LONG eFileType, const ArrayValue *poDocuments, IFileCmdCallback *poCallback) override;
    HRESULT GetStrFile(const BStr &oFile, const BStr &oLanguage, IUnknown *poDst) override;
    HRESULT get_ProjectPath(LONG lProjectID, BStr *poPath) override;
    HRESULT put_VaultGUID(const GUID &vault) override;

    // IAddOperation
    HRESULT Begin(LONG lTargetProjectID, const ArrayValue *poItems, SafeArrayPtr *ppoData,
                  SafeArrayPtr *ppoAttribExtMap) override;
    HRESULT Process(const ArrayValue *poIn, SafeArrayPtr *ppoOut, SafeArrayPtr *ppoSn,
                    SafeArrayPtr *ppoSerNoValues) override;
    HRESULT End(const ArrayValue *poItems, SafeArrayPtr *ppoFailures) override;
    HRESULT AddFolders(LONG lTargetProjectID, const ArrayValue *poItems, SafeArrayPtr *ppoData) override;
    HRESULT AddNewFolder(LONG lParentProjectID, const BStr &bsBasename, const ArrayValue *poLocalItems,
                         BStr *pbsNewName, LONG *plNewID) override;

    // ILockOperation
    HRESULT Begin(const ArrayValue *poDocuments, IFileCmdCallback *poCallback, SafeArrayPtr *ppoObjects) override;
    HRESULT End() override;

    // IDeleteOperation
    HRESULT Delete(const ArrayValue *poItems, DeleteOut *poOut) override;

    // ICardOperation
    HRESULT GetCardLayout(LONG lProjID, LONG lDocID, const BStr &bsExt, IUnknown *poICardNfoLayoutCreator) override;
    HRESULT GetCardWithIDLayout(LONG lCardID, IUnknown *poICardNfoLayoutCreator) override;
    HRESULT GetCards(LONG eCardType, SafeArrayPtr *ppoData) override;

    // IFileFmtDb
    HRESULT Exists(const ArrayValue *poItemsIn, SafeArrayPtr *ppoItemsOut) override;

    // ISearchOperation
    HRESULT Search(const ArrayValue *poSearchCriteria, LONG lSearchRootFolderID, LONG lMaxResults,
                   VARIANT_BOOL *pbMoreResults, SafeArrayPtr *ppoObjects) override;

    // IWebAdmin
    HRESULT Login(const BStr &bsDomain, const BStr &bsUser, const BStr &bsPassword) override;
    HRESULT AddConfiguration(const Record &oConfig) override;
    HRESULT RemoveConfiguration(const BStr &bsConfig) override;
    HRESULT EditConfiguration(const BStr &bsConfig, const Record &oConfig) override;
    HRESULT GetConfigurations(SafeArrayPtr *ppoConfigs) override;
    HRESULT AddRoot(const BStr &bsConfig, const Record &oRoot) override;
    HRESULT RemoveRoot(const BStr &bsConfig, const BStr &bsVaultGUID) override;
    HRESULT GetRoots(const BStr &bsConfig, SafeArrayPtr *ppoRoots) override;
    HRESULT AddFavourite(const BStr &bsConfig, const BStr &bsVaultGUID, const Record &oFavourite) override;
    HRESULT RemoveFavourite(const BStr &bsConfig, const BStr &bsVaultGUID, LONG lProjectID) override;
    HRESULT GetFavourites(const BStr &bsConfig, const BStr &bsVaultGUID, SafeArrayPtr *ppoFavourites) override;
    HRESULT SetURIs(const BStr &oPublicURI, const BStr &oSecureURI) override;
    HRESULT GetURIs(BStr *poPublicURI, BStr *poSecureURI) override;
    HRESULT GetLogFile(IUnknown *poCallback) override;

    // IFileFmtRegistryAccess
    void ReadRegistryEntries(std::vector<std::shared_ptr<FileFmtRegistryEntry>> &entries) override;
    void ReadRegistryValues(std::vector<FileFmtRegistryValue> &values) override;
    void GetNumbers(std::int32_t *first, std::int32_t *second) override;

    // IChangeStateOperation7 (and the six versions before it)
    HRESULT ChangeState(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                        const ArrayValue *poItems, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2) override;
    HRESULT QueryItems(const ArrayValue *poItems, SafeArrayPtr *ppoOut) override;
    HRESULT ChangeState2(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                         const ArrayValue *poItems1, const ArrayValue *poItems2, const ArrayValue *poItems3,
                         SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2) override;
    HRESULT ChangeState3(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                         const ArrayValue *poItems1, const ArrayValue *poItems2, const ArrayValue *poItems3,
                         SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2, SafeArrayPtr *ppoOut3) override;
    HRESULT ChangeState4(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                         const ArrayValue *poItems1, const ArrayValue *poItems2, const ArrayValue *poItems3,
                         SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2, SafeArrayPtr *ppoOut3) override;
    HRESULT ChangeState5(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                         const ArrayValue *poItems1, const ArrayValue *poItems2, const ArrayValue *poItems3,
                         SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2, SafeArrayPtr *ppoOut3) override;
    HRESULT CheckTransition(LONG lNumber, const BStr &bsText, const ArrayValue *poItems,
                            std::int16_t *piResult) override;
    HRESULT ChangeState6(LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                         const ArrayValue *poItems1, const ArrayValue *poItems2, const ArrayValue *poItems3,
                         SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2, SafeArrayPtr *ppoOut3, std::int64_t llUnused,
                         std::int16_t iUnused) override;

    // IXRefTreeLoader2 (and its first version)
    HRESULT LoadTree(LONG lFirst, LONG lCount, const Record *poRoots, LONG lSecond, const Variant &oValue,
                     IXRefTreeLoaderCallback *poCallback) override;
    HRESULT LoadDocumentTree(LONG l1, LONG l2, LONG l3, LONG l4, LONG l5, const Variant &oValue,
                             IXRefTreeLoaderCallback *poCallback) override;
    HRESULT CompleteEntries(LONG lCount, XRefPositionEntry *poEntries) override;
    HRESULT GetRootData(LONG lCount, const Record *poRoots, SafeArrayPtr *ppoOut) override;
    HRESULT ConvertPath(const BStr &bsPath, BStr *pbsOut) override;
    HRESULT ListItems(LONG l1, LONG l2, std::int16_t i3, SafeArrayPtr *ppoOut) override;

    // IAttMgrDb
    HRESULT ReadVariables(std::int32_t l1, std::int32_t l2, std::int32_t l3, double d4, std::int64_t ll5,
                          const Guid &g6, std::uint8_t b7, std::int32_t *pl1, std::int32_t *pl2, std::uint8_t *pbFlag,
                          VariableList *poList, std::vector<NamedValue> *poNamed,
                          const ReadVariablesOptional &optional) override;
    HRESULT WriteVariables(std::int32_t l1, std::int32_t l2, const Guid &g3, const VariableList &oList,
                           std::int32_t *pl1, BStr *pbs2, std::uint8_t b4, std::int32_t *pl3) override;
    HRESULT SetFileFlag(std::int32_t l1, std::uint8_t b2) override;
    HRESULT WriteVariables2(std::int32_t l1, std::int32_t l2, const VariableList &oList, std::int32_t *pl1,
                            BStr *pbs2) override;
    HRESULT ReadTexts(BStr first, BStr second) override;
    HRESULT Reserved() override;

    // IUnlockOpDb2 (and its first version); CheckTransition is the one of
    // the change-state interface.
    HRESULT ReadUnlockTree(const ArrayValue *poItems, IUnlockCallback *poCallback) override;
    HRESULT GetVaultID(GUID *poVault) override;
    HRESULT GetItemText(LONG lNumber, BStr *pbsText) override;
    HRESULT Unlock(UnlockArrays &arrays, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2,
                   SafeArrayPtr *ppoResults) override;
    HRESULT UnlockFile(const BStr &bsText1, double d1, double d2, const BStr &bsText2, Record *poFile,
                       std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray) override;
    HRESULT Reserved8() override;
    HRESULT Reserved9() override;
    HRESULT Reserved10() override;
    HRESULT Reserved11() override;
    HRESULT UpdateFile(const BStr &bsText1, double d1, const BStr &bsText2, std::int32_t *plPlace, const Record &oFile,
                       std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray) override;
    HRESULT UpdateFile2(const BStr &bsText1, double d1, const BStr &bsText2, std::int32_t *plPlace, const Record &oFile,
                        std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray, std::int64_t llUnused) override;
    HRESULT SetFileRecord(const Record &oRecord, const BStr &bsText) override;
    HRESULT ResolveItems(const ResolveArrays &arrays, std::vector<Record> *poFirstOut, SafeArrayPtr *ppoSecond,
                         SafeArrayPtr *ppoThird, SafeArrayPtr *ppoLast) override;
    HRESULT ListUnlockItems(LONG lCount, const Record *poItems, double dValue, const BStr &bsText,
                            SafeArrayPtr *ppoOut) override;
    HRESULT SubmitItems(const ArrayValue *poItems) override;
    HRESULT GetEmptyText(std::int32_t lUnused, std::int32_t lUnused2, BStr *pbsText) override;
    HRESULT Reserved19() override;
    HRESULT Reserved20() override;
    HRESULT Reserved21() override;
    HRESULT Reserved22() override;
    HRESULT Reserved23() override;
    HRESULT CheckItems2(LONG l1, LONG l2, const ArrayValue *poItems, std::int16_t *piResult) override;

    // The archive-file operation of the class itself (no interface offers
    // it): two numbers and the object's stream.
    HRESULT PutArchiveFile(LONG first, LONG second, IUnknown *stream);
    // The class's second and third own operations: two numbers each, no
    // answer but the result.
    HRESULT SecondOwnOperation(LONG first, LONG second);
    HRESULT ThirdOwnOperation(LONG first, LONG second);

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(const IID &iid) override;

    // IRequestCancel
    HRESULT CancelRequests(VARIANT_BOOL bCancel) override;

    // CHeaderHandler
    bool mbGetHeaderName(QString *name, QString *ns, bool *mustUnderstand) override;
    void mvWriteHeaders(QList<QPair<QString, QString>> *children) override;
    void mvReadHeaders(const QDomElement &header, const QString &localName, const QString &ns, bool *handled) override;

    // The server's version: major in the top byte, minor in the next, build
    // in the low 16 bits; 0 until a reply header carried it.
    std::uint32_t serverVersion() const { return m_serverVersion.load(); }

    // Whether a login may travel over plain http (a setting of ours, off by
    // default).
    static bool plainHttpLoginAllowed();

    // Sets the server version (packed) as a reply header would.
    void setServerVersionForTest(std::uint32_t version) { m_serverVersion = version; }

    // The older records an add's End sends to a server of `version`
    // (packed): the caller's AddEndIn array from 10.0 on, else a new array
    // of OldAddEndIn3 (9), OldAddEndIn2 (6.3 to 8) or OldAddEndIn.
    static std::shared_ptr<ArrayValue> addEndRecordsFor(const ArrayValue &items, std::uint32_t version);

protected:
    // The earlier versions of the change-state interface.
    bool queryExtra(const IID &iid, void **ppv) override;

private:
    // The first version of the reference tree loader.
    bool queryTreeLoader(const IID &iid, void **ppv);
    // The first version of the unlock interface.
    bool queryUnlock(const IID &iid, void **ppv);
    // Operation 30 for both UpdateFile methods.
    HRESULT updateFile(const BStr &bsText1, double d1, const BStr &bsText2, std::int32_t *plPlace, const Record &oFile,
                       std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray);
    // One change-state request of operation 22, 62 or 64: the three
    // numbers and texts, the arrays given, and the arrays of the answer
    // (from 8.0 the second, from 10.0 the third; read and dropped where
    // the caller has no place for it).
    HRESULT changeState(std::int32_t operation, LONG lNumber, const BStr &bsText1, double dValue, const BStr &bsText2,
                        std::initializer_list<const ArrayValue *> items, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2,
                        SafeArrayPtr *ppoOut3);

    // Runs `body`; a raised error becomes the thread's error information
    // and the returned HRESULT.
    template <typename F> HRESULT guarded(F &&body)
    {
        try {
            SetErrorInfo(0, nullptr);
            return body();
        } catch (...) {
            return failureOf(std::current_exception());
        }
    }
    static HRESULT failureOf(std::exception_ptr error);
    // One data operation: the vault and handler checks, the request, and
    // the login information refresh when `refresh`.
    HRESULT remote(std::int32_t operation, bool pack, const WebRequest::Writer &writer,
                   const std::function<void(std::int32_t, ArgumentMarshaller &, WebRequest &)> &items,
                   bool refresh = true);
    HRESULT processOnce(const ArrayValue *poIn, SafeArrayPtr *ppoOut, SafeArrayPtr *ppoSn,
                        SafeArrayPtr *ppoSerNoValues);
    void refreshLoginInfo();
    // One card layout request: the creator asked for, the arguments
    // written, every reply item handed to the creator.
    HRESULT cardLayout(std::int32_t operation, IUnknown *creatorObject, const WebRequest::Writer &writer);
    // One file format registry read: raises where the others return.
    void readRegistry(std::int32_t operation, const std::function<void(std::int32_t, ArgumentMarshaller &)> &items);
    // Logs in again with a copy of the stored login data after the server's
    // session ended; the login's result.
    HRESULT loginAgain();
    bool versionAtLeast(unsigned major, unsigned minor, unsigned build) const;
    void refuseUnencryptedLogin() const;
    void writeLoginIn(ArgumentMarshaller &m, const LoginIn &in);
    static void readLoginOut(ArgumentMarshaller &m, LoginOut *out);
    void clearLoginCopy();

    std::recursive_mutex m_callLock;
    std::mutex m_sessionMutex;
    std::shared_ptr<SoapHandler> m_soap;
    QString m_packResponse = QStringLiteral("default");
    ComPtr<ISessionHolder> m_session;
    Guid m_objectGuid;
    Guid m_vault;
    LoginIn m_loginCopy;
    LoginOut m_loginCache;
    std::atomic<bool> m_lastCancelled {false};
    std::atomic<std::uint32_t> m_serverVersion {0};
    // Declared last: its thread ends first when the object goes.
    WebServerHandler m_worker;
};

// The class object factory of the connection class.
HRESULT createConnectionClassObject(const IID &iid, void **ppv);

} // namespace hs::lathewire
