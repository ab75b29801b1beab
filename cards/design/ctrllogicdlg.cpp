/*
 * Edits the actions and conditions that grey out or hide a control, and draws the mark shown on
 * controls that have such logic. Running the dialog defines the tree's item types, fills the tree
 * from the logic and then makes its window. Storing reads the tree back into a separate logic
 * object and replaces the caller's actions only when everything was read without an error. The
 * marks share one process-wide switch, which is loaded from the user's registry settings.
 */
#include "cards/design/ctrllogicdlg.h"

#include "cards/design/ctrlview.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/ctrllogic.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/clausegrove/clausegrove.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultdate.h"

#include <QDate>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace {

// Controls that hold no value only grey out or hide.
bool holdsNoValue(int ctrlType)
{
    return ctrlType == kCtrlImage || ctrlType == kCtrlText || ctrlType == kCtrlFrame || ctrlType == kCtrlButton;
}

// The text is more than a label: mbStore recognizes an action's type by comparing its node's text
// with these same strings. A changed text id or wording must therefore be changed in mbInit and
// mbStore too.
QString actionName(std::int32_t type, int ctrlType)
{
    if (type == kLogicGreyOut)
        return tsText(250, "Grey out");
    if (type == kLogicHideClear)
        return holdsNoValue(ctrlType) ? tsText(251, "Hide") : tsText(317, "Hide - Clear value");
    return tsText(311, "Hide - Retain value");
}

// Changing this flag moves no mark by itself; each one follows at its next mvUpdateVisibility.
bool gShowIndicators = false;

} // namespace

CtrlLogicDlg::CtrlLogicDlg(CtrlLogic &logic, int cardType, int ctrlType, QWidget *parent)
    : QDialog(parent)
    , m_logic(logic)
    , m_cardType(cardType)
    , m_ctrlType(ctrlType)
{
    setObjectName(QStringLiteral("CtrlLogicDlg"));
    setWindowTitle(TSS_internal(0, QStringLiteral("CtrlLogicDlg"), QString(), QStringLiteral("Control Logic")));
    auto *layout = new QVBoxLayout(this);
    // The label's mnemonic moves the focus to the tree once it is made.
    m_label = new QLabel(QStringLiteral("&Actions that should update this control:"), this);
    layout->addWidget(m_label);
    // Holds the tree's place in the layout until mbInit can make the real window, and gives that
    // window its first geometry.
    m_placeholder = new QWidget(this);
    setControlId(m_placeholder, IDC_PLACEHOLDER);
    m_placeholder->setMinimumSize(460, 300);
    layout->addWidget(m_placeholder, 1);
    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QPushButton *help = buttons->button(QDialogButtonBox::Help);
    setControlId(help, IDC_HELP);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("ControlLogic"), QStringLiteral("Formwright")); });
}

CtrlLogicDlg::~CtrlLogicDlg() = default;

// Must succeed before the dialog is shown. The order matters: item types and variables are defined
// first, then the nodes that use them are added, and the window comes last. On failure the user
// has already been told.
bool CtrlLogicDlg::mbInit()
{
    using namespace clausegrove;
    if (FAILED(createCondTreeCtrl(m_tree)) || !m_tree) {
        giMsg(QStringLiteral("Failed to create ICondTreeCtrl. Is Clausegrove.so missing?"), MB_OK | MB_ICONERROR);
        return false;
    }
    QStringList actions = {tsText(250, "Grey out")};
    if (holdsNoValue(m_ctrlType))
        actions << tsText(251, "Hide");
    else
        actions << tsText(311, "Hide - Retain value") << tsText(317, "Hide - Clear value");
    const QString addCondition = tsText(247, "Click here to add condition");
    int image = -1;
    m_tree->RegisterImage(QStringLiteral("PNG_PROPERTY"), 3, image);
    m_tree->DefineRootType(tsText(248, "Actions"), image, tsText(249, "Click here to add action"), m_rootType);
    m_tree->DefineActionType(image, actions.join(QLatin1Char('\n')), addCondition, m_actionType);
    m_tree->DefineGroupType(tsText(252, "And"), 2, addCondition, m_andType);
    m_tree->DefineGroupType(tsText(253, "Or"), 3, addCondition, m_orType);
    // The variables a condition may test: every plain variable, and the
    // special ones on search forms or where this logic uses them already.
    std::map<std::int32_t, int> used;
    // Collected beforehand so that a special variable already used by this logic stays in the list
    // on cards of other types.
    m_logic.mvCollectVariableIDs(used);
    std::vector<CondVarDef> variables;
    if (const std::vector<VarDefData> *all = VarLib::instance().mpGetVariables()) {
        for (const VarDefData &v : *all) {
            // The cast to unsigned makes a negative type count as special as well.
            const bool special = std::uint32_t(v.mlType) > 0xFFFF;
            if (special && m_cardType != 3 && !used.count(v.mlID))
                continue;
            const int low = v.mlType & 0xFFFF;
            // The low 16 bits choose the data kind and the high part only the picture: type
            // 0x10004 has the low part 4, so it gets kind 9 and picture 5, while plain type 4 gets
            // kind 9 and picture 4.
            const int kind = low == 2 || low == 3 ? 12 : low == 4 ? 9 : low == 5 ? 10 : 8;
            variables.push_back({v.mlID, v.moName.moGetText(), kind, special ? 5 : 4});
        }
    }
    m_tree->DefineConditionType(variables.data(), int(variables.size()), m_conditionType);
    m_tree->SetRootType(m_rootType);
    // Actions stand only directly under the root; groups and conditions go under actions or
    // groups, so groups can nest to any depth. mbRead expects this shape and reports an error for
    // any other child.
    m_tree->AllowChild(m_rootType, m_actionType);
    for (int parent : {m_actionType, m_andType, m_orType})
        for (int child : {m_andType, m_orType, m_conditionType})
            m_tree->AllowChild(parent, child);
    CondTreeNode *root = nullptr;
    m_tree->GetRoot(root);
    for (const auto &action : m_logic.moActions) {
        CondTreeNode *node = nullptr;
        if (SUCCEEDED(m_tree->AddAction(root, actionName(action->mlActionType, m_ctrlType), node)))
            mvFill(node, *action);
    }
    QWidget *window = nullptr;
    if (FAILED(m_tree->CreateWnd(this, IDC_TREE, m_placeholder->geometry(), gAppState().dateFormat, window))) {
        giMsg(QStringLiteral("Failed to create ICondTreeCtrl. Is Clausegrove.so missing?"), MB_OK | MB_ICONERROR);
        return false;
    }
    // The tree takes the placeholder's place in the layout; the layout hands
    // back the placeholder's item, which is ours to delete.
    delete static_cast<QVBoxLayout *>(layout())->replaceWidget(m_placeholder, window);
    // The placeholder is still a child of the dialog, so it has to be hidden or it would show
    // beside the tree.
    m_placeholder->hide();
    m_label->setBuddy(window);
    return true;
}

// Copies one node's content into the tree, calling itself for nested groups. Groups are added
// before conditions, whatever order they had in the tree when it was stored, since the logic keeps
// the two in separate lists. Values go in as text, which is why mbValueText gets text back for a
// condition nobody edited.
void CtrlLogicDlg::mvFill(clausegrove::CondTreeNode *into, const CtrlLogicNode &node)
{
    for (const auto &child : node.moChildren) {
        clausegrove::CondTreeNode *group = nullptr;
        if (SUCCEEDED(m_tree->AddGroup(into, child->mlKind == kLogicOr ? m_orType : m_andType, group)))
            mvFill(group, *child);
    }
    for (const auto &value : node.moValues) {
        clausegrove::CondTreeNode *condition = nullptr;
        m_tree->AddCondition(into, value->mlVariableID, QVariant(value->moText), value->mlOperator, condition);
    }
}

// The reverse of mvFill: sorts the tree's children into groups and values, calling itself for each
// group. It stops at the first bad child with `error` set and `into` partly filled, so the caller
// must throw that node away.
bool CtrlLogicDlg::mbRead(const clausegrove::CondTreeNode &from, CtrlLogicNode &into, QString &error) const
{
    for (const auto &child : from.children) {
        if (child->itemType == m_conditionType) {
            auto value = std::make_unique<CtrlLogicValue>();
            value->mlVariableID = child->variableId;
            value->mlOperator = child->op;
            if (!mbValueText(*child, value->moText, error))
                return false;
            into.moValues.push_back(std::move(value));
        } else if (child->itemType == m_andType || child->itemType == m_orType) {
            auto group = std::make_unique<CtrlLogicNode>();
            group->mlKind = child->itemType == m_andType ? kLogicAnd : kLogicOr;
            if (!mbRead(*child, *group, error))
                return false;
            into.moChildren.push_back(std::move(group));
        } else {
            error = ErrCode(E_UNEXPECTED).moGetText();
            return false;
        }
    }
    return true;
}

// Turns a condition's value into the text to be stored. A date value is formatted in the vault's
// date form, and anything else is taken as text, which is checked only if the variable is a date.
bool CtrlLogicDlg::mbValueText(const clausegrove::CondTreeNode &condition, QString &text, QString &error) const
{
    const int format = gAppState().dateFormat;
    const QVariant &value = condition.value;
    // May be null for a variable the tree does not know; its text is then not checked as a date,
    // and a message names it with an empty string.
    const clausegrove::CondVarDef *variable = m_tree->mpoVariable(condition.variableId);
    const bool dateVariable = variable && variable->dataKind == clausegrove::kDataKindDate;
    // Sets the message and returns false, so that a caller can report and leave in one statement.
    const auto notADate = [&](const QString &given) {
        error = QStringLiteral("The condition on \"%1\" compares a date: \"%2\" is not a date. Type a date such as "
                               "%3.")
                    .arg(variable ? variable->name : QString(), given, hs::vaultDateExample(format));
        return false;
    };
    // A date is stored as the vault's date text.
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime) {
        // A date without a time counts as midnight.
        const QDateTime at =
            value.typeId() == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0), Qt::UTC) : value.toDateTime();
        if (!gbFormatDate(hs::oleDateOf(at.date(), at.time()), format, 0, text))
            return notADate(m_tree->moValueText(value));
        return true;
    }
    text = value.toString();
    // A date variable takes a date in the vault's form (a text read from the
    // card stays as it was stored); "is empty" needs none.
    QDate date;
    QTime time;
    // The parse is only a test: its date and time are dropped and the text is kept as typed. For a
    // date variable "abc" is refused, while a blank text passes at once with the "is empty"
    // operator.
    if (dateVariable && !(text.trimmed().isEmpty() && condition.op == clausegrove::kOpIsEmpty)
        && !hs::parseVaultDate(text, format, date, time))
        return notADate(text);
    return true;
}

bool CtrlLogicDlg::mbStore()
{
    clausegrove::CondTreeNode *root = nullptr;
    QString error;
    // Collects the result apart from m_logic, so a failure halfway leaves the control's logic as
    // it was.
    CtrlLogic read;
    HRESULT hr = m_tree ? m_tree->GetRoot(root) : E_POINTER;
    if (SUCCEEDED(hr)) {
        for (const auto &node : root->children) {
            auto action = std::make_unique<CtrlLogicAction>();
            // Any text other than the first two means hide and clear. This covers both "Hide -
            // Clear value" and the plain "Hide" of controls without a value.
            action->mlActionType = node->text == tsText(250, "Grey out") ? kLogicGreyOut
                : node->text == tsText(311, "Hide - Retain value")       ? kLogicHideRetain
                                                                         : kLogicHideClear;
            if (!mbRead(*node, *action, error))
                break;
            read.moActions.push_back(std::move(action));
        }
    } else {
        error = ErrCode(hr).moGetText();
    }
    // The error text alone decides between failure and success, so each failing step above has to
    // fill it.
    if (!error.isEmpty()) {
        giMsg(hs::format(tsText(254, "Error saving control logic.\nCause: %s"), error), MB_OK | MB_ICONERROR);
        return false;
    }
    m_logic.moActions = std::move(read.moActions);
    return true;
}

// When storing fails, the dialog stays open with the user's tree intact, and the message has
// already been shown.
void CtrlLogicDlg::accept()
{
    if (mbStore()) {
        m_stored = true;
        QDialog::accept();
    }
}

bool CtrlLogicDlg::mbRun()
{
    // Returns true only when the logic was stored; m_stored keeps a normal OK from storing a
    // second time.
    if (!mbInit())
        return false;
    // A run that ended accepted without passing OK (a scripted answer)
    // stores the tree as OK would.
    return alertpane::prompter().runModal(*this) == QDialog::Accepted && (m_stored || mbStore());
}

// ---- indicator ----------------------------------------------------------

CtrlLogicIndicator::CtrlLogicIndicator(const QRect &rect, QWidget *surface, CardCtrlView *view)
    : QLabel(surface)
    , m_view(view)
{
    setControlId(this, kId);
    // A small mark drawn once: an amber square with a lightning stroke.
    static const QPixmap mark = [] {
        // Made when the first indicator is constructed and then shared by all of them.
        QPixmap p(10, 10);
        p.fill(QColor(255, 190, 0));
        QPainter painter(&p);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(0, 0, 9, 9);
        painter.drawLine(6, 1, 3, 5);
        painter.drawLine(3, 5, 6, 5);
        painter.drawLine(6, 5, 3, 8);
        return p;
    }();
    setPixmap(mark);
    // The size must be set before mvSetRect, which works from the mark's width and height.
    resize(mark.size());
    mvSetRect(rect);
    // Starts hidden; mvUpdateVisibility decides when it appears.
    hide();
}

// For a control at (100, 50) the 10 by 10 mark moves to (92, 42), so only a 2 by 2 corner of it
// covers the control.
void CtrlLogicIndicator::mvSetRect(const QRect &rect)
{
    // The bottom-right corner lies 2 pixels right of and below the
    // control's top-left corner.
    move(rect.left() + 2 - width(), rect.top() + 2 - height());
}

void CtrlLogicIndicator::mvUpdateVisibility()
{
    // Four conditions must hold: there is a view, it is shown, the switch is on and the control
    // has logic. A mark that shows is also raised, so that sibling windows do not cover it.
    const bool show = m_view && m_view->mbIsShown() && gShowIndicators && !m_view->mpoGetCtrl()->moLogic.mbIsEmpty();
    setVisible(show);
    if (show)
        raise();
}

bool CtrlLogicIndicator::sbShown() { return gShowIndicators; }

// Loads the switch and, with `toggle`, flips it and saves it. A missing value is first written as
// 0, so toggling then gives 1. Any value other than 0 counts as on and toggles to 0. If the key
// cannot be opened, the switch ends up off, even when a toggle was asked for.
bool CtrlLogicIndicator::sbLoadSetting(bool toggle)
{
    DWORD value = 0;
    Registry key;
    if (key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Card Editor\\Settings"),
                   hs::kUserKeyAccess, true)) {
        const QString name = QStringLiteral("ControlLogicToggle");
        if (!key.mbGetDword(name, value)) {
            value = 0;
            key.mbSetDword(name, value);
        }
        if (toggle) {
            value = value == 0 ? 1 : 0;
            key.mbSetDword(name, value);
        }
    }
    gShowIndicators = value != 0;
    return gShowIndicators;
}
