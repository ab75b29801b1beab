#pragma once
// The two format languages of revisions, without widgets: a component's
// format (literal text and letter tokens such as %02d or %C) and a revision
// number's format (literal text and component references such as %12n), the
// table of the eleven format letters, and the token menu built from it.

#include <QList>
#include <QString>

namespace iterane {

// One element of a split format string.
struct FormatToken
{
    enum Kind { Literal = 0, Token = 1 };
    Kind kind = Literal;
    QString text; // the exact characters of the element
    QChar letter; // tokens: the last character
    int width = 0; // tokens: the number behind the "%" (a "y" of 2 counts as 0)
};

QList<FormatToken> gvSplitComponentFormat(const QString &text);
QList<FormatToken> gvSplitRevisionFormat(const QString &text);

// One format letter: its letter, name and width choices.
class IFormat
{
public:
    // Parts of moGetText, added in the order token, name, example.
    enum Part { fName = 1, fExample = 2, fToken = 4 };
    virtual ~IFormat() = default;
    virtual int miGetChoiceCount() const = 0;
    virtual QString moGetText(int flags, int choice) const = 0;
    virtual QChar miGetLetter() const = 0;
};

// The eleven letters in menu order; built on first use and kept while the
// library is loaded.
const QList<const IFormat *> &formatTable();
// The letter's entry, or null.
const IFormat *formatOf(QChar letter);
// The text a token element shows in the format editor: name and example.
QString tokenDisplayText(const FormatToken &token);

// The insertion menu of the component dialog: entries with one token, or
// submenus of the width choices. A command is the 1-based position of its
// token in `tokens`.
struct FormatMenuItem
{
    QString text;
    int command = 0;
};
struct FormatMenuEntry
{
    QString title; // the item text, or the submenu name
    QList<FormatMenuItem> items; // one item: a plain entry (command only)
    bool isSubmenu = false;
};
struct FormatMenu
{
    QList<FormatMenuEntry> entries;
    QStringList tokens;
};
FormatMenu buildFormatMenu();

// The component ids a revision-number format refers to, in order (repeats
// kept).
QList<long> referencedComponents(const QString &revisionFormat);

} // namespace iterane
