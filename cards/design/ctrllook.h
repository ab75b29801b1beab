#pragma once
// Painted look-alikes of the heavier native controls (list box, drop-down
// combo box, optional date) for control windows. Control windows take no
// input, so a window that only paints the style's picture of the control
// shows the same as the real one and costs a fraction of it to make: a card
// of some hundred controls opens at once.

#include <QDate>
#include <QStringList>
#include <QWidget>

class CtrlLook : public QWidget
{
public:
    enum Kind { ListBox, DropDown, Date };

    CtrlLook(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setItems(const QStringList &items);
    const QStringList &items() const { return m_items; }
    // The drop-down's selected item.
    void setCurrentIndex(int index);
    QString currentText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    QStringList m_items;
    int m_current = -1;
    QDate m_date;
};
