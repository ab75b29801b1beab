#include "shared/infra/wstr.h"

#include "platform/guid.h"
#include "platform/hresult_codes.h"

#include <clocale>
#include <mutex>
#include <utility>

namespace {

// The first string of the process sets the C runtime's collation and
// character classes to the user's locale, once, as the comparisons expect.
void initLocaleOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::setlocale(LC_COLLATE, "");
        std::setlocale(LC_CTYPE, "");
    });
}

qsizetype terminatedLength(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text.size() : nul;
}

} // namespace

WStr::Record *WStr::newRecord(QString text)
{
    initLocaleOnce();
    auto *r = new Record;
    r->text = std::move(text);
    return r;
}

void WStr::release(Record *record)
{
    if (record && record->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete record;
}

WStr::Record *WStr::share(Record *record)
{
    if (!record)
        return newRecord(QString());
    if (record->handedOut)
        return newRecord(QString(record->text.constData(), terminatedLength(record->text)));
    record->refs.fetch_add(1, std::memory_order_relaxed);
    return record;
}

WStr::WStr() : m_record(newRecord(QString())) {}

WStr::WStr(const QString &text) : m_record(newRecord(text)) {}

WStr::WStr(const char16_t *text, qsizetype count)
{
    // A count reads no further than the text's terminator.
    qsizetype n = 0;
    if (text) {
        while ((count < 0 || n < count) && text[n])
            ++n;
    }
    m_record = newRecord(QString::fromUtf16(text, n));
}

WStr::WStr(const char *ansi) : m_record(newRecord(ansi ? hs::fromCp1252(ansi, qstrlen(ansi)) : QString())) {}

WStr::WStr(const Guid &guid) : m_record(newRecord(guid.toString())) {}

WStr::WStr(const WStr &other) : m_record(share(other.m_record)) {}

WStr::WStr(WStr &&other) noexcept : m_record(std::exchange(other.m_record, nullptr)) {}

WStr &WStr::operator=(const WStr &other)
{
    if (this != &other) {
        Record *r = share(other.m_record);
        release(m_record);
        m_record = r;
    }
    return *this;
}

WStr &WStr::operator=(WStr &&other) noexcept
{
    std::swap(m_record, other.m_record);
    return *this;
}

WStr::~WStr() { release(m_record); }

QString WStr::current() const
{
    if (!m_record)
        return QString();
    if (m_record->handedOut)
        return QString(m_record->text.constData(), terminatedLength(m_record->text));
    return m_record->text;
}

QString &WStr::mutableText()
{
    // A moved-from object, a shared record or a handed-out buffer: start a
    // record of our own with the text as it stands. The handed-out pointer
    // ends with this change.
    if (!m_record || m_record->refs.load(std::memory_order_acquire) > 1 || m_record->handedOut) {
        Record *own = newRecord(current());
        release(m_record);
        m_record = own;
    }
    m_record->narrow.clear();
    m_record->narrowValid = false;
    return m_record->text;
}

qsizetype WStr::miGetLength() const
{
    if (!m_record)
        return 0;
    return m_record->handedOut ? terminatedLength(m_record->text) : m_record->text.size();
}

QString WStr::toQString() const { return current(); }

int WStr::miCompare(const WStr &other) const { return QString::localeAwareCompare(current(), other.current()); }

WStr &WStr::mvAppend(const QString &text)
{
    mutableText() += text;
    return *this;
}

WStr &WStr::mvAppend(const char *ansi)
{
    if (ansi)
        mutableText() += hs::fromCp1252(ansi, qstrlen(ansi));
    return *this;
}

WStr WStr::moLeft(qsizetype count) const { return count <= 0 ? WStr() : WStr(current().left(count)); }

WStr WStr::moMid(qsizetype start, qsizetype count) const
{
    const QString text = current();
    if (start < 0 || start >= text.size() || count == 0)
        return WStr();
    return WStr(count < 0 ? text.mid(start) : text.mid(start, qMin(count, text.size() - start)));
}

WStr WStr::moRight(qsizetype count) const { return count <= 0 ? WStr() : WStr(current().right(count)); }

void WStr::mvMakeLower()
{
    QString &t = mutableText();
    t = t.toLower();
}

void WStr::mvMakeUpper()
{
    QString &t = mutableText();
    t = t.toUpper();
}

void WStr::mvSetFormatted(const QString &text) { mutableText() = text.left(kMaxFormatted); }

const char *WStr::mpcGetNarrow() const
{
    if (!m_record)
        return "";
    // While a buffer is out the text may have changed under the copy, so it
    // is made again on every request.
    if (!m_record->narrowValid || m_record->handedOut) {
        m_record->narrow = hs::toCp1252(current());
        m_record->narrowValid = true;
    }
    return m_record->narrow.constData(); // QByteArray keeps a terminator
}

bool WStr::mbSetAt(qsizetype index, char16_t ch)
{
    if (index < 0 || index >= miGetLength())
        return false;
    mutableText()[index] = QChar(ch);
    return true;
}

char16_t *WStr::mpGetBuffer(qsizetype minChars)
{
    if (minChars < 0 || minChars > kMaxBuffer)
        return nullptr;
    QString &t = mutableText();
    if (t.size() < minChars)
        t.resize(minChars, QChar(0));
    m_record->handedOut = true;
    return reinterpret_cast<char16_t *>(t.data()); // QString keeps a terminator
}

bool WStr::isBufferHandedOut() const { return m_record && m_record->handedOut; }

HRESULT WStr::mhToGuid(Guid &out) const
{
    // The braced registry form only, as the system's conversion takes it.
    const std::optional<Guid> g = Guid::parseBraced(current());
    if (!g)
        return E_INVALIDARG;
    out = *g;
    return S_OK;
}
