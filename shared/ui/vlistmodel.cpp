#include "shared/ui/vlistmodel.h"

#include "shared/ui/vlistctrl.h"

VListModel::VListModel(VListCtrl *list) : QAbstractTableModel(list), m_list(list) {}

int VListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

int VListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_headings.size()); }

QVariant VListModel::data(const QModelIndex &index, int role) const
{
    // Requests past the array are ignored; a display index without a shown
    // row answers nothing.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_list->arraySize())
        return QVariant();
    VListCtrlItem *row = m_list->shownRow(index.row());
    if (!row)
        return QVariant();
    const RefPtr<VListCtrlItem> hold(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        QString text;
        row->mvGetText(index.column(), text, kTextLength);
        if (text.size() > kTextLength - 1)
            text.truncate(kTextLength - 1);
        return text;
    }
    case ImageIndexRole: {
        // A column past the first shows a picture only when the row gives
        // that column one of its own: the row's picture (which every column
        // answers by default) belongs to the first column alone.
        const int image = row->miGetImage(index.column());
        if (index.column() > 0 && image >= 0 && image == row->miGetImage())
            return -1;
        return image;
    }
    case CheckStateRole:
        return row->miGetCheck(index.column());
    default:
        return QVariant();
    }
}

QVariant VListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headings.size())
        return m_headings.at(section);
    return QVariant();
}

void VListModel::insertColumn(int column, const QString &heading)
{
    column = std::clamp(column, 0, int(m_headings.size()));
    beginInsertColumns(QModelIndex(), column, column);
    m_headings.insert(column, heading);
    endInsertColumns();
}

void VListModel::setItemCount(int count)
{
    count = std::max(0, count);
    if (count > m_count) {
        beginInsertRows(QModelIndex(), m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else if (count < m_count) {
        beginRemoveRows(QModelIndex(), count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
}

void VListModel::invalidateAll()
{
    if (m_count > 0 && !m_headings.isEmpty())
        emit dataChanged(index(0, 0), index(m_count - 1, int(m_headings.size()) - 1));
}

#include "moc_vlistmodel.cpp"
