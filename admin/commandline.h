#pragma once
// The program's command line: arguments by position (0 is the program) and
// the framework's own switches, which are tested first. The switches of the
// batch and interactive modes are compared without regard to case by their
// users.
//
// Two sources: the argument vector the process was started with (each
// element already split by the caller; double quotes are trimmed from both
// ends as for an unquoted argument), or one command-line text split by the
// quote rules of splitCommandLine.

#include <QString>
#include <QStringList>

class HelmsteadCommandLine
{
public:
    // What the framework's switches ask for.
    enum class Shell { None, Register, Unregister, OpenFile };

    explicit HelmsteadCommandLine(const QStringList &arguments);
    // A command line given as one text (program path first).
    static HelmsteadCommandLine fromText(const QString &text);

    // Splits a command-line text: arguments are separated by spaces or tabs;
    // an argument that begins with a double quote runs to the next double
    // quote, which is not part of it (to the end of the text when there is
    // none); an unquoted argument runs to the next space or tab and has
    // double quotes trimmed from both ends.
    static QStringList splitCommandLine(const QString &text);
    // Removes every double quote from both ends of `text`.
    static QString trimQuotes(QString text);

    // The index-th argument; false when there are fewer.
    bool mbGetArg(int index, QString &out) const;
    int miCount() const { return int(m_args.size()); }
    // Whether argument `index` exists and equals `text` without regard to case.
    bool mbIsArg(int index, const QString &text) const;

    Shell meShell() const { return m_shell; }
    // The file to open (Shell::OpenFile).
    QString moFile() const { return m_file; }

private:
    struct Split
    {
    };
    HelmsteadCommandLine(Split, const QStringList &arguments);
    void parseShellSwitches();

    QStringList m_args;
    Shell m_shell = Shell::None;
    QString m_file;
};
