#include "outside/querion/spusersbatch.h"

#include "platform/hresult_codes.h"

namespace querion {

namespace {

// The most rows one statement takes: far below the parameter limits of both
// backends for the widest row written so.
constexpr int kRowsPerStatement = 512;

} // namespace

RowInserts::RowInserts(Db &db, QByteArray head, int width) : m_db(db), m_head(std::move(head)), m_width(width) {}

HRESULT RowInserts::add(const QVariantList &row)
{
    if (row.size() != m_width)
        return E_INVALIDARG;
    m_values += row;
    ++m_rows;
    return m_rows == kRowsPerStatement ? flush() : S_OK;
}

HRESULT RowInserts::flush()
{
    while (m_rows > 0) {
        int n = kRowsPerStatement;
        while (n > m_rows)
            n /= 2;
        if (HRESULT hr = write(n); FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT RowInserts::write(int rows)
{
    QByteArray one = "(";
    for (int i = 0; i < m_width; ++i)
        one += i ? ", ?" : "?";
    one += ')';
    QByteArray sql = m_head;
    for (int r = 0; r < rows; ++r) {
        if (r)
            sql += ", ";
        sql += one;
    }
    const qsizetype count = qsizetype(rows) * m_width;
    HRESULT hr;
    if (count == m_values.size()) {
        hr = m_db.exec(sql.constData(), m_values);
        m_values.clear();
    } else {
        hr = m_db.exec(sql.constData(), m_values.first(count));
        m_values.remove(0, count);
    }
    m_rows -= rows;
    return hr;
}

} // namespace querion
