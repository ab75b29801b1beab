/*
 * Keeps the vault's variable definitions in memory and answers lookups by name, type or id from
 * that copy. A vault has to be bound with mbInit first; until then lookups fail. Most lookups pass
 * through mhRefresh, which compares the vault's last change time with the one the copy was loaded
 * under and calls mhLoadVariables when they differ. Saving goes the other way: mbUpdateVariable
 * finds the stored definition, merges it into the new one, sends the result to the vault and
 * empties the cache so that a later refresh loads it again.
 */
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/database/database.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "shared/infra/errcode.h"

#include <algorithm>

namespace {

// In milliseconds, measured from the last reload; a filled cache younger than this is used without
// asking the vault.
constexpr std::uint32_t kRefreshMs = 3000;

void showFailure(HRESULT hr) { giMsg(ErrCode(hr).moGetText(), MB_OK | MB_ICONWARNING); }

} // namespace

// An empty cache doubles as the sign that a load is due: mhRefresh then skips both the time window
// and the comparison of change times. Code that makes the cache stale therefore only has to clear
// it.
struct VarLib::Impl
{
    Db *db = nullptr; // one reference while set
    QString vaultName;
    std::vector<VarDefData> cache;
    // The vault's change time read just before the cache was loaded. It is only tested for
    // equality, so its unit and direction do not matter here.
    double lastChange = 0;
    std::uint32_t lastReload = 0;
    // Nesting depth of the open restriction scopes, not a flag, so an inner scope can end without
    // lifting the outer one.
    int restrictions = 0;
    bool refreshedInRestriction = false;
    int queries = 0;
    int reloads = 0;

    // Null when no vault is bound or the vault gives no manager; callers turn that into
    // E_VONK_NOT_LOGGED_IN or false.
    SpUpdateVariableDefinition *area() const
    {
        SpMgr *mgr = db ? db->mpoGetSp() : nullptr;
        return mgr ? mgr->mpoGetSp<SpUpdateVariableDefinition>() : nullptr;
    }
};

VarLib::VarLib() : d(new Impl) {}

VarLib::~VarLib()
{
    // Unbinding gives back the reference on the vault, which has to happen while d still exists.
    mbInit(nullptr, QString());
    delete d;
}

Db *VarLib::mpoGetDb() const { return d->db; }

void VarLib::mvInvalidate()
{
    d->cache.clear();
    d->lastChange = 0;
}

VarLib &VarLib::instance()
{
    static VarLib lib;
    return lib;
}

bool VarLib::mbInit(Db *db, const QString &vaultName)
{
    d->cache.clear();
    d->lastChange = 0;
    // The new reference is taken before the old one is dropped, so binding the same vault again
    // cannot let its count reach zero in between.
    if (db)
        db->AddRef();
    if (d->db)
        d->db->Release();
    d->db = db;
    d->vaultName = vaultName;
    return true;
}

// S_OK means the cache may be used, whether or not it was reloaded. Failed vault calls are shown
// to the user here, so callers need not report them again.
HRESULT VarLib::mhRefresh()
{
    if (d->restrictions > 0) {
        // The first refresh of a scope goes through; later ones accept the cache as it stands
        // until the outermost scope ends.
        if (d->refreshedInRestriction)
            return S_OK;
        d->refreshedInRestriction = true;
    }
    SpUpdateVariableDefinition *area = d->area();
    if (!area)
        return E_VONK_NOT_LOGGED_IN;
    const std::uint32_t now = hs::getTickCount();
    if (!d->cache.empty()) {
        // The tick count is 32 bits wide and starts again at zero after about 49.7 days. When now
        // is smaller than lastReload the age is unknown, so the vault is asked. Example: a reload
        // at 10000 and a lookup at 12500 give 2500, which is below 3000, so the cache is used.
        if (now >= d->lastReload && now - d->lastReload < kRefreshMs)
            return S_OK;
        // Read into a local first, so a failed query leaves lastChange and the cache as they were.
        double when = 0;
        ++d->queries;
        HRESULT hr = area->mhGetLastVariableChange(when);
        if (FAILED(hr)) {
            showFailure(hr);
            return hr;
        }
        if (when == d->lastChange)
            return S_OK;
        // Emptied before loading: if the load fails, no outdated definitions remain and the next
        // unrestricted refresh takes the branch for an empty cache.
        d->cache.clear();
        d->lastChange = when;
        d->lastReload = now;
    } else {
        ++d->queries;
        // The time is read before the definitions. A change that lands between the two calls
        // leaves an older time here, so a later comparison sees the difference and reloads.
        HRESULT hr = area->mhGetLastVariableChange(d->lastChange);
        if (FAILED(hr)) {
            showFailure(hr);
            return hr;
        }
        d->lastReload = now;
    }
    const HRESULT hr = mhLoadVariables();
    if (FAILED(hr))
        d->lastChange = 0;
    return hr;
}

// Replaces the cache only after the vault call succeeded; on failure this method leaves it
// untouched. The list's records belong to this method and are deleted in either case.
HRESULT VarLib::mhLoadVariables()
{
    SpUpdateVariableDefinition *area = d->area();
    if (!area)
        return E_VONK_NOT_LOGGED_IN;
    ++d->reloads;
    Lst<VarDefData *> defs;
    const HRESULT hr = area->mhGetVariables(defs, nullptr, nullptr, true);
    std::vector<VarDefData> specials, plain;
    for (VarDefData *def : defs) {
        if (SUCCEEDED(hr)) {
            if (VarDefData::sbIsSpecialType(def->mlType)) {
                // The upper 16 bits of the type select the translated name, which replaces the one
                // from the vault. A special type 0x00050003 would use text 5.
                def->moName = TSS_internal(std::uint32_t(def->mlType) >> 16, QStringLiteral("VariableTypeName"),
                                           QStringLiteral("Formwright"), QStringLiteral("?"));
                // Sorted by name without regard to case; equal names keep
                // their order.
                const auto at = std::upper_bound(
                    specials.begin(), specials.end(), *def, [](const VarDefData &a, const VarDefData &b) {
                        return a.moName.moGetText().compare(b.moName.moGetText(), Qt::CaseInsensitive) < 0;
                    });
                // Example: "Name", "Author", "name" arriving in this order end as "Author",
                // "Name", "name", because upper_bound places an equal name after those already
                // there.
                specials.insert(at, *def);
            } else {
                plain.push_back(*def);
            }
        }
        delete def;
    }
    if (FAILED(hr)) {
        showFailure(hr);
        return hr;
    }
    d->cache = std::move(specials);
    d->cache.insert(d->cache.end(), plain.begin(), plain.end());
    return S_OK;
}

// The pointer leads to the live cache, not to a copy. Its elements stay valid only until the next
// call that clears or reloads the cache.
const std::vector<VarDefData> *VarLib::mpGetVariables()
{
    if (!d->db || FAILED(mhRefresh()))
        return nullptr;
    return &d->cache;
}

void VarLib::mvGetVariableNames(QStringList &names)
{
    if (!d->db || FAILED(mhRefresh()))
        return;
    for (const VarDefData &def : d->cache) {
        if (!VarDefData::sbIsSpecialType(def.mlType))
            names.append(def.moName.moGetText());
    }
}

// The callback runs while the cache is being walked, so it must not call anything that clears or
// reloads it.
void VarLib::mvEnumVariables(const std::function<void(const QString &, int, std::int32_t)> &callback, int cardType,
                             const std::vector<std::int32_t> &plainTypes, const std::vector<std::int32_t> &baseTypes)
{
    if (!d->db || FAILED(mhRefresh()))
        return;
    int index = 0;
    for (const VarDefData &def : d->cache) {
        bool pass = false;
        if (VarDefData::sbIsSpecialType(def.mlType)) {
            // The lower 16 bits are the base type: 0x00050003 passes on a card of type 3 when
            // baseTypes is empty or contains 3.
            pass = cardType == 3
                && (baseTypes.empty()
                    || std::find(baseTypes.begin(), baseTypes.end(), def.mlType & 0xFFFF) != baseTypes.end());
        } else {
            pass =
                plainTypes.empty() || std::find(plainTypes.begin(), plainTypes.end(), def.mlType) != plainTypes.end();
        }
        if (pass)
            callback(def.moName.moGetText(), index++, def.mlType);
    }
}

// def is both the key and the result: mode 1 reads its id, mode 0 its type and name. When nothing
// is found it is left unchanged.
bool VarLib::mbGetVarDef(VarDefData &def, int mode)
{
    if (!d->db || FAILED(mhRefresh()))
        return false;
    for (const VarDefData &entry : d->cache) {
        bool match = false;
        if (mode == 1)
            match = entry.mlID == def.mlID;
        else if (mode == 0)
            match = VarDefData::sbIsSpecialType(def.mlType) ? entry.mlType == def.mlType
                                                            : !VarDefData::sbIsSpecialType(entry.mlType)
                    && entry.moName.moGetText().compare(def.moName.moGetText(), Qt::CaseInsensitive) == 0;
        if (match) {
            def = entry;
            return true;
        }
    }
    // Only a search by name goes on to the vault itself; an id that is not in the cache is simply
    // not found.
    if (mode != 0 || def.moName.IsEmpty())
        return false;
    SpUpdateVariableDefinition *area = d->area();
    Lst<VarDefData *> found;
    const SpStr name = def.moName;
    ++d->queries;
    const HRESULT hr = area ? area->mhGetVariables(found, &name, nullptr, false) : E_VONK_NOT_LOGGED_IN;
    bool any = false;
    for (VarDefData *f : found) {
        if (SUCCEEDED(hr)) {
            def.mlID = f->mlID;
            def.mlType = f->mlType;
            def.mbUnique = f->mbUnique;
            def.mbMandatory = f->mbMandatory;
            def.mbVersionFree = f->mbVersionFree;
            def.mbFifth = f->mbFifth;
            def.mvClearAttributes();
            def.moAttributes = f->moAttributes;
            // The attribute pointers now belong to def. The record's list is emptied before the
            // record is deleted, so the two do not share them.
            f->moAttributes.RemoveAll();
            any = true;
        }
        delete f;
    }
    return any;
}

// Looks through the cache without refreshing it and asks the vault on a miss, which also covers an
// empty cache. Any result other than S_OK counts as not found and leaves id alone.
bool VarLib::mbGetSearchVarID(std::int32_t type, std::int32_t &id)
{
    if (!d->db)
        return false;
    for (const VarDefData &entry : d->cache) {
        if (entry.mlType == type) {
            id = entry.mlID;
            return true;
        }
    }
    SpUpdateVariableDefinition *area = d->area();
    long found = 0;
    if (!area || area->mhGetSearchVarID(type, found) != S_OK)
        return false;
    id = std::int32_t(found);
    return true;
}

// def is changed along the way: it may gain stored attributes and the stored id, and lose flags
// the vault refuses.
bool VarLib::mbUpdateVariable(VarDefData &def, QStringList *droppedFlags)
{
    if (!d->db)
        return false;
    VarDefData stored;
    stored.moName = def.moName;
    stored.mlType = def.mlType;
    if (mbGetVarDef(stored, 0)) {
        // True when def asks for no flag that the stored definition lacks; a flag that is only in
        // the stored one does not count as new.
        const bool noNewFlags = (!def.mbUnique || stored.mbUnique) && (!def.mbMandatory || stored.mbMandatory)
            && (!def.mbVersionFree || stored.mbVersionFree) && (!def.mbFifth || stored.mbFifth);
        if (def.moAttributes.IsEmpty() && noNewFlags && (def.mlType == 1 || stored.mlType == 1))
            return true;
        d->cache.clear();
        // Stored attributes that def lacks are added to it as copies, so the save carries both
        // sets. Both names must match without regard to case: stored (A, x), (B, y) and new (a,
        // X), (C, z) give (a, X), (C, z), (B, y).
        for (const AttribDefData *a : stored.moAttributes) {
            bool present = false;
            for (const AttribDefData *n : def.moAttributes) {
                if (n->moName.moGetText().compare(a->moName.moGetText(), Qt::CaseInsensitive) == 0
                    && n->moSecondName.moGetText().compare(a->moSecondName.moGetText(), Qt::CaseInsensitive) == 0) {
                    present = true;
                    break;
                }
            }
            if (!present)
                def.moAttributes.AddTail(new AttribDefData(*a));
        }
        def.mlID = stored.mlID;
    }
    SpUpdateVariableDefinition *area = d->area();
    if (!area)
        return false;
    long userId = 0;
    if (!d->db->mbGetLoggedInUsersID(userId))
        userId = 1;
    Lst<VarDefData *> one;
    // The list only borrows def, which belongs to the caller, so it is not deleted here.
    one.AddTail(&def);
    const Lst<long> none;
    HRESULT hr = area->mhUpdateVariables(userId, one, none, nullptr);
    QStringList dropped;
    // Each retry first clears the flag that was refused, and a cleared flag cannot match again, so
    // there are at most two retries. With both flags refused in turn, the third call decides and
    // dropped holds "Unique" and "Mandatory".
    for (;;) {
        if (hr == E_VONK_VALUE_NOT_UNIQUE && def.mbUnique) {
            def.mbUnique = false;
            dropped.append(QStringLiteral("Unique"));
        } else if (hr == E_VONK_MISSING_MANDATORY_VALUE && def.mbMandatory) {
            def.mbMandatory = false;
            dropped.append(QStringLiteral("Mandatory"));
        } else {
            break;
        }
        hr = area->mhUpdateVariables(userId, one, none, nullptr);
    }
    // Cleared whatever the result, so a later refresh reads what the vault really holds.
    d->cache.clear();
    if (SUCCEEDED(hr) && !dropped.isEmpty()) {
        // The definition is in the vault, but not as asked: say which flag
        // the vault's stored values did not allow.
        giMsg(hs::format(QStringLiteral("The variable \"%s\" was saved without the flag %s, because values "
                                        "stored in the vault do not allow it."),
                         def.moName.moGetText(), dropped.join(QStringLiteral(" and "))),
              MB_OK | MB_ICONWARNING);
    }
    if (droppedFlags)
        droppedFlags->append(dropped);
    return SUCCEEDED(hr);
}

// Lookups by name that mbGetVarDef sends to the vault are counted too.
int VarLib::miQueryCount() const { return d->queries; }

int VarLib::miReloadCount() const { return d->reloads; }

void VarLib::mvEnterRestriction() { ++d->restrictions; }

void VarLib::mvLeaveRestriction()
{
    // A leave without a matching enter is ignored, so the depth cannot become negative.
    if (d->restrictions > 0 && --d->restrictions == 0)
        d->refreshedInRestriction = false;
}
