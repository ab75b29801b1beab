/*
 * Runs the get, set, list and delete commands on registry keys and converts values between
 * command-line text and stored bytes. run picks a command by its name and argument count; the
 * command calls the registry, through a Key unless it deletes a whole key, and check turns an
 * error code into a thrown Failure that run catches and prints. encode turns arguments into a type
 * and bytes for set, and format turns stored bytes back into text for get and list.
 */
#include "tools/regtool/regtool_commands.h"

#include "platform/registry.h"
#include "platform/text.h"

#include <QByteArray>
#include <QTextStream>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace hs::regtool {

namespace {

const char kUsage[] = "usage: regtool get HIVE KEY VALUE\n"
                      "       regtool set HIVE KEY VALUE TYPE DATA...\n"
                      "       regtool list HIVE KEY\n"
                      "       regtool delete HIVE KEY [VALUE]\n"
                      "HIVE is HKCU or HKLM; KEY uses \"\\\" between names; VALUE \"\" is the default value.\n"
                      "TYPE is sz, expand_sz, multi_sz (items separated by '|' or given as more\n"
                      "arguments), dword, dword_be, qword (decimal or 0x hexadecimal) or binary (hex).\n";

struct Failure
{
    QString text;
};

HKEY parseHive(const QString &name)
{
    if (hs::equalsNoCase(name, QStringLiteral("HKCU")) || hs::equalsNoCase(name, QStringLiteral("HKEY_CURRENT_USER")))
        return HKEY_CURRENT_USER;
    if (hs::equalsNoCase(name, QStringLiteral("HKLM")) || hs::equalsNoCase(name, QStringLiteral("HKEY_LOCAL_MACHINE")))
        return HKEY_LOCAL_MACHINE;
    throw Failure {QStringLiteral("unknown hive \"%1\" (use HKCU or HKLM)").arg(name)};
}

void check(LONG rc, const QString &what)
{
    if (rc != ERROR_SUCCESS)
        throw Failure {QStringLiteral("%1: %2 (error %3)").arg(what, hs::registryErrorText(rc)).arg(rc)};
}

// Owns an open registry handle for one scope, so it is closed even when a later check throws.
// Copying is disabled because two owners would close the same handle twice.
class Key
{
public:
    Key(HKEY root, const QString &path, REGSAM access, bool create)
    {
        const LONG rc = create ? RegCreateKeyEx(root, path, 0, access, &m_key, nullptr)
                               : RegOpenKeyEx(root, path, 0, access, &m_key);
        // Throwing from the constructor means the destructor does not run, so a handle that never
        // opened is not closed.
        check(rc, QStringLiteral("cannot open key \"%1\"").arg(path));
    }
    ~Key() { RegCloseKey(m_key); }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Reads decimal, 0x hexadecimal or negative decimal and returns the bits to store. max is
// 0xFFFFFFFF for the 32-bit types and UINT64_MAX for qword.
std::uint64_t parseNumber(const QString &text, std::uint64_t max)
{
    bool ok = false;
    const QString t = text.trimmed();
    std::uint64_t v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toULongLong(&ok, 16);
    else if (t.startsWith(QLatin1Char('-')))
        v = std::uint64_t(t.toLongLong(&ok, 10)); // two's complement, as the store keeps it
    else
        v = t.toULongLong(&ok, 10);
    // The upper limit is skipped for a negative number, because its 64-bit pattern is huge: -1 is
    // already 0xFFFFFFFFFFFFFFFF here.
    if (!ok || (!t.startsWith(QLatin1Char('-')) && v > max))
        throw Failure {QStringLiteral("not a number in range: \"%1\"").arg(text)};
    // A negative 32-bit value may go no lower than INT32_MIN, then loses its upper half: -1
    // becomes 0xFFFFFFFF and prints back as 4294967295.
    if (t.startsWith(QLatin1Char('-')) && max == 0xFFFFFFFFu) {
        const std::int64_t s = std::int64_t(v);
        if (s < INT32_MIN)
            throw Failure {QStringLiteral("not a number in range: \"%1\"").arg(text)};
        v &= 0xFFFFFFFFu;
    }
    return v;
}

QByteArray reversed(const QByteArray &in)
{
    QByteArray out(in.size(), '\0');
    std::reverse_copy(in.cbegin(), in.cend(), out.begin());
    return out;
}

// Puts the lowest byte first whatever the host's byte order: 258 with size 4 gives 02 01 00 00.
QByteArray littleEndian(std::uint64_t v, int size)
{
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

struct Encoded
{
    DWORD type;
    QByteArray data;
};

// Turns the type name, in any case, and the data arguments into what RegSetValueEx is given. For
// sz and expand_sz the arguments are joined by single spaces, so Tide and well given separately
// become "Tide well".
Encoded encode(const QString &typeName, const QStringList &items)
{
    const QString t = typeName.toLower();
    const QString joined = items.join(QLatin1Char(' '));
    if (t == QLatin1String("sz"))
        return {REG_SZ, hs::toUtf16Le(joined, true)};
    if (t == QLatin1String("expand_sz"))
        return {REG_EXPAND_SZ, hs::toUtf16Le(joined, true)};
    if (t == QLatin1String("multi_sz")) {
        // Each item carries its own terminator and two more zero bytes close the list: a|b and c
        // give 4 + 4 + 4 + 2 = 14 bytes.
        QByteArray data;
        for (const QString &arg : items)
            for (const QString &item : arg.split(QLatin1Char('|')))
                if (!item.isEmpty()) // an empty item would end the list early
                    data += hs::toUtf16Le(item, true);
        data.append(2, '\0');
        return {REG_MULTI_SZ, data};
    }
    // The number types below read items[0] and rely on this check; binary may span several
    // arguments.
    if (items.size() != 1 && t != QLatin1String("binary"))
        throw Failure {QStringLiteral("type %1 takes one data argument").arg(typeName)};
    if (t == QLatin1String("dword"))
        return {REG_DWORD, littleEndian(parseNumber(items[0], 0xFFFFFFFFu), 4)};
    if (t == QLatin1String("dword_be")) {
        const QByteArray le = littleEndian(parseNumber(items[0], 0xFFFFFFFFu), 4);
        return {REG_DWORD_BIG_ENDIAN, reversed(le)};
    }
    if (t == QLatin1String("qword"))
        return {REG_QWORD, littleEndian(parseNumber(items[0], UINT64_MAX), 8)};
    if (t == QLatin1String("binary")) {
        QString hex = items.join(QString());
        hex.remove(QLatin1Char(' '));
        hex.remove(QLatin1Char(','));
        const QByteArray latin = hex.toLatin1();
        // fromHex skips characters that are not hex digits, so a typo has to be caught here or
        // other bytes would be stored.
        for (char c : latin)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                throw Failure {QStringLiteral("not hexadecimal: \"%1\"").arg(hex)};
        if (latin.size() % 2)
            throw Failure {QStringLiteral("odd number of hex digits: \"%1\"").arg(hex)};
        return {REG_BINARY, QByteArray::fromHex(latin)};
    }
    throw Failure {QStringLiteral("unknown type \"%1\"").arg(typeName)};
}

QString typeName(DWORD type)
{
    switch (type) {
    case REG_NONE:
        return QStringLiteral("none");
    case REG_SZ:
        return QStringLiteral("sz");
    case REG_EXPAND_SZ:
        return QStringLiteral("expand_sz");
    case REG_BINARY:
        return QStringLiteral("binary");
    case REG_DWORD:
        return QStringLiteral("dword");
    case REG_DWORD_BIG_ENDIAN:
        return QStringLiteral("dword_be");
    case REG_MULTI_SZ:
        return QStringLiteral("multi_sz");
    case REG_QWORD:
        return QStringLiteral("qword");
    default:
        return QStringLiteral("type%1").arg(type);
    }
}

std::uint64_t readLittleEndian(const QByteArray &data)
{
    std::uint64_t v = 0;
    // Starts at the last byte, the highest: 02 01 00 00 gives 0, 0, 1 and then 1 * 256 + 2 = 258.
    // The unsigned cast keeps a byte such as FF from being sign-extended over the bytes already
    // read.
    for (qsizetype i = data.size(); i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(data[i]);
    return v;
}

// The value as text; data that does not fit its type is shown in hex.
QString format(DWORD type, const QByteArray &data, const QString &listSeparator)
{
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return hs::fromUtf16Le(data, true);
    case REG_MULTI_SZ: {
        QStringList items;
        const QString all = hs::fromUtf16Le(data);
        // The zeros between items are the split points, and the first empty piece marks the end of
        // the list.
        for (const QString &item : all.split(QChar(0)))
            if (!item.isEmpty())
                items << item;
            else
                break;
        return items.join(listSeparator);
    }
    case REG_DWORD:
        if (data.size() == 4)
            return QString::number(readLittleEndian(data));
        break;
    case REG_DWORD_BIG_ENDIAN:
        if (data.size() == 4)
            return QString::number(readLittleEndian(reversed(data)));
        break;
    case REG_QWORD:
        if (data.size() == 8)
            return QString::number(readLittleEndian(data));
        break;
    default:
        break;
    }
    return QString::fromLatin1(data.toHex());
}

int get(const QStringList &a, QTextStream &out)
{
    Key key(parseHive(a[0]), a[1], KEY_READ, false);
    DWORD type = REG_NONE;
    QByteArray data;
    check(RegQueryValueEx(key.get(), a[2], &type, &data), QStringLiteral("cannot read value \"%1\"").arg(a[2]));
    out << format(type, data, QStringLiteral("\n")) << '\n';
    return 0;
}

int set(const QStringList &a)
{
    // Encoding comes first because opening the key creates it: bad data then throws with no new
    // key left behind.
    const Encoded e = encode(a[3], a.mid(4));
    Key key(parseHive(a[0]), a[1], KEY_READ | KEY_WRITE, true);
    check(RegSetValueEx(key.get(), a[2], e.type, e.data), QStringLiteral("cannot write value \"%1\"").arg(a[2]));
    return 0;
}

int list(const QStringList &a, QTextStream &out)
{
    Key key(parseHive(a[0]), a[1], KEY_READ, false);
    QString name;
    LONG rc = ERROR_SUCCESS;
    // rc outlives the loop so that the normal end, ERROR_NO_MORE_ITEMS, can be told from a real
    // error.
    for (DWORD i = 0; (rc = RegEnumKeyEx(key.get(), i, &name)) == ERROR_SUCCESS; ++i)
        out << name << "\\\n";
    if (rc != ERROR_NO_MORE_ITEMS)
        check(rc, QStringLiteral("cannot list subkeys"));
    DWORD type = REG_NONE;
    QByteArray data;
    // Items of a multi_sz are joined with | here, where get uses line breaks, because each value
    // is one tab-separated line.
    for (DWORD i = 0; (rc = RegEnumValue(key.get(), i, &name, &type, &data)) == ERROR_SUCCESS; ++i)
        out << (name.isEmpty() ? QStringLiteral("(default)") : name) << '\t' << typeName(type) << '\t'
            << format(type, data, QStringLiteral("|")) << '\n';
    if (rc != ERROR_NO_MORE_ITEMS)
        check(rc, QStringLiteral("cannot list values"));
    return 0;
}

int remove(const QStringList &a)
{
    const HKEY root = parseHive(a[0]);
    // A third argument, even an empty one for the default value, deletes just that value; without
    // it the key goes with everything under it.
    if (a.size() == 3) {
        Key key(root, a[1], KEY_READ | KEY_WRITE, false);
        check(RegDeleteValue(key.get(), a[2]), QStringLiteral("cannot delete value \"%1\"").arg(a[2]));
        return 0;
    }
    // A path such as "\" holds no key name and would mean the root itself.
    if (a[1].split(QLatin1Char('\\'), Qt::SkipEmptyParts).isEmpty())
        throw Failure {QStringLiteral("refusing to delete a whole hive")};
    check(RegDeleteTree(root, a[1]), QStringLiteral("cannot delete key \"%1\"").arg(a[1]));
    return 0;
}

} // namespace

int run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // value(0) yields an empty string for an empty list, so a call without arguments ends in the
    // usage text.
    const QString cmd = args.value(0);
    const QStringList a = args.mid(1);
    try {
        if (cmd == QLatin1String("get") && a.size() == 3)
            return get(a, out);
        if (cmd == QLatin1String("set") && a.size() >= 5)
            return set(a);
        if (cmd == QLatin1String("list") && a.size() == 2)
            return list(a, out);
        if (cmd == QLatin1String("delete") && (a.size() == 2 || a.size() == 3))
            return remove(a);
    } catch (const Failure &f) {
        err << "regtool: " << f.text << '\n';
        return 1;
    }
    err << kUsage;
    return 1;
}

const char *usageText() { return kUsage; }

} // namespace hs::regtool
