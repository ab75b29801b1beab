#pragma once
// Variable records of the data layer: a variable definition with its flags
// and attribute definitions.

#include "outside/querion/spstr.h"

#include "platform/lst.h"

#include <cstdint>
#include <memory>

// An attribute definition of a variable: where the variable's value is read
// from in files of the listed extensions.
struct AttribDefData
{
    std::int32_t mlID = 0;
    SpStr moName; // block or section name
    SpStr moSecondName; // attribute name
    Lst<SpStr> moExtensions;
    std::int32_t miFlags = 0;
};

// Variable types: 1 text, 2 integer, 3 decimal, 4 yes/no, 5 date; types of
// 0x10000 and above are special search variables (upper 16 bits: the type,
// lower 16 bits: the base type).
struct VarDefData
{
    VarDefData() = default;
    VarDefData(const VarDefData &other) { *this = other; }
    VarDefData &operator=(const VarDefData &other)
    {
        if (this == &other)
            return *this;
        mlID = other.mlID;
        moName = other.moName;
        mlType = other.mlType;
        mbUnique = other.mbUnique;
        mbMandatory = other.mbMandatory;
        mbThird = other.mbThird;
        mbVersionFree = other.mbVersionFree;
        mbFifth = other.mbFifth;
        moIDs = other.moIDs;
        mvClearAttributes();
        for (const AttribDefData *a : other.moAttributes)
            moAttributes.AddTail(new AttribDefData(*a));
        return *this;
    }
    ~VarDefData() { mvClearAttributes(); }

    void mvClearAttributes()
    {
        for (AttribDefData *a : moAttributes)
            delete a;
        moAttributes.RemoveAll();
    }
    static bool sbIsSpecialType(std::int32_t type) { return type > 0xFFFF; }
    // Merges another copy of this variable into this one: its flags are
    // kept, and every attribute definition of `from` whose two names this one
    // lacks is appended.
    void mvMerge(const VarDefData &from)
    {
        for (const AttribDefData *a : from.moAttributes) {
            bool known = false;
            for (const AttribDefData *mine : moAttributes)
                known = known
                    || (mine->moName.moGetText() == a->moName.moGetText()
                        && mine->moSecondName.moGetText() == a->moSecondName.moGetText());
            if (!known)
                moAttributes.AddTail(new AttribDefData(*a));
        }
    }

    std::int32_t mlID = 0;
    SpStr moName;
    std::int32_t mlType = 0;
    bool mbUnique = false;
    bool mbMandatory = false;
    bool mbThird = false;
    bool mbVersionFree = false;
    bool mbFifth = false;
    Lst<long> moIDs;
    Lst<AttribDefData *> moAttributes; // owned
};

// Where a variable is used, one list of names per area.
struct WhereUsedVar
{
    Lst<SpStr> moCards;
    Lst<SpStr> moExportScripts;
    Lst<SpStr> moAliasSets;
    Lst<SpStr> moColumnViews;
    Lst<SpStr> moBoms;
    Lst<SpStr> moWorkflowStates;
    Lst<SpStr> moNotifications;
    Lst<SpStr> moQuickSearchLists;
};
