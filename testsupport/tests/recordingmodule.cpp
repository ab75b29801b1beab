// The recording fake module: users, groups and workflows of an in-memory
// vault, every call recorded in order, answers scripted by the tests.
#include "testsupport/recordingmodule.h"

#include "platform/hresult_codes.h"
#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/plugin.h"

namespace {

// One control object for the whole library, built on first use. The type's callbacks,
// ghSetupVault() and gpRecordingControl() share it, which is how a test's scripts reach the
// callbacks.
recording::Control &ctl()
{
    static recording::Control control;
    return control;
}

// "import", 1 and "Staff" give "import 1 Staff". This text is both the log entry and the key under
// which a test scripts a failure, so a change of format affects both.
QString describe(const char *call, ObjectFileItemTypeID kind, const QString &name)
{
    return QString::fromLatin1(call) + QLatin1Char(' ') + QString::number(kind) + QLatin1Char(' ') + name;
}

// Records the call and answers its scripted failure (S_OK when none).
HRESULT record(const char *call, ObjectFileItemTypeID kind, const QString &name)
{
    const QString what = describe(call, kind, name);
    // Logged before the failure is looked up, so a call scripted to fail is listed too.
    ctl().calls << what;
    return ctl().failures.value(what, S_OK);
}

// Keep in step with the kinds that mvGetTypeIDs() announces.
bool handles(ObjectFileItemTypeID kind) { return kind == 0 || kind == 1 || kind == 3; }

class RecordingType : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override { kinds << 0 << 1 << 3; }
    QString moGetName(ObjectFileItemTypeID kind) override
    {
        switch (kind) {
        case 0:
            return QStringLiteral("User");
        case 1:
            return QStringLiteral("Group");
        default:
            return QStringLiteral("Workflow");
        }
    }
    QIcon mhGetIcon(ObjectFileItemTypeID) override { return {}; }
    QString moGetPluralName(ObjectFileItemTypeID kind) override { return moGetName(kind) + QLatin1Char('s'); }
    QIcon mhGetFolderIcon(ObjectFileItemTypeID) override { return {}; }
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override
    {
        // The script is asked before the vault, so a test can make the export of an existing item
        // fail.
        const HRESULT scripted = record("export", kind, name);
        if (FAILED(scripted))
            return scripted;
        auto it = ctl().vault.constFind(recording::Control::key(kind, name));
        // A missing group has a code of its own; a missing user or workflow, and a kind not
        // handled here, give E_INVALIDARG.
        if (!handles(kind) || it == ctl().vault.constEnd())
            return kind == 1 ? E_VONK_GROUP_NOT_FOUND : E_INVALIDARG;
        RefPtr<ObjectFileItem> item(new ObjectFileItem);
        item->m_name = name;
        item->m_kind = kind;
        item->m_data = it->data;
        item->m_dependencies = it->dependencies;
        return doc->mhAddItem(item.get(), vault);
    }
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *) override
    {
        return record("canImport", item->m_kind, item->m_name);
    }
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override
    {
        int options = 0;
        // Takes the same path as mhImportEx(), so both are logged as "import" and follow the same
        // failures and renames.
        return mhImportEx(item, vault, &options);
    }
    HRESULT mhCreateNode(ObjectFileItem *, ObjectFile *, VaultInfo *, AdminNode **) override { return E_NOTIMPL; }
    int meGetImportAction(ObjectFileItem *incoming, ObjectFileItem *) override
    {
        // Recorded for the log only: the result is dropped, and the answer comes from
        // importAction.
        record("action", incoming->m_kind, incoming->m_name);
        return ctl().importAction;
    }
    HRESULT mhMerge(ObjectFileItem *into, ObjectFileItem *from) override
    {
        const HRESULT hr = record("merge", into->m_kind, into->m_name);
        if (SUCCEEDED(hr))
            into->m_data += from->m_data;
        return hr;
    }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *, int *) override
    {
        const HRESULT hr = record("import", item->m_kind, item->m_name);
        if (FAILED(hr))
            return hr;
        // Renames are keyed by the incoming name. With key(1, "Staff") set to "Staff2", the log
        // says "import 1 Staff", m_importedAs becomes "Staff2" and the vault entry is stored as
        // "Staff2". An empty value means no rename.
        const QString renamed = ctl().renames.value(recording::Control::key(item->m_kind, item->m_name));
        if (!renamed.isEmpty())
            item->m_importedAs = renamed;
        ctl().put(item->m_kind, renamed.isEmpty() ? item->m_name : renamed, item->m_data, item->m_dependencies);
        return hr;
    }
};

} // namespace

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *, QList<AdminNode *> &) { return true; }

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    // Each call makes a new object, but the state lives in ctl(), so all instances act as one. The
    // reference taken here goes out with the list.
    auto *type = new RecordingType;
    type->AddRef();
    types.append(type);
}

HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &, const SetupData &)
{
    // Logged without kind or name, so the failure key is the bare word.
    ctl().calls << QStringLiteral("setupVault");
    return ctl().failures.value(QStringLiteral("setupVault"), S_OK);
}

// The pointer is to a static object: callers must not delete it, nor use it after the library is
// unloaded.
HS_MODULE_EXPORT recording::Control *gpRecordingControl() { return &ctl(); }
