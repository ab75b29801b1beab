#pragma once
// Translated strings. Every user-visible text of every deliverable is looked
// up with TSS_internal(id, section, string file, English default): the text
// of the id in that section of the string file in the user's language, else
// the English default.
//
// One state per process (this library is linked as a shared library): the
// language and language-file folder given at start-up, and the stack of
// default string files that modules push while they build texts.
// Thread-safe.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Called once at start-up, in this argument order.
void gvInitStrDll(const QString &product, const QString &productLine, const QString &language,
                  const QString &languageFolder, const QString &programBaseName);

// The translated text of `id` in `section` of `file` (a null or empty file:
// the current default file), else `englishDefault`.
QString TSS_internal(std::uint32_t id, const QString &section, const QString &file, const QString &englishDefault);
// The text of `id` in the "TS" section of the current default file: the
// common form of a dialog's texts, with its English default as written in
// the code.
QString tsText(std::uint32_t id, const char *english);
QString tsText(std::uint32_t id, const char16_t *english);

// Makes a string file the default while a module builds texts, and restores
// the previous default. Always in pairs.
void gvPushDefaultFile(const QString &file);
void gvPopDefaultFile();

namespace wordhall {

// Where translations come from: the text of (file, language, section, id),
// or nothing. The language-file reader plugs in here; without a source every
// lookup answers the English default.
class StringSource
{
public:
    virtual ~StringSource() = default;
    virtual std::optional<QString> lookup(const QString &file, const QString &language, const QString &languageFolder,
                                          const QString &section, std::uint32_t id) = 0;
};

// Installs the source (null: none); the library owns it. gvInitStrDll
// installs the language-file source when none was installed before.
void setStringSource(std::unique_ptr<StringSource> source);

// The language files: "<folder>/<file>_<language>.lan", each read once; a
// file that is missing or cannot be read answers nothing from then on.
std::unique_ptr<StringSource> makeLanguageFileSource();

// The values given to gvInitStrDll.
QString language();
QString languageFolder();
QString programBaseName();
QString product();
QString productLine();

// The string file a lookup without a file uses: the top of the default stack,
// else the program's base name.
QString defaultFile();

// Restores the state of a process that never called gvInitStrDll (tests).
void reset();

} // namespace wordhall
