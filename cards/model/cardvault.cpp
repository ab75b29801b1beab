// A card's way to and from the vault: validation of the controls, the save
// layout of each control, the save command with its rights checks, and the
// load with the conversion of the received layout into controls.

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/cardlayout.h"
#include "cards/model/varlib.h"
#include "cards/model/webcard.h"

#include "cards/model/cardflags.h"
#include "cards/model/cardscale.h"
#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/querion/historykinds.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/ui/refreshmsg.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace {

QString ts(std::uint32_t id, const char *text)
{
    return TSS_internal(id, QStringLiteral("TS"), QString(), QString::fromLatin1(text));
}

void showError(HRESULT hr) { giMsg(ErrCode(hr).moGetText(), MB_OK | MB_ICONWARNING); }

// A stored card that another program deleted while it was open is not saved
// over: the designer is told so, and that Save As keeps it as a new card.
void showCardGone(const QString &name)
{
    giMsg(QStringLiteral("The card \"%1\" is no longer in the vault: another program has deleted it.\nUse File > "
                         "Save As... to keep it as a new card.")
              .arg(name),
          MB_OK | MB_ICONWARNING);
}

// The character set of the system font; there is none to ask here, so the
// default character set.
constexpr std::uint8_t kSystemCharSet = 1;

constexpr int kMaxTextLength = 2000;

// Writes a condition node and, depth first, its children and values.
void writeNode(ICardNfoLayoutCreator &creator, const CtrlLogicNode &node, std::int32_t parent, std::int32_t action,
               std::int32_t &counter)
{
    const std::int32_t k = counter++;
    creator.mvAddLogicNode({k, parent, action, node.mlKind});
    for (const auto &child : node.moChildren)
        writeNode(creator, *child, k, action, counter);
    for (const auto &value : node.moValues)
        creator.mvAddLogicValue({k, value->mlVariableID, value->mlOperator, SpStr(value->moText)});
}

// A save layout that keeps only the number map of the controls written
// into it (control number -> record number) and drops every other record.
class NumberMapOnly final : public ICardNfoLayoutCreator
{
public:
    HRESULT QueryInterface(const IID &iid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid != IUnknown::iid && iid != ICardNfoLayoutCreator::iid)
            return E_NOINTERFACE;
        *ppv = static_cast<ICardNfoLayoutCreator *>(this);
        return S_OK;
    }
    // Lives on the stack of the save: the count is not its owner.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    void mvSetHeader(const CardLayoutHeader &) override {}
    void mvAddFont(std::int32_t, COLORREF, const LOGFONTW *) override {}
    void mvAddVariable(const CardLayoutVar &) override {}
    void mvAddText(const SpStr &) override {}
    void mvAddListLinkValue(const CardLayoutLinkValue &) override {}
    void mvAddList(std::int32_t, const SpStr &, const SpStr &) override {}
    void mvAddSpecialList(std::int32_t, const SpStr &) override {}
    void mvAddControl(const CardLayoutCtrl &) override {}
    void mvSetValidation(const CardLayoutRange &) override {}
    void mvAddLogicAction(const CardLayoutAction &) override {}
    void mvAddLogicNode(const CardLayoutNode &) override {}
    void mvAddLogicValue(const CardLayoutValue &) override {}
    void mvSetWebCardView(std::int32_t) override {}
    void mvAddWebCardCtrlInfo(const CardLayoutWebInfo &) override {}
    void mvReserved1() override {}
    void mvMapControlNumber(std::int32_t number, std::int32_t record) override { moNumbers[number] = record; }
    void mvReserved2() override {}

    std::map<std::int32_t, std::int32_t> moNumbers;
};

} // namespace

bool CardCtrl::mbValidate(const std::map<std::int32_t, int> &ids, CardCtrl *&failing)
{
    if (moText.size() > kMaxTextLength) {
        failing = this;
        giMsg(hs::format(ts(185,
                            "A card control text string must not exceed %d characters.\nThe following string "
                            "is too long (%d characters):\n%s..."),
                         kMaxTextLength, int(moText.size()), moText.left(200)),
              MB_OK);
        return false;
    }
    std::map<std::int32_t, int> used;
    moLogic.mvCollectVariableIDs(used);
    for (const auto &[id, unused] : used) {
        if (ids.count(id))
            continue;
        VarDefData def;
        def.mlID = id;
        const QString name = VarLib::instance().mbGetVarDef(def, 1) ? def.moName.moGetText() : QString();
        failing = this;
        giMsg(hs::format(ts(255,
                            "The variable '%s' is used by control logic but it is not\nconnected to any control "
                            "in the card.\nPlease make sure that all variables used in control logic\nare "
                            "connected to controls in the card."),
                         name),
              MB_OK);
        return false;
    }
    // An image control that names no image yet has nothing to look up.
    if (mlType == kCtrlImage && m_doc && !moText.isEmpty() && !m_doc->mbImageExists(moText)) {
        failing = this;
        giMsg(hs::format(ts(257,
                            "Failed to get information about image '%s'\nPlease make sure that this file exists "
                            "and Archive server is running\n"),
                         moText),
              MB_OK);
        return false;
    }
    for (CardCtrl *child : m_children) {
        if (!child->mbValidate(ids, failing))
            return false;
    }
    return true;
}

namespace {

// A text of a stored control record: an empty text is stored as no text,
// whether the control holds it as a null or an empty string (a card read
// from a card file or an undo snapshot, a page's edit box and the vault
// give either), so a control stores the same record for the same values.
SpStr storedText(const QString &text) { return text.isEmpty() ? SpStr() : SpStr(text); }

// A web-card record's label: a record always carries a text, an empty one
// when the control has no label, whether the document holds it null or
// empty (a card file or an undo snapshot gives a null one, the vault and
// the web card page an empty one), so the record is stored the same way.
QString storedLabel(const QString &label) { return label.isEmpty() ? QStringLiteral("") : label; }

} // namespace

void CardCtrl::mvWriteSaveLayout(ICardNfoLayoutCreator &creator, SpFormwrightorInfo &info, std::int32_t parent,
                                 CFormwrightDoc &doc, bool &changed, std::int32_t &counter)
{
    const CardType cardType = doc.moCard().meGetType();
    if (cardType != CardType_File)
        mbAllConfigurations = false;
    if (cardType == CardType_Search) {
        mlDefaultType = moDefault.isEmpty() ? 0 : 1;
        mlDefaultSpecial = 0;
        moSerialName.clear();
        moSourceVariable.clear();
    }
    moFont.lfCharSet = kSystemCharSet;
    changed = changed || mbChangedByEditor;

    const std::int32_t n = counter++;
    moRecord->mlRecordNumber = n;
    info.moCtrls.AddTail(moRecord);

    CardLayoutCtrl r;
    r.mlID = n;
    r.mlX = unscaleX(moRect.left);
    r.mlY = unscaleY(moRect.top);
    r.mlWidth = unscaleX(moRect.width());
    r.mlHeight = unscaleY(moRect.height());
    r.mlType = mlType;
    r.mlParent = parent;
    r.mlPage = mlPageIndex;
    r.moCommand = storedText(moCommand);
    r.moFormula = storedText(moFormula);
    std::uint32_t flags = std::uint32_t(mlOptionBits) & kFlagStyleMask;
    if (mbHasMin)
        flags |= kFlagHasMin;
    if (mbHasMax)
        flags |= kFlagHasMax;
    if (mbAllConfigurations)
        flags |= kFlagAllConfigs;
    if (mbMultiLine)
        flags |= kFlagMultiLine;
    if (mbReadOnly)
        flags |= kFlagReadOnly;
    if (mbPreview)
        flags |= kFlagPreview;
    if (mbDefaultOverwrites)
        flags |= kFlagOverwrites;
    if (mlConfigMode == 0)
        flags |= kFlagConfigAll;
    else if (mlConfigMode == 1)
        flags |= kFlagConfigAt;
    else if (mlConfigMode == 2)
        flags |= kFlagConfigExcluded;
    if (mbShowInWeb)
        flags |= kFlagShowInWeb;
    if (mbExact)
        flags |= kFlagExact;
    r.mulFlags = flags;

    r.mlFont = counter++;
    LOGFONTW font = moFont;
    font.lfHeight = unscaleFont(font.lfHeight);
    creator.mvAddFont(r.mlFont, mlColour, &font);
    if (!moVariable.isEmpty()) {
        r.mlVariable = counter++;
        creator.mvAddVariable({r.mlVariable, mlVariableType, SpStr(moVariable)});
    }
    if ((mlDefaultType == 4 || mlDefaultType == 5) && !moSourceVariable.isEmpty()) {
        r.mlFolderVariable = counter++;
        creator.mvAddVariable({r.mlFolderVariable, 0, SpStr(moSourceVariable)});
    }
    if (!moSerialName.isEmpty()) {
        r.mlSerial = counter++;
        info.moSerNos.AddTail({r.mlSerial, SpStr(moSerialName)});
    }
    r.mlCardList = mlSpecialValue == 104 ? mlCardListID : 0;
    r.mlSpecialValue = mlSpecialValue;
    r.mlDefaultType = mlDefaultType;
    r.mlDefaultSpecial = mlDefaultSpecial == 255 ? 255 + mlSpecialIndex : mlDefaultSpecial;
    r.moDefault = storedText(moDefault);
    r.moText = storedText(moText);
    r.moTooltipTitle = storedText(moTooltipTitle);
    r.moTooltipBody = storedText(moTooltipBody);

    // The record names its frame as the record number this save gives the
    // frame control (the save's number map), as a card opened again numbers
    // its controls by their records; a frame that is no longer on the card
    // is none.
    if (const WebCardCtrlInfoStruct *web = doc.mpGetWebCardCtrlInfo(mlGetNumber())) {
        const auto frame = doc.moWrittenIds.find(web->mlFrameID);
        const std::int32_t storedFrame = web->mlFrameID == -1 || frame == doc.moWrittenIds.end() ? -1 : frame->second;
        creator.mvAddWebCardCtrlInfo(
            {n, web->mlPosition, storedFrame, web->mlFlatIndex, SpStr(storedLabel(web->moLabel))});
    }
    creator.mvMapControlNumber(mlGetNumber(), n);
    creator.mvAddControl(r);

    if (mbHasMin || mbHasMax) {
        std::uint32_t rangeFlags = (mbHasMin ? kFlagHasMin : 0) | (mbHasMax ? kFlagHasMax : 0);
        const std::int32_t type = mlGetVariableType();
        if (type == 3)
            rangeFlags |= kFlagTypeDecimal;
        else if (type == 5)
            rangeFlags |= kFlagTypeDate;
        creator.mvSetValidation({n, rangeFlags, mbHasMin ? mdMin : 0.0, mbHasMax ? mdMax : 0.0});
    }
    // Each action is followed by one node that holds its conditions; the node
    // carries the action's own kind (And or Or), which the load gives back to
    // the action.
    for (const auto &action : moLogic.moActions) {
        const std::int32_t a = counter++;
        creator.mvAddLogicAction({a, n, action->mlActionType});
        writeNode(creator, *action, 0, a, counter);
    }
    for (const auto &[value, listId] : moListByVar.moValueToList) {
        const std::int32_t v = counter++;
        std::int32_t type = 0;
        VarDefData def;
        def.mlID = moListByVar.mlVariableID;
        if (moListByVar.mlVariableID > 0 && VarLib::instance().mbGetVarDef(def, 1) && def.mlType > 0xFFFF)
            type = def.mlType;
        creator.mvAddVariable({v, type, SpStr(moListByVar.moVariable)});
        creator.mvAddListLinkValue({v, n, listId, SpStr(value)});
    }
    for (CardCtrl *child : m_children)
        child->mvWriteSaveLayout(creator, info, n, doc, changed, counter);
}

bool CFormwrightDoc::mbValidateControls(CardCtrl *&failing)
{
    std::map<std::int32_t, int> ids;
    mvCollectVariableIDs(ids);
    failing = nullptr;
    for (CardCtrl *ctrl : m_controls) {
        if (!ctrl->mbValidate(ids, failing))
            return false;
    }
    return true;
}

HRESULT CFormwrightDoc::mhSaveCardLayout(SpMgr *manager, long userId)
{
    SpCard *cards = manager ? manager->mpoGetSp<SpCard>() : nullptr;
    if (!cards)
        return E_VONK_NOT_LOGGED_IN;
    ICardNfoLayoutCreator *raw = nullptr;
    HRESULT hr = cards->mhCreateCardSaveLayout(&raw);
    ComPtr<ICardNfoLayoutCreator> creator;
    creator.attach(raw);
    if (FAILED(hr) || !creator)
        return FAILED(hr) ? hr : E_POINTER;

    SpFormwrightorInfo info;
    bool changed = false;
    std::int32_t counter = 2;
    mvBuildSearchFormulas();
    // A control's web-card record may name a frame that is written after
    // it: the record numbers this save gives the controls are taken first,
    // from the same writer run on a layout that keeps only its number map.
    {
        NumberMapOnly numbers;
        SpFormwrightorInfo unused;
        bool unchanged = false;
        std::int32_t next = counter;
        for (CardCtrl *ctrl : m_controls)
            ctrl->mvWriteSaveLayout(numbers, unused, 0, *this, unchanged, next);
        moWrittenIds = std::move(numbers.moNumbers);
    }
    for (CardCtrl *ctrl : m_controls)
        ctrl->mvWriteSaveLayout(*creator, info, 0, *this, changed, counter);

    CardNfoEx &card = moInfo();
    card.mlWidth = unscaleX(mlWidth);
    card.mlHeight = unscaleY(mlHeight);
    const bool isNew = card.mlCardID == 0;
    // The card's default values travel as variable records too.
    for (const CardNfoEx::DefVal &v : card.moDefVals) {
        QString name = v.moText.moGetText();
        if (v.mlVariableType <= 0xFFFF) {
            VarDefData def;
            def.mlID = v.mlVariableID;
            if (!VarLib::instance().mbGetVarDef(def, 1))
                continue;
            name = def.moName.moGetText();
        }
        creator->mvAddVariable({counter++, v.mlVariableType, SpStr(name)});
    }
    hr = cards->mhUpdateWebCardView(card.mlCardID, mlWebCardView);
    card.mlWebView = mlWebCardView;
    if (SUCCEEDED(hr))
        hr = cards->mhSaveCardLayout(creator.get(), info, card, changed, userId, userId, true);
    if (SUCCEEDED(hr)) {
        mvPostRefresh(isNew);
        mlLoadedType = card.meType;
        mlLoadedFolder = card.mlProjectID;
        moLoadedName = card.moName.moGetText();
        moLoadedExtensions = card.moExtensions.moGetText();
    }
    moCard().mvSetDb(gpoGetDb());
    return hr;
}

void CFormwrightDoc::mvBuildSearchFormulas()
{
    const bool any = std::any_of(m_controls.begin(), m_controls.end(),
                                 [](const CardCtrl *ctrl) { return ctrl->mbHasMultiVariableSource(); });
    if (!any)
        return;
    // The card's default values by variable name and by id; the special
    // search type's value goes under id -51.
    CardCtrl::FormulasByName byName;
    CardCtrl::FormulasById byId;
    for (const CardNfoEx::DefVal &v : moInfo().moDefVals) {
        const QString value = v.moValue.moGetText();
        if (v.mlVariableType < 0x10000) {
            VarDefData def;
            def.mlID = v.mlVariableID;
            if (VarLib::instance().mbGetVarDef(def, 1))
                byName[def.moName.moGetText().toLower()] = value;
            byId[v.mlVariableID] = value;
        } else if (v.mlVariableType == 0x660001) {
            byId[-51] = value;
        }
    }
    CardCtrl::UseLevels levels;
    mvCollectVariableNames(levels);
    std::vector<CardCtrl *> all;
    for (CardCtrl *ctrl : m_controls) {
        all.push_back(ctrl);
        ctrl->mvCollectDescendants(all);
    }
    for (CardCtrl *ctrl : all)
        ctrl->mvBuildSearchFormulas(levels, &byName, &byId);
}

void CFormwrightDoc::mvPostRefresh(bool isNew)
{
    const CardNfoEx &card = moInfo();
    const int type = card.meType;
    if (isNew) {
        mvSendRefresh(type, card.mlCardID, hs::refresh::kindJoinedClass);
    } else if (type == mlLoadedType) {
        if (card.moName.moGetText() != moLoadedName || card.moExtensions.moGetText() != moLoadedExtensions
            || card.mlProjectID != mlLoadedFolder)
            mvSendRefresh(type, card.mlCardID, hs::refresh::kindChanged);
    } else {
        mvSendRefresh(mlLoadedType, card.mlCardID, hs::refresh::kindLeftClass);
        mvSendRefresh(type, card.mlCardID, hs::refresh::kindJoinedClass);
    }
}

void CFormwrightDoc::mvSendRefresh(int cardType, long cardId, int kind)
{
    gvPostCardRefreshMsg(cardType, int(cardId), kind, moGetVaultName());
}

void CFormwrightDoc::mvTakeVaultEvent(SpMgr *manager, int ownEvents)
{
    // A card loaded or stored anew is noted; the one noted takes its newest
    // event, after this program's own changes elsewhere only when no other
    // event came before them.
    const long cardId = m_card.mlGetCardID();
    if (cardId != mlStoredCard || !m_stored.mbIsNoted()) {
        m_stored.mvNote(manager, querion::historykind::Card, cardId);
        mlStoredCard = cardId;
        return;
    }
    m_stored.mvUseManager(manager);
    m_stored.mvTakeOwnSave(ownEvents);
}

bool CFormwrightDoc::mbSaveCard(const QString &name, CardType type, const QStringList &extensions, ProjectID folder)
{
    if (!mbSaveAllowed) {
        giMsg(QStringLiteral("This card was not loaded completely from the vault and cannot be saved over the stored "
                             "card. Open it again."),
              MB_OK | MB_ICONWARNING);
        return false;
    }
    Db *db = gpoGetDb();
    long userId = 0;
    if (!db || !db->mbGetLoggedInUsersID(userId)) {
        giMsg(QStringLiteral("The logged-in user cannot be identified; the card was not saved."),
              MB_OK | MB_ICONWARNING);
        return false;
    }
    if (!mbCommitProperties())
        return false;
    CardCtrl *failing = nullptr;
    if (!mbValidateControls(failing)) {
        if (failing)
            mvSelectControl(failing);
        return false;
    }
    m_card.mvSetType(type);
    m_card.mvSetName(name);
    m_card.mvSetProjectID(folder);
    QStringList stored;
    if (type == CardType_File) {
        for (const QString &e : extensions) {
            if (e != QLatin1String("."))
                stored.append(e);
        }
    } else if (type == CardType_Folder) {
        stored.append(QStringLiteral("."));
    }
    m_card.mvSetExtensions(stored);
    const bool wasStored = m_card.mlGetCardID() > 0;
    const HRESULT hr = mhSaveCardLayout(db->mpoGetSp(), userId);
    if (FAILED(hr)) {
        if (wasStored && (hr == E_VONK_INVALID_ID || hr == E_VONK_CARD_NOT_FOUND))
            showCardGone(name);
        else
            showError(hr);
        mvAfterSave();
        return false;
    }
    for (CardCtrl *ctrl : m_controls)
        ctrl->mbChangedByEditor = false;
    mvTakeVaultEvent(db->mpoGetSp());
    mvSyncFromCard(extensions);
    SetModifiedFlag(false);
    if (gAppState().addToRecentCards)
        gAppState().addToRecentCards(m_card.mlGetCardID(), folder.mlGet(), m_card.moGetName());
    m_card.mvSetProjectID(folder);
    mvAfterSave();
    return true;
}

bool CFormwrightDoc::mbOnFileSave()
{
    Db *db = gpoGetDb();
    if (!db || !db->mpoGetSp())
        return false;
    const CardType type = m_card.meGetType();
    if (m_card.mlGetCardID() <= 0 || m_card.moGetName().isEmpty())
        return mbSaveAs(false);
    if (type != CardType_Template && type != CardType_Search && !m_card.moGetProjectID().mbIsValid())
        return mbSaveAs(true);
    long userId = 0;
    if (!db->mbGetLoggedInUsersID(userId)) {
        giMsg(QStringLiteral("The logged-in user cannot be identified; the card was not saved."),
              MB_OK | MB_ICONWARNING);
        return false;
    }
    SpUser *users = db->mpoGetSp()->mpoGetSp<SpUser>();
    SpCard *cards = db->mpoGetSp()->mpoGetSp<SpCard>();
    if (!users || !cards)
        return false;
    // The card must still be in the vault; this is asked before the
    // progress window shows, so that no window stands behind the answer.
    CardNfoEx stored;
    stored.mlCardID = std::int32_t(m_card.mlGetCardID());
    if (const HRESULT hr = cards->mhGetCard(stored); FAILED(hr)) {
        if (hr == E_VONK_INVALID_ID || hr == E_VONK_CARD_NOT_FOUND)
            showCardGone(m_card.moGetName());
        else
            showError(hr);
        return false;
    }
    // Another program saved the card after this window loaded it (a save or
    // a rename): its work is replaced only when the designer says so.
    m_stored.mvUseManager(db->mpoGetSp());
    if (mlStoredCard == m_card.mlGetCardID()
        && !m_stored.mbConfirmSave(QStringLiteral("the card \"%1\"").arg(m_card.moGetName()), nullptr))
        return false;
    if (type == CardType_Template || type == CardType_Search) {
        const HRESULT hr = users->mhHasSystemRight(userId, type == CardType_Template ? 0x2000000u : 0x1000000u);
        if (FAILED(hr)) {
            showError(hr);
            return false;
        }
        if (hr == S_FALSE) {
            giMsg((type == CardType_Template ? ts(225, "You do not have permission to save template cards.")
                                             : ts(224, "You do not have permission to save search cards."))
                      + QStringLiteral("\n\n")
                      + ts(226, "The system administrator can grant you this permission using the User Manager."),
                  MB_OK);
            return false;
        }
        m_card.mvSetProjectID(ProjectID(2));
    } else {
        const HRESULT hr = users->mhHasFolderRight(userId, m_card.moGetProjectID().mlGet(), 0x10000);
        if (FAILED(hr)) {
            showError(hr);
            return false;
        }
        if (hr == S_FALSE) {
            giMsg(ts(83, "You do not have permission to save the card in this folder."), MB_OK);
            return false;
        }
    }
    // The progress window shows while the card is written (a save that asks
    // for a name first shows it once the name is given).
    const std::shared_ptr<ProgressGUI> shown = gAppState().showProgress ? gAppState().showProgress(true) : nullptr;
    return mbSaveCard(m_card.moGetName(), type, m_extensions, m_card.moGetProjectID());
}

namespace {

// An action saved to the vault holds one node with its conditions; it goes
// back into the action, with its kind.
void simplifyAction(CtrlLogicAction &action)
{
    if (action.moChildren.size() != 1 || !action.moValues.empty())
        return;
    std::unique_ptr<CtrlLogicNode> node = std::move(action.moChildren.front());
    action.moChildren.clear();
    action.mlKind = node->mlKind;
    action.moChildren = std::move(node->moChildren);
    action.moValues = std::move(node->moValues);
}

} // namespace

bool CFormwrightDoc::mbLoadCard(Db *db, long cardId)
{
    SpMgr *manager = db ? db->mpoGetSp() : nullptr;
    SpCard *cards = manager ? manager->mpoGetSp<SpCard>() : nullptr;
    if (!cards)
        return false;
    auto *layout = new CardNfoLayout;
    layout->AddRef();
    if (m_layout)
        m_layout->Release();
    m_layout = layout;
    SpFormwrightorInfo info;
    const HRESULT hr = cards->mhGetCard(cardId, 0, 0, 0, SpStr(), layout, &info);
    if (FAILED(hr)) {
        showError(hr);
        m_card.mvClearCardID();
        return false;
    }
    if (layout->moHeader.mlCardID == 0) {
        giMsg(ts(267, "Data card does not exist, cannot load card from database."), MB_OK);
        m_card.mvClearCardID();
        return false;
    }
    for (LstPos pos = info.moDefVals.GetHeadPosition(); pos;) {
        const LstPos at = pos;
        if (info.moDefVals.GetNext(pos).mlVariableID == 1)
            info.moDefVals.RemoveAt(at);
    }
    const CardNfoEx copy(static_cast<const CardNfoEx &>(info));
    m_card = Card(db, copy);
    mvTakeVaultEvent(manager);
    const HRESULT converted = mhConvertLayout(*layout, info);
    // A conversion that stopped part-way leaves controls out: saving would
    // store the card without them, so the document refuses to save until the
    // card is loaded again.
    mbSaveAllowed = SUCCEEDED(converted);
    if (FAILED(converted))
        // This warning has no entry in the string tables: its text is its own
        // (string 0 of the section belongs to another text).
        giMsg(QStringLiteral("The card could not be loaded completely; it cannot be saved until it is opened again.")
                  + QStringLiteral("\n") + ErrCode(converted).moGetText(),
              MB_OK | MB_ICONWARNING);
    QStringList extensions;
    m_card.mvGetExtensions(extensions);
    mvSyncFromCard(extensions);
    return true;
}

HRESULT CFormwrightDoc::mhConvertLayout(CardNfoLayout &layout, SpFormwrightorInfo &info)
{
    mlWidth = layout.moHeader.mlWidth;
    mlHeight = layout.moHeader.mlHeight;
    std::map<std::int32_t, CardNfoVar> vars;
    for (const CardNfoVar &v : layout.moVariables)
        vars[v.mlNumber] = v;
    std::map<std::int32_t, RefPtr<SpFormwrightorCtrl>> records;
    for (const RefPtr<SpFormwrightorCtrl> &r : info.moCtrls)
        records[r->mlRecordNumber] = r;
    std::vector<std::pair<CardCtrl *, std::int32_t>> children;
    std::map<std::int32_t, CardCtrl *> tabs;

    for (const auto &[id, nfo] : layout.moControls) {
        const CardLayoutCtrl &r = nfo->moRecord;
        const hs::Rect rect(r.mlX, r.mlY, r.mlX + r.mlWidth, r.mlY + r.mlHeight);
        CardCtrl *c = mpoCreateCtrl(r.mlType, &rect);
        // The vault holds the control's texts: a view never replaces them
        // with the defaults of a newly inserted control.
        c->mbDefaultsApplied = true;
        if (const auto it = records.find(id); it != records.end())
            c->moRecord = it->second;
        c->mlCardListID = r.mlCardList;
        c->mvSetNumber(id);
        if (r.mlSpecialValue == 105) {
            ListCtrlByVar byVar;
            VarDefData def;
            for (const CardNfoListLinkValue &link : layout.moLinkValues) {
                const auto v = vars.find(link.mlVariable);
                if (link.mlControl != id || v == vars.end())
                    continue;
                byVar.moVariable = v->second.moName;
                def.moName = v->second.moName;
                def.mlType = v->second.mlType;
                byVar.moValueToList[link.moText] = link.mlValue;
            }
            // A link names its variable by a record of this layout, which
            // carries the variable's name (and a special search variable's
            // type): the controlling variable is the vault's variable found
            // so, none when the vault has no such variable.
            if (!byVar.moVariable.isEmpty() && VarLib::instance().mbGetVarDef(def, 0))
                byVar.mlVariableID = def.mlID;
            c->moListByVar = byVar;
        }
        const QString command = r.moCommand.moGetText();
        if (command.startsWith(QLatin1String("@("))) {
            c->moVariable = command;
            c->mlVariableType = 1;
        } else if (const auto v = vars.find(r.mlVariable); v != vars.end()) {
            if (v->second.mlType < 0x10000)
                c->moVariable = v->second.moName;
            else
                c->moVariable = TSS_internal(std::uint32_t(v->second.mlType) >> 16, QStringLiteral("VariableTypeName"),
                                             QStringLiteral("Formwright"), QStringLiteral("?"));
            c->mlVariableType = v->second.mlType;
        }
        c->moText =
            r.mlType == kCtrlImage ? r.moText.moGetText().section(QLatin1Char('\n'), 0, 0) : r.moText.moGetText();
        if (r.mlType != kCtrlTab) {
            c->moTooltipTitle = r.moTooltipTitle;
            c->moTooltipBody = r.moTooltipBody;
        }
        c->mvSetValidationRange(nfo->mdMin, nfo->mdMax, (r.mulFlags & kFlagHasMin) != 0,
                                (r.mulFlags & kFlagHasMax) != 0);
        c->mlPageIndex = r.mlPage;
        c->mbPreview = (r.mulFlags & kFlagPreview) != 0;
        c->mbShowInWeb = (r.mulFlags & kFlagShowInWeb) != 0;
        c->mbReadOnly = (r.mulFlags & kFlagReadOnly) != 0;
        c->mbExact = (r.mulFlags & kFlagExact) != 0;
        c->mbMultiLine = (r.mulFlags & kFlagMultiLine) != 0;
        c->mbDefaultOverwrites = (r.mulFlags & kFlagOverwrites) != 0;
        c->mbAllConfigurations = (r.mulFlags & kFlagAllConfigs) != 0;
        c->moSpecialExtra.clear();
        if (r.mulFlags & kFlagConfigAll)
            c->mlConfigMode = 0;
        else if (r.mulFlags & kFlagConfigAt)
            c->mlConfigMode = 1;
        else if (r.mulFlags & kFlagConfigExcluded)
            c->mlConfigMode = 2;
        c->mlOptionBits = std::int32_t(r.mulFlags & kFlagStyleMask);
        c->mlDefaultSpecial = r.mlDefaultSpecial;
        if (r.mlDefaultSpecial < 255) {
            c->mlSpecialValue = r.mlSpecialValue;
            c->mlSpecialIndex = 0;
        } else {
            c->mlSpecialValue = 255;
            c->mlSpecialIndex = r.mlDefaultSpecial - 255;
        }
        c->mlDefaultType = r.mlDefaultType;
        c->moDefault = r.moDefault;
        c->moFormula = r.moFormula;
        if (command.startsWith(QLatin1String("@(")))
            c->moCommand = command;
        else
            c->mvSetCommand(command);
        if (const auto f = layout.moFonts.find(r.mlFont); f != layout.moFonts.end())
            c->mvSetFont(f->second.moFont, f->second.mlColour);
        if (r.mlSerial > 1) {
            bool found = false;
            for (const SpFormwrightorSerNo &s : info.moSerNos) {
                if (s.mlRecordNumber == r.mlSerial) {
                    c->moSerialName = s.moName;
                    found = true;
                    break;
                }
            }
            if (!found)
                return E_VONK_INVALID_ID;
        }
        if (r.mlFolderVariable > 1) {
            if (const auto v = vars.find(r.mlFolderVariable); v != vars.end())
                c->moSourceVariable = v->second.moName;
        }
        if (nfo->moLogic) {
            for (auto &action : nfo->moLogic->moActions) {
                simplifyAction(*action);
                c->moLogic.moActions.push_back(std::move(action));
            }
            nfo->moLogic->moActions.clear();
        }
        if (r.mlParent > 1)
            children.emplace_back(c, r.mlParent);
        if (r.mlType == kCtrlTab)
            tabs[id] = c;
        if (!m_byNumber.count(id))
            m_byNumber.emplace(id, c);
    }
    for (const auto &[child, parentId] : children) {
        const auto tab = tabs.find(parentId);
        if (tab == tabs.end())
            return E_FAIL;
        mvRemoveCtrl(child);
        if (!tab->second->mbAddChild(child)) {
            mpAddCtrl(child);
            return E_FAIL;
        }
    }
    mlLoadedType = info.meType;
    mlLoadedFolder = info.mlProjectID;
    moLoadedName = info.moName.moGetText();
    QStringList extensions;
    m_card.mvGetExtensions(extensions);
    moLoadedExtensions = extensions.join(QLatin1Char(';'));
    mlWebCardView = layout.mlWebCardView;
    if (!webCacheDisabled()) {
        Lst<SpCard::WebCardCtrlInfo> web;
        if (m_card.mbGetControls(web)) {
            for (const SpCard::WebCardCtrlInfo &w : web) {
                const WebCardCtrlInfoStruct info {w.mlControl, w.mlPosition, w.mlFrameID, w.mlFlatIndex, w.moLabel};
                mvSetWebCardCtrlInfo(&info);
            }
        }
    }
    return S_OK;
}
