#pragma once
// The records of transition conditions and transition actions (with the
// file extensions an action is limited to), and the stored condition body
// of a transition: its text with every value written as a literal of the
// vault's database, and the check of one document against it.

#include "outside/querion/spworkflow.h"

#include <QVariantList>

#include <vector>

class SpMgr;

// A condition of a transition (type 9) or of a notification (type 19).
// The values are those of the condition list the editors exchange: owner,
// key, kind (2 opens a group, 3 alone, 4 in the group), argument type,
// name, second argument, value, data type and comparison.
struct SpWfTransitionConditionInfo : SpWfObject
{
    explicit SpWfTransitionConditionInfo(long type = 9) : SpWfObject(type) {}
    long mlID = 0;
    long mlOwnerID = 0;
    long mlKey = 0;
    long mlThird = 0;
    long mlKind = 0;
    SpStr mo1;
    SpStr mo2;
    bool mbHasArgument = false;
    SpStr moArgument;
    long ml8 = 0;
    long mlComparison = 160;
    // A notification condition's group: the condition id of the
    // notifications it guards (below -1: new, numbered by the save).
    long mlConditionID = 1;
};

// An action of a transition (type 8). Ids 1 mean no variable, user or
// group; export script and task 0 mean none; the approver ids and the
// override approver (-1: none) are kept for Set variable only.
struct SpWfTransitionActionInfo : SpWfObject
{
    SpWfTransitionActionInfo() : SpWfObject(8) {}
    long mlID = 0;
    long mlOwnerID = 0;
    long mlKind = 1;
    SpStr moDescription;
    long mlVariableID = 1;
    SpStr moConfiguration;
    SpStr moValue;
    long mlUserID = 1;
    long mlGroupID = 1;
    long mlExportScriptID = 0;
    bool mbHasMessage = false;
    SpStr moMessage;
    long mlFlags = 1;
    long mlTaskID = 0;
    long mlOverrideApproverID = -1;
    std::vector<long> moApproverIDs;
};

// One file extension an action is limited to (type 14).
struct SpWfTransActExtension : SpWfObject
{
    SpWfTransActExtension() : SpWfObject(14) {}
    long mlOwnerID = 0;
    SpStr moExtension;
};

namespace querion {

// What a condition body is checked against: the document and its folder
// path, the referenced document (0: none) with its state and folder path,
// and the user who carries the transition out.
struct ConditionContext
{
    long documentId = 0;
    QString folderPath;
    long childDocumentId = 0;
    long childStateId = 0;
    QString childFolderPath;
    long userId = 0;
};

// The stored form of a condition body: every "?" of the text (the builder
// writes none inside literals) becomes the next value written as a literal
// by the database's own quoting rule. Values are texts, integers or
// decimals; anything else fails with E_INVALIDARG.
HRESULT renderConditionBody(SpMgr *mgr, const QString &sql, const QVariantList &values, QString &out);

// Whether the document passes the stored condition body of the transition
// (a transition without a body passes every document).
HRESULT testTransitionCondition(SpMgr *mgr, long transitionId, const ConditionContext &context, bool &passes);

} // namespace querion
