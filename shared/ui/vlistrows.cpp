#include "shared/ui/vlistrows.h"

#include "shared/infra/softassert.h"
#include "shared/ui/vlistsort.h"

#include <QStringMatcher>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The texts of the sort column of one running sort, folded to one case once
// per row. The default compare asks for them while the sort runs on this
// thread; any other call of the default compare reads the texts afresh.
struct hs::ui::detail::SortKeys
{
    // Characters of a cell text that take part in the comparison.
    static constexpr int kCompareLength = 256;

    std::uint64_t run = 0;
    int column = 0;
    std::vector<char16_t> arena;

    // Appends the case-folded text, code unit by code unit as the
    // case-insensitive string comparison folds it (a low surrogate is folded
    // with its high surrogate; the high surrogate stays), so comparing the
    // folded texts exactly gives the order of that comparison.
    static void appendFolded(std::vector<char16_t> &out, QStringView text)
    {
        char16_t last = 0;
        for (const QChar qc : text) {
            const char16_t ch = qc.unicode();
            char16_t folded;
            if (ch < 0x80) {
                folded = ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
            } else if (QChar::isLowSurrogate(ch) && QChar::isHighSurrogate(last)) {
                folded = QChar::lowSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(last, ch)));
            } else {
                folded = char16_t(QChar::toCaseFolded(char32_t(ch)));
            }
            last = ch;
            out.push_back(folded);
        }
    }

    // The folded key of a row, read through its mvGetText on first use in
    // this sort. False when the keys cannot hold it (then the caller reads
    // the texts itself).
    bool key(VListCtrlItem *row, QStringView &key)
    {
        if (row->m_sortKeyRun != run) {
            QString text;
            row->mvGetText(column, text, kCompareLength);
            const QStringView part = QStringView(text).left(kCompareLength);
            if (arena.size() + std::size_t(part.size()) > std::numeric_limits<std::uint32_t>::max())
                return false;
            row->m_sortKeyOffset = std::uint32_t(arena.size());
            row->m_sortKeyLength = std::uint32_t(part.size());
            appendFolded(arena, part);
            row->m_sortKeyRun = run;
        }
        key = QStringView(arena.data() + row->m_sortKeyOffset, qsizetype(row->m_sortKeyLength));
        return true;
    }
};

namespace {

using hs::ui::detail::SortKeys;

// The keys of the sort running on this thread, null when none runs.
thread_local SortKeys *t_sortKeys = nullptr;
// Numbers the sorts, so a row's cached key is used only by its own sort.
std::atomic<std::uint64_t> g_sortRun {0};

// Bumped whenever a row's shown flag changes, so lists know that their
// cached display order is stale.
std::atomic<unsigned> g_shownGeneration {1};

// Installs a sort's keys for the calling thread and puts back the keys of a
// sort it interrupts (a row's compare that sorts another list).
class ScopedSortKeys
{
public:
    explicit ScopedSortKeys(SortKeys *keys) : m_previous(t_sortKeys) { t_sortKeys = keys; }
    ~ScopedSortKeys() { t_sortKeys = m_previous; }
    ScopedSortKeys(const ScopedSortKeys &) = delete;
    ScopedSortKeys &operator=(const ScopedSortKeys &) = delete;

private:
    SortKeys *m_previous;
};

} // namespace

int VListCtrlItem::miCompare(VListCtrlItem *other, int sortColumn)
{
    if (!other || sortColumn == 0 || sortColumn == std::numeric_limits<int>::min())
        return 0;
    const int column = std::abs(sortColumn) - 1;
    if (SortKeys *keys = t_sortKeys; keys && keys->column == column) {
        QStringView mine;
        QStringView theirs;
        if (keys->key(this, mine) && keys->key(other, theirs)) {
            const int result = mine.compare(theirs, Qt::CaseSensitive);
            return sortColumn < 0 ? -result : result;
        }
    }
    QString a;
    QString b;
    mvGetText(column, a, 256);
    other->mvGetText(column, b, 256);
    const int result = QStringView(a).left(256).compare(QStringView(b).left(256), Qt::CaseInsensitive);
    return sortColumn < 0 ? -result : result;
}

void VListCtrlItem::setShown(bool shown)
{
    if (m_shown != shown) {
        m_shown = shown;
        g_shownGeneration.fetch_add(1, std::memory_order_relaxed);
    }
}

// ---- rows -------------------------------------------------------------------

void VListRows::add(VListCtrlItem *row)
{
    if (!row)
        return;
    m_rows.emplace_back(row);
    if (m_shownValid && row->isShown())
        m_shown.push_back(int(m_rows.size()) - 1);
    dropFoldedTexts();
    m_sortedBy = 0;
}

void VListRows::clear()
{
    m_rows.clear();
    m_shown.clear();
    m_shownValid = false;
    dropFoldedTexts();
    m_sortedBy = 0;
}

const std::vector<int> &VListRows::shownIndices() const
{
    const unsigned generation = g_shownGeneration.load(std::memory_order_relaxed);
    if (!m_shownValid || m_shownGeneration != generation) {
        m_shown.clear();
        m_shown.reserve(m_rows.size());
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i]->isShown())
                m_shown.push_back(int(i));
        }
        m_shownValid = true;
        m_shownGeneration = generation;
    }
    return m_shown;
}

VListCtrlItem *VListRows::shownRow(int item) const
{
    if (item < 0)
        return nullptr;
    const std::vector<int> &shown = shownIndices();
    if (std::size_t(item) >= shown.size())
        return nullptr;
    const std::size_t index = std::size_t(shown[std::size_t(item)]);
    // The cache is rebuilt whenever the array changes.
    HS_ASSERT(index < m_rows.size(), return nullptr);
    return m_rows[index].get();
}

VListCtrlItem *VListRows::arrayRow(int index) const
{
    return index >= 0 && std::size_t(index) < m_rows.size() ? m_rows[std::size_t(index)].get() : nullptr;
}

int VListRows::indexOf(const VListCtrlItem *row) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].get() == row)
            return int(i);
    }
    return -1;
}

bool VListRows::remove(QList<int> &indices, bool shownOnly)
{
    std::sort(indices.begin(), indices.end());
    // The array indices to remove, highest first; an index named twice is
    // removed once (a second removal would take a neighbouring row).
    std::vector<int> doomed;
    for (auto it = indices.crbegin(); it != indices.crend(); ++it) {
        const int index = *it;
        if (index < 0 || std::size_t(index) >= m_rows.size())
            continue;
        int arrayIndex = index;
        if (shownOnly) {
            const std::vector<int> &shown = shownIndices();
            if (std::size_t(index) >= shown.size())
                continue;
            arrayIndex = shown[std::size_t(index)];
        }
        if (doomed.empty() || doomed.back() != arrayIndex)
            doomed.push_back(arrayIndex);
    }
    if (doomed.empty())
        return false;
    // Release from the highest down, then close the gaps in one pass.
    for (int index : doomed)
        m_rows[std::size_t(index)].reset();
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [](const RefPtr<VListCtrlItem> &r) { return !r; }),
                 m_rows.end());
    m_shownValid = false;
    // The rows left keep their order.
    dropFoldedTexts();
    return true;
}

std::vector<std::uint32_t> VListRows::sortOrderByRows(int sortColumn) const
{
    // Every comparison is the row's own miCompare; rows that keep the
    // default one find their folded texts in the sort's keys.
    SortKeys keys;
    keys.run = g_sortRun.fetch_add(1) + 1;
    keys.column = sortColumn == std::numeric_limits<int>::min() ? -1 : std::abs(sortColumn) - 1;
    keys.arena.reserve(m_rows.size() * 16);
    const ScopedSortKeys installed(&keys);
    struct Entry
    {
        VListCtrlItem *row = nullptr;
        std::uint32_t index = 0;
    };
    std::vector<Entry> entries(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        entries[i] = Entry {m_rows[i].get(), std::uint32_t(i)};
    const auto less = [sortColumn](const Entry &a, const Entry &b) { return a.row->miCompare(b.row, sortColumn) < 0; };
    // A list in order already (sorted, then filtered or refreshed) is
    // recognised in one pass, as the sort below would. A compare reaches
    // from the rows into other objects, so the rows ahead are asked for in
    // two steps: the row itself, then, once it is at hand, what its compare
    // reads.
    constexpr std::size_t kAhead = 8;
    const std::size_t n = entries.size();
    bool inOrder = true;
    for (std::size_t i = 1; i < n && inOrder; ++i) {
        if (i + 2 * kAhead < n)
            __builtin_prefetch(entries[i + 2 * kAhead].row);
        if (i + kAhead < n)
            entries[i + kAhead].row->mvPrefetch(keys.column, 0);
        inOrder = !less(entries[i], entries[i - 1]);
    }
    // Every comparison reads both rows, which lie scattered on the heap: the
    // merge asks for the rows it reaches next while it compares.
    if (!inOrder)
        hs::ui::safeMergeSort(entries, less, [](const Entry &e) { __builtin_prefetch(e.row); });
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].index;
    return order;
}

std::vector<std::uint32_t> VListRows::sortOrderByKeys(int sortColumn) const
{
    // Every row keeps the default compare, so the order is the order of the
    // folded column texts: read each text once, then sort entries that carry
    // the first eight folded characters, which settle most comparisons
    // without reaching into the key store.
    const int column = std::abs(sortColumn) - 1;
    struct Entry
    {
        std::uint64_t head[2] = {0, 0};
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t index = 0;
    };
    std::vector<char16_t> arena;
    arena.reserve(m_rows.size() * 16);
    std::vector<Entry> entries(m_rows.size());
    QString text;
    // The rows lie scattered on the heap and each is read once: ask for the
    // rows a few places ahead while this one is read.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (i + kAhead < m_rows.size())
            __builtin_prefetch(m_rows[i + kAhead].get());
        text.clear();
        m_rows[i]->mvGetText(column, text, SortKeys::kCompareLength);
        const QStringView part = QStringView(text).left(SortKeys::kCompareLength);
        Entry &e = entries[i];
        e.offset = std::uint32_t(arena.size());
        e.length = std::uint32_t(part.size());
        e.index = std::uint32_t(i);
        SortKeys::appendFolded(arena, part);
        for (std::uint32_t k = 0; k < 8 && k < e.length; ++k)
            e.head[k / 4] |= std::uint64_t(arena[e.offset + k]) << (48 - 16 * (k % 4));
    }
    // <0, 0, >0 as the folded texts compare; equal heads fall back to the
    // whole texts (a shorter text padded with zeros may tie with a longer one).
    const auto compare = [&arena](const Entry &a, const Entry &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0] ? -1 : 1;
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1] ? -1 : 1;
        return QStringView(arena.data() + a.offset, qsizetype(a.length))
            .compare(QStringView(arena.data() + b.offset, qsizetype(b.length)), Qt::CaseSensitive);
    };
    if (sortColumn > 0)
        hs::ui::safeMergeSort(entries, [&compare](const Entry &a, const Entry &b) { return compare(a, b) < 0; });
    else
        hs::ui::safeMergeSort(entries, [&compare](const Entry &a, const Entry &b) { return compare(a, b) > 0; });
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].index;
    return order;
}

void VListRows::sort(int sortColumn)
{
    if (sortColumn == 0)
        return;
    // Tracked rows sorted by this column and unchanged since: a sort finds
    // them in order and moves none.
    if (m_tracked && m_sortedBy == sortColumn)
        return;
    // The key store is indexed by 32 bits: at 256 characters a row that
    // allows 16 million rows.
    const bool byKeys = sortColumn != std::numeric_limits<int>::min() && !m_rows.empty()
        && m_rows.size() <= std::numeric_limits<std::uint32_t>::max() / SortKeys::kCompareLength
        && std::all_of(m_rows.begin(), m_rows.end(),
                       [](const RefPtr<VListCtrlItem> &row) { return row->mbUsesDefaultCompare(); });
    const std::vector<std::uint32_t> order = byKeys ? sortOrderByKeys(sortColumn) : sortOrderByRows(sortColumn);
    // Both orders are permutations of the array.
    HS_ASSERT(order.size() == m_rows.size(), return );
    // A list in order already (re-sorted after a filter or a refresh) keeps
    // its array and its display order as they are.
    bool unchanged = true;
    for (std::size_t i = 0; i < order.size() && unchanged; ++i)
        unchanged = order[i] == i;
    if (m_tracked)
        m_sortedBy = sortColumn;
    if (unchanged)
        return;
    // The copy of the texts follows the rows: each row's part moves whole.
    if (m_folded.valid) {
        std::string bytes;
        bytes.reserve(m_folded.bytes.size());
        std::vector<std::uint32_t> rowStart;
        rowStart.reserve(m_folded.rowStart.size());
        for (std::uint32_t index : order) {
            rowStart.push_back(std::uint32_t(bytes.size()));
            bytes.append(m_folded.bytes, m_folded.rowStart[index],
                         m_folded.rowStart[index + 1] - m_folded.rowStart[index]);
        }
        rowStart.push_back(std::uint32_t(bytes.size()));
        m_folded.bytes.swap(bytes);
        m_folded.rowStart.swap(rowStart);
    }
    // Move the row references into their new places: no reference is taken
    // or dropped, and the array stays untouched when a row's compare throws.
    std::vector<RefPtr<VListCtrlItem>> sorted;
    sorted.reserve(m_rows.size());
    for (std::uint32_t index : order)
        sorted.push_back(std::move(m_rows[index]));
    m_rows.swap(sorted);
    // The display order follows the rows without reading their flags again.
    if (m_shownValid && m_shownGeneration == g_shownGeneration.load(std::memory_order_relaxed)) {
        std::vector<std::uint8_t> shown(order.size(), 0);
        for (int index : m_shown)
            shown[std::size_t(index)] = 1;
        m_shown.clear();
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (shown[order[i]])
                m_shown.push_back(int(i));
        }
    } else {
        m_shownValid = false;
    }
}

void VListRows::filter(const QString &text, const QList<unsigned> &columns)
{
    // The shown flags are set here and the lists' cached display orders are
    // marked stale once at the end, not once for every row that changes.
    // This list's display order is gathered on the way, so that it need not
    // read every row again to learn which are shown.
    if (!text.isEmpty() && m_tracked && columns == m_trackedColumns && filterByFoldedTexts(text))
        return;
    bool changed = false;
    m_shown.clear();
    m_shown.reserve(m_rows.size());
    if (text.isEmpty()) {
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            VListCtrlItem *row = m_rows[i].get();
            if (!row->m_shown) {
                row->m_shown = true;
                changed = true;
            }
            m_shown.push_back(int(i));
        }
    } else {
        // The cells are read as views where the rows allow it (no copy of
        // every cell) and matched without regard to case, by one matcher
        // that prepares the text once for every cell.
        const QStringMatcher needle(text, Qt::CaseInsensitive);
        QString scratch;
        // The rows ahead are asked for in three steps: the row, what it
        // points to, and the characters of its texts.
        constexpr std::size_t kAhead = 8;
        const std::size_t n = m_rows.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i + 3 * kAhead < n)
                __builtin_prefetch(m_rows[i + 3 * kAhead].get());
            for (int step = 0; step < 2; ++step) {
                const std::size_t ahead = i + std::size_t(2 - step) * kAhead;
                if (ahead < n) {
                    for (unsigned column : columns)
                        m_rows[ahead]->mvPrefetch(int(column), step);
                }
            }
            VListCtrlItem *row = m_rows[i].get();
            bool match = false;
            for (unsigned column : columns) {
                if (needle.indexIn(row->moTextView(int(column), 260, scratch)) >= 0) {
                    match = true;
                    break;
                }
            }
            if (row->m_shown != match) {
                row->m_shown = match;
                changed = true;
            }
            if (match)
                m_shown.push_back(int(i));
        }
    }
    if (changed)
        g_shownGeneration.fetch_add(1, std::memory_order_relaxed);
    m_shownValid = true;
    m_shownGeneration = g_shownGeneration.load(std::memory_order_relaxed);
}

// ---- the tracked rows' copy of their texts ------------------------------------

namespace {

// A byte that no UTF-8 text holds: it ends every cell in the copy.
constexpr char kCellEnd = '\xFF';
// Another such byte: it stands for a surrogate without its partner.
constexpr char kLoneSurrogate = '\xFE';

// Appends a text in UTF-8, each UTF-16 code unit folded as the filter's
// case-insensitive match folds it: a low surrogate with its high surrogate
// (the high surrogate stays), every other unit alone. Two folded texts then
// hold the same characters exactly where the match finds them equal.
void appendFoldedUtf8(std::string &out, QStringView text)
{
    const qsizetype n = text.size();
    const char16_t *units = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ch = units[i];
        if (ch < 0x80) {
            out.push_back(char(ch >= u'A' && ch <= u'Z' ? ch + 32 : ch));
            continue;
        }
        if (QChar::isHighSurrogate(ch) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            const char16_t low = QChar::lowSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(ch, units[i + 1])));
            const char32_t cp = QChar::surrogateToUcs4(ch, low);
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
            ++i;
            continue;
        }
        if (QChar::isSurrogate(ch)) {
            out.push_back(kLoneSurrogate);
            continue;
        }
        const char32_t folded = QChar::toCaseFolded(char32_t(ch));
        if (folded < 0x80) {
            out.push_back(char(folded));
        } else if (folded < 0x800) {
            out.push_back(char(0xC0 | (folded >> 6)));
            out.push_back(char(0x80 | (folded & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (folded >> 12)));
            out.push_back(char(0x80 | ((folded >> 6) & 0x3F)));
            out.push_back(char(0x80 | (folded & 0x3F)));
        }
    }
}

// The place of the needle (at least two bytes) among the candidate places
// i + bit of a block whose first and last bytes match, or `size`.
inline std::size_t verifyCandidates(const char *text, std::size_t size, std::size_t i, std::uint32_t mask,
                                    std::string_view needle)
{
    for (; mask != 0; mask &= mask - 1) {
        const std::size_t at = i + std::size_t(__builtin_ctz(mask));
        if (std::memcmp(text + at + 1, needle.data() + 1, needle.size() - 2) == 0)
            return at;
    }
    return size;
}

// The search past the last whole block, place by place.
inline std::size_t findTail(const char *text, std::size_t size, std::size_t i, std::string_view needle)
{
    for (; i + needle.size() <= size; ++i) {
        if (text[i] == needle.front() && std::memcmp(text + i, needle.data(), needle.size()) == 0)
            return i;
    }
    return size;
}

#if defined(__x86_64__)
// Blocks of the text are compared with the needle's first and last bytes at
// once, and only the places where both match are compared whole: a sparse
// text is passed over a block at a time.
std::size_t findSse2(const char *text, std::size_t size, std::size_t from, std::string_view needle)
{
    const std::size_t k = needle.size();
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    std::size_t i = from;
    for (; i + k - 1 + 16 <= size; i += 16) {
        const __m128i x = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i)), first);
        const __m128i y = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + k - 1)), last);
        if (const auto mask = std::uint32_t(_mm_movemask_epi8(_mm_and_si128(x, y)))) {
            const std::size_t at = verifyCandidates(text, size, i, mask, needle);
            if (at < size)
                return at;
        }
    }
    return findTail(text, size, i, needle);
}

// The same over blocks of 32 bytes.
__attribute__((target("avx2"))) std::size_t findAvx2(const char *text, std::size_t size, std::size_t from,
                                                     std::string_view needle)
{
    const std::size_t k = needle.size();
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i last = _mm256_set1_epi8(needle.back());
    std::size_t i = from;
    for (; i + k - 1 + 32 <= size; i += 32) {
        const __m256i x = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i)), first);
        const __m256i y =
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i + k - 1)), last);
        if (const auto mask = std::uint32_t(_mm256_movemask_epi8(_mm256_and_si256(x, y)))) {
            const std::size_t at = verifyCandidates(text, size, i, mask, needle);
            if (at < size)
                return at;
        }
    }
    return findTail(text, size, i, needle);
}
#endif

// The first place at or after `from` where `needle` starts in `text`, or
// `size`.
std::size_t findBytes(const char *text, std::size_t size, std::size_t from, std::string_view needle)
{
    if (needle.size() > size - from)
        return size;
    if (needle.size() == 1) {
        const void *hit = std::memchr(text + from, needle.front(), size - from);
        return hit ? std::size_t(static_cast<const char *>(hit) - text) : size;
    }
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? findAvx2(text, size, from, needle) : findSse2(text, size, from, needle);
#else
    const void *hit = memmem(text + from, size - from, needle.data(), needle.size());
    return hit ? std::size_t(static_cast<const char *>(hit) - text) : size;
#endif
}

} // namespace

void VListRows::track(const QList<unsigned> &filterColumns)
{
    m_tracked = !filterColumns.isEmpty();
    m_trackedColumns = filterColumns;
    dropFoldedTexts();
    m_sortedBy = 0;
}

void VListRows::rowsChanged()
{
    dropFoldedTexts();
    m_sortedBy = 0;
}

void VListRows::dropFoldedTexts()
{
    m_folded.valid = false;
    m_folded.bytes.clear();
    m_folded.rowStart.clear();
}

void VListRows::prepareFilter()
{
    if (m_tracked && !m_folded.valid)
        buildFoldedTexts();
}

bool VListRows::buildFoldedTexts()
{
    dropFoldedTexts();
    const std::size_t n = m_rows.size();
    m_folded.rowStart.reserve(n + 1);
    m_folded.bytes.reserve(n * 32);
    QString scratch;
    // The rows ahead are asked for in three steps, as the filter reads them.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 3 * kAhead < n)
            __builtin_prefetch(m_rows[i + 3 * kAhead].get());
        for (int step = 0; step < 2; ++step) {
            const std::size_t ahead = i + std::size_t(2 - step) * kAhead;
            if (ahead < n) {
                for (unsigned column : std::as_const(m_trackedColumns))
                    m_rows[ahead]->mvPrefetch(int(column), step);
            }
        }
        m_folded.rowStart.push_back(std::uint32_t(m_folded.bytes.size()));
        for (unsigned column : std::as_const(m_trackedColumns)) {
            // The filter reads a cell as the list shows it, up to 259 characters.
            appendFoldedUtf8(m_folded.bytes, m_rows[i]->moTextView(int(column), 260, scratch));
            m_folded.bytes.push_back(kCellEnd);
        }
        // Offsets are 32 bits: a list of more text is searched row by row.
        if (m_folded.bytes.size() > std::numeric_limits<std::uint32_t>::max() / 2) {
            dropFoldedTexts();
            return false;
        }
    }
    m_folded.rowStart.push_back(std::uint32_t(m_folded.bytes.size()));
    m_folded.valid = true;
    return true;
}

bool VListRows::filterByFoldedTexts(const QString &text)
{
    // A text holding a surrogate is matched row by row: the folded copy
    // stands for the match of whole characters only.
    for (const QChar ch : text) {
        if (ch.isSurrogate())
            return false;
    }
    if (!m_folded.valid && !buildFoldedTexts())
        return false;
    std::string needle;
    appendFoldedUtf8(needle, text);
    // A valid UTF-8 text is found only where whole characters match, and
    // never across a cell's end.
    const std::size_t n = m_rows.size();
    std::vector<std::uint8_t> hit(n, 0);
    const char *base = m_folded.bytes.data();
    const std::size_t end = m_folded.bytes.size();
    std::size_t at = 0;
    while (at < end) {
        const std::size_t offset = findBytes(base, end, at, needle);
        if (offset >= end)
            break;
        const auto next = std::upper_bound(m_folded.rowStart.begin(), m_folded.rowStart.end(), offset);
        const std::size_t row = std::size_t(next - m_folded.rowStart.begin()) - 1;
        hit[row] = 1;
        at = *next;
    }
    // The rows shown before: the display order when it is current, which
    // spares reading the rows whose state stays.
    const unsigned generation = g_shownGeneration.load(std::memory_order_relaxed);
    std::vector<std::uint8_t> was(n, 0);
    if (m_shownValid && m_shownGeneration == generation) {
        for (int index : m_shown)
            was[std::size_t(index)] = 1;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            was[i] = m_rows[i]->m_shown ? 1 : 0;
    }
    bool changed = false;
    m_shown.clear();
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n && was[i + kAhead] != hit[i + kAhead])
            __builtin_prefetch(m_rows[i + kAhead].get(), 1);
        if (was[i] != hit[i]) {
            m_rows[i]->m_shown = hit[i] != 0;
            changed = true;
        }
        if (hit[i])
            m_shown.push_back(int(i));
    }
    if (changed)
        g_shownGeneration.fetch_add(1, std::memory_order_relaxed);
    m_shownValid = true;
    m_shownGeneration = g_shownGeneration.load(std::memory_order_relaxed);
    return true;
}
