#pragma once
// The "Conditions" page of the transition properties dialog: the conditions
// a file must meet to take the transition, edited as condition records in a
// tree under a four-column header. Conditions at the top level must all
// hold; a group holds when one of its conditions does.

#include "modules/workflow/editor/transdlg.h"

#include "outside/querion/transcond.h"

#include <map>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;
class WorkflowGraph;

class WfConditionsPage : public WfPropertyPage
{
public:
    // Control ids.
    enum Id : int {
        idcText = 1154,
        idcTree = 1998,
        idcNewCondition = 1160,
        idcNewGroup = 1161,
        idcRemove = 1162,
        // Editors of a row: argument, comparison, value, configuration or path.
        idcArgument = 1170,
        idcComparison = 1171,
        idcValue = 1172,
        idcSecond = 1173,
    };

    explicit WfConditionsPage(WorkflowGraph *graph);
    QString moGetTitle() const override;
    QIcon mhGetIcon() const override;
    bool mbCreatePage(QWidget *host, const QRect &rect) override;

    void mvLoadConditions(const std::vector<TransCond> &conditions);
    // Names of states not saved yet by their ids without sign: the value of
    // a condition on such a state shows the name as its tip.
    void mvSetStateNames(const std::map<int, QString> &names);
    // The conditions in display order: a group writes its opener (kind 2)
    // and then its conditions (kind 4); others stand alone (kind 3).
    void mvSaveConditions(std::vector<TransCond> &out) const;
    // Conditions on the state of a referenced document (types 7 and 10).
    bool mbHaveChildRefConditions() const;
    void mvRemoveChildRefConditions();
    // The transition's type, told by the dialog.
    int m_transitionType = 0;

    QTreeWidget *mpoTree() const { return m_tree; }
    // Adds a condition at the top level or into the selected group; its row.
    QTreeWidgetItem *mpoAddCondition();
    QTreeWidgetItem *mpoAddGroup();
    void mvRemoveSelected();

    // The argument choices: argument type, variable name and data type.
    struct Argument
    {
        int type;
        QString variable;
        int dataType;
        QString text;
    };
    const std::vector<Argument> &moArguments() const { return m_arguments; }
    // The comparisons offered for an argument type and a data type.
    static std::vector<std::pair<int, QString>> goComparisons(int argumentType, int dataType);
    // The name of a comparison; a number in brackets for one no argument
    // offers.
    static QString goComparisonName(int comparison);
    // The names a value is picked by, each with the value stored for it:
    // the states (kind 7, by id), users (8) and groups (9) of the vault and
    // the workflow; empty for kinds whose value is typed.
    const std::vector<std::pair<QString, QString>> &moValueChoices(int kind) const;
    // Whether a row of this kind and comparison picks its value by name.
    static bool gbPicksValue(int kind, int comparison);

private:
    QTreeWidgetItem *mpoAddRow(QTreeWidgetItem *parent, const TransCond &c);
    QTreeWidgetItem *mpoAddGroupRow(const TransCond &opener);
    void mvBindEditors(QTreeWidgetItem *item);
    void mvFillComparisons(QTreeWidgetItem *item);
    // Puts the value cell's editor in place: a list of names where the
    // value is picked, else a line of text.
    void mvBindValue(QTreeWidgetItem *item);
    void mvUpdateButtons();

    WorkflowGraph *m_graph; // the dialog's transition holds it
    std::vector<Argument> m_arguments;
    mutable std::map<int, std::vector<std::pair<QString, QString>>> m_choices;
    QTreeWidget *m_tree = nullptr;
    QToolButton *m_remove = nullptr;
};
