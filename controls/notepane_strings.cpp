#include "controls/notepane_strings.h"

#include "outside/wordhall/wordhall.h"

namespace notepane {

QString text(unsigned id, const char16_t *englishDefault)
{
    // No file: the current default file, which is the library's own while
    // it builds its texts (DefaultFileScope).
    return TSS_internal(id, QStringLiteral("TS"), QString(), QString::fromUtf16(englishDefault));
}

DefaultFileScope::DefaultFileScope() { gvPushDefaultFile(QStringLiteral("Notepane")); }

DefaultFileScope::~DefaultFileScope() { gvPopDefaultFile(); }

} // namespace notepane
