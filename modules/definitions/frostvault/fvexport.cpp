/*
 * Converts a cold store schema to and from the byte block of an export item, and moves schemas
 * between export files and the vault. writeSchemaBlock and readSchemaBlock mirror each other and
 * must change together. On the way in, createSchemaNode parses the item's block and gives the node
 * a FrostvaultSrcFile as its source; importSchema builds on such a node and stores a copy through
 * FrostvaultSrcDb. On the way out, a node's schema passes through mhExport into the document.
 */
#include "modules/definitions/frostvault/fvexport.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/frostvault/schemadlg.h"

#include "outside/alertpane/msgbox.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

namespace frostvault {

namespace {

constexpr std::int32_t kBlockVersion = 1;

// The item's version 5 is separate from kBlockVersion, which is written inside the data and is the
// one readSchemaBlock checks.
RefPtr<ObjectFileItem> newItem(const FrostvaultSchema &schema)
{
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kSchemaKind;
    item->m_name = schema.moName.moGetText();
    item->m_version = 5;
    item->m_data = writeSchemaBlock(schema);
    return item;
}

} // namespace

// The order of the writes is the format. The folder count goes before the folders, so two folders
// end the block as the number 2 and two strings. The schema's id is left out, as it has meaning
// only in its own vault.
QByteArray writeSchemaBlock(const FrostvaultSchema &s)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeInt32(kBlockVersion);
    w.writeString(s.moName.moGetText());
    w.writeInt32(std::int32_t(s.mlMethod));
    w.writeString(s.moArchiveServer.moGetText());
    w.writeString(s.moSchedule.moGetText());
    w.writeString(s.moMediaName.moGetText());
    w.writeString(s.moTargetFolder.moGetText());
    w.writeInt32(std::int32_t(s.mlVersionsToKeep));
    w.writeInt32(s.mbNeverMoveRevisions ? 1 : 0);
    w.writeInt32(std::int32_t(s.moFolders.GetCount()));
    for (const SpStr &f : s.moFolders)
        w.writeString(f.moGetText());
    return out;
}

// Parses into locals and touches the schema only when the whole block was read, so a failure
// leaves it unchanged.
bool readSchemaBlock(const QByteArray &block, FrostvaultSchema &s)
{
    hs::ArchiveReader r(block);
    r.setMaxLength(block.size());
    std::int32_t version = 0, method = 0, keep = 0, neverMove = 0, count = 0;
    QString name, server, schedule, media, target;
    // The count is checked against the bytes left before the loop starts: a block that claims 1000
    // folders with 40 bytes remaining is refused here.
    if (!r.readInt32(version) || version != kBlockVersion || !r.readString(name) || !r.readInt32(method)
        || !r.readString(server) || !r.readString(schedule) || !r.readString(media) || !r.readString(target)
        || !r.readInt32(keep) || !r.readInt32(neverMove) || !r.readInt32(count) || count < 0
        || qint64(count) > r.remaining())
        return false;
    QStringList folders;
    for (std::int32_t i = 0; i < count; ++i) {
        QString folder;
        if (!r.readString(folder))
            return false;
        folders << folder;
    }
    s.moName = name;
    s.mlMethod = method;
    s.moArchiveServer = server;
    s.moSchedule = schedule;
    s.moMediaName = media;
    s.moTargetFolder = target;
    s.mlVersionsToKeep = keep;
    s.mbNeverMoveRevisions = neverMove != 0;
    for (const QString &f : std::as_const(folders))
        s.moFolders.AddTail(SpStr(f));
    return true;
}

// The unique_ptr frees the schema if the block is damaged; on success release hands it to the
// node. The output pointer is set only on success.
HRESULT createSchemaNode(ObjectFileItem *item, ObjectFile *file, AdminNode **node)
{
    if (!item || !node)
        return E_POINTER;
    auto schema = std::make_unique<FrostvaultSchema>();
    schema->moName = item->m_name;
    if (!readSchemaBlock(item->m_data, *schema))
        return E_VONK_INVALID_FILE;
    RefPtr<FrostvaultSrc> src(new FrostvaultSrcFile(item, file));
    auto *made = new FrostvaultSchemaNode(src.get(), schema.release(), true);
    made->mlAddRef();
    *node = made;
    return S_OK;
}

HRESULT importSchema(ObjectFileItem *item, VaultInfo *vault)
{
    if (!vault || !vault->mbHasRight(kRightColdStore))
        return E_VONK_PERMISSION_DENIED;
    AdminNode *made = nullptr;
    HRESULT hr = createSchemaNode(item, nullptr, &made);
    if (FAILED(hr))
        return hr;
    auto *node = static_cast<FrostvaultSchemaNode *>(made);
    const FrostvaultSchema &schema = node->moGetSchema();
    if (schema.mlMethod == 1) {
        // The number of versions is filled into the warning before the parts are joined, so a
        // schema name that contains %1 is not taken for a placeholder.
        const QString question =
            text(20, QStringLiteral("Importing cold storage schema '%1'.")).arg(schema.moName.moGetText())
            + QStringLiteral("\n\n") + deletionWarning(schema.mbNeverMoveRevisions).arg(schema.mlVersionsToKeep);
        const int answer = defs::messageBox(question, MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
        // Any answer other than Yes or No counts as Cancel. No returns S_OK, so a skipped schema
        // does not look like a failure to the caller. Both ways out must release the node.
        if (answer == IDCANCEL || (answer != IDYES && answer != IDNO)) {
            made->mlRelease();
            return E_VONK_CANCELLED_BY_USER;
        }
        if (answer == IDNO) {
            made->mlRelease();
            return S_OK;
        }
    }
    RefPtr<FrostvaultSrc> db(new FrostvaultSrcDb(vault));
    FrostvaultSchema copy;
    copy.moName = schema.moName;
    copy.mlMethod = schema.mlMethod;
    copy.moArchiveServer = schema.moArchiveServer;
    copy.moSchedule = schema.moSchedule;
    copy.moMediaName = schema.moMediaName;
    copy.moTargetFolder = schema.moTargetFolder;
    copy.moFolders = schema.moFolders;
    copy.mlVersionsToKeep = schema.mlVersionsToKeep;
    copy.mbNeverMoveRevisions = schema.mbNeverMoveRevisions;
    // An id of 0 marks a schema that is not stored yet; miEditProperties likewise treats only ids
    // above 0 as stored.
    copy.mlID = 0;
    hr = db->mhSaveSchema(copy);
    // The release comes after the save because schema refers into the node.
    made->mlRelease();
    return hr;
}

} // namespace frostvault

using namespace frostvault;

// --- FrostvaultSrcFile ---------------------------------------------------------

FrostvaultSrcFile::FrostvaultSrcFile(ObjectFileItem *item, ObjectFile *file) : m_item(item), m_file(file) {}

FrostvaultSrcFile::~FrostvaultSrcFile() = default;

// The name is ignored, since an item holds exactly one schema.
HRESULT FrostvaultSrcFile::mhGetSchema(const QString &, FrostvaultSchema &out)
{
    if (!m_item)
        return E_UNEXPECTED;
    return readSchemaBlock(m_item->m_data, out) ? S_OK : E_VONK_INVALID_FILE;
}

// The name stands both in the item and in its block, so both are rewritten to stay equal. Without
// a file there is nobody to notify.
HRESULT FrostvaultSrcFile::mhSaveSchema(FrostvaultSchema &schema)
{
    if (!m_item)
        return E_UNEXPECTED;
    m_item->m_name = schema.moName.moGetText();
    m_item->m_data = writeSchemaBlock(schema);
    if (m_file)
        m_file->mvNotifyChanged();
    return S_OK;
}

// The only server known here is the one the schema itself names. A damaged block or an empty name
// leaves the list as it was, still with S_OK.
HRESULT FrostvaultSrcFile::mhGetServerList(QStringList &out)
{
    FrostvaultSchema schema;
    if (m_item && readSchemaBlock(m_item->m_data, schema) && !schema.moArchiveServer.moGetText().isEmpty())
        out << schema.moArchiveServer.moGetText();
    return S_OK;
}

// --- FrostvaultSchemaNode export ------------------------------------------------

HRESULT FrostvaultSchemaNode::mhExport(ExportFileDocument *doc)
{
    if (!doc)
        return E_POINTER;
    const RefPtr<ObjectFileItem> item = newItem(*m_schema);
    return doc->mhAddItem(item.get(), nullptr);
}

// --- ObjectFileItemTypeImp ------------------------------------------------------

QString ObjectFileItemTypeImp::moGetName(ObjectFileItemTypeID) { return text(3, QStringLiteral("Cold Store Schema")); }

QIcon ObjectFileItemTypeImp::mhGetIcon(ObjectFileItemTypeID)
{
    return defs::namedIcon(QStringLiteral("PNG_COLD_STORE"));
}

QString ObjectFileItemTypeImp::moGetPluralName(ObjectFileItemTypeID)
{
    return text(1, QStringLiteral("Cold Store Schemas"));
}

// Wraps the schema in a temporary node to reuse mhExport. The node takes over the schema, so only
// the failing path deletes it by hand.
HRESULT ObjectFileItemTypeImp::mhExportByName(const QString &name, ObjectFileItemTypeID, VaultInfo *vault,
                                              ExportFileDocument *doc)
{
    RefPtr<FrostvaultSrc> src(new FrostvaultSrcDb(vault));
    auto *schema = new FrostvaultSchema;
    const HRESULT hr = src->mhGetSchema(name, *schema);
    if (FAILED(hr)) {
        delete schema;
        // A schema the vault does not hold is no object to give.
        return hr == E_VONK_KEY_NOT_FOUND ? E_INVALIDARG : hr;
    }
    auto *node = new FrostvaultSchemaNode(src.get(), schema);
    node->mlAddRef();
    const HRESULT exported = node->mhExport(doc);
    node->mlRelease();
    return exported;
}

HRESULT ObjectFileItemTypeImp::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return vault && vault->mbHasRight(kRightColdStore) ? S_OK : E_VONK_PERMISSION_DENIED;
}
