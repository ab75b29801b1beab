/*
 * Carries a notification between its three forms: the object in the graph, the record for the data
 * layer and the entry in an archive. Records hold ids, while archives hold names for the owner,
 * folder, user, group and variable, so loading an archive looks the names up again. Owner, folder,
 * user and group names that fail the look-up wait in the pending members; mvWriteRecords tries
 * them again in the target vault and leaves the notification out if a folder, user or group still
 * fails. The owning transition is found through the graph when first needed and then cached.
 */
#include "modules/workflow/model/wfnotify.h"

#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/querion/spwfroles.h"

#include "platform/com.h"

#include <cstdlib>

namespace {
// The text an empty notification text travels as to the data layer.
const QString kEmptyText = QStringLiteral("Limn439");
} // namespace

WorkflowObjectNotification::WorkflowObjectNotification(WorkflowGraph *graph, const Values &values)
    : WorkflowObject(graph)
    , m_values(values)
{
    // The temporary id is negative and holds until mbReadRecord or a load replaces it.
    m_id = wf::miNextTemporaryId(wf::IdCounter::Notification);
}

WorkflowObjectNotification::~WorkflowObjectNotification() = default;

WorkflowObjectTransition *WorkflowObjectNotification::mpoGetTransition()
{
    if (m_values.transitionId == 0 || !m_graph)
        return nullptr;
    // The cached pointer counts only while its id still matches. This matters after mvSetValues,
    // which can change the transition id without clearing the cache. Reading the id needs a live
    // object, so mvUnlink has to drop the pointer before the transition goes away.
    if (m_transition && m_transition->miGetId() == m_values.transitionId)
        return m_transition;
    m_transition = nullptr;
    for (const RefPtr<WorkflowObject> &o : m_graph->moGetObjects()) {
        if (o->meGetType() == WfType_Transition && o->miGetId() == m_values.transitionId) {
            m_transition = static_cast<WorkflowObjectTransition *>(o.get());
            break;
        }
    }
    return m_transition;
}

bool WorkflowObjectNotification::mbReadRecord(const SpWfObject &record)
{
    // The cast below is valid only for this record type; another record is refused with the object
    // unchanged.
    if (record.mlType != WfType_Notification)
        return false;
    const auto &r = static_cast<const SpWfNotification &>(record);
    m_id = int(r.mlID);
    m_values.toStateId = int(r.mlToStateID);
    m_values.fromStateId = int(r.mlFromStateID);
    m_values.transitionId = int(r.mlTransitionID);
    m_values.owner = int(r.mlOwner);
    m_values.delayDays = int(r.mlDelayDays);
    m_values.resendDays = int(r.mlResendDays);
    m_values.flags = int(r.mlFlags);
    m_values.projectId = int(r.mlProjectID);
    m_values.userId = int(r.mlUserID);
    m_values.groupId = int(r.mlGroupID);
    m_values.variableId = int(r.mlVariableID);
    m_values.conditionId = int(r.mlConditionID);
    m_text = r.moText;
    // The cached transition belonged to the former values, so the next mpoGetTransition has to
    // search again.
    m_transition = nullptr;
    return true;
}

void WorkflowObjectNotification::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
{
    // The method is const and works on a copy: the transition's ends and the ids resolved below go
    // into the record, not into m_values.
    Values v = m_values;
    // A transition's notification goes between the transition's ends.
    if (v.transitionId != 0) {
        if (WorkflowObjectTransition *t = const_cast<WorkflowObjectNotification *>(this)->mpoGetTransition()) {
            v.fromStateId = t->miGetSourceStateId();
            v.toStateId = t->miGetDestinationStateId();
        }
    }
    // Owner 1 enters this block even when no name is pending, so that the owner can be filled in
    // from the vault.
    if (!m_pendingOwner.isEmpty() || !m_pendingProject.isEmpty() || !m_pendingUser.isEmpty()
        || !m_pendingGroup.isEmpty() || v.owner == 1) {
        // Names are resolved in the vault the workflow is saved into.
        RefPtr<WorkflowGraph> lookup(new WorkflowGraph(vault));
        WorkflowDatabase *db = lookup->mpoGetDatabase();
        bool unresolved = false;
        try {
            if (!m_pendingOwner.isEmpty())
                v.owner = db->mlGetUserIDFromLogin(m_pendingOwner);
            // An owner look-up that answers 1 or less falls back to the vault's m_userId instead
            // of dropping the notification. With owner 1, nothing pending and m_userId 12, the
            // record gets owner 12; without a vault it stays 1.
            if (v.owner <= 1 && vault)
                v.owner = int(vault->m_userId);
            if (!m_pendingProject.isEmpty()) {
                v.projectId = db->mlGetProjectID(m_pendingProject);
                // Folder 2 means no folder, so that answer counts as a failure here just as 0 or a
                // negative id does.
                unresolved = unresolved || v.projectId == 2 || v.projectId <= 0;
            }
            if (!m_pendingUser.isEmpty()) {
                v.userId = db->mlGetUserIDFromLogin(m_pendingUser);
                unresolved = unresolved || v.userId <= 1;
            }
            if (!m_pendingGroup.isEmpty()) {
                v.groupId = db->mlGetGroupID(m_pendingGroup);
                unresolved = unresolved || v.groupId <= 1;
            }
        } catch (const ComError &e) {
            // Only the invalid-name error means that a name is unknown. Any other COM error goes
            // on to the caller, so that a failed look-up is not mistaken for a missing recipient.
            // The first name that throws also ends the remaining look-ups.
            if (e.error() != E_VONK_INVALID_NAME)
                throw;
            unresolved = true;
        }
        lookup->mvClear();
        // A recipient or folder the vault does not know: the notification
        // cannot be sent and is left out of the save.
        if (unresolved)
            return;
        m_pendingOwner.clear();
        m_pendingProject.clear();
        m_pendingUser.clear();
        m_pendingGroup.clear();
    }
    // The record is handed over as a bare pointer in the list and is not freed here, so it passes
    // to whoever holds the list.
    auto *r = new SpWfNotification;
    r->mlID = m_id;
    r->mlToStateID = v.toStateId;
    r->mlFromStateID = v.fromStateId;
    r->mlTransitionID = v.transitionId;
    r->mlOwner = v.owner;
    r->mlDelayDays = v.delayDays;
    r->mlResendDays = v.resendDays;
    r->mlFlags = v.flags;
    r->mlProjectID = v.projectId;
    r->mlUserID = v.userId;
    r->mlGroupID = v.groupId;
    r->mlVariableID = v.variableId;
    r->mlConditionID = v.conditionId;
    r->moText = m_text.isEmpty() ? kEmptyText : m_text;
    records.push_back(r);
}

void WorkflowObjectNotification::mvSerialize(WfArchive &ar)
{
    // Without a graph there is no database: storing then writes the pending names, and loading
    // leaves the names pending.
    WorkflowDatabase *db = m_graph ? m_graph->mpoGetDatabase() : nullptr;
    if (ar.mbIsStoring()) {
        // An export file carries a transition's notification only when it
        // carries the transition.
        if (ar.mbHasDependencies() && m_values.transitionId > 0) {
            // This test has to come before the base class writes anything, because the early
            // return must leave no partial entry in the archive.
            WorkflowObjectTransition *t = mpoGetTransition();
            if (!t || !t->mbCanBeExported())
                return;
        }
        WorkflowObject::mvSerialize(ar);
        const QString owner = db ? db->moGetUserName(m_values.owner) : QString();
        // Folder 2 stands for none, so its path is not looked up and the pending name, if there is
        // one, is written instead.
        const QString project = db && m_values.projectId != 2 ? db->moGetProjectPath(m_values.projectId) : QString();
        const QString user = db ? db->moGetUserName(m_values.userId) : QString();
        const QString group = db ? db->moGetGroupName(m_values.groupId) : QString();
        const QString variable = db ? db->moGetVariableName(m_values.variableId) : QString();
        ar.mvWriteInt32(m_values.toStateId);
        ar.mvWriteInt32(m_values.fromStateId);
        ar.mvWriteInt32(m_values.flags);
        // The flags fill two slots. Loading reads and drops the second, so both writes are needed
        // for the following fields to line up.
        ar.mvWriteInt32(m_values.flags);
        // A name found through the id wins over the pending one. A name that never resolved is
        // written back as it was read and so survives being loaded and stored again.
        ar.mvWriteText(owner.isEmpty() ? m_pendingOwner : owner);
        ar.mvWriteText(project.isEmpty() ? m_pendingProject : project);
        ar.mvWriteText(user.isEmpty() ? m_pendingUser : user);
        ar.mvWriteText(group.isEmpty() ? m_pendingGroup : group);
        ar.mvWriteInt32(m_values.transitionId);
        ar.mvWriteInt32(m_values.delayDays);
        ar.mvWriteInt32(m_values.resendDays);
        ar.mvWriteText(variable);
        ar.mvWriteInt32(m_values.conditionId);
        ar.mvWriteText(m_text);
        ar.mvAddDependency(1, group);
        if (m_values.userId != 2)
            ar.mvAddDependency(0, user);
        ar.mvAddDependency(2, variable);
        return;
    }
    WorkflowObject::mvSerialize(ar);
    const int version = ar.miVersion();
    m_values.toStateId = ar.miReadInt32();
    m_values.fromStateId = ar.miReadInt32();
    m_values.flags = ar.miReadInt32();
    ar.miReadInt32(); // the second copy of the flags
    const QString owner = ar.moReadText();
    const QString project = ar.moReadText();
    const QString user = ar.moReadText();
    const QString group = ar.moReadText();
    // A failed read stops here, before the pending names are replaced or a look-up is made.
    if (!ar.mbOk())
        return;
    m_pendingOwner.clear();
    m_pendingProject.clear();
    m_pendingUser.clear();
    m_pendingGroup.clear();
    // Without a vault the names take the temporary (negative) ids the
    // look-up gives them, so they are shown and written back by name; a
    // vault answers 1 (or 2 for a folder) for a name it does not know.
    const bool temporary = db && !db->mpoGetVault();
    // The second argument is the id that means nothing was found. For a user, 1 is unknown and 5
    // is known; -4 is known only when there is no vault, where negative ids come from the look-up
    // itself.
    const auto known = [temporary](int id, int none) { return id > none || (temporary && id < 0); };
    m_values.owner = db ? db->mlGetUserIDFromLogin(owner) : 1;
    // Unlike the fields below, the owner keeps the look-up's answer; mvWriteRecords replaces it
    // from the pending name.
    if (!known(m_values.owner, 1))
        m_pendingOwner = owner;
    m_values.projectId = db ? db->mlGetProjectID(project) : 2;
    // Folder 2 needs its own test, since it would pass as a known id above 0.
    if (m_values.projectId == 2 || !known(m_values.projectId, 0)) {
        m_pendingProject = project;
        m_values.projectId = 2;
    }
    m_values.userId = db ? db->mlGetUserIDFromLogin(user) : 1;
    if (!known(m_values.userId, 1)) {
        m_pendingUser = user;
        m_values.userId = 1;
    }
    m_values.groupId = db ? db->mlGetGroupID(group) : 1;
    if (!known(m_values.groupId, 1)) {
        m_pendingGroup = group;
        m_values.groupId = 1;
    }
    m_values.variableId = 0;
    // Fields were added at the end by version, so the reads must keep this order. A version 9
    // archive supplies the transition and the delays, but no variable, condition or text.
    if (version >= 2)
        m_values.transitionId = ar.miReadInt32();
    if (version >= 8) {
        m_values.delayDays = ar.miReadInt32();
        m_values.resendDays = ar.miReadInt32();
    }
    if (version >= 15) {
        const QString variable = ar.moReadText();
        m_values.variableId = variable.isEmpty() || !db ? 1 : db->mlGetVariableID(variable, 0);
        m_values.conditionId = ar.miReadInt32();
        m_text = ar.moReadText();
    }
    // Ids of objects read with the notification were negated.
    if (m_values.toStateId >= 3)
        m_values.toStateId = -m_values.toStateId;
    if (m_values.fromStateId >= 3)
        m_values.fromStateId = -m_values.fromStateId;
    // Transition 0 must stay 0, since it marks a state's notification.
    if (m_values.transitionId >= 2)
        m_values.transitionId = -m_values.transitionId;
    m_values.conditionId = -std::abs(m_values.conditionId);
    m_transition = nullptr;
}
