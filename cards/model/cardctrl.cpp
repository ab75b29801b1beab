#include "cards/model/cardctrl.h"

#include "cards/model/carddoc.h"
#include "cards/model/specialvalues.h"
#include "cards/model/varlib.h"

#include "platform/text.h"

#include <QStringList>

#include <algorithm>

namespace {

struct TypeNames
{
    const char *xml;
    const char *web;
};

const TypeNames kTypeNames[] = {
    {"icon", "icon"},
    {"text", "text"},
    {"frame", "frame"},
    {"edit", "editBox"},
    {"button", "button"},
    {"radio", "radioColumn"},
    {"combo_simple", "comboBox"},
    {"combo_dropdown", "comboBoxDropDown"},
    {"combo_droplist", "dropList"},
    {"listbox", "listBox"},
    {"tab", "tab"},
    {"viewer", "viewer"},
    {"checkbox", "checkBox"},
    {"date", "datePicker"},
    {"propsearch", "propertySearch"},
    {"vartree", "variableTree"},
};

struct DefaultFont
{
    LOGFONTW font;
    COLORREF colour = 0;
    DefaultFont()
    {
        font.lfHeight = -11;
        font.lfWeight = 400;
        const char16_t face[] = u"MS Shell Dlg 2";
        std::copy(std::begin(face), std::end(face), font.lfFaceName);
    }
};

DefaultFont &defaultFont()
{
    static DefaultFont f;
    return f;
}

bool startsWithSource(const QString &text) { return text.startsWith(QLatin1String("@(")); }

} // namespace

QString gsCtrlTypeXmlName(std::int32_t type)
{
    return type >= 1 && type <= 16 ? QString::fromLatin1(kTypeNames[type - 1].xml) : QStringLiteral("unknown");
}

QString gsCtrlTypeWebName(std::int32_t type)
{
    return type >= 1 && type <= 16 ? QString::fromLatin1(kTypeNames[type - 1].web) : QStringLiteral("unknown");
}

bool gbCtrlTypeHasView(std::int32_t type) { return type >= 1 && type <= 16 && type != kCtrlViewer; }

void gvSetDefaultCtrlFont(const LOGFONTW &font, COLORREF colour)
{
    defaultFont().font = font;
    defaultFont().colour = colour;
}

void gvGetDefaultCtrlFont(LOGFONTW &font, COLORREF &colour)
{
    font = defaultFont().font;
    colour = defaultFont().colour;
}

CardCtrl::CardCtrl(CFormwrightDoc *doc) : moRecord(new SpFormwrightorCtrl), m_doc(doc)
{
    gvGetDefaultCtrlFont(moFont, mlColour);
}

CardCtrl::~CardCtrl()
{
    while (!m_children.empty()) {
        CardCtrl *child = m_children.front();
        m_children.erase(m_children.begin());
        delete child;
    }
    // The views remove their windows; a view may forget the control while it
    // does so, so work on a copy.
    const auto views = m_views;
    m_views.clear();
    for (const auto &[factory, view] : views)
        factory->mvRemoveCtrlView(*this, view);
}

bool CardCtrl::mbAddChild(CardCtrl *child)
{
    if (!child || child == this || std::find(m_children.begin(), m_children.end(), child) != m_children.end())
        return false;
    child->m_parent = this;
    m_children.push_back(child);
    return true;
}

bool CardCtrl::mbRemoveChild(CardCtrl *child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return false;
    m_children.erase(it);
    child->m_parent = nullptr;
    child->mlPageIndex = -1;
    return true;
}

int CardCtrl::miCountControls() const
{
    int count = 1;
    for (const CardCtrl *child : m_children)
        count += child->miCountControls();
    return count;
}

void CardCtrl::mvCollectDescendants(std::vector<CardCtrl *> &out) const
{
    for (CardCtrl *child : m_children) {
        out.push_back(child);
        child->mvCollectDescendants(out);
    }
}

CardCtrlView *CardCtrl::mpoGetView(CtrlViewFactory *view) const
{
    const auto it = m_views.find(view);
    return it == m_views.end() ? nullptr : it->second;
}

CardCtrlView *CardCtrl::mpoCreateView(CtrlViewFactory *view)
{
    if (!view || m_views.count(view) || !gbCtrlTypeHasView(mlType))
        return nullptr;
    CardCtrlView *made = view->mpoMakeCtrlView(*this);
    if (made)
        m_views.emplace(view, made);
    return made;
}

bool CardCtrl::mbForgetView(CtrlViewFactory *view) { return m_views.erase(view) > 0; }

bool CardCtrl::mbGetTextLine(int n, QString &line) const
{
    if (n < 0)
        return false;
    qsizetype start = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype feed = moText.indexOf(QLatin1Char('\n'), start);
        if (feed < 0)
            return false;
        start = feed + 1;
    }
    const qsizetype end = moText.indexOf(QLatin1Char('\n'), start);
    line = moText.mid(start, end < 0 ? -1 : end - start);
    return true;
}

QString CardCtrl::moGetDisplayText() const
{
    if (mlSpecialValue != 0)
        return QLatin1Char('<') + SpecialValueComboOwner::soGetValueText(mlSpecialValue) + QLatin1Char('>');
    return moText;
}

void CardCtrl::mvSetVariable(const QString &name, std::int32_t type)
{
    moVariable = name;
    mlVariableType = type;
    if (startsWithSource(name))
        moCommand = name;
}

std::int32_t CardCtrl::mlGetVariableType() const
{
    if (mlVariableType > 0xFFFF)
        return mlVariableType;
    if (moVariable.isEmpty())
        return 0;
    VarDefData def;
    def.moName = moVariable;
    return VarLib::instance().mbGetVarDef(def, 0) ? def.mlType : 0;
}

std::int32_t CardCtrl::mlGetVariableID(bool resolveSearchTypes) const
{
    if (resolveSearchTypes && mlVariableType > 0xFFFF) {
        std::int32_t id = 0;
        return VarLib::instance().mbGetSearchVarID(mlVariableType, id) ? id : 0;
    }
    if (startsWithSource(moVariable))
        return 1;
    if (moVariable.isEmpty())
        return 0;
    VarDefData def;
    def.moName = moVariable;
    def.mlType = mlVariableType;
    return VarLib::instance().mbGetVarDef(def, 0) ? def.mlID : 0;
}

void CardCtrl::mvCollectVariableIDs(std::map<std::int32_t, int> &ids) const
{
    if (const std::int32_t id = mlGetVariableID(true); id != 0)
        ids.emplace(id, 0);
    for (const CardCtrl *child : m_children)
        child->mvCollectVariableIDs(ids);
}

int CardCtrl::miGetUseLevel() const
{
    // Special value codes that fill a list: 100 to 109, 111 to 133 and 255.
    const auto listSource = [](std::int32_t code) {
        return (code >= 100 && code <= 109) || (code >= 111 && code <= 133) || code == 255;
    };
    switch (mlType) {
    case kCtrlEdit:
    case kCtrlCheckBox:
        return 0;
    case kCtrlComboDropDown:
        if (mlSpecialValue == 103)
            return 0;
        return listSource(mlSpecialValue) ? 2 : 1;
    case kCtrlComboSimple:
        return listSource(mlSpecialValue) ? 2 : 1;
    default:
        return 2;
    }
}

void CardCtrl::mvCollectVariableNames(std::map<QString, int> &levels) const
{
    if (!startsWithSource(moCommand) && !moVariable.isEmpty()) {
        int &level = levels.emplace(moVariable.toLower(), 0).first->second;
        level = std::max(level, miGetUseLevel());
    }
    for (const CardCtrl *child : m_children)
        child->mvCollectVariableNames(levels);
}

void CardCtrl::mvRenameVariables(const std::map<QString, QString> &oldToNew)
{
    const auto it = oldToNew.find(moVariable);
    if (it != oldToNew.end()) {
        moVariable = it->second;
        if (startsWithSource(moVariable))
            moCommand = moVariable;
    }
    for (CardCtrl *child : m_children)
        child->mvRenameVariables(oldToNew);
}

void CardCtrl::mvGetFont(LOGFONTW &font, COLORREF &colour) const
{
    font = moFont;
    colour = mlColour;
}

void CardCtrl::mvSetFont(const LOGFONTW &font, COLORREF colour)
{
    moFont = font;
    mlColour = colour;
}

void CardCtrl::mvGetValidationRange(double &min, double &max, bool &hasMin, bool &hasMax) const
{
    min = mdMin;
    max = mdMax;
    hasMin = mbHasMin;
    hasMax = mbHasMax;
}

void CardCtrl::mvSetValidationRange(double min, double max, bool hasMin, bool hasMax)
{
    mdMin = min;
    mdMax = max;
    mbHasMin = hasMin;
    mbHasMax = hasMax;
}

QString CardCtrl::moGetConfigurations() const
{
    QStringList names;
    for (const SpStr &name : moRecord->moConfigurations)
        names.append(name.moGetText());
    QString text = names.join(QLatin1Char(';'));
    text.replace(QLatin1Char('%'), QLatin1Char('*'));
    return text;
}

void CardCtrl::mvSetConfigurations(const QString &text)
{
    QString stored = text;
    stored.replace(QLatin1Char('*'), QLatin1Char('%'));
    moRecord->moConfigurations.RemoveAll();
    for (const QString &piece : stored.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        moRecord->moConfigurations.AddTail(SpStr(piece));
}

int CardCtrl::siParseCommand(const QString &cmd, QString &destVarName, int &destVarId, QString &text, int &flags,
                             int &userValue)
{
    destVarId = 0;
    if (!cmd.startsWith(QLatin1Char('\n'))) {
        if (cmd.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
            || cmd.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)) {
            text = cmd;
            return kCommandWeb;
        }
        if (cmd.size() >= 2 && cmd.startsWith(QLatin1Char('<')) && cmd.endsWith(QLatin1Char('>'))) {
            text = cmd.mid(1, cmd.size() - 2);
            return kCommandAddin;
        }
        text = cmd;
        return kCommandLine;
    }
    // Lines after the leading line feed, each ended by a line feed (the last
    // may end at the end of the string).
    QStringList lines = cmd.mid(1).split(QLatin1Char('\n'));
    if (cmd.size() > 1 && cmd.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    const auto line = [&lines](int i) { return i < lines.size() ? lines.at(i) : QString(); };
    const QString header = line(0);
    if (header == QLatin1String("Cmd:") || header == QLatin1String("Web:") || header == QLatin1String("Addin:")) {
        text = line(1);
        return header == QLatin1String("Cmd:") ? kCommandLine
            : header == QLatin1String("Web:")  ? kCommandWeb
                                               : kCommandAddin;
    }
    if (header != QLatin1String("Browse:"))
        return kCommandLine;
    destVarName = line(1);
    destVarId = line(2).toInt();
    int kind = kCommandBrowseFile;
    if (lines.size() > 3) {
        const QString word = line(3);
        kind = word == QLatin1String("File")  ? kCommandBrowseFile
            : word == QLatin1String("Folder") ? kCommandBrowseFolder
            : word == QLatin1String("User")   ? kCommandFindUser
                                              : kCommandLine;
    }
    text = line(4);
    flags = line(5).toInt();
    if (kind == kCommandFindUser)
        userValue = line(6).toInt();
    return kind;
}

QString CardCtrl::soMakeCommand(int kind, const QString &destVarName, int destVarId, const QString &text, int flags,
                                int userValue)
{
    switch (kind) {
    case kCommandLine:
    case kCommandAddin:
    case kCommandWeb: {
        const QString header = kind == kCommandLine ? QStringLiteral("\nCmd:\n")
            : kind == kCommandAddin                 ? QStringLiteral("\nAddin:\n")
                                                    : QStringLiteral("\nWeb:\n");
        return text.contains(QLatin1Char('\n')) ? header : header + text;
    }
    case kCommandBrowseFile:
    case kCommandBrowseFolder:
        return hs::format(QStringLiteral("\nBrowse:\n%s\n%d\n%s\n%s\n%d"), destVarName, destVarId,
                          kind == kCommandBrowseFile ? QStringLiteral("File") : QStringLiteral("Folder"), text, flags);
    case kCommandFindUser:
        return hs::format(QStringLiteral("\nBrowse:\n%s\n%d\n%s\n%s\n%d\n%d"), destVarName, destVarId,
                          QStringLiteral("User"), text, flags, userValue);
    default:
        return QString();
    }
}

void CardCtrl::mvSetCommand(const QString &command)
{
    if (command.isEmpty()) {
        moCommand = command;
        return;
    }
    QString dest, text;
    int destId = 0, flags = 0, userValue = 0;
    const int kind = siParseCommand(command, dest, destId, text, flags, userValue);
    if (kind == kCommandBrowseFolder) {
        if (m_doc && m_doc->mbIsItemSearchCard())
            flags |= kBrowseItemSearch;
        else
            flags &= ~kBrowseItemSearch;
        mbFolderBrowse = true;
    } else {
        flags &= ~kBrowseItemSearch;
        mbFolderBrowse = false;
    }
    moCommand = soMakeCommand(kind, dest, destId, text, flags, userValue);
}

void CardCtrl::mvUpdateCommands(int change)
{
    for (CardCtrl *child : m_children)
        child->mvUpdateCommands(change);
    if ((change == 1 || change == 2) && mbFolderBrowse)
        mvSetCommand(moCommand);
}
