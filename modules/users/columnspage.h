#pragma once
// The "Columns" page of the user and group dialogs: the vault's column sets
// of one kind at a time, and for the edited users or groups which sets they
// may use ("View") and which one is their preferred set of its kind
// ("Preferred"). With exactly one user in the user dialog, two more columns
// mark the sets the user also receives through a group.

#include <QMap>
#include <QWidget>

#include <functional>

class ColumnSetRightsRow;
class ItemPropModel;
class QComboBox;
class SpUmUserGroup;
class VListCtrl;

class ColumnOptionsPage : public QWidget
{
public:
    // userMode: the user dialog's page; `groups` then hands out the groups
    // the single edited user is a member of at the vault root.
    ColumnOptionsPage(ItemPropModel &model, bool userMode, std::function<QList<SpUmUserGroup *>()> groups,
                      QWidget *parent);
    ~ColumnOptionsPage() override;

    // Reads the column sets and makes the rows with their states (once; with
    // a vault).
    void mvInit();
    // Lists the rows of the kind chosen in the box.
    void mvOnKindChanged();
    // Adds or removes the column sets of every edited item, except where
    // "View" is left mixed.
    void mvSave();
    bool mbRemovePopUpDialogs();

    QComboBox *kindBox() const { return m_kinds; }
    VListCtrl *list() const { return m_list; }
    bool mbShowsInherited() const { return m_showInherited; }
    const QMap<long, ColumnSetRightsRow *> &rows() const { return m_rows; }

private:
    // Only one preferred column set per kind.
    void onRowChanged(ColumnSetRightsRow *row, int column);

    ItemPropModel &m_model;
    bool m_userMode;
    bool m_showInherited = false;
    bool m_initialised = false;
    std::function<QList<SpUmUserGroup *>()> m_groups;
    QComboBox *m_kinds = nullptr;
    VListCtrl *m_list = nullptr;
    QMap<long, ColumnSetRightsRow *> m_rows; // one reference each
};
