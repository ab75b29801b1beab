#pragma once
// The program's command line: arguments by position (0 is the program) and
// the framework's own switches, which are tested first. The switches of the
// batch and interactive modes are compared without regard to case by their
// users.

#include <QString>
#include <QStringList>

class HelmsteadCommandLine
{
public:
    // What the framework's switches ask for.
    enum class Shell { None, Register, Unregister, OpenFile };

    explicit HelmsteadCommandLine(const QStringList &arguments);

    // The index-th argument; false when there are fewer.
    bool mbGetArg(int index, QString &out) const;
    int miCount() const { return int(m_args.size()); }
    // Whether argument `index` exists and equals `text` without regard to case.
    bool mbIsArg(int index, const QString &text) const;

    Shell meShell() const { return m_shell; }
    // The file to open (Shell::OpenFile).
    QString moFile() const { return m_file; }

private:
    QStringList m_args;
    Shell m_shell = Shell::None;
    QString m_file;
};
