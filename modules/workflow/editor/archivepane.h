#pragma once
// The archived-states pane at the right side of the workflow editor: the
// archived states of the open workflow, filtered by a text and sorted by
// name. A row dragged onto the canvas, or its Unarchive command, brings the
// state back; a state without transitions dragged from the canvas onto the
// list archives it. The drag carries the state's id (4 bytes) in a format
// named after the vault, so editors of different vaults never exchange
// states.

#include "modules/workflow/model/wfgraph.h"

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QLineEdit;
class QMimeData;
class QToolButton;
class WorkflowEditor;

class ArchiveStatePane;

// The list of the pane: a drag source of its rows and a drop target for
// states dragged off the canvas.
class ArchiveStateList : public QListWidget
{
public:
    explicit ArchiveStateList(ArchiveStatePane *pane);

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    ArchiveStatePane *m_pane;
};

class ArchiveStatePane : public QWidget, public ArchivePaneSink
{
public:
    explicit ArchiveStatePane(WorkflowEditor *view);
    ~ArchiveStatePane() override;

    // Binds the pane to the graph (which records it) and names the drag
    // format after the graph's vault.
    void mvSetGraph(WorkflowGraph *graph);
    void mvAddState(WorkflowObjectState *state) override;
    void mvClearList() override;

    // The shown rows (filtered, sorted): their state ids.
    std::vector<int> moShownIds() const;
    void mvSetFilter(const QString &text);
    // The first call turns the order to descending.
    void mvToggleSortOrder();
    bool mbAscending() const { return m_ascending; }
    // The Unarchive command of a shown row: the state comes back with its
    // top-left corner at the document origin and its row goes.
    bool mbUnarchiveRow(int shownRow);
    // The drag data of a shown row.
    QMimeData *moDragData(int shownRow) const;
    // A state dropped on the list: one on the canvas is archived (true);
    // an archived one (a row dropped back) is refused.
    bool mbDropOnList(const QMimeData *data);
    // The row of a dropped state went onto the canvas: the row goes.
    void mvRemoveState(int stateId);
    // The close button: hides the pane and stores that choice.
    void mvClose();

    // The pane's width, which the user changes by dragging its left edge
    // (at least 200 scaled pixels, and leaving 200 of the view).
    int miGetWidth() const { return m_width; }
    static int giClampWidth(int width, int viewWidth);

    QString moDragFormat() const { return m_format; }
    ArchiveStateList *mpoList() const { return m_list; }
    QLineEdit *mpoFilter() const { return m_filter; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Row
    {
        int id;
        QString name;
        QString iconName;
    };
    void mvShowRows();

    QPointer<WorkflowEditor> m_view;
    RefPtr<WorkflowGraph> m_graph;
    std::vector<Row> m_rows;
    QString m_format;
    bool m_ascending = true;
    int m_width = 255;
    // 1 while the left edge is dragged.
    int m_resizeMode = 0;
    QLineEdit *m_filter = nullptr;
    QToolButton *m_sort = nullptr;
    ArchiveStateList *m_list = nullptr;
};

namespace wfed {
// The state id a drag of archived states carries (0 when the data holds
// none in the format).
int droppedStateId(const QMimeData *data, const QString &format);
QMimeData *stateDragData(int stateId, const QString &format);
} // namespace wfed
