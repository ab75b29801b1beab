/*
 * Keeps one number per item, in a data role on column 0, and derives the drawn image, the checked
 * and enabled answers and the click rules from it. Presses and double clicks on a box and the
 * space key end in mvOnStateIconClick, which applies the rule of the current mode, writes the
 * states and hands the result to onCheckChanged by way of mvReport. The setters called from code
 * change states without reporting. The number is also the index into the image list, so
 * mvInitStateImages has to run before boxes can show.
 */
#include "modules/workflow/editor/checktree.h"

#include "modules/workflow/editor/wfcommon.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// An item never given a state has no data here, which reads as 0, the same as StateNone: no box is
// drawn and the hit test finds none.
constexpr int kStateRole = Qt::UserRole + 40;
constexpr int kImageSize = 16;
constexpr int kGap = 3;

// Draws the item's state image in front of its icon and text.
class StateDelegate : public QStyledItemDelegate
{
public:
    // The tree is the parent and so owns the delegate, which keeps m_tree valid for as long as the
    // delegate lives.
    explicit StateDelegate(WfCheckTree *tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() != 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int state = index.data(kStateRole).toInt();
        const QRect box(option.rect.left() + 1, option.rect.top() + (option.rect.height() - kImageSize) / 2, kImageSize,
                        kImageSize);
        const auto &images = m_tree->moStateImages();
        // With the images not loaded yet the space stays blank, but the text is shifted all the
        // same.
        if (state > 0 && state < int(images.size()))
            images[size_t(state)].paint(painter, box);
        // The base class draws into a copy whose left edge is moved by 16 + 3 = 19 pixels, so icon
        // and text stay clear of the box.
        QStyleOptionViewItem rest = option;
        rest.rect.setLeft(option.rect.left() + kImageSize + kGap);
        QStyledItemDelegate::paint(painter, rest, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Adds the 19 pixels that paint takes, and a height of at least 18, which leaves one pixel
        // above and below the image.
        if (index.column() == 0)
            s = QSize(s.width() + kImageSize + kGap, std::max(s.height(), kImageSize + 2));
        return s;
    }

private:
    WfCheckTree *m_tree;
};

// Half checked counts as not checked, so toggling a half checked box checks it.
bool checkedState(int state)
{
    return state == WfCheckTree::StateChecked || state == WfCheckTree::StateDisabledChecked;
}

} // namespace

WfCheckTree::WfCheckTree(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new StateDelegate(this));
    // Items hidden by a collapse leave the selection.
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        // In pre-order the items below the collapsed one follow it without a gap, so the walk can
        // stop at the first item that does not have it among its parents.
        for (QTreeWidgetItem *i = mpoNextItem(item); i; i = mpoNextItem(i)) {
            QTreeWidgetItem *p = i->parent();
            bool below = false;
            for (; p; p = p->parent())
                below = below || p == item;
            if (!below)
                break;
            i->setSelected(false);
        }
    });
}

void WfCheckTree::mvInitStateImages()
{
    m_images.clear();
    // The order must follow the State enum, since a state is used directly as an index: StateHalf
    // is 5 and finds PNG_CHECK_HALF at position 5.
    for (const char *name :
         {"PNG_EMPTY", "PNG_CHECK_NO", "PNG_CHECK", "PNG_CHECK_DISABLED_NO", "PNG_CHECK_DISABLED", "PNG_CHECK_HALF",
          "PNG_CHECK_DISABLED_HALF", "PNG_RADIO_BUTTON_UNCHECKED", "PNG_RADIO_BUTTON_CHECKED"})
        m_images.push_back(wfed::namedIcon(QString::fromLatin1(name)));
    viewport()->update();
}

QTreeWidgetItem *WfCheckTree::mpoInsertItem(const QString &text, const QIcon &icon, QTreeWidgetItem *parent)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setIcon(0, icon);
    if (m_checkBoxes) {
        // The parent's box is disabled so that a click on it does nothing and the sweep that turns
        // the other buttons off passes it by.
        if (m_mode == ModeRadio) {
            mvSetState(item, StateRadioOff);
            if (parent)
                mvSetState(parent, StateDisabledUnchecked);
        } else {
            mvSetState(item, StateUnchecked);
        }
    }
    return item;
}

QTreeWidgetItem *WfCheckTree::mpoInsertTextItem(const QString &text, QTreeWidgetItem *parent)
{
    return mpoInsertItem(text, QIcon(), parent);
}

void WfCheckTree::mvSetState(QTreeWidgetItem *item, int state) { item->setData(0, kStateRole, state); }

int WfCheckTree::miGetStateImage(const QTreeWidgetItem *item) const
{
    return item ? item->data(0, kStateRole).toInt() : 0;
}

bool WfCheckTree::mbIsChecked(const QTreeWidgetItem *item) const
{
    const int s = miGetStateImage(item);
    return m_mode == ModeRadio ? s == StateRadioOn : checkedState(s);
}

bool WfCheckTree::mbIsRadioChecked(const QTreeWidgetItem *item) const { return miGetStateImage(item) == StateRadioOn; }

bool WfCheckTree::mbIsEnabledState(const QTreeWidgetItem *item) const
{
    const int s = miGetStateImage(item);
    return s != StateDisabledUnchecked && s != StateDisabledChecked && s != StateDisabledHalf;
}

// Leaves children and ancestors as they are even in the cascading mode, so the caller answers for
// a consistent tree.
bool WfCheckTree::mbSetCheckOnly(QTreeWidgetItem *item, bool checked)
{
    if (!m_checkBoxes || !item || !mbIsEnabledState(item))
        return false;
    mvSetState(item, checked ? StateChecked : StateUnchecked);
    return true;
}

bool WfCheckTree::mbSetCheck(QTreeWidgetItem *item, bool checked)
{
    if (!m_checkBoxes || !item || !mbIsEnabledState(item))
        return false;
    // Turning one button on here does not turn the others off; mvOnStateIconClick does that.
    if (m_mode == ModeRadio) {
        mvSetState(item, checked ? StateRadioOn : StateRadioOff);
        return true;
    }
    mvSetState(item, checked ? StateChecked : StateUnchecked);
    if (m_mode == ModeCascade) {
        // Every enabled item below takes the state; the ones above follow.
        std::vector<QTreeWidgetItem *> below;
        for (int i = 0; i < item->childCount(); ++i)
            below.push_back(item->child(i));
        // A disabled item, or one without a box, keeps its state, but its children are still
        // visited.
        while (!below.empty()) {
            QTreeWidgetItem *c = below.back();
            below.pop_back();
            if (mbIsEnabledState(c) && miGetStateImage(c) != StateNone)
                mvSetState(c, checked ? StateChecked : StateUnchecked);
            for (int i = 0; i < c->childCount(); ++i)
                below.push_back(c->child(i));
        }
        mvUpdateAncestors(item);
    }
    return true;
}

// Works upwards, so each level is judged from children that are already settled. Checked and
// disabled checked children give a checked parent, checked and unchecked ones give half, and a
// single half checked child is enough for half. A disabled parent keeps its state, and the walk
// goes on above it.
void WfCheckTree::mvUpdateAncestors(QTreeWidgetItem *item)
{
    for (QTreeWidgetItem *p = item->parent(); p; p = p->parent()) {
        if (!mbIsEnabledState(p))
            continue;
        bool allChecked = true, allUnchecked = true;
        for (int i = 0; i < p->childCount(); ++i) {
            const int s = miGetStateImage(p->child(i));
            allChecked = allChecked && checkedState(s);
            allUnchecked = allUnchecked && (s == StateUnchecked || s == StateDisabledUnchecked);
        }
        mvSetState(p, allChecked ? StateChecked : allUnchecked ? StateUnchecked : StateHalf);
    }
    viewport()->update();
}

bool WfCheckTree::mbSetHalfChecked(QTreeWidgetItem *item)
{
    if (!m_checkBoxes || !item || !mbIsEnabledState(item))
        return false;
    mvSetState(item, StateHalf);
    return true;
}

bool WfCheckTree::mbSetRadio(QTreeWidgetItem *item, bool on)
{
    if (!m_checkBoxes || m_mode != ModeRadio || !item || !mbIsEnabledState(item))
        return false;
    mvSetState(item, on ? StateRadioOn : StateRadioOff);
    return true;
}

// Unlike the other setters this accepts an item that is already disabled, so its mark can still be
// changed.
bool WfCheckTree::mbSetDisabled(QTreeWidgetItem *item, bool checked)
{
    if (!m_checkBoxes || !item)
        return false;
    mvSetState(item, checked ? StateDisabledChecked : StateDisabledUnchecked);
    return true;
}

bool WfCheckTree::mbToggleCheck(QTreeWidgetItem *item)
{
    if (!m_checkBoxes || !item || !mbIsEnabledState(item))
        return false;
    return mbSetCheck(item, !mbIsChecked(item));
}

// Goes to the first child, or else climbs until a level has a next sibling. The item must be in a
// tree, because a top item finds its siblings through it.
QTreeWidgetItem *WfCheckTree::mpoNextItem(QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    if (item->childCount() > 0)
        return item->child(0);
    for (QTreeWidgetItem *i = item; i; i = i->parent()) {
        QTreeWidgetItem *p = i->parent();
        QTreeWidget *tree = i->treeWidget();
        const int at = p ? p->indexOfChild(i) : tree->indexOfTopLevelItem(i);
        const int count = p ? p->childCount() : tree->topLevelItemCount();
        if (at + 1 < count)
            return p ? p->child(at + 1) : tree->topLevelItem(at + 1);
    }
    return nullptr;
}

void WfCheckTree::mvReport(QTreeWidgetItem *item, bool last)
{
    viewport()->update();
    if (onCheckChanged)
        onCheckChanged(item, last);
}

void WfCheckTree::mvOnStateIconClick(QTreeWidgetItem *item)
{
    if (!m_checkBoxes || !item)
        return;
    if (m_mode == ModeRadio) {
        // A click on the button that is already on changes nothing and reports nothing.
        if (!mbIsEnabledState(item) || miGetStateImage(item) == StateRadioOn)
            return;
        for (QTreeWidgetItem *i = topLevelItemCount() ? topLevelItem(0) : nullptr; i; i = mpoNextItem(i)) {
            if (i != item && mbIsEnabledState(i) && miGetStateImage(i) != StateNone)
                mvSetState(i, StateRadioOff);
        }
        mvSetState(item, StateRadioOn);
        // Only the clicked item is reported, not the button that went off, so a listener has to
        // account for that one itself.
        mvReport(item, true);
        return;
    }
    if (m_mode == ModeCascade) {
        // The report names the clicked item alone, though children and ancestors may have changed
        // with it.
        if (mbToggleCheck(item))
            mvReport(item, true);
        return;
    }
    // Independent boxes: a click on a selected item's box applies to the
    // whole selection; the first top item brings its children along.
    QList<QTreeWidgetItem *> set = selectedItems();
    if (topLevelItemCount() > 0 && item == topLevelItem(0)) {
        if (!set.contains(item))
            set << item;
        for (int i = 0; i < item->childCount(); ++i) {
            if (!set.contains(item->child(i)))
                set << item->child(i);
        }
    }
    if (!set.contains(item)) {
        if (mbToggleCheck(item))
            mvReport(item, true);
        return;
    }
    // The clicked item decides for the whole set, so a mixed selection ends up alike. With three
    // items the reports carry false, false, true, which lets a listener put off its work until the
    // last.
    const bool target = !mbIsChecked(item);
    for (int i = 0; i < set.size(); ++i) {
        mbSetCheck(set[i], target);
        mvReport(set[i], i + 1 == set.size());
    }
}

// Uses the same geometry as StateDelegate::paint; change both together, or clicks miss the drawn
// box.
QRect WfCheckTree::moStateRect(const QTreeWidgetItem *item) const
{
    const QRect r = visualItemRect(item);
    if (r.isEmpty())
        return QRect();
    return QRect(r.left() + 1, r.top() + (r.height() - kImageSize) / 2, kImageSize, kImageSize);
}

// Hands back the item under the point even when the answer is false. The box is widened by one
// pixel on each side, so 18 by 18 pixels take the click.
bool WfCheckTree::mbOnStateImage(const QPoint &pos, QTreeWidgetItem *&item) const
{
    item = itemAt(pos);
    if (!item || miGetStateImage(item) == StateNone)
        return false;
    return moStateRect(item).adjusted(-1, -1, 1, 1).contains(pos);
}

void WfCheckTree::mousePressEvent(QMouseEvent *event)
{
    QTreeWidgetItem *item = nullptr;
    if (event->button() == Qt::LeftButton && mbOnStateImage(event->position().toPoint(), item)) {
        // A click on the box changes its state, not the selection.
        mvOnStateIconClick(item);
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void WfCheckTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends a double click in place of the second press, so without this a quick second click
    // on the box would not toggle it.
    QTreeWidgetItem *item = nullptr;
    if (event->button() == Qt::LeftButton && mbOnStateImage(event->position().toPoint(), item)) {
        mvOnStateIconClick(item);
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void WfCheckTree::keyPressEvent(QKeyEvent *event)
{
    // Space with a modifier goes on to the base class.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && currentItem()) {
        mvOnStateIconClick(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
