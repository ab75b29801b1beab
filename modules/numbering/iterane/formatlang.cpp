/*
 * Cuts format strings into literal text and percent tokens, and describes the letters a component
 * format may use. Both public splitters run the same scanner with different acceptance rules; it
 * drops no character, so joining the element texts gives back the input. A table built on first
 * use holds one object per letter, and both the text a token shows in the editor and the insertion
 * menu are produced from it.
 */
#include "modules/numbering/iterane/formatlang.h"

#include "modules/definitions/common/shared/defcommon.h"

#include <memory>

namespace iterane {

namespace {

const QString kLangModule = QStringLiteral("Iterane");

enum class Grammar { Component, Revision };

// Scans left to right: a percent sign, up to ten digits and one more character form a candidate,
// which becomes a token or falls back into the literal text. With the component grammar
// "A%02d-%7d" gives the literal "A", the token "%02d" of width 2 and the literal "-%7d", because 7
// is above the limit of 5.
QList<FormatToken> split(const QString &text, Grammar grammar)
{
    // A letter added here needs an entry in formatTable as well; without one tokenDisplayText
    // shows the raw token and the menu does not offer it.
    static const QString kLetters = QStringLiteral("cCdxXymDHMS");
    QList<FormatToken> out;
    QString literal;
    // Plain text and rejected candidates collect in one literal until a token or the end closes
    // it. Nothing is emitted for an empty one, so "%3n%7n" gives two tokens and no element between
    // them.
    auto closeLiteral = [&] {
        if (!literal.isEmpty()) {
            out.append({FormatToken::Literal, literal, QChar(), 0});
            literal.clear();
        }
    };
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        if (text[i] != QLatin1Char('%')) {
            literal += text[i++];
            continue;
        }
        const int start = i++;
        int digits = 0;
        // QChar::isDigit also accepts digits of other scripts, hence the test for ASCII. An
        // eleventh digit is taken as the letter, which neither grammar accepts, so the candidate
        // turns into literal text.
        while (i < n && digits < 10 && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            ++digits;
        }
        // The text ended before a letter came, as in "A%02"; the unfinished piece is kept as
        // literal text.
        if (i >= n) {
            literal += text.mid(start);
            break;
        }
        const QChar letter = text[i++];
        const QString tokenText = text.mid(start, i - start);
        // Ten digits may exceed 32 bits; the number is kept wide so that the
        // acceptance rules see its true size.
        const qint64 number = digits ? text.mid(start + 1, digits).toLongLong() : 0;
        bool accepted = false;
        if (grammar == Grammar::Component)
            accepted = kLetters.contains(letter) && number <= 5;
        else
            accepted = letter == QLatin1Char('n') && number > 0;
        if (!accepted) {
            literal += tokenText;
            continue;
        }
        closeLiteral();
        FormatToken token;
        token.kind = FormatToken::Token;
        token.text = tokenText;
        token.letter = letter;
        token.width = int(number);
        // Gives "%y" and "%2y" the same width 0, which tokenDisplayText turns into choice 0, the
        // two-digit year. "%4y" keeps 4 and becomes choice 3, and YearFormat shows four digits for
        // any choice other than 0.
        if (letter == QLatin1Char('y') && token.width == 2)
            token.width = 0;
        out.append(token);
    }
    closeLiteral();
    return out;
}

class FormatBase : public IFormat
{
public:
    FormatBase(QChar letter, QString name) : m_letter(letter), m_name(std::move(name)) {}
    QChar miGetLetter() const override { return m_letter; }

protected:
    QChar m_letter;
    QString m_name;
};

class NumberFormat final : public FormatBase
{
public:
    NumberFormat(QChar letter, QString name, int maxWidth) : FormatBase(letter, std::move(name)), m_max(maxWidth) {}
    int miGetChoiceCount() const override { return m_max; }
    QString moGetText(int flags, int choice) const override
    {
        // The choice is zero-based and the width one-based. Clamping matters for typed tokens:
        // "%05m" is accepted by the splitter, but its choice 4 is shown with the two digits a
        // month allows.
        const int n = qBound(1, choice + 1, m_max);
        QString out;
        if (flags & fToken)
            out += QStringLiteral("%0") + QString::number(n) + m_letter;
        if (flags & fName)
            out += m_name;
        if (flags & fExample) {
            if (!out.isEmpty())
                out += QLatin1Char(' ');
            out += QString(n, QLatin1Char('0'));
        }
        return out;
    }

private:
    int m_max;
};

class YearFormat final : public FormatBase
{
public:
    explicit YearFormat(QString name) : FormatBase(QLatin1Char('y'), std::move(name)) {}
    int miGetChoiceCount() const override { return 2; }
    QString moGetText(int flags, int choice) const override
    {
        QString out;
        if (flags & fToken)
            out += choice == 0 ? QStringLiteral("%2y") : QStringLiteral("%4y");
        if (flags & fName)
            out += m_name;
        if (flags & fExample)
            out += choice == 0 ? QStringLiteral("99") : QStringLiteral("1999");
        return out;
    }
};

class CharFormat final : public FormatBase
{
public:
    CharFormat(QChar letter, QString name) : FormatBase(letter, std::move(name)) {}
    int miGetChoiceCount() const override { return 1; }
    // The example flag adds nothing here, since the names given in formatTable already list sample
    // letters.
    QString moGetText(int flags, int) const override
    {
        QString out;
        if (flags & fToken)
            out += QLatin1Char('%') + m_letter;
        if (flags & fName)
            out += m_name;
        return out;
    }
};

QString t(std::uint32_t id, const char *english) { return defs::text(kLangModule, id, QString::fromLatin1(english)); }

} // namespace

QList<FormatToken> gvSplitComponentFormat(const QString &text) { return split(text, Grammar::Component); }

QList<FormatToken> gvSplitRevisionFormat(const QString &text) { return split(text, Grammar::Revision); }

// The static vector inside the initializer owns the objects and the returned list borrows them, so
// callers must not delete an entry. Names are looked up once, on the first call, and stay as they
// were then.
const QList<const IFormat *> &formatTable()
{
    static const auto table = [] {
        static std::vector<std::unique_ptr<IFormat>> owned;
        owned.push_back(std::make_unique<CharFormat>(QLatin1Char('C'), QStringLiteral("A,B,C,...,Z")));
        owned.push_back(std::make_unique<CharFormat>(QLatin1Char('c'), QStringLiteral("a,b,c,...,z")));
        owned.push_back(std::make_unique<NumberFormat>(QLatin1Char('d'), t(5, "Number"), 5));
        owned.push_back(std::make_unique<NumberFormat>(QLatin1Char('x'), t(6, "Hexadecimal number"), 5));
        owned.push_back(std::make_unique<NumberFormat>(QLatin1Char('X'), t(7, "HEXADECIMAL NUMBER"), 5));
        owned.push_back(std::make_unique<YearFormat>(t(13, "Year")));
        owned.push_back(std::make_unique<NumberFormat>(QLatin1Char('m'), t(8, "Month"), 2));
        owned.push_back(std::make_unique<NumberFormat>(QLatin1Char('D'), t(9, "Day"), 2));
        owned.push_back(std::make_unique<NumberFormat>(QLatin1Char('H'), t(10, "Hour"), 2));
        owned.push_back(std::make_unique<NumberFormat>(QLatin1Char('M'), t(11, "Minute"), 2));
        owned.push_back(std::make_unique<NumberFormat>(QLatin1Char('S'), t(12, "Second"), 2));
        QList<const IFormat *> list;
        for (const auto &f : owned)
            list.append(f.get());
        return list;
    }();
    return table;
}

const IFormat *formatOf(QChar letter)
{
    for (const IFormat *f : formatTable())
        if (f->miGetLetter() == letter)
            return f;
    return nullptr;
}

// Turns the width back into a zero-based choice: "%03d" has width 3, so choice 2, and shows the
// name followed by "000". A token without a number uses choice 0.
QString tokenDisplayText(const FormatToken &token)
{
    const IFormat *f = formatOf(token.letter);
    if (!f)
        return token.text;
    return f->moGetText(IFormat::fName | IFormat::fExample, token.width > 0 ? token.width - 1 : 0);
}

FormatMenu buildFormatMenu()
{
    FormatMenu menu;
    for (const IFormat *f : formatTable()) {
        FormatMenuEntry entry;
        if (f->miGetChoiceCount() < 2) {
            menu.tokens.append(f->moGetText(IFormat::fToken, 0));
            entry.title = f->moGetText(IFormat::fName | IFormat::fExample, 0);
            // The token was appended just before, so the list size is its 1-based position. "%C"
            // and "%c" get commands 1 and 2, the five widths of "d" get 3 to 7, and the order of
            // formatTable thus decides the numbers.
            entry.items.append({entry.title, int(menu.tokens.size())});
        } else {
            entry.isSubmenu = true;
            entry.title = f->moGetText(IFormat::fName, 0);
            for (int i = 0; i < f->miGetChoiceCount(); ++i) {
                menu.tokens.append(f->moGetText(IFormat::fToken, i));
                entry.items.append({f->moGetText(IFormat::fExample, i), int(menu.tokens.size())});
            }
        }
        menu.entries.append(entry);
    }
    return menu;
}

// For a revision format the token width is the component id, so "%12n-%3n-%12n" gives 12, 3, 12.
// RevNumberDlg::mbExchange needs the repeats to refuse a component used twice.
QList<long> referencedComponents(const QString &revisionFormat)
{
    QList<long> ids;
    for (const FormatToken &token : gvSplitRevisionFormat(revisionFormat))
        if (token.kind == FormatToken::Token)
            ids.append(long(token.width));
    return ids;
}

} // namespace iterane
