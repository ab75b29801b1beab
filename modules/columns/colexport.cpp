/*
 * Turns a column set into the binary block of an export item and back. On export the set is read
 * again from the vault, its variable ids are replaced by names through the variable map, and the
 * block goes into the document together with the names it depends on. Import runs in two stages:
 * the block is first parsed without a vault, giving variable names local numbers, and then those
 * numbers and the group names are exchanged for the vault's ids before the set is stored. Writer
 * and reader must agree field by field, since the block carries no field tags. The item type at
 * the end connects these functions to the shell and finds sets by name through the node tree.
 */
#include "modules/columns/colexport.h"

#include "modules/columns/colcommon.h"
#include "modules/columns/columnkinds.h"
#include "modules/columns/shared/colnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

#include <QSet>

#include <algorithm>
#include <memory>

namespace pillaret {

namespace {

// The fewest bytes one column entry takes: six integers, an empty header
// and the configuration count.
constexpr qint64 kMinColumn = 6 * 4 + 1 + 4;

// Checks a count against the bytes left before anyone loops on it, so a damaged count cannot start
// a huge loop. With 290 bytes left and 29 bytes per entry, 10 passes and 11 fails. Dividing the
// remainder, instead of multiplying the count, keeps the test free of overflow.
bool readCount(hs::ArchiveReader &r, qint64 minEntry, std::int32_t &count)
{
    return r.readInt32(count) && count >= 0 && qint64(count) <= r.remaining() / minEntry;
}

// Text longer than `cut` is shortened, not refused; the default of -1 leaves the length alone.
bool readText(hs::ArchiveReader &r, QString &text, int cut = -1)
{
    if (!r.readString(text))
        return false;
    if (cut >= 0 && text.size() > cut)
        text.truncate(cut);
    return true;
}

// The part that standard and other columns have in common. readTail reads the same fields in the
// same order, so a change here needs the same change there and a new format number.
void writeTail(hs::ArchiveWriter &w, const ColumnInfo &c)
{
    w.writeString(c.moHeader.moGetText());
    w.writeInt32(c.mlFlags);
    w.writeInt32(c.mlWidth);
    w.writeInt32(c.mlLookupMode);
    w.writeInt32(std::int32_t(c.moConfigurations.GetCount()));
    for (const SpStr &name : c.moConfigurations)
        w.writeString(name.moGetText());
}

bool readTail(hs::ArchiveReader &r, ColumnInfo &c)
{
    QString header;
    std::int32_t count = 0;
    // A configuration name takes at least one byte even when empty, hence the minimum of 1 for the
    // count.
    if (!readText(r, header, ColumnInfo::kMaxHeader) || !r.readInt32(c.mlFlags) || !r.readInt32(c.mlWidth)
        || !r.readInt32(c.mlLookupMode) || !readCount(r, 1, count))
        return false;
    c.moHeader = header;
    for (std::int32_t i = 0; i < count; ++i) {
        QString name;
        if (!readText(r, name, ColumnInfo::kMaxConfiguration))
            return false;
        // Names are appended, so the record must arrive with no configurations; readColumnBlock
        // passes a new one each time.
        c.moConfigurations.AddTail(SpStr(name));
    }
    return true;
}

// The default columns of kind 0 that an old block lacks.
void addOldStandardColumns(ColumnSet &set)
{
    // Positions run from 0 in the order of the standard list. readColumnBlock moves the block's
    // own columns up by the length of that list so that the two ranges do not overlap.
    std::int32_t position = 0;
    for (long code : SpColumns::soGetStandardColumns(0)) {
        auto *c = new ColumnInfo;
        c->mlPosition = position++;
        c->mlKind = std::int32_t(code);
        // A standard column carries its negated code as variable id: code 2 gets -2.
        c->mlVariableID = -std::int32_t(code);
        // Code 32 is the one column here that gets an empty header by choice; the others take
        // their default, cut to the length a record allows.
        c->moHeader = code == 32 ? QString() : columnkinds::defaultHeader(int(code)).left(ColumnInfo::kMaxHeader);
        c->mlWidth = 100;
        c->mlLookupMode = 1;
        c->mlFlags =
            ColumnInfo::kStandard | (code == 2 ? ColumnInfo::kRight : 0) | (code == 1 ? ColumnInfo::kRequired : 0);
        set.moStandardColumns.AddTail(c);
    }
}

} // namespace

// Repeated names share a number: "Author", "Title", "author" give 1, 2, 1. The type 1 lies below
// kSystemVariableType, so such a variable counts as a dependency.
std::int32_t ImportVarMap::localNumber(const QString &name)
{
    for (const ImportVar &v : list) {
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return v.id;
    }
    list.append({next, name, 1});
    return next++;
}

// A result of 0 from the table means the kind has no item type of its own, and 4 stands in for it.
ObjectFileItemTypeID itemTypeOfKind(int kind)
{
    const int type = columnkinds::exportItemType(kind);
    return type ? type : 4;
}

// Must accept the same numbers that ColumnItemTypeImp::mvGetTypeIDs announces.
bool isColumnItemType(ObjectFileItemTypeID type) { return type == 4 || type == 16 || (type >= 28 && type <= 33); }

// Besides filling `out`, this changes its arguments: map.used receives the variables met, and
// columns without a variable have their id set to 0. After a failure `out` may hold part of a
// block.
HRESULT writeColumnBlock(ColumnSet &set, ImportVarMap &map, QByteArray &out, QString &error)
{
    out.clear();
    hs::ArchiveWriter w(&out);
    w.writeString(QString());
    w.writeString(set.moName.moGetText());
    // The -1 announces that a format number follows. Without it the reader takes this integer as
    // the kind and assumes format 0; a kind is never negative, so the two cannot be confused.
    w.writeInt32(-1);
    w.writeInt32(kColumnBlockFormat);
    w.writeInt32(set.meKind);
    if (set.meKind == 2) {
        // The order matters to the reader: it takes the first three values from format 2 on and
        // the last four from format 3 on.
        const BOMViewSettingStruct &b = set.moBOMSettings;
        for (std::int32_t v : {b.mlInUse, b.mlWeldment, std::int32_t(b.mbyDerivedReferences), b.mlView, b.mlTree,
                               b.mlSelectedFile, b.mlReferenceVersion})
            w.writeInt32(v);
    }
    w.writeInt32(set.mlSortColumn);
    w.writeInt32(set.mlSortOrder);
    w.writeInt32(set.mbyLocalize ? 1 : 0);
    w.writeInt32(std::int32_t(set.moStandardColumns.GetCount()));
    // Standard columns store their variable id directly, because it is not an id that differs
    // between vaults and has to travel as a name.
    for (const ColumnInfo *c : set.moStandardColumns) {
        w.writeInt32(c->mlPosition);
        w.writeInt32(c->mlKind);
        w.writeInt32(c->mlVariableID);
        writeTail(w, *c);
    }
    w.writeInt32(std::int32_t(set.moColumns.GetCount()));
    for (ColumnInfo *c : set.moColumns) {
        w.writeInt32(c->mlPosition);
        w.writeInt32(c->mlKind);
        if (c->mbIsVariableColumn()) {
            // An id means nothing outside its vault, so the block gets the name. The search goes
            // through map.list, which must be filled before the call when the set has variable
            // columns.
            auto found = std::find_if(map.list.cbegin(), map.list.cend(),
                                      [c](const ImportVar &v) { return v.id == c->mlVariableID; });
            if (found == map.list.cend()) {
                error = QStringLiteral("Could not find import variable with ID=%1").arg(c->mlVariableID);
                return E_FAIL;
            }
            // columnDependencies later reads this map; being keyed by id, it holds a variable once
            // even when several columns use it.
            map.used[found->id] = *found;
            w.writeString(found->name);
        } else {
            c->mlVariableID = 0;
        }
        writeTail(w, *c);
    }
    w.writeInt32(kRightsStart);
    // Rights are stored without a count; an empty name ends them. User entries and entries without
    // rights are left out, by the same test that columnDependencies uses for the group names.
    for (const ColumnSetRights *r : set.moRights) {
        if (r->mbIsUser || r->mlRights == 0)
            continue;
        // An empty name here would be read back as the end of the list. `error` stays empty, so
        // exportColumnSet returns the failure without a message box.
        if (r->moName.moGetText().isEmpty()) {
            error.clear();
            return E_FAIL;
        }
        w.writeString(r->moName.moGetText());
        w.writeInt32(r->mlRights);
    }
    w.writeString(QString());
    w.writeInt32(kBlockEnd);
    return w.ok() ? S_OK : E_VONK_IO_ERROR;
}

// Reads forward through the block in one pass, with `format` deciding which parts are present and
// which get defaults. Standard columns and rights are appended to the record, which is why it has
// to be empty at the start.
bool readColumnBlock(const QByteArray &block, ColumnSet &set, const VariableResolver &resolve)
{
    hs::ArchiveReader r(block);
    r.setMaxLength(block.size());
    ColumnSet::mvClearColumns(set.moColumns);
    QString ignored, name;
    if (!readText(r, ignored) || !readText(r, name, ColumnSet::kMaxName))
        return false;
    set.moSecondText = QString();
    set.moName = name;
    std::int32_t first = 0, format = 0, kind = 0;
    if (!r.readInt32(first))
        return false;
    // With -1 the format and the kind follow; any other value is itself the kind. A block with 1
    // at this place is kind 1 in format 0.
    if (first == -1) {
        if (!r.readInt32(format) || format <= 0 || !r.readInt32(kind))
            return false;
    } else {
        kind = first;
    }
    if (kind < 0 || kind > columnkinds::kLastKind)
        return false;
    set.meKind = kind;
    if (kind == 2) {
        BOMViewSettingStruct &b = set.moBOMSettings;
        b = BOMViewSettingStruct {};
        // Values for blocks that lack these settings. Format 1 keeps them all, format 2 replaces
        // the first three fields and keeps the four set to 1, and format 3 replaces all seven.
        b.mlInUse = 1;
        b.mlView = b.mlTree = b.mlSelectedFile = b.mlReferenceVersion = 1;
        if (format >= 2) {
            std::int32_t derived = 0;
            if (!r.readInt32(b.mlInUse) || !r.readInt32(b.mlWeldment) || !r.readInt32(derived))
                return false;
            b.mbyDerivedReferences = derived == 1 ? 1 : 0;
        }
        if (format >= 3
            && (!r.readInt32(b.mlView) || !r.readInt32(b.mlTree) || !r.readInt32(b.mlSelectedFile)
                || !r.readInt32(b.mlReferenceVersion)))
            return false;
    }
    // The writer leaves out user entries, so a bill of materials gets this one on reading, for id
    // 2. It is marked as a user entry, and importColumnSet therefore does not look it up as a
    // group.
    if (columnkinds::isBillOfMaterials(kind)) {
        auto *rights = new ColumnSetRights;
        rights->mlID = 2;
        rights->mbIsUser = true;
        rights->mlRights = 0xC00;
        set.moRights.AddTail(rights);
    }
    // Formats 0 and 1 hold neither sort settings nor a separate list of standard columns; both
    // have to be made up from the kind.
    const bool old = format < 2;
    if (old) {
        set.mlSortColumn = -1;
        set.mlSortOrder = -1;
        set.mbyLocalize = 0;
        if (kind == 0)
            addOldStandardColumns(set);
    } else {
        std::int32_t localize = 0, count = 0;
        if (!r.readInt32(set.mlSortColumn) || !r.readInt32(set.mlSortOrder) || !r.readInt32(localize)
            || !readCount(r, kMinColumn, count))
            return false;
        set.mbyLocalize = localize == 1 ? 1 : 0;
        for (std::int32_t i = 0; i < count; ++i) {
            // The unique_ptr keeps the column until it has been read completely, so a return in
            // the middle frees it.
            auto c = std::make_unique<ColumnInfo>();
            if (!r.readInt32(c->mlPosition) || !r.readInt32(c->mlKind) || !r.readInt32(c->mlVariableID)
                || !readTail(r, *c))
                return false;
            set.moStandardColumns.AddTail(c.release());
        }
    }
    std::int32_t count = 0;
    // These entries have no variable id, which makes them 4 bytes shorter: 25 instead of 29. A
    // variable column adds a name, so 25 remains a valid lower limit.
    if (!readCount(r, kMinColumn - 4, count))
        return false;
    // Room for the standard columns added above. If the list had 5 codes, they took positions 0 to
    // 4, and the block's position 0 becomes 5.
    const std::int32_t shift = old && kind == 0 ? std::int32_t(SpColumns::soGetStandardColumns(0).GetCount()) : 0;
    // Old blocks of kinds 1 and 6 mix standard columns with the others in one list; the loop below
    // sorts them into the two lists by code.
    const bool splitOld = old && (kind == 1 || kind == 6);
    bool nameFound = false;
    for (std::int32_t i = 0; i < count; ++i) {
        auto c = std::make_unique<ColumnInfo>();
        if (!r.readInt32(c->mlPosition) || !r.readInt32(c->mlKind))
            return false;
        c->mlPosition += shift;
        c->mlVariableID = 0;
        if (c->mbIsVariableColumn()) {
            QString variable;
            // The resolver decides what id a name gets; when it reports a failure, the whole block
            // is refused.
            if (!readText(r, variable) || FAILED(resolve(variable, c->mlVariableID)))
                return false;
        }
        if (!readTail(r, *c))
            return false;
        if (splitOld && columnkinds::isStandardCode(kind, c->mlKind)) {
            c->mlVariableID = 0;
            // The first column with code 1 becomes the required one, and its stored flags are
            // replaced. Later columns with that code keep the flags they came with.
            if (c->mlKind == 1 && !nameFound) {
                c->mlFlags = ColumnInfo::kStandard | ColumnInfo::kRequired;
                nameFound = true;
            }
            set.moStandardColumns.AddTail(c.release());
        } else {
            set.moColumns.AddTail(c.release());
        }
    }
    // The set needs its required column with code 1. If the old block had none, every column moves
    // up one position and a new one takes position 0 at the head of the standard list.
    if (splitOld && !nameFound) {
        for (ColumnInfo *c : set.moColumns)
            ++c->mlPosition;
        for (ColumnInfo *c : set.moStandardColumns)
            ++c->mlPosition;
        auto *c = new ColumnInfo;
        c->moHeader = columnkinds::defaultHeader(1).left(ColumnInfo::kMaxHeader);
        c->mlFlags = ColumnInfo::kStandard | ColumnInfo::kRequired;
        c->mlKind = 1;
        c->mlPosition = 0;
        c->mlVariableID = -1;
        c->mlWidth = 100;
        c->mlLookupMode = 1;
        set.moStandardColumns.AddHead(c);
    }
    // A format 0 block ends after its columns, so it has neither rights nor end marker.
    if (format >= 1) {
        std::int32_t marker = 0;
        if (!r.readInt32(marker) || marker != kRightsStart)
            return false;
        for (;;) {
            QString group;
            if (!r.readString(group))
                return false;
            if (group.isEmpty())
                break;
            std::int32_t rights = 0;
            // Unlike the name of the set, a group name that is too long is refused, since a
            // shortened one would no longer identify the group.
            if (group.size() > ColumnSet::kMaxName || !r.readInt32(rights))
                return false;
            auto *entry = new ColumnSetRights;
            entry->moName = group;
            entry->mlRights = rights;
            set.moRights.AddTail(entry);
        }
        if (!r.readInt32(marker) || marker != kBlockEnd)
            return false;
    }
    return r.ok();
}

QList<ObjectFileDependency> columnDependencies(const ColumnSet &set, const ImportVarMap &map)
{
    QList<ObjectFileDependency> out;
    // The map is ordered by id, which gives the variables their order; a variable whose type is
    // 0x10000 or higher is skipped.
    for (const auto &[id, v] : map.used) {
        if (v.type < kSystemVariableType)
            out.append({2, v.name});
    }
    QStringList groups;
    for (const ColumnSetRights *r : set.moRights) {
        const QString name = r->moName.moGetText();
        if (!r->mbIsUser && r->mlRights != 0 && !groups.contains(name))
            groups.append(name);
    }
    // Sorting makes the result independent of the order in which the rights are stored.
    std::sort(groups.begin(), groups.end());
    for (const QString &g : groups)
        out.append({1, g});
    return out;
}

// Works on a fresh copy, so the export shows what the vault holds now and not what the tree node
// read earlier.
HRESULT exportColumnSet(VaultInfo *vault, ColumnSet &set, ImportVarMap &map, ExportFileDocument *doc)
{
    if (!doc)
        return E_POINTER;
    SpMgr *mgr = spMgr(vault);
    SpColumns *columns = columnsOf(vault);
    if (!mgr || !columns)
        return E_UNEXPECTED;
    // Clears the variables used by an earlier export but leaves map.list, which can then be used
    // again without another read.
    map.reset();
    AutoLst<ColumnSet> again;
    HRESULT hr = columns->mhGetColumnSets(again, set.mlID);
    if (FAILED(hr)) {
        showError(hr);
        return hr;
    }
    // If the read succeeds without returning a record, the set that was passed in is exported as
    // it stands.
    if (!again.IsEmpty()) {
        std::unique_ptr<ColumnSet> fresh(again.RemoveHead());
        set = *fresh;
    }
    bool needsVariables = false;
    for (const ColumnInfo *c : set.moColumns)
        needsVariables = needsVariables || c->mbIsVariableColumn();
    // The variables are read from the vault just when a column needs them and the map does not
    // have them yet.
    if (needsVariables && map.list.isEmpty()) {
        AutoLst<VarDef> vars;
        hr = mgr->mpoGetSp<SpUpdateVariableDefinition>()->mhGetVariables(vars, false);
        if (FAILED(hr)) {
            showError(hr);
            return hr;
        }
        for (const VarDef *v : vars)
            map.list.append({std::int32_t(v->mlID), v->moName.moGetText(), std::int32_t(v->meType)});
    }
    QByteArray block;
    QString error;
    hr = writeColumnBlock(set, map, block, error);
    if (FAILED(hr)) {
        if (!error.isEmpty())
            messageBox(error, MB_OK);
        return hr;
    }
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = itemTypeOfKind(set.meKind);
    item->m_name = set.moName.moGetText();
    item->m_version = 5;
    item->m_data = block;
    // Must follow writeColumnBlock, which fills map.used.
    item->m_dependencies = columnDependencies(set, map);
    hr = doc->mhAddItem(item.get(), vault);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT readColumnItem(ObjectFileItem *item, ColumnSet &set, ImportVarMap &map)
{
    if (!item)
        return E_POINTER;
    if (!isColumnItemType(item->m_kind))
        return E_INVALIDARG;
    map.reset();
    // reset() keeps the list, as the export wants; here it must go too, or names from an earlier
    // item would keep their numbers while counting starts again at 1.
    map.list.clear();
    // The resolver invents ids, so a block can be shown or checked without a vault.
    // importColumnSet finds the name again through map.used under the same number.
    const bool ok = readColumnBlock(item->m_data, set, [&map](const QString &name, std::int32_t &id) {
        id = map.localNumber(name);
        map.used[id] = ImportVar {id, name, 1};
        return S_OK;
    });
    return ok ? S_OK : E_VONK_IO_ERROR;
}

// The lookups change just the local record. Storing it is the last step that can fail, so an error
// before that leaves the vault's column sets as they were.
HRESULT importColumnSet(ObjectFileItem *item, VaultInfo *vault)
{
    if (!vault || !vault->mbHasRight(kRightColumns))
        return E_VONK_PERMISSION_DENIED;
    ColumnSet set;
    ImportVarMap map;
    HRESULT hr = readColumnItem(item, set, map);
    if (FAILED(hr))
        return hr;
    SpMgr *mgr = spMgr(vault);
    SpColumns *columns = columnsOf(vault);
    if (!mgr || !columns)
        return E_UNEXPECTED;
    auto *variables = mgr->mpoGetSp<SpUpdateVariableDefinition>();
    for (ColumnInfo *c : set.moColumns) {
        if (!c->mbIsVariableColumn()) {
            c->mlVariableID = 0;
            continue;
        }
        // At this point mlVariableID is still the local number given during reading; it is
        // exchanged for the vault's id below.
        auto found = map.used.find(c->mlVariableID);
        if (found == map.used.end()) {
            messageBox(QStringLiteral("Could not find import variable mapped to column."), MB_OK);
            return E_UNEXPECTED;
        }
        long id = 0;
        VariableType type = VariableType_None;
        hr = variables->mhGetVariableID(SpStr(found->second.name), id, type);
        if (FAILED(hr)) {
            showError(hr);
            return hr;
        }
        c->mlVariableID = std::int32_t(id);
    }
    // Group rights travel by the group's name: they take the id the group
    // has in this vault. A group the vault lacks is left out and named.
    QStringList missing;
    auto *users = mgr->mpoGetSp<SpUserMgr>();
    for (LstPos p = set.moRights.GetHeadPosition(); p;) {
        // GetNext moves `p` on, so the current place is kept in `at` for removal, and removing it
        // does not disturb the walk.
        const LstPos at = p;
        ColumnSetRights *r = set.moRights.GetNext(p);
        if (r->mbIsUser)
            continue;
        long id = 0;
        hr = users ? users->mhGetGroupID(r->moName, id) : E_UNEXPECTED;
        if (FAILED(hr)) {
            showError(hr);
            return hr;
        }
        // Both conditions are needed: a success code other than S_OK, or an id that is not
        // positive, counts as a missing group.
        if (hr == S_OK && id > 0) {
            r->mlID = std::int32_t(id);
            continue;
        }
        if (!missing.contains(r->moName.moGetText()))
            missing.append(r->moName.moGetText());
        set.moRights.RemoveAt(at);
        delete r;
    }
    Lst<ColumnSet *> sets;
    sets.AddTail(&set);
    // The empty id list means that nothing is deleted by this call; ColNode::meDelete uses the
    // same method the other way round.
    hr = columns->mhUpdateColumnSets(sets, Lst<long>(), long(vault->m_userId), false);
    if (FAILED(hr)) {
        showError(hr);
        return hr;
    }
    // Reported after the set has been stored, so the message does not appear for an import that
    // failed.
    for (const QString &group : missing)
        messageBox(QStringLiteral("The vault has no group named '%1': its permissions on the bill of materials "
                                  "'%2' were not imported.")
                       .arg(group, set.moName.moGetText()),
                   MB_OK | MB_ICONWARNING);
    return S_OK;
}

} // namespace pillaret

using namespace pillaret;

ColumnItemTypeImp::ColumnItemTypeImp()
    : m_columnIcon(namedIcon(QStringLiteral("PNG_COLUMNS")))
    , m_listIcon(namedIcon(QStringLiteral("PNG_QUICKSEARCH_VARIABLELIST")))
{}

ColumnItemTypeImp::~ColumnItemTypeImp() = default;

void ColumnItemTypeImp::mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds)
{
    kinds << 4 << 16 << 28 << 29 << 30 << 31 << 32 << 33;
}

QString ColumnItemTypeImp::moGetName(ObjectFileItemTypeID kind)
{
    switch (kind) {
    case 4:
        return text(1, QStringLiteral("Columns"));
    case 16:
        return text(18, QStringLiteral("Bills of Material"));
    case 28:
        return fileText(QStringLiteral("Picklore"), 39, QStringLiteral("Quick Search Variable Lists"));
    case 29:
        return text(33, QStringLiteral("File Details Columns"));
    case 30:
        return text(32, QStringLiteral("File List Columns"));
    case 31:
        return text(34, QStringLiteral("File Operations Columns"));
    case 32:
        return text(35, QStringLiteral("Search Result Columns"));
    case 33:
        return text(36, QStringLiteral("Quick Search Result Columns"));
    default:
        return QString();
    }
}

QIcon ColumnItemTypeImp::mhGetIcon(ObjectFileItemTypeID kind)
{
    if (kind == 28)
        return m_listIcon;
    // The member is loaded again on each call because kind 16 and the other kinds share it.
    m_columnIcon = namedIcon(kind == 16 ? QStringLiteral("PNG_BOM") : QStringLiteral("PNG_COLUMNS"));
    return m_columnIcon;
}

namespace {

// Exports every set node below `node` whose name matches; the last failure.
HRESULT exportMatching(AdminNode *node, const QString &name, ExportFileDocument *doc)
{
    // A failure does not stop the walk: the remaining sets are still exported and the last error
    // is returned. When no name matches, the result is S_OK.
    HRESULT result = S_OK;
    QList<AdminNode *> kids;
    node->mvGetChildren(kids);
    for (AdminNode *kid : kids) {
        if (kid->moGetClassID() == CLSID_ColNode) {
            if (kid->moGetName(AdminNode::ntTreeText).compare(name, Qt::CaseInsensitive) == 0) {
                const HRESULT hr = kid->mhExport(doc);
                if (FAILED(hr))
                    result = hr;
            }
        } else if (kid->mbHasChildren()) {
            const HRESULT hr = exportMatching(kid, name, doc);
            if (FAILED(hr))
                result = hr;
        }
        // mvGetChildren hands over its nodes with a reference taken for the caller, which is given
        // back here whether or not the node matched.
        kid->mlRelease();
    }
    return result;
}

} // namespace

HRESULT ColumnItemTypeImp::mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                                          ExportFileDocument *doc)
{
    if (!isColumnItemType(kind))
        return E_INVALIDARG;
    if (!vault)
        return E_FAIL;
    // Builds a temporary tree in place of the shell's. Type 16 searches the bills of material; the
    // other types share the Columns branch, so the name is looked for in all of its groups.
    auto *root = new ColumnsNode(vault, kind == 16 ? ColumnsNode::roleBillsOfMaterial : ColumnsNode::roleColumns);
    root->mlAddRef();
    const HRESULT hr = exportMatching(root, name, doc);
    root->mlRelease();
    return hr;
}

// Makes the same test as importColumnSet, which repeats it because it can be called without this
// one.
HRESULT ColumnItemTypeImp::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return vault && vault->mbHasRight(kRightColumns) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT ColumnItemTypeImp::mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *vault, AdminNode **node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    if (!item)
        return E_POINTER;
    if (!isColumnItemType(item->m_kind))
        return E_INVALIDARG;
    // Owns the record until the node takes it over, so a block that cannot be read leaves nothing
    // behind.
    auto set = std::make_unique<ColumnSet>();
    ImportVarMap map;
    const HRESULT hr = readColumnItem(item, *set, map);
    if (FAILED(hr))
        return hr;
    auto *made = new ColNode(vault, set.release());
    // This reference belongs to the caller, who has to release the node.
    made->mlAddRef();
    *node = made;
    return S_OK;
}
