/*
 * Carries workflow roles between a vault and export files. On export, WorkflowRoleItemType finds
 * the role by name, loads its members and hands both to a short-lived AdminNodeRole, which writes
 * them into a data block and adds that to the document together with the members as dependencies.
 * On import the path runs back: an empty node reads the block, and a role that was read whole is
 * then added to the vault. In between the node owns the role and member records, so its end frees
 * them. Members travel by kind and name, not by their ids in the vault.
 */
#include "modules/workflow/editor/wfrole.h"

#include "modules/workflow/editor/wfcommon.h"

#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spwfroles.h"
#include "outside/querion/spworkflow.h"

#include "platform/hresult_codes.h"

#include <new>

namespace {

constexpr WfIconID kRoleIcon = WfIconID(168);
const QString kRoleIconName = QStringLiteral("PNG_DYMPARAM_OK");

// The vault's second data-access manager's workflow area, as export and
// import of roles use it; null when the vault is not logged in.
SpWorkflow *roleArea(VaultInfo *vault)
{
    SpMgr *mgr = wfed::spMgr(vault, 1);
    return mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
}

// Export and import both compare through this, so "Checkers" and "CHECKERS" are one role when
// looking it up as well as when checking for a duplicate.
bool sameRoleName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

// ---------------------------------------------------------------- AdminNodeRole

AdminNodeRole::AdminNodeRole() = default;

AdminNodeRole::AdminNodeRole(SpWfRole *role, const Lst<SpWfRoleMember *> &members, VaultInfo *vault)
    : m_vault(vault)
    , m_role(role)
{
    m_members.AddTail(members);
}

AdminNodeRole::~AdminNodeRole() { mvClear(); }

// Leaves the node as the default constructor made it, so it can be filled again. The destructor
// and the start of every read depend on it to free the members, which the list holds as bare
// pointers.
void AdminNodeRole::mvClear()
{
    // GetNext moves p on before the record is deleted; the list then holds dangling pointers until
    // RemoveAll.
    for (LstPos p = m_members.GetHeadPosition(); p;)
        delete m_members.GetNext(p);
    m_members.RemoveAll();
    m_role.reset();
}

QString AdminNodeRole::moGetName(NameType) const { return m_role ? QString(m_role->moName) : QString(); }

WfIconID AdminNodeRole::meGetIcon(IconType) { return kRoleIcon; }

QIcon AdminNodeRole::mhGetIcon(IconType) { return wfed::namedIcon(kRoleIconName); }

QByteArray AdminNodeRole::moWriteBlock() const
{
    QByteArray data;
    hs::ArchiveWriter ar(&data);
    ar.writeInt32(0);
    ar.writeString(m_role ? QString(m_role->moName) : QString());
    // The reader takes exactly this many entries, so the count must match what the loop below
    // writes.
    ar.writeInt32(std::int32_t(m_members.GetCount()));
    for (LstPos p = m_members.GetHeadPosition(); p;) {
        const SpWfRoleMember *m = m_members.GetNext(p);
        // The id itself is not written, just whether it is a group's: a group id of 57 gives 1, a
        // group id of 0 gives 0 and means a user.
        ar.writeUInt8(m->mlGroupID != 0 ? 1 : 0);
        ar.writeString(m->moName);
        ar.writeString(m->moSecondName);
    }
    return data;
}

HRESULT AdminNodeRole::mhReadBlock(const QByteArray &data)
{
    // Emptied before the first check, so a failed read cannot leave the previous role in the node.
    mvClear();
    hs::ArchiveReader ar(data);
    std::int32_t version = 0, count = 0;
    QString name;
    // The fields must be read in the order moWriteBlock wrote them. A count of 0 is accepted and
    // gives a role without members; a negative one is refused.
    if (!ar.readInt32(version) || !ar.readString(name) || !ar.readInt32(count) || count < 0)
        return E_VONK_IO_ERROR;
    try {
        // Role and members are built in locals and reach the node only after the last entry has
        // been read.
        auto role = std::make_unique<SpWfRole>();
        role->moName = name;
        Lst<SpWfRoleMember *> members;
        // Entries are read one at a time: a count larger than the block
        // holds ends at the first missing entry, before anything is kept.
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint8_t group = 0;
            QString memberName, second;
            if (!ar.readUInt8(group) || !ar.readString(memberName) || !ar.readString(second)) {
                // The local list does not own its records, so they are deleted by hand; the role
                // goes with its unique_ptr.
                for (LstPos p = members.GetHeadPosition(); p;)
                    delete members.GetNext(p);
                return E_VONK_IO_ERROR;
            }
            auto *m = new SpWfRoleMember;
            // The block carries no ids: 1 only says which kind the member is.
            m->mlUserID = 0;
            m->mlGroupID = 0;
            // Flag 1 gives group id 1 and user id 0, flag 0 the reverse. Writing the node out
            // again therefore yields the same flag.
            if (group != 0)
                m->mlGroupID = 1;
            else
                m->mlUserID = 1;
            m->moName = memberName;
            m->moSecondName = second;
            members.AddTail(m);
        }
        m_role = std::move(role);
        m_members.AddTail(members);
    } catch (const std::bad_alloc &) {
        mvClear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT AdminNodeRole::mhExport(ExportFileDocument *doc)
{
    if (!doc || !m_role)
        return E_INVALIDARG;
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = WorkflowRoleItemType::kKind;
    item->m_name = m_role->moName;
    item->m_version = 5;
    for (LstPos p = m_members.GetHeadPosition(); p;) {
        const SpWfRoleMember *m = m_members.GetNext(p);
        // A user carol and a group Checkers become the dependencies {0, carol} and {1, Checkers},
        // using the same kind test as the data block.
        item->m_dependencies.append(ObjectFileDependency {m->mlGroupID != 0 ? 1 : 0, m->moName});
    }
    try {
        item->m_data = moWriteBlock();
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return doc->mhAddItem(item.get(), m_vault.get());
}

HRESULT AdminNodeRole::mhImport(VaultInfo *vault)
{
    if (!m_role)
        return E_INVALIDARG;
    SpWorkflow *area = roleArea(vault);
    if (!area)
        return E_VONK_DATABASE_ACCESS;
    AutoLst<SpWfRole> roles;
    HRESULT hr = area->mhGetRoles(roles);
    if (FAILED(hr))
        return hr;
    // Role names are unique in a vault without regard to case: a role of
    // the name is this role, and stays as it is.
    for (LstPos p = roles.GetHeadPosition(); p;)
        if (sameRoleName(roles.GetNext(p)->moName, m_role->moName))
            return S_OK;
    hr = area->mhAddNewRole(*m_role, m_members);
    // Other success codes are folded into S_OK, the same answer as for a role that was already
    // there.
    return FAILED(hr) ? hr : S_OK;
}

// ---------------------------------------------------------------- WorkflowRoleItemType

void WorkflowRoleItemType::mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) { kinds.append(kKind); }

QString WorkflowRoleItemType::moGetName(ObjectFileItemTypeID) { return wfed::text(160, QStringLiteral("Role")); }

QIcon WorkflowRoleItemType::mhGetIcon(ObjectFileItemTypeID) { return wfed::namedIcon(kRoleIconName); }

QString WorkflowRoleItemType::moGetPluralName(ObjectFileItemTypeID) { return wfed::text(150, QStringLiteral("Roles")); }

QIcon WorkflowRoleItemType::mhGetFolderIcon(ObjectFileItemTypeID) { return wfed::namedIcon(kRoleIconName); }

HRESULT WorkflowRoleItemType::mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                                             ExportFileDocument *doc)
{
    if (kind != kKind)
        return E_INVALIDARG;
    // Without a vault there is nothing to look the name up in: this counts as success and adds no
    // item.
    if (!vault)
        return S_OK;
    SpWorkflow *area = roleArea(vault);
    if (!area)
        return E_VONK_DATABASE_ACCESS;
    AutoLst<SpWfRole> roles;
    HRESULT hr = area->mhGetRoles(roles);
    if (FAILED(hr))
        return hr;
    SpWfRole *found = nullptr;
    for (LstPos p = roles.GetHeadPosition(); p && !found;) {
        SpWfRole *role = roles.GetNext(p);
        if (sameRoleName(role->moName, name))
            found = role;
    }
    if (!found)
        return E_INVALIDARG;
    Lst<SpWfRoleMember *> members;
    hr = area->mhGetRoleMembers(found->mlID, members);
    if (FAILED(hr)) {
        // A failed call may have filled part of the list, and no node owns these records yet.
        for (LstPos p = members.GetHeadPosition(); p;)
            delete members.GetNext(p);
        return hr;
    }
    // The node takes the role record over: it leaves the list of roles.
    roles.RemoveAt(roles.Find(found));
    auto *node = new AdminNodeRole(found, members, vault);
    // The reference keeps the node alive through the export; giving it back lets the node go, and
    // the role and members with it.
    node->mlAddRef();
    hr = node->mhExport(doc);
    node->mlRelease();
    return hr;
}

HRESULT WorkflowRoleItemType::mhImport(ObjectFileItem *item, VaultInfo *vault)
{
    if (!item)
        return E_INVALIDARG;
    auto *node = new AdminNodeRole;
    node->mlAddRef();
    HRESULT hr = node->mhReadBlock(item->m_data);
    // After a failed read the node has no role, so the read error is passed on instead of the
    // E_INVALIDARG that mhImport would give.
    if (SUCCEEDED(hr))
        hr = node->mhImport(vault);
    node->mlRelease();
    return hr;
}
