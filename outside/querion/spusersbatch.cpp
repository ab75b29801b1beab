#include "outside/querion/spusersbatch.h"

#include "platform/hresult_codes.h"

namespace querion {

namespace {

// The rows gathered before they are written: enough that a write costs
// little per row (on PostgreSQL each write is one COPY, two waits for the
// server), few enough that a batch holds little memory (a few MiB for the
// widest rows).
constexpr int kRowsPerWrite = 4096;

} // namespace

RowInserts::RowInserts(Db &db, QByteArray table, QByteArray columns, int width)
    : m_db(db)
    , m_table(std::move(table))
    , m_columns(std::move(columns))
    , m_width(width)
{}

HRESULT RowInserts::add(const QVariantList &row)
{
    if (row.size() != m_width)
        return E_INVALIDARG;
    m_values += row;
    ++m_rows;
    return m_rows == kRowsPerWrite ? flush() : S_OK;
}

HRESULT RowInserts::flush()
{
    if (m_rows == 0)
        return S_OK;
    const HRESULT hr = m_db.insertRows(m_table.constData(), m_columns.constData(), m_width, m_values);
    m_values.clear();
    m_rows = 0;
    return hr;
}

} // namespace querion
