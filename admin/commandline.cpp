#include "admin/commandline.h"

#include "platform/text.h"

namespace {

QString trimQuotes(QString arg)
{
    while (arg.startsWith(QLatin1Char('"')))
        arg.remove(0, 1);
    while (arg.endsWith(QLatin1Char('"')))
        arg.chop(1);
    return arg;
}

} // namespace

HelmsteadCommandLine::HelmsteadCommandLine(const QStringList &arguments)
{
    for (const QString &arg : arguments)
        m_args.append(trimQuotes(arg));
    // The framework's parser: "/Register", "/Regserver", "/Unregister" and
    // "/Unregserver" (also with '-'), and the first plain argument as the
    // file to open. Other switches are left to the modes that read them.
    for (qsizetype i = 1; i < m_args.size(); ++i) {
        const QString &arg = m_args[i];
        if (arg.startsWith(QLatin1Char('/')) || arg.startsWith(QLatin1Char('-'))) {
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
