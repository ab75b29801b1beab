/*
 * Wording for the log viewer is composed here, from translated strings fetched through tss and
 * from fixed formats for dates.
 */
#include "modules/maintenance/journex/jxcommon.h"

#include "outside/wordhall/wordhall.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"

namespace journex {

QString tss(unsigned id, const char16_t *englishDefault)
{
    return TSS_internal(id, QStringLiteral("TS"), QString::fromUtf16(kStringFile), QString::fromUtf16(englishDefault));
}

QString codeName(HRESULT code) { return code < 0 ? ErrCode(code).moGetName() : QString(); }

// The reference points into the hash, so copy it before the next call, as an insert may move the
// entries. Codes of 0 and above share the empty text and are never stored.
const QString &CodeBlockCache::block(HRESULT code)
{
    if (code >= 0)
        return m_empty;
    auto it = m_blocks.constFind(code);
    if (it != m_blocks.constEnd())
        return *it;
    const QString text =
        hs::format(tss(22, u"Code: %s\nCode Description: %s"), codeName(code), ErrCode(code).moGetText())
        + QLatin1Char('\n');
    return *m_blocks.insert(code, text);
}

QString recordDate(const SYSTEMTIME &t)
{
    return hs::format(QStringLiteral("%04d-%02d-%02d %02d:%02d:%02d"), int(t.wYear), int(t.wMonth), int(t.wDay),
                      int(t.wHour), int(t.wMinute), int(t.wSecond));
}

QString oleDateText(double date)
{
    SYSTEMTIME t;
    // A zero result means the date was not converted, so `t` must not be read then.
    if (!VariantTimeToSystemTime(date, &t))
        return QStringLiteral("Invalid DateTime");
    return recordDate(t);
}

QString errorText() { return tss(19, u"Error"); }
QString warningText() { return tss(20, u"Warning"); }
QString informationText() { return tss(21, u"Information"); }

} // namespace journex
