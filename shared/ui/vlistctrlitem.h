#pragma once
// A row of a virtual list. The list stores no cell data: it asks its rows for
// text, images and check states, lets them compare for sorting and hands them
// the user's input. Modules derive their own rows; this interface is shared
// between deliverables.
//
// Rows are reference counted (created with a count of 0; the list takes one
// reference when a row is added; anyone else who keeps a row pointer takes
// their own).

#include "platform/refobj.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>

class VListCtrl;
namespace hs::ui::detail {
struct SortKeys;
}

// The kind of input handed to a row.
enum VListBits : unsigned {
    VListBits_LButtonDown = 1,
    VListBits_LButtonUp = 2, // also the keyboard toggle (space key)
    VListBits_RButtonDown = 4,
    VListBits_RButtonUp = 8,
    VListBits_ContextMenu = 16,
    VListBits_LDoubleClick = 32,
    VListBits_SpaceKey = 64, // input-mask bit only: rows receive the space key as 2
};

class VListCtrlItem : public RefObj
{
public:
    VListCtrlItem() = default;
    ~VListCtrlItem() override;

    // The text of a column's cell, at most length - 1 characters (the list
    // cuts a longer text).
    virtual void mvGetText(int column, QString &text, int length) = 0;
    // The image index of a column's cell in the list's small image list, or -1.
    // By default the row image.
    virtual int miGetImage(int column);
    // The image index of the row; -1 by default.
    virtual int miGetImage();
    // <0, 0, >0 as this row sorts before, with or after `other`. `sortColumn`
    // is signed (+n ascending by column n-1, -n descending); the row applies
    // the direction itself. By default the texts of the column compared
    // without regard to case over at most 256 characters.
    virtual int miCompare(VListCtrlItem *other, int sortColumn);
    // Input that reached this row's cell (item: display index). True when
    // handled: the list then skips its own processing.
    virtual bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list);
    // The Delete key with this row as the first selected one.
    virtual void mvOnDeleteKey();
    // The list scrolled vertically (scroll-bar code); called on the first row only.
    virtual void mvOnVScroll(VListCtrl *list, unsigned code);
    // The mouse wheel turned; called on the first row only.
    virtual void mvOnMouseWheel(VListCtrl *list, unsigned keys, unsigned short delta);
    // Check state of a column: 0 unchecked, 1 checked, other values row-defined.
    virtual void mvSetCheck(int column, int state);
    virtual int miGetCheck(int column);
    // The mouse moved over a cell of this row; true when handled.
    virtual bool mbOnMouseMoveImpl(int item, int column, QRect &iconRect, unsigned keys, QPoint &point,
                                   VListCtrl *list);
    // The mouse rested over a cell for the hover delay (keys 0, point in
    // client coordinates). The result is ignored.
    virtual bool mbOnMouseHoverImpl(int item, int column, QRect &iconRect, unsigned keys, QPoint &point,
                                    VListCtrl *list);
    // Placed after the slots of the row contract. True when this row's class
    // keeps the default miCompare: the list may then sort such rows by their
    // folded column texts, read once per row, without calling miCompare. A class that overrides miCompare must not
    // answer true. False by default.
    virtual bool mbUsesDefaultCompare() const;
    // The text mvGetText gives for a column and length (cut to length - 1
    // characters), as a view. A row that keeps the text in its record
    // answers a view of it without a copy; by default the text is read into
    // `scratch`. The view is valid while `scratch` and the row are unchanged.
    // The filter reads every row through this.
    virtual QStringView moTextView(int column, int length, QString &scratch);
    // The list will soon read this row's text of a column, or compare the
    // row by it, and the rows lie scattered on the heap: a row whose text
    // lies in other objects may ask for that memory now. Step 0 asks for
    // what the row points to; step 1, called some rows later, for what that
    // in turn points to (the characters). Nothing by default.
    virtual void mvPrefetch(int column, int step) const;

    // The standard check-box behaviour for a check-box column, for rows to
    // call from mbOnInput: a button down on the box is consumed, a button up
    // (or the space key) toggles this row or, when it is selected, every
    // selected row to the opposite of this row's state. True when the point
    // lies on the cell's check-box image.
    bool mbOnCheckInput(VListBits bits, const QPoint &point, int item, int column, VListCtrl &list);

    // Only shown rows are displayed and counted by display indices.
    bool isShown() const { return m_shown; }
    void setShown(bool shown);

private:
    friend struct hs::ui::detail::SortKeys;

    friend class VListRows;

    bool m_shown = true;
    // The folded text of the sort column, cached by the default compare for
    // the sort that is running (matched by the sort's number), so each row's
    // text is read once per sort instead of once per comparison.
    std::uint64_t m_sortKeyRun = 0;
    std::uint32_t m_sortKeyOffset = 0;
    std::uint32_t m_sortKeyLength = 0;
};
