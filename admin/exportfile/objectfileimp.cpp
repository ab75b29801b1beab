/*
 * Keeps the items of an export file in one folder per kind, merges new items or whole files into
 * them, and imports the result into a vault. Adding runs through mbAddItems, which fetches
 * dependencies with the help of the item types, and ends in mbMergeItem, where two differing
 * versions are replaced, kept or merged. Importing runs through mhImportToVault, which puts begin
 * and end calls around mhImportWalk, while mhImportItem calls itself for the dependencies before
 * it writes an object. Names are compared without regard to case. Folder lists must be changed
 * through the TypeFolder methods, which keep the name index in step.
 */
#include "admin/exportfile/objectfileimp.h"

#include "admin/exportfile/exportfiledata.h"
#include "outside/alertpane/alertpanebox.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"

namespace {

// An item type reports that an object needs a local view of the vault.
constexpr HRESULT kNeedsLocalView = HRESULT(0x800402F6u);
// Kind whose objects the vault already has are never replaced.
constexpr ObjectFileItemTypeID kNeverReplacedKind = 27;
// Answer ids of the replace question.
constexpr int kYesToAll = 100;
// The answer switch in mhImportItem tests both ids beside IDYES and IDNO, so they must differ from
// those and from IDCANCEL.
constexpr int kNoToAll = 101;

QString tss(std::uint32_t id, const char *section, const QString &english)
{
    return TSS_internal(id, QString::fromLatin1(section), QString(), english);
}

void showError(const QString &text, std::uint32_t icon = MB_ICONERROR)
{
    alertpane::prompter().messageBox(text, MB_OK | icon);
}

QString errorText(HRESULT hr) { return ErrCode(hr).moGetText(); }

// Kind and name must both match: "Bolt" and "BOLT" of kind 3 are one dependency, "Bolt" of kind 4
// is another.
bool sameDependency(const ObjectFileDependency &a, const ObjectFileDependency &b)
{
    return a.kind == b.kind && a.name.compare(b.name, Qt::CaseInsensitive) == 0;
}

// Appends the dependencies of `from` that `into` does not hold yet.
void takeOverDependencies(ObjectFileItem *into, const ObjectFileItem *from)
{
    // New entries go to the end and the old ones keep their places: {A, B} taking over {b, C}
    // gives {A, B, C}. mbAddItems relies on this, since it calls here while it walks the same list
    // by index.
    for (const ObjectFileDependency &d : from->m_dependencies) {
        bool found = false;
        for (const ObjectFileDependency &own : std::as_const(into->m_dependencies)) {
            if (sameDependency(own, d)) {
                found = true;
                break;
            }
        }
        if (!found)
            into->m_dependencies.append(d);
    }
}

bool isSkippedName(const QString &name)
{
    // The whole name must match, not just its beginning. During an import, an object with one of
    // these names is left alone if the vault has it, but written if the vault lacks it.
    static const char *const names[] = {"_Tarn_Last_Saved_With_", "_Tarn_Detailing_Mode_", "_Tarn_Last_Open_Time_",
                                        "_Tarn_LWR_Mode_"};
    for (const char *n : names) {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Positions of the iteration: the kind in the high 32 bits, the item index
// plus one in the low 32 bits; 0 is the end.
std::intptr_t makePosition(ObjectFileItemTypeID kind, qsizetype index)
{
    // Kind 5 at index 0 becomes 0x500000001. Without the plus one, the first item of kind 0 would
    // give 0 and look like the end. The packing needs a 64-bit std::intptr_t.
    return std::intptr_t((std::uint64_t(std::uint32_t(kind)) << 32) | std::uint64_t(index + 1));
}

} // namespace

bool gbIsPseudoDependency(const ObjectFileDependency &dependency)
{
    // Adding and importing both pass over such an entry: it stays in the item's list, but no
    // object is fetched or demanded for it.
    return dependency.kind == 2 && dependency.name.startsWith(QStringLiteral("@("));
}

QString goProductCaption()
{
    // The machine's key goes before the user's; a key that cannot be opened or gives no text leads
    // on to the next, and at last to the built-in name. The cut at 511 UTF-16 units leaves room
    // for a terminator: 512 units of 2 bytes are 1024 bytes.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        Registry key;
        QString caption;
        if (key.mbOpen(root, hs::productRootKey(), KEY_READ, false) && key.mbGetString(QString(), caption)
            && !caption.isEmpty())
            return caption.left(511); // a buffer of 1024 bytes
    }
    return QString::fromUtf16(hs::kDefaultProductName);
}

// ---------------------------------------------------------------------------
// Type folders

qsizetype ObjectFileImp::TypeFolder::miIndexOf(const QString &name) const
{
    // The index is built at the first lookup after a change that made it invalid. It is keyed by
    // the lower-case name, so an item renamed while it lies in the folder would still be found
    // under its old name until the next rebuild.
    if (!m_indexValid) {
        m_index.clear();
        m_index.reserve(m_items.size());
        // Walked from the back so that the first of several equal names wins: with "Bolt" at 0 and
        // "bolt" at 2, position 2 is inserted first and then overwritten by 0.
        for (qsizetype i = m_items.size() - 1; i >= 0; --i)
            m_index.insert(m_items[i]->m_name.toLower(), i);
        m_indexValid = true;
    }
    return m_index.value(name.toLower(), -1);
}

ObjectFileItem *ObjectFileImp::TypeFolder::mpoFind(const QString &name) const
{
    const qsizetype i = miIndexOf(name);
    return i < 0 ? nullptr : m_items[i].get();
}

void ObjectFileImp::TypeFolder::mvAppend(ObjectFileItem *item)
{
    m_items.append(RefPtr<ObjectFileItem>(item));
    // Appending moves no other item, so a valid index can be extended instead of rebuilt. A key
    // already there is left alone, which keeps the first of equal names in front, as a rebuild
    // would.
    if (m_indexValid) {
        const QString key = item->m_name.toLower();
        if (!m_index.contains(key))
            m_index.insert(key, m_items.size() - 1);
    }
}

void ObjectFileImp::TypeFolder::mvReplace(qsizetype index, ObjectFileItem *item)
{
    m_items[index] = RefPtr<ObjectFileItem>(item);
    // The new item may bear another name than the one it displaces, so the old key can no longer
    // be relied on.
    m_indexValid = false;
}

void ObjectFileImp::TypeFolder::mvRemoveAt(qsizetype index)
{
    m_items.removeAt(index);
    // Every item behind the removed one moves down by one, so their stored positions are off:
    // after removing index 1, the item from index 2 is at 1.
    m_indexValid = false;
}

// ---------------------------------------------------------------------------
// The file

ObjectFileImp::ObjectFileImp(ObjectFileImpCallback *callback) : m_callback(callback) {}

ObjectFileImp::~ObjectFileImp() = default;

ObjectFileItem *ObjectFileImp::mpoFindItem(const QString &name, ObjectFileItemTypeID kind)
{
    TypeFolder *folder = mpoGetFolder(kind);
    return folder ? folder->mpoFind(name) : nullptr;
}

std::intptr_t ObjectFileImp::moGetFirstPosition(ObjectFileItemTypeID kind)
{
    TypeFolder *folder = mpoGetFolder(kind);
    // A missing folder and an empty one both give 0, so a caller need not tell them apart.
    return folder && !folder->m_items.isEmpty() ? makePosition(kind, 0) : 0;
}

ObjectFileItem *ObjectFileImp::mpoGetNextItem(std::intptr_t &position)
{
    if (!position)
        return nullptr;
    // Undoes makePosition: 0x500000001 gives kind 5 and index 0. The value is made unsigned before
    // the shift so that no sign bits are drawn in.
    const auto kind = ObjectFileItemTypeID(std::uint32_t(std::uint64_t(position) >> 32));
    const qsizetype index = qsizetype(std::uint64_t(position) & 0xFFFFFFFFu) - 1;
    TypeFolder *folder = mpoGetFolder(kind);
    // A position is a pair of numbers, not an iterator. If the folder was erased or its list
    // shrank since the last call, the iteration ends here instead of reading past the end.
    if (!folder || index < 0 || index >= folder->m_items.size()) {
        position = 0;
        return nullptr;
    }
    // The position moves on before the item is returned. The pointer returned is borrowed: the
    // folder holds the reference, so a caller that removes the item meanwhile needs one of its
    // own.
    position = index + 1 < folder->m_items.size() ? makePosition(kind, index + 1) : 0;
    return folder->m_items[index].get();
}

ObjectFileImp::TypeFolder *ObjectFileImp::mpoGetFolder(ObjectFileItemTypeID kind) const
{
    auto it = m_folders.find(kind);
    return it == m_folders.end() ? nullptr : it->second.get();
}

ObjectFileImp::TypeFolder *ObjectFileImp::mpoGetOrMakeFolder(ObjectFileItemTypeID kind, ObjectFileItemType *type,
                                                             const QString &name, const QString &pluralName)
{
    // A folder that exists is returned as it is, and the type and names passed in are ignored;
    // callers that want to fill in a missing type do so afterwards.
    if (TypeFolder *folder = mpoGetFolder(kind))
        return folder;
    auto folder = std::make_unique<TypeFolder>();
    folder->m_kind = kind;
    if (type) {
        folder->m_type = RefPtr<ObjectFileItemType>(type);
        folder->m_name = type->moGetName(kind);
        folder->m_pluralName = type->moGetPluralName(kind);
    } else {
        folder->m_name = name;
        folder->m_pluralName = pluralName;
    }
    // Taken before the move, and valid after it, because the map owns the folder through a
    // unique_ptr and does not move the folder itself.
    TypeFolder *raw = folder.get();
    m_folders.emplace(kind, std::move(folder));
    return raw;
}

ObjectFileImp::TypeFolder *ObjectFileImp::mpoGetAddType(ObjectFileItemTypeID kind, const ObjectFileTypeTable &types)
{
    ObjectFileItemType *type = types.value(kind, nullptr);
    TypeFolder *folder = mpoGetFolder(kind);
    if (folder) {
        // mbMergeFile can create a folder that has only names and no type. Once the table knows
        // the kind, the folder takes on the type and the type's own names.
        if (!folder->m_type && type) {
            folder->m_type = RefPtr<ObjectFileItemType>(type);
            folder->m_name = type->moGetName(kind);
            folder->m_pluralName = type->moGetPluralName(kind);
        }
    } else if (type) {
        // The folder is made before anything is put in it, so an empty one can stay behind when
        // the add fails later.
        folder = mpoGetOrMakeFolder(kind, type, QString(), QString());
    }
    // A folder without a type is refused, because mbAddItems calls the folder's type without a
    // check when it exports a dependency.
    if (folder && folder->m_type)
        return folder;
    showError(QStringLiteral("Unknown object type in ObjectFile::mpoGetAddType"));
    return nullptr;
}

int ObjectFileImp::miItemCount() const
{
    int count = 0;
    for (const auto &entry : m_folders)
        count += int(entry.second->m_items.size());
    return count;
}

void ObjectFileImp::mvNotifyChanged()
{
    if (m_callback)
        m_callback->mvOnObjectFileChanged();
}

void ObjectFileImp::mvAddItems(const QList<ObjectFileItem *> &items, const ObjectFileTypeTable &types, VaultInfo *vault,
                               int options)
{
    (void)mbAddItems(items, types, vault, options);
}

bool ObjectFileImp::mbAddItems(const QList<ObjectFileItem *> &items, const ObjectFileTypeTable &types, VaultInfo *vault,
                               int options)
{
    // Items are added one after another. The first that fails ends the call with false, and those
    // before it in the list stay in the file.
    for (ObjectFileItem *item : items) {
        RefPtr<ObjectFileItem> hold(item);
        TypeFolder *folder = mpoGetAddType(item->m_kind, types);
        if (!folder)
            return false;
        if (!(options & ofaSkipDependencies)) {
            // The list grows while it is walked, so indirect dependencies are
            // resolved too; each kind and name enters it once, so a cycle ends.
            for (qsizetype i = 0; i < item->m_dependencies.size(); ++i) {
                // A copy, not a reference: takeOverDependencies may append to this very list below
                // and move its storage, while the name is still needed afterwards.
                const ObjectFileDependency dependency = item->m_dependencies[i];
                if (gbIsPseudoDependency(dependency))
                    continue;
                TypeFolder *depFolder = mpoGetAddType(dependency.kind, types);
                if (!depFolder)
                    return false;
                ObjectFileItem *present = depFolder->mpoFind(dependency.name);
                // A copy already in the file is good enough unless it is marked m_fromFile and
                // there is a vault to export it from afresh. Skipping it also means that its own
                // dependencies are not taken over into the item.
                if (present && (!present->m_fromFile || !vault))
                    continue;
                // A dependency that cannot be exported keeps the item out:
                // the message names both, and the reason when the
                // dependency's export gave one beyond its own message.
                const auto leftOutText = [&](HRESULT failure) {
                    QString text = QStringLiteral("'%1' (%2) is not in the export file: it depends on '%3' (%4), "
                                                  "which could not be exported.")
                                       .arg(item->m_name, folder->m_name, dependency.name, depFolder->m_name);
                    if (failure != E_FAIL)
                        text += QLatin1Char('\n') + errorText(failure);
                    return text;
                };
                // The export goes into a one-item document first, so the folder is not touched
                // until the result has been checked.
                RefPtr<ExportFileDataSimp> one(new ExportFileDataSimp);
                const HRESULT hr =
                    depFolder->m_type->mhExportByName(dependency.name, dependency.kind, vault, one.get());
                if (hr == E_INVALIDARG && dependency.kind == 0) {
                    // A user that no longer exists: drop his notifications.
                    if (vault) {
                        if (SpMgr *mgr = vault->mpoGetSpMgr(0)) {
                            if (auto *users = mgr->mpoGetSp<SpUserMgr>())
                                users->mhRemoveNotificationsForDeletedUser(0, dependency.name);
                        }
                    }
                    // The file carries no such user, so the item does not
                    // name him: an import would stop at the missing name.
                    // What the item says of him (a deleted user's right) is
                    // left out where it is read, as any unknown user is.
                    if (!present) {
                        // Stepping back makes the loop look at the entry that slid into the gap:
                        // with index 2 removed, the old index 3 is now at 2 and comes next. When
                        // the file already holds the user, the entry stays.
                        item->m_dependencies.removeAt(i);
                        --i;
                    }
                    continue;
                }
                if ((hr == E_INVALIDARG || hr == E_VONK_GROUP_NOT_FOUND) && dependency.kind == 1) {
                    showError(hs::format(tss(141, "TS",
                                             QStringLiteral("Group \"%s\" could not be accessed. This group's entry "
                                                            "in the vault database is corrupt.")),
                                         dependency.name));
                    continue;
                }
                ObjectFileItem *received = one->mpoGetItem();
                // Without a vault (an item saved into its export file) a
                // dependency can only come from the file: one it lacks is
                // named, and the item stays out, as it was.
                if (!vault && !present && (!received || FAILED(hr))) {
                    showError(QStringLiteral("'%1' (%2) depends on '%3' (%4), which the export file does not hold: "
                                             "'%1' is not stored in the file.")
                                  .arg(item->m_name, folder->m_name, dependency.name, depFolder->m_name));
                    return false;
                }
                // A success code without an item has no error text to show, so it gets a message
                // of its own. Either way the item is not merged into the file.
                if (!received) {
                    showError(SUCCEEDED(hr) ? QStringLiteral("Error! Missing export item!") : leftOutText(hr));
                    return false;
                }
                if (FAILED(hr)) {
                    showError(leftOutText(hr));
                    return false;
                }
                // The entries gained here are reached by this same loop. If the item lists {A} and
                // A needs B, the list becomes {A, B} and the next round exports B, so the item
                // ends up naming its indirect dependencies too.
                takeOverDependencies(item, received);
                // A copy that came from the file is replaced in its place, so the order of the
                // folder is kept. The folder takes its own reference, since the one-item document
                // ends with this round.
                const qsizetype at = depFolder->miIndexOf(dependency.name);
                if (at >= 0)
                    depFolder->mvReplace(at, received);
                else
                    depFolder->mvAppend(received);
            }
        }
        // Only now, with its dependencies settled, does the item itself go into its folder.
        if (!mbMergeItem(*folder, item, options))
            return false;
    }
    return true;
}

bool ObjectFileImp::mbMergeItem(TypeFolder &folder, ObjectFileItem *item, int options)
{
    // Puts one item into a folder, settling a clash with an item of the same name. False means
    // that the caller must stop: the user cancelled or the type could not merge.
    const qsizetype at = folder.miIndexOf(item->m_name);
    if (at < 0) {
        folder.mvAppend(item);
        return true;
    }
    // Counted, because mvReplace drops the folder's reference to this item.
    RefPtr<ObjectFileItem> existing = folder.m_items[at];
    if (existing.get() == item)
        return true;
    // With equal content the stored item stays, and only dependencies it does not list yet are
    // added to it.
    if (existing->mbIsSame(*item)) {
        takeOverDependencies(existing.get(), item);
        return true;
    }
    // The type decides first: 0 leaves the choice to the options or the user, 1 replaces, 2 keeps
    // the stored item, 3 lets the type merge the two. A folder without a type counts as 0.
    int action = folder.m_type ? folder.m_type->meGetImportAction(item, existing.get()) : 0;
    if (action == 0) {
        if (options & ofaReplaceDifferent) {
            action = 1;
        } else {
            const QString question = hs::format(
                tss(61, "TS",
                    QStringLiteral("The file already contains a different version of the object '%s' (%s).\nDo you "
                                   "want to replace it with the new object?")),
                item->m_name, folder.m_name);
            // Cancel, like any answer other than Yes or No, ends the whole add or merge, not just
            // this item.
            const int answer = alertpane::prompter().messageBox(question, MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDYES)
                action = 1;
            else if (answer == IDNO)
                action = 2;
            else
                return false;
        }
    }
    switch (action) {
    case 1:
        // The union of dependencies goes to whichever item survives: here to the new one, in case
        // 2 to the stored one.
        takeOverDependencies(item, existing.get());
        folder.mvReplace(at, item);
        return true;
    case 2:
        takeOverDependencies(existing.get(), item);
        return true;
    case 3: {
        // The type cannot be null here, since 3 can only have come from it. The stored item is the
        // target of the merge; the import merges the other way round.
        const HRESULT hr = folder.m_type->mhMerge(existing.get(), item);
        if (FAILED(hr)) {
            showError(errorText(hr));
            return false;
        }
        takeOverDependencies(existing.get(), item);
        return true;
    }
    default:
        // Any other action replaces as well, but the new item keeps just its own dependencies,
        // unlike in case 1.
        folder.mvReplace(at, item);
        return true;
    }
}

bool ObjectFileImp::mbMergeFile(ObjectFileImp &other)
{
    // The items are shared, not copied: afterwards both files may hold references to the same
    // objects, so a later change to one shows in both. When the merge stops with false, the items
    // merged so far stay.
    for (const auto &entry : other.m_folders) {
        const TypeFolder &theirs = *entry.second;
        TypeFolder *mine = mpoGetOrMakeFolder(theirs.m_kind, nullptr, theirs.m_name, theirs.m_pluralName);
        if (!mine->m_type && theirs.m_type) {
            mine->m_type = theirs.m_type;
            mine->m_name = theirs.m_name;
            mine->m_pluralName = theirs.m_pluralName;
        }
        // A copy, so that the loop stays valid if the other file's list changes while a question
        // is open or a type is at work.
        const QList<RefPtr<ObjectFileItem>> items = theirs.m_items;
        for (const RefPtr<ObjectFileItem> &item : items) {
            // With no options set, a differing item is not replaced silently: unless the type
            // decides, the user is asked.
            if (!mbMergeItem(*mine, item.get(), 0))
                return false;
        }
    }
    return true;
}

void ObjectFileImp::mvRemoveFromFolder(ObjectFileItemTypeID kind, const QString &name)
{
    auto it = m_folders.find(kind);
    if (it == m_folders.end())
        return;
    const qsizetype at = it->second->miIndexOf(name);
    if (at >= 0)
        it->second->mvRemoveAt(at);
    // An emptied folder goes away, so a TypeFolder pointer for this kind may dangle after the
    // call. mbRemoveItem therefore reads the folder names it needs before it removes anything.
    if (it->second->m_items.isEmpty())
        m_folders.erase(it);
}

bool ObjectFileImp::mbRemoveItem(ObjectFileItemTypeID kind, const QString &name)
{
    TypeFolder *folder = mpoGetFolder(kind);
    ObjectFileItem *target = folder ? folder->mpoFind(name) : nullptr;
    if (!target)
        return false;

    // The dependents, direct and indirect, each once.
    QList<RefPtr<ObjectFileItem>> dependents;
    // Starting with the target keeps a cycle that leads back to it from listing it among its own
    // dependents.
    QSet<ObjectFileItem *> seen {target};
    QList<ObjectFileDependency> wanted {ObjectFileDependency {kind, target->m_name}};
    // The list grows while it is walked. If B needs C and A needs B, removing C searches for C and
    // finds B, then searches for B and finds A; the walk ends when a search finds nothing new.
    for (qsizetype w = 0; w < wanted.size(); ++w) {
        const ObjectFileDependency needle = wanted[w];
        for (const auto &entry : m_folders) {
            for (const RefPtr<ObjectFileItem> &candidate : entry.second->m_items) {
                if (seen.contains(candidate.get()))
                    continue;
                for (const ObjectFileDependency &d : candidate->m_dependencies) {
                    if (sameDependency(d, needle)) {
                        seen.insert(candidate.get());
                        dependents.append(candidate);
                        wanted.append(ObjectFileDependency {candidate->m_kind, candidate->m_name});
                        // One matching entry is enough; going on could list the same object twice.
                        break;
                    }
                }
            }
        }
    }

    if (!dependents.isEmpty()) {
        QString text = hs::format(
            TSS_internal(
                57, QStringLiteral("Helmstead"), QString(),
                QStringLiteral("The following objects depend on '%s' (%s).\nIf you continue, they will be removed. Do "
                               "you want to continue?")),
            target->m_name, folder->m_name);
        text += QLatin1Char('\n');
        for (const RefPtr<ObjectFileItem> &d : std::as_const(dependents)) {
            TypeFolder *f = mpoGetFolder(d->m_kind);
            text +=
                QLatin1Char('\n') + d->m_name + QStringLiteral(" (") + (f ? f->m_name : QString()) + QLatin1Char(')');
        }
        // Asked before anything is removed, so any answer but Yes leaves the file as it was.
        if (alertpane::prompter().messageBox(text, MB_YESNO | MB_ICONWARNING) != IDYES)
            return false;
        // The dependents are held by counted references, so their kinds and names can still be
        // read while their folders let go of them.
        for (const RefPtr<ObjectFileItem> &d : std::as_const(dependents))
            mvRemoveFromFolder(d->m_kind, d->m_name);
    }
    mvRemoveFromFolder(kind, name);
    return true;
}

// ---------------------------------------------------------------------------
// Import into a vault

struct ObjectFileImp::ImportState
{
    // Objects that are settled, whether written, refused, found equal or kept as the vault has
    // them; meeting one again does nothing.
    QSet<ObjectFileItem *> visited;
    // Objects whose dependencies are being written: met again through a
    // cycle, they count as handled.
    QSet<ObjectFileItem *> inProgress;
    // The type that wrote the last object.
    ObjectFileItemType *writer = nullptr;
};

namespace {

// The replace question through the message-box library of the program's
// folder; a library or export that cannot be bound counts as Cancel.
int askReplace(const QString &name, const QString &kindName)
{
    QString error;
    PFN_giMessageBox box = alertpane::bindMessageBox(exportfile::environment().programFolder, &error);
    if (!box) {
        showError(error);
        // mhImportItem turns this into E_VONK_CANCELLED_BY_USER and the walk ends, so an object is
        // not overwritten because the question could not be shown.
        return IDCANCEL;
    }
    AlertpaneRequest request;
    request.caption = goProductCaption();
    request.text = hs::format(
        tss(62, "TS",
            QStringLiteral("The file vault already contains a different version of the object '%s' (%s)\nDo you want "
                           "to replace it with the new object?")),
        name, kindName);
    request.icon = MB_ICONWARNING;
    const std::pair<int, QString> buttons[] = {
        {IDYES, TSS_internal(6, QStringLiteral("StrWnd"), QString(), QStringLiteral("Yes"))},
        {kYesToAll, tss(85, "TS", QStringLiteral("Yes to All"))},
        {IDNO, TSS_internal(7, QStringLiteral("StrWnd"), QString(), QStringLiteral("No"))},
        {kNoToAll, tss(86, "TS", QStringLiteral("No to All"))},
        {IDCANCEL, TSS_internal(2, QStringLiteral("StrWnd"), QString(), QStringLiteral("Cancel"))},
    };
    for (const auto &[id, label] : buttons) {
        AlertpaneButton b;
        b.label = label;
        b.resultId = id;
        request.buttons.append(b);
    }
    request.defaultId = IDYES;
    return box(request);
}

} // namespace

HRESULT ObjectFileImp::mhImportToVault(VaultInfo *vault, int *options, ImportUICallback *callback)
{
    // These members report on the latest import alone, so what an earlier run left is cleared
    // first.
    m_failedItem = RefPtr<ObjectFileItem>();
    m_keptItems.clear();
    m_renamedItems.clear();
    m_writtenItems.clear();
    m_refusedItems.clear();
    // The "to all" answers are stored as bits in the options. With a caller's variable they last
    // beyond this call; with the local one they are forgotten at its end.
    int localOptions = 0;
    if (!options)
        options = &localOptions;
    // Every type of the walk learns where it begins and ends, so that it may
    // write its items at once at the end.
    QList<RefPtr<ObjectFileItemType>> types;
    QList<ObjectFileItemType *> seen;
    // One type may serve several kinds, and the seen list makes sure it is begun and ended once.
    // Kinds above kLastImportKind are not looked at, here or in the walk.
    for (ObjectFileItemTypeID kind = 0; kind <= kLastImportKind; ++kind) {
        TypeFolder *folder = mpoGetFolder(kind);
        if (folder && folder->m_type && !seen.contains(folder->m_type.get())) {
            seen.append(folder->m_type.get());
            types.append(folder->m_type);
        }
    }
    // All types are begun before the first object is imported, because a dependency may lead to
    // any of them at any time.
    for (const RefPtr<ObjectFileItemType> &type : types) {
        type->mvSetImportFile(this);
        type->mvBeginImport(vault);
    }
    HRESULT result = mhImportWalk(vault, options, callback);
    // Runs after a failed or cancelled walk too, so that each begun type is also ended.
    for (const RefPtr<ObjectFileItemType> &type : types) {
        const HRESULT ended = type->mhEndImport(vault, options);
        // The first failure is the one reported: an error from the walk is not covered by a later
        // one, while a positive result such as S_FALSE gives way to an error.
        if (FAILED(ended) && SUCCEEDED(result))
            result = ended;
        type->mvSetImportFile(nullptr);
    }
    return result;
}

HRESULT ObjectFileImp::mhImportWalk(VaultInfo *vault, int *options, ImportUICallback *callback)
{
    // One state for the whole walk, so an object imported early as a dependency is not imported
    // again when its own kind comes up.
    ImportState state;
    HRESULT result = S_OK;
    for (ObjectFileItemTypeID kind = 0; kind <= kLastImportKind; ++kind) {
        TypeFolder *folder = mpoGetFolder(kind);
        if (!folder)
            continue;
        // The folder's list may change under the modules' calls; walk a copy.
        const QList<RefPtr<ObjectFileItem>> items = folder->m_items;
        for (const RefPtr<ObjectFileItem> &item : items) {
            // Asked for each object as its turn in the walk comes. One that was already written as
            // a dependency is announced here as well, after the fact.
            if (callback && !callback->mbOnItem(item.get()))
                return E_VONK_CANCELLED_BY_USER;
            const HRESULT hr = mhImportItem(vault, item.get(), state, options);
            // The last positive code survives later plain successes: S_OK, S_FALSE, S_OK gives
            // S_FALSE. The caller thus learns that something was out of the ordinary.
            if (hr > 0)
                result = hr;
            if (hr >= 0)
                continue;
            // The one failure the user may pass over. Yes leaves out the rest of this kind and
            // goes on with the next; the code may also have come up from a dependency, and then it
            // is the dependent's kind that is cut short.
            if (hr == kNeedsLocalView) {
                const QString question = TSS_internal(
                    118, QStringLiteral("TS"), QStringLiteral("VonkInterface"),
                    QStringLiteral("This VXP file includes templates. You cannot import templates into the file vault "
                                   "until you create a local file vault view.\n\nImport the other supported "
                                   "features?"));
                if (alertpane::prompter().messageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
                    return E_VONK_CANCELLED_BY_USER;
                break; // on with the next kind
            }
            return hr;
        }
    }
    return result;
}

HRESULT ObjectFileImp::mhImportItem(VaultInfo *vault, ObjectFileItem *item, ImportState &state, int *options)
{
    // Ends cycles: if A needs B and B needs A, importing A goes to B, which meets A in progress
    // and gets S_OK. B is then written before A.
    if (state.visited.contains(item) || state.inProgress.contains(item))
        return S_OK;
    // Without a type nobody can write the object. S_FALSE is positive, so the walk goes on and the
    // result still shows it.
    TypeFolder *folder = mpoGetFolder(item->m_kind);
    if (!folder || !folder->m_type)
        return S_FALSE;
    ObjectFileItemType *type = folder->m_type.get();

    // Tested before the vault is read or the user asked, so no question is put about an object
    // that cannot be imported.
    HRESULT hr = type->mhCanImport(item, vault);
    if (FAILED(hr)) {
        m_failedItem = RefPtr<ObjectFileItem>(item);
        return hr;
    }

    // Only the writing of this object hangs on the flag: when it turns false below, the
    // dependencies are still imported. The block that follows ends before they are, so the vault's
    // copy is released and does not pile up with the depth of the recursion.
    bool write = true;
    {
        // The vault's current copy, read before any question. Only "not
        // found" means the vault lacks it; any other failure ends the import
        // rather than overwriting without a question.
        RefPtr<ExportFileDataImp> current(new ExportFileDataImp);
        hr = type->mhExportByName(item->m_name, item->m_kind, vault, current.get());
        const bool absent = hr == E_INVALIDARG || (item->m_kind == 1 && hr == E_VONK_GROUP_NOT_FOUND)
            || (item->m_kind == 2 && hr == E_VONK_VARIABLE_NOT_FOUND)
            || (item->m_kind == 17 && hr == E_VONK_INVALID_SERIAL_NUMBER_NAME);
        if (FAILED(hr) && !absent)
            return hr;
        // Null when the vault lacks the object, which is then written without a question. The
        // pointer is borrowed from the temporary document and valid only inside this block.
        ObjectFileItem *existing = current->mpoGetObjectFile()->mpoFindItem(item->m_name, item->m_kind);
        if (existing) {
            // Three cases leave the vault's copy untouched without asking: equal content, the kind
            // that is never replaced, and the skipped names.
            if (existing->mbIsSame(*item) || item->m_kind == kNeverReplacedKind || isSkippedName(item->m_name)) {
                write = false;
            } else {
                // The same action numbers as in mbMergeItem: 0 is open, 1 replaces, 2 keeps and 3
                // merges.
                int action = type->meGetImportAction(item, existing);
                if (action == 0) {
                    // Set by an earlier "to all" answer or by the caller. If both bits are set,
                    // replacing wins because it is tested first.
                    if (*options & ioReplaceAll) {
                        action = 1;
                    } else if (*options & ioKeepAll) {
                        action = 2;
                    } else {
                        switch (askReplace(item->m_name, folder->m_name)) {
                        case kYesToAll:
                            *options |= ioReplaceAll;
                            [[fallthrough]];
                        case IDYES:
                            action = 1;
                            break;
                        case kNoToAll:
                            *options |= ioKeepAll;
                            [[fallthrough]];
                        case IDNO:
                            action = 2;
                            break;
                        default:
                            return E_VONK_CANCELLED_BY_USER;
                        }
                    }
                }
                // Returns before the dependencies: an object that is not written needs none, and
                // one missing from the file is no error here. Those the file holds still get their
                // own turn in the walk.
                if (action == 2) {
                    state.visited.insert(item);
                    m_keptItems.append(RefPtr<ObjectFileItem>(item));
                    return S_OK;
                }
                if (action == 3) {
                    // The vault's copy is merged into the file's item, because that item is what
                    // gets written below. The item in the open file is changed by this.
                    hr = type->mhMerge(item, existing);
                    if (FAILED(hr))
                        return hr;
                }
            }
        }
    }

    // Dependencies first, in the order of the list.
    state.inProgress.insert(item);
    HRESULT lastPositive = S_OK;
    // A copy, so that the loop stays valid if the types' calls change the item's list.
    const QList<ObjectFileDependency> dependencies = item->m_dependencies;
    for (const ObjectFileDependency &dependency : dependencies) {
        if (gbIsPseudoDependency(dependency))
            continue;
        // The search covers this file alone. The vault is not asked whether it already holds the
        // object, so a dependency the file lacks ends the import.
        ObjectFileItem *needed = mpoFindItem(dependency.name, dependency.kind);
        if (!needed) {
            state.inProgress.remove(item);
            // Which object needs what: the kind of the missing one is named
            // by its module even when the file has no folder of that kind.
            QString kindName;
            if (TypeFolder *depFolder = mpoGetFolder(dependency.kind))
                kindName = depFolder->m_name;
            else if (ObjectFileItemType *depType = exportfile::types().value(dependency.kind, nullptr))
                kindName = depType->moGetName(dependency.kind);
            if (kindName.isEmpty())
                kindName = QString::number(dependency.kind);
            showError(QStringLiteral("Unresolved dependency during import!\n")
                      + hs::format(QStringLiteral("The object '%s' (%s) needs '%s' (%s), which the file does not "
                                                  "hold."),
                                   item->m_name, folder->m_name, dependency.name, kindName));
            m_failedItem = RefPtr<ObjectFileItem>(item);
            return E_FAIL;
        }
        // Goes through every step for the dependency too, including the question to the user. A
        // failure there also ends the import of this object, which is then not written.
        hr = mhImportItem(vault, needed, state, options);
        if (FAILED(hr)) {
            state.inProgress.remove(item);
            return hr;
        }
        // Positive codes travel up from the dependencies, so the walk sees them even when this
        // object itself goes well.
        if (hr > 0)
            lastPositive = hr;
    }
    state.inProgress.remove(item);
    // Marked before the write, so an object its type refuses is not tried again when something
    // else refers to it.
    state.visited.insert(item);

    if (write) {
        // What the last writing type gathered is stored before another type
        // writes, since this object may refer to it (a role to a group of
        // the same file); that type then gathers anew.
        if (state.writer && state.writer != type) {
            const HRESULT ended = state.writer->mhEndImport(vault, options);
            // Begun again even when the end failed, since mhImportToVault will end each type once
            // more after the walk.
            state.writer->mvBeginImport(vault);
            if (FAILED(ended))
                return ended;
        }
        state.writer = type;
        // The type reports back through these fields. Text left from an earlier import would be
        // taken for a refusal or a new name below.
        item->m_importedAs.clear();
        item->m_refusal.clear();
        item->m_leftOut.clear();
        item->m_notes.clear();
        hr = type->mhImportEx(item, vault, options);
        if (FAILED(hr)) {
            m_failedItem = RefPtr<ObjectFileItem>(item);
            return hr;
        }
        // A type that refused the object wrote nothing of it: the report
        // names it, and the walk goes on.
        if (!item->m_refusal.isEmpty()) {
            m_refusedItems.append(RefPtr<ObjectFileItem>(item));
            return lastPositive;
        }
        // A renamed object is listed twice, here and among the renamed ones. The comparison below
        // heeds case, so "Bolt" stored as "bolt" counts as renamed.
        m_writtenItems.append(RefPtr<ObjectFileItem>(item));
        if (!item->m_importedAs.isEmpty() && item->m_importedAs != item->m_name)
            m_renamedItems.append(RefPtr<ObjectFileItem>(item));
    }
    return lastPositive;
}
