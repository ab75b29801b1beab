#pragma once
// The virtual list: a report-style list whose rows are VListCtrlItem objects.
// The rows (VListRows, widget-free) hold an array of rows (one reference
// each) and show the rows whose shown flag is set, in array order; display
// indices count shown rows only. They sort and filter. The model (VListModel)
// answers the view from the rows; the control routes input to the rows,
// asks them to sort and filter, and hit-tests.

#include "shared/ui/vlistctrlitem.h"
#include "shared/ui/vlistrows.h"

#include <QBasicTimer>
#include <QEvent>
#include <QList>
#include <QTableView>

#include <cstdint>
#include <memory>
#include <vector>

class ImageListXP;
class VListModel;

// A message posted to a virtual list: its number and parameters. The file
// icon message carries the file path in place of the pointer parameter.
class VListMessageEvent : public QEvent
{
public:
    // Appends a file's icon to the small image list.
    static constexpr unsigned kAddFileIcon = 0x465;
    // Redraws the whole list.
    static constexpr unsigned kRedrawAll = 0x7FFF;

    VListMessageEvent(unsigned message, QString path = QString());
    static QEvent::Type eventType();

    unsigned message() const { return m_message; }
    const QString &path() const { return m_path; }

private:
    unsigned m_message;
    QString m_path;
};

class VListCtrl : public QTableView
{
    Q_OBJECT
public:
    explicit VListCtrl(QWidget *parent = nullptr);
    ~VListCtrl() override;

    // Which kinds of input reach the rows (VListBits; 64 enables the space key).
    unsigned inputMask() const { return m_inputMask; }
    void setInputMask(unsigned mask) { m_inputMask = mask; }

    // Columns (report view).
    int miInsertColumn(int column, const QString &heading, int width = 100);
    int columnCount() const;

    // The small image list rows' image indices refer to. Shared with the owner.
    void setSmallImageList(std::shared_ptr<ImageListXP> list);
    ImageListXP *smallImageList() const { return m_images.get(); }

    // Takes one reference and appends the row. The displayed count changes
    // only with mvUpdateItems.
    void mvAddItem(VListCtrlItem *row);
    // The row at a display index (shownOnly) or array index, with one reference
    // for the caller; null past the shown rows. An array index outside the
    // array throws std::out_of_range.
    RefPtr<VListCtrlItem> mpoGetItem(int index, bool shownOnly);
    // Array index of a row object, -1 when absent.
    int miGetItemIndex(VListCtrlItem *row) const;
    // Appends the display indices of the selected items in ascending order;
    // true when there is any.
    bool mbGetSelectedItems(QList<int> &indices) const;
    // Removes the rows with the given indices (display indices with
    // shownOnly), from the highest down; bad indices are skipped. The displayed
    // count is not changed (call mvUpdateItems).
    void mvDeleteItems(QList<int> &indices, bool shownOnly);
    // Releases every row and sets the displayed count to 0.
    void mvDeleteAllItems();
    // Sets the displayed count to the number of shown rows (shownOnly) or to
    // the array size; re-sorts when asked and sorted; redraws.
    void mvUpdateItems(bool resort, bool shownOnly);
    // A non-zero argument becomes the sort column; 0 re-sorts by the current
    // one; nothing happens while the sort column is 0.
    void mvSortByColumn(int sortColumn);
    int sortColumn() const { return m_rows.sortColumn(); }
    // Shows the rows whose text in one of the columns contains the text (case
    // ignored); an empty text shows all and clears the selection. A null text
    // does nothing.
    void mvFilterItems(const QString &text, const QList<unsigned> &columns);
    // The owner tells the list of every change of its rows' texts, and of
    // anything else their order depends on, by mvRowsChanged (a redraw of
    // rows counts as one); rows added, removed or sorted the list knows of
    // itself. In return the filter over these columns searches one folded
    // copy of their texts, made when the rows are updated, and a list that
    // is in order stays so without reading its rows again. An empty list of
    // columns ends it.
    void mvTrackRows(const QList<unsigned> &filterColumns);
    void mvRowsChanged();
    // The display row and column under a point of the viewport.
    bool mbHitTest(const QPoint &point, int &item, int &column);

    // Number of rows in the array, and the displayed count.
    int arraySize() const { return m_rows.arraySize(); }
    int itemCount() const;

    // The icon rectangle of a cell (viewport coordinates), where the row's image
    // (and so its check box) is drawn.
    QRect cellIconRect(int item, int column) const;
    // Redraws the display rows from first to last.
    void redrawItems(int first, int last);
    // Selects a display row (adding to the selection when `add`).
    void selectItem(int item, bool add = true);

    // Redraws everything (the posted redraw request of the owners).
    void lrOnRedrawAll();
    // Appends the icon of a file (by its extension; the unknown-file icon
    // without one) to the small image list, taken from a fresh icon cache at
    // the small image size, and returns the new number of images there. A
    // list without a small image list gets one of that size.
    int lrOnAddFileIcon(const QString &path);

    // The row at a display index without taking a reference (null when none).
    VListCtrlItem *shownRow(int item) const;
    // The row at an array index (null outside).
    VListCtrlItem *arrayRow(int index) const;

    // The hover delay (a constant tests may shorten).
    static int hoverDelayMs();
    static void setHoverDelayMs(int ms);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    friend class VListModel;
    void onHeaderClicked(int section);
    void onScrollAction(int action);
    bool routeMouse(VListBits bit, QMouseEvent *event);
    void sortRows(int sortColumn);

    unsigned m_inputMask = 0;
    VListRows m_rows;
    VListModel *m_model; // owned through the Qt parent
    std::shared_ptr<ImageListXP> m_images;
    QBasicTimer m_hoverTimer;
};
