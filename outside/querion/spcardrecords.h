#pragma once
// Card records of the data layer: the card-information record CardNfoEx as
// the card tables list a card, and its default values and column-set entries.

#include "outside/querion/spstr.h"

#include "platform/lst.h"
#include "platform/refobj.h"

#include <cstdint>

// Card types: 0 file card, 1 folder card, 2 template input form, 3 search
// form, 4 item card.
enum CardType : int {
    CardType_File = 0,
    CardType_Folder = 1,
    CardType_Template = 2,
    CardType_Search = 3,
    CardType_Item = 4,
};

struct CardNfoEx
{
    // A default value of a search form or card: the variable, its value text,
    // the variable's type and a second text the card editor leaves empty.
    struct DefVal
    {
        std::int32_t mlVariableID = 0;
        SpStr moValue;
        std::int32_t mlVariableType = 0;
        SpStr moText;
        bool operator==(const DefVal &o) const = default;
    };
    // A column of a search form's result list: the variable and whether it is
    // preferred.
    struct ColumnSetEntry
    {
        std::int32_t mlVariableID = 0;
        bool mbPreferred = false;
        bool operator==(const ColumnSetEntry &o) const = default;
    };

    std::int32_t mlCardID = 0;
    std::int32_t mlProjectID = 0;
    // The card's folder below the vault root, beginning and ending with "\".
    SpStr moProjectPath;
    // ";"-separated extensions without dots for file cards; "." marks folder
    // and item cards in use, empty when not in use.
    SpStr moExtensions;
    SpStr moName;
    CardType meType = CardType_File;
    Lst<long> moNumbers1;
    Lst<long> moNumbers2;
    bool mbResizable = false;
    std::int32_t mlResultType = 0;
    std::int32_t mlResultColumnSetID = 0;
    Lst<long> moUserIDs;
    Lst<long> moGroupIDs;
    Lst<DefVal> moDefVals;
    Lst<ColumnSetEntry> moColumnSet;
    std::int32_t mlWidth = 0;
    std::int32_t mlHeight = 0;
    std::int32_t mlWebView = 0;
    // The design date as an OLE date (0 = unknown).
    double mdDesignDate = 0;
    SpStr moText1;
    SpStr moText2;
};

// A control's record in a stored layout: its record number and the file
// configurations its default value applies to (reference counted; the card
// control holds one reference).
class SpFormwrightorCtrl : public RefObj
{
public:
    std::int32_t mlRecordNumber = 0;
    Lst<SpStr> moConfigurations;
    bool mbModified = false;
};

// A control whose default value comes from a serial-number generator.
struct SpFormwrightorSerNo
{
    std::int32_t mlRecordNumber = 0;
    SpStr moName;
};

// A card's information together with its control and serial-number records,
// as a load fills it and a save passes it.
struct SpFormwrightorInfo : CardNfoEx
{
    Lst<RefPtr<SpFormwrightorCtrl>> moCtrls;
    Lst<SpFormwrightorSerNo> moSerNos;
};
