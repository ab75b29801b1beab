/*
 * Builds an in-memory copy of a card from records that arrive one call at a time. Later records
 * refer to earlier ones by number, so lists must come before the controls that use them, controls
 * before their ranges and actions, and a logic node after its parent and before its values. A
 * range or logic record whose target is not there is dropped silently. The maps of actions and
 * nodes only index the logic trees; the controls own them.
 */
#include "cards/model/cardlayout.h"

#include "controls/dpihelper.h"

#include <QStringList>

namespace {

// Carriage returns go; every line feed becomes CR LF CR so that an empty line
// still forms an item; then the text is split at line feeds and the carriage
// returns are removed from each item.
QStringList splitLines(const QString &text)
{
    // For example "a", an empty line and "b" give three items, and an empty text gives one empty
    // item, not none.
    QString t = text;
    t.remove(QLatin1Char('\r'));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n\r"));
    QStringList items = t.split(QLatin1Char('\n'));
    for (QString &item : items)
        item.remove(QLatin1Char('\r'));
    return items;
}

} // namespace

CardNfoList::CardNfoList(const QString &values, const QString *aliases)
{
    const QStringList v = splitLines(values);
    const QStringList a = aliases ? splitLines(*aliases) : QStringList();
    moPairs.reserve(std::size_t(v.size()));
    // The values decide the length: three values with two aliases give a third pair with an empty
    // alias.
    for (qsizetype i = 0; i < v.size(); ++i)
        moPairs.push_back({v.at(i), i < a.size() ? a.at(i) : QString()});
}

HRESULT CardNfoLayout::QueryInterface(const IID &iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (iid == IUnknown::iid || iid == ICardNfoLayoutCreator::iid) {
        *ppv = static_cast<ICardNfoLayoutCreator *>(this);
        // The count starts at 0, so code that creates the object itself must take a first
        // reference too.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CardNfoLayout::Release()
{
    // The new count is kept in a local because m_refs is gone once the object has deleted itself.
    const long left = --m_refs;
    if (left == 0)
        delete this;
    return ULONG(left);
}

void CardNfoLayout::mvSetHeader(const CardLayoutHeader &header)
{
    moHeader = header;
    CDPIHelper *dpi = CDPIHelper::get();
    moHeader.mlWidth = dpi->scaleY(header.mlWidth);
    moHeader.mlHeight = dpi->scaleY(header.mlHeight);
}

void CardNfoLayout::mvAddFont(std::int32_t number, COLORREF colour, const LOGFONTW *font)
{
    CardNfoFont f;
    f.mlNumber = number;
    f.mlColour = colour;
    if (font)
        f.moFont = *font;
    f.moFont.lfHeight = CDPIHelper::get()->scaleFontHeight(f.moFont.lfHeight);
    moFonts[number] = f;
}

void CardNfoLayout::mvAddVariable(const CardLayoutVar &var)
{
    moVariables.push_back({var.mlNumber, var.mlType, var.moName.moGetText()});
}

void CardNfoLayout::mvAddText(const SpStr &text) { moTexts.push_back(text.moGetText()); }

void CardNfoLayout::mvAddListLinkValue(const CardLayoutLinkValue &value)
{
    moLinkValues.push_back({value.mlVariable, value.moText.moGetText(), value.mlControl, value.mlValue});
}

void CardNfoLayout::mvAddList(std::int32_t listId, const SpStr &values, const SpStr &aliases)
{
    const QString a = aliases.moGetText();
    // A list sent again under the same id replaces the map entry only; controls linked before keep
    // the old one.
    moLists[listId] = RefPtr<CardNfoList>(new CardNfoList(values.moGetText(), &a));
}

void CardNfoLayout::mvAddSpecialList(std::int32_t special, const SpStr &values)
{
    moSpecialLists[special] = RefPtr<CardNfoList>(new CardNfoList(values.moGetText(), nullptr));
}

void CardNfoLayout::mvAddControl(const CardLayoutCtrl &ctrl)
{
    RefPtr<CardNfoCtrl> c(new CardNfoCtrl);
    c->moRecord = ctrl;
    CDPIHelper *dpi = CDPIHelper::get();
    c->moRecord.mlX = dpi->scaleX(ctrl.mlX);
    c->moRecord.mlY = dpi->scaleY(ctrl.mlY);
    c->moRecord.mlWidth = dpi->scaleX(ctrl.mlWidth);
    c->moRecord.mlHeight = dpi->scaleY(ctrl.mlHeight);
    moControls[ctrl.mlID] = c;
    moControlList.push_back(c);
    // The control's list.
    const std::int32_t special = ctrl.mlSpecialValue;
    // Value 104 picks a card list by mlCardList. Other values from 100 up pick the special list of
    // that very number, so 101 looks under 101; 103 and 105 get no list here, and 105 is resolved
    // from the link values during conversion.
    if (special == 104) {
        const auto it = moLists.find(ctrl.mlCardList);
        if (it != moLists.end())
            c->moList = it->second;
    } else if (special >= 100 && special != 103 && special != 105) {
        const auto it = moSpecialLists.find(special);
        if (it != moSpecialLists.end())
            c->moList = it->second;
    }
}

void CardNfoLayout::mvSetValidation(const CardLayoutRange &range)
{
    const auto it = moControls.find(range.mlControl);
    if (it == moControls.end())
        return;
    it->second->mdMin = range.mdMin;
    it->second->mdMax = range.mdMax;
    // Or-ing keeps the control's own flags: 0x200 with range flags 0x20 becomes 0x220.
    it->second->moRecord.mulFlags |= range.mulFlags;
}

void CardNfoLayout::mvAddLogicAction(const CardLayoutAction &action)
{
    const auto it = moControls.find(action.mlControl);
    if (it == moControls.end())
        return;
    if (!it->second->moLogic)
        it->second->moLogic = std::make_unique<CtrlLogic>();
    auto a = std::make_unique<CtrlLogicAction>();
    a->mlActionType = action.mlKind;
    // Indexed before the move empties a; the pointer stays good while the vector grows, because
    // only the unique_ptr moves.
    m_actions[action.mlNumber] = a.get();
    it->second->moLogic->moActions.push_back(std::move(a));
}

void CardNfoLayout::mvAddLogicNode(const CardLayoutNode &node)
{
    CtrlLogicNode *parent = nullptr;
    // Parent 0 hangs the node on its action, which is itself a node; otherwise mlAction is not
    // looked at.
    if (node.mlParent == 0) {
        const auto it = m_actions.find(node.mlAction);
        parent = it == m_actions.end() ? nullptr : it->second;
    } else {
        const auto it = m_nodes.find(node.mlParent);
        parent = it == m_nodes.end() ? nullptr : it->second;
    }
    if (!parent)
        return;
    auto n = std::make_unique<CtrlLogicNode>();
    n->mlKind = node.mlData;
    m_nodes[node.mlNumber] = n.get();
    parent->moChildren.push_back(std::move(n));
}

void CardNfoLayout::mvAddLogicValue(const CardLayoutValue &value)
{
    const auto it = m_nodes.find(value.mlNode);
    if (it == m_nodes.end())
        return;
    auto v = std::make_unique<CtrlLogicValue>();
    v->mlVariableID = value.ml1;
    v->mlOperator = value.ml2;
    v->moText = value.moText.moGetText();
    it->second->moValues.push_back(std::move(v));
}
