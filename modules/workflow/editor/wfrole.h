#pragma once
// Workflow roles in export files: the transient node that writes a role of
// the vault into an export file and adds a role read from one to a vault,
// the role's data block, and the item type (kind 27) that hands roles to
// the shell's export files.

#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/objectfile.h"

#include "platform/lst.h"
#include "platform/refobj.h"

#include <QByteArray>

#include <memory>

struct SpWfRole;
struct SpWfRoleMember;

namespace wfed {
inline constexpr GUID CLSID_RoleNode = GUID::literal("{1F9C0B3A-4D78-4258-9433-3706AD79055B}");
}

// A role with its members, as an export file carries it. Never shown in
// the tree.
class AdminNodeRole : public AdminNodeImp
{
public:
    // An empty node, filled by mhReadBlock (an import).
    AdminNodeRole();
    // Takes over the role and every member record of the list (the list's
    // own nodes stay with the caller, which should empty it) and holds a
    // reference to the vault.
    AdminNodeRole(SpWfRole *role, const Lst<SpWfRoleMember *> &members, VaultInfo *vault);
    ~AdminNodeRole() override;

    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return wfed::CLSID_RoleNode; }
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    // Adds the role as an item of kind 27 to the export document.
    HRESULT mhExport(ExportFileDocument *doc) override;
    // Adds the role to the vault unless a role of its name is there.
    HRESULT mhImport(VaultInfo *vault);

    // The role data block: version 0, the name, the member count, then per
    // member the group flag (one byte), its name and its second text.
    QByteArray moWriteBlock() const;
    // Reads a role data block into the node; E_VONK_IO_ERROR when it is
    // truncated or malformed (the node then holds nothing).
    HRESULT mhReadBlock(const QByteArray &data);

    const SpWfRole *mpoGetRole() const { return m_role.get(); }
    const Lst<SpWfRoleMember *> &moGetMembers() const { return m_members; }

private:
    void mvClear();

    RefPtr<VaultInfo> m_vault;
    std::unique_ptr<SpWfRole> m_role;
    Lst<SpWfRoleMember *> m_members; // owned
};

// Roles of export files (kind 27): exported by name from a vault, imported
// into one; they open no node of their own.
class WorkflowRoleItemType : public ObjectFileItemType
{
public:
    static constexpr ObjectFileItemTypeID kKind = 27;

    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override;
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override;
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *, VaultInfo *) override { return S_OK; }
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhCreateNode(ObjectFileItem *, ObjectFile *, VaultInfo *, AdminNode **node) override
    {
        if (node)
            *node = nullptr;
        return E_NOTIMPL;
    }
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }
};
