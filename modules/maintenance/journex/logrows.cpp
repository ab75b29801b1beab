#include "modules/maintenance/journex/logrows.h"

#include "outside/querion/sprecords.h"

#include "platform/text.h"

namespace journex {

namespace {

int compareTexts(const QString &a, const QString &b)
{
    return QStringView(a).left(kCompareLength).compare(QStringView(b).left(kCompareLength), Qt::CaseInsensitive);
}

QString listText(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

EntryFormat errorFormat()
{
    EntryFormat f;
    f.heightTwips = 220;
    f.hasBackground = true;
    f.background = QColor(255, 220, 220);
    return f;
}

} // namespace

// ---- LogRowBase ----

void LogRowBase::mvGetText(int column, QString &text, int length)
{
    text = moColumnText(column);
    if (length > 0 && text.size() > length - 1)
        text.truncate(length - 1);
}

int LogRowBase::miCompare(VListCtrlItem *item, int sortColumn)
{
    auto *other = static_cast<LogRowBase *>(item);
    const bool descending = sortColumn < 0;
    const int column = (descending ? -sortColumn : sortColumn) - 1;
    int result = 0;
    if (column == 1) {
        // The date column sorts in file order: records may share a time.
        result = m_index < other->m_index ? -1 : (m_index > other->m_index ? 1 : 0);
    } else if (mbNumericColumn(column)) {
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

// ---- LogListRow ----

int LogListRow::miGetImage()
{
    const LogRecord &r = rec();
    return r.isError() ? 0 : (r.isWarning() ? 1 : 2);
}

QString LogListRow::description(const LogRecord &record)
{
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
    if (r.isWarning()) {
        f.hasBackground = true;
        f.background = QColor(255, 255, 60);
    }
    return f;
}

const QList<ColumnDef> &LogListRow::columns()
{
    static const QList<ColumnDef> defs = {{13, u"Type", 100},        {14, u"Date", 130},   {15, u"Code", 140},
                                          {18, u"Description", 200}, {16, u"Module", 120}, {17, u"Function", 160}};
    return defs;
}

const QStringList &LogListRow::exportNames()
{
    static const QStringList names = {QStringLiteral("Type"),   QStringLiteral("Date"),
                                      QStringLiteral("Code"),   QStringLiteral("Description"),
                                      QStringLiteral("Module"), QStringLiteral("Function")};
    return names;
}

// ---- FileLogListRow ----

int FileLogListRow::miGetImage() { return (rec().mlFlags & 1) ? 0 : 2; }

QString FileLogListRow::clientText(const GetLogInfo &r)
{
    if (r.mlFlags & 1)
        return tss(39, u"Could not complete request.");
    QString client;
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
        return informationText();
    case 1:
        return oleDateText(r.mdLoginTime);
    case 2:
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
    return hs::format(QStringLiteral("%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n%s: %s\n\n"),
                      QStringLiteral("Type"), informationText(), tss(45, u"Login Date"), cellText(r, 1),
                      tss(49, u"LogOut Date"), cellText(r, 2), tss(51, u"LogOut Details"), cellText(r, 3),
                      tss(46, u"Application"), cellText(r, 4), tss(47, u"Process Name"), cellText(r, 5),
                      tss(48, u"Client Machine"), cellText(r, 6), tss(50, u"Client IP Address"), cellText(r, 7),
                      tss(33, u"User"), cellText(r, 8));
}

const QList<ColumnDef> &LoginLogListRow::columns()
{
    static const QList<ColumnDef> defs = {
        {13, u"Type", 100},           {45, u"LogIn Date", 100},        {49, u"LogOut Date", 200},
        {51, u"LogOut Details", 200}, {46, u"Application", 130},       {47, u"Process Name", 130},
        {48, u"Client Machine", 200}, {50, u"Client IP Address", 200}, {33, u"User", 200}};
    return defs;
}

const QStringList &LoginLogListRow::exportNames()
{
    static const QStringList names = {
        QStringLiteral("Type"),           QStringLiteral("Login Date"),        QStringLiteral("LogOut Date"),
        QStringLiteral("LogOut Details"), QStringLiteral("Application"),       QStringLiteral("Process Name"),
        QStringLiteral("Client Machine"), QStringLiteral("Client IP Address"), QStringLiteral("User")};
    return names;
}

} // namespace journex
