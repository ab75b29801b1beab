// The language-file reader of the translated message service
// (LanguageFileReader). It must agree with the string-file reader it is
// built on: it opens exactly the files that reader loads without error, and
// answers every string of every section with the text that reader resolves
// (S_FALSE and an empty text for a number the section lacks). A file that
// does not open leaves nothing open, even after a good file was open.

#include "fuzz/fuzz_support.h"

#include "platform/hresult_codes.h"
#include "shared/infra/langfile.h"
#include "shared/infra/strfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>

namespace {

QString g_good;
QString g_path;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hs-fuzz-langfile-XXXXXX"));
    g_good = dir.path() + QStringLiteral("/good.lan");
    g_path = dir.path() + QStringLiteral("/input.lan");
    if (!writeFile(g_good, "\xA7[Settings]\n1 [English]\n2 (1)\n"))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    HS_FUZZ_CHECK(writeFile(g_path, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));

    LanguageFileReader reader;
    QString text;
    HS_FUZZ_CHECK(reader.mhOpen(g_good) == S_OK);
    HS_FUZZ_CHECK(reader.mhGetString(1, QStringLiteral("Settings"), text) == S_OK && text == QStringLiteral("English"));

    StrFile file {QString()};
    StrSrcFile source;
    const int loaded = source.mbLoad(file, g_path);
    const HRESULT opened = reader.mhOpen(g_path);
    if (loaded != kStrFileOk) {
        HS_FUZZ_CHECK(opened == E_FAIL);
        HS_FUZZ_CHECK(reader.mhGetString(1, QStringLiteral("Settings"), text) == E_FAIL && text.isEmpty());
        return 0;
    }
    HS_FUZZ_CHECK(opened == S_OK);
    StrFile::SectionPos pos = file.mpoFindSection(nullptr);
    while (pos) {
        const StrFile::SectionPos section = pos;
        const QString name = file.moGetNextSectionName(pos);
        int highest = 0;
        const QList<int> numbers = section->strings.keys() + section->references.keys();
        for (const int number : numbers) {
            const QString expected = file.moGetStringEx(number, name);
            const HRESULT hr = reader.mhGetString(number, name, text);
            HS_FUZZ_CHECK(hr == (expected.isNull() ? S_FALSE : S_OK));
            HS_FUZZ_CHECK(text == expected);
            highest = std::max(highest, number);
        }
        if (highest < 0x7FFFFFFF && !section->strings.contains(highest + 1)
            && !section->references.contains(highest + 1)) {
            HS_FUZZ_CHECK(reader.mhGetString(highest + 1, name, text) == S_FALSE && text.isEmpty());
        }
    }
    return 0;
}
