#include "controls/notepane_strings.h"

namespace notepane {

// The translated-string service is not linked yet; until it is, the English
// defaults are the texts.
QString text(unsigned /*id*/, const char16_t *englishDefault)
{
    return QString::fromUtf16(englishDefault);
}

} // namespace notepane
