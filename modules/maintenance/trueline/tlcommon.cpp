/*
 * Ties the module's text lookups to one string file and one fixed section.
 */
#include "modules/maintenance/trueline/tlcommon.h"

#include "outside/wordhall/wordhall.h"

namespace trueline {

QString tss(unsigned id, const char16_t *englishDefault)
{
    return TSS_internal(id, QStringLiteral("TS"), QString::fromUtf16(kStringFile), QString::fromUtf16(englishDefault));
}

} // namespace trueline
