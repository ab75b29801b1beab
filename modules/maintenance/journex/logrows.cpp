/*
 * Turns log records into list rows: cell texts, full entry texts, colours, and quick sorting and
 * searching over them. Sorting goes through miCompare(), which compares integer ranks that
 * LogSortKeys works out once for a whole column, and compares the cells themselves when two rows
 * have no keys in common. Searching goes through mbMatches(), which tests stored bytes in place
 * where it can and builds strings where it can't. Both shortcuts have to agree with the plain text
 * path, so case folding, length limits and cell texts must change together. Column numbers count
 * from zero and index cellText(), columns() and exportNames() alike.
 */
#include "modules/maintenance/journex/logrows.h"

#include "outside/querion/sprecords.h"

#include "platform/text.h"

#include <algorithm>
#include <limits>

namespace journex {

namespace {

// Appends a text folded to one case as the comparison without regard to
// case folds it, one value per code unit: a low surrogate after a high one
// becomes the folded code point of the pair, any other unit is folded alone.
// Comparing the folded values in turn, then the lengths, gives that
// comparison's order. False when a value does not fit the character type.
template <typename Char> bool appendFolded(std::vector<Char> &out, QStringView text)
{
    // The first half of a pair is pushed alone before the pair is known: U+1F600, stored as 0xD83D
    // 0xDE00, gives 0xD83D and then 0x1F600. That second value exceeds 16 bits, so a char16_t run
    // stops there and leaves `out` partly filled.
    char16_t last = 0;
    for (const QChar qc : text) {
        const char16_t ch = qc.unicode();
        char32_t folded;
        if (ch < 0x80)
            folded = ch >= u'A' && ch <= u'Z' ? char32_t(ch + 32) : ch;
        else if (QChar::isLowSurrogate(ch) && QChar::isHighSurrogate(last))
            folded = QChar::toCaseFolded(QChar::surrogateToUcs4(last, ch));
        else
            folded = QChar::toCaseFolded(char32_t(ch));
        if (folded > std::numeric_limits<Char>::max())
            return false;
        last = ch;
        out.push_back(Char(folded));
    }
    return true;
}

// Ranks of the texts of a column, folded to values of the character type;
// false when a folded value does not fit it. Texts many records share are
// read once.
template <typename Char>
bool rankTexts(const std::vector<const void *> &records, const LogSortKeys::CellText &cell,
               const LogSortKeys::SharedKey &shared, int column, std::vector<std::uint32_t> &ranks)
{
    // The folded texts lie in one store. Each entry carries a window of its
    // folded values (128 bits) that settles most comparisons: the entries
    // are sorted by their windows, then each run of equal windows by the next
    // window of its texts, and so on, so a comparison never reaches into the
    // store, however long the prefix the texts share.
    static constexpr std::uint32_t kWindow = 128 / (8 * sizeof(Char));
    // A window holds eight values of char16_t or four of char32_t, half of them in each word of
    // the head.
    static constexpr std::uint32_t kPerWord = kWindow / 2;
    struct Entry
    {
        std::uint64_t head[2] = {0, 0};
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        // The entry's position before sorting. Sorting moves entries about while entryOf keeps the
        // old positions, so the ranks are carried back through this.
        std::uint32_t index = 0;
        std::uint32_t inWindow = 0; // values of the text in the window
    };
    const std::size_t n = records.size();
    std::vector<Char> folded;
    // Room for 32 values a text: a store that grew would copy itself and
    // hold both copies for a moment; pages never written take no memory.
    folded.reserve(n * 32);
    // One entry for each text that is not shared and one for each shared
    // text; each record points at its entry.
    std::vector<Entry> entries;
    entries.reserve(n);
    std::vector<std::uint32_t> entryOf(n);
    QHash<std::uint64_t, std::uint32_t> sharedEntries;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = shared ? shared(records[i], column) : LogSortKeys::kNotShared;
        if (key != LogSortKeys::kNotShared) {
            const auto it = sharedEntries.constFind(key);
            if (it != sharedEntries.constEnd()) {
                entryOf[i] = *it;
                continue;
            }
            // Recorded before the entry exists: entries.size() is the position that emplace_back()
            // gives it further down.
            sharedEntries.insert(key, std::uint32_t(entries.size()));
        }
        const QString text = cell(records[i], column);
        // Cut where compareTexts() cuts, so that ranks and direct comparison agree on long texts.
        const QStringView part = QStringView(text).left(kCompareLength);
        entryOf[i] = std::uint32_t(entries.size());
        Entry &e = entries.emplace_back();
        e.offset = std::uint32_t(folded.size());
        e.length = std::uint32_t(part.size());
        e.index = entryOf[i];
        if (!appendFolded(folded, part))
            return false;
    }
    const std::size_t count = entries.size();
    // Packs the values from `depth` on with the earliest in the highest bits, so that comparing
    // the words as integers compares the texts. With char16_t, values 0 to 3 are shifted by 48,
    // 32, 16 and 0 into head[0], and values 4 to 7 likewise into head[1]. A text of 10 values at
    // depth 8 has inWindow 2, and the unused places stay zero.
    const auto fill = [&folded](Entry &e, std::uint32_t depth) {
        e.head[0] = e.head[1] = 0;
        e.inWindow = e.length > depth ? std::min(e.length - depth, kWindow) : 0;
        const Char *p = folded.data() + e.offset + depth;
        for (std::uint32_t k = 0; k < e.inWindow; ++k)
            e.head[k / kPerWord] |= std::uint64_t(p[k]) << (64 - 8 * sizeof(Char) * (k % kPerWord + 1));
    };
    // A shorter text sorts before a longer one that starts with it: the
    // count of values in the window settles equal windows.
    const auto less = [](const Entry &a, const Entry &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        // Zero padding looks like a real null character: "a" and "a" followed by U+0000 have equal
        // heads and differ only in this count.
        return a.inWindow < b.inWindow;
    };
    const auto same = [](const Entry &a, const Entry &b) {
        return a.head[0] == b.head[0] && a.head[1] == b.head[1] && a.inWindow == b.inWindow;
    };
    // Marks the first entry of each run of equal texts.
    std::vector<std::uint8_t> first(count, 0);
    struct Run
    {
        std::size_t begin;
        std::size_t end;
        std::uint32_t depth;
    };
    // A stack of ranges instead of recursion, so long common prefixes cost no call depth. The
    // ranges on it never overlap, so the order in which they are taken does not affect the result.
    // With no entries the first range is empty and the loops below do nothing.
    std::vector<Run> runs = {{0, count, 0}};
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        bool allSame = true;
        // The windows must be refilled for this depth before anything is compared; those left from
        // the previous depth are equal throughout the run.
        for (std::size_t k = run.begin; k < run.end; ++k) {
            fill(entries[k], run.depth);
            allSame = allSame && same(entries[run.begin], entries[k]);
        }
        // A window all texts of the run share (a common prefix) needs no sort.
        if (!allSame)
            std::sort(entries.begin() + std::ptrdiff_t(run.begin), entries.begin() + std::ptrdiff_t(run.end), less);
        std::size_t start = run.begin;
        // k goes one past the last entry so that the final group is closed like the others.
        for (std::size_t k = run.begin + 1; k <= run.end; ++k) {
            if (k < run.end && same(entries[k - 1], entries[k]))
                continue;
            // Marks are only added: a deeper pass marks the group's start again and splits the
            // group where its texts differ. Texts that end exactly at a full window get one more
            // pass with inWindow 0, where they count as equal and go no further.
            first[start] = 1;
            // Texts that go on past a full window are told apart further on.
            if (k - start > 1 && entries[start].inWindow == kWindow)
                runs.push_back({start, k, run.depth + kWindow});
            start = k;
        }
    }
    // Equal texts share a rank and the next different text gets the next number, so "b", "a", "B"
    // receive 1, 0, 1.
    std::vector<std::uint32_t> entryRanks(count);
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0 && first[k])
            ++rank;
        entryRanks[entries[k].index] = rank;
    }
    // The caller's ranks are written only here, after every text has fitted, so a failed 16-bit
    // attempt leaves them as they were for the 32-bit one.
    for (std::size_t i = 0; i < n; ++i)
        ranks[i] = entryRanks[entryOf[i]];
    return true;
}

// Appends a number in decimal, at least `width` digits (zeros in front).
void appendNumber(std::string &out, unsigned value, int width)
{
    // The largest 32-bit value has ten digits. They are produced last digit first and read back in
    // reverse, and the do-while gives zero a digit too. The value 7 at width 2 becomes "07"; a
    // number longer than the width is not cut.
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i)
        out.push_back('0');
    while (n > 0)
        out.push_back(digits[--n]);
}

// recordDate() of a time, in ASCII.
void appendRecordDate(std::string &out, const SYSTEMTIME &t)
{
    // The search tests this text in place of the date cell, so a change to the format of
    // recordDate() has to be made here as well. Milliseconds are left out.
    appendNumber(out, t.wYear, 4);
    out.push_back('-');
    appendNumber(out, t.wMonth, 2);
    out.push_back('-');
    appendNumber(out, t.wDay, 2);
    out.push_back(' ');
    appendNumber(out, t.wHour, 2);
    out.push_back(':');
    appendNumber(out, t.wMinute, 2);
    out.push_back(':');
    appendNumber(out, t.wSecond, 2);
}

int compareTexts(const QString &a, const QString &b)
{
    // This is the order that rankTexts() has to reproduce. Texts that differ only beyond
    // kCompareLength count as equal.
    return QStringView(a).left(kCompareLength).compare(QStringView(b).left(kCompareLength), Qt::CaseInsensitive);
}

QString listText(QString text)
{
    // Each replacement is one character for one, so lengths and positions stay as they were.
    // RowSearch::inStoredText() makes the same replacements on raw bytes when asked for list text.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

EntryFormat errorFormat()
{
    EntryFormat f;
    // A twip is a twentieth of a point, so this is 11 points.
    f.heightTwips = 220;
    f.hasBackground = true;
    f.background = QColor(255, 220, 220);
    return f;
}

} // namespace

// ---- LogSortKeys ----

const std::vector<std::uint32_t> &LogSortKeys::ranks(int column, bool numeric)
{
    // Column 1 has a slot of its own because miCompare() breaks ties with it while another column
    // is being sorted. In a single slot the two would evict each other, and comparisons would keep
    // rebuilding whole columns.
    Ranks &slot = column == 1 ? m_loginDate : m_sorted;
    // Ranks are built on first use, and again when the slot holds another column, the other kind
    // of order or a different number of records. A rebuild of the same slot overwrites what an
    // earlier returned reference points to.
    if (slot.column != column || slot.numeric != numeric || slot.ranks.size() != m_records.size())
        build(slot, column, numeric);
    return slot.ranks;
}

void LogSortKeys::build(Ranks &slot, int column, bool numeric) const
{
    const std::size_t n = m_records.size();
    slot.column = column;
    slot.numeric = numeric;
    // This also gives the slot the size that ranks() checks, so an empty list counts as built.
    slot.ranks.assign(n, 0);
    if (n == 0)
        return;
    if (numeric) {
        // Each number is parsed once per record, and a text that is no number counts as 0. Values
        // 30, 7, 30 sort as (7, 1), (30, 0), (30, 2), which gives the records the ranks 1, 0, 1.
        std::vector<std::pair<long long, std::uint32_t>> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = {m_cell(m_records[i], column).toLongLong(), std::uint32_t(i)};
        std::sort(keys.begin(), keys.end());
        std::uint32_t rank = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (k > 0 && keys[k].first != keys[k - 1].first)
                ++rank;
            slot.ranks[keys[k].second] = rank;
        }
        return;
    }
    // Sixteen bits a value serve unless a text holds a pair of surrogates.
    if (!rankTexts<char16_t>(m_records, m_cell, m_shared, column, slot.ranks))
        rankTexts<char32_t>(m_records, m_cell, m_shared, column, slot.ranks);
}

// ---- RowSearch ----

RowSearch::RowSearch(const QString &text, int columns) : m_lower(text.toLower()), m_columns(columns)
{
    // A single character is enough to clear either flag: "12:3" could occur in a date, "12.3"
    // could not. Characters outside ASCII are not put into m_ascii, so that copy is incomplete
    // whenever m_asciiText has been cleared.
    for (const QChar c : m_lower) {
        const char16_t ch = c.unicode();
        if (ch >= 0x80)
            m_asciiText = false;
        else
            m_ascii.push_back(char(ch));
        if (!((ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u':' || ch == u' '))
            m_couldBeInDate = false;
    }
    // inStoredText() resizes the buffer to at most one less than this, so testing a cell needs no
    // new allocation.
    m_buffer.reserve(kTextBufferSize);
}

// Answers 1 for a hit, 0 for a miss and -1 when a unit outside ASCII turns up, in which case the
// caller has to test the text as a string. `units` counts characters, not bytes, and two bytes are
// read for each when `wide` is set.
int RowSearch::inStoredText(const char *data, std::size_t units, bool wide, bool listText)
{
    // The same limit as mvGetText() applies for this buffer size, so both ways of searching
    // overlook what lies beyond it.
    const std::size_t n = std::min(units, std::size_t(kTextBufferSize - 1));
    m_buffer.resize(n);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < n; ++i) {
        // Wide units are assembled from single bytes, low byte first, so 0x41 0x00 is 'A' and the
        // data needs no alignment.
        const unsigned unit = wide ? unsigned(bytes[2 * i]) | (unsigned(bytes[2 * i + 1]) << 8) : bytes[i];
        // Gives up even if the searched text occurs before this unit; the caller's second test
        // finds it then.
        if (unit >= 0x80)
            return -1;
        char ch = char(unit);
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch + 32);
        else if (listText && (ch == '\n' || ch == '\t'))
            ch = ' ';
        m_buffer[i] = ch;
    }
    return inAscii(m_buffer) ? 1 : 0;
}

// ---- LogRowBase ----

void LogRowBase::mvGetText(int column, QString &text, int length)
{
    text = moColumnText(column);
    // `length` is a buffer size that includes a terminator: 5 keeps four characters, and 0 or less
    // sets no limit.
    if (length > 0 && text.size() > length - 1)
        text.truncate(length - 1);
}

int LogRowBase::miCompare(VListCtrlItem *item, int sortColumn)
{
    // The cast is unchecked, so the list may hold nothing but rows of this base. The sort column
    // counts from one and its sign is the direction: -3 means column 2, descending.
    auto *other = static_cast<LogRowBase *>(item);
    const bool descending = sortColumn < 0;
    const int column = (descending ? -sortColumn : sortColumn) - 1;
    int result = 0;
    if (column == 1) {
        // The date column sorts in file order: records may share a time.
        result = m_index < other->m_index ? -1 : (m_index > other->m_index ? 1 : 0);
    } else if (m_keys && m_keys == other->m_keys && std::size_t(m_index) < m_keys->size()
               && std::size_t(other->m_index) < m_keys->size()) {
        // The ranks order the rows as their texts (or numbers) would.
        // (The rows of a view are of one class: a column is numeric for all
        // or none, and the ranks of the column sorted last serve as they are.)
        const std::uint32_t *ranks = m_keys->lastRanks(column);
        // When lastRanks() has nothing for this column, ranks() supplies them and builds them if
        // necessary, so one comparison may pay for the whole column and the following ones only
        // read two numbers.
        if (!ranks)
            ranks = m_keys->ranks(column, mbNumericColumn(column)).data();
        const std::uint32_t a = ranks[std::size_t(m_index)];
        const std::uint32_t b = ranks[std::size_t(other->m_index)];
        result = a < b ? -1 : (a > b ? 1 : 0);
        if (result == 0 && mbTieByLoginDate()) {
            // Returning from inside this branch skips the sign change at the end, which would
            // otherwise turn the ties round in a descending sort.
            const std::vector<std::uint32_t> &dates = m_keys->ranks(1, false);
            const std::uint32_t x = dates[std::size_t(m_index)];
            const std::uint32_t y = dates[std::size_t(other->m_index)];
            return x < y ? -1 : (x > y ? 1 : 0); // always ascending
        }
    } else if (mbNumericColumn(column)) {
        // Reached when the rows have no common keys or an index lies outside them. A text that is
        // no number counts as 0, as it does in LogSortKeys::build().
        const long long a = moColumnText(column).toLongLong();
        const long long b = other->moColumnText(column).toLongLong();
        result = a < b ? -1 : (a > b ? 1 : 0);
    } else {
        result = compareTexts(moColumnText(column), other->moColumnText(column));
        if (result == 0 && mbTieByLoginDate())
            return compareTexts(moColumnText(1), other->moColumnText(1)); // always ascending
    }
    return descending ? -result : result;
}

bool LogRowBase::mbMatches(RowSearch &search)
{
    // The general search builds the text of one cell after another and stops at the first hit. Row
    // classes with cheaper access to their data can override it, provided they find the same rows.
    QString text;
    for (int c = 0; c < search.columns(); ++c) {
        mvGetText(c, text, kTextBufferSize);
        if (search.inCell(text))
            return true;
    }
    return false;
}

// ---- LogListRow ----

int LogListRow::miGetImage()
{
    // An error takes precedence over a warning, here as in sharedTextKey(), cellText() and
    // moEntryFormat().
    const LogRecord &r = rec();
    return r.isError() ? 0 : (r.isWarning() ? 1 : 2);
}

bool LogListRow::mbMatches(RowSearch &search)
{
    // The texts many records share are tested once per search, the stored
    // texts where they lie, and the date only when the text could be in it;
    // a text that is not all ASCII is tested as the cell shows it.
    const LogRecord &r = rec();
    const int columns = search.columns();
    // The text is passed as a lambda, so it need not be built when the key has already been
    // tested.
    if (columns > 0 && search.inSharedCell(sharedTextKey(r, 0), [&r] { return cellText(r, 0); }))
        return true;
    // A search text with a letter in it cannot match a date, so such a search skips formatting the
    // time for each row.
    if (columns > 1 && search.couldBeInDate()) {
        std::string date;
        appendRecordDate(date, r.time());
        if (search.inAscii(date))
            return true;
    }
    if (columns > 2 && search.inSharedCell(sharedTextKey(r, 2), [&r] { return cellText(r, 2); }))
        return true;
    for (int c = 3; c < columns && c < 6; ++c) {
        // A truncation record shows a fixed text in place of its stored description, so its stored
        // bytes must not be searched here. Its module and function are still tested in the
        // following rounds.
        if (c == 3 && (r.flags() & LogRecord::kFlagTruncated)) {
            if (search.inSharedCell(sharedTextKey(r, 3), [&r] { return cellText(r, 3); }))
                return true;
            continue;
        }
        const LogRecord::Text which =
            c == 3 ? LogRecord::Description : (c == 4 ? LogRecord::Module : LogRecord::Function);
        const std::uint32_t field = r.textField(which);
        const bool wide = (field & LogRecord::kWideFlag) != 0;
        // The field combines a byte length with the wide flag, which has to be masked off. Ten
        // bytes of wide text are five units.
        const std::uint32_t bytes = field & ~LogRecord::kWideFlag;
        const int hit = search.inStoredText(r.textData(which), wide ? bytes / 2 : bytes, wide, c == 3);
        // A negative answer means that the bytes could not settle it. The cell text is then cut to
        // the length inStoredText() looks at.
        if (hit > 0 || (hit < 0 && search.inCell(cellText(r, c).left(kTextBufferSize - 1))))
            return true;
    }
    return false;
}

std::uint64_t LogListRow::sharedTextKey(const LogRecord &r, int column)
{
    // Equal keys must mean equal cell texts, because sorting and searching then read only one of
    // them. The column number in the upper half keeps the columns apart: types use 0 to 2, code -1
    // becomes 0x2FFFFFFFF and the truncation text is 0x300000000. Codes of zero and above share
    // one key.
    switch (column) {
    case 0: // the type
        return r.isError() ? 0 : (r.isWarning() ? 1 : 2);
    case 2: // the code's name; success codes have none
        return (std::uint64_t(2) << 32) | (r.code() < 0 ? std::uint32_t(r.code()) : 0u);
    case 3: // the truncation text
        return (r.flags() & LogRecord::kFlagTruncated) ? std::uint64_t(3) << 32 : LogSortKeys::kNotShared;
    default:
        return LogSortKeys::kNotShared;
    }
}

QString LogListRow::description(const LogRecord &record)
{
    // The flag overrides whatever description the record itself holds.
    if (record.flags() & LogRecord::kFlagTruncated)
        return tss(26, u"The log file was truncated since the maximum file size was exceeded.");
    return record.text(LogRecord::Description);
}

QString LogListRow::cellText(const LogRecord &r, int column)
{
    switch (column) {
    case 0:
        return r.isError() ? errorText() : (r.isWarning() ? warningText() : informationText());
    case 1:
        return recordDate(r.time());
    case 2:
        return codeName(r.code());
    case 3:
        // Flattened to a single line for the list; entryText() uses the description with its line
        // breaks intact.
        return listText(description(r));
    case 4:
        return r.text(LogRecord::Module);
    case 5:
        return r.text(LogRecord::Function);
    default:
        return QString();
    }
}

QString LogListRow::entryText(const LogRecord &r, CodeBlockCache &codes)
{
    // The entry shows milliseconds, which the list's date leaves out. Nothing separates the code
    // block from the description in the format, so any break between them has to come from the
    // block itself.
    const SYSTEMTIME t = r.time();
    return hs::format(QStringLiteral("%s: %04d-%02d-%02d %02d:%02d:%02d.%03d\n%s: %s\n%s: %s\n%s%s\n\n"),
                      tss(14, u"Date"), int(t.wYear), int(t.wMonth), int(t.wDay), int(t.wHour), int(t.wMinute),
                      int(t.wSecond), int(t.wMilliseconds), tss(16, u"Module"), r.text(LogRecord::Module),
                      tss(17, u"Function"), r.text(LogRecord::Function), codes.block(r.code()), description(r));
}

EntryFormat LogListRow::moEntryFormat() const
{
    const LogRecord &r = rec();
    if (r.isError())
        return errorFormat();
    EntryFormat f;
    // Warnings change only the background, while errors also set the text height.
    if (r.isWarning()) {
        f.hasBackground = true;
        f.background = QColor(255, 255, 60);
    }
    return f;
}

const QList<ColumnDef> &LogListRow::columns()
{
    // The order has to follow the cases of cellText(). Each first number is the one tss() takes
    // for the same label elsewhere, such as 14 for the date.
    static const QList<ColumnDef> defs = {{13, u"Type", 100},        {14, u"Date", 130},   {15, u"Code", 140},
                                          {18, u"Description", 200}, {16, u"Module", 120}, {17, u"Function", 160}};
    return defs;
}

const QStringList &LogListRow::exportNames()
{
    // These names do not pass through tss(), so they stay the same whatever the captions show.
    // Their order is that of columns().
    static const QStringList names = {QStringLiteral("Type"),   QStringLiteral("Date"),
                                      QStringLiteral("Code"),   QStringLiteral("Description"),
                                      QStringLiteral("Module"), QStringLiteral("Function")};
    return names;
}

// ---- FileLogListRow ----

int FileLogListRow::miGetImage() { return (rec().mlFlags & 1) ? 0 : 2; }

QString FileLogListRow::clientText(const GetLogInfo &r)
{
    // Bit 0 of the flags marks a failed request, and the client is not named then. The row's
    // image, type and colours depend on the same bit; there is no warning level.
    if (r.mlFlags & 1)
        return tss(39, u"Could not complete request.");
    QString client;
    // Types 1 and 2 share a name, and a number outside 1 to 6 still yields a readable text.
    switch (r.mlClientType) {
    case 1:
    case 2:
        client = tss(41, u"Zef client");
        break;
    case 3:
        client = tss(42, u"Zef server");
        break;
    case 4:
        client = QStringLiteral("COM API");
        break;
    case 5:
        client = QStringLiteral("WebClassic");
        break;
    case 6:
        client = QStringLiteral("WebAPI");
        break;
    default:
        client = tss(43, u"Unknown client type");
        break;
    }
    return tss(40, u"Get via ") + client;
}

QString FileLogListRow::cellText(const GetLogInfo &r, int column)
{
    switch (column) {
    case 0:
        return (r.mlFlags & 1) ? errorText() : informationText();
    case 1:
        return oleDateText(r.mdTime);
    case 2:
        return clientText(r);
    case 3:
        return r.moDestMachine;
    case 4:
        return r.moDestIP;
    case 5:
        return r.moUser;
    case 6:
        // Plain decimal digits, which toLongLong() can read back when a column is compared by
        // number.
        return QString::number(r.mlDocID);
    case 7:
        return r.moDocName;
    case 8:
        return QString::number(r.mlVersion);
    case 9:
        return r.moDocPath;
    case 10:
        return r.moArchiveServer;
    default:
        return QString();
    }
}

QString FileLogListRow::moEntry(CodeBlockCache &) const
{
    const GetLogInfo &r = rec();
    // The entry has an order of its own, with the date ahead of the type. The arguments must stay
    // in step with the eleven pairs of the format, in which the document ID and version are %d and
    // are therefore cast to int.
    return hs::format(
        QStringLiteral("%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %d\n%s: %s\n%s: %d\n%s: "
                       "%s\n%s: %s\n\n"),
        tss(14, u"Date"), oleDateText(r.mdTime), tss(13, u"Type"), cellText(r, 0), tss(18, u"Description"),
        clientText(r), tss(31, u"Destination Machine"), r.moDestMachine.moGetText(), tss(32, u"Destination IP Address"),
        r.moDestIP.moGetText(), tss(33, u"User"), r.moUser.moGetText(), tss(34, u"Document ID"), int(r.mlDocID),
        tss(35, u"Document Name"), r.moDocName.moGetText(), tss(36, u"Version"), int(r.mlVersion),
        tss(37, u"Document Path"), r.moDocPath.moGetText(), tss(38, u"Archive Server"), r.moArchiveServer.moGetText());
}

EntryFormat FileLogListRow::moEntryFormat() const { return (rec().mlFlags & 1) ? errorFormat() : EntryFormat(); }

const QList<ColumnDef> &FileLogListRow::columns()
{
    // Positions 0 to 10 correspond to the cases of cellText(); a column inserted here shifts the
    // later ones there and in exportNames().
    static const QList<ColumnDef> defs = {{13, u"Type", 100},
                                          {14, u"Date", 130},
                                          {18, u"Description", 200},
                                          {31, u"Destination Machine", 200},
                                          {32, u"Destination IP Address", 200},
                                          {33, u"User", 200},
                                          {34, u"Document ID", 200},
                                          {35, u"Document Name", 200},
                                          {36, u"Version", 200},
                                          {37, u"Document Path", 200},
                                          {38, u"Archive Server", 200}};
    return defs;
}

const QStringList &FileLogListRow::exportNames()
{
    static const QStringList names = {QStringLiteral("Type"),
                                      QStringLiteral("Date"),
                                      QStringLiteral("Description"),
                                      QStringLiteral("Destination Machine"),
                                      QStringLiteral("Destination IP Address"),
                                      QStringLiteral("User"),
                                      QStringLiteral("Document ID"),
                                      QStringLiteral("Document Name"),
                                      QStringLiteral("Version"),
                                      QStringLiteral("Document Path"),
                                      QStringLiteral("Archive Server")};
    return names;
}

// ---- LoginLogListRow ----

QString LoginLogListRow::applicationName(long application)
{
    // Types 5 and 6 share a name, so sorting and searching by this column cannot tell them apart.
    switch (application) {
    case 1:
        return QStringLiteral("Administration");
    case 2:
        return QStringLiteral("Desktop Client");
    case 3:
        return QStringLiteral("WebClassic");
    case 4:
        return QStringLiteral("WebAPI");
    case 5:
    case 6:
        return QStringLiteral("ComAPI");
    default:
        return QStringLiteral("Unknown");
    }
}

QString LoginLogListRow::cellText(const LoginLogEntry &r, int column)
{
    switch (column) {
    case 0:
        // Login records have no error or warning state here, so this text is the same in every
        // row.
        return informationText();
    case 1:
        return oleDateText(r.mdLoginTime);
    case 2:
        // A zero logout time means that none was recorded. The cell stays empty, since an OLE date
        // of 0 would otherwise read as a day in 1899.
        return r.mdLogoutTime == 0 ? QString() : oleDateText(r.mdLogoutTime);
    case 3:
        return r.moLogoutDetails;
    case 4:
        return applicationName(r.mlApplication);
    case 5:
        return r.moProcess;
    case 6:
        return r.moComputer;
    case 7:
        return r.moIP;
    case 8:
        return r.moUserName;
    default:
        return QString();
    }
}

QString LoginLogListRow::moEntry(CodeBlockCache &) const
{
    const LoginLogEntry &r = rec();
    // Values come from cellText(), so the entry matches the list. Without a logout time the line
    // keeps its label and has nothing after it.
    return hs::format(QStringLiteral("%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n\n"),
                      QStringLiteral("Type"), informationText(), tss(45, u"Login Date"), cellText(r, 1),
                      tss(49, u"LogOut Date"), cellText(r, 2), tss(51, u"LogOut Details"), cellText(r, 3),
                      tss(46, u"Application"), cellText(r, 4), tss(47, u"Process Name"), cellText(r, 5),
                      tss(48, u"Client Machine"), cellText(r, 6), tss(50, u"Client IP Address"), cellText(r, 7),
                      tss(33, u"User"), cellText(r, 8));
}

const QList<ColumnDef> &LoginLogListRow::columns()
{
    // Nine columns in the order of cellText(), where the login date must stay at 1 because
    // miCompare() treats that column specially.
    static const QList<ColumnDef> defs = {
        {13, u"Type", 100},           {45, u"LogIn Date", 100},        {49, u"LogOut Date", 200},
        {51, u"LogOut Details", 200}, {46, u"Application", 130},       {47, u"Process Name", 130},
        {48, u"Client Machine", 200}, {50, u"Client IP Address", 200}, {33, u"User", 200}};
    return defs;
}

const QStringList &LoginLogListRow::exportNames()
{
    // Same order as columns(), though the wording is independent: the caption there is "LogIn
    // Date", the exported name "Login Date".
    static const QStringList names = {
        QStringLiteral("Type"),           QStringLiteral("Login Date"),        QStringLiteral("LogOut Date"),
        QStringLiteral("LogOut Details"), QStringLiteral("Application"),       QStringLiteral("Process Name"),
        QStringLiteral("Client Machine"), QStringLiteral("Client IP Address"), QStringLiteral("User")};
    return names;
}

} // namespace journex
