#pragma once
// The vault client object's interfaces that the administration modules call
// (class CLSID_VonkVault, made for each use and released after it): the
// logins, the vault's add-ins and the task add-in directory. Add-in objects
// are made in-process from the package the vault stores (addinkit.h).

#include "outside/vaultclient/package.h"
#include "platform/com.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vonk {
inline constexpr CLSID CLSID_VonkVault = Guid::literal("{AE784C6C-0155-11D3-B24B-0000F879F93B}");
// Kind of IVonkVaultAddIns::CreateUtility that answers the task add-in directory.
inline constexpr std::int32_t kUtilityTaskAddInDirectory = 43;
// The access string of the private login: the machine setting
// "<product>\VaultClient\PrivateLoginKey" when set, else our default. It
// only says which program asks and never grants access on its own.
QString privateLoginAccessString();
} // namespace vonk

struct IVonkVault : IUnknown
{
    static constexpr IID iid = Guid::literal("{CED24CBF-21D0-42B4-B0A0-FD72B759727D}");
    virtual HRESULT Login(const BStr &user, const BStr &password, const BStr &vault) = 0;
};

// The login of a program that already knows the user: the access string is
// a machine setting and never grants access on its own; user and password
// are checked as by IVonkVault::Login.
struct IVonkPrivateLogin : IUnknown
{
    static constexpr IID iid = Guid::literal("{9CE25CC6-FD56-4663-ACD0-A9E1EBE3720C}");
    virtual HRESULT Login(const BStr &access, const BStr &user, const BStr &password, const BStr &vault) = 0;
};

// The login of a program that already holds the vault's place from its own
// login to the archive server (the administration program): the archive
// server and database are given, so no local view of the vault need be set
// up on this computer. The access string, user and password are checked as
// by IVonkPrivateLogin::Login.
struct IVonkPlacedLogin : IUnknown
{
    static constexpr IID iid = Guid::literal("{4B1D7E2A-93C5-4F08-A6E1-2D5C8B7F9E34}");
    virtual HRESULT Login(const BStr &access, const BStr &user, const BStr &password, const BStr &vault,
                          const BStr &server, std::uint16_t port, const BStr &dbServer, const BStr &dbName) = 0;
};

struct IVonkVaultAddIns : IUnknown
{
    static constexpr IID iid = Guid::literal("{30394F7A-420F-408D-8C68-8E40305224B8}");
    // The add-in's object (answering IVonkAddIn5), made in-process.
    virtual HRESULT GetAddIn(std::int32_t addInId, IUnknown **addIn) = 0;
    virtual HRESULT CreateUtility(std::int32_t kind, IUnknown **utility) = 0;
};

struct TaskInstanceEx;

// The vault object's task launch (logged in first): the logged-in user must
// be among the task's permitted users, a member of one of its permitted
// groups, or hold the task-administration right. The launch queues a new
// instance of the task in the vault (started by the user from this computer,
// with the record's variables) and hands it to the vault's archive server,
// which runs it. The record receives the instance's id and GUID.
// E_VONK_NOT_LOGGED_IN, E_VONK_INVALID_ID (no such task) or
// E_VONK_PERMISSION_DENIED.
struct IVonkTaskLaunch : IUnknown
{
    static constexpr IID iid = Guid::literal("{8E51B0C4-2F7D-4A63-B19E-6C0D5A3E7F21}");
    virtual HRESULT LaunchTask(TaskInstanceEx *instance, std::int32_t value) = 0;
};

// The serial numbers of the vault that the client reads for the
// administration: every value of a generator that reads them from a file.
struct IVonkSerialNumbers : IUnknown
{
    static constexpr IID iid = Guid::literal("{2057896F-27B0-41A0-8F0A-83FF16A2F121}");
    // The lines of the text file a file generator's data names (a leading
    // "$\" stands for the vault's local view folder), in order; the object
    // must be logged in.
    virtual HRESULT GetFileValues(const BStr &data, QStringList *values) = 0;
};

// One add-in that offers tasks.
struct VonkTaskAddInEntry
{
    std::int32_t mlAddInID = 0;
    QString moName;
    std::int32_t mlReserved = 0;
    QString moText1;
    QString moText2;
};

struct IVonkTaskAddInDirectory : IUnknown
{
    static constexpr IID iid = Guid::literal("{CDD5129E-0D8C-4DE5-9E9A-1E8FD8015240}");
    virtual HRESULT GetTaskAddIns(QList<VonkTaskAddInEntry> *entries) = 0;
};

// One file of an add-in's package: its base name and flags.
struct VonkAddInFile
{
    QString moName;
    std::uint32_t mlFlags = 0;
};

// The add-in manager of the vault client object: stores add-ins in the
// vault, describes stored add-ins and package files, writes a stored
// add-in's files out.
struct IVonkAddInManager : IUnknown
{
    static constexpr IID iid = Guid::literal("{CCC29E51-4B06-4F0F-A46C-651E351E7E10}");
    // Stores the add-in made of exactly these files (libraries probed in the
    // helper program first) with its package, or replaces the stored add-in
    // of its class id or package name; *addInId gives the add-in to replace
    // (0: a new one) and receives the stored id.
    virtual HRESULT AddFromFiles(const QStringList &paths, std::int32_t flags, std::int32_t *addInId) = 0;
    virtual HRESULT GetAddInInfo(std::int32_t addInId, vonk::PackageManifest *info, QList<VonkAddInFile> *files) = 0;
    virtual HRESULT GetPackageInfo(const QString &packagePath, vonk::PackageManifest *info,
                                   QList<VonkAddInFile> *files) = 0;
    // Writes the stored add-in's files into the folder under their base
    // names; their paths in *written.
    virtual HRESULT ExtractFiles(std::int32_t addInId, const QString &folder, QStringList *written) = 0;
};

// What the vault client found in one add-in library.
struct VonkAddInProbeInfo
{
    QString moName;
    QString moCompany;
    QString moDescription;
    std::int32_t mlVersion = 0;
    std::int32_t mlRequiredMajor = 0;
    std::int32_t mlRequiredMinor = 0;
    QString moClassId; // in braces
    QString moPath; // the library's full path
};

// The add-in probe of the vault client object: the library is opened in the
// helper program, never in the caller's process.
struct IVonkAddInProbe : IUnknown
{
    static constexpr IID iid = Guid::literal("{AF836D74-1A1F-4696-AAE4-B2D193ED8D60}");
    // S_VONK_64BIT_ADDIN with *info for an add-in; E_VONK_NOT_A_COM_DLL (no
    // loadable library with the add-in factory), E_VONK_NOT_AN_ADDIN_DLL (the
    // factory but no add-in), or another failure (a library that failed while
    // it was loaded or lies in its manifest); *reason says why.
    virtual HRESULT ProbeAddIn(const BStr &path, VonkAddInProbeInfo *info, QString *reason) = 0;
    // Whether this computer has a local view of the logged-in vault (a
    // changed add-in is written out there).
    virtual HRESULT HasLocalView(VARIANT_BOOL *has) = 0;
};

// The add-ins this computer's user debugs: libraries loaded from where they
// are instead of from a vault. The list is the user's own setting.
struct IVonkAddInDebug : IUnknown
{
    static constexpr IID iid = Guid::literal("{35A5DA4F-E6E3-4EC8-AA2E-06584BE8E058}");
    // Appends the add-in of a class id probed before (E_VONK_ADDIN_CLSID_NOT_FOUND
    // when none was).
    virtual HRESULT AddDebugAddIn(const BStr &classId) = 0;
    // Removes every entry of the class id; an empty text removes all.
    virtual HRESULT RemoveDebugAddIns(const BStr &classId) = 0;
    virtual HRESULT GetDebugAddIns(QList<VonkAddInProbeInfo> *addIns) = 0;
    // Probes a library as IVonkAddInProbe::ProbeAddIn does and remembers what
    // it found for a later AddDebugAddIn.
    virtual HRESULT ProbeDebugAddIn(const BStr &path, VonkAddInProbeInfo *info, QString *reason) = 0;
};
