#pragma once
// The further interfaces of the users module's nodes that the shell reads
// and sets. A node that has one answers it in AdminNode::mhQueryInterface
// with S_OK and a pointer into itself that needs no release (ids in
// shellids.h). Modules implement them; the shell only asks for them.

#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/shellids.h"

#include "platform/guid.h"
#include "platform/hresult.h"

// The users-and-groups root node of the users module.
class IGroupsAndUsersNode
{
public:
    virtual void mvSetSyncState(int state) = 0;
    // Whether a directory synchronisation is in progress (asks the vault).
    virtual bool mbIsSyncInProgress() = 0;
    // Whether the node's synchronisation is watched.
    virtual bool mbIsSyncWatched() = 0;

protected:
    ~IGroupsAndUsersNode() = default;
};

// The users list node: two flags the shell reads and sets.
class IAdminNodeUsers
{
public:
    virtual bool &mbReloadRequested() = 0;
    virtual bool &mbListedOnce() = 0;

protected:
    ~IAdminNodeUsers() = default;
};

// The node's interface of that id, null when it has none.
template <typename T> T *queryShellInterface(AdminNode *node, const GUID &iid)
{
    void *out = nullptr;
    if (!node || FAILED(node->mhQueryInterface(iid, &out)))
        return nullptr;
    return static_cast<T *>(out);
}
