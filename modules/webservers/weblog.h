#pragma once
// The web server's own log: fetched through the web administration
// interface into a temporary file and shown by the log viewer as a log
// source of the local log format.

#include "modules/webservers/webadminapi.h"

#include "shared/adminbase/logfilesrc.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

class WebServerNode;

namespace netharbor {

// Writes the file the web server streams into one path: every file started
// replaces what the path held.
class FileCmdCallback final : public ComObject<IFileCmdCallback>
{
public:
    explicit FileCmdCallback(const QString &path) : m_path(path) {}
    ~FileCmdCallback() override = default;
    HRESULT Init(ULONG, std::uint64_t) override { return S_OK; }
    HRESULT StartFile(const Variant &oIDOrPath, std::int64_t lSize, double oDate) override;
    HRESULT WriteData(ULONG count, const std::uint8_t *bytes) override;
    HRESULT EndFile(HRESULT hResult) override;

private:
    QString m_path;
    QFile m_file;
};

// A free name "<folder>/weblog<hex>.vlg" in the folder TMP names (else
// `folder`); empty when the folder does not exist.
QString gvTempLogName(const QString &folder);

// The log source of one web server: its records come from the temporary
// file the last fetch wrote.
class WebLog final : public LogFileSrc
{
public:
    explicit WebLog(WebServerNode *server);
    ~WebLog() override;

    bool mbCanDo(int) override { return false; }
    bool mbCanView(int) override { return false; }
    Position miGetFirstOfLast() override;
    const void *mpoGetNextRecord(Position &position) override;
    // Fetches the log (up to four calls while the session keeps being
    // lost) and reads its records; a failure is shown.
    bool mhLoadAll(QWidget *parent) override;
    bool mbDeleteLog(QWidget *) override { return false; }
    bool mbSaveCopy(const QString &) override { return false; }
    QString moGetDisplayName() override;
    QString moGetKind() override;

    const QString &moGetPath() const { return m_path; }

private:
    // Reads the intact records of the temporary file.
    bool mbReadFile();

    WebServerNode *m_server; // one reference
    QString m_path;
    QByteArray m_bytes;
    std::vector<const LogRecord *> m_records;
};

} // namespace netharbor
