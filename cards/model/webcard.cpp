/*
 * Collects a card's controls with their web layout and writes them, with their variables and the
 * card's lists, as JSON text. gsWriteWebCardDescription drives the work: it gets the controls from
 * gvCollectWebCardControls, looks up each variable in VarLib and adds the lists, by default those
 * from gmGetWebCardLists. Collecting can also write to the document, since layout records found
 * only in the stored card are put into it. The variable lookups need VarLib to be bound to a
 * vault; without one, each variable is written with ID 0.
 */
#include "cards/model/webcard.h"

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/cardlayout.h"
#include "cards/model/varlib.h"
#include "outside/querion/spcard.h"
#include "platform/registry.h"
#include "shared/infra/jsonwriter.h"
#include "shared/infra/settings.h"

// A missing key, a missing value and a value of 0 all mean false; only a DWORD other than 0 turns
// the setting on.
bool webCacheDisabled()
{
    Registry key;
    DWORD value = 0;
    return key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Formwright"), KEY_READ, false)
        && key.mbGetDword(QStringLiteral("DisableReadingFromWebCtrlCache"), value) && value != 0;
}

namespace {

// -1 stands for a control without a parent, the same value that CWebCardControl starts with.
std::int32_t parentNumber(const CardCtrl &c) { return c.mpoGetParent() ? c.mpoGetParent()->mlGetNumber() : -1; }

} // namespace

// The document's own record wins over the stored card's. A control with neither keeps -1 for
// position, frame and flat index.
std::vector<CWebCardControl> gvCollectWebCardControls(CFormwrightDoc &doc)
{
    // The stored card's records, when the setting asks for them.
    std::vector<WebCardCtrlInfoStruct> stored;
    if (webCacheDisabled()) {
        Lst<SpCard::WebCardCtrlInfo> records;
        // If the stored card cannot be read, the list stays empty and the controls are described
        // from the document alone.
        if (doc.moCard().mbGetControls(records))
            for (const SpCard::WebCardCtrlInfo &r : records)
                stored.push_back({r.mlControl, r.mlPosition, r.mlFrameID, r.mlFlatIndex, r.moLabel.moGetText()});
    }
    const bool fromVault = !stored.empty();
    std::vector<CWebCardControl> out;
    const std::map<std::int32_t, CardCtrl *> &controls = doc.moGetControlsByNumber();
    // The map is sorted by control number, which gives the result its ascending order.
    for (const auto &[number, ctrl] : controls) {
        CWebCardControl w;
        if (const WebCardCtrlInfoStruct *own = doc.mpGetWebCardCtrlInfo(number)) {
            w.Position = own->mlPosition;
            w.FrameID = own->mlFrameID;
            w.FlatIndex = own->mlFlatIndex;
            if (!own->moLabel.isEmpty())
                w.Label = own->moLabel;
        } else if (fromVault) {
            for (const WebCardCtrlInfoStruct &r : stored)
                if (r.mlControl == number) {
                    // This happens before the test for ShowInWebCard below, so the document also
                    // receives records of controls that are left out of the result.
                    doc.mvSetWebCardCtrlInfo(&r);
                    w.Position = r.mlPosition;
                    w.FrameID = r.mlFrameID;
                    w.FlatIndex = r.mlFlatIndex;
                    w.Label = r.moLabel;
                    break;
                }
        }
        w.ID = number;
        w.Name = ctrl->moGetDisplayText();
        w.IsMultiLine = ctrl->mbMultiLine;
        w.IsReadOnly = ctrl->mbReadOnly;
        w.ShowInPreview = ctrl->mbPreview;
        w.ShowInWebCard = ctrl->mbShowInWeb;
        w.UpdatesAllConfigurations = ctrl->mbAllConfigurations;
        w.VariableID = ctrl->mlGetVariableID(true);
        w.Type = ctrl->mlType;
        w.CardListID = ctrl->mlCardListID;
        w.ParentID = parentNumber(*ctrl);
        // A page index is given only to controls inside a parent; top-level controls get -1.
        w.PageIndex = w.ParentID != -1 ? ctrl->mlPageIndex : -1;
        // A frame is kept only when it is a frame beside the control.
        if (w.FrameID != -1) {
            const auto frame = controls.find(w.FrameID);
            if (frame == controls.end() || frame->second->mlType != kCtrlFrame
                || parentNumber(*frame->second) != w.ParentID)
                w.FrameID = -1;
        }
        if (w.ShowInWebCard)
            out.push_back(w);
    }
    return out;
}

// Only the values are taken, not their aliases.
std::map<std::int32_t, std::vector<QString>> gmGetWebCardLists(const CFormwrightDoc &doc)
{
    std::map<std::int32_t, std::vector<QString>> lists;
    if (const CardNfoLayout *layout = doc.mpoGetLayout())
        for (const auto &[id, list] : layout->moLists) {
            // The entry is created before the list pointer is tested, so an id without a list
            // still appears, with no values.
            std::vector<QString> &values = lists[id];
            if (list)
                for (const ValueAndAliasPair &p : list->moPairs)
                    values.push_back(p.moValue);
        }
    return lists;
}

QString gsWriteWebCardDescription(CFormwrightDoc &doc)
{
    return gsWriteWebCardDescription(doc, gmGetWebCardLists(doc));
}

// Builds the text from top to bottom in one pass, so the order of the calls is the order of the
// output.
QString gsWriteWebCardDescription(CFormwrightDoc &doc, const std::map<std::int32_t, std::vector<QString>> &lists)
{
    const CardNfoEx info = doc.moInfo();
    if (info.meType == CardType_Search)
        return QString();
    const std::vector<CWebCardControl> controls = gvCollectWebCardControls(doc);
    // The last argument of the json calls says whether the item is the last one in its object or
    // array. Whoever adds a property after the present last one must move the true to it.
    CJsonStringUtils json;
    json.mvBeginObject();
    json.mvBeginNamedObject(QStringLiteral("WebCard"));
    json.mvAddIntProperty(QStringLiteral("ViewType"), doc.mlWebCardView, false);
    json.mvAddIntProperty(QStringLiteral("ID"), info.mlCardID, false);
    json.mvAddStringProperty(QStringLiteral("Name"), doc.moCard().moGetName(), false);
    json.mvBeginArray(QStringLiteral("controls"));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const CWebCardControl &c = controls[i];
        json.mvBeginObject();
        json.mvAddIntProperty(QStringLiteral("ID"), c.ID, false);
        json.mvAddStringProperty(QStringLiteral("Name"), c.Name, false);
        json.mvAddIntProperty(QStringLiteral("ParentID"), c.ParentID, false);
        // Left out altogether when the control has no list, unlike the other numbers, which are
        // written even when they are -1.
        if (c.CardListID > 0)
            json.mvAddIntProperty(QStringLiteral("CardListID"), c.CardListID, false);
        json.mvAddBoolProperty(QStringLiteral("IsMultiLine"), c.IsMultiLine, false);
        json.mvAddBoolProperty(QStringLiteral("IsReadOnly"), c.IsReadOnly, false);
        json.mvAddBoolProperty(QStringLiteral("ShowInPreview"), c.ShowInPreview, false);
        json.mvAddBoolProperty(QStringLiteral("UpdatesAllConfigurations"), c.UpdatesAllConfigurations, false);
        const QString web = gsCtrlTypeWebName(c.Type);
        // A type without a web name is written as an empty string instead of the word "unknown".
        json.mvAddStringProperty(QStringLiteral("Type"), web == QLatin1String("unknown") ? QString() : web, false);
        json.mvAddIntProperty(QStringLiteral("PageIndex"), c.PageIndex, false);
        json.mvAddIntProperty(QStringLiteral("Position"), c.Position, false);
        json.mvAddIntProperty(QStringLiteral("FlatIndex"), c.FlatIndex, false);
        json.mvAddIntProperty(QStringLiteral("FrameID"), c.FrameID, false);
        json.mvAddStringProperty(QStringLiteral("Label"), c.Label, false);
        json.mvBeginNamedObject(QStringLiteral("Variable"));
        VarDefData def;
        def.mlID = c.VariableID;
        // Ids up to 1 are not looked up at all. Mode 1 searches by id, and an id that VarLib does
        // not find ends in the same branch as no variable.
        if (c.VariableID > 1 && VarLib::instance().mbGetVarDef(def, 1)) {
            json.mvAddIntProperty(QStringLiteral("ID"), c.VariableID, false);
            json.mvAddStringProperty(QStringLiteral("Name"), def.moName.moGetText(), false);
            json.mvAddIntProperty(QStringLiteral("Type"), def.mlType, false);
            json.mvAddBoolProperty(QStringLiteral("VersionFree"), def.mbVersionFree, false);
            json.mvAddBoolProperty(QStringLiteral("Mandatory"), def.mbMandatory, false);
            json.mvAddBoolProperty(QStringLiteral("Unique"), def.mbUnique, true);
        } else {
            // ID 0 is then the only member of the object, which is why it is marked as last here
            // but not above.
            json.mvAddIntProperty(QStringLiteral("ID"), 0, true);
        }
        json.mvEndObject(true);
        json.mvEndObject(i + 1 == controls.size());
    }
    // The controls array is the last member of "WebCard" only when no lists follow.
    json.mvEndArray(lists.empty());
    if (!lists.empty()) {
        json.mvBeginArray(QStringLiteral("lists"));
        std::size_t n = 0;
        for (const auto &[id, values] : lists) {
            // A map has no index, so the entries are counted: with lists 4 and 9, n is 1 for list
            // 4 (not last) and 2 for list 9 (last).
            const bool lastList = ++n == lists.size();
            json.mvBeginObject();
            // A list without values gets no "values" array, so its ID is then the last member.
            json.mvAddIntProperty(QStringLiteral("ID"), id, values.empty());
            if (!values.empty()) {
                json.mvBeginArray(QStringLiteral("values"));
                for (std::size_t v = 0; v < values.size(); ++v)
                    json.mvAddStringValue(values[v], v + 1 == values.size());
                json.mvEndArray(true);
            }
            json.mvEndObject(lastList);
        }
        json.mvEndArray(true);
    }
    // Closes the "WebCard" object; the call after it closes the outer one, so the text is complete
    // only then.
    json.mvEndObject(true);
    json.mvCloseObject();
    return json.text();
}
