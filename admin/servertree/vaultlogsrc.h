#pragma once
// The two logs a vault keeps in its database, as log sources of the log
// viewer: the archive servers' file-access log ("Get" log) of the vault's
// archive server and the vault's login log. Both read their records through
// the vault's data-access manager, hold copies of them, and may be deleted
// after a question.

#include "platform/lst.h"
#include "shared/adminbase/logfilesrc.h"

#include <QString>

#include <vector>

class SpMgr;
struct GetLogInfo;
struct LoginLogEntry;

// What the two sources share: the manager (one reference, may be null), the
// loaded mark and the records with the walk over them.
template <typename Record> class VaultDbLogSrc : public LogFileSrc
{
public:
    bool mbCanDo(int command) override { return command == cmdRefresh || command == cmdDelete; }
    bool mbCanView(int format) override { return format >= fmtText && format <= fmtJson; }
    Position miGetFirstOfLast() override;
    const void *mpoGetNextRecord(Position &position) override;
    // Reads the records again (marked loaded also when that fails, so that
    // the walk does not retry). Without a manager, or when the read fails,
    // false and the old records stay.
    bool mhLoadAll(QWidget *parent) override;
    // With records: asks first, then deletes the log in the database.
    bool mbDeleteLog(QWidget *parent) override;
    bool mbSaveCopy(const QString &) override { return false; }

    bool mbIsLoaded() const { return m_loaded; }
    std::size_t recordCount() const { return m_records.size(); }

protected:
    explicit VaultDbLogSrc(SpMgr *mgr);
    ~VaultDbLogSrc() override;
    // The read and the delete of the database; the read appends.
    virtual bool mbRead(SpMgr &mgr, Lst<Record> &records) = 0;
    virtual bool mbDelete(SpMgr &mgr) = 0;

private:
    SpMgr *m_mgr;
    bool m_loaded = false;
    std::vector<Record> m_records;
};

// The file-access log of the vault's archive server.
class ArcServGetLogSrc final : public VaultDbLogSrc<GetLogInfo>
{
public:
    ArcServGetLogSrc(SpMgr *mgr, const QString &archiveServer, const QString &vaultName);
    ~ArcServGetLogSrc() override;

    QString moGetDisplayName() override;
    QString moGetKind() override { return QString::fromUtf16(hs::logkind::kFileAccess); }

private:
    bool mbRead(SpMgr &mgr, Lst<GetLogInfo> &records) override;
    bool mbDelete(SpMgr &mgr) override;

    QString m_server;
    QString m_vault;
};

// The vault's log of logins and log-outs.
class LoginLogSrc final : public VaultDbLogSrc<LoginLogEntry>
{
public:
    LoginLogSrc(SpMgr *mgr, const QString &vaultName);
    ~LoginLogSrc() override;

    QString moGetDisplayName() override { return m_vault; }
    QString moGetKind() override { return QString::fromUtf16(hs::logkind::kLogin); }

private:
    bool mbRead(SpMgr &mgr, Lst<LoginLogEntry> &records) override;
    bool mbDelete(SpMgr &mgr) override;

    QString m_vault;
};
