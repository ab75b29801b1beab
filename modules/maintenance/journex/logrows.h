#pragma once
// The rows of the three log views and the texts of their records: column
// texts, images, sort order, and the entries of the full-log text with their
// character formats. A row points at its record (owned by the source) and
// keeps its running index in file order; it never copies record data.

#include "modules/maintenance/journex/jxcommon.h"

#include "shared/adminbase/logfilesrc.h"
#include "shared/ui/vlistctrlitem.h"

#include <QColor>
#include <QString>
#include <QStringList>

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

class LogRowBase : public VListCtrlItem
{
public:
    LogRowBase(const void *record, int index) : m_record(record), m_index(index) {}

    const void *record() const { return m_record; }
    int index() const { return m_index; }

    void mvGetText(int column, QString &text, int length) override;
    int miCompare(VListCtrlItem *other, int sortColumn) override;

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
};

class LogListRow : public LogRowBase
{
public:
    using LogRowBase::LogRowBase;
    const LogRecord &rec() const { return *static_cast<const LogRecord *>(record()); }

    int miGetImage() override;
    QString moColumnText(int column) const override { return cellText(rec(), column); }
    QString moEntry(CodeBlockCache &codes) const override { return entryText(rec(), codes); }
    EntryFormat moEntryFormat() const override;

    static QString cellText(const LogRecord &record, int column);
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
