#pragma once
// The condition tree control: its host defines item types (a root type,
// an action type that names its actions, group types and a condition type
// that offers variables), says which types may hold which, fills the tree
// and shows it in a window of its own. The user adds and removes actions,
// groups and conditions there; the host walks the nodes back afterwards.

#include "platform/hresult.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QWidget;

namespace clausegrove {

// One variable a condition may test: its id, its name, its data kind
// (12 number, 9 yes/no, 10 date, 8 text: the kinds the card editor gives
// the vault's variable types 2 and 3, 4, 5 and the others) and flags (4, plus
// 1 for a special search variable).
inline constexpr std::int32_t kDataKindDate = 10;
struct CondVarDef
{
    std::int32_t variableId = 0;
    QString name;
    std::int32_t dataKind = 8;
    std::int32_t flags = 4;
};

// Item kinds: the root, actions, "And" groups, "Or" groups, conditions.
enum class ItemKind { Root, Action, And, Or, Condition };

class CondTreeNode
{
public:
    std::int32_t itemType = -1;
    QString text; // the action's or group's name
    std::int32_t variableId = 0;
    std::int32_t op = 0;
    QVariant value;
    CondTreeNode *parent = nullptr;
    std::vector<std::unique_ptr<CondTreeNode>> children;
};

// The comparisons a condition offers, by operator value; "is empty"
// compares with no value, and "contains" is offered for text variables only.
inline constexpr std::int32_t kOpContains = 6;
inline constexpr std::int32_t kOpIsEmpty = 7;
inline constexpr std::int32_t kDataKindText = 8;
struct Comparison
{
    std::int32_t op;
    const char *text;
};
const std::vector<Comparison> &comparisons();

class CondTreeCtrl
{
public:
    CondTreeCtrl();
    ~CondTreeCtrl();
    CondTreeCtrl(const CondTreeCtrl &) = delete;
    CondTreeCtrl &operator=(const CondTreeCtrl &) = delete;

    HRESULT RegisterImage(const QString &resourceName, int kind, int &index);
    HRESULT DefineRootType(const QString &name, int image, const QString &prompt, int &type);
    // `names`: the action names joined by line feeds.
    HRESULT DefineActionType(int image, const QString &names, const QString &prompt, int &type);
    // kind 2 "And", 3 "Or".
    HRESULT DefineGroupType(const QString &name, int kind, const QString &prompt, int &type);
    HRESULT DefineConditionType(const CondVarDef *variables, int count, int &type);
    HRESULT SetRootType(int type);
    HRESULT AllowChild(int parentType, int childType);
    HRESULT GetRoot(CondTreeNode *&root);
    HRESULT AddAction(CondTreeNode *parent, const QString &name, CondTreeNode *&node);
    HRESULT AddGroup(CondTreeNode *parent, int groupType, CondTreeNode *&node);
    HRESULT AddCondition(CondTreeNode *parent, std::int32_t variableId, const QVariant &value, std::int32_t op,
                         CondTreeNode *&node);
    HRESULT RemoveNode(CondTreeNode *node);
    // The tree's window, a child of `parent` at `rect`; it stays the
    // parent's. `dateFormat` is the vault's date format code: a condition on
    // a date variable is edited in a date box (typed in that format, or
    // picked from a calendar) whose value is a date (QDateTime, UTC) once
    // the text is one, else the text as typed.
    HRESULT CreateWnd(QWidget *parent, int id, const QRect &rect, int dateFormat, QWidget *&window);

    const std::vector<CondVarDef> &moVariables() const { return m_variables; }
    // The variable of that id; null when it is not offered.
    const CondVarDef *mpoVariable(std::int32_t id) const;
    // A condition's value as the tree shows it: a date in the vault's date
    // format, anything else as its text.
    QString moValueText(const QVariant &value) const;
    QStringList moActionNames() const { return m_actionNames; }
    ItemKind meKindOf(int type) const;
    int miTypeOf(ItemKind kind) const;
    bool mbMayHold(int parentType, int childType) const;

private:
    struct Type
    {
        ItemKind kind;
        QString name;
        QString prompt;
        int image = -1;
    };
    class Window;
    int mlAddType(Type type);
    void mvShowChange(CondTreeNode *select);
    // A condition on a date variable whose value is a text in the vault's
    // date format (as the host reads it from its store) holds that date.
    void mvTakeDates(CondTreeNode &node) const;

    std::vector<Type> m_types;
    std::set<std::pair<int, int>> m_allowed;
    QStringList m_images;
    QStringList m_actionNames;
    std::vector<CondVarDef> m_variables;
    std::unique_ptr<CondTreeNode> m_root;
    QPointer<Window> m_window;
    int m_dateFormat = 0;
};

// Makes the control; fails when the component is not available. Tests may
// replace the maker to see the failure path.
HRESULT createCondTreeCtrl(std::unique_ptr<CondTreeCtrl> &out);
void setCondTreeMaker(std::function<HRESULT(std::unique_ptr<CondTreeCtrl> &)> maker);

} // namespace clausegrove
