/*
 * Packs a card list's settings and its value rows into one little-endian byte block, and unpacks
 * such blocks again. A block is a fixed-size header, whose fields sit at offsets given by a layout
 * table, followed by variable-length row entries. Writing uses the newest layout alone, while
 * reading picks the layout by the version number in the first four bytes. Both directions share
 * the same tables, so moving an offset changes what is written and how existing blocks are read.
 */
#include "modules/definitions/picklore/listblock.h"

#include "platform/text.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace picklore {

namespace {

// Where the fields of a layout lie.
struct Layout
{
    bool wide; // UTF-16LE texts (else 8-bit)
    // Offsets count bytes from the start of the block, and sizes are in bytes too, even for 16-bit
    // texts.
    qsizetype name, nameSize;
    qsizetype type;
    qsizetype sql, sqlSize;
    qsizetype server, database, login, textSize; // the three share a size
    qsizetype refreshByKey, minutes;
    qsizetype registryKey, registryKeySize;
    qsizetype rowCount;
    // Size of the fixed header as well as the offset of the first row entry.
    qsizetype rows;
};

constexpr Layout kLayout1 {false, 4, 256, 260, 264, 255, 519, 774, 1029, 255, 1540, 1544, 1548, 256, 1804, 1808};
constexpr Layout kLayout23 {true, 4, 512, 516, 520, 510, 1030, 1540, 2050, 510, 3072, 3076, 3080, 512, 3592, 3596};
// One more textSize field, the password's, lies between login and refreshByKey: 5538 + 510 + 510 =
// 6558, then two bytes of padding up to 6560.
constexpr Layout kLayout4 {true, 4, 512, 516, 520, 3998, 4518, 5028, 5538, 510, 6560, 6564, 6568, 512, 7080, 7084};
constexpr qsizetype kMaxEntryBytes = 0xFFFF;

void putInt(QByteArray &b, qsizetype at, std::int32_t v) { qToLittleEndian(v, b.data() + at); }

std::int32_t getInt(const QByteArray &b, qsizetype at) { return qFromLittleEndian<std::int32_t>(b.constData() + at); }

// A text in a fixed field of `size` bytes: at most size / 2 - 1 characters
// and the terminator (the rest of the field stays zero).
void putText(QByteArray &b, qsizetype at, qsizetype size, const QString &text)
{
    // The sql field of 3998 bytes holds at most 1998 characters; longer text is cut without
    // notice.
    const qsizetype n = std::min<qsizetype>(text.size(), size / 2 - 1);
    for (qsizetype i = 0; i < n; ++i)
        qToLittleEndian<std::uint16_t>(text[i].unicode(), b.data() + at + 2 * i);
}

QString getText(const QByteArray &b, qsizetype at, qsizetype size, bool wide)
{
    if (!wide) {
        const char *p = b.constData() + at;
        const qsizetype n = qsizetype(strnlen(p, size_t(size)));
        return hs::fromCp1252(p, n);
    }
    QString out;
    // A text that fills its field needs no terminator, because the loop also ends at the field's
    // size.
    for (qsizetype i = 0; i + 1 < size; i += 2) {
        const auto unit = qFromLittleEndian<std::uint16_t>(b.constData() + at + i);
        if (unit == 0)
            break;
        out.append(QChar(unit));
    }
    return out;
}

// One entry: the 16-bit length (counting itself, the text and its
// terminator), then the text and its terminator.
QByteArray entry(const QString &text)
{
    // The cap keeps the length within 16 bits: at most 32765 characters, 65534 bytes in all. "AB"
    // gives 8 bytes with length 8, and an empty text still gives 4.
    const qsizetype chars = std::min<qsizetype>(text.size(), (kMaxEntryBytes - 4) / 2);
    QByteArray out(2 * chars + 4, '\0');
    qToLittleEndian<std::uint16_t>(std::uint16_t(out.size()), out.data());
    for (qsizetype i = 0; i < chars; ++i)
        qToLittleEndian<std::uint16_t>(text[i].unicode(), out.data() + 2 + 2 * i);
    return out;
}

bool readEntry(const QByteArray &b, qsizetype &pos, bool wide, QString &text)
{
    if (pos + 2 > b.size())
        return false;
    const qsizetype length = qFromLittleEndian<std::uint16_t>(b.constData() + pos);
    // The smallest entry is the two length bytes plus one terminator, of two bytes or one.
    // Refusing less also keeps the text size below from going negative.
    const qsizetype least = wide ? 4 : 3;
    if (length < least || pos + length > b.size())
        return false;
    text = getText(b, pos + 2, length - 2, wide);
    // Advances by the stored length, not by the text found, so the next entry is located correctly
    // even if a zero ends this text early. On failure the position stays put.
    pos += length;
    return true;
}

} // namespace

QByteArray writeCardListBlock(const SpPicklore::CardList &list, const std::vector<SpPicklore::CardListRow> &rows)
{
    QByteArray rowBytes;
    for (const SpPicklore::CardListRow &row : rows) {
        rowBytes += entry(row.moValue.moGetText());
        rowBytes += entry(row.moAlias.moGetText());
    }
    const Layout &l = kLayout4;
    // The zero fill supplies the terminators, the padding and the empty password field, none of
    // which is written separately.
    QByteArray b(l.rows, '\0');
    putInt(b, 0, kCardListBlockVersion);
    putText(b, l.name, l.nameSize, list.moName.moGetText());
    putInt(b, l.type, std::int32_t(list.mlType));
    putText(b, l.sql, l.sqlSize, list.moSqlCommand.moGetText());
    putText(b, l.server, l.textSize, list.moServer.moGetText());
    putText(b, l.database, l.textSize, list.moDatabase.moGetText());
    putText(b, l.login, l.textSize, list.moLogin.moGetText());
    // The password field stays empty: passwords never travel.
    putInt(b, l.refreshByKey, std::int32_t(list.mlRefreshByKey));
    putInt(b, l.minutes, std::int32_t(list.mlRefreshMinutes));
    putText(b, l.registryKey, l.registryKeySize, list.moRegistryKey.moGetText());
    putInt(b, l.rowCount, std::int32_t(rows.size()));
    b += rowBytes;
    // Four zero bytes close the block; the reader stops after the counted rows and doesn't look at
    // them.
    b += QByteArray(4, '\0');
    return b;
}

bool readCardListBlock(const QByteArray &block, SpPicklore::CardList &list, std::vector<SpPicklore::CardListRow> &rows)
{
    if (block.size() < 4)
        return false;
    const std::int32_t version = getInt(block, 0);
    const Layout &l = version == 1 ? kLayout1 : (version == 2 || version == 3) ? kLayout23 : kLayout4;
    // This one check covers the fixed-field reads below, which do no bounds checks of their own.
    if (block.size() < l.rows)
        return false;
    SpPicklore::CardList read;
    read.moName = getText(block, l.name, l.nameSize, l.wide);
    read.mlType = getInt(block, l.type);
    read.moSqlCommand = getText(block, l.sql, l.sqlSize, l.wide);
    read.moServer = getText(block, l.server, l.textSize, l.wide);
    read.moDatabase = getText(block, l.database, l.textSize, l.wide);
    read.moLogin = getText(block, l.login, l.textSize, l.wide);
    read.mlRefreshByKey = getInt(block, l.refreshByKey);
    read.mlRefreshMinutes = getInt(block, l.minutes);
    read.moRegistryKey = getText(block, l.registryKey, l.registryKeySize, l.wide);
    const std::int32_t count = getInt(block, l.rowCount);
    // Aliases follow the values in version 3 and from version 4 on.
    const bool hasAlias = version == 3 || (l.rows == kLayout4.rows && version > 2);
    // Each row takes at least one entry of three or four bytes.
    if (count < 0 || qint64(count) > (block.size() - l.rows) / 3)
        return false;
    std::vector<SpPicklore::CardListRow> readRows;
    // The count is already bounded by the block's size, so a damaged count can't cause a huge
    // allocation: 30 bytes after the header allow at most 10 rows.
    readRows.reserve(size_t(count));
    qsizetype pos = l.rows;
    for (std::int32_t i = 0; i < count; ++i) {
        QString value, alias;
        if (!readEntry(block, pos, l.wide, value))
            return false;
        if (hasAlias && !readEntry(block, pos, l.wide, alias))
            return false;
        // Version 1 stores no aliases, so its rows all get this fixed text, while version 2 rows
        // keep an empty alias.
        if (version == 1)
            alias = QStringLiteral("mvOldImport");
        readRows.push_back({SpStr(value), SpStr(alias)});
    }
    // The caller's list and rows change only once every row has been read, so a false return
    // leaves both as they were.
    list = read;
    rows = std::move(readRows);
    return true;
}

} // namespace picklore
