#pragma once
// The model behind a virtual list: answers the view from the list's rows. It
// holds no cell data; its row count is the list's displayed count, which
// changes only when the list says so.

#include <QAbstractTableModel>
#include <QStringList>

class VListCtrl;

class VListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The roles beyond the display text.
    enum Role { ImageIndexRole = Qt::UserRole + 1, CheckStateRole };
    // The text buffer length the view asks rows with.
    static constexpr int kTextLength = 260;

    explicit VListModel(VListCtrl *list);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void insertColumn(int column, const QString &heading);
    // Sets the displayed count, keeping the selection of the rows that stay.
    void setItemCount(int count);
    int itemCount() const { return m_count; }
    // Every cell changed.
    void invalidateAll();

private:
    VListCtrl *m_list;
    QStringList m_headings;
    int m_count = 0;
};
