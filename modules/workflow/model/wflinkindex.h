#pragma once
// An index over a list of workflow objects for resolving their references
// after a load, an import or a paste: each object finds its owner, its
// parts and its neighbours by type and id without walking the whole list,
// so relinking a large workflow stays linear.

#include "modules/workflow/model/wfobject.h"

#include <unordered_map>
#include <vector>

class WfLinkIndex
{
public:
    explicit WfLinkIndex(const WorkflowObjectList &objects);

    const WorkflowObjectList &moGetList() const { return m_list; }
    // The first object of the type with the id (list order); null when none.
    WorkflowObject *mpoFind(int type, int id) const;
    // The objects of a type whose id equals the id (all of them, list order).
    const std::vector<WorkflowObject *> &moAllWithId(int type, int id) const;
    // The objects of a type that hang on an owner id (state rights by state
    // id, transition rights and role links by owner id, nodes by transition
    // id, role members by role id, components by revision number id,
    // conditions and actions by transition id), in
    // list order.
    const std::vector<WorkflowObject *> &moOwnedBy(int type, int ownerId) const;
    // Notifications and increments owned by a transition are found under
    // their type plus this offset (those of states under the type alone).
    static constexpr int kByTransition = 1000;
    // Transitions whose source or destination state id is the id.
    const std::vector<WorkflowObject *> &moTransitionsAt(int stateId) const;
    // Workflow links whose target state id is the id.
    const std::vector<WorkflowObject *> &moLinksTo(int stateId) const;
    // The revision numbers of the list (every state offers them all).
    const std::vector<WorkflowObject *> &moRevNumbers() const { return m_revNumbers; }

private:
    static long long key(int type, int id) { return (static_cast<long long>(type) << 32) ^ static_cast<unsigned>(id); }
    const WorkflowObjectList &m_list;
    std::unordered_map<long long, std::vector<WorkflowObject *>> m_byId;
    std::unordered_map<long long, std::vector<WorkflowObject *>> m_owned;
    std::unordered_map<int, std::vector<WorkflowObject *>> m_transitionsAt;
    std::unordered_map<int, std::vector<WorkflowObject *>> m_linksTo;
    std::vector<WorkflowObject *> m_revNumbers;
    std::vector<WorkflowObject *> m_none;
};
