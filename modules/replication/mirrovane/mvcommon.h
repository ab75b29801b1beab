#pragma once
// Texts and error boxes of the replication module.

#include "platform/hresult.h"

#include <QString>

#include <cstdint>

class ComError;
class QImage;

namespace mirrovane {

inline const QString kSection = QStringLiteral("Mirrovane");

// A text of the module's string file (key "TS" unless named).
QString text(std::uint32_t id, const char *english);
QString textOf(const char *section, std::uint32_t id, const char *english);
// The message text of an HRESULT.
QString messageText(HRESULT hr);

// The warning box of the module: the text and two line breaks, then
// "Error Description:" and the description. The code is not shown.
void gvShowErrorMessage(const QString &text, HRESULT hr, const QString &description);
void gvShowComErrorMessage(const QString &text, const ComError &error);

// Throws a COM error with the thread's pending error information when
// there is some, else with the description (or the code's text).
void gvThrowIfFailed(HRESULT hr, const QString &description = QString());

// A bitmap of the error-resource library "Faultbook", found in the folder
// of the product's "Location" (machine, else user), else in the program's
// folder; a null image when the library or the bitmap is missing.
QImage goLoadResourceBitmap(int id);
// The welcome page's picture for the width of a small icon: the larger the
// icons, the larger the picture.
int giGetWelcomeBitmapID(int smallIconWidth);
// The header picture of the wizard's interior pages.
inline constexpr int kHeaderBitmapID = 213;

// Pushes the module's string file as the default for a scope.
class SectionScope
{
public:
    SectionScope();
    ~SectionScope();
    SectionScope(const SectionScope &) = delete;
    SectionScope &operator=(const SectionScope &) = delete;
};

} // namespace mirrovane
