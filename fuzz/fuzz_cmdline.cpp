// The program's command line. Model: a list of arguments built from the
// input, written as a command-line text (an argument holding a space or a
// tab in double quotes, others as they are), splits back into the same list;
// any text splits without failing, and the command line made from it counts
// the arguments the split gave.

#include "fuzz/fuzz_support.h"

#include "admin/commandline.h"

#include <QString>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Any text at all.
    const QString raw = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList split = HelmsteadCommandLine::splitCommandLine(raw);
    const HelmsteadCommandLine line = HelmsteadCommandLine::fromText(raw);
    HS_FUZZ_CHECK(line.miCount() == split.size());
    for (int i = 0; i < split.size(); ++i) {
        QString arg;
        HS_FUZZ_CHECK(line.mbGetArg(i, arg) && arg == split.at(i));
    }

    // Arguments without double quotes, written and split again. Input
    // bytes 0 and 1 end an argument; an argument may hold spaces and tabs.
    QStringList args;
    QString current;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = char(data[i]);
        if (c == 0 || c == 1) {
            if (!current.isEmpty())
                args.append(current);
            current.clear();
        } else if (c != '"') {
            current.append(QChar::fromLatin1(c));
        }
    }
    if (!current.isEmpty())
        args.append(current);
    QStringList words;
    QStringList expect;
    for (const QString &a : args) {
        const bool quote = a.contains(QLatin1Char(' ')) || a.contains(QLatin1Char('\t'));
        words.append(quote ? QLatin1Char('"') + a + QLatin1Char('"') : a);
        expect.append(a);
    }
    HS_FUZZ_CHECK(HelmsteadCommandLine::splitCommandLine(words.join(QLatin1Char(' '))) == expect);
    return 0;
}
