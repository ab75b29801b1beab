/*
 * Gives tests known log input and lets them see which calls came back. A test fills the public
 * vectors and switches first; the first miGetFirstOfLast then loads, gathering pointers into those
 * vectors, and mpoGetNextRecord walks them until it sets the position to null. The pointers are
 * borrowed, so growing a vector after a load can leave them dangling, and new records show up only
 * after another mhLoadAll.
 */
#pragma once
// Test helpers: records of the local log format built by hand, and a log
// source over records held in memory (any kind, any commands).

#include "outside/querion/sprecords.h"
#include "shared/adminbase/logfilesrc.h"
#include "shared/infra/vlg.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <vector>

namespace jxtest {

// Keeps each time in March 2024: at(5, 7, 8, 9, 123) is 2024-03-05 07:08:09.123.
inline SYSTEMTIME at(int day, int hour, int minute = 0, int second = 0, int ms = 0)
{
    SYSTEMTIME t;
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = WORD(day);
    t.wHour = WORD(hour);
    t.wMinute = WORD(minute);
    t.wSecond = WORD(second);
    t.wMilliseconds = WORD(ms);
    return t;
}

// A record with UTF-16 texts, as the log writer writes it.
inline QByteArray record(const SYSTEMTIME &t, HRESULT code, std::uint32_t flags, const QString &module,
                         const QString &function, const QString &description)
{
    hs::vlg::RecordHeader h;
    h.time = t;
    h.status = code;
    h.kind = flags;
    return hs::vlg::encode(h, module, function, description);
}

// A header with every field given, followed by the text bytes as they are.
inline QByteArray rawRecord(std::uint32_t length, const SYSTEMTIME &t, HRESULT code, std::uint32_t flags,
                            std::uint32_t f0, std::uint32_t f1, std::uint32_t f2, const QByteArray &texts)
{
    // The header takes 40 bytes, with the time at 4, the code at 20, the flags at 24 and f0 to f2
    // from 28. The length is copied as given, not computed, so it fits the texts only if the
    // caller makes it fit.
    QByteArray out(40, '\0');
    char *p = out.data();
    std::memcpy(p, &length, 4);
    std::memcpy(p + 4, &t, 16);
    std::memcpy(p + 20, &code, 4);
    std::memcpy(p + 24, &flags, 4);
    std::memcpy(p + 28, &f0, 4);
    std::memcpy(p + 32, &f1, 4);
    std::memcpy(p + 36, &f2, 4);
    return out + texts;
}

class FakeSource : public LogFileSrc
{
public:
    explicit FakeSource(QString kind = QStringLiteral("UserLog")) : m_kind(std::move(kind)) {}

    QString m_kind;
    bool m_canRefresh = true;
    bool m_canDelete = true;
    bool m_canNative = true;
    bool m_deleteAnswer = false;
    int m_loads = 0;
    int m_deletes = 0;
    QStringList m_copies;
    std::vector<QByteArray> m_logRecords;
    std::vector<GetLogInfo> m_access;
    std::vector<LoginLogEntry> m_logins;

    bool mbCanDo(int c) override { return c == cmdRefresh ? m_canRefresh : (c == cmdDelete && m_canDelete); }
    bool mbCanView(int f) override { return f != fmtNative || m_canNative; }
    Position miGetFirstOfLast() override
    {
        // The load count keeps an empty log from being loaded again at every call.
        if (m_ptrs.empty() && m_loads == 0)
            mhLoadAll(nullptr);
        return m_ptrs.empty() ? nullptr : &m_ptrs[0];
    }
    const void *mpoGetNextRecord(Position &pos) override
    {
        // A position is the address of a slot in m_ptrs and is read unchecked, so it must not be
        // null. Taking the last record sets it to null at once.
        auto *p = static_cast<const void *const *>(pos);
        const void *r = *p;
        ++p;
        pos = (p == m_ptrs.data() + m_ptrs.size()) ? nullptr : p;
        return r;
    }
    bool mhLoadAll(QWidget *) override
    {
        ++m_loads;
        m_ptrs.clear();
        for (const QByteArray &b : m_logRecords)
            m_ptrs.push_back(b.constData());
        for (const GetLogInfo &a : m_access)
            m_ptrs.push_back(&a);
        for (const LoginLogEntry &l : m_logins)
            m_ptrs.push_back(&l);
        return true;
    }
    bool mbDeleteLog(QWidget *) override
    {
        // Only counts the call and gives the preset answer; the records stay.
        ++m_deletes;
        return m_deleteAnswer;
    }
    bool mbSaveCopy(const QString &path) override
    {
        m_copies.append(path);
        return true;
    }
    QString moGetDisplayName() override { return QStringLiteral("fake"); }
    QString moGetKind() override { return m_kind; }

private:
    std::vector<const void *> m_ptrs;
};

} // namespace jxtest
