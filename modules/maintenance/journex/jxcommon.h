#pragma once
// Texts and helpers shared by the log viewer's parts: translated texts of the
// module's string file, the code name and code block of a status code, and
// the date texts of the three record layouts.

#include "platform/hresult.h"
#include "platform/systime.h"

#include <QHash>
#include <QString>

namespace journex {

inline constexpr char16_t kStringFile[] = u"Journex";
// The buffer size of row texts for search and exports.
inline constexpr int kTextBufferSize = 4000;

// Text `id` of section "TS" in the module's string file, else the default.
QString tss(unsigned id, const char16_t *englishDefault);

// The list and export text of a status code below 0 (table name, numbered
// range name or hexadecimal form); empty for success codes.
QString codeName(HRESULT code);

// "Code: <name>\nCode Description: <message>\n" of a failure code, empty
// otherwise; composed once per code for the life of the cache.
class CodeBlockCache
{
public:
    const QString &block(HRESULT code);

private:
    QHash<HRESULT, QString> m_blocks;
    QString m_empty;
};

// "YYYY-MM-DD hh:mm:ss" of a record time.
QString recordDate(const SYSTEMTIME &time);
// The same of an OLE date; "Invalid DateTime" when it cannot be converted.
QString oleDateText(double date);

// The type texts.
QString errorText();
QString warningText();
QString informationText();

} // namespace journex
