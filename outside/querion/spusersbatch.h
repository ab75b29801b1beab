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
    // head: "INSERT INTO t (a, b) VALUES "; width: the values of one row.
    RowInserts(Db &db, QByteArray head, int width);
    RowInserts(const RowInserts &) = delete;
    RowInserts &operator=(const RowInserts &) = delete;

    // Gathers a row; a full statement's worth is written at once.
    HRESULT add(const QVariantList &row);
    // Writes what is gathered: full statements while there are enough rows,
    // then halves, so that few statement texts are prepared.
    HRESULT flush();
    bool isEmpty() const { return m_rows == 0; }

private:
    HRESULT write(int rows);

    Db &m_db;
    QByteArray m_head;
    int m_width;
    QVariantList m_values;
    int m_rows = 0;
};

} // namespace querion
