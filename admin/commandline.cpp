#include "admin/commandline.h"

#include <QFileInfo>

#include "platform/text.h"

namespace {

bool isSeparator(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

} // namespace

QString HelmsteadCommandLine::trimQuotes(QString text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char('"'))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char('"'))
        --end;
    return text.mid(begin, end - begin);
}

QStringList HelmsteadCommandLine::splitCommandLine(const QString &text)
{
    QStringList args;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (true) {
        while (i < size && isSeparator(text[i]))
            ++i;
        if (i >= size)
            break;
        if (text[i] == QLatin1Char('"')) {
            // Quoted: up to the next quote; parsing goes on behind it.
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? size : close;
            args.append(text.mid(i + 1, end - i - 1));
            i = close < 0 ? size : close + 1;
        } else {
            qsizetype end = i;
            while (end < size && !isSeparator(text[end]))
                ++end;
            args.append(trimQuotes(text.mid(i, end - i)));
            i = end;
        }
    }
    return args;
}

HelmsteadCommandLine::HelmsteadCommandLine(const QStringList &arguments)
{
    for (const QString &arg : arguments)
        m_args.append(trimQuotes(arg));
    parseShellSwitches();
}

HelmsteadCommandLine::HelmsteadCommandLine(Split, const QStringList &arguments) : m_args(arguments)
{
    parseShellSwitches();
}

HelmsteadCommandLine HelmsteadCommandLine::fromText(const QString &text)
{
    return HelmsteadCommandLine(Split(), splitCommandLine(text));
}

namespace {
// A switch starts with '-' or '/'. Absolute paths start with '/' too on this
// platform: a '/' argument is a file when its name holds another '/' or the
// file exists, since no switch name contains a slash.
bool isSwitch(const QString &arg)
{
    if (arg.startsWith(QLatin1Char('-')))
        return true;
    if (!arg.startsWith(QLatin1Char('/')))
        return false;
    return !arg.mid(1).contains(QLatin1Char('/')) && !QFileInfo::exists(arg);
}
} // namespace

void HelmsteadCommandLine::parseShellSwitches()
{
    // The framework's parser: "/Register", "/Regserver", "/Unregister" and
    // "/Unregserver" (also with '-'), and the first plain argument as the
    // file to open. Other switches are left to the modes that read them.
    for (qsizetype i = 1; i < m_args.size(); ++i) {
        const QString &arg = m_args[i];
        if (isSwitch(arg)) {
            const QString flag = arg.mid(1);
            if (hs::equalsNoCase(flag, QStringLiteral("Register"))
                || hs::equalsNoCase(flag, QStringLiteral("Regserver")))
                m_shell = Shell::Register;
            else if (hs::equalsNoCase(flag, QStringLiteral("Unregister"))
                     || hs::equalsNoCase(flag, QStringLiteral("Unregserver")))
                m_shell = Shell::Unregister;
            else
                break; // a switch of the program's own: its arguments are not files
        } else if (m_file.isEmpty() && m_shell == Shell::None) {
            m_file = arg;
            m_shell = Shell::OpenFile;
        }
    }
}

bool HelmsteadCommandLine::mbGetArg(int index, QString &out) const
{
    if (index < 0 || index >= m_args.size())
        return false;
    out = m_args[index];
    return true;
}

bool HelmsteadCommandLine::mbIsArg(int index, const QString &text) const
{
    QString arg;
    return mbGetArg(index, arg) && hs::equalsNoCase(arg, text);
}
