#pragma once
// A tree with a state image in front of each item: check boxes (plain,
// disabled, half checked) or radio buttons. Three check behaviours: boxes
// that apply to the whole multiple selection, boxes that cascade through
// the hierarchy, and radio buttons over the whole tree. Items are selected
// with Ctrl, Shift, the keyboard and a rubber band on empty space. Every
// change of a check state the user makes is reported through
// `onCheckChanged`.

#include <QTreeWidget>

#include <functional>
#include <vector>

class WfCheckTree : public QTreeWidget
{
public:
    // State image indexes.
    enum State : int {
        StateNone = 0,
        StateUnchecked = 1,
        StateChecked = 2,
        StateDisabledUnchecked = 3,
        StateDisabledChecked = 4,
        StateHalf = 5,
        StateDisabledHalf = 6,
        StateRadioOff = 7,
        StateRadioOn = 8,
    };
    // Check modes.
    enum Mode : int { ModeIndependent = 0, ModeCascade = 1, ModeRadio = 2 };

    explicit WfCheckTree(QWidget *parent = nullptr);

    // Loads the nine state images.
    void mvInitStateImages();
    // Without check boxes no check operation changes anything.
    void mvSetCheckBoxes(bool on) { m_checkBoxes = on; }
    bool mbHasCheckBoxes() const { return m_checkBoxes; }
    void mvSetCheckMode(int mode) { m_mode = mode; }
    int miGetCheckMode() const { return m_mode; }

    // Appends an item to the parent's children (null: a top item). In
    // radio mode the item gets a radio button and its parent a disabled box.
    QTreeWidgetItem *mpoInsertItem(const QString &text, const QIcon &icon, QTreeWidgetItem *parent);
    QTreeWidgetItem *mpoInsertTextItem(const QString &text, QTreeWidgetItem *parent);

    int miGetStateImage(const QTreeWidgetItem *item) const;
    bool mbIsChecked(const QTreeWidgetItem *item) const;
    bool mbIsRadioChecked(const QTreeWidgetItem *item) const;
    bool mbIsEnabledState(const QTreeWidgetItem *item) const;

    // The state changes; each does nothing (false) for a disabled item or
    // without check boxes. mbSetCheck cascades in the cascading mode.
    bool mbSetCheck(QTreeWidgetItem *item, bool checked);
    bool mbSetCheckOnly(QTreeWidgetItem *item, bool checked);
    bool mbSetHalfChecked(QTreeWidgetItem *item);
    bool mbSetRadio(QTreeWidgetItem *item, bool on);
    bool mbSetDisabled(QTreeWidgetItem *item, bool checked);
    bool mbToggleCheck(QTreeWidgetItem *item);

    // A click on the item's state image (also the space key): the mode's
    // rule, then the report of every item it changed.
    void mvOnStateIconClick(QTreeWidgetItem *item);
    // Where the item's state image is drawn (empty when the item is hidden).
    QRect moStateRect(const QTreeWidgetItem *item) const;
    // The item after `item` in pre-order (null at the end).
    static QTreeWidgetItem *mpoNextItem(QTreeWidgetItem *item);

    // Reports a changed item; `last` is true for the last (or only) item
    // one user action changed.
    std::function<void(QTreeWidgetItem *item, bool last)> onCheckChanged;

    const std::vector<QIcon> &moStateImages() const { return m_images; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void mvSetState(QTreeWidgetItem *item, int state);
    void mvUpdateAncestors(QTreeWidgetItem *item);
    bool mbOnStateImage(const QPoint &pos, QTreeWidgetItem *&item) const;
    void mvReport(QTreeWidgetItem *item, bool last);

    std::vector<QIcon> m_images;
    bool m_checkBoxes = true;
    int m_mode = ModeIndependent;
};
