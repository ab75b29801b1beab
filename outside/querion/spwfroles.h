#pragma once
// The workflow records that hang on states and transitions beyond their
// rights: roles and their members, notifications, revision-counter
// increments, and the vault's revision numbers and components that a
// workflow load hands to the editor as choice lists.

#include "outside/querion/spworkflow.h"

// A role of the workflow (type 15).
struct SpWfRole : SpWfObject
{
    SpWfRole() : SpWfObject(15) {}
    long mlID = 0;
    SpStr moName;
};

// One member of a role (type 16): a user (group id 0) or a group (user id 0).
struct SpWfRoleMember : SpWfObject
{
    SpWfRoleMember() : SpWfObject(16) {}
    SpStr moName;
    SpStr moSecondName;
    long mlUserID = 0;
    long mlGroupID = 0;
    long mlRoleID = 0;
};

// One recipient of a notification (type 12). From-state id 2 marks a state
// notification; user, group and variable id 1 mean none; condition id 1
// means not conditional.
struct SpWfNotification : SpWfObject
{
    SpWfNotification() : SpWfObject(12) {}
    long mlID = 0;
    long mlToStateID = 1;
    long mlFromStateID = 1;
    long mlTransitionID = 0;
    long mlOwner = 1;
    long mlDelayDays = 0;
    long mlResendDays = 0;
    long mlFlags = 0;
    long mlProjectID = 2;
    long mlUserID = 1;
    long mlGroupID = 1;
    long mlVariableID = 1;
    long mlConditionID = 1;
    SpStr moText;
};

// One change of a revision-number component by a state or a transition
// (type 7): increment 1 or more adds the value, 0 resets to it.
struct SpWfRevCounterInc : SpWfObject
{
    SpWfRevCounterInc() : SpWfObject(7) {}
    long mlID = 0;
    long mlComponentID = 0;
    long mlStateID = 0;
    long mlTransitionID = 0;
    long mlIncrement = 0;
    long mlValue = 0;
};

// A revision number of the vault (type 5), read only.
struct SpWfRevNumberRecord : SpWfObject
{
    SpWfRevNumberRecord() : SpWfObject(5) {}
    long mlID = 0;
    SpStr moName;
};

// A component of a revision number (type 6), read only: one record per
// revision number whose format refers to the component.
struct SpWfRevComponentRecord : SpWfObject
{
    SpWfRevComponentRecord() : SpWfObject(6) {}
    long mlID = 0;
    long mlRevNumberID = 0;
    SpStr moName;
    SpStr moSecondText;
};
