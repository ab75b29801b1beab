// vlgdump FILE: one line per record of a local log file (local time, status
// name, module, function, text), and a note where a damaged record stops the
// walk. Line breaks, tabs and backslashes inside texts are written as escapes
// so that every record stays on one line.

#include "platform/toolargs.h"
#include "shared/infra/errcode.h"
#include "shared/infra/vlg.h"

#include "platform/text.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

// Walks a log file through one Reader and prints its records on standard output as tab-separated
// columns, until the reader reports something other than a record. The module, function and
// description columns go through the escaping step first, so a tab or line break inside them can't
// be taken for a separator. Exit status is 2 for a wrong argument count, 1 when the log can't be
// opened or read, and 0 at the end of the log or at a damaged record.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        // The backslash is escaped as well, so a text holding a backslash followed by the letter n
        // comes out with two backslashes and stays distinct from a real line break, which comes
        // out with one.
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c;
        }
    }
    return out;
}

void printLine(const QString &line)
{
    // Written by length and not as a C string, so a NUL inside a text doesn't cut the line short.
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto status = hs::answerHelpOrVersion(argc, argv, "vlgdump",
                                                    "usage: vlgdump FILE\n"
                                                    "Prints the records of a log file (.vlg), one a line.\n"))
        return *status;
    // A lone argument that starts with two dashes would pass the count check below and be opened
    // as a file name.
    if (argc == 2 && std::strncmp(argv[1], "--", 2) == 0)
        return hs::refuseUnknownOption("vlgdump", argv[1]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vlgdump FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    hs::vlg::Reader reader(path);
    if (!reader.isOpen()) {
        std::fprintf(stderr, "Can't open log file %s\n", argv[1]);
        return 1;
    }
    hs::vlg::Record rec;
    for (;;) {
        switch (reader.next(&rec)) {
        case hs::vlg::Reader::State::Record: {
            const SYSTEMTIME &t = rec.header.time;
            printLine(hs::format(QStringLiteral("%04u-%02u-%02u %02u:%02u:%02u.%03u"), unsigned(t.wYear),
                                 unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                                 unsigned(t.wSecond), unsigned(t.wMilliseconds))
                      + u'\t' + ErrCode(rec.header.status).moGetName() + u'\t' + escaped(rec.module) + u'\t'
                      + escaped(rec.function) + u'\t' + escaped(rec.description));
            break;
        }
        case hs::vlg::Reader::State::End:
            return 0;
        case hs::vlg::Reader::State::Damaged:
            // The damage note goes to standard output with the records and the status stays 0, so
            // a calling script has to look for this line to tell a damaged log from a complete
            // one.
            printLine(
                QStringLiteral("damaged record at offset %1: %2").arg(reader.damageOffset()).arg(reader.damageText()));
            return 0;
        case hs::vlg::Reader::State::Error:
            std::fprintf(stderr, "Can't read log file %s\n", argv[1]);
            return 1;
        }
    }
}
