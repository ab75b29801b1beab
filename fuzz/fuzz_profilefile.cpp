// The profile files of vault creation (ProfileFile). Two readers must agree:
// for every section and key the input holds, the file reader answers the
// value a plain line-by-line reading gives (first section and key of that
// name win, names compared without regard to case, one pair of quotes taken
// off), cut to the caller's buffer. Written again as a plain file of those
// values, always quoted, the text reads back to the same answers.

#include "fuzz/fuzz_support.h"

#include "modules/vaultcreation/profilefile.h"

#include "platform/text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace {

QString g_path;

struct Entry
{
    QString section;
    QString key;
    QString value;
};

QString decode(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return hs::fromUtf16Le(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return hs::fromCp1252(bytes);
}

// The entries of the text in file order.
QList<Entry> plainReading(const QString &text)
{
    QList<Entry> out;
    bool inSection = false;
    QString section;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.front() == QLatin1Char(';'))
            continue;
        if (t.front() == QLatin1Char('[')) {
            section = t.mid(1).section(QLatin1Char(']'), 0, 0).trimmed();
            inSection = true;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inSection || eq < 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        out.append({section, line.left(eq).trimmed(), value});
    }
    return out;
}

// The first entry that answers the section and key.
const Entry *firstMatch(const QList<Entry> &entries, const QString &section, const QString &key)
{
    for (const Entry &e : entries)
        if (hs::equalsNoCase(e.section, section) && hs::equalsNoCase(e.key, key))
            return &e;
    return nullptr;
}

int leadingNumber(const QString &value)
{
    qint64 n = 0;
    for (QChar c : value) {
        if (!c.isDigit() || c.unicode() > 0x7F)
            break;
        n = n * 10 + (c.unicode() - '0');
        if (n > 0x7FFFFFFF)
            return 0;
    }
    return int(n);
}

void checkAnswers(const ProfileFile &file, const QList<Entry> &entries, int buffer)
{
    const QString none = QStringLiteral("\x01none");
    for (const Entry &e : entries) {
        const Entry *first = firstMatch(entries, e.section, e.key);
        HS_FUZZ_CHECK(first != nullptr);
        HS_FUZZ_CHECK(file.mbHasKey(e.section, e.key));
        HS_FUZZ_CHECK(file.moGetString(e.section, e.key, none, 0) == first->value);
        const QString cut = file.moGetString(e.section, e.key, none, buffer);
        HS_FUZZ_CHECK(cut == first->value.left(buffer - 1));
        HS_FUZZ_CHECK(file.miGetInt(e.section, e.key, -5) == leadingNumber(first->value));
    }
    // A key no entry has reads as the default.
    const QString missing = QStringLiteral("\x02missing key");
    const QString section = entries.isEmpty() ? QStringLiteral("Any") : entries.first().section;
    if (!firstMatch(entries, section, missing)) {
        HS_FUZZ_CHECK(!file.mbHasKey(section, missing));
        HS_FUZZ_CHECK(file.moGetString(section, missing, QStringLiteral("dflt"), 3) == QStringLiteral("df"));
        HS_FUZZ_CHECK(file.miGetInt(section, missing, -5) == -5);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hs-fuzz-profilefile-XXXXXX"));
    g_path = dir.path() + QStringLiteral("/VaultConfigurations.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    const int buffer = 1 + in.byte() % 40;
    std::size_t n = 0;
    const std::uint8_t *rest = in.rest(&n);
    const QByteArray bytes(reinterpret_cast<const char *>(rest), qsizetype(n));
    {
        QFile f(g_path);
        HS_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    }
    const ProfileFile file(g_path);
    HS_FUZZ_CHECK(file.mbExists());
    const QList<Entry> entries = plainReading(decode(bytes));
    checkAnswers(file, entries, buffer);

    // The same answers from the values written out again.
    QString again;
    for (const Entry &e : entries) {
        if (firstMatch(entries, e.section, e.key) != &e)
            continue;
        again += QLatin1Char('[') + e.section + QStringLiteral("]\r\n") + e.key + QStringLiteral("=\"") + e.value
            + QStringLiteral("\"\r\n");
    }
    ProfileFile back;
    back.mvParse(again);
    checkAnswers(back, entries, buffer);
    return 0;
}
