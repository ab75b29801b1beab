/*
 * Loads numbered strings into sections and answers lookups over them. A source opens its input and
 * hands itself to StrFile::parse, which pulls characters through a Parser by peek and read until
 * the source gives kEnd or an error code is returned. Strings and references land in separate maps
 * of the current section; references are followed only at lookup, so they may point to entries
 * that come later in the input. The closing functions build the path of the standard-values file
 * and search a loaded one through the enumeration methods.
 */
#include "shared/infra/strfile.h"

#include "platform/paths.h"
#include "platform/text.h"
#include "shared/infra/settings.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <utility>

namespace {

constexpr int kMaxToken = 4095;
constexpr char16_t kSectionSign = 0x00A7;

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads a decimal number the way the C runtime does: optional sign, leading
// digits, anything after them ignored; 0 when there are none.
int leadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == u'-' || t.at(i) == u'+')) {
        negative = t.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < t.size() && isDigit(t.at(i).unicode()); ++i) {
        value = value * 10 + (t.at(i).unicode() - u'0');
        // The value is pinned just above the int range so that more digits cannot overflow it. The
        // final clamp then gives 2147483647 for "99999999999" and -2147483648 for "-99999999999".
        if (value > 0x7FFFFFFFLL)
            value = 0x80000000LL;
    }
    value = negative ? -value : value;
    return int(std::clamp<qint64>(value, -0x80000000LL, 0x7FFFFFFFLL));
}

} // namespace

StrFileResolver::~StrFileResolver() = default;
StrSrc::~StrSrc() = default;
StrFile::Section::~Section() = default;

namespace hs {
// Declared ahead because the default constructor needs it; the definition stands at the end.
QString strFileProductDisplayName();
}

StrFile::StrFile() : m_productName(hs::strFileProductDisplayName()) {}

StrFile::StrFile(const QString &productDisplayName) : m_productName(productDisplayName) {}

// The map holds raw pointers that this object owns, so a SectionPos is valid only as long as its
// StrFile.
StrFile::~StrFile() { qDeleteAll(m_sections); }

// A name that is opened again gets its existing section back, so later entries join the earlier
// ones and share one number space with them.
StrFile::Section *StrFile::sectionNamed(const QString &name)
{
    auto it = m_sections.find(name);
    if (it == m_sections.end())
        it = m_sections.insert(name, new Section(name));
    return it.value();
}

void StrFile::mvGetErrorPosition(int *line, int *number) const
{
    if (line)
        *line = m_line;
    if (number)
        *number = m_entry;
}

namespace {

// The tokenizer and grammar of one load.
class Parser
{
public:
    // `line` refers to the StrFile's own counter, so mvGetErrorPosition has the right line
    // whichever step of the parse fails.
    Parser(StrSrc &src, int &line) : m_src(src), m_line(line) {}

    char16_t read()
    {
        const char16_t c = m_src.read();
        // Lines are counted only when a character is consumed; a peek leaves the counter alone.
        if (c == u'\n')
            ++m_line;
        return c;
    }
    char16_t peek() { return m_src.peek(); }

    void skipSpace()
    {
        while (isSpace(peek()))
            read();
    }

    // Skips white space and comments; returns a result code or 0.
    int skipSpaceAndComments()
    {
        // Loops because several comments may follow each other. Comments do not nest: the first
        // closing brace ends one, so in "{a{b}c}" the "c" is already outside.
        for (;;) {
            skipSpace();
            if (peek() != u'{')
                return kStrFileOk;
            read();
            for (;;) {
                const char16_t c = read();
                if (c == StrSrc::kEnd)
                    return kStrFileEofInComment;
                if (c == u'}')
                    break;
            }
        }
    }

    // Reads the content up to `close`, after the opening character was read.
    int readEnclosed(char16_t close, QString *out)
    {
        QString text;
        for (;;) {
            const char16_t c = read();
            if (c == StrSrc::kEnd)
                return kStrFileEofInToken;
            if (c == close)
                break;
            // A text of 4095 characters is accepted if the closing character comes next; one more
            // character gives the same code as a missing closing character.
            if (text.size() >= kMaxToken)
                return kStrFileEofInToken;
            text += QChar(c);
        }
        *out = std::move(text);
        return kStrFileOk;
    }

    // Reads a run of digits; the character after it must be white space.
    int readNumber(int *value)
    {
        QString digits;
        while (isDigit(peek())) {
            if (digits.size() >= kMaxToken)
                return kStrFileSyntaxError;
            digits += QChar(read());
        }
        // Digits that do not fit an int set `ok` to false and the value to 0. The following
        // character is judged first, so "12" at the end of input is kStrFileEofInToken and "12["
        // is a syntax error.
        bool ok = false;
        *value = digits.toInt(&ok);
        const char16_t after = peek();
        if (after == StrSrc::kEnd)
            return kStrFileEofInToken;
        if (!isSpace(after))
            return kStrFileSyntaxError;
        return ok ? kStrFileOk : kStrFileSyntaxError;
    }

private:
    StrSrc &m_src;
    int &m_line;
};

} // namespace

int StrFile::parse(StrSrc &src)
{
    // Only the parse position is reset. Sections from an earlier load stay, so a second load into
    // the same object adds to them and reports a number they already hold as a duplicate.
    m_line = 1;
    m_entry = -1;
    m_current = nullptr;
    Parser p(src, m_line);
    const QString velmora = QStringLiteral("Velmora");
    for (;;) {
        if (int rc = p.skipSpaceAndComments())
            return rc;
        const char16_t c = p.peek();
        // The end of input is a success only here, between entries. A failed read also looks like
        // the end, so the source is asked which of the two it was.
        if (c == StrSrc::kEnd)
            return src.noReadError() ? kStrFileOk : kStrFileReadError;
        if (c == kSectionSign) {
            p.read();
            if (int rc = p.skipSpaceAndComments())
                return rc;
            if (p.peek() != u'[')
                return kStrFileSyntaxError;
            p.read();
            QString name;
            if (int rc = p.readEnclosed(u']', &name))
                return rc;
            m_current = sectionNamed(name);
            continue;
        }
        if (!isDigit(c))
            return kStrFileSyntaxError;
        int number = -1;
        const int rc = p.readNumber(&number);
        // Stored before the result is checked, so that the error position already refers to this
        // entry when its number is rejected.
        m_entry = number;
        if (rc)
            return rc;
        if (!m_current)
            return kStrFileSyntaxError;
        // A number may be used once in a section, whether for a string or for a reference.
        if (m_current->strings.contains(number) || m_current->references.contains(number))
            return kStrFileDuplicateNumber;
        if (int rc = p.skipSpaceAndComments())
            return rc;
        const char16_t v = p.read();
        if (v == StrSrc::kEnd)
            return kStrFileEofInToken;
        if (v == u'[') {
            QString text;
            if (int rc = p.readEnclosed(u']', &text))
                return rc;
            // The product name is put in at load time, so lookups return finished text. The match
            // is case-sensitive and leaves reference targets and section names alone.
            if (!m_productName.isEmpty())
                text.replace(velmora, m_productName);
            m_current->strings.insert(number, text);
        } else if (v == u'(') {
            QString target;
            if (int rc = p.readEnclosed(u')', &target))
                return rc;
            Reference ref;
            // The target is read more leniently than an entry number: "(12 x)" gives 12 and "()"
            // gives 0.
            ref.target = leadingNumber(target);
            // Without a bracketed section the reference stays in its own: "5(7)" in section A
            // points to string 7 of A.
            ref.section = m_current->name();
            // Only white space is skipped here, not comments. A comment therefore ends the
            // reference, and a bracket after it is a syntax error.
            p.skipSpace();
            if (p.peek() == u'[') {
                p.read();
                if (int rc = p.readEnclosed(u']', &ref.section))
                    return rc;
                p.skipSpace();
                if (p.peek() == u'[') {
                    p.read();
                    if (int rc = p.readEnclosed(u']', &ref.key))
                        return rc;
                }
            }
            m_current->references.insert(number, ref);
        } else {
            return kStrFileSyntaxError;
        }
    }
}

QString StrFile::moGetStringEx(int number, const QString &section, StrFileResolver *resolver) const
{
    QSet<QPair<int, QString>> visited;
    int n = number;
    QString s = section;
    for (;;) {
        // Each step is remembered as a pair of number and section, so the same number in another
        // section is no loop. If 1 refers to 2 and 2 back to 1, the third step meets 1 again and
        // gives a null string.
        if (visited.contains({n, s}))
            return QString();
        visited.insert({n, s});
        const Section *sec = m_sections.value(s, nullptr);
        if (!sec)
            return QString();
        auto str = sec->strings.constFind(n);
        if (str != sec->strings.constEnd())
            return str.value();
        auto ref = sec->references.constFind(n);
        if (ref == sec->references.constEnd())
            return QString();
        // A keyed reference leaves this file: the resolver's answer is final, and the key is not
        // looked up in the sections here.
        if (!ref->key.isEmpty())
            return resolver ? resolver->resolve(ref->target, ref->section, ref->key) : QString();
        n = ref->target;
        s = ref->section;
    }
}

StrFile::SectionPos StrFile::mpoFindSection(const QString *name) const
{
    // A null pointer asks for the first section in name order, which starts an enumeration; a name
    // asks for exactly that section.
    if (!name)
        return m_sections.isEmpty() ? nullptr : m_sections.first();
    return m_sections.value(*name, nullptr);
}

QString StrFile::moGetNextSectionName(SectionPos &pos) const
{
    if (!pos)
        return QString();
    const QString name = pos->name();
    // The successor is found by name, so the position needs no iterator. After the last section
    // `pos` becomes null while that section's name is still returned.
    auto next = m_sections.upperBound(name);
    pos = next == m_sections.end() ? nullptr : next.value();
    return name;
}

int StrFile::miGetStringCount(SectionPos pos) const { return pos ? int(pos->strings.size()) : 0; }

StrFile::StringPos StrFile::mpoGetFirstString(SectionPos section) const
{
    if (!section || section->strings.isEmpty())
        return std::nullopt;
    return section->strings.firstKey();
}

QString StrFile::moGetNextString(SectionPos section, StringPos &pos, int *number) const
{
    if (!section || !pos)
        return QString();
    auto it = section->strings.constFind(*pos);
    // A position whose number is not in this section ends the enumeration instead of moving to a
    // neighbour.
    if (it == section->strings.constEnd()) {
        pos.reset();
        return QString();
    }
    if (number)
        *number = it.key();
    const QString text = it.value();
    ++it;
    if (it == section->strings.constEnd())
        pos.reset();
    else
        pos = it.key();
    return text;
}

QString StrFile::moGetStringAt(SectionPos section, int index, int *number) const
{
    if (!section || index < 0 || index >= section->strings.size())
        return QString();
    auto it = section->strings.constBegin();
    // `index` counts strings in number order and is not a string number. The map is walked from
    // its start, so the cost grows with the index.
    std::advance(it, index);
    if (number)
        *number = it.key();
    return it.value();
}

// ---- file source ----

StrSrcFile::~StrSrcFile()
{
    if (m_file)
        std::fclose(m_file);
}

char16_t StrSrcFile::fetch()
{
    if (!m_file)
        return kEnd;
    if (m_wide) {
        const int lo = std::fgetc(m_file);
        if (lo == EOF)
            return kEnd;
        const int hi = std::fgetc(m_file);
        if (hi == EOF)
            return kEnd; // an odd last byte is no character
        // The low byte comes first: the bytes 41 00 give 0x0041, "A".
        return char16_t(lo | (hi << 8));
    }
    int b = std::fgetc(m_file);
    if (b == '\r') {
        // Text mode: a carriage return before a line feed is dropped.
        const int n = std::fgetc(m_file);
        if (n == '\n')
            b = n;
        else if (n != EOF)
            std::ungetc(n, m_file);
    }
    if (b == EOF)
        return kEnd;
    const char byte = char(b);
    const QString s = hs::fromCp1252(&byte, 1);
    return s.isEmpty() ? char16_t(b) : s.at(0).unicode();
}

char16_t StrSrcFile::read()
{
    // One character is held ahead so that peek() needs no file access. Once it is kEnd nothing
    // more is fetched, and further reads keep returning kEnd.
    const char16_t c = m_next;
    if (c != kEnd)
        m_next = fetch();
    return c;
}

bool StrSrcFile::noReadError() const { return !m_file || !std::ferror(m_file); }

int StrSrcFile::mbLoad(StrFile &file, const QString &path)
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!m_file)
        return kStrFileCannotOpen;
    unsigned char bom[2];
    // An input shorter than two bytes is reported as one that cannot be opened, even if it exists.
    if (std::fread(bom, 1, 2, m_file) != 2)
        return kStrFileCannotOpen;
    m_wide = bom[0] == 0xFF && bom[1] == 0xFE;
    // Without a byte order mark the two bytes belong to the text and must be read again.
    if (!m_wide)
        std::rewind(m_file);
    // The first character has to be fetched before parsing, since the parser begins with a peek
    // and would otherwise see the previous m_next.
    m_next = fetch();
    return file.parse(*this);
}

// ---- byte source ----

void StrSrcRes::skipCr()
{
    while (m_pos < m_bytes.size() && m_bytes.at(m_pos) == '\r')
        ++m_pos;
}

char16_t StrSrcRes::peek()
{
    skipCr();
    // The cast to unsigned matters where char is signed: byte 0xA7 would otherwise widen to 0xFFA7
    // and not match the section sign, and 0xFF would become kEnd.
    return m_pos < m_bytes.size() ? char16_t(static_cast<unsigned char>(m_bytes.at(m_pos))) : kEnd;
}

char16_t StrSrcRes::read()
{
    const char16_t c = peek();
    if (c != kEnd)
        ++m_pos;
    return c;
}

int StrSrcRes::mbLoad(StrFile &file, const QByteArray &bytes)
{
    m_bytes = bytes;
    m_pos = 0;
    return file.parse(*this);
}

int StrSrcRes::mbLoad(StrFile &file, int resourceId, const QString &resourceType)
{
    QFile res(QStringLiteral(":/%1/%2").arg(resourceType).arg(resourceId));
    if (!res.open(QIODevice::ReadOnly))
        return kStrFileCannotOpen;
    return mbLoad(file, res.readAll());
}

// ---- standard values ----

QString goGetStdValFilePath()
{
    // The language-file folder and the user-interface language, as the
    // settings library answers them (its folder kind 2 is the language-file
    // folder of the product settings). Without a configured folder the
    // answer is relative ("LanFiles"): the programs install their language
    // files in that folder of the installation, so it is taken there. Paths
    // are written with "/".
    SettingsLight settings;
    QString folder = settings.moGetPath(4).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.isEmpty())
        folder = QStringLiteral("LanFiles/");
    if (QDir::isRelativePath(folder)) {
        QString install = settings.moGetPath(0).replace(QLatin1Char('\\'), QLatin1Char('/'));
        // An installation path that is empty or relative cannot anchor the folder, so the
        // program's own folder takes its place.
        if (install.isEmpty() || QDir::isRelativePath(install))
            install = hs::programFolder();
        folder = hs::withTrailingSeparator(install, QLatin1Char('/')) + folder;
    }
    return hs::withTrailingSeparator(folder, QLatin1Char('/')) + QStringLiteral("StdVal_") + settings.moGetLanguage()
        + QStringLiteral(".Lan");
}

namespace hs {

bool stdValueText(const StrFile &file, int list, int value, QString *text)
{
    if (value == 0)
        return false;
    const QString name = QString::number(list);
    StrFile::SectionPos sec = file.mpoFindSection(&name);
    if (!sec)
        return false;
    StrFile::StringPos pos = file.mpoGetFirstString(sec);
    // The enumeration covers entries with a text of their own; a value defined as a reference is
    // not seen here.
    while (pos) {
        int number = 0;
        const QString t = file.moGetNextString(sec, pos, &number);
        if (number == value) {
            if (text)
                *text = t;
            return true;
        }
    }
    return false;
}

int stdFindValue(const StrFile &file, int list, const QString &text)
{
    const QString name = QString::number(list);
    StrFile::SectionPos sec = file.mpoFindSection(&name);
    if (!sec)
        return 0;
    StrFile::StringPos pos = file.mpoGetFirstString(sec);
    while (pos) {
        int number = 0;
        const QString t = file.moGetNextString(sec, pos, &number);
        // Number 0 is passed over even if its text matches, which also leaves 0 free to mean that
        // nothing was found.
        if (number != 0 && hs::equalsNoCase(t, text))
            return number;
    }
    return 0;
}

} // namespace hs

namespace hs {
// The product display name from the registry, empty when none is set.
QString strFileProductDisplayName() { return goGetProductName(QString()); }
} // namespace hs
