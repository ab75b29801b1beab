/*
 * Appends JSON to one string, piece by piece, and reads flat objects back out of such text. The
 * writing methods keep no record of nesting or of what came before, so the caller must pair each
 * begin with an end and pass the right last flag. Text passes through one of four escaping
 * helpers, which differ in how they treat backslashes and line breaks. The two static readers scan
 * for braces, colons and commas, use none of the built text and leave escapes as they stand.
 */
#include "shared/infra/jsonwriter.h"

namespace {

// It has no closing semicolon, and moParseObject does not turn it back, so a value read back still
// holds these four characters.
const QLatin1String kBackslashEntity("&#92");

// A control character as a JSON escape; other characters stay.
void appendControl(QString &out, QChar c)
{
    switch (c.unicode()) {
    case 8:
        out += QLatin1String("\\b");
        break;
    case 9:
        out += QLatin1String("\\t");
        break;
    case 10:
        out += QLatin1String("\\n");
        break;
    case 12:
        out += QLatin1String("\\f");
        break;
    case 13:
        out += QLatin1String("\\r");
        break;
    default:
        out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        break;
    }
}

bool isControl(QChar c) { return c.unicode() < 0x20; }

// Names: standard JSON escaping.
QString escapeName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (isControl(c))
            appendControl(out, c);
        else
            out += c;
    }
    return out;
}

// Plain string values: backslashes as "&#92", quotes and control characters escaped.
QString escapeValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // A CR LF pair is not joined here: it comes out as backslash-r backslash-n, where
        // escapeProperty writes a single backslash-n.
        if (c == QLatin1Char('\\'))
            out += kBackslashEntity;
        else if (c == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (isControl(c))
            appendControl(out, c);
        else
            out += c;
    }
    return out;
}

// Plain string properties: backslashes as "&#92", a CR LF pair or a lone LF
// as backslash-n, quotes and the other control characters escaped.
QString escapeProperty(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            out += kBackslashEntity;
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
            // Steps over the LF of the pair, which would otherwise add a second backslash-n. A CR
            // without LF goes on to appendControl and becomes backslash-r.
            ++i;
        } else if (c == QLatin1Char('"')) {
            out += QLatin1String("\\\"");
        } else if (isControl(c)) {
            appendControl(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

// JSON string properties: the JSON escapes; a carriage return is written as
// backslash-r backslash-n.
QString escapeJson(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // The carriage return test has to stand before isControl, which matches it too and would write
    // backslash-r alone.
    for (QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r\\n");
        else if (isControl(c))
            appendControl(out, c);
        else
            out += c;
    }
    return out;
}

bool isTrimChar(QChar c, bool quotes) { return c.isSpace() || (quotes && c == QLatin1Char('"')); }

// Strips both ends in any mix of the characters, so with quotes set, a space, a quote, abc, a
// quote and a space give abc. Quotes further inside stay, and a text of nothing else gives an
// empty string.
QString trimmedOf(const QString &text, bool quotes)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isTrimChar(text.at(b), quotes))
        ++b;
    while (e > b && isTrimChar(text.at(e - 1), quotes))
        --e;
    return text.mid(b, e - b);
}

// Trims white space, removes all leading `open` and trailing `close`
// characters, trims again.
QString unwrap(const QString &text, QChar open, QChar close)
{
    // The loops look only at the very ends, so outer white space must go first. The two counts
    // need not match: {{a} gives a.
    QString t = text.trimmed();
    qsizetype b = 0;
    qsizetype e = t.size();
    while (b < e && t.at(b) == open)
        ++b;
    while (e > b && t.at(e - 1) == close)
        --e;
    return t.mid(b, e - b).trimmed();
}

} // namespace

CJsonStringUtils::~CJsonStringUtils() = default;

// Writes the quoted name without the colon, which the calling method adds together with what
// follows it.
void CJsonStringUtils::addName(const QString &name)
{
    m_text += QLatin1Char('"') + escapeName(name) + QLatin1Char('"');
}

void CJsonStringUtils::mvBeginObject() { m_text += QLatin1String("{\n"); }

void CJsonStringUtils::mvBeginNamedObject(const QString &name)
{
    // Without a name this is a bare opening brace, the form an object takes as an array element.
    if (name.isEmpty()) {
        mvBeginObject();
        return;
    }
    addName(name);
    m_text += QLatin1String(":{\n");
}

void CJsonStringUtils::mvEndObject(bool last) { m_text += last ? QLatin1String("}\n") : QLatin1String("},\n"); }

// Adds neither comma nor line break, unlike mvEndObject, so whatever follows the brace is up to
// the caller.
void CJsonStringUtils::mvCloseObject() { m_text += QLatin1Char('}'); }

void CJsonStringUtils::mvBeginArray(const QString &name)
{
    addName(name);
    m_text += QLatin1String(":[\n");
}

void CJsonStringUtils::mvEndArray(bool last) { m_text += last ? QLatin1String("]\n") : QLatin1String("],\n"); }

void CJsonStringUtils::mvAddStringValue(const QString &text, bool last)
{
    m_text += QLatin1Char('"') + escapeValue(text) + QLatin1Char('"');
    if (!last)
        m_text += QLatin1Char(',');
}

void CJsonStringUtils::mvAddIntValue(qint64 number, bool last)
{
    // The number is written in quotes, so 5 becomes "5"; mvAddIntProperty writes it bare.
    m_text += QLatin1Char('"') + QString::number(number) + QLatin1Char('"');
    if (!last)
        m_text += QLatin1Char(',');
}

void CJsonStringUtils::mvAddStringProperty(const QString &name, const QString &text, bool last)
{
    addName(name);
    m_text += QLatin1String(":\"") + escapeProperty(text) + QLatin1Char('"');
    m_text += last ? QLatin1String("\n") : QLatin1String(",\n");
}

void CJsonStringUtils::mvAddJsonStringProperty(const QString &name, const QString &text, bool last)
{
    addName(name);
    m_text += QLatin1String(":\"") + escapeJson(text) + QLatin1Char('"');
    m_text += last ? QLatin1String("\n") : QLatin1String(",\n");
}

void CJsonStringUtils::mvAddIntProperty(const QString &name, qint64 number, bool last)
{
    addName(name);
    m_text += QLatin1Char(':') + QString::number(number);
    m_text += last ? QLatin1String("\n") : QLatin1String(",\n");
}

void CJsonStringUtils::mvAddBoolProperty(const QString &name, bool flag, bool last)
{
    addName(name);
    m_text += flag ? QLatin1String(":true") : QLatin1String(":false");
    m_text += last ? QLatin1String("\n") : QLatin1String(",\n");
}

void CJsonStringUtils::mvAddCrLf() { m_text += QLatin1String("\r\n"); }

QMap<QString, QString> CJsonStringUtils::moParseObject(const QString &text)
{
    QMap<QString, QString> result;
    QString rest = unwrap(text, QLatin1Char('{'), QLatin1Char('}'));
    for (;;) {
        // Only the first colon splits name from value, so a value such as 10:30 keeps its own
        // colon.
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon < 0)
            break;
        const QString name = trimmedOf(rest.left(colon), true);
        const qsizetype comma = rest.indexOf(QLatin1Char(','), colon + 1);
        // For "a":"1","b":"2" the colon is at 3 and the comma at 7, so three characters from 4 on
        // are taken and trimmed to 1. The last member has no comma and takes the rest.
        const QString value = trimmedOf(comma < 0 ? rest.mid(colon + 1) : rest.mid(colon + 1, comma - colon - 1), true);
        result.insert(name, value);
        if (comma < 0)
            break;
        rest = rest.mid(comma + 1);
    }
    return result;
}

QMap<int, QMap<QString, QString>> CJsonStringUtils::moParseArray(const QString &text)
{
    QMap<int, QMap<QString, QString>> result;
    QString rest = unwrap(text, QLatin1Char('['), QLatin1Char(']'));
    for (int index = 0;; ++index) {
        const qsizetype open = rest.indexOf(QLatin1Char('{'));
        const qsizetype close = rest.indexOf(QLatin1Char('}'));
        // A missing closing brace gives -1, which is below any valid open, so this one comparison
        // also ends the loop for an object that is cut off.
        if (open < 0 || close < open)
            break;
        result.insert(index, moParseObject(rest.mid(open, close - open + 1)));
        // Searching from behind the closing brace skips the commas between members and finds the
        // one between two objects.
        const qsizetype comma = rest.indexOf(QLatin1Char(','), close + 1);
        if (comma < 0)
            break;
        rest = rest.mid(comma + 1).trimmed();
    }
    return result;
}
