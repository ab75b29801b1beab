#pragma once
// Class ids of the node classes the shell treats specially, and the ids of
// the further interfaces it asks of nodes with AdminNode::mhQueryInterface.
// A node that has one of these interfaces answers it with S_OK and a pointer
// into itself that needs no release; the interfaces are declared by the code
// that owns the node class.

#include "platform/guid.h"

namespace hs::ids {

// Class ids (AdminNode::moGetClassID).
inline constexpr GUID CLSID_RootNode = GUID::literal("{98684312-E4EC-4BB2-900C-FE03287F838B}");
inline constexpr GUID CLSID_ServerNode = GUID::literal("{68F30B8D-39B0-44FA-AF76-A4D9B290AAAF}");
inline constexpr GUID CLSID_VaultNode = GUID::literal("{0D2F82F8-7228-463B-A57B-6071EE069AD2}");
inline constexpr GUID CLSID_GroupsAndUsersNode = GUID::literal("{403BF22B-FE11-4342-96C2-D2F19F653F5A}");
inline constexpr GUID CLSID_ArchivedWorkflowNode = GUID::literal("{F8E2F192-7401-463D-83BE-FB20E998528E}");
// The task root node, whose children keep their listed order.
inline constexpr GUID CLSID_TaskRootNode = GUID::literal("{8B501FA5-F596-4D35-BCBA-CE789B6042D4}");
// The work monitor node: it has a view but no place in the tree.
inline constexpr GUID CLSID_WorkMonitorNode = GUID::literal("{C68C29F3-6FAC-48D0-B663-9EB7001201A1}");

// Interface ids (AdminNode::mhQueryInterface).
// IServerNode: the archive-server node's second interface.
inline constexpr GUID IID_IServerNode = GUID::literal("{3F977E27-2658-4095-B845-337F53DD516C}");
// IVaultNode: the vault node's second interface.
inline constexpr GUID IID_IVaultNode = GUID::literal("{B0854581-2080-47D7-8DC7-BAE9A227C51E}");
// IGroupsAndUsersNode: the users-and-groups root node's synchronisation state.
inline constexpr GUID IID_IGroupsAndUsersNode = GUID::literal("{C07D8EB0-EE9A-4C1F-9741-A4D61D7D54FA}");
// IAdminNodeUsers: the users list node's reload and listed-once flags.
inline constexpr GUID IID_IAdminNodeUsers = GUID::literal("{B3F54250-9195-4D6A-902C-55DCEF9E7148}");
// IExportDocumentNode: a node that writes its changes into an export
// document (every default node answers it).
inline constexpr GUID IID_IExportDocumentNode = GUID::literal("{7E0D3A52-8F61-4C2B-9B4E-5D1A6C3F2E90}");
// IWorkMonitorNode: the work monitor node.
inline constexpr GUID IID_IWorkMonitorNode = GUID::literal("{49A43267-1DBF-4DFD-B2FD-01C34EA6C308}");

} // namespace hs::ids
