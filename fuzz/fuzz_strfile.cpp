// Language string files (StrFile). Two readers must agree: the same text
// stored as 8-bit (Windows-1252) and as UTF-16LE with a byte order mark gives
// the same result, error position, sections and strings. Every string's
// reference chain ends, also when it comes back on itself.

#include "fuzz/fuzz_support.h"

#include "platform/text.h"
#include "shared/infra/strfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace {

QString g_dir;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct Loaded
{
    int result = -1;
    int line = 0;
    int number = 0;
    QMap<QString, QMap<int, QString>> strings; // resolved texts per section
};

Loaded load(const QString &path)
{
    StrFile file(QStringLiteral("Product"));
    StrSrcFile src;
    Loaded l;
    l.result = src.mbLoad(file, path);
    file.mvGetErrorPosition(&l.line, &l.number);
    StrFile::SectionPos pos = file.mpoFindSection(nullptr);
    while (pos) {
        const StrFile::SectionPos section = pos;
        const QString name = file.moGetNextSectionName(pos);
        QMap<int, QString> &texts = l.strings[name];
        for (auto it = section->strings.cbegin(); it != section->strings.cend(); ++it)
            texts.insert(it.key(), file.moGetStringEx(it.key(), name));
        for (auto it = section->references.cbegin(); it != section->references.cend(); ++it)
            texts.insert(it.key(), file.moGetStringEx(it.key(), name));
    }
    return l;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hs-fuzz-strfile-XXXXXX"));
    g_dir = dir.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Carriage returns and a leading byte order mark have rules of their own
    // in the 8-bit form; the comparison leaves them out.
    QByteArray narrow(reinterpret_cast<const char *>(data), qsizetype(size));
    narrow.replace('\r', QByteArray());
    if (narrow.size() < 2 || (quint8(narrow[0]) == 0xFF && quint8(narrow[1]) == 0xFE))
        return 0;
    QByteArray wide("\xFF\xFE", 2);
    for (char c : narrow) {
        const QString s = hs::fromCp1252(&c, 1);
        const char16_t u = s.isEmpty() ? char16_t(quint8(c)) : s.at(0).unicode();
        wide.append(char(u & 0xFF));
        wide.append(char(u >> 8));
    }
    const QString a = g_dir + QStringLiteral("/narrow.lan");
    const QString b = g_dir + QStringLiteral("/wide.lan");
    HS_FUZZ_CHECK(writeFile(a, narrow) && writeFile(b, wide));
    const Loaded x = load(a);
    const Loaded y = load(b);
    HS_FUZZ_CHECK(x.result == y.result);
    HS_FUZZ_CHECK(x.line == y.line && x.number == y.number);
    HS_FUZZ_CHECK(x.strings == y.strings);
    return 0;
}
