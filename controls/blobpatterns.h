#pragma once
// The widget-free part of the pattern text control: the registered patterns,
// the tokenizer that finds them in a text, the example form, the stored form
// and the layout of the pattern menu. The control (blobrichedit.h) shows
// what this model finds; everything here is testable without a widget.

#include <QList>
#include <QString>
#include <QStringList>

class QDate;

// One token of a tokenized text: a literal run or one pattern.
struct BlobRichEditToken
{
    QString display; // the literal text, or the pattern's display name
    QString source; // the literal text, or the registered pattern text
    bool isPattern = false;
    bool mark = false;
};

class BlobPatternList
{
public:
    // One registered pattern.
    struct Item
    {
        QString pattern;
        int length = 0; // taken when registered
        bool caseInsensitive = false;
        QString displayName;
        QString example;
        QString menuText; // menu path, submenu names separated by a backslash
    };

    // One entry of the pattern menu: a submenu (with children) or a pattern
    // command.
    struct MenuEntry
    {
        QString text;
        int command = 0; // the command of a pattern entry
        bool submenu = false;
        QList<MenuEntry> children;
        bool isSubmenu() const { return submenu; }
    };

    void add(const QString &pattern, bool caseInsensitive, const QString &displayName, const QString &example,
             const QString &menuText);
    // One pattern per environment entry "NAME=VALUE" (an entry without "=" is
    // all name with an empty value). The formats have "%s" replaced by the
    // name; nothing else in them is interpreted.
    void addEnvironmentVariables(const QStringList &environment, const QString &menuPath, const QString &patternFormat,
                                 const QString &nameFormat, bool caseInsensitive);
    // The built-in date patterns (examples from the given day) and the
    // decimal and hexadecimal counters of widths 1 to 10.
    void addBuiltIns(const QDate &today);
    void clear();

    const QList<Item> &items() const { return m_items; }
    int count() const { return int(m_items.size()); }

    // Splits a text into literal runs and patterns; the earliest match wins,
    // and at one position the first registered pattern that matches. When
    // example is given it receives the text with each pattern replaced by
    // its example.
    QList<BlobRichEditToken> tokenize(const QString &text, QString *example = nullptr) const;
    QString exampleOf(const QString &text) const;

    // The pattern menu: pattern i (from 1, in registration order) has the
    // command firstCommand + i; menu texts split at backslashes into
    // submenus, found by name and created on first use.
    QList<MenuEntry> menu(int firstCommand) const;
    // The pattern index of a menu command, or -1 when it is none of ours.
    int patternIndexOfCommand(int command, int firstCommand) const;

    // The stored form of a control text: CR LF becomes LF and trailing line
    // breaks are removed.
    static QString storedForm(const QString &text);

private:
    int matchAt(const QString &text, qsizetype pos) const;

    QList<Item> m_items;
};
