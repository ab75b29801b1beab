// The widget adjustments of the DPI helper. They live in their own target
// (notepane_dpi_widgets) so that the DPI arithmetic stays usable by code that
// links only Qt Core and Gui.
#include "controls/dpihelper.h"

#include <QComboBox>
#include <QListView>
#include <QStyledItemDelegate>

namespace {

// Gives every row of a list or combo box the same height.
class FixedHeightDelegate : public QStyledItemDelegate
{
public:
    FixedHeightDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(m_height);
        return size;
    }

private:
    int m_height;
};

} // namespace

void CDPIHelper::adjustListBoxAndComboBoxItemHeight(QWidget *widget)
{
    if (!widget)
        return;
    const int height = get()->getListAndComboBoxItemHeight();
    const QString className = QString::fromLatin1(widget->metaObject()->className());
    if (className.contains(QLatin1String("Combo"))) {
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            combo->setItemDelegate(new FixedHeightDelegate(height, combo));
    } else if (className.contains(QLatin1String("List"))) {
        if (auto *list = qobject_cast<QListView *>(widget))
            list->setItemDelegate(new FixedHeightDelegate(height, list));
    }
}
