#pragma once
// The rows of the three log views and the texts of their records: column
// texts, images, sort order, and the entries of the full-log text with their
// character formats. A row points at its record (owned by the source) and
// keeps its running index in file order; it never copies record data.

#include "modules/maintenance/journex/jxcommon.h"

#include "shared/adminbase/logfilesrc.h"
#include "shared/ui/vlistctrlitem.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct GetLogInfo;
struct LoginLogEntry;

namespace journex {

// The list's width of a column and its title.
struct ColumnDef
{
    unsigned textId;
    const char16_t *title;
    int width;
};

// The character format of a full-log entry.
struct EntryFormat
{
    int heightTwips = 200;
    bool hasBackground = false;
    QColor background;
};

inline constexpr int kCompareLength = 256;

// The sort keys of one view's rows, so that a sort reads each row's text
// once instead of twice per comparison: for a column, each record's rank
// among the column's keys (the first kCompareLength characters without
// regard to case, or the number of a numeric column), equal keys sharing a
// rank. Built on the first comparison by a column and kept for that column
// (records do not change while the rows live); a sort by another column
// builds its own. The login date, which breaks ties of login rows, keeps
// its ranks beside the sorted column's.
class LogSortKeys
{
public:
    using CellText = std::function<QString(const void *record, int column)>;
    // A key shared by the records whose text in the column is the same (a
    // type, a code), else kNotShared: such a text is read once.
    using SharedKey = std::function<std::uint64_t(const void *record, int column)>;
    static constexpr std::uint64_t kNotShared = ~std::uint64_t(0);

    explicit LogSortKeys(CellText cell, SharedKey shared = {}) : m_cell(std::move(cell)), m_shared(std::move(shared)) {}

    // The record of the next row; rows are numbered in the order added.
    void add(const void *record) { m_records.push_back(record); }
    std::size_t size() const { return m_records.size(); }
    // Each record's rank in the column, by row number.
    const std::vector<std::uint32_t> &ranks(int column, bool numeric);
    // The ranks of the column when they are the ones built last for it, else null.
    const std::uint32_t *lastRanks(int column) const
    {
        return m_sorted.column == column && m_sorted.ranks.size() == m_records.size() ? m_sorted.ranks.data() : nullptr;
    }

private:
    struct Ranks
    {
        int column = -1;
        bool numeric = false;
        std::vector<std::uint32_t> ranks;
    };
    void build(Ranks &slot, int column, bool numeric) const;

    CellText m_cell;
    SharedKey m_shared;
    std::vector<const void *> m_records;
    Ranks m_sorted;
    Ranks m_loginDate;
};

// Find Next's test of a row: whether one of its cells, cut to
// kTextBufferSize - 1 characters and lower-cased, holds the searched text
// lower-cased. Prepared once per search.
class RowSearch
{
public:
    RowSearch(const QString &text, int columns);

    int columns() const { return m_columns; }
    // The test of a cell's text (already cut).
    bool inCell(const QString &cell) const { return cell.toLower().contains(m_lower); }
    // The test of a cell text many rows share, answered once per key.
    template <typename Text> bool inSharedCell(std::uint64_t key, Text text)
    {
        const auto it = m_shared.constFind(key);
        if (it != m_shared.constEnd())
            return *it;
        const bool hit = inCell(text().left(kTextBufferSize - 1));
        m_shared.insert(key, hit);
        return hit;
    }
    // The test of a record's stored text (8-bit or, with `wide`, UTF-16LE
    // code units), with line breaks and tabs read as spaces when
    // `listText`: 1 or 0, or -1 when the text is not all ASCII (then the
    // caller tests the decoded text).
    int inStoredText(const char *data, std::size_t units, bool wide, bool listText);
    // The test of an ASCII text.
    bool inAscii(std::string_view text) const { return m_asciiText && text.find(m_ascii) != std::string_view::npos; }
    // Whether the text could lie in a record date ("YYYY-MM-DD hh:mm:ss").
    bool couldBeInDate() const { return m_couldBeInDate; }

private:
    QString m_lower;
    int m_columns;
    bool m_asciiText = true; // the lower-cased text is ASCII
    bool m_couldBeInDate = true;
    std::string m_ascii;
    std::string m_buffer;
    QHash<std::uint64_t, bool> m_shared;
};

class LogRowBase : public VListCtrlItem
{
public:
    LogRowBase(const void *record, int index) : m_record(record), m_index(index) {}

    const void *record() const { return m_record; }
    int index() const { return m_index; }
    // The sort keys of the view's rows; rows without them (or compared
    // with a row of other keys) read their texts on every comparison.
    void setSortKeys(std::shared_ptr<LogSortKeys> keys) { m_keys = std::move(keys); }

    void mvGetText(int column, QString &text, int length) override;
    int miCompare(VListCtrlItem *other, int sortColumn) override;
    // Whether one of the row's cells holds the searched text.
    virtual bool mbMatches(RowSearch &search);

    // The column's full text.
    virtual QString moColumnText(int column) const = 0;
    // The row's entry in the full-log text and its format.
    virtual QString moEntry(CodeBlockCache &codes) const = 0;
    virtual EntryFormat moEntryFormat() const = 0;

protected:
    // Numeric compare of a column (the file-access document id); false when
    // the column sorts by text.
    virtual bool mbNumericColumn(int column) const { return false; }
    // Whether equal texts fall back on the login date, ascending.
    virtual bool mbTieByLoginDate() const { return false; }

private:
    const void *m_record;
    int m_index;
    std::shared_ptr<LogSortKeys> m_keys;
};

class LogListRow : public LogRowBase
{
public:
    using LogRowBase::LogRowBase;
    const LogRecord &rec() const { return *static_cast<const LogRecord *>(record()); }

    int miGetImage() override;
    bool mbMatches(RowSearch &search) override;
    QString moColumnText(int column) const override { return cellText(rec(), column); }
    QString moEntry(CodeBlockCache &codes) const override { return entryText(rec(), codes); }
    EntryFormat moEntryFormat() const override;

    static QString cellText(const LogRecord &record, int column);
    // A key shared by the records with the same text in the column (see
    // LogSortKeys::SharedKey).
    static std::uint64_t sharedTextKey(const LogRecord &record, int column);
    // The description shown for the record (the truncation text for the marker).
    static QString description(const LogRecord &record);
    // The application-log entry: date with milliseconds, module, function,
    // code block, description and an empty line.
    static QString entryText(const LogRecord &record, CodeBlockCache &codes);
    static const QList<ColumnDef> &columns();
    static const QStringList &exportNames();
};

class FileLogListRow : public LogRowBase
{
public:
    using LogRowBase::LogRowBase;
    const GetLogInfo &rec() const { return *static_cast<const GetLogInfo *>(record()); }

    int miGetImage() override;
    QString moColumnText(int column) const override { return cellText(rec(), column); }
    QString moEntry(CodeBlockCache &codes) const override;
    EntryFormat moEntryFormat() const override;

    static QString cellText(const GetLogInfo &record, int column);
    static QString clientText(const GetLogInfo &record);
    static const QList<ColumnDef> &columns();
    static const QStringList &exportNames();

protected:
    bool mbNumericColumn(int column) const override { return column == 6; }
};

class LoginLogListRow : public LogRowBase
{
public:
    using LogRowBase::LogRowBase;
    const LoginLogEntry &rec() const { return *static_cast<const LoginLogEntry *>(record()); }

    int miGetImage() override { return 0; }
    QString moColumnText(int column) const override { return cellText(rec(), column); }
    QString moEntry(CodeBlockCache &codes) const override;
    EntryFormat moEntryFormat() const override { return EntryFormat(); }

    static QString cellText(const LoginLogEntry &record, int column);
    static QString applicationName(long application);
    static const QList<ColumnDef> &columns();
    static const QStringList &exportNames();

protected:
    bool mbTieByLoginDate() const override { return true; }
};

} // namespace journex
