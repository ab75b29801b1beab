#include "outside/wordhall/wordhall.h"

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
}

QString TSS_internal(std::uint32_t id, const QString &section, const QString &file, const QString &englishDefault)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.source)
        return englishDefault;
    const QString stringFile = file.isEmpty() ? defaultFileLocked(s) : file;
    const std::optional<QString> text = s.source->lookup(stringFile, s.language, s.languageFolder, section, id);
    return text && !text->isEmpty() ? *text : englishDefault;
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

void setStringSource(std::unique_ptr<StringSource> source)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.source = std::move(source);
}

#define WORDHALL_GETTER(name)                                                                                \
    QString name()                                                                                           \
    {                                                                                                        \
        State &s = state();                                                                                  \
        QMutexLocker lock(&s.mutex);                                                                         \
        return s.name;                                                                                       \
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
    s.source.reset();
}

} // namespace wordhall
