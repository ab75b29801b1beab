/*
 * Converts SpStr between wide and Windows-1252 text; a null pointer gives empty text.
 */
#include "outside/querion/spstr.h"

#include "platform/text.h"

#include <cstring>

SpStr::SpStr(const char *narrow)
{
    if (narrow)
        m_text = hs::fromCp1252(narrow, qsizetype(std::strlen(narrow)));
}

QByteArray SpStr::moGetNarrow() const { return hs::toCp1252(m_text); }
