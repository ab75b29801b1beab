#pragma once
// The condition builder, embedded by its host dialog as a child window: a
// grid of conditions with Add and Remove. It edits a copy of the host's
// conditions and hands them back when the host saves.

#include "outside/clausewright/transcondmodel.h"

#include <QStringList>

#include <memory>
#include <vector>

class QRect;
class QWidget;
class SpMgr;

class Clausewright
{
public:
    // `mgr` gives the variable names offered (null: names are typed freely).
    Clausewright(SpMgr *mgr, bool forCategories);
    ~Clausewright();
    Clausewright(const Clausewright &) = delete;
    Clausewright &operator=(const Clausewright &) = delete;

    // Before Create.
    void mvSetConditions(const std::vector<TransCond> &conditions);
    void mvSetIsWorkFlowPropOrCategoryDlg(bool on) { m_forHostDialog = on; }
    // Creates the builder's window in `parent` at `rect`; false when it
    // cannot.
    bool Create(QWidget *parent, const QRect &rect);
    // The builder's window (null before Create).
    QWidget *window() const;
    // The edited conditions in order.
    void mvGetConditions(std::vector<TransCond> &out) const;

    clausewright::TransCondModel &model() { return m_model; }
    // The variable names offered for conditions on variables.
    const QStringList &moVariableNames() const { return m_variables; }

    // Control ids of the builder's window.
    enum Id : int { idcGrid = 4001, idcAdd = 4002, idcRemove = 4003 };

private:
    struct View;
    clausewright::TransCondModel m_model;
    QStringList m_variables;
    bool m_forHostDialog = false;
    std::unique_ptr<View> m_view;
};
