#pragma once
// CardCtrl: one control of a data card with every property the editor shows,
// edits, copies, undoes and stores: kind, rectangle, texts, bound variable,
// default value, validation range, font, flags, button command, control
// logic, list-by-variable mapping and child controls (a tab control's pages,
// a frame's content). The document owns the top-level controls; each control
// owns its children.
//
// Design views reach controls only through CtrlViewFactory: a view makes and
// destroys the windows, the model keeps which view holds which window.

#include "cards/model/ctrllogic.h"

#include "outside/querion/spcardrecords.h"
#include "platform/gditypes.h"
#include "shared/ui/rect.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CFormwrightDoc;
class CardCtrl;
struct ICardNfoLayoutCreator;

// Control types.
enum CtrlType : std::int32_t {
    kCtrlImage = 1,
    kCtrlText = 2,
    kCtrlFrame = 3,
    kCtrlEdit = 4,
    kCtrlButton = 5,
    kCtrlRadio = 6,
    kCtrlComboSimple = 7,
    kCtrlComboDropDown = 8,
    kCtrlComboDropList = 9,
    kCtrlListBox = 10,
    kCtrlTab = 11,
    kCtrlViewer = 12,
    kCtrlCheckBox = 13,
    kCtrlDate = 14,
    kCtrlPropSearch = 15,
    kCtrlVarTree = 16,
};

// The names of a control type in card XML files and web-card descriptions;
// "unknown" for codes outside the table.
QString gsCtrlTypeXmlName(std::int32_t type);
QString gsCtrlTypeWebName(std::int32_t type);
// Whether design views make a window for the type (not for the file viewer
// and unknown codes).
bool gbCtrlTypeHasView(std::int32_t type);

// Button command kinds.
enum CommandKind : int {
    kCommandLine = 0,
    kCommandBrowseFile = 1,
    kCommandBrowseFolder = 2,
    kCommandAddin = 3,
    kCommandWeb = 4,
    kCommandFindUser = 5,
};
// Option flags of browse commands.
enum : int {
    kBrowseVaultOnly = 1,
    kBrowseMultiple = 2,
    kBrowseRelative = 4,
    kBrowseItemSearch = 8,
};

// A control window of one design view (made and owned by the view).
class CardCtrlView;

// What a design view offers the model.
class CtrlViewFactory
{
public:
    virtual ~CtrlViewFactory() = default;
    // Makes the window for the control (its type has one), gives it the
    // control's font and colour and adds it to the view's window list.
    virtual CardCtrlView *mpoMakeCtrlView(CardCtrl &ctrl) = 0;
    // Removes the control's window from the view and destroys it.
    virtual void mvRemoveCtrlView(CardCtrl &ctrl, CardCtrlView *view) = 0;
};

// The card list of a list control chosen by another variable's value.
struct ListCtrlByVar
{
    QString moVariable;
    std::int32_t mlVariableID = -1;
    std::map<QString, std::int32_t> moValueToList;
};

// The font and colour new controls get (the application sets them).
void gvSetDefaultCtrlFont(const LOGFONTW &font, COLORREF colour);
void gvGetDefaultCtrlFont(LOGFONTW &font, COLORREF &colour);

class CardCtrl
{
public:
    explicit CardCtrl(CFormwrightDoc *doc);
    virtual ~CardCtrl();
    CardCtrl(const CardCtrl &) = delete;
    CardCtrl &operator=(const CardCtrl &) = delete;

    virtual void mvSetRect(const hs::Rect &rect) { moRect = rect; }

    // Structure.
    bool mbAddChild(CardCtrl *child);
    bool mbRemoveChild(CardCtrl *child);
    int miCountControls() const;
    void mvCollectDescendants(std::vector<CardCtrl *> &out) const;
    const std::vector<CardCtrl *> &moGetChildren() const { return m_children; }
    CardCtrl *mpoGetParent() const { return m_parent; }
    CFormwrightDoc *mpoGetDocument() const { return m_doc; }
    void mvDetachDocument() { m_doc = nullptr; }

    // Design windows.
    CardCtrlView *mpoGetView(CtrlViewFactory *view) const;
    CardCtrlView *mpoCreateView(CtrlViewFactory *view);
    bool mbForgetView(CtrlViewFactory *view);

    // Texts: line n of the text without its line feed; false when the text
    // has fewer than n line feeds.
    bool mbGetTextLine(int n, QString &line) const;
    // "<" + the special value's text + ">" for a special value, else the text.
    QString moGetDisplayText() const;

    // Variables.
    void mvSetVariable(const QString &name, std::int32_t type);
    std::int32_t mlGetVariableType() const;
    std::int32_t mlGetVariableID(bool resolveSearchTypes) const;
    void mvCollectVariableIDs(std::map<std::int32_t, int> &ids) const;
    // The use level of every variable this control and its descendants are
    // bound to (lower-cased name -> highest level): 0 edit box and check box
    // (and a drop-down combo filled by code 103), 1 a combo typed into, 2
    // lists and every other type. Multi-variable sources are left out.
    void mvCollectVariableNames(std::map<QString, int> &levels) const;
    int miGetUseLevel() const;
    void mvRenameVariables(const std::map<QString, QString> &oldToNew);

    // Other properties.
    void mvGetFont(LOGFONTW &font, COLORREF &colour) const;
    void mvSetFont(const LOGFONTW &font, COLORREF colour);
    void mvGetValidationRange(double &min, double &max, bool &hasMin, bool &hasMax) const;
    void mvSetValidationRange(double min, double max, bool hasMin, bool hasMax);
    QString moGetConfigurations() const;
    void mvSetConfigurations(const QString &text);

    // Commands.
    static int siParseCommand(const QString &cmd, QString &destVarName, int &destVarId, QString &text, int &flags,
                              int &userValue);
    static QString soMakeCommand(int kind, const QString &destVarName, int destVarId, const QString &text, int flags,
                                 int userValue);
    void mvSetCommand(const QString &command);
    // change 1 (card type) or 2 (search result type): folder browse commands
    // are set again so that flag 8 follows the card.
    void mvUpdateCommands(int change);

    // Search formulas of multi-variable search sources (a command that
    // begins "@("). The use levels of mvCollectVariableNames say how a
    // variable's default value is matched: 0 as typed, 1 as a pattern unless
    // it begins ":" or "@:", 2 always as a pattern.
    using UseLevels = std::map<QString, int>; // lower-case name -> level
    using FormulasByName = std::map<QString, QString>; // lower-case name -> default text
    using FormulasById = std::map<std::int32_t, QString>;
    bool mbHasMultiVariableSource() const;
    // Sets the default value to the combined formula of the source's
    // variables' defaults (empty when none has one); nothing without both
    // maps or without a multi-variable source.
    void mvBuildSearchFormulas(const UseLevels &levels, const FormulasByName *byName, const FormulasById *byId);

    // Checks the control and its descendants before a save: the text is at
    // most 2000 characters, every variable of the control logic is bound to
    // a control of the card (`ids`). On the first failure the message is
    // shown, `failing` names the control and the answer is false.
    bool mbValidate(const std::map<std::int32_t, int> &ids, CardCtrl *&failing);
    // Writes the control and its descendants into the vault's save layout.
    // Record numbers come from `counter`; `parent` is the parent control's
    // record number (0 at the top). The control is first adjusted to the
    // card type (search cards keep only a text default).
    void mvWriteSaveLayout(ICardNfoLayoutCreator &creator, SpFormwrightorInfo &info, std::int32_t parent,
                           CFormwrightDoc &doc, bool &changed, std::int32_t &counter);

    // Fields (in the order the editor declares them).
    bool mbChangedByEditor = false;
    std::int32_t mlCardListID = 0;
    std::int32_t mlType = 0;
    hs::Rect moRect;
    QString moText;
    QString moTooltipTitle;
    QString moTooltipBody;
    QString moVariable;
    std::int32_t mlVariableType = 0;
    std::int32_t mlSpecialValue = 0;
    std::int32_t mlSpecialIndex = 0;
    QString moSpecialExtra;
    std::int32_t mlPageIndex = -1;
    bool mbPreview = true;
    bool mbShowInWeb = true;
    bool mbReadOnly = false;
    bool mbMultiLine = false;
    bool mbAllConfigurations = false;
    bool mbExact = false;
    double mdMin = 0.0;
    double mdMax = 0.0;
    bool mbHasMin = false;
    bool mbHasMax = false;
    QString moFormula;
    std::int32_t mlOptionBits = 0;
    bool mbDefaultOverwrites = false;
    std::int32_t mlConfigMode = 0;
    std::int32_t mlDefaultType = 0;
    QString moDefault;
    std::int32_t mlDefaultSpecial = 0;
    QString moSerialName;
    QString moSourceVariable;
    RefPtr<SpFormwrightorCtrl> moRecord;
    bool mbDefaultsApplied = false;
    LOGFONTW moFont;
    COLORREF mlColour = 0;
    QString moCommand;
    CtrlLogic moLogic; // holds the control number
    ListCtrlByVar moListByVar;
    bool mbFolderBrowse = false;

    std::int32_t mlGetNumber() const { return moLogic.mlControlNumber; }
    void mvSetNumber(std::int32_t number) { moLogic.mlControlNumber = number; }

private:
    CFormwrightDoc *m_doc = nullptr;
    CardCtrl *m_parent = nullptr;
    std::vector<CardCtrl *> m_children; // owned
    std::map<CtrlViewFactory *, CardCtrlView *> m_views;
};
