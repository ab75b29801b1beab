#pragma once
// The "Control Logic" dialog: one control's actions and the conditions
// that trigger them, edited in the condition tree; and the indicator that
// marks a control with logic on the design surface.

#include <QDialog>
#include <QLabel>

#include <memory>

class CardCtrlView;
class CtrlLogic;
class CtrlLogicNode;
namespace clausegrove {
class CondTreeCtrl;
class CondTreeNode;
} // namespace clausegrove

class CtrlLogicDlg : public QDialog
{
public:
    enum : int { IDC_PLACEHOLDER = 1216, IDC_TREE = 999, IDC_HELP = 57671 };

    CtrlLogicDlg(CtrlLogic &logic, int cardType, int ctrlType, QWidget *parent = nullptr);
    ~CtrlLogicDlg() override;

    // Builds the tree from the logic; false (after the message) when the
    // condition tree cannot be had.
    bool mbInit();
    // Runs the dialog; true when the logic was replaced.
    bool mbRun();
    clausegrove::CondTreeCtrl *mpoTree() const { return m_tree.get(); }
    int miActionType() const { return m_actionType; }
    int miAndType() const { return m_andType; }
    int miOrType() const { return m_orType; }

    void accept() override;

private:
    bool mbStore();
    void mvFill(clausegrove::CondTreeNode *into, const CtrlLogicNode &node);
    bool mbRead(const clausegrove::CondTreeNode &from, CtrlLogicNode &into, QString &error) const;
    // The stored text of a condition's value; false with the reason in
    // `error` when a date variable is given something that is not a date.
    bool mbValueText(const clausegrove::CondTreeNode &condition, QString &text, QString &error) const;

    CtrlLogic &m_logic;
    int m_cardType;
    int m_ctrlType;
    std::unique_ptr<clausegrove::CondTreeCtrl> m_tree;
    QWidget *m_placeholder;
    QLabel *m_label;
    int m_rootType = -1;
    int m_actionType = -1;
    int m_andType = -1;
    int m_orType = -1;
    int m_conditionType = -1;
    bool m_stored = false;
};

// The control-logic mark at a control's top-left corner.
class CtrlLogicIndicator : public QLabel
{
public:
    enum : int { kId = 2001 };
    CtrlLogicIndicator(const QRect &rect, QWidget *surface, CardCtrlView *view);
    void mvSetRect(const QRect &rect);
    void mvUpdateVisibility();
    // The process-wide switch that shows the indicators (hidden by
    // default); `toggle` flips the stored setting first.
    static bool sbLoadSetting(bool toggle);
    static bool sbShown();

private:
    CardCtrlView *m_view;
};
