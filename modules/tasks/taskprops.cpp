/*
 * Gives add-ins access to the task a wizard is editing and to a loaded task instance, and converts
 * record arrays to and from the lists a task keeps. A call first tests its object's owner or
 * instance, and any output pointer, then works directly on the record behind it, so changed
 * variables, flags, menu commands and selections are in the task at once. Arrays coming in pass
 * checkRecordInput before a field is read; arrays going out are collected record by record and
 * wrapped by makeOutput. Setup pages take another path: they go through the owner to the wizard
 * and are not put into the task record here.
 */
#include "modules/tasks/taskprops.h"

#include "platform/hresult_codes.h"

using namespace choreling;

namespace {

// Ties the error text to the IVonkTaskProperties interface and returns what setError gives, so a
// caller can report and leave in one statement.
HRESULT arrayError(HRESULT hr, const QString &text)
{
    return hs::com::setError(hr, text, QString(), IVonkTaskProperties::iid);
}

// Checks an array handed in: one dimension of records of the expected type.
HRESULT checkRecordInput(const ArrayValue &array, const Guid &recordType)
{
    // The null test stands before the GUID comparison because that comparison reads through
    // recordInfo().
    if (array.elementType() != VT_RECORD || !array.recordInfo() || array.recordInfo()->guid != recordType)
        return arrayError(E_INVALIDARG, QStringLiteral("Could not lock safe array."));
    if (array.dimensions() != 1)
        return arrayError(E_INVALIDARG, QStringLiteral("Could not get lower bound of array"));
    return S_OK;
}

// Wraps finished records in an array. On a failed lookup *out is left as it was and the caller
// gets E_FAIL, whatever code the lookup gave.
HRESULT makeOutput(const Guid &recordType, std::vector<Record> elements, ArrayValue *out)
{
    // The types are registered before each lookup, so no getter depends on another call having
    // done it first.
    vonk::registerRecordTypes();
    std::shared_ptr<const RecordInfo> info;
    if (FAILED(GetRecordInfoFromGuids(vonk::kTypeLibrary, vonk::kTypeLibraryMajor, vonk::kTypeLibraryMinor, 9,
                                      recordType, &info)))
        return arrayError(E_FAIL, QStringLiteral("Couldn't get record info from guids."));
    *out = ArrayValue::records(info, std::move(elements));
    return S_OK;
}

// Gives the getters the layout their records are built on. It passes no error on; makeOutput
// repeats the same lookup at the end of the getter and reports a failure there.
std::shared_ptr<const RecordInfo> recordInfo(const Guid &recordType)
{
    vonk::registerRecordTypes();
    std::shared_ptr<const RecordInfo> info;
    GetRecordInfoFromGuids(vonk::kTypeLibrary, vonk::kTypeLibraryMajor, vonk::kTypeLibraryMinor, 9, recordType, &info);
    return info;
}

std::int32_t intField(const Record &r, const char16_t *name)
{
    // Preset to 0 because the result of the conversion is not looked at: a conversion that writes
    // nothing yields 0 instead of an undefined value.
    std::int32_t v = 0;
    r.value(name).toInt32(&v);
    return v;
}

QString textField(const Record &r, const char16_t *name)
{
    BStr s;
    r.value(name).toBStr(&s);
    return s.toString();
}

} // namespace

namespace choreling {

// Several codes share a kind, so the mapping loses detail: 1 and 2 become 1, while 16, 17 and 18
// become 4. Any code not listed becomes 0 and is stored like the others, not refused.
long selKindFromObjectCode(long code)
{
    switch (code) {
    case 1:
    case 2:
        return 1;
    case 15:
        return 3;
    case 16:
    case 17:
    case 18:
        return 4;
    default:
        return 0;
    }
}

// Cannot restore each code exactly. Code 17 is stored as kind 4 and comes back as 16; for kinds
// other than 3 and 4 only the second value decides, so a nonzero one gives 1 and zero gives 2.
long objectCodeFromSelKind(long kind, long secondValue)
{
    if (kind == 3)
        return 15;
    if (kind == 4)
        return 16;
    return secondValue != 0 ? 1 : 2;
}

} // namespace choreling

// Tests the owner before the output pointer, so a detached object answers E_UNEXPECTED even for a
// null pointer. The setters have no output pointer and test m_owner themselves.
#define TP_ENTER(out)                                                                                                  \
    if (!m_owner)                                                                                                      \
        return E_UNEXPECTED;                                                                                           \
    if (!(out))                                                                                                        \
        return E_POINTER;

HRESULT CVonkTaskPropertiesImpl::GetTaskID(std::int32_t *id)
{
    TP_ENTER(id);
    *id = std::int32_t(m_owner->moGetTask().mlTaskID);
    return S_OK;
}

// Asks the owner for the name instead of reading the task record, as the wizard's name field may
// be ahead of the record.
HRESULT CVonkTaskPropertiesImpl::GetTaskName(BStr *name)
{
    TP_ENTER(name);
    *name = m_owner->moGetTaskName();
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::GetTaskGUID(BStr *guid)
{
    TP_ENTER(guid);
    *guid = m_owner->moGetTask().moTaskGUID.toPlainString();
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::GetAddInName(BStr *name)
{
    TP_ENTER(name);
    *name = m_owner->moGetAddInName();
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::GetCardName(BStr *name)
{
    TP_ENTER(name);
    *name = QString(m_owner->moGetTask().moCardName);
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::GetRunAsUser(BStr *name)
{
    TP_ENTER(name);
    *name = QString(m_owner->moGetTask().moRunAsUser);
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::GetRetries(std::int32_t *retries)
{
    TP_ENTER(retries);
    *retries = std::int32_t(m_owner->moGetTask().mlRetries);
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::GetTimeoutMinutes(std::int32_t *minutes)
{
    TP_ENTER(minutes);
    *minutes = std::int32_t(m_owner->moGetTask().mlTimeoutMinutes);
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::GetIsScheduled(VARIANT_BOOL *scheduled)
{
    // Derived from the schedule list at each call; there is no flag to keep in step. VARIANT_TRUE
    // is -1, so callers should compare with VARIANT_FALSE, not with 1.
    TP_ENTER(scheduled);
    *scheduled = m_owner->moGetTask().moSchedules.IsEmpty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

// A missing variable gives an empty string and S_FALSE. S_FALSE passes SUCCEEDED(), so a caller
// who must tell a missing variable from an empty one has to compare the code itself.
HRESULT CVonkTaskPropertiesImpl::GetVarByID(std::int32_t id, Variant *value)
{
    TP_ENTER(value);
    const Lst<TaskVar> &vars = m_owner->moGetTask().moVars;
    for (LstPos p = vars.GetHeadPosition(); p;) {
        // GetNext returns the current entry and moves p on, which is why the loop header has no
        // step of its own.
        const TaskVar &v = vars.GetNext(p);
        if (v.mlVarID == id) {
            *value = v.moValue;
            return S_OK;
        }
    }
    *value = Variant::fromString(QString());
    return S_FALSE;
}

HRESULT CVonkTaskPropertiesImpl::SetVarByID(std::int32_t id, const Variant &value)
{
    if (!m_owner)
        return E_UNEXPECTED;
    Lst<TaskVar> &vars = m_owner->moGetTask().moVars;
    for (LstPos p = vars.GetHeadPosition(); p;) {
        TaskVar &v = vars.GetNext(p);
        if (v.mlVarID == id) {
            v.moValue = value;
            return S_OK;
        }
    }
    // Reached only when no entry has this ID, so setting the same ID twice changes one entry
    // instead of adding a second. The new entry has no name given.
    vars.AddTail(TaskVar {id, SpStr(), value});
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::GetVarByName(const BStr &name, Variant *value)
{
    TP_ENTER(value);
    const Lst<TaskVar> &vars = m_owner->moGetTask().moVars;
    for (LstPos p = vars.GetHeadPosition(); p;) {
        const TaskVar &v = vars.GetNext(p);
        // The comparison is case-sensitive, and the first entry with the name wins.
        if (QString(v.moName) == name.toString()) {
            *value = v.moValue;
            return S_OK;
        }
    }
    *value = Variant::fromString(QString());
    return S_FALSE;
}

HRESULT CVonkTaskPropertiesImpl::SetVarByName(const BStr &name, const Variant &value)
{
    if (!m_owner)
        return E_UNEXPECTED;
    Lst<TaskVar> &vars = m_owner->moGetTask().moVars;
    for (LstPos p = vars.GetHeadPosition(); p;) {
        TaskVar &v = vars.GetNext(p);
        if (QString(v.moName) == name.toString()) {
            v.moValue = value;
            return S_OK;
        }
    }
    // An entry added by name gets ID 0. The instance object's GetVar passes over such entries,
    // while its GetVarByName finds them.
    vars.AddTail(TaskVar {0, name.toString(), value});
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::SetSetupPages(const ArrayValue *pages)
{
    if (!m_owner)
        return E_UNEXPECTED;
    // The add-in's earlier pages go first, whatever the array holds.
    m_owner->mvRemoveAddInPages();
    // The pages are gathered here first, so the wizard gets either the whole set or none of it. A
    // null array leaves this empty, which amounts to removing the pages.
    std::vector<AddInPageRecord> records;
    if (pages) {
        HRESULT hr = checkRecordInput(*pages, vonk::kRecordSetupPage);
        if (FAILED(hr))
            return hr;
        for (const Record &r : pages->recordElements()) {
            ComPtr<IUnknown> unknown;
            r.value(u"Page").toUnknown(&unknown);
            AddInPageRecord page;
            page.title = textField(r, u"Title");
            // The object must exist and also support IVonkAddInPage. Returning from inside the
            // loop drops the pages gathered so far, and their ComPtr members give back the
            // references.
            if (!unknown || FAILED(unknown.as(page.page)) || !page.page)
                return arrayError(E_INVALIDARG, QStringLiteral("A setup page has no page object."));
            records.push_back(std::move(page));
        }
    }
    return m_owner->mhSetAddInPages(records);
}

HRESULT CVonkTaskPropertiesImpl::GetSetupPages(ArrayValue *pages)
{
    TP_ENTER(pages);
    const auto info = recordInfo(vonk::kRecordSetupPage);
    std::vector<Record> out;
    for (const AddInPageRecord &page : m_owner->moGetAddInPages()) {
        Record r(info);
        r.putField(u"Title", Variant::fromString(page.title));
        // The page object is passed on as IUnknown, the same form SetSetupPages reads from the
        // field.
        r.putField(u"Page", Variant::fromUnknown(ComPtr<IUnknown>(page.page.get())));
        out.push_back(std::move(r));
    }
    return makeOutput(vonk::kRecordSetupPage, std::move(out), pages);
}

// Replaces the whole command list; a null array clears it.
HRESULT CVonkTaskPropertiesImpl::SetMenuCmds(const ArrayValue *commands)
{
    if (!m_owner)
        return E_UNEXPECTED;
    // Filled apart from the task, so an array that fails the check leaves the stored commands
    // untouched.
    Lst<TaskMenu> read;
    if (commands) {
        HRESULT hr = checkRecordInput(*commands, vonk::kRecordMenuCmd);
        if (FAILED(hr))
            return hr;
        for (const Record &r : commands->recordElements())
            read.AddTail(TaskMenu {intField(r, u"CmdID"), textField(r, u"MenuText"), intField(r, u"Flags"),
                                   textField(r, u"StatusText")});
    }
    m_owner->moGetTask().moMenuCmds = std::move(read);
    return S_OK;
}

// Writes the same four fields that SetMenuCmds reads, so the field names in the two methods must
// stay alike.
HRESULT CVonkTaskPropertiesImpl::GetMenuCmds(ArrayValue *commands)
{
    TP_ENTER(commands);
    const auto info = recordInfo(vonk::kRecordMenuCmd);
    std::vector<Record> out;
    const Lst<TaskMenu> &menus = m_owner->moGetTask().moMenuCmds;
    for (LstPos p = menus.GetHeadPosition(); p;) {
        const TaskMenu &m = menus.GetNext(p);
        Record r(info);
        r.putField(u"CmdID", Variant::fromI4(std::int32_t(m.mlCmdID)));
        r.putField(u"MenuText", Variant::fromString(m.moMenuText));
        r.putField(u"Flags", Variant::fromI4(std::int32_t(m.mlCmdFlags)));
        r.putField(u"StatusText", Variant::fromString(m.moStatusText));
        out.push_back(std::move(r));
    }
    return makeOutput(vonk::kRecordMenuCmd, std::move(out), commands);
}

// The value does not depend on the task, yet a detached object still answers E_UNEXPECTED.
HRESULT CVonkTaskPropertiesImpl::GetZeroValue(std::int32_t *value)
{
    TP_ENTER(value);
    *value = 0;
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::SetTaskFlags(std::int32_t flags)
{
    if (!m_owner)
        return E_UNEXPECTED;
    std::int64_t &bits = m_owner->moGetTask().mllFlags;
    // Only the low five bits of the argument count, and they land in bits 6 to 10: 0x25 is cut to
    // 0x05 and stored as 0x140. The add-in bits are cleared first so that old ones do not linger,
    // and the other flags of the task keep their values.
    bits = (bits & ~std::int64_t(TaskFlag_AddInBits)) | (std::int64_t(flags & 0x1F) << 6);
    return S_OK;
}

// Replaces the whole selection; null clears it, and a refused array leaves the old one in place.
// The object code itself is not kept, only the kind made from it.
HRESULT CVonkTaskPropertiesImpl::SetSelection(const ArrayValue *selection)
{
    if (!m_owner)
        return E_UNEXPECTED;
    Lst<TaskSel> read;
    if (selection) {
        HRESULT hr = checkRecordInput(*selection, vonk::kRecordSelection);
        if (FAILED(hr))
            return hr;
        for (const Record &r : selection->recordElements()) {
            TaskSel s;
            s.mlSelKind = selKindFromObjectCode(intField(r, u"ObjectCode"));
            s.mlValue1 = intField(r, u"Value1");
            s.mlValue2 = intField(r, u"Value2");
            s.mlValue3 = intField(r, u"Value3");
            s.moSelPath = textField(r, u"Text");
            read.AddTail(s);
        }
    }
    m_owner->moGetTask().moSelection = std::move(read);
    return S_OK;
}

HRESULT CVonkTaskPropertiesImpl::GetSelection(ArrayValue *selection)
{
    TP_ENTER(selection);
    const auto info = recordInfo(vonk::kRecordSelection);
    std::vector<Record> out;
    const Lst<TaskSel> &sel = m_owner->moGetTask().moSelection;
    for (LstPos p = sel.GetHeadPosition(); p;) {
        const TaskSel &s = sel.GetNext(p);
        Record r(info);
        // The code is worked out again from the kind and the second value. An entry set with code
        // 2 and Value2 of 5 is stored as kind 1 and reads back as code 1.
        r.putField(u"ObjectCode", Variant::fromI4(std::int32_t(objectCodeFromSelKind(s.mlSelKind, s.mlValue2))));
        r.putField(u"Value1", Variant::fromI4(std::int32_t(s.mlValue1)));
        r.putField(u"Value2", Variant::fromI4(std::int32_t(s.mlValue2)));
        r.putField(u"Value3", Variant::fromI4(std::int32_t(s.mlValue3)));
        // The object's text goes back too, so an add-in reads what it set.
        r.putField(u"Text", Variant::fromString(s.moSelPath));
        out.push_back(std::move(r));
    }
    return makeOutput(vonk::kRecordSelection, std::move(out), selection);
}

// --- CVonkTaskInstanceImpl ---------------------------------------------------

#define TI_ENTER(out)                                                                                                  \
    if (!(out))                                                                                                        \
        return E_POINTER;                                                                                              \
    if (!m_instance)                                                                                                   \
        return E_UNEXPECTED;

// Here the output pointer is tested before the instance, so a null pointer gives E_POINTER even
// when no instance is bound.
HRESULT CVonkTaskInstanceImpl::GetInstanceID(std::int64_t *id)
{
    TI_ENTER(id);
    *id = m_instance->mllInstanceID;
    return S_OK;
}

HRESULT CVonkTaskInstanceImpl::GetInstanceGUID(BStr *guid)
{
    TI_ENTER(guid);
    *guid = m_instance->moInstanceGUID.toPlainString();
    return S_OK;
}

HRESULT CVonkTaskInstanceImpl::GetTaskGUID(BStr *guid)
{
    TI_ENTER(guid);
    *guid = m_instance->moTaskGUID.toPlainString();
    return S_OK;
}

HRESULT CVonkTaskInstanceImpl::GetStatus(std::int32_t *status)
{
    TI_ENTER(status);
    *status = std::int32_t(m_instance->mlStatus);
    return S_OK;
}

// Takes a name or an ID in one argument. Unlike the task object's getters, a miss is an error,
// E_INVALIDARG, and *value is not written.
HRESULT CVonkTaskInstanceImpl::GetVar(const Variant &key, Variant *value)
{
    TI_ENTER(value);
    QString name;
    std::int32_t id = 0;
    // The string test comes first, so a key holding the text "12" is looked up as a name and never
    // converted to the ID 12.
    if (key.vt() == VT_BSTR) {
        BStr s;
        key.toBStr(&s);
        name = s.toString();
    } else if (!key.toInt32(&id)) {
        return DISP_E_TYPEMISMATCH;
    }
    for (LstPos p = m_instance->moVars.GetHeadPosition(); p;) {
        const TaskVar &v = m_instance->moVars.GetNext(p);
        // One of the two tests is off in each call: a string key leaves id at 0, and a numeric key
        // leaves name empty. An entry whose ID is 0 or less matches neither way.
        const bool byId = id > 0 && v.mlVarID == id;
        const bool byName = v.mlVarID > 0 && !name.isEmpty() && QString(v.moName) == name;
        if (byId || byName) {
            *value = v.moValue;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT CVonkTaskInstanceImpl::GetVarByName(const BStr &name, Variant *value)
{
    TI_ENTER(value);
    // Refused before the search, since an empty name would otherwise match an entry stored without
    // one.
    if (name.toString().isEmpty())
        return E_INVALIDARG;
    for (LstPos p = m_instance->moVars.GetHeadPosition(); p;) {
        const TaskVar &v = m_instance->moVars.GetNext(p);
        if (QString(v.moName) == name.toString()) {
            *value = v.moValue;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT CVonkTaskInstanceImpl::GetTaskName(BStr *name)
{
    TI_ENTER(name);
    *name = QString(m_instance->moName);
    return S_OK;
}

// Answers for the one older interface named here and leaves other IDs to the caller through false.
// The cast matters because *ppv is untyped and must hold the address of exactly that interface. No
// reference is added here.
bool FakeCmdMgr::queryExtra(const IID &iid, void **ppv)
{
    if (iid != IVonkCmdMgr5::iid)
        return false;
    *ppv = static_cast<IVonkCmdMgr5 *>(this);
    return true;
}
