#pragma once
// The task objects handed to add-ins: the task properties of the wizard
// (IVonkTaskProperties), a task instance of the details dialog
// (IVonkTaskInstance) and a command manager that ignores every registration
// (IVonkCmdMgr6). The first two read and write records they do not own;
// their owner detaches them when it goes, and every later call answers
// E_UNEXPECTED.

#include "outside/querion/sptasks.h"
#include "outside/vaultclient/addinkit.h"

#include <QString>

#include <vector>

namespace choreling {

// One page an add-in hands the wizard: its title and its page object (one
// reference held).
struct AddInPageRecord
{
    QString title;
    ComPtr<IVonkAddInPage> page;
};

// What the task-properties object needs of the wizard.
class TaskPropertiesOwner
{
public:
    virtual TaskInfo &moGetTask() = 0;
    // The name as last exchanged with the wizard's name field.
    virtual QString moGetTaskName() const = 0;
    // The add-in chosen on the add-in page.
    virtual QString moGetAddInName() const = 0;
    // Takes the add-in's pages off the wizard.
    virtual void mvRemoveAddInPages() = 0;
    // Puts the pages into the wizard in order.
    virtual HRESULT mhSetAddInPages(const std::vector<AddInPageRecord> &pages) = 0;
    virtual std::vector<AddInPageRecord> moGetAddInPages() const = 0;

protected:
    ~TaskPropertiesOwner() = default;
};

// The selection kind stored for an add-in's object code, and back (the
// second of the three values tells codes 1 and 2 apart).
long selKindFromObjectCode(long code);
long objectCodeFromSelKind(long kind, long secondValue);

class CVonkTaskPropertiesImpl : public ComObject<IVonkTaskProperties>
{
public:
    explicit CVonkTaskPropertiesImpl(TaskPropertiesOwner *owner) : m_owner(owner) {}
    // The owner goes: every later call answers E_UNEXPECTED.
    void mvDetach() { m_owner = nullptr; }

    HRESULT GetTaskID(std::int32_t *id) override;
    HRESULT GetTaskName(BStr *name) override;
    HRESULT GetTaskGUID(BStr *guid) override;
    HRESULT GetAddInName(BStr *name) override;
    HRESULT GetCardName(BStr *name) override;
    HRESULT GetRunAsUser(BStr *name) override;
    HRESULT GetRetries(std::int32_t *retries) override;
    HRESULT GetTimeoutMinutes(std::int32_t *minutes) override;
    HRESULT GetIsScheduled(VARIANT_BOOL *scheduled) override;
    HRESULT GetVarByID(std::int32_t id, Variant *value) override;
    HRESULT SetVarByID(std::int32_t id, const Variant &value) override;
    HRESULT GetVarByName(const BStr &name, Variant *value) override;
    HRESULT SetVarByName(const BStr &name, const Variant &value) override;
    HRESULT SetSetupPages(const ArrayValue *pages) override;
    HRESULT GetSetupPages(ArrayValue *pages) override;
    HRESULT SetMenuCmds(const ArrayValue *commands) override;
    HRESULT GetMenuCmds(ArrayValue *commands) override;
    HRESULT GetZeroValue(std::int32_t *value) override;
    HRESULT SetTaskFlags(std::int32_t flags) override;
    HRESULT SetSelection(const ArrayValue *selection) override;
    HRESULT GetSelection(ArrayValue *selection) override;

private:
    TaskPropertiesOwner *m_owner; // not owned; null once detached
};

class CVonkTaskInstanceImpl : public ComObject<IVonkTaskInstance>
{
public:
    // Binds the object to the instance the dialog loaded (null: none).
    void mvSetInstance(const TaskInstanceEx *instance) { m_instance = instance; }

    HRESULT GetInstanceID(std::int64_t *id) override;
    HRESULT GetInstanceGUID(BStr *guid) override;
    HRESULT GetTaskGUID(BStr *guid) override;
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetStatus(std::int32_t *status) override;
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT GetVar(const Variant &key, Variant *value) override;
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT GetVarByName(const BStr &name, Variant *value) override;
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT GetTaskName(BStr *name) override;

private:
    const TaskInstanceEx *m_instance = nullptr; // not owned
};

// Accepts and drops every registration.
class FakeCmdMgr : public ComObject<IVonkCmdMgr6>
{
public:
    FakeCmdMgr() = default;
    HRESULT AddCmd(std::int32_t, const BStr &, std::int32_t, const BStr &) override { return S_OK; }
    HRESULT AddHook(std::int32_t) override { return S_OK; }
    HRESULT AddCmdEx(std::int32_t, const BStr &, std::int32_t, const BStr &, std::int32_t) override { return S_OK; }

protected:
    bool queryExtra(const IID &iid, void **ppv) override;
};

} // namespace choreling
