// The setup-script splitter (gvSplitSqlBatches). Nothing of the script is
// lost, doubled or reordered: every batch is a non-empty, trimmed piece of
// the script, the batches follow each other in the script, and what lies
// between them (and before the first and after the last) is only blanks,
// separator words "GO" and, at the very end, semicolons. A script without
// the letters of the word is one batch: the script itself, trimmed of blanks
// and trailing semicolons.

#include "fuzz/fuzz_support.h"

#include "modules/vaultcreation/sqlbatches.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

namespace {

// Whether the text is blanks and "GO" words, with semicolons allowed when
// it is the script's tail.
bool onlySeparators(const QString &gap, bool tail)
{
    for (qsizetype i = 0; i < gap.size(); ++i) {
        const QChar c = gap.at(i);
        if (c.isSpace() || (tail && c == QLatin1Char(';')))
            continue;
        if (c.toUpper() == QLatin1Char('G') && i + 1 < gap.size() && gap.at(i + 1).toUpper() == QLatin1Char('O')) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

// A character that can stand in a gap between batches.
bool isSeparatorChar(QChar c)
{
    return c.isSpace() || c == QLatin1Char(';') || c.toUpper() == QLatin1Char('G') || c.toUpper() == QLatin1Char('O');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString script = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList batches;
    gvSplitSqlBatches(script, batches);

    // The places where the batches read so far can end, each reached over
    // gaps of separators only. A batch may also stand inside a separator
    // word ("G" of "GO"), so every such place is followed.
    QSet<qsizetype> ends {0};
    for (const QString &batch : std::as_const(batches)) {
        HS_FUZZ_CHECK(!batch.isEmpty());
        HS_FUZZ_CHECK(batch == batch.trimmed());
        QSet<qsizetype> next;
        for (const qsizetype from : std::as_const(ends)) {
            for (qsizetype at = from; at < script.size(); ++at) {
                if (script.mid(at, batch.size()) == batch && onlySeparators(script.mid(from, at - from), false))
                    next.insert(at + batch.size());
                if (!isSeparatorChar(script.at(at)))
                    break;
            }
        }
        ends = next;
        HS_FUZZ_CHECK(!ends.isEmpty());
    }
    bool tailOk = false;
    for (const qsizetype end : std::as_const(ends))
        tailOk = tailOk || onlySeparators(script.mid(end), true);
    HS_FUZZ_CHECK(tailOk);

    if (!script.contains(QLatin1String("go"), Qt::CaseInsensitive)) {
        QString whole = script;
        while (!whole.isEmpty() && (whole.back().isSpace() || whole.back() == QLatin1Char(';')))
            whole.chop(1);
        whole = whole.trimmed();
        HS_FUZZ_CHECK(whole.isEmpty() ? batches.isEmpty() : batches == QStringList {whole});
    }
    return 0;
}
