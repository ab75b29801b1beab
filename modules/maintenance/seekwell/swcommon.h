#pragma once
// Texts, the error message and the computer's Windows version class of the
// indexing module.

#include <QString>

class ComError;
class QWidget;

namespace seekwell {

inline constexpr char16_t kStringFile[] = u"Seekwell";

// Text `id` of section "TS" in the module's string file, else the default.
QString tss(unsigned id, const char16_t *englishDefault);

// The message box title: the product name.
QString caption();

// The version class of the Windows system this dialog runs on (0 to 9, -1
// when it is not one of the listed versions). This program never runs on
// Windows, so the class is always -1.
int windowsVersionClass();

// Shows an error of the settings dialog (nothing for a cancelled login).
// Opening (`saving` false) and the class-not-registered case compose the
// error's description with the status text; other save errors put the
// status text first.
void showError(const ComError &error, bool saving, QWidget *owner);

} // namespace seekwell
