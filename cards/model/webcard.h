#pragma once
// The web card description: the controls of a file card that are shown in
// the web card, with their web layout values, variables and the card's
// lists, as the JSON text the web card configuration page reads.

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class CFormwrightDoc;

// One control of the description.
struct CWebCardControl
{
    std::int32_t ID = -1;
    std::int32_t VariableID = -1;
    std::int32_t ParentID = -1;
    std::int32_t CardListID = -1;
    std::int32_t PageIndex = -1;
    bool IsMultiLine = false;
    bool IsReadOnly = false;
    bool ShowInPreview = false;
    bool ShowInWebCard = false;
    bool UpdatesAllConfigurations = false;
    std::int32_t Type = 0;
    QString Name;
    QString Label;
    std::int32_t FrameID = -1;
    std::int32_t Position = -1;
    std::int32_t FlatIndex = -1;
};

// The controls of the description in ascending control number (only those
// shown in the web card). Layout values come from the document's records;
// with the per-user setting "DisableReadingFromWebCtrlCache" on, records the
// document lacks are taken from the stored card and kept in the document.
std::vector<CWebCardControl> gvCollectWebCardControls(CFormwrightDoc &doc);

// Whether the user turned off reading web controls from the card cache
// (DisableReadingFromWebCtrlCache under the card editor's key).
bool webCacheDisabled();
// The whole description; empty for a search card. `lists` are the card's
// lists (id -> values) when the card was loaded from the vault.
QString gsWriteWebCardDescription(CFormwrightDoc &doc);
QString gsWriteWebCardDescription(CFormwrightDoc &doc, const std::map<std::int32_t, std::vector<QString>> &lists);
// The lists of the layout the document was loaded with (none for new cards
// and cards from files).
std::map<std::int32_t, std::vector<QString>> gmGetWebCardLists(const CFormwrightDoc &doc);
