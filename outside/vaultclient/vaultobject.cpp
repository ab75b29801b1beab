/*
 * Gives clients one object through which they log in to a vault, manage, load and describe its
 * add-ins, start tasks and keep a list of debug add-ins. A successful login fills the session
 * members together, and calls that need the vault's database answer E_VONK_NOT_LOGGED_IN before
 * that. A stored add-in is reached through its database record, which leads to its package; the
 * package is then described, extracted, or unpacked against the recorded digest and loaded into
 * this process. Probing and the debug list need no login: a helper program examines the library,
 * and the findings are kept in the user's registry.
 */
#include "outside/vaultclient/vaultobject.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/vaultclient/addinkit.h"
#include "outside/vaultclient/addinmanager.h"
#include "outside/vaultclient/package.h"
#include "outside/vaultclient/vaultstore.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "shared/infra/settings.h"

#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "platform/refobj.h"
#include "platform/registry.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>

#include <memory>
#include <mutex>

namespace vonk {

namespace {

// Add-in libraries stay loaded for the life of the process: objects they
// made may live on in their callers. The table is never destroyed, so no
// library is unloaded while the process ends.
hs::DynLib *loadedLibrary(const QString &path, QString *error)
{
    // The lock is held while a library loads, so two callers asking for the same path cannot both
    // load and insert it. The mutex is not recursive: code that runs during loading must not come
    // back here on the same thread.
    static std::mutex mutex;
    static QHash<QString, hs::DynLib *> &libraries = *new QHash<QString, hs::DynLib *>;
    std::lock_guard lock(mutex);
    if (hs::DynLib *lib = libraries.value(path))
        return lib;
    auto lib = std::make_unique<hs::DynLib>();
    // A failed load is not put in the table, so the next call for this path tries again.
    if (!lib->load(path)) {
        if (error)
            *error = lib->errorString();
        return nullptr;
    }
    // The table takes over the library here. GetAddIn's paths hold the add-in id and package
    // version, so another version has another path and is loaded beside the old one.
    return libraries.insert(path, lib.release()).value();
}

// Holds the list as it was when CreateUtility built it. It keeps no link to the session, so it
// stays usable after the vault object is gone, but an add-in stored later does not appear in it.
class TaskDirectory final : public ComObject<IVonkTaskAddInDirectory>
{
public:
    explicit TaskDirectory(QList<VonkTaskAddInEntry> entries) : m_entries(std::move(entries)) {}
    HRESULT GetTaskAddIns(QList<VonkTaskAddInEntry> *entries) override
    {
        if (!entries)
            return E_POINTER;
        *entries = m_entries;
        return S_OK;
    }

private:
    QList<VonkTaskAddInEntry> m_entries;
};

// Probes a library in the helper program into the client's description.
HRESULT probeInto(const QString &path, VonkAddInProbeInfo *info, QString *reason)
{
    if (!info)
        return E_POINTER;
    AddInProbeInfo probed;
    // The final return hands this code back on success too, so probeLibrary has to write it in
    // both cases; otherwise the E_FAIL set here would reach the caller.
    HRESULT code = E_FAIL;
    QString why;
    if (!probeLibrary(path, &probed, &why, &code)) {
        if (reason)
            *reason = why;
        return code;
    }
    *info = VonkAddInProbeInfo();
    info->moName = probed.name;
    info->moCompany = probed.company;
    info->moDescription = probed.description;
    info->mlVersion = probed.version;
    // One class id is kept, the first, even if the library has more. This relies on a successful
    // probe having found at least one, since first() needs a list that is not empty.
    info->moClassId = probed.classIds.first().toString();
    // The path is made absolute because ProbeDebugAddIn stores it, and a later process may have
    // another working folder.
    info->moPath = QFileInfo(path).absoluteFilePath();
    return code;
}

// The user's debug add-ins: the class ids in order under "DebugAddIns", and
// what a probe found for each class id under "ProbedAddIns\<class id>".
QString debugKeyPath() { return hs::productRootKey() + QStringLiteral("\\VaultClient"); }

bool debugKey(Registry &key, bool write)
{
    return key.mbOpen(HKEY_CURRENT_USER, debugKeyPath(), write ? hs::kUserKeyAccess : KEY_READ, write);
}

// A key that does not open gives an empty list, the same answer as a user without debug add-ins.
QStringList debugClassIds()
{
    Registry key;
    QStringList ids;
    if (debugKey(key, false))
        key.mbGetMultiString(QStringLiteral("DebugAddIns"), ids);
    return ids;
}

// The answer is true as soon as the class id's key opens. A value missing under it leaves that
// field at its default, and *info is untouched when the key is not there.
bool readProbed(const QString &classId, VonkAddInProbeInfo *info)
{
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, debugKeyPath() + QStringLiteral("\\ProbedAddIns\\") + classId, KEY_READ, false))
        return false;
    *info = VonkAddInProbeInfo();
    info->moClassId = classId;
    key.mbGetString(QStringLiteral("Name"), info->moName);
    key.mbGetString(QStringLiteral("Company"), info->moCompany);
    key.mbGetString(QStringLiteral("Path"), info->moPath);
    // The registry holds the version as an unsigned number. A negative one survives the round
    // trip: ProbeDebugAddIn stores -1 as 0xFFFFFFFF, and the cast here gives -1 again.
    DWORD version = 0;
    if (key.mbGetDword(QStringLiteral("Version"), version))
        info->mlVersion = std::int32_t(version);
    return true;
}

// The public methods check arguments and session, and the private helpers do the shared work. Both
// mhDownload and mbMayLaunch use m_mgr without a check, so a new caller has to test for a login
// first.
class VaultObject final
    : public ComObject<IVonkVault, IVonkPrivateLogin, IVonkPlacedLogin, IVonkVaultAddIns, IVonkAddInManager,
                       IVonkTaskLaunch, IVonkSerialNumbers, IVonkAddInProbe, IVonkAddInDebug>
{
public:
    HRESULT ProbeAddIn(const BStr &path, VonkAddInProbeInfo *info, QString *reason) override
    {
        return probeInto(path.toString(), info, reason);
    }

    // Having no local view is an answer, not an error: the call returns S_OK with VARIANT_FALSE.
    // The same comes back before a login, when m_vault is still empty.
    HRESULT HasLocalView(VARIANT_BOOL *has) override
    {
        if (!has)
            return E_POINTER;
        *has = !m_vault.isEmpty() && !SettingsLight().moGetShellRoot(m_vault).isEmpty() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // Accepts a class id that ProbeDebugAddIn has recorded earlier; without that record the list
    // is left alone. The new id goes to the end, since the order of the list is kept.
    HRESULT AddDebugAddIn(const BStr &classId) override
    {
        VonkAddInProbeInfo known;
        if (!readProbed(classId.toString(), &known))
            return E_VONK_ADDIN_CLSID_NOT_FOUND;
        QStringList ids = debugClassIds();
        ids.append(known.moClassId);
        Registry key;
        return debugKey(key, true) && key.mbSetMultiString(QStringLiteral("DebugAddIns"), ids)
            ? S_OK
            : E_VONK_ADDIN_CANT_ACCESS_REGISTRY;
    }

    // An empty class id clears the whole list. Otherwise every entry equal to the id goes,
    // compared as text with its case. The probe records stay, so AddDebugAddIn can list the add-in
    // again without a new probe.
    HRESULT RemoveDebugAddIns(const BStr &classId) override
    {
        QStringList ids = debugClassIds();
        const QString id = classId.toString();
        if (id.isEmpty())
            ids.clear();
        else
            ids.removeAll(id);
        Registry key;
        if (!debugKey(key, true))
            return E_VONK_ADDIN_CANT_ACCESS_REGISTRY;
        // An empty list is stored as no value at all. When the delete fails because there was no
        // value to begin with, the wanted state is already reached, so mbHasValue turns that into
        // success.
        if (ids.isEmpty())
            return key.mbDeleteValue(QStringLiteral("DebugAddIns")) || !key.mbHasValue(QStringLiteral("DebugAddIns"))
                ? S_OK
                : E_VONK_ADDIN_CANT_ACCESS_REGISTRY;
        return key.mbSetMultiString(QStringLiteral("DebugAddIns"), ids) ? S_OK : E_VONK_ADDIN_CANT_ACCESS_REGISTRY;
    }

    HRESULT GetDebugAddIns(QList<VonkAddInProbeInfo> *addIns) override
    {
        if (!addIns)
            return E_POINTER;
        addIns->clear();
        for (const QString &id : debugClassIds()) {
            // An id without a probe record is still listed, with just its class id, so the caller
            // can see it and remove it.
            VonkAddInProbeInfo info;
            if (!readProbed(id, &info))
                info.moClassId = id;
            addIns->append(info);
        }
        return S_OK;
    }

    // Probes the library and records the findings under its class id, which is what AddDebugAddIn
    // looks for; it does not list the add-in itself. When the registry cannot be written the call
    // fails, though *info is already filled.
    HRESULT ProbeDebugAddIn(const BStr &path, VonkAddInProbeInfo *info, QString *reason) override
    {
        const HRESULT hr = probeInto(path.toString(), info, reason);
        if (FAILED(hr))
            return hr;
        Registry key;
        // The chain stops at the first step that fails, so the values written before it remain.
        if (!key.mbOpen(HKEY_CURRENT_USER, debugKeyPath() + QStringLiteral("\\ProbedAddIns\\") + info->moClassId,
                        hs::kUserKeyAccess, true)
            || !key.mbSetString(QStringLiteral("Name"), info->moName)
            || !key.mbSetString(QStringLiteral("Company"), info->moCompany)
            || !key.mbSetString(QStringLiteral("Path"), info->moPath)
            || !key.mbSetDword(QStringLiteral("Version"), DWORD(info->mlVersion)))
            return E_VONK_ADDIN_CANT_ACCESS_REGISTRY;
        return hr;
    }

    // The order matters: the task is looked up and the user's permission checked before anything
    // is queued, so a refused user leaves no instance behind.
    HRESULT LaunchTask(TaskInstanceEx *instance, std::int32_t) override
    {
        if (!instance)
            return E_POINTER;
        if (!m_mgr || !m_login)
            return E_VONK_NOT_LOGGED_IN;
        auto *tasks = m_mgr->mpoGetSp<SpTasks>();
        if (!tasks)
            return E_POINTER;
        // The list holds plain pointers that this method has to free. The first goes to the
        // unique_ptr, which covers every return below, and any others are deleted at once.
        Lst<TaskInfo *> found;
        HRESULT hr = tasks->mhGetTaskInfo(found, m_userId, instance->mlTaskID);
        std::unique_ptr<TaskInfo> task(SUCCEEDED(hr) && !found.IsEmpty() ? found.RemoveHead() : nullptr);
        for (TaskInfo *t : found)
            delete t;
        // A failed lookup returns its own code; a lookup that worked but found nothing means the
        // id is wrong.
        if (!task)
            return FAILED(hr) ? hr : E_VONK_INVALID_ID;
        if (!mbMayLaunch(*task))
            return E_VONK_PERMISSION_DENIED;
        QString computer = QSysInfo::machineHostName();
        // Queued before the archive server is called, because RunTaskInstance is given just the
        // vault and the instance id and not the instance itself.
        hr = tasks->mhQueueTaskInstance(*instance, m_userId, m_user, computer);
        if (FAILED(hr))
            return hr;
        ComPtr<IFVLoginTasks> runs;
        hr = m_login->QueryInterface(IFVLoginTasks::iid, runs.putVoid());
        return FAILED(hr) ? hr : runs->RunTaskInstance(m_vault, instance->mllInstanceID);
    }

    HRESULT Login(const BStr &user, const BStr &password, const BStr &vault) override
    {
        return mhLogin(user.toString(), password.toString(), vault.toString());
    }

    HRESULT Login(const BStr &access, const BStr &user, const BStr &password, const BStr &vault) override
    {
        // The access string only says which program asks; the user and
        // password are checked like any login.
        if (access.toString() != privateLoginAccessString())
            return E_VONK_LOGIN_FAILED;
        return mhLogin(user.toString(), password.toString(), vault.toString());
    }

    // For a caller that already knows the server and database. It goes straight to mhLoginAt, so
    // this computer needs no registry entry for the vault.
    HRESULT Login(const BStr &access, const BStr &user, const BStr &password, const BStr &vault, const BStr &server,
                  std::uint16_t port, const BStr &dbServer, const BStr &dbName) override
    {
        QString secret = password.toString();
        if (access.toString() != privateLoginAccessString()) {
            secret.fill(QChar(0));
            return E_VONK_LOGIN_FAILED;
        }
        return mhLoginAt(user.toString(), secret, vault.toString(), server.toString(), port, dbServer.toString(),
                         dbName.toString());
    }

    // Loads the add-in into this process and returns a new object from its factory. *addIn is
    // cleared first, so a failure in any step before the factory leaves it null.
    HRESULT GetAddIn(std::int32_t addInId, IUnknown **addIn) override
    {
        if (!addIn)
            return E_POINTER;
        *addIn = nullptr;
        AddInData record;
        QByteArray package;
        HRESULT hr = mhFetch(addInId, record, package);
        if (FAILED(hr))
            return hr;
        QString library, error;
        // The digest comes from the database record and the bytes from the package download, so a
        // package that does not match its record is not unpacked and no code from it runs. Add-in
        // 7 in version 3 is unpacked under 7/3 in the cache.
        hr = unpackVerified(package, record.moPackageSha256, defaultCacheRoot(), addInId, &library, &error);
        if (FAILED(hr))
            return hr;
        hs::DynLib *lib = loadedLibrary(library, &error);
        // A library that does not load and one without the factory symbol end in the same code;
        // the load error's text is not passed on.
        auto create = lib ? lib->resolveAs<PFN_VonkCreateAddIn>(kFactorySymbol) : nullptr;
        if (!create)
            return E_VONK_NOT_AN_ADDIN_DLL;
        // The class id is the one recorded in the vault. The new object's code lives in the
        // library, which loadedLibrary keeps loaded for as long as the process runs.
        return create(record.moClassID, IUnknown::iid, reinterpret_cast<void **>(addIn));
    }

    HRESULT CreateUtility(std::int32_t kind, IUnknown **utility) override
    {
        if (!utility)
            return E_POINTER;
        *utility = nullptr;
        if (kind != kUtilityTaskAddInDirectory)
            return E_INVALIDARG;
        if (!m_mgr)
            return E_VONK_NOT_LOGGED_IN;
        auto *store = m_mgr->mpoGetSp<SpAddIns>();
        if (!store)
            return E_POINTER;
        // The loop below runs even when mhGetAddIns failed, because it also deletes the records.
        // That is why hr is tested inside it and returned after it.
        Lst<AddInData *> records;
        HRESULT hr = store->mhGetAddIns(records);
        QList<VonkTaskAddInEntry> entries;
        for (AddInData *record : records) {
            // What an add-in offers is in its package's manifest; a package
            // that cannot be fetched or does not read is left out.
            QByteArray package;
            Package read;
            // The kinds are stored in the package alone, so the whole package of each record is
            // downloaded to learn whether it offers tasks. The tests run in this order because
            // each needs the result of the one before.
            if (SUCCEEDED(hr) && SUCCEEDED(mhDownload(*record, package)) && readPackage(package, &read)
                && (read.manifest.kinds & kKindTasks)) {
                VonkTaskAddInEntry entry;
                entry.mlAddInID = std::int32_t(record->mlID);
                // A name in the database record goes before the one in the manifest, which fills
                // in when the record has none.
                entry.moName = record->moName.IsEmpty() ? read.manifest.name : record->moName.moGetText();
                entry.moText1 = record->moCompany.moGetText();
                entry.moText2 = record->moDescription.moGetText();
                entries.append(entry);
            }
            delete record;
        }
        if (FAILED(hr))
            return hr;
        *utility = makeComObject<IVonkTaskAddInDirectory, TaskDirectory>(std::move(entries)).detach();
        return S_OK;
    }

    // *addInId works both ways: 0 stores a new add-in, another value names the one to replace, and
    // on success it receives the id of the stored record. On failure it keeps its value.
    HRESULT AddFromFiles(const QStringList &paths, std::int32_t, std::int32_t *addInId) override
    {
        if (!addInId)
            return E_POINTER;
        if (!m_mgr)
            return E_VONK_NOT_LOGGED_IN;
        AddInData replaced;
        QByteArray unused;
        if (*addInId != 0) {
            // The old record is needed for its class id, which is compared below. mhFetch also
            // downloads the old package, so a replacement stops here if that cannot be fetched.
            HRESULT hr = mhFetch(*addInId, replaced, unused);
            if (FAILED(hr))
                return hr;
        }
        QByteArray package;
        AddInProbeInfo probe;
        AddInManager manager;
        // Probes the files and builds the package in memory. Nothing reaches the vault before
        // storeAddIn, so a refusal up to that point leaves the stored add-in as it is.
        HRESULT hr = manager.AddFromFiles(paths, &package, &probe);
        if (FAILED(hr))
            return hr;
        AddInData record;
        hr = describePackage(package, record);
        if (FAILED(hr))
            return hr;
        // A replacement must be the same add-in.
        if (*addInId != 0 && record.moClassID != replaced.moClassID)
            return E_INVALIDARG;
        hr = storeAddIn(m_mgr.get(), {m_vault, m_server, m_port}, record, package, m_userId);
        if (SUCCEEDED(hr))
            *addInId = std::int32_t(record.mlID);
        return hr;
    }

    HRESULT GetAddInInfo(std::int32_t addInId, PackageManifest *info, QList<VonkAddInFile> *files) override
    {
        AddInData record;
        QByteArray package;
        const HRESULT hr = mhFetch(addInId, record, package);
        return FAILED(hr) ? hr : mhDescribe(package, info, files);
    }

    // Describes a package file on disk, which needs no login. The record is there because
    // readPackageFile fills one; it is dropped.
    HRESULT GetPackageInfo(const QString &packagePath, PackageManifest *info, QList<VonkAddInFile> *files) override
    {
        AddInData record;
        QByteArray package;
        const HRESULT hr = readPackageFile(packagePath, record, package);
        return FAILED(hr) ? hr : mhDescribe(package, info, files);
    }

    HRESULT ExtractFiles(std::int32_t addInId, const QString &folder, QStringList *written) override
    {
        AddInData record;
        QByteArray package;
        const HRESULT hr = mhFetch(addInId, record, package);
        return FAILED(hr) ? hr : extractFiles(package, folder, written);
    }

    // Returns the lines of a text file as values. The login is needed because a path starting with
    // "$" is resolved against the local view of the session's vault.
    HRESULT GetFileValues(const BStr &data, QStringList *values) override
    {
        if (!values)
            return E_POINTER;
        if (!m_mgr)
            return E_VONK_NOT_LOGGED_IN;
        // Opening the file the generator names is the job: it lies in the
        // vault's local view or wherever the administrator put it.
        QString path = data.toString();
        // Cuts off the two leading characters: with a local view at /views/main, "$\Lists\a.txt"
        // becomes /views/main/Lists\a.txt, and the replacement below turns the remaining backslash
        // into a slash.
        if (path.startsWith(QStringLiteral("$\\")) || path.startsWith(QStringLiteral("$/")))
            path = SettingsLight().moGetShellRoot(m_vault) + QLatin1Char('/') + path.mid(2);
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return E_VONK_FILE_NOT_FOUND;
        // A value file is small; a larger one is not one of ours.
        constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
        // Tested before readAll so that a huge file is not read into memory. A file of exactly 16
        // MiB still passes.
        if (file.size() > kMaxBytes)
            return E_VONK_IO_ERROR;
        QString text = QString::fromUtf8(file.readAll());
        // Line ends are made uniform first, so that one chop removes the last one. "a\r\nb\r\n"
        // gives the values a and b; a second line end at the end would be kept as an empty value.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        values->clear();
        // Splitting an empty text would give one empty value, so an empty file is handled apart
        // and gives no values.
        if (!text.isEmpty())
            *values = text.split(QLatin1Char('\n'));
        return S_OK;
    }

private:
    HRESULT mhLogin(const QString &user, QString password, const QString &vault)
    {
        // The vault's archive server and database, from this computer's
        // local view of it.
        SettingsLight settings;
        Registry entry;
        const QString shellRoot = QStringLiteral("ShellRoot");
        QString server, dbServer, dbName;
        DWORD port = 0;
        // All four values are needed. If one is missing the login fails with the same code as when
        // the vault's key does not open, and no server is contacted.
        if (!settings.mbOpenVaultKey(vault, entry, &shellRoot, false,
                                     SettingsLight::UserListFirst | SettingsLight::ReadAccess)
            || !entry.mbGetString(QStringLiteral("ServerLoc"), server)
            || !entry.mbGetDword(QStringLiteral("ServerPort"), port)
            || !entry.mbGetString(QStringLiteral("DbServer"), dbServer)
            || !entry.mbGetString(QStringLiteral("DbName"), dbName)) {
            password.fill(QChar(0));
            return E_FVC_CANT_OPEN_REGISTRY;
        }
        return mhLoginAt(user, password, vault, server, std::uint16_t(port), dbServer, dbName);
    }

    // Logs in twice: the archive server checks the user and password and answers with a database
    // login, and SpMgr then connects to the database with that. The user's own password is not
    // used for the database.
    HRESULT mhLoginAt(const QString &user, QString password, const QString &vault, const QString &server,
                      std::uint16_t port, const QString &dbServer, const QString &dbName)
    {
        ComPtr<IFVLogin> login;
        HRESULT hr = CoCreateInstance(kClsidFVLogin, IFVLogin::iid, login.putVoid());
        BStr sqlLogin, sqlPassword;
        if (SUCCEEDED(hr))
            hr = login->LoginByName(server, port, vault, user, password, &sqlLogin, &sqlPassword);
        password.fill(QChar(0));
        if (FAILED(hr))
            return hr;
        SpConnectInfo info;
        info.moServer = dbServer;
        info.moDatabase = dbName;
        info.moLogin = sqlLogin.toString();
        info.moPassword = sqlPassword.toString();
        info.moVault = vault;
        info.moUser = user;
        info.mlReserved = -1;
        // Kept in a local until the connection stands. The members are set after the last step
        // that can fail, so a failed login leaves an earlier session as it was.
        RefPtr<SpMgr> mgr(new SpMgr);
        hr = mgr->mhCreate(SpDbType_Database, info);
        info.moPassword = SpStr();
        if (FAILED(hr))
            return hr;
        m_mgr = mgr;
        m_login = login;
        m_user = user;
        // Has to follow the assignment of m_mgr, because mhUserId asks through that member. An id
        // that cannot be found becomes 0 and does not fail the login.
        m_userId = mhUserId(user);
        m_server = server;
        m_port = std::uint32_t(port);
        m_vault = vault;
        return S_OK;
    }

    // The add-in's record and its package as the vault holds them.
    HRESULT mhFetch(std::int32_t addInId, AddInData &record, QByteArray &package)
    {
        if (!m_mgr)
            return E_VONK_NOT_LOGGED_IN;
        auto *store = m_mgr->mpoGetSp<SpAddIns>();
        if (!store)
            return E_POINTER;
        Lst<AddInData *> records;
        HRESULT hr = store->mhGetAddIns(records, addInId);
        // An empty list is a successful query for an id the vault does not have, so it gets a code
        // of its own.
        if (SUCCEEDED(hr) && records.IsEmpty())
            hr = E_VONK_ADDIN_NOT_FOUND;
        // The record is copied out before the loop below deletes the list's records; the copy is
        // what mhDownload uses.
        if (SUCCEEDED(hr))
            record = *records.GetHead();
        for (AddInData *r : records)
            delete r;
        return FAILED(hr) ? hr : mhDownload(record, package);
    }

    HRESULT mhDownload(const AddInData &record, QByteArray &package)
    {
        return fetchAddInPackage(m_mgr.get(), {m_vault, m_server, m_port}, record.mlPackageFileID, package);
    }

    // The manifest and files of package bytes.
    static HRESULT mhDescribe(const QByteArray &package, PackageManifest *info, QList<VonkAddInFile> *files)
    {
        // Read in full first, so that bytes which are no package change neither output. Either
        // output may be null when the caller does not want it.
        Package read;
        if (!readPackage(package, &read))
            return E_VONK_INVALID_FILE;
        if (info)
            *info = read.manifest;
        if (files) {
            files->clear();
            // Names and flags are passed on; the contents of the files stay behind in the package.
            for (const PackageFile &f : std::as_const(read.files))
                files->append({f.name, f.flags});
        }
        return S_OK;
    }

    // The vault id of the logged-in user (the stores are made in its name).
    long mhUserId(const QString &login) const
    {
        auto *users = m_mgr ? m_mgr->mpoGetSp<SpUser>() : nullptr;
        long id = 0;
        return users && SUCCEEDED(users->mhGetUserID(login, id)) ? id : 0;
    }

    // Who may start a task: its permitted users, the members of its
    // permitted groups and the task administrators.
    bool mbMayLaunch(const TaskInfo &task) const
    {
        // The cheapest test comes first: the permitted users are already in the task, while the
        // system right and the groups have to be asked from the stores.
        for (const TaskUser &u : task.moUsers)
            if (u.mlUserID == m_userId)
                return true;
        auto *users = m_mgr->mpoGetSp<SpUser>();
        // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE is also a success code
        // and would then let the user through.
        if (users && users->mhHasSystemRight(m_userId, querion::kRightTasks) == S_OK)
            return true;
        auto *manager = m_mgr->mpoGetSp<SpUserMgr>();
        for (const TaskGroup &g : task.moGroups) {
            Lst<SpUmUser *> members;
            bool member = false;
            // A group whose members cannot be read counts as one the user is not in, so an error
            // here cannot grant the right.
            if (manager && SUCCEEDED(manager->mhGetGroupUsers(g.mlGroupID, members)))
                while (!members.IsEmpty()) {
                    // The loop goes on after a match because each member taken from the list has
                    // to be released.
                    SpUmUser *m = members.RemoveHead();
                    member = member || m->mlGetID() == m_userId;
                    m->Release();
                }
            if (member)
                return true;
        }
        return false;
    }

    // Null until a login has succeeded; this is what the methods test for E_VONK_NOT_LOGGED_IN.
    RefPtr<SpMgr> m_mgr;
    ComPtr<IFVLogin> m_login; // the archive-server session of the login
    QString m_user;
    // 0 when the login name has no id in the database.
    long m_userId = 0;
    QString m_server;
    std::uint32_t m_port = 0;
    // Names the vault both to the servers and for finding its local view.
    QString m_vault;
};

} // namespace

// The object comes without a session, so a client calls one of the Login methods before it uses
// the vault's add-ins or tasks.
HRESULT createVaultObject(const IID &iid, void **out) { return hs::com::factoryOf<VaultObject>()(nullptr, iid, out); }

} // namespace vonk
