#pragma once
// Column-set records of the data layer: a column set (a named, typed list of
// columns that one list of the vault shows), its columns and its
// bill-of-materials rights. A ColumnSet owns the ColumnInfo and
// ColumnSetRights records of its lists; copies are deep.

#include "outside/querion/spstr.h"

#include "platform/lst.h"

#include <cstdint>
#include <map>

// One column: its place, what it shows and how.
struct ColumnInfo
{
    // Column kinds: a variable, a variable read from reference-specific
    // values; any other value is a built-in column.
    enum : std::int32_t { kVariable = 0, kReferenceVariable = 22 };
    // Flags.
    enum : std::int32_t { kRight = 1, kCentre = 2, kStandard = 4, kRequired = 8 };
    // The longest header (characters) and configuration name.
    static constexpr int kMaxHeader = 255;
    static constexpr int kMaxConfiguration = 259;

    std::int32_t mlPosition = 0;
    // The vault variable's id for a variable column (negative: the temporary
    // id of a carried variable); the built-in column's code otherwise.
    std::int32_t mlVariableID = 0;
    SpStr moHeader;
    std::int32_t mlFlags = 0;
    std::int32_t mlWidth = 0;
    Lst<SpStr> moConfigurations;
    std::int32_t mlKind = kVariable;
    // 0 none, 1 all configurations, 2 the given configurations, 3 the
    // referenced one, 4 the active one, 5 the referenced one, then the custom
    // properties.
    std::int32_t mlLookupMode = 0;

    bool mbIsVariableColumn() const { return mlKind == kVariable || mlKind == kReferenceVariable; }
};

// Bill-of-materials rights of one user or group.
struct ColumnSetRights
{
    std::int32_t mlID = 0;
    SpStr moName;
    bool mbIsUser = false;
    std::int32_t mlRights = 0;
};

struct BOMViewSettingStruct
{
    std::int32_t mlInUse = 0;
    std::int32_t mlWeldment = 0;
    std::int32_t mlView = 0;
    std::int32_t mlTree = 0;
    std::int32_t mlSelectedFile = 0;
    std::int32_t mlReferenceVersion = 0;
    std::uint8_t mbyDerivedReferences = 0;
};

// The lists a column set serves: 0 file list, 1 search results, 2 and 4
// bill of materials, 3 weldment cut list, 5 item bill of materials, 6 quick
// search, 7 quick-search variable list, 8-14 file operations, 15 assembly
// visualisation.
using ColumnSetType = std::int32_t;

class ColumnSet
{
public:
    static constexpr int kMaxName = 255;
    static constexpr int kMaxSecondText = 500;

    ColumnSet() = default;
    ColumnSet(const ColumnSet &other) { *this = other; }
    ColumnSet &operator=(const ColumnSet &other)
    {
        if (this == &other)
            return *this;
        mlModified = other.mlModified;
        mlID = other.mlID;
        moName = other.moName;
        moSecondText = other.moSecondText;
        meKind = other.meKind;
        mvCopyColumns(moColumns, other.moColumns);
        mvCopyColumns(moStandardColumns, other.moStandardColumns);
        moUserIDs = other.moUserIDs;
        moGroupIDs = other.moGroupIDs;
        mvClearRights();
        for (const ColumnSetRights *r : other.moRights)
            moRights.AddTail(new ColumnSetRights(*r));
        moBOMSettings = other.moBOMSettings;
        moUserPreferred = other.moUserPreferred;
        moGroupPreferred = other.moGroupPreferred;
        mlSortColumn = other.mlSortColumn;
        mlSortOrder = other.mlSortOrder;
        mbySearchCard = other.mbySearchCard;
        mbyLocalize = other.mbyLocalize;
        return *this;
    }
    virtual ~ColumnSet()
    {
        mvClearColumns(moColumns);
        mvClearColumns(moStandardColumns);
        mvClearRights();
    }

    static void mvClearColumns(Lst<ColumnInfo *> &list)
    {
        for (ColumnInfo *c : list)
            delete c;
        list.RemoveAll();
    }
    void mvClearRights()
    {
        for (ColumnSetRights *r : moRights)
            delete r;
        moRights.RemoveAll();
    }

    std::int32_t mlModified = 0;
    std::int32_t mlID = 0;
    SpStr moName;
    SpStr moSecondText;
    ColumnSetType meKind = 0;
    // Variable and built-in file-property columns (owned).
    Lst<ColumnInfo *> moColumns;
    // The kind's standard columns (owned).
    Lst<ColumnInfo *> moStandardColumns;
    Lst<long> moUserIDs;
    Lst<long> moGroupIDs;
    Lst<ColumnSetRights *> moRights; // owned
    BOMViewSettingStruct moBOMSettings;
    std::map<std::int32_t, bool> moUserPreferred;
    std::map<std::int32_t, bool> moGroupPreferred;
    std::int32_t mlSortColumn = -1;
    std::int32_t mlSortOrder = -1;
    std::uint8_t mbySearchCard = 0;
    std::uint8_t mbyLocalize = 0;

private:
    static void mvCopyColumns(Lst<ColumnInfo *> &to, const Lst<ColumnInfo *> &from)
    {
        mvClearColumns(to);
        for (const ColumnInfo *c : from)
            to.AddTail(new ColumnInfo(*c));
    }
};
