/*
 * Turns a status code into text by trying sources from the most specific to the most general.
 * moGetText asks the message table first, then the number ranges that have their own wording, then
 * the system text, and ends with a generic line that shows the number. A table row carries a kind,
 * and lookupRow uses it to choose between translated lookups and fixed text. Nothing here keeps
 * changing state, so the order of the tests alone decides the result.
 */
#include "shared/infra/errcode.h"

#include "platform/hresult_names.h"
#include "platform/text.h"
#include "shared/infra/msgtext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace hs {
namespace {

const MessageRow kMessages[] = {
#include "shared/infra/errcode_messages.inc"
};

// Windows error numbers with a clear errno counterpart.
struct Win32Errno
{
    WORD win32;
    int err;
};
// Numbers that are not listed get no system text, and moGetText then falls through to its generic
// wording. Several numbers may share one errno, such as 2 and 3.
const Win32Errno kWin32Errno[] = {
    {2, ENOENT}, // file not found
    {3, ENOENT}, // path not found
    {4, EMFILE}, // too many open files
    {5, EACCES}, // access denied
    {6, EBADF}, // invalid handle
    {8, ENOMEM}, // not enough memory
    {14, ENOMEM}, // out of memory
    {19, EROFS}, // write protected
    {32, EBUSY}, // sharing violation
    {39, ENOSPC}, // disk full
    {50, ENOTSUP}, // not supported
    {80, EEXIST}, // file exists
    {87, EINVAL}, // invalid parameter
    {109, EPIPE}, // broken pipe
    {112, ENOSPC}, // disk full
    {145, ENOTEMPTY}, // folder not empty
    {183, EEXIST}, // already exists
    {206, ENAMETOOLONG}, // file name too long
    {10048, EADDRINUSE}, {10054, ECONNRESET}, {10060, ETIMEDOUT}, {10061, ECONNREFUSED}, {10065, EHOSTUNREACH},
};

// Standard COM codes outside FACILITY_WIN32 that have a system text.
struct ComText
{
    std::uint32_t code;
    const char16_t *text;
};
const ComText kComTexts[] = {
    {0x80004002u, u"No such interface supported"},
    {0x80004004u, u"Operation aborted"},
    {0x80040110u, u"Class does not support aggregation (or class object is remote)"},
    {0x80040154u, u"Class not registered"},
};

// Removes one trailing line break (a final line feed and a carriage return
// before it) from a text of more than one character.
QString withoutTrailingBreak(QString text)
{
    // The size test leaves a text that is nothing but a line feed as it is.
    if (text.size() > 1 && text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
    }
    return text;
}

} // namespace

const MessageRow *messageTable(std::size_t *count)
{
    if (count)
        *count = std::size(kMessages);
    return kMessages;
}

// The scan takes the first row with the code, so a second row with the same code would never be
// reached.
const MessageRow *findMessageRow(HRESULT code)
{
    for (const MessageRow &row : kMessages) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

QString systemMessageText(HRESULT code)
{
    // The tables hold codes as unsigned numbers, while HRESULT is signed and negative for
    // failures, so the comparison is made on the unsigned form.
    const std::uint32_t u = std::uint32_t(code);
    for (const ComText &c : kComTexts) {
        if (c.code == u)
            return QString::fromUtf16(c.text);
    }
    // A Windows error number sits in the low word of such a code: 0x80070005 has facility 7 and
    // number 5, which maps to EACCES and gives that errno's text.
    if (FAILED(code) && HRESULT_FACILITY(code) == FACILITY_WIN32) {
        const WORD win32 = HRESULT_CODE(code);
        for (const Win32Errno &m : kWin32Errno) {
            if (m.win32 == win32) {
                // strerror_r is used with a local buffer because strerror may share one buffer
                // between threads.
                char buf[256] = {};
                // The GNU variant returns a pointer that may or may not be buf.
                const char *text = strerror_r(m.err, buf, sizeof buf);
                return withoutTrailingBreak(QString::fromLocal8Bit(text));
            }
        }
    }
    // A null string, not just an empty one, tells moGetText that there is no system text.
    return QString();
}

} // namespace hs

namespace {

QString lookupRow(const hs::MessageRow &row, const QStringList *args)
{
    const QString vonk = QString::fromUtf16(kMsgSectionVonk);
    const QString codes = QString::fromUtf16(kMsgGroupErrorCodes);
    // Rows may have no English text, so the pointer is tested before it is converted.
    const QString english = row.english ? QString::fromUtf16(row.english) : QString();
    switch (row.kind) {
    case hs::MessageKind::Text:
        return goGetMessageText(row.stringId, english, vonk, codes, args);
    case hs::MessageKind::DbOpen:
        return goGetDbOpenErrorText(row.code);
    case hs::MessageKind::Untranslated:
        return english;
    case hs::MessageKind::LinkwiseText:
        return goGetMessageText(row.stringId, english, QStringLiteral("Linkwise"), QStringLiteral("TS"), args);
    case hs::MessageKind::SqlServerVersion:
        // The version numbers are fixed text and are not translated; the message and the heading
        // above them are looked up separately, both with the same args.
        return goGetMessageText(row.stringId, english, vonk, codes, args) + u"\n\n"
            + goGetMessageText(196, QStringLiteral("Supported versions:"), vonk, codes, args)
            + u"\n  SQL Server 2019 or later.\n  For SQL Server 2019 Cumulative Update 22 or later.";
    case hs::MessageKind::UnsupportedOs: {
        QString text = goGetMessageText(row.stringId, english, vonk, codes, args);
        // Each name goes on a line of its own below the translated message.
        const QStringList names = goGetOsNameArgs();
        for (const QString &name : names)
            text += QLatin1Char('\n') + name;
        return text;
    }
    }
    // Reached when the kind is none of the listed values; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return english;
}

} // namespace

QString ErrCode::moGetText(const QStringList *args) const
{
    // A table row wins over every range below, so a code inside one of them can still be given its
    // own message.
    if (const hs::MessageRow *row = hs::findMessageRow(m_code))
        return lookupRow(*row, args);
    const std::uint32_t u = std::uint32_t(m_code);
    // These bounds are the Windows error numbers 12000 to 12192 in HRESULT form; 0x80072EE7, for
    // example, is number 12007. They are tested before the system text because they have their own
    // wording.
    if (u >= 0x80072EE0u && u <= 0x80072FA0u)
        return moGetWinINetText();
    // This range lies inside the IDispatch range further down and has to be tested before it. The
    // number counts from the lower bound: 0x80040433 is error 1.
    if (u >= 0x80040432u && u <= 0x800404C4u)
        return hs::format(QStringLiteral("Archive server revision control error %d (0x0%X)"), int(u - 0x80040432u),
                          unsigned(u));
    const QString system = hs::systemMessageText(m_code);
    if (!system.isNull())
        return system;
    // Numbers count from 0x80040200, so 0x80040201 is shown as error #1.
    if (u >= 0x80040201u && u <= 0x8004FFFFu)
        return hs::format(QStringLiteral("IDispatch error #%d"), int(u - 0x80040200u));
    return hs::format(QStringLiteral("Unknown error 0x%0lX"), static_cast<unsigned long>(u));
}

QString ErrCode::moGetWinINetText() const
{
    // The low word alone is used, so the facility is not checked here; moGetText calls this after
    // its own range test.
    const int number = HRESULT_CODE(m_code);
    switch (number) {
    case 12007:
        return QStringLiteral("The server name could not be resolved.");
    case 12029:
        return QStringLiteral("The attempt to connect to the server failed.");
    case 12030:
        return QStringLiteral("The connection with the server has been terminated.");
    case 12031:
        return QStringLiteral("The connection with the server has been reset.");
    case 12163:
        return QStringLiteral("The Internet connection has been lost");
    default:
        return hs::format(QStringLiteral("A WinINet error occured (code=%d)."), number);
    }
}

QString ErrCode::moGetName() const
{
    if (const char *name = hs::hresultName(m_code))
        return QString::fromLatin1(name);
    const std::uint32_t u = std::uint32_t(m_code);
    // The same range and base as in moGetText, so the name and the message carry the same number.
    if (u >= 0x80040432u && u <= 0x800404C4u)
        return hs::format(QStringLiteral("E_FVC_RCE_ERR_%d"), int(u - 0x80040432u));
    return hs::format(QStringLiteral("0x%X"), unsigned(u));
}

QString ErrCode::moGetReport() const
{
    // The code is padded to eight digits here, while the generated name in moGetName is not
    // padded.
    return hs::format(QStringLiteral("0x%08X %s: %s"), unsigned(std::uint32_t(m_code)), moGetName(), moGetText());
}
