#pragma once
// SpCard: data cards and their layouts. A card's layout travels as a stream
// of calls on ICardNfoLayoutCreator: the card editor makes them on the save
// object this area hands out, the area stores them in call order, and a load
// replays them on the caller's receiver, so a card comes back exactly as it
// was saved. The card's information (name, type, folder, extensions, size,
// web view, users, groups, default values, columns) is kept beside the
// layout, with the control and serial-number records the editor passes.

#include "outside/querion/sp.h"
#include "outside/querion/spcardrecords.h"

#include "platform/com.h"
#include "platform/gditypes.h"
#include "platform/lst.h"

#include <cstdint>

// The layout records (texts are copied by whoever keeps them).
struct CardLayoutHeader
{
    std::int32_t mlCardID = 0;
    std::int32_t ml1 = 0;
    SpStr mo1;
    std::int32_t ml2 = 0;
    double md8 = 0;
    std::int32_t ml3 = 0;
    std::int32_t mlWidth = 0;
    std::int32_t mlHeight = 0;
    SpStr mo2;
    std::int32_t ml4 = 112;
};

struct CardLayoutVar
{
    std::int32_t mlNumber = 0;
    std::int32_t mlType = 0;
    SpStr moName;
};

// A list-by-variable entry: the controlling variable's record, the control,
// the card list chosen and the controlling value.
struct CardLayoutLinkValue
{
    std::int32_t mlVariable = 0;
    std::int32_t mlControl = 0;
    std::int32_t mlValue = 0;
    SpStr moText;
};

struct CardLayoutCtrl
{
    std::int32_t mlID = 0;
    std::int32_t mlX = 0;
    std::int32_t mlY = 0;
    std::int32_t mlWidth = 0;
    std::int32_t mlHeight = 0;
    std::int32_t mlType = 0;
    std::int32_t mlParent = 0;
    std::int32_t mlPage = 0;
    std::int32_t mlVariable = 0;
    std::int32_t mlDefaultType = 0;
    SpStr moDefault;
    std::int32_t mlDefaultSpecial = 0;
    std::int32_t mlSerial = 0;
    std::int32_t mlFolderVariable = 0;
    std::int32_t mlFont = 0;
    SpStr moCommand;
    SpStr moFormula;
    std::uint32_t mulFlags = 0;
    std::int32_t mlCardList = 0;
    std::int32_t mlSpecialValue = 0;
    SpStr moText;
    SpStr moTooltipTitle;
    SpStr moTooltipBody;
};

// Flags: 0x20 minimum present, 0x40 maximum present, 0x2000 variable type 3,
// 0x8000 variable type 5.
struct CardLayoutRange
{
    std::int32_t mlControl = 0;
    std::uint32_t mulFlags = 0;
    double mdMin = 0;
    double mdMax = 0;
};

struct CardLayoutAction
{
    std::int32_t mlNumber = 0;
    std::int32_t mlControl = 0;
    std::int32_t mlKind = 0;
};

struct CardLayoutNode
{
    std::int32_t mlNumber = 0;
    std::int32_t mlParent = 0; // 0: directly under the action
    std::int32_t mlAction = 0;
    std::int32_t mlData = 0;
};

// A condition: the variable id, the comparison operator and the value text.
struct CardLayoutValue
{
    std::int32_t mlNode = 0;
    std::int32_t ml1 = 0;
    std::int32_t ml2 = 0;
    SpStr moText;
};

struct CardLayoutWebInfo
{
    std::int32_t mlControl = 0;
    std::int32_t mlPosition = 0;
    std::int32_t mlFrameID = 0;
    std::int32_t mlFlatIndex = 0;
    SpStr moLabel;
};

// The layout stream, in slot order after the three IUnknown operations.
struct ICardNfoLayoutCreator : IUnknown
{
    static constexpr IID iid = Guid::literal("{B7972889-2847-4FB4-8CD9-4B00D388314A}");
    virtual void mvSetHeader(const CardLayoutHeader &header) = 0; // slot 3
    virtual void mvAddFont(std::int32_t number, COLORREF colour, const LOGFONTW *font) = 0; // AddFont
    virtual void mvAddVariable(const CardLayoutVar &var) = 0; // AddVariable
    virtual void mvAddText(const SpStr &text) = 0;
    virtual void mvAddListLinkValue(const CardLayoutLinkValue &value) = 0; // AddListByVarEntry
    virtual void mvAddList(std::int32_t listId, const SpStr &values, const SpStr &aliases) = 0;
    virtual void mvAddSpecialList(std::int32_t special, const SpStr &values) = 0;
    virtual void mvAddControl(const CardLayoutCtrl &ctrl) = 0; // AddControl
    virtual void mvSetValidation(const CardLayoutRange &range) = 0; // AddRange
    virtual void mvAddLogicAction(const CardLayoutAction &action) = 0; // AddLogicAction
    virtual void mvAddLogicNode(const CardLayoutNode &node) = 0; // AddLogicNode
    virtual void mvAddLogicValue(const CardLayoutValue &value) = 0; // AddLogicValue
    virtual void mvSetWebCardView(std::int32_t view) = 0;
    virtual void mvAddWebCardCtrlInfo(const CardLayoutWebInfo &info) = 0; // AddWebCardInfo
    virtual void mvReserved1() = 0;
    virtual void mvMapControlNumber(std::int32_t number, std::int32_t record) = 0; // MapControlNumber
    virtual void mvReserved2() = 0;
};

struct ChroniclexItem;

// The history kind of cards.
inline constexpr int kHistoryCard = 11;

class SpCard : public Sp
{
public:
    static constexpr long kSpid = SPID_SpCard;
    using Sp::Sp;

    struct WebCardCtrlInfo
    {
        std::int32_t mlControl = 0;
        std::int32_t mlPosition = 0;
        std::int32_t mlFrameID = 0;
        std::int32_t mlFlatIndex = 0;
        SpStr moLabel;
    };

    // Replays the stored layout on `receiver` and fills `info`. A card that
    // does not exist gives a header with card id 0 and S_OK.
    HRESULT mhGetCard(long cardId, long, long, long, const SpStr &, ICardNfoLayoutCreator *receiver,
                      SpFormwrightorInfo *info);
    // The card's folder id, name and type (and the rest of its information);
    // E_VONK_INVALID_ID when there is no such card.
    HRESULT mhGetCard(CardNfoEx &card);
    // A new save object (one reference for the caller).
    HRESULT mhCreateCardSaveLayout(ICardNfoLayoutCreator **creator);
    // Stores the web view of a card; id 0 (a card not yet saved) does nothing.
    HRESULT mhUpdateWebCardView(long cardId, long view);
    // Stores the card: the layout the save object received, the control and
    // serial-number records of `info` and the card information. A new card
    // (id 0) gets its id in `card`. Rights: template cards 0x2000000, search
    // cards 0x1000000, other cards the folder right 0x10000 on their folder.
    HRESULT mhSaveCardLayout(ICardNfoLayoutCreator *creator, const SpFormwrightorInfo &info, CardNfoEx &card,
                             bool controlsChanged, long uid, long uid2, bool flag);
    // The web-card records stored with the card's layout.
    HRESULT mhGetWebCardCtrlInfo(long cardId, Lst<WebCardCtrlInfo> &out);
    // S_OK (+ id) when a card of that name and type exists in the folder (2:
    // in any folder), S_FALSE when not.
    HRESULT mhCardExists(const SpStr &name, CardType type, long folderId, long *cardId);

    // The cards of one type in a folder, by name (new records, the caller
    // deletes them). The folder path is filled as mhGetCard fills it.
    HRESULT mhGetFolderCards(long folderId, Lst<CardNfoEx *> &cards, const CardType *type);
    // Every card of one type (of every type when `type` is null), with its
    // folder path.
    HRESULT mhGetCards(Lst<CardNfoEx *> &cards, const CardType *type, long, bool, bool);
    // Renames a card as user `uid` (the right to save it where it is).
    // E_VONK_NAME_ALREADY_EXISTS when its folder holds a card of that name and
    // type.
    HRESULT mhRenameCard(long cardId, const SpStr &name, long uid);
    // Deletes a card and its layout as user `uid`. A folder or item card in
    // use hands that use to the next card of its type (its id in
    // `activeCardId`, else 0).
    HRESULT mhDeleteCard(long cardId, long uid, long *activeCardId);
    // The history of one card (every card's when `cardId` is 0): who
    // created, saved, renamed and deleted it, appended to a task-memory
    // array the caller frees. Each entry's text is the folder the card was
    // in: `viewFolder` (the vault's local view, may be empty) followed by
    // the folder's path, or `deletedFolder` when that folder is gone.
    HRESULT mhGetCardHistory(ChroniclexItem *&items, long &count, const SpStr &viewFolder, const SpStr &deletedFolder,
                             long cardId);
};
