/*
 * Cuts a raw command line into tokens and reads the start plan from them. gPlanStart asks for
 * tokens by position and tries the special modes in turn; the first that fits returns, and what is
 * left counts as a normal start. Each query cuts the line anew through the virtual
 * moGetCommandLine, so a subclass that supplies another line changes mbGetArg and miCount with it.
 */
#include "cards/app/commandline.h"

#include <QCoreApplication>

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

} // namespace

CommandLine::CommandLine() = default;

// m_given keeps a given empty line apart from no line at all: the empty one yields no tokens
// instead of the process's arguments.
CommandLine::CommandLine(const QString &line) : m_line(line), m_given(true) {}

CommandLine::~CommandLine() = default;

QString CommandLine::soJoin(const QStringList &arguments)
{
    QStringList parts;
    for (const QString &a : arguments) {
        // Without quotes an empty argument would vanish in the joined line and shift the positions
        // of those after it.
        const bool quote = a.isEmpty() || a.contains(QLatin1Char(' ')) || a.contains(QLatin1Char('\t'));
        parts.append(quote ? QLatin1Char('"') + a + QLatin1Char('"') : a);
    }
    return parts.join(QLatin1Char(' '));
}

QString CommandLine::moGetCommandLine() const
{
    if (m_given)
        return m_line;
    return soJoin(QCoreApplication::arguments());
}

QStringList CommandLine::tokens() const
{
    const QString line = moGetCommandLine();
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        if (line[i] == u'"') {
            const qsizetype close = line.indexOf(QLatin1Char('"'), i + 1);
            // With no closing quote the rest of the line, blanks included, is the last token.
            if (close < 0) {
                out.append(line.mid(i + 1));
                break;
            }
            out.append(line.mid(i + 1, close - i - 1));
            // Cutting goes on right behind the quote and needs no blank there: "a"b gives the two
            // tokens a and b.
            i = close + 1;
            continue;
        }
        qsizetype end = i;
        while (end < n && !isBlank(line[end]))
            ++end;
        QString token = line.mid(i, end - i);
        if (token.startsWith(QLatin1Char('"')))
            token.remove(0, 1);
        if (token.endsWith(QLatin1Char('"')))
            token.chop(1);
        out.append(token);
        i = end;
    }
    return out;
}

// A failing call leaves out as it was. gPlanStart relies on this: its strings stay empty for
// missing arguments.
bool CommandLine::mbGetArg(int n, QString &out) const
{
    if (n < 0)
        return false;
    const QStringList t = tokens();
    if (n >= t.size())
        return false;
    out = t[n];
    return true;
}

int CommandLine::miCount() const { return int(tokens().size()); }

StartPlan gPlanStart(const CommandLine &line)
{
    StartPlan plan;
    QString first;
    line.mbGetArg(1, first);
    // Lower case is used only to compare the mode words; first keeps its own spelling for the
    // vault name after "/V:".
    const QString mode = first.toLower();
    QString a2, a3, a4, a5;
    const bool has2 = line.mbGetArg(2, a2), has3 = line.mbGetArg(3, a3), has4 = line.mbGetArg(4, a4),
               has5 = line.mbGetArg(5, a5);
    if (mode == u"/setup") {
        // Only the vault goes into the plan; the set-up run reads its other arguments from the
        // line itself.
        plan.mode = has2 && has3 && has4 && has5 ? RunMode::Setup : RunMode::SetupNoVault;
        if (plan.mode == RunMode::Setup)
            plan.vault = a3;
        return plan;
    }
    if (mode == u"/installcard") {
        plan.mode = RunMode::Install;
        return plan;
    }
    if (mode == u"/serno") {
        plan.mode = RunMode::Serial;
        plan.vault = a2;
        return plan;
    }
    // Both the vault and the name or id are needed. With one missing the line falls through to the
    // normal start: "/nsc Main" skips "/nsc" as a switch and takes Main as the vault.
    if ((mode == u"/nsc" || mode == u"/esc") && has2 && has3) {
        plan.vault = a2;
        if (mode == u"/nsc") {
            plan.mode = RunMode::NewCard;
            plan.cardName = a3;
            bool ok = false;
            const int type = a4.toInt(&ok);
            // A missing or unreadable type keeps the plan's default of 3.
            if (has4 && ok)
                plan.cardType = type;
        } else {
            plan.mode = RunMode::EditCard;
            plan.cardId = a3.toLong();
        }
        return plan;
    }
    // A normal start: the first argument that is no switch is the file
    // argument, as the framework reads it.
    plan.mode = RunMode::Normal;
    QString file;
    for (int i = 1; i < line.miCount(); ++i) {
        QString arg;
        line.mbGetArg(i, arg);
        // A switch begins with "-" or is a "/" word; a path has further
        // separators.
        const bool isSwitch = arg.startsWith(QLatin1Char('-'))
            || (arg.startsWith(QLatin1Char('/')) && !arg.mid(1).contains(QLatin1Char('/')));
        // "/V:Main" counts as a switch, while "/home/x/a.crd" has a further separator and is taken
        // as the file.
        if (!arg.isEmpty() && !isSwitch) {
            file = arg;
            break;
        }
    }
    if (!file.isEmpty()) {
        // A card file does not name its vault, so the vault has to be selected; any other word is
        // itself the vault name.
        if (file.right(4).compare(QStringLiteral(".crd"), Qt::CaseInsensitive) == 0) {
            plan.mode = RunMode::CardFile;
            plan.cardFile = file;
            plan.selectVault = true;
        } else {
            plan.vault = file;
        }
    } else if (first.left(3).compare(QStringLiteral("/V:"), Qt::CaseInsensitive) == 0) {
        plan.vault = first.mid(3);
        plan.newUntitled = true;
    } else {
        plan.selectVault = true;
        plan.newUntitled = true;
    }
    return plan;
}
