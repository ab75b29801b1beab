#pragma once
// The card editor's command line: the raw line cut into tokens, and the
// start plan read from it (which mode, which vault, which card).
//
// Tokens are separated by runs of spaces and tabs. A token that begins with
// a double quote runs to the next double quote (or the end of the line),
// without the quotes; any other token runs to the next space or tab and
// loses double quotes at its two ends. Token 0 is the program path.

#include <QString>
#include <QStringList>

class CommandLine
{
public:
    // The process's own command line (its arguments, quoted where they hold
    // blanks).
    CommandLine();
    // A given raw line (tests, and programs that hand one over).
    explicit CommandLine(const QString &line);
    virtual ~CommandLine();

    virtual QString moGetCommandLine() const;
    // Token n; false when the line holds fewer than n + 1 tokens or n is
    // negative.
    bool mbGetArg(int n, QString &out) const;
    int miCount() const;

    // The raw line of an argument list.
    static QString soJoin(const QStringList &arguments);

private:
    QStringList tokens() const;
    QString m_line;
    bool m_given = false;
};

enum class RunMode {
    Normal,
    Setup, // "/setup" with card set, vault, user and password
    SetupNoVault, // "/setup" with an argument missing: no vault, no login
    Install,
    NewCard,
    EditCard,
    Serial,
    CardFile,
};

// What the start-up does, read from the command line.
struct StartPlan
{
    RunMode mode = RunMode::Normal;
    QString vault; // empty: the vault selection decides
    bool selectVault = false;
    bool newUntitled = false; // a normal start without a file argument
    QString cardName; // new card
    int cardType = 3; // new card
    long cardId = 0; // edit card
    QString cardFile; // card file
};

StartPlan gPlanStart(const CommandLine &line);
