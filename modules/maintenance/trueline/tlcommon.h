#pragma once
// Texts of the consistency-check module.

#include <QString>

namespace trueline {

inline constexpr char16_t kStringFile[] = u"Trueline";

// Text `id` of section "TS" in the module's string file, else the default.
QString tss(unsigned id, const char16_t *englishDefault);

} // namespace trueline
