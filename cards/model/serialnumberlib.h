#pragma once
// SerialNumberLib: the card editor's process-wide cache of the vault's
// serial-number generators. Loaded at login, reloaded on demand (at most once
// per 3000 ms for callers that ask for a fresh list) and committed as a whole
// after a card file brought new generators.

#include "outside/database/database.h"

#include "platform/hresult.h"

#include <QList>
#include <QString>

#include <cstdint>

class SerialNumberLib
{
public:
    SerialNumberLib() = default;
    virtual ~SerialNumberLib();
    SerialNumberLib(const SerialNumberLib &) = delete;
    SerialNumberLib &operator=(const SerialNumberLib &) = delete;

    static SerialNumberLib &instance();

    // Keeps the vault object, empties the list and reads every generator;
    // false (list empty) when that fails.
    bool mbLoad(Db *db);
    bool mbReload();
    // Stores the whole list, then reloads.
    HRESULT mhCommit();
    // The list; with `refresh`, reloaded first when the last load is more
    // than 3000 ms old (or the tick counter wrapped).
    const QList<SerialNumber> &moGetList(bool refresh);
    // The first generator of that name (case-sensitive).
    bool mbFindSerialNumber(const QString &name, SerialNumber &out) const;
    // Appends a generator (id 0) unless one of that name exists.
    void mvAddIfMissing(const QString &name, std::int32_t type, const QString &data, std::int64_t counter);
    int miLoadCount() const { return m_loads; }

private:
    Db *m_db = nullptr; // one reference while set
    QList<SerialNumber> m_list;
    std::uint32_t m_lastLoad = 0;
    int m_loads = 0;
};
