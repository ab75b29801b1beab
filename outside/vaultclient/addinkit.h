#pragma once
// The add-in kit: what an add-in library (tasks, serial numbers, card
// controls) and the programs that load it share. An add-in is a shared
// library that exports two C functions:
//
//   const VonkAddInManifest *VonkGetAddInManifest();  its name, version and
//                                                       the class ids it makes
//   HRESULT VonkCreateAddIn(const GUID &clsid, const IID &iid, void **out);
//
// and whose objects answer IVonkAddIn5. A task add-in configures a task in
// the task property wizard through IVonkTaskProperties (command 40 when it
// is chosen, 41 with "OK" or "Cancel" when the wizard closes) and may add
// pages: objects answering IVonkAddInPage, whose window the wizard hosts.
// A page answers IVonkAddInPage::QueryLeave where a window would answer the
// wizard's leave query, and GetConversionKind where it would answer the
// conversion-kind query.
//
// Arrays cross the interfaces as safe arrays of records (platform/comvalue.h)
// of the record types registered by vonk::registerRecordTypes under the type
// library {5FA2C692-8393-4F31-9BDB-05E6F807D0D3} 5.29:
//   setup pages   {7AAC7745-510C-4245-992E-B59E2E2DA5EF}: Title (BSTR), Page (IUnknown answering IVonkAddInPage)
//   menu commands {37CE7023-0E97-4A19-A10F-CD633505F400}: CmdID (I4), MenuText (BSTR), Flags (I4), StatusText (BSTR)
//   selection     {1D03222D-5687-408D-A4F9-6555F654E64C}: ObjectCode (I4), Value1..Value3 (I4), Text (BSTR)
// A page's window is asked from its page object; no window pointer travels
// in a record.

#include "platform/com.h"
#include "platform/comvalue.h"

#include <cstdint>

class QWidget;

struct IVonkAddInPage;
struct IVonkTaskProperties;
struct IVonkTaskInstance;

namespace vonk {

inline constexpr Guid kTypeLibrary = Guid::literal("{5FA2C692-8393-4F31-9BDB-05E6F807D0D3}");
inline constexpr std::uint16_t kTypeLibraryMajor = 5;
inline constexpr std::uint16_t kTypeLibraryMinor = 29;
inline constexpr Guid kRecordSetupPage = Guid::literal("{7AAC7745-510C-4245-992E-B59E2E2DA5EF}");
inline constexpr Guid kRecordMenuCmd = Guid::literal("{37CE7023-0E97-4A19-A10F-CD633505F400}");
inline constexpr Guid kRecordSelection = Guid::literal("{1D03222D-5687-408D-A4F9-6555F654E64C}");

// Registers the record types above (idempotent).
void registerRecordTypes();

// Command types of IVonkAddIn5::RunCommand.
inline constexpr std::int32_t kCmdMenu = 1;
// The add-in is about to be removed from the vault; sent only to an add-in
// that registered this kind with IVonkCmdMgr5::AddHook.
inline constexpr std::int32_t kCmdUninstall = 24;
inline constexpr std::int32_t kCmdTaskSetup = 40;
inline constexpr std::int32_t kCmdTaskSetupButton = 41;
inline constexpr std::int32_t kCmdTaskDetails = 42;
// The task host runs the task: the record carries the task instance (its
// variables and names); the add-in answers its output in the text, or a
// failure HRESULT with the reason in the text.
inline constexpr std::int32_t kCmdTaskRun = 43;

} // namespace vonk

// Filled by IVonkAddIn5::GetInfo (zeroed before the call).
struct AddInInfo
{
    BStr moName;
    BStr moCompany;
    BStr moDescription;
    std::int32_t mlReserved0 = 0;
    std::int32_t mlVersion = 0;
    std::int32_t mlReserved1 = 0;
};

// Handed to IVonkAddIn5::RunCommand.
struct AddInCmdRecord
{
    std::int32_t mlType = 0; // 1 menu command, 24 removal, 40 task setup, 41 setup button, 42 task details
    QWidget *mpWindow = nullptr; // the wizard or dialog
    std::int32_t mlReserved0 = 0;
    std::int32_t mlCommandId = 0; // type 1: the id the add-in gave the command
    IUnknown *mpVault = nullptr; // the vault object
    BStr moText; // in: "OK" or "Cancel" (41); out: the title of a page to show
    std::int32_t mlResultFlags = 0; // type 1: set by the add-in (0x2, 0x4, 0x8: it changed the vault)
    IVonkTaskProperties *mpTaskProperties = nullptr; // types 40, 41
    IVonkTaskInstance *mpTaskInstance = nullptr; // types 42, 43
    std::int16_t mwReserved = 0;
    std::int16_t mwRefuse = 0; // set non-zero by the add-in to refuse the settings
};

struct IVonkCmdMgr5 : IUnknown
{
    static constexpr IID iid = Guid::literal("{0ED95BC8-C842-403A-8655-D1455F613D44}");
    virtual HRESULT AddCmd(std::int32_t id, const BStr &menuText, std::int32_t flags, const BStr &statusText) = 0;
    virtual HRESULT AddHook(std::int32_t kind) = 0;
};

struct IVonkCmdMgr6 : IVonkCmdMgr5
{
    static constexpr IID iid = Guid::literal("{A190F153-FDC1-4732-9E9D-42D1F1E144D6}");
    virtual HRESULT AddCmdEx(std::int32_t id, const BStr &menuText, std::int32_t flags, const BStr &statusText,
                             std::int32_t where) = 0;
};

struct IVonkAddIn5 : IUnknown
{
    static constexpr IID iid = Guid::literal("{4A43AC24-4555-47BC-8011-382F84B1D224}");
    virtual HRESULT GetInfo(AddInInfo *info, IUnknown *vault, IVonkCmdMgr5 *commands) = 0;
    // `data` may be null.
    virtual HRESULT RunCommand(AddInCmdRecord *record, ArrayValue *data) = 0;
};

struct IVonkAddInPage : IUnknown
{
    static constexpr IID iid = Guid::literal("{6E0B0E57-9B1F-4C31-8D0C-3E8F3A4E7A11}");
    // The page's window; the page keeps owning it.
    virtual HRESULT GetWindow(QWidget **window) = 0;
    // Non-zero in *stay keeps the wizard on the page.
    virtual HRESULT QueryLeave(std::int32_t *stay) = 0;
    virtual HRESULT GetConversionKind(std::int32_t *kind) = 0;
};

struct IVonkTaskProperties : IUnknown
{
    static constexpr IID iid = Guid::literal("{32005C90-9E7D-4DC0-932A-D529D6C8AF0E}");
    virtual HRESULT GetTaskID(std::int32_t *id) = 0;
    virtual HRESULT GetTaskName(BStr *name) = 0;
    virtual HRESULT GetTaskGUID(BStr *guid) = 0;
    virtual HRESULT GetAddInName(BStr *name) = 0;
    virtual HRESULT GetCardName(BStr *name) = 0;
    virtual HRESULT GetRunAsUser(BStr *name) = 0;
    virtual HRESULT GetRetries(std::int32_t *retries) = 0;
    virtual HRESULT GetTimeoutMinutes(std::int32_t *minutes) = 0;
    virtual HRESULT GetIsScheduled(VARIANT_BOOL *scheduled) = 0;
    virtual HRESULT GetVarByID(std::int32_t id, Variant *value) = 0;
    virtual HRESULT SetVarByID(std::int32_t id, const Variant &value) = 0;
    virtual HRESULT GetVarByName(const BStr &name, Variant *value) = 0;
    virtual HRESULT SetVarByName(const BStr &name, const Variant &value) = 0;
    virtual HRESULT SetSetupPages(const ArrayValue *pages) = 0;
    virtual HRESULT GetSetupPages(ArrayValue *pages) = 0;
    virtual HRESULT SetMenuCmds(const ArrayValue *commands) = 0;
    virtual HRESULT GetMenuCmds(ArrayValue *commands) = 0;
    virtual HRESULT GetZeroValue(std::int32_t *value) = 0;
    virtual HRESULT SetTaskFlags(std::int32_t flags) = 0;
    virtual HRESULT SetSelection(const ArrayValue *selection) = 0;
    virtual HRESULT GetSelection(ArrayValue *selection) = 0;
};

struct IVonkTaskInstance : IUnknown
{
    static constexpr IID iid = Guid::literal("{2A412594-AFAD-4B46-B35B-282D2F355958}");
    virtual HRESULT GetInstanceID(std::int64_t *id) = 0;
    virtual HRESULT GetInstanceGUID(BStr *guid) = 0;
    virtual HRESULT GetTaskGUID(BStr *guid) = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetStatus(std::int32_t *status) = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT GetVar(const Variant &key, Variant *value) = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT GetVarByName(const BStr &name, Variant *value) = 0;
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT GetTaskName(BStr *name) = 0;
};

// What an add-in library says about itself. The manifest, its name and its
// class ids are static data of the library itself; the factory must make an
// IVonkAddIn5 object for every class id it names.
struct VonkAddInManifest
{
    std::uint32_t mlSize; // sizeof(VonkAddInManifest)
    const char16_t *mzName; // NUL-terminated
    std::int32_t mlVersion;
    std::int32_t mlClassCount;
    const GUID *mpClassIds;
    std::uint32_t mlKinds; // bit 0: offers tasks
};

extern "C" {
typedef const VonkAddInManifest *(*PFN_VonkGetAddInManifest)();
typedef HRESULT (*PFN_VonkCreateAddIn)(const GUID &clsid, const IID &iid, void **out);
}

namespace vonk {
inline constexpr char kManifestSymbol[] = "VonkGetAddInManifest";
inline constexpr char kFactorySymbol[] = "VonkCreateAddIn";
inline constexpr std::uint32_t kKindTasks = 1;
} // namespace vonk

// Marks an add-in's export.
#define VONK_ADDIN_EXPORT extern "C" __attribute__((visibility("default")))
