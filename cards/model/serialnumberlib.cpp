/*
 * Holds one in-memory copy of the vault's generators and writes it back as a whole. A load takes
 * over the database reference, empties the list and fills it again; the other calls work on that
 * list. mvAddIfMissing changes memory alone, so an added generator is lost at the next load,
 * including one started by moGetList, unless mhCommit runs first.
 */
#include "cards/model/serialnumberlib.h"

#include "platform/hresult_codes.h"
#include "platform/tick.h"

SerialNumberLib::~SerialNumberLib()
{
    if (m_db)
        m_db->Release();
}

SerialNumberLib &SerialNumberLib::instance()
{
    static SerialNumberLib lib;
    return lib;
}

bool SerialNumberLib::mbLoad(Db *db)
{
    // Loading again from the held vault, as mbReload does, must leave the reference count alone.
    if (db != m_db) {
        if (db)
            db->AddRef();
        if (m_db)
            m_db->Release();
        m_db = db;
    }
    m_list.clear();
    ++m_loads;
    if (!m_db || !m_db->mbGetAllSerialNumbers(m_list)) {
        m_list.clear();
        return false;
    }
    m_lastLoad = hs::getTickCount();
    return true;
}

bool SerialNumberLib::mbReload() { return m_db && mbLoad(m_db); }

HRESULT SerialNumberLib::mhCommit()
{
    if (!m_db)
        return E_VONK_DATABASE_ACCESS;
    const DWORD result = m_db->mdwSetSerialNumbers(m_list);
    if (!mbReload())
        return E_VONK_DATABASE_ACCESS;
    return HRESULT(result);
}

const QList<SerialNumber> &SerialNumberLib::moGetList(bool refresh)
{
    // With a last load at tick 10000, tick 13000 still gets the list as it is and 13001 reloads.
    const std::uint32_t now = hs::getTickCount();
    if (refresh && m_db && (now < m_lastLoad || now - m_lastLoad > 3000))
        mbLoad(m_db);
    return m_list;
}

bool SerialNumberLib::mbFindSerialNumber(const QString &name, SerialNumber &out) const
{
    for (const SerialNumber &n : m_list) {
        out = n;
        if (n.moName == name)
            return true;
    }
    return false;
}

void SerialNumberLib::mvAddIfMissing(const QString &name, std::int32_t type, const QString &data, std::int64_t counter)
{
    for (const SerialNumber &n : m_list) {
        if (n.moName == name)
            return;
    }
    m_list.append({0, name, type, data, counter});
}
