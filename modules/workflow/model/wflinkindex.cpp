/*
 * Walks a list of workflow objects once and files bare pointers to them in hash maps, so that ids,
 * owners, transition ends and link targets are answered by a look-up instead of a scan. All
 * filling happens in the constructor and the finders only read, so an object whose id or owner
 * changes later stays under its old key. The list is held by reference, so it and its objects must
 * outlive the index.
 */
#include "modules/workflow/model/wflinkindex.h"

#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wftransition.h"

WfLinkIndex::WfLinkIndex(const WorkflowObjectList &objects) : m_list(objects)
{
    for (const RefPtr<WorkflowObject> &ref : objects) {
        WorkflowObject *o = ref.get();
        const int type = o->meGetType();
        // The key holds the type in its upper 32 bits and the id, cast to unsigned, in the lower
        // ones. Without that cast a negative temporary id would spill into the type: type 3 with
        // id -1 gives 0x3FFFFFFFF.
        m_byId[key(type, o->miGetId())].push_back(o);
        switch (type) {
        case WfType_StatusRight:
            m_owned[key(type, static_cast<WorkflowObjectStatusRight *>(o)->miGetStateId())].push_back(o);
            break;
        case WfType_TransRight:
            m_owned[key(type, static_cast<WorkflowObjectTransRight *>(o)->miGetOwnerId())].push_back(o);
            break;
        case WfType_TrRoleInfo:
            m_owned[key(type, static_cast<WorkflowObjectTrRoleInfo *>(o)->miGetOwnerId())].push_back(o);
            break;
        case WfType_RoleMember:
            m_owned[key(type, static_cast<WorkflowObjectRoleMember *>(o)->miGetRoleId())].push_back(o);
            break;
        case WfType_RevNumGen:
            m_owned[key(type, static_cast<WorkflowObjectRevNumGen *>(o)->miGetRevNumberId())].push_back(o);
            break;
        case WfType_Notification: {
            const auto *n = static_cast<WorkflowObjectNotification *>(o);
            // State 7 and transition 7 can both exist, so the offset on the type keeps their
            // notifications in separate vectors.
            if (n->mbIsStateNotification())
                m_owned[key(type, n->moGetValues().toStateId)].push_back(o);
            else
                m_owned[key(type + kByTransition, n->moGetValues().transitionId)].push_back(o);
            break;
        }
        case WfType_RevInc: {
            const auto *inc = static_cast<WorkflowObjectRevInc *>(o);
            // The transition wins when both ids are set. An increment with neither gets no owner
            // entry and is found by its own id only.
            if (inc->miGetTransitionId() != 0)
                m_owned[key(type + kByTransition, inc->miGetTransitionId())].push_back(o);
            else if (inc->miGetStateId() != 0)
                m_owned[key(type, inc->miGetStateId())].push_back(o);
            break;
        }
        case WfType_Node:
            m_owned[key(type, static_cast<WorkflowObjectNode *>(o)->miGetTransitionId())].push_back(o);
            break;
        case WfType_TransCond:
        case WfType_NotifCond:
            m_owned[key(type, static_cast<WorkflowObjectTransCond *>(o)->miGetTransitionId())].push_back(o);
            break;
        case WfType_TransAct:
            m_owned[key(type, static_cast<WorkflowObjectTransAct *>(o)->miGetOwnerId())].push_back(o);
            break;
        case WfType_Transition: {
            auto *t = static_cast<WorkflowObjectTransition *>(o);
            m_transitionsAt[t->miGetSourceStateId()].push_back(o);
            // A transition that loops from state 4 back to state 4 is filed once, or
            // moTransitionsAt(4) would return it twice.
            if (t->miGetDestinationStateId() != t->miGetSourceStateId())
                m_transitionsAt[t->miGetDestinationStateId()].push_back(o);
            break;
        }
        case WfType_RevNumber:
            m_revNumbers.push_back(o);
            break;
        case WfType_Link:
            m_linksTo[static_cast<WorkflowObjectLink *>(o)->miGetStateId()].push_back(o);
            break;
        default:
            break;
        }
    }
}

WorkflowObject *WfLinkIndex::mpoFind(int type, int id) const
{
    // Uses find because operator[] would insert an empty entry for a miss and cannot be called on
    // a const map.
    const auto it = m_byId.find(key(type, id));
    return it == m_byId.end() || it->second.empty() ? nullptr : it->second.front();
}

const std::vector<WorkflowObject *> &WfLinkIndex::moAllWithId(int type, int id) const
{
    const auto it = m_byId.find(key(type, id));
    return it == m_byId.end() ? m_none : it->second;
}

const std::vector<WorkflowObject *> &WfLinkIndex::moOwnedBy(int type, int ownerId) const
{
    const auto it = m_owned.find(key(type, ownerId));
    // A miss returns the shared empty vector, so callers can loop over the result without a test.
    return it == m_owned.end() ? m_none : it->second;
}

const std::vector<WorkflowObject *> &WfLinkIndex::moTransitionsAt(int stateId) const
{
    const auto it = m_transitionsAt.find(stateId);
    return it == m_transitionsAt.end() ? m_none : it->second;
}

const std::vector<WorkflowObject *> &WfLinkIndex::moLinksTo(int stateId) const
{
    const auto it = m_linksTo.find(stateId);
    return it == m_linksTo.end() ? m_none : it->second;
}
