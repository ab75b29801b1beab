#pragma once
// The archive server's own log as a log source: the records are read from
// the server's log reader into blocks of the local log format, so the log
// viewer shows them like a local log. Refresh only; never deleted from here.

#include "platform/com.h"
#include "shared/adminbase/logfilesrc.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

struct IFVServer;

class ArcServLogSrc : public LogFileSrc
{
public:
    // Shows a status text while the records are read (empty: clear it).
    using StatusText = std::function<void(const QString &)>;

    // Takes its own reference on the server interface.
    ArcServLogSrc(IFVServer *server, const QString &displayName, StatusText status = {});
    ~ArcServLogSrc() override;

    bool mbCanDo(int command) override { return command == cmdRefresh; }
    bool mbCanView(int format) override { return format >= fmtText && format <= fmtNative; }
    Position miGetFirstOfLast() override;
    const void *mpoGetNextRecord(Position &position) override;
    bool mhLoadAll(QWidget *parent) override;
    bool mbDeleteLog(QWidget *) override { return false; }
    bool mbSaveCopy(const QString &path) override;
    QString moGetDisplayName() override { return m_name; }
    QString moGetKind() override { return QString::fromUtf16(hs::logkind::kArchive); }

    // The base name of the temporary copy: the display name with every
    // character other than a letter, a digit or "_" made "_".
    static QString moTempBaseName(const QString &displayName);
    // Records read at most between two status texts.
    static constexpr int kStatusStep = 20;

private:
    ComPtr<IFVServer> m_server;
    QString m_name;
    StatusText m_status;
    bool m_loaded = false;
    std::vector<QByteArray> m_records; // each one record of the local log format
    std::vector<const void *> m_positions; // the records' starts, for the walk
};
