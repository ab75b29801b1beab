/*
 * Fetches a web server's log into a temporary file and serves its records to the log viewer.
 * mhLoadAll has the server stream the file through a FileCmdCallback, then mbReadFile loads it
 * into one byte array and lists pointers to the intact records inside it. The two record getters
 * walk that list, so a load must come first, and positions and records handed out before end with
 * the next load.
 */
#include "modules/webservers/weblog.h"

#include "modules/webservers/nhcommon.h"
#include "modules/webservers/webservernode.h"

#include "outside/alertpane/msgbox.h"
#include "platform/hresult.h"
#include "shared/infra/errcode.h"
#include "shared/infra/vlg.h"

#include <QDir>
#include <QFileInfo>

namespace netharbor {

HRESULT FileCmdCallback::StartFile(const Variant &, std::int64_t, double)
{
    // QFile takes a new name only while closed, so a file left open by an earlier start is closed
    // first.
    m_file.close();
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return E_VONK_FILE_SHARE_ERROR;
    return S_OK;
}

HRESULT FileCmdCallback::WriteData(ULONG count, const std::uint8_t *bytes)
{
    if (!m_file.isOpen())
        return E_VONK_NOT_INITIALIZED;
    if (m_file.write(reinterpret_cast<const char *>(bytes), qint64(count)) != qint64(count))
        return E_VONK_IO_ERROR;
    return S_OK;
}

HRESULT FileCmdCallback::EndFile(HRESULT)
{
    m_file.close();
    return S_OK;
}

QString gvTempLogName(const QString &folder)
{
    const QString tmp = qEnvironmentVariable("TMP");
    const QString base = QDir::cleanPath(tmp.isEmpty() ? folder : tmp);
    if (!QFileInfo(base).isDir())
        return QString();
    // The number is in hexadecimal: when weblog0.vlg to weblog9.vlg are taken, webloga.vlg is
    // tried next.
    for (quint64 n = 0; n <= 0xFFFFFFFFull; ++n) {
        const QString candidate = base + QStringLiteral("/weblog%1.vlg").arg(n, 0, 16);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

WebLog::WebLog(WebServerNode *server) : m_server(server)
{
    if (m_server)
        m_server->mlAddRef();
    // The system's temporary folder stands in for the current folder when
    // TMP is not set; without a usable folder a fixed name is used.
    m_path = gvTempLogName(QDir::tempPath());
    if (m_path.isEmpty())
        m_path = QDir::tempPath() + QStringLiteral("/tmp.vlg");
}

WebLog::~WebLog()
{
    QFile::remove(m_path);
    if (m_server)
        m_server->mlRelease();
}

LogFileSrc::Position WebLog::miGetFirstOfLast() { return m_records.empty() ? nullptr : &m_records.front(); }

// The position points at an entry of m_records and turns null after the last one: with two
// records, the second call returns the second and ends the walk.
const void *WebLog::mpoGetNextRecord(Position &position)
{
    if (!position)
        return nullptr;
    auto *at = static_cast<const LogRecord *const *>(position);
    const LogRecord *record = *at;
    ++at;
    position = at == m_records.data() + m_records.size() ? nullptr : at;
    return record;
}

QString WebLog::moGetDisplayName() { return QStringLiteral("Web Server Log"); }

QString WebLog::moGetKind() { return QStringLiteral("Web Server Log"); }

bool WebLog::mbReadFile()
{
    // The records point into m_bytes, so both are emptied together and the array must stay
    // unchanged while they are in use.
    m_records.clear();
    m_bytes.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_bytes = file.readAll();
    // The intact records from the start: each one's length is 40 plus its
    // three text lengths and it ends inside the file.
    for (qsizetype at = 0; at + qsizetype(hs::vlg::kHeaderSize) <= m_bytes.size();) {
        const auto *record = reinterpret_cast<const LogRecord *>(m_bytes.constData() + at);
        const std::uint32_t length = hs::vlg::impliedLength(m_bytes.constData() + at);
        if (length < hs::vlg::kHeaderSize || record->length() != length || qsizetype(length) > m_bytes.size() - at)
            break;
        m_records.push_back(record);
        // Text lengths of 5, 10 and 0 give a length of 55, so the record after one at 0 starts at
        // 55.
        at += qsizetype(length);
    }
    return true;
}

bool WebLog::mhLoadAll(QWidget *parent)
{
    if (!m_server)
        return false;
    // With the old file gone, a fetch that starts no file makes mbReadFile fail instead of showing
    // the previous log again.
    QFile::remove(m_path);
    m_records.clear();
    m_bytes.clear();
    auto callback = makeComObject<IFileCmdCallback, FileCmdCallback>(m_path);
    m_server->mvClearCancelled();
    try {
        // This starting value lets the loop make its first call. A lost session then costs a
        // reconnect before the next call, three at most.
        HRESULT hr = E_VONK_NOT_LOGGED_IN;
        for (int call = 0; call < 4 && hr == E_VONK_NOT_LOGGED_IN; ++call) {
            if (call > 0 && !m_server->mbReconnect())
                return false;
            IWebAdmin *connection = m_server->mpoGetConnection();
            if (!connection)
                return false;
            hr = ghCallOffUiThread(connection, [&] { return connection->GetLogFile(callback.get()); });
        }
        if (hr == E_ABORT)
            return false; // cancelled by the user
        if (FAILED(hr)) {
            messageBox(ErrCode(hr).moGetText(), MB_ICONERROR, parent);
            return false;
        }
    } catch (const ComError &e) {
        messageBox(sectionText(QStringLiteral("Netharbor"), 44,
                               QStringLiteral("Failed to read the log from the webserver.\nCause: "))
                       + e.description(),
                   MB_ICONERROR, parent);
        return false;
    }
    return mbReadFile();
}

} // namespace netharbor
