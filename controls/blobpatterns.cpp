/*
 * Registers patterns in one ordered list and derives everything else from it: the token split of a
 * text, its example form, and the menu tree with its commands. The position in m_items does double
 * duty, as match priority in matchAt and as command offset in menu and patternIndexOfCommand.
 * Adding appends and so keeps earlier commands valid, while clear() makes commands from an older
 * menu meaningless. Callers register first, then tokenize or build the menu.
 */
#include "controls/blobpatterns.h"

#include "controls/notepane_strings.h"

#include <QDate>

void BlobPatternList::add(const QString &pattern, bool caseInsensitive, const QString &displayName,
                          const QString &example, const QString &menuText)
{
    Item item;
    item.pattern = pattern;
    // Counted in UTF-16 units, the same units as the text positions that matchAt and tokenize work
    // with.
    item.length = int(pattern.size());
    item.caseInsensitive = caseInsensitive;
    item.displayName = displayName;
    item.example = example;
    item.menuText = menuText;
    m_items.append(item);
}

void BlobPatternList::addEnvironmentVariables(const QStringList &environment, const QString &menuPath,
                                              const QString &patternFormat, const QString &nameFormat,
                                              bool caseInsensitive)
{
    const QString placeholder = QStringLiteral("%s");
    for (const QString &entry : environment) {
        // Only the first "=" splits, so "A=b=c" gives the name "A" and the value "b=c". An entry
        // that starts with "=" gets an empty name.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? entry : entry.left(eq);
        const QString value = eq < 0 ? QString() : entry.mid(eq + 1);
        QString pattern = patternFormat;
        pattern.replace(placeholder, name);
        QString displayName = nameFormat;
        displayName.replace(placeholder, name);
        // menu() splits at every backslash, so one inside the name opens a further submenu level.
        const QString menuText = menuPath.isEmpty() ? name : QString(menuPath + QLatin1Char('\\') + name);
        add(pattern, caseInsensitive, displayName, value, menuText);
    }
}

void BlobPatternList::addBuiltIns(const QDate &today)
{
    const notepane::DefaultFileScope ownTexts;
    // Pads with zeros but never shortens: digits(7, 2) is "07", while digits(123, 2) stays "123".
    auto digits = [](int value, int width) -> QString {
        return QString::number(value).rightJustified(width, QLatin1Char('0'));
    };
    add(QStringLiteral("%4y"), true, notepane::text(1, u"Year (4)"), digits(today.year(), 4),
        notepane::text(2, u"Year, four digits"));
    add(QStringLiteral("%2y"), true, notepane::text(3, u"Year (2)"), digits(today.year() % 100, 2),
        notepane::text(4, u"Year, two digits"));
    add(QStringLiteral("%2m"), true, notepane::text(5, u"Month (2)"), digits(today.month(), 2),
        notepane::text(6, u"Month, two digits"));
    add(QStringLiteral("%2D"), true, notepane::text(7, u"Day (2)"), digits(today.day(), 2),
        notepane::text(8, u"Day, two digits"));
    // Must stay case-sensitive: matched without case it would also take "%d", and being registered
    // earlier it would win over the decimal counter added below.
    add(QStringLiteral("%D"), false, notepane::text(9, u"Day (-)"), QString::number(today.day()),
        notepane::text(10, u"Day, variable length"));

    const struct
    {
        QChar letter;
        QString displayName;
        QString submenu;
        QString example;
    } kinds[] = {
        {QLatin1Char('d'), notepane::text(11, u"Counter"), notepane::text(12, u"Counter value"), QStringLiteral("427")},
        {QLatin1Char('x'), notepane::text(13, u"Counter (x)"), notepane::text(14, u"Counter, hexadecimal"),
         QStringLiteral("1ab")},
        {QLatin1Char('X'), notepane::text(15, u"Counter (X)"), notepane::text(16, u"Counter, HEXADECIMAL"),
         QStringLiteral("1AB")},
    };
    // Width 1 gives the plain "%d"; width 3 gives "%03d" with the display name suffix "-03" and
    // the menu leaf "001". The example is padded but not cut, so "427" stays whole at widths 1 and
    // 2 and becomes "00427" at width 5.
    for (int w = 1; w <= 10; ++w) {
        for (const auto &kind : kinds) {
            const QString width = QString::number(w);
            QString pattern = QStringLiteral("%");
            QString displayName = kind.displayName;
            if (w > 1) {
                pattern += QLatin1Char('0') + width;
                displayName += QStringLiteral("-0") + width;
            }
            pattern += kind.letter;
            add(pattern, false, displayName, kind.example.rightJustified(w, QLatin1Char('0')),
                kind.submenu + QLatin1Char('\\') + digits(1, w));
        }
    }
}

void BlobPatternList::clear() { m_items.clear(); }

// Returns the index of the first registered pattern that matches exactly at pos, or -1. Length
// plays no part in the choice: with equal case rules, "%A" registered before "%AB" hides the
// longer one.
int BlobPatternList::matchAt(const QString &text, qsizetype pos) const
{
    const QStringView rest = QStringView(text).mid(pos);
    for (int i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items[i];
        // An empty pattern would match everywhere without consuming text.
        if (item.length <= 0 || item.length > rest.size())
            continue;
        const Qt::CaseSensitivity cs = item.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (rest.left(item.length).compare(item.pattern, cs) == 0)
            return i;
    }
    return -1;
}

// Scans forward from start to the next match, emits the text skipped as one literal, then the
// pattern. "a%Db" gives "a", the pattern "%D" and "b"; an empty text gives no tokens.
QList<BlobRichEditToken> BlobPatternList::tokenize(const QString &text, QString *example) const
{
    QList<BlobRichEditToken> tokens;
    if (example)
        example->clear();
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype pos = start;
        int match = -1;
        for (; pos < text.size(); ++pos) {
            match = matchAt(text, pos);
            if (match >= 0)
                break;
        }
        if (pos > start) {
            BlobRichEditToken literal;
            literal.display = literal.source = text.mid(start, pos - start);
            if (example)
                example->append(literal.source);
            tokens.append(literal);
        }
        // No match means the scan ran to the end, and the remaining text is already stored as a
        // literal.
        if (match < 0)
            break;
        const Item &item = m_items[match];
        BlobRichEditToken token;
        token.display = item.displayName;
        // This is the registered spelling, not the one in the text: "%4Y" yields the source "%4y".
        // The length is the same, so callers can still add up source sizes to get text positions.
        token.source = item.pattern;
        token.isPattern = true;
        if (example)
            example->append(item.example);
        tokens.append(token);
        // matchAt never returns a pattern of length zero, so each round moves forward and the loop
        // ends.
        start = pos + item.length;
    }
    return tokens;
}

QString BlobPatternList::exampleOf(const QString &text) const
{
    QString example;
    tokenize(text, &example);
    return example;
}

QList<BlobPatternList::MenuEntry> BlobPatternList::menu(int firstCommand) const
{
    QList<MenuEntry> top;
    for (int i = 0; i < m_items.size(); ++i) {
        // Points into the tree being built. Only the list at the current level is appended to
        // before stepping down, so the lists above it do not move while the pointer is in use.
        QList<MenuEntry> *level = &top;
        QString rest = m_items[i].menuText;
        qsizetype slash;
        while ((slash = rest.indexOf(QLatin1Char('\\'))) >= 0) {
            const QString name = rest.left(slash);
            rest = rest.mid(slash + 1);
            MenuEntry *submenu = nullptr;
            for (MenuEntry &entry : *level) {
                // A command with the same text as a submenu is passed over, so both can stand side
                // by side.
                if (entry.isSubmenu() && entry.text == name) {
                    submenu = &entry;
                    break;
                }
            }
            if (!submenu) {
                MenuEntry entry;
                entry.text = name;
                entry.submenu = true;
                level->append(entry);
                submenu = &level->last();
            }
            level = &submenu->children;
        }
        MenuEntry command;
        command.text = rest;
        command.command = firstCommand + i + 1;
        level->append(command);
    }
    return top;
}

int BlobPatternList::patternIndexOfCommand(int command, int firstCommand) const
{
    // Reverses the numbering of menu(): with firstCommand 100, command 101 is index 0, and 100
    // itself gives -1.
    const int index = command - firstCommand - 1;
    return index >= 0 && index < m_items.size() ? index : -1;
}

// "a\r\nb\r\n" becomes "a\nb". A lone CR inside the text stays, and a text of nothing but line
// breaks becomes empty.
QString BlobPatternList::storedForm(const QString &text)
{
    QString stored = text;
    stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    qsizetype end = stored.size();
    while (end > 0 && (stored[end - 1] == QLatin1Char('\r') || stored[end - 1] == QLatin1Char('\n')))
        --end;
    stored.truncate(end);
    return stored;
}
