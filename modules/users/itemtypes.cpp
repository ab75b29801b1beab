/*
 * Carries users and groups between a vault and an export file. Export looks a name up, wraps the
 * record in a temporary node and lets the node write itself into the document. Import goes the
 * other way: mhCreateNode builds a node from the file's item, and mhImportEx has that node write
 * itself into the vault. The file given to mvSetImportFile also affects export, since a user that
 * file holds without a language is exported without one. A batch of imports stands between
 * mvBeginImport and mhEndImport.
 */
#include "modules/users/itemtypes.h"

#include "modules/users/nodes.h"
#include "modules/users/pxcommon.h"
#include "modules/users/userexport.h"
#include "modules/users/usersview.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"

#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

using namespace peoplex;

// Kind 1 is a group and kind 0 a user; groups are listed first.
void ObjectFileItemTypeImp::mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) { kinds << 1 << 0; }

QString ObjectFileItemTypeImp::moGetName(ObjectFileItemTypeID kind)
{
    return kind == 1 ? text(3, QStringLiteral("Group")) : text(2, QStringLiteral("User"));
}

QIcon ObjectFileItemTypeImp::mhGetIcon(ObjectFileItemTypeID kind) { return groupOrUserIcon(kind != 0); }

QString ObjectFileItemTypeImp::moGetPluralName(ObjectFileItemTypeID kind)
{
    return kind == 1 ? text(1, QStringLiteral("Groups")) : text(6, QStringLiteral("Users"));
}

QIcon ObjectFileItemTypeImp::mhGetFolderIcon(ObjectFileItemTypeID kind) { return groupOrUserIcon(kind == 1); }

// Tries the cheap answers first: a name known to be new fails at once, then a record of the export
// walk is used, and only then is the vault searched. The name must match exactly one record. With
// two matches, for instance, the search succeeds but the result is turned into an error and
// nothing is exported.
HRESULT ObjectFileItemTypeImp::mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                                              ExportFileDocument *doc)
{
    if (kind != 0 && kind != 1)
        return E_INVALIDARG;
    SpUserMgr *users = peoplex::userMgr(vault);
    if (!users)
        return E_POINTER;
    if (kind == 0) {
        // In an import walk a login the vault does not hold is known without
        // a look-up.
        if (gbImportedUserIsNew(vault, name))
            return E_INVALIDARG;
        // The copy an import compares with the file's user: what the file's
        // user does not carry (a language) is left out of it.
        const bool withoutLanguage = mbFileUserLacksLanguage(name);
        // When gbExportWalkRecord returns true, the outcome is in walk, even if that is a failure,
        // and no search follows.
        HRESULT walk = S_OK;
        if (gbExportWalkRecord(vault, 0, name, doc, walk, withoutLanguage))
            return walk;
        gvCountExportVaultReads(1);
        Lst<SpUmUser *> found;
        HRESULT hr = users->mhGetUsers(found, true, 0, name, 0, 0);
        if (SUCCEEDED(hr) && found.GetCount() == 1) {
            auto *node = new AdminNodeUser;
            node->mlAddRef();
            node->mbInitFromUser(vault, found.GetHead(), true, nullptr);
            // Has to be in place before mhExport and lasts to the end of this block, so it is gone
            // before the loop below releases the user it refers to.
            const LanguageLeftOut leftOut(found.GetHead(), withoutLanguage);
            hr = node->mhExport(doc);
            node->mlRelease();
        } else if (SUCCEEDED(hr)) {
            hr = E_INVALIDARG;
        }
        // Runs on every outcome of the search, so that surplus matches are released too.
        for (SpUmUser *u : found)
            u->Release();
        return hr;
    }
    // The same for a group name the vault does not hold.
    if (gbImportedGroupIsNew(vault, name))
        return E_VONK_GROUP_NOT_FOUND;
    HRESULT walk = S_OK;
    if (gbExportWalkRecord(vault, 1, name, doc, walk))
        return walk;
    gvCountExportVaultReads(1);
    Lst<SpUmUserGroup *> found;
    HRESULT hr = users->mhGetGroups(found, 0, name, 0, 0);
    if (SUCCEEDED(hr) && found.GetCount() == 1) {
        auto *node = new AdminNodeGroup;
        node->mlAddRef();
        node->mvInit(vault, found.GetHead(), true);
        hr = node->mhExport(doc);
        node->mlRelease();
    } else if (SUCCEEDED(hr)) {
        hr = E_VONK_GROUP_NOT_FOUND;
    }
    for (SpUmUserGroup *g : found)
        g->Release();
    return hr;
}

HRESULT ObjectFileItemTypeImp::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return vault && vault->mbHasRight(kRightUsersAndGroups) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT ObjectFileItemTypeImp::mhImport(ObjectFileItem *item, VaultInfo *vault)
{
    // The options start at 0 and whatever the import changes in them is dropped; call mhImportEx
    // to keep them.
    int options = 0;
    return mhImportEx(item, vault, &options);
}

// On success the caller gets the node with one reference and must release it. On failure *node is
// left untouched.
HRESULT ObjectFileItemTypeImp::mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *, AdminNode **node)
{
    if (!item || (item->m_kind != 0 && item->m_kind != 1))
        return E_INVALIDARG;
    if (!node)
        return E_POINTER;
    // The node belongs to no vault: it shows the item of the export file.
    if (item->m_kind == 0) {
        auto *user = new AdminNodeUser;
        user->mlAddRef();
        const HRESULT hr = user->mhReadItem(item);
        if (FAILED(hr)) {
            user->mlRelease();
            return hr;
        }
        *node = user;
        return S_OK;
    }
    auto *group = new AdminNodeGroup;
    group->mlAddRef();
    const HRESULT hr = group->mhReadFromItem(*item);
    if (FAILED(hr)) {
        group->mlRelease();
        return hr;
    }
    *node = group;
    return S_OK;
}

HRESULT ObjectFileItemTypeImp::mhMerge(ObjectFileItem *, ObjectFileItem *) { return E_NOTIMPL; }

HRESULT ObjectFileItemTypeImp::mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *options)
{
    if (!vault || !vault->mbHasRight(kRightUsersAndGroups))
        return E_VONK_PERMISSION_DENIED;
    if (!item || (item->m_kind != 0 && item->m_kind != 1))
        return E_INVALIDARG;
    AdminNode *node = nullptr;
    HRESULT hr = mhCreateNode(item, nullptr, vault, &node);
    if (FAILED(hr))
        return hr;
    // The casts hold because mhCreateNode picks the node class by the same m_kind.
    if (item->m_kind == 1)
        hr = static_cast<AdminNodeGroup *>(node)->mhImport(vault);
    else
        hr = static_cast<AdminNodeUser *>(node)->mhImport(vault, options);
    // A membership of a group that neither the file nor the vault holds is
    // dropped: the import's report names it.
    if (item->m_kind == 0 && hr == S_OK) {
        // Reached only on exactly S_OK; another success code such as S_FALSE adds no lines to the
        // item.
        for (const QString &group : static_cast<AdminNodeUser *>(node)->moGetDroppedGroups())
            item->m_leftOut << QStringLiteral("Neither the file nor the vault holds the group '%1': the user '%2' is "
                                              "not made a member of it.")
                                   .arg(group, item->m_name);
    }
    // Must come after the loop above, which still reads the dropped groups from the node.
    node->mlRelease();
    return hr;
}

void ObjectFileItemTypeImp::mvSetImportFile(ObjectFile *file) { m_importFile = file; }

// False also when no import file is set or the file has no such user, so an ordinary export keeps
// the language.
bool ObjectFileItemTypeImp::mbFileUserLacksLanguage(const QString &login) const
{
    ObjectFileItem *item = m_importFile ? m_importFile->mpoFindItem(login, 0) : nullptr;
    return item && !gbUserBlockHasLanguage(item->m_data, item->m_version);
}

void ObjectFileItemTypeImp::mvBeginImport(VaultInfo *vault)
{
    if (vault)
        peoplex::gvBeginUserImportBatch(vault);
}

HRESULT ObjectFileItemTypeImp::mhEndImport(VaultInfo *vault, int *options)
{
    // A failure is kept for the caller and does not stop the views from reloading.
    const HRESULT hr = peoplex::ghEndUserImportBatch(vault, options);
    // The open lists of users and groups show what the vault now holds.
    UsersViewDlg::svReloadOpenViews(vault);
    return hr;
}
