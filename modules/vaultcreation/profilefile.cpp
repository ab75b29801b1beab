/*
 * Loads a whole INI text into an ordered list of sections and answers lookups from memory. The
 * constructor picks the decoding by the byte-order mark and hands the text to mvParse, which
 * rebuilds m_sections from nothing. The getters go through find, a linear search in file order.
 * Sections of the same name are kept apart, so a later one can still supply a key that the first
 * one lacks.
 */
#include "modules/vaultcreation/profilefile.h"

#include "platform/text.h"

#include <QFile>

namespace {

// A profile file larger than this is not a configuration file.
constexpr qint64 kMaxProfileBytes = 4 * 1024 * 1024;

QString unquote(QString value)
{
    value = value.trimmed();
    // The length test keeps a lone quote character, which is its own first and last character,
    // from being stripped.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

ProfileFile::ProfileFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxProfileBytes)
        return;
    const QByteArray bytes = file.readAll();
    m_exists = true;
    QString text;
    if (bytes.startsWith("\xFF\xFE"))
        text = hs::fromUtf16Le(bytes.mid(2));
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else
        text = hs::fromCp1252(bytes);
    mvParse(text);
}

void ProfileFile::mvParse(const QString &text)
{
    m_sections.clear();
    Section *current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype end = trimmed.indexOf(QLatin1Char(']'));
            Section s;
            // For "[ab]" the bracket is at 3, so two characters are taken from position 1. Without
            // a closing bracket the rest of the line is the name.
            s.name = (end < 0 ? trimmed.mid(1) : trimmed.mid(1, end - 1)).trimmed();
            m_sections.append(s);
            // Taken anew after each append, because growing the list may move its elements.
            current = &m_sections.last();
            continue;
        }
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Only the first "=" splits the line, so "a=b=c" gives key "a" and value "b=c".
        current->entries.append({line.left(eq).trimmed(), unquote(line.mid(eq + 1))});
    }
}

const QString *ProfileFile::find(const QString &section, const QString &key) const
{
    for (const Section &s : m_sections) {
        if (!hs::equalsNoCase(s.name, section))
            continue;
        for (const auto &e : s.entries)
            if (hs::equalsNoCase(e.first, key))
                return &e.second;
    }
    return nullptr;
}

QString ProfileFile::moGetString(const QString &section, const QString &key, const QString &defaultText,
                                 int bufferChars) const
{
    const QString *v = find(section, key);
    QString out = v ? *v : defaultText;
    if (bufferChars > 0 && out.size() > bufferChars - 1)
        out.truncate(bufferChars - 1);
    return out;
}

int ProfileFile::miGetInt(const QString &section, const QString &key, int defaultValue) const
{
    const QString *v = find(section, key);
    if (!v)
        return defaultValue;
    qint64 n = 0;
    for (QChar c : *v) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        n = n * 10 + (c.unicode() - '0');
        // Testing after each digit keeps the sum far from overflowing 64 bits. A value above
        // 2147483647 reads as 0, not as the default.
        if (n > 0x7FFFFFFF)
            return 0;
    }
    return int(n);
}

bool ProfileFile::mbHasKey(const QString &section, const QString &key) const { return find(section, key) != nullptr; }
