/*
 * Looks up user-visible texts in the current language and falls back to the English default. One
 * process-wide State holds the language settings, the stack of default files and the installed
 * source; functions that touch it lock its mutex first. A lookup goes from tsText through
 * TSS_internal to the source, and the language-file source made here keeps each loaded file in a
 * cache. Until gvInitStrDll or setStringSource has installed a source, lookups answer the English
 * default.
 */
#include "outside/wordhall/wordhall.h"

#include "shared/infra/strfile.h"

#include "platform/paths.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

struct State
{
    QMutex mutex;
    QString product;
    QString productLine;
    QString language;
    QString languageFolder;
    QString programBaseName;
    QStringList defaultFiles;
    std::unique_ptr<wordhall::StringSource> source;
};

State &state()
{
    static State s;
    return s;
}

// The caller must already hold the mutex, which is not recursive. With base name "app" and pushes
// "a", "b" this answers "b", after one pop "a", after two "app".
QString defaultFileLocked(const State &s)
{
    return s.defaultFiles.isEmpty() ? s.programBaseName : s.defaultFiles.last();
}

} // namespace

void gvInitStrDll(const QString &product, const QString &productLine, const QString &language,
                  const QString &languageFolder, const QString &programBaseName)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.product = product;
    s.productLine = productLine;
    s.language = language;
    s.languageFolder = languageFolder;
    s.programBaseName = programBaseName;
    // A source installed earlier stays, so a second call can change the language without dropping
    // the cache; cached paths contain the language and cannot be mixed up.
    if (!s.source)
        s.source = wordhall::makeLanguageFileSource();
}

QString TSS_internal(std::uint32_t id, const QString &section, const QString &file, const QString &englishDefault)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.source)
        return englishDefault;
    const QString stringFile = file.isEmpty() ? defaultFileLocked(s) : file;
    // Runs under the lock: a source needs no locking of its own, but must not call back into these
    // functions, which would deadlock.
    const std::optional<QString> text = s.source->lookup(stringFile, s.language, s.languageFolder, section, id);
    // An empty translation counts as missing, so the user sees English instead of a blank.
    return text && !text->isEmpty() ? *text : englishDefault;
}

QString tsText(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QString(), QString::fromUtf8(english));
}

QString tsText(std::uint32_t id, const char16_t *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QString(), QString::fromUtf16(english));
}

void gvPushDefaultFile(const QString &file)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.defaultFiles.append(file);
}

void gvPopDefaultFile()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // An unpaired pop would take away the program's own default: ignore it.
    if (!s.defaultFiles.isEmpty())
        s.defaultFiles.removeLast();
}

namespace wordhall {

namespace {

class LanguageFileSource : public StringSource
{
public:
    std::optional<QString> lookup(const QString &file, const QString &language, const QString &languageFolder,
                                  const QString &section, std::uint32_t id) override
    {
        // moGetStringEx takes an int; an id of 0x80000000 would turn negative in the cast below.
        if (file.isEmpty() || language.isEmpty() || languageFolder.isEmpty() || id > std::uint32_t(INT_MAX))
            return std::nullopt;
        const QString path = hs::withTrailingSeparator(languageFolder, QLatin1Char('/')) + file + QLatin1Char('_')
            + language + QStringLiteral(".lan");
        // Only the cache key is lower-cased; the file is opened with the path as spelled.
        const QString key = path.toLower();
        auto it = m_files.find(key);
        if (it == m_files.end()) {
            auto loaded = std::make_shared<StrFile>(QString());
            StrSrcFile reader;
            // A failed load is cached as a null pointer, so the disk is not asked again.
            if (reader.mbLoad(*loaded, path) != kStrFileOk)
                loaded.reset();
            it = m_files.insert(key, loaded);
        }
        if (!*it)
            return std::nullopt;
        const QString text = (*it)->moGetStringEx(int(id), section);
        // A null text means no entry; an empty one is passed on for the caller to judge.
        return text.isNull() ? std::nullopt : std::optional<QString>(text);
    }

private:
    QHash<QString, std::shared_ptr<StrFile>> m_files;
};

} // namespace

std::unique_ptr<StringSource> makeLanguageFileSource() { return std::make_unique<LanguageFileSource>(); }

void setStringSource(std::unique_ptr<StringSource> source)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // The previous source is destroyed here, with the lock still held.
    s.source = std::move(source);
}

// The one parameter names both the function and the State field; the copy is made before the lock
// is released.
#define WORDHALL_GETTER(name)                                                                                          \
    QString name()                                                                                                     \
    {                                                                                                                  \
        State &s = state();                                                                                            \
        QMutexLocker lock(&s.mutex);                                                                                   \
        return s.name;                                                                                                 \
    }
WORDHALL_GETTER(language)
WORDHALL_GETTER(languageFolder)
WORDHALL_GETTER(programBaseName)
WORDHALL_GETTER(product)
WORDHALL_GETTER(productLine)
#undef WORDHALL_GETTER

QString defaultFile()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return defaultFileLocked(s);
}

void reset()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.product.clear();
    s.productLine.clear();
    s.language.clear();
    s.languageFolder.clear();
    s.programBaseName.clear();
    s.defaultFiles.clear();
    // The file cache goes with the source, so the next gvInitStrDll starts with a fresh one.
    s.source.reset();
}

} // namespace wordhall
