#pragma once
// What makes a vault's view its own: a title that names the vault and an
// identity that holds only within one vault, so that the same object of
// another vault opens a window of its own.

#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/vaultinfo.h"

#include <QString>

namespace vaultwindow {

// The full name of a vault's view names the vault ("Task List - Demo"); the
// other name types, and a view without a vault, are the plain name.
inline QString titled(AdminNode::NameType type, const QString &name, const VaultInfo *vault)
{
    return type == AdminNode::ntFullName && vault ? name + QStringLiteral(" - ") + vault->m_vaultName : name;
}

// The default identity (class and full name) within the same vault.
inline bool isSameNodeOfVault(AdminNodeImp &node, AdminNode *other)
{
    return node.AdminNodeImp::mbIsSameNode(other)
        && (other == &node || VaultInfo::mbIsSameVault(other->mpoVaultInfo(), node.mpoVaultInfo()));
}

} // namespace vaultwindow
