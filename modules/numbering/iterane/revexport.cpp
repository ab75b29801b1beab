/*
 * Packs revision numbers and components into item blocks, unpacks them, and moves them between a
 * vault and an export file. An export runs from a node through its store, in memory or over the
 * vault, to a block writer and then to the document; an import parses the block and inserts the
 * record through a vault store. Component ids belong to one vault, so a revision number carries a
 * table of ids and names by which the import rewrites its format. An in-memory store and its node
 * call each other: a save exports the node again, and that export reads the record back from the
 * store.
 */
#include "modules/numbering/iterane/revexport.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/numbering/iterane/revnodes.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

#include <algorithm>

namespace iterane {

namespace {

constexpr std::int32_t kMarker = -1;
constexpr std::int32_t kBlockVersion = 1;
// Items of versions above this one carry the marker and block version.
constexpr std::int32_t kFirstMarkedVersion = 4;
// The fewest bytes a value (an empty string) and a table row (an id and an
// empty string) take: a count beyond what is left is refused before
// anything is read.
constexpr qint64 kMinValue = 1;
constexpr qint64 kMinRow = 4 + 1;
// The kind 1 of an export dependency names a group.
constexpr ObjectFileItemTypeID kItemGroup = 1;

// The kind or count behind the marker (when the item is new enough to have
// one), or the first value itself in older blocks.
bool readMarked(hs::ArchiveReader &r, std::int32_t itemVersion, std::int32_t &value)
{
    if (!r.readInt32(value))
        return false;
    // In an item below version 4 a -1 is the value itself, so the version decides whether two more
    // integers are consumed. With item version 5 the integers -1, 1, 3 give 3; a block holding 3
    // at this place gives 3 at once.
    if (value != kMarker || itemVersion < kFirstMarkedVersion)
        return true;
    // Read only to step over it to the value behind; it is not compared with kBlockVersion.
    std::int32_t blockVersion = 0;
    return r.readInt32(blockVersion) && r.readInt32(value);
}

// A count of zero or less passes and lets the callers' loops run no times. With 12 bytes left and
// rows of at least 5 bytes, 12 / 5 = 2, so a count of 3 is refused.
bool countFits(const hs::ArchiveReader &r, std::int32_t count, qint64 minEntry)
{
    return count <= 0 || qint64(count) <= r.remaining() / minEntry;
}

// A missing vault counts as a missing right, so callers need no null check of their own before
// asking.
bool hasRevisionRight(VaultInfo *vault) { return vault && vault->mbHasRight(kRightRevisions); }

// The item comes back with one reference taken for the caller, who has to release it; mhExport
// does so at its end.
ObjectFileItem *newItem(ObjectFileItemTypeID kind, const QString &name)
{
    auto *item = new ObjectFileItem;
    item->AddRef();
    item->m_kind = kind;
    item->m_name = name;
    item->m_version = kItemVersion;
    return item;
}

} // namespace

// --- blocks ----------------------------------------------------------------------

bool gbWriteComponentBlock(const RevComponentRecord &record, const QString &groupName, QByteArray &out)
{
    out.clear();
    hs::ArchiveWriter w(&out);
    // The order of the writes is the layout of the block and must stay in step with
    // ghReadComponentBlock. The marker stands where older blocks have the kind, which is how
    // readMarked tells the two apart.
    w.writeString(record.name);
    w.writeInt32(kMarker);
    w.writeInt32(kBlockVersion);
    w.writeInt32(std::int32_t(record.kind));
    // Kind 1 stores no format, but an empty string is still written so that the fields behind it
    // stay in their places.
    w.writeString(record.kind == 1 ? QString() : record.format);
    w.writeInt32(std::int32_t(record.endOfList));
    w.writeInt32(std::int32_t(record.initial));
    w.writeString(groupName);
    w.writeInt32(std::int32_t(record.values.size()));
    for (const QString &v : record.values)
        w.writeString(v);
    return w.ok();
}

HRESULT ghReadComponentBlock(const QByteArray &block, std::int32_t itemVersion, RevComponentRecord &record,
                             QString &groupName)
{
    hs::ArchiveReader r(block);
    r.setMaxLength(block.size());
    // Everything is read into locals first, so a block that fails halfway leaves the caller's
    // record and group name as they were.
    RevComponentRecord read;
    std::int32_t kind = 0, endOfList = 0, initial = 0, count = 0;
    QString name, format, group;
    // The chain reads in block order and stops at the first failure. countFits has to come last,
    // because it measures what is left once the count itself is consumed.
    if (!r.readString(name) || !readMarked(r, itemVersion, kind) || !r.readString(format) || !r.readInt32(endOfList)
        || !r.readInt32(initial) || !r.readString(group) || !r.readInt32(count) || !countFits(r, count, kMinValue))
        return E_VONK_IO_ERROR;
    for (std::int32_t i = 0; i < count; ++i) {
        QString value;
        if (!r.readString(value))
            return E_VONK_IO_ERROR;
        read.values.append(value);
    }
    read.name = name;
    read.kind = kind;
    read.format = format;
    read.endOfList = endOfList;
    read.initial = initial;
    // Replaces the whole record, including the fields the block does not hold, so callers set the
    // mail user and group after this call and not before.
    record = read;
    groupName = group;
    return S_OK;
}

bool gbWriteRevNumberBlock(const RevNumberRecord &record, const QList<ComponentName> &table, QByteArray &out)
{
    out.clear();
    hs::ArchiveWriter w(&out);
    w.writeString(record.name);
    w.writeString(record.format);
    w.writeInt32(kMarker);
    w.writeInt32(kBlockVersion);
    // Here the marker stands before the row count, behind name and format, and
    // ghReadRevNumberBlock expects it there. Ids are stored as 32 bits whatever the width of long.
    w.writeInt32(std::int32_t(table.size()));
    for (const ComponentName &row : table) {
        w.writeInt32(std::int32_t(row.id));
        w.writeString(row.name);
    }
    return w.ok();
}

HRESULT ghReadRevNumberBlock(const QByteArray &block, std::int32_t itemVersion, RevNumberRecord &record,
                             QList<ComponentName> &table)
{
    hs::ArchiveReader r(block);
    r.setMaxLength(block.size());
    QString name, format;
    std::int32_t count = 0;
    if (!r.readString(name) || !r.readString(format) || !readMarked(r, itemVersion, count)
        || !countFits(r, count, kMinRow))
        return E_VONK_IO_ERROR;
    QList<ComponentName> rows;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t id = 0;
        QString rowName;
        if (!r.readInt32(id) || !r.readString(rowName))
            return E_VONK_IO_ERROR;
        rows.append({long(id), rowName});
    }
    // The id is 0 because the block holds none for the number itself; only the component rows
    // carry ids.
    record = {0, name, format};
    table = rows;
    return S_OK;
}

QString goRemapComponentRefs(const QString &format, const QMap<long, long> &ids)
{
    QString out;
    const qsizetype n = format.size();
    // The loop has no step of its own: each branch moves i, by one character or past a whole
    // reference.
    for (qsizetype i = 0; i < n;) {
        if (format[i] != QLatin1Char('%')) {
            out += format[i++];
            continue;
        }
        // The number right behind the percent sign, read as the C library's
        // unsigned conversion reads it: leading white space and a sign
        // are taken, a value too large stays at the largest.
        qsizetype j = i + 1;
        while (j < n && format[j].isSpace())
            ++j;
        bool negative = false;
        if (j < n && (format[j] == QLatin1Char('+') || format[j] == QLatin1Char('-'))) {
            negative = format[j] == QLatin1Char('-');
            ++j;
        }
        const qsizetype digitsFrom = j;
        std::uint64_t magnitude = 0;
        while (j < n && format[j] >= QLatin1Char('0') && format[j] <= QLatin1Char('9')) {
            // Capping after each digit keeps the next step far inside 64 bits, however many digits
            // follow. 4294967296 is held at 4294967295, which the signed conversion below turns
            // into -1.
            magnitude = std::min<std::uint64_t>(magnitude * 10 + std::uint64_t(format[j].unicode() - '0'), 0xFFFFFFFFu);
            ++j;
        }
        // No digits give 0, which is not a reference. A minus sign wraps: "%-5n" gives 0xFFFFFFFB,
        // and the conversion to a signed id makes it -5 again.
        const std::uint32_t value = j == digitsFrom ? 0u
            : negative                              ? std::uint32_t(0u - std::uint32_t(magnitude))
                                                    : std::uint32_t(magnitude);
        if (value != 0 && j < n && format[j] == QLatin1Char('n')) {
            const long id = long(std::int32_t(value));
            // With 7 mapped to 12, "%007n" becomes "%12n". The result goes to the output and is
            // not scanned again, so a map that swaps 3 and 5 exchanges them correctly.
            out += QLatin1Char('%') + QString::number(ids.value(id, id)) + QLatin1Char('n');
            i = j + 1;
            continue;
        }
        // Only the percent sign is copied and the scan resumes right behind it, not at j. In
        // "%%12n" the first sign is plain text and the second still starts a reference.
        out += QLatin1Char('%');
        ++i;
    }
    return out;
}

// --- import ----------------------------------------------------------------------

HRESULT ghImportRevComponent(ObjectFileItem *item, VaultInfo *vault)
{
    // Asked before the item is looked at, so a user without the right gets this answer even for a
    // damaged block.
    if (!hasRevisionRight(vault))
        return E_VONK_PERMISSION_DENIED;
    SpMgr *mgr = defs::spMgr(vault);
    if (!item || !mgr)
        return E_VONK_DATABASE_ACCESS;
    RevComponentRecord record;
    QString groupName;
    HRESULT hr = ghReadComponentBlock(item->m_data, item->m_version, record, groupName);
    if (FAILED(hr))
        return hr;
    record.id = 0;
    // The block holds no mail user, and 1 is the group value that mhExport writes as no group. A
    // group name in the block replaces it below.
    record.mailUser = 1;
    record.mailGroup = 1;
    // The stores report failures by throwing ComError; it is turned back into an HRESULT here so
    // that it does not leave the function.
    try {
        DbRevGenDataStore store(mgr);
        if (!groupName.isEmpty())
            record.mailGroup = store.miGetGroupId(groupName);
        return store.mhInsert(long(vault->m_userId), record, true);
    } catch (const ComError &e) {
        return e.hr;
    }
}

HRESULT ghImportRevNumber(ObjectFileItem *item, VaultInfo *vault)
{
    if (!hasRevisionRight(vault))
        return E_VONK_PERMISSION_DENIED;
    SpMgr *mgr = defs::spMgr(vault);
    if (!item || !mgr)
        return E_VONK_DATABASE_ACCESS;
    RevNumberRecord record;
    QList<ComponentName> table;
    HRESULT hr = ghReadRevNumberBlock(item->m_data, item->m_version, record, table);
    if (FAILED(hr))
        return hr;
    try {
        DbRevNumDataStore store(mgr);
        // The components of the exporting vault by their ids there, to this
        // vault's ids of the same names (a later row of one id wins).
        QMap<long, long> ids;
        for (const ComponentName &row : std::as_const(table))
            ids.insert(row.id, store.miGetComponentId(row.name, row.id));
        record.id = 0;
        // The map must be complete before the format is rewritten. If the file lists a component
        // as 3 and this vault has that name as 11, "%3n" is stored as "%11n".
        record.format = goRemapComponentRefs(record.format, ids);
        return store.mhInsert(long(vault->m_userId), record, true);
    } catch (const ComError &e) {
        return e.hr;
    }
}

// --- nodes of export files ---------------------------------------------------------

HRESULT RevItemNode::shFromItem(ObjectFileItem *item, bool isNumber, RevItemNode *&node)
{
    // Stays null on every failing path; the caller owns a reference only when S_OK is returned.
    node = nullptr;
    if (!item)
        return E_POINTER;
    RevItemNode *made = isNumber ? static_cast<RevItemNode *>(new RevNumberNode(nullptr, item->m_name, 0))
                                 : static_cast<RevItemNode *>(new RevComponentNode(nullptr, item->m_name, 0));
    // This reference passes to the caller on success and is given back below when the block cannot
    // be read.
    made->mlAddRef();
    HRESULT hr = S_OK;
    if (isNumber) {
        RevNumberRecord record;
        QList<ComponentName> table;
        hr = ghReadRevNumberBlock(item->m_data, item->m_version, record, table);
        if (SUCCEEDED(hr)) {
            auto *store = new MemRevNumDataStore(made);
            // The node owns the store from here on, before it is filled, so nothing has to be
            // deleted separately later.
            made->m_memNum.reset(store);
            // The in-memory store appends a row to its table on each of these calls and returns
            // the file's id, so the format needs no rewriting.
            for (const ComponentName &row : std::as_const(table))
                store->miGetComponentId(row.name, row.id);
            store->mhInsert(0, record, true);
        }
    } else {
        RevComponentRecord record;
        QString groupName;
        hr = ghReadComponentBlock(item->m_data, item->m_version, record, groupName);
        if (SUCCEEDED(hr)) {
            auto *store = new MemRevGenDataStore(made);
            made->m_memGen.reset(store);
            record.mailUser = 1;
            // miGetGroupId also remembers the name and answers 2, the one group id this store
            // knows; without a name the group stays 1.
            record.mailGroup = groupName.isEmpty() ? 1 : store->miGetGroupId(groupName);
            store->mhInsert(0, record, true);
        }
    }
    if (FAILED(hr)) {
        made->mlRelease();
        return hr;
    }
    node = made;
    return S_OK;
}

HRESULT RevItemNode::mhExport(ExportFileDocument *doc)
{
    // A null document means the one the node itself is shown in, as the in-memory stores use it. A
    // node in no document has nothing to rewrite, and that counts as success.
    if (!doc)
        doc = mpoGetExportDocument();
    if (!doc)
        return S_OK;
    SpMgr *mgr = defs::spMgr(m_vault.get());
    // The item is named after the node, not the record, which is why the in-memory stores rename
    // the node before they export it.
    ObjectFileItem *item = newItem(m_isNumber ? kItemRevNumber : kItemRevComponent, m_name);
    HRESULT hr = S_OK;
    try {
        if (m_isNumber) {
            DbRevNumDataStore dbStore(mgr);
            // A node made from an export file reads its own store; the vault store beside it is
            // then constructed but not used.
            RevNumDataStore *store = m_memNum ? m_memNum.get() : static_cast<RevNumDataStore *>(&dbStore);
            RevNumberRecord record;
            if (!store->mbGet(m_id, record))
                throw ComError {E_VONK_DATABASE_ACCESS};
            // The whole component table goes along, whether the format refers to a row or not, and
            // each row also becomes a dependency.
            const QList<ComponentName> table = store->moGetComponents();
            if (!gbWriteRevNumberBlock(record, table, item->m_data))
                throw ComError {E_OUTOFMEMORY};
            for (const ComponentName &row : table)
                item->m_dependencies.append({kItemRevComponent, row.name});
        } else {
            DbRevGenDataStore dbStore(mgr);
            RevGenDataStore *store = m_memGen ? m_memGen.get() : static_cast<RevGenDataStore *>(&dbStore);
            RevComponentRecord record;
            if (!store->mbGet(m_id, record))
                throw ComError {E_VONK_DATABASE_ACCESS};
            // The mail user does not travel; the mail group goes by its name.
            const QString group = record.mailGroup != 1 ? store->moGetGroupName(record.mailGroup) : QString();
            if (!gbWriteComponentBlock(record, group, item->m_data))
                throw ComError {E_OUTOFMEMORY};
            if (!group.isEmpty())
                item->m_dependencies.append({kItemGroup, group});
        }
        hr = doc->mhAddItem(item, m_vault.get());
    } catch (const ComError &e) {
        hr = e.hr;
    }
    // Reached after success and after a caught failure alike, so the reference from newItem is
    // given back on both paths.
    item->Release();
    return hr;
}

// --- in-memory stores --------------------------------------------------------------

bool MemRevGenDataStore::mbGet(long, RevComponentRecord &record)
{
    record = m_record;
    return true;
}

HRESULT MemRevGenDataStore::mhInsert(long, RevComponentRecord &record, bool)
{
    // A node in an export file replaces its item under the new name; one
    // still being made only keeps the record.
    ExportFileDocument *doc = m_node->mpoGetExportDocument();
    // The order matters. The old item is removed while m_record still has its old name; then the
    // record and the node's name change, and only then does mhExport read both. Renaming A to B
    // thus removes A and adds B.
    if (doc)
        doc->mhRemoveItem(m_record.name, kItemRevComponent);
    m_record = record;
    m_node->mvRename(record.name);
    if (doc) {
        const HRESULT hr = m_node->mhExport(nullptr);
        if (FAILED(hr))
            throw ComError {hr};
    }
    return S_OK;
}

bool MemRevGenDataStore::mbUpdate(long userId, const RevComponentRecord &record, bool)
{
    // mhInsert takes a record it may change, hence the copy. The list flag is ignored because the
    // whole record is replaced, and the one record cannot have vanished, so the answer is true.
    RevComponentRecord copy = record;
    mhInsert(userId, copy, true);
    return true;
}

QList<RecipientEntry> MemRevGenDataStore::moGetGroups()
{
    if (m_groupName.isEmpty())
        return {};
    return {{2, m_groupName}};
}

long MemRevGenDataStore::miGetGroupId(const QString &name)
{
    // There is room for one group: a later name replaces the earlier, and the id remains 2,
    // matching moGetGroups.
    m_groupName = name;
    return 2;
}

bool MemRevNumDataStore::mbGet(long, RevNumberRecord &record)
{
    record = m_record;
    return true;
}

HRESULT MemRevNumDataStore::mhInsert(long, RevNumberRecord &record, bool)
{
    ExportFileDocument *doc = m_node->mpoGetExportDocument();
    // Same order as in the component store: remove by the old name, replace the record, rename the
    // node, then export.
    if (doc)
        doc->mhRemoveItem(m_record.name, kItemRevNumber);
    m_record = record;
    m_node->mvRename(record.name);
    if (doc) {
        const HRESULT hr = m_node->mhExport(nullptr);
        if (FAILED(hr))
            throw ComError {hr};
    }
    return S_OK;
}

bool MemRevNumDataStore::mbUpdate(long userId, const RevNumberRecord &record)
{
    RevNumberRecord copy = record;
    mhInsert(userId, copy, true);
    return true;
}

long MemRevNumDataStore::miGetComponentId(const QString &name, long fileId)
{
    // Adds a row without looking for an earlier one of the same id or name, so the table keeps the
    // rows in file order, repeats included.
    m_table.append({fileId, name});
    return fileId;
}

// --- item types --------------------------------------------------------------------

void RevObjectFileItemType::mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds)
{
    kinds.append(m_numbers ? kItemRevNumber : kItemRevComponent);
}

QString RevObjectFileItemType::moGetName(ObjectFileItemTypeID)
{
    return m_numbers ? text(35, QStringLiteral("Revision number")) : text(33, QStringLiteral("Revision component"));
}

QIcon RevObjectFileItemType::mhGetIcon(ObjectFileItemTypeID)
{
    return defs::namedIcon(m_numbers ? QStringLiteral("PNG_CHECK_MARK") : QStringLiteral("PNG_REV_COMPONENT"));
}

QString RevObjectFileItemType::moGetPluralName(ObjectFileItemTypeID)
{
    return m_numbers ? text(2, QStringLiteral("Revision numbers"))
                     : text(3, QStringLiteral("Revision number components"));
}

HRESULT RevObjectFileItemType::mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                                              ExportFileDocument *doc)
{
    if (kind != (m_numbers ? kItemRevNumber : kItemRevComponent))
        return E_INVALIDARG;
    // A name the vault does not hold cannot be given: an import walk reads
    // that as "not in the vault yet" and adds the object, where any other
    // failure stops the import.
    long id = 0;
    if (SpRevGen *revs = revGenOf(vault)) {
        const HRESULT found =
            m_numbers ? revs->mhGetRevisionNumberID(SpStr(name), id) : revs->mhGetRevisionGeneratorID(SpStr(name), id);
        // Has to be tested before the general failure check, which would otherwise pass the code
        // on unchanged.
        if (found == E_VONK_KEY_NOT_FOUND)
            return E_INVALIDARG;
        if (FAILED(found))
            return found;
    }
    // A temporary node, made only to run mhExport. It has no in-memory store, so the record is
    // read from the vault by the id found above.
    RevItemNode *node = m_numbers ? static_cast<RevItemNode *>(new RevNumberNode(vault, name, id))
                                  : static_cast<RevItemNode *>(new RevComponentNode(vault, name, id));
    node->mlAddRef();
    const HRESULT hr = node->mhExport(doc);
    node->mlRelease();
    return hr;
}

HRESULT RevObjectFileItemType::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return hasRevisionRight(vault) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT RevObjectFileItemType::mhImport(ObjectFileItem *item, VaultInfo *vault)
{
    return m_numbers ? ghImportRevNumber(item, vault) : ghImportRevComponent(item, vault);
}

HRESULT RevObjectFileItemType::mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *, AdminNode **node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    RevItemNode *made = nullptr;
    const HRESULT hr = RevItemNode::shFromItem(item, m_numbers, made);
    if (SUCCEEDED(hr))
        *node = made;
    // On success the caller receives the reference that shFromItem took and has to release it.
    return hr;
}

} // namespace iterane
