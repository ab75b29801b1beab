#pragma once
// CardNfoLayout: the receiver of a card's layout stream when a card is loaded
// from the vault. It collects the header, fonts, variables, lists, controls,
// validation ranges and control-logic records into plain records for the
// conversion into card controls. Coordinates, sizes and font heights are
// scaled to the screen on arrival (96-DPI units in the vault).

#include "cards/model/ctrllogic.h"

#include "outside/querion/spcard.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

struct ValueAndAliasPair
{
    QString moValue;
    QString moAlias;
    bool operator==(const ValueAndAliasPair &) const = default;
};

// A list of a control: shared by the list maps and the controls using it.
class CardNfoList : public RefObj
{
public:
    // Builds the pairs from a values text and an aliases text (line
    // separated; carriage returns are ignored; surplus aliases are dropped).
    CardNfoList(const QString &values, const QString *aliases);
    std::vector<ValueAndAliasPair> moPairs;
};

struct CardNfoVar
{
    std::int32_t mlNumber = 0;
    std::int32_t mlType = 0;
    QString moName;
};

struct CardNfoFont
{
    std::int32_t mlNumber = 0;
    COLORREF mlColour = 0;
    LOGFONTW moFont;
};

struct CardNfoListLinkValue
{
    std::int32_t mlVariable = 0;
    QString moText;
    std::int32_t mlControl = 0;
    std::int32_t mlValue = 0;
};

class CardNfoCtrl : public RefObj
{
public:
    CardLayoutCtrl moRecord; // position and size already scaled
    RefPtr<CardNfoList> moList;
    double mdMin = 0;
    double mdMax = 0;
    std::unique_ptr<CtrlLogic> moLogic;
};

class CardNfoLayout final : public ICardNfoLayoutCreator
{
public:
    CardNfoLayout() = default;
    ~CardNfoLayout() override = default;

    HRESULT QueryInterface(const IID &iid, void **ppv) override;
    ULONG AddRef() override { return ULONG(++m_refs); }
    ULONG Release() override;

    void mvSetHeader(const CardLayoutHeader &header) override;
    void mvAddFont(std::int32_t number, COLORREF colour, const LOGFONTW *font) override;
    void mvAddVariable(const CardLayoutVar &var) override;
    void mvAddText(const SpStr &text) override;
    void mvAddListLinkValue(const CardLayoutLinkValue &value) override;
    void mvAddList(std::int32_t listId, const SpStr &values, const SpStr &aliases) override;
    void mvAddSpecialList(std::int32_t special, const SpStr &values) override;
    void mvAddControl(const CardLayoutCtrl &ctrl) override;
    void mvSetValidation(const CardLayoutRange &range) override;
    void mvAddLogicAction(const CardLayoutAction &action) override;
    void mvAddLogicNode(const CardLayoutNode &node) override;
    void mvAddLogicValue(const CardLayoutValue &value) override;
    void mvSetWebCardView(std::int32_t view) override { mlWebCardView = view; }
    void mvAddWebCardCtrlInfo(const CardLayoutWebInfo &) override {}
    void mvReserved1() override {}
    void mvMapControlNumber(std::int32_t, std::int32_t) override {}
    void mvReserved2() override {}

    CardLayoutHeader moHeader;
    std::int32_t mlWebCardView = 0;
    std::vector<CardNfoVar> moVariables;
    std::vector<QString> moTexts;
    std::vector<CardNfoListLinkValue> moLinkValues;
    std::vector<RefPtr<CardNfoCtrl>> moControlList; // arrival order
    std::map<std::int32_t, RefPtr<CardNfoCtrl>> moControls;
    std::map<std::int32_t, RefPtr<CardNfoList>> moLists;
    std::map<std::int32_t, RefPtr<CardNfoList>> moSpecialLists;
    std::map<std::int32_t, CardNfoFont> moFonts;

private:
    std::atomic<long> m_refs {0};
    std::map<std::int32_t, CtrlLogicAction *> m_actions;
    std::map<std::int32_t, CtrlLogicNode *> m_nodes;
};
