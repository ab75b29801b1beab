#pragma once
// Small pieces several property pages share: the record of a user or group
// exchanged with the members dialog, the members dialog itself, and a list whose
// cells are edited in place under the owner's rules.

#include <QDialog>
#include <QString>
#include <QTableWidget>

#include <vector>

class QListWidget;
class WorkflowGraph;

// One user or group as the members dialog takes and returns it.
struct MemberInfo
{
    int id = 0;
    QString name;
    QString secondText; // a user's full name
    int isGroup = 0; // 1 group, 0 user
    std::vector<int> memberIds; // a group's users
};

namespace wfed {
// The members dialog: every user and group of the graph's vault (or of the
// look-up cache without one), the current members ticked. On OK the
// members become the ticked entries (current members first, in their
// order; a group with its users' ids). False when cancelled.
bool gbShowMembersDlg(const QString &title, const QString &prompt, std::vector<MemberInfo> &members,
                      WorkflowGraph *graph, QWidget *parent);
} // namespace wfed

// The owner of an editable list decides which cells may be edited and
// takes (or refuses) each edited text; it may change the text it takes.
class EditListOwner
{
public:
    virtual ~EditListOwner() = default;
    virtual bool mbCanEditCell(int row, int column) = 0;
    virtual bool mbOnCellEdited(int row, int column, QString &text) = 0;
};

// A report list whose cells open an edit box on a click when the owner
// allows them; Return, Tab or leaving the box commits, Escape cancels.
// Right-aligned columns edit right-aligned.
class EditListCtrl : public QTableWidget
{
public:
    explicit EditListCtrl(QWidget *parent = nullptr);
    void mvSetOwner(EditListOwner *owner) { m_owner = owner; }
    EditListOwner *mpoGetOwner() const { return m_owner; }
    // Asks the owner; on acceptance the cell shows the owner's text.
    bool mbCommitCell(QString text, int row, int column);
    // Sets a cell's text without asking the owner.
    void mvSetCellText(int row, int column, const QString &text);
    QString moCellText(int row, int column) const;

private:
    EditListOwner *m_owner = nullptr;
};
