#pragma once
// Rows of one INSERT statement gathered and written many to a statement, as
// the saving of thousands of new users needs them (internal).

#include "outside/querion/db.h"

#include <QByteArray>
#include <QList>
#include <QVariantList>

namespace querion {

class RowInserts
{
public:
    // table and columns ("a, b, c") as Db::insertRows takes them; width: the
    // values of one row.
    RowInserts(Db &db, QByteArray table, QByteArray columns, int width);
    RowInserts(const RowInserts &) = delete;
    RowInserts &operator=(const RowInserts &) = delete;

    // Gathers a row; a full statement's worth is written at once.
    HRESULT add(const QVariantList &row);
    // Writes what is gathered.
    HRESULT flush();
    bool isEmpty() const { return m_rows == 0; }

private:
    Db &m_db;
    QByteArray m_table;
    QByteArray m_columns;
    int m_width;
    QVariantList m_values;
    int m_rows = 0;
};

} // namespace querion
