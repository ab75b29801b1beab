#pragma once
// The indexing settings of a vault: whether its archives are indexed for
// content search, by which technology (Indexing Service on an index server,
// or Windows Search through the SQL Server), and for every archive root
// folder the path under which that server sees it. Stored through the
// vault's system information; for the Indexing Service the archive server
// keeps the index catalog.

#include "shared/adminbase/dlldlg.h"

#include "platform/com.h"
#include "platform/refobj.h"

#include <QIcon>
#include <QString>

#include <vector>

class VaultInfo;
class QTreeWidget;
struct IFVServer;

namespace seekwell {

// One row of the path table.
struct IndexPathRow
{
    QString archivePath;
    QString mappedPath;
    QString user;
    QString password;
    bool changed = false;
};

class IndexingTuneboxDlg : public CDllDlg
{
public:
    static constexpr int kTemplate = 1001;
    // The password of rows read from the archive server: the server keeps
    // the stored one when it comes back unchanged.
    static const QString &placeholder();

    // Reads the stored indexing type (false: Indexing Service).
    IndexingTuneboxDlg(VaultInfo *vault, const QIcon &icon, QWidget *parent);
    ~IndexingTuneboxDlg() override;

    // The archive server's interface kept from an earlier opening (a
    // reference is taken), and the one in use now.
    void mvSetServer(IFVServer *server);
    IFVServer *mpoGetServer() const { return m_server.get(); }

    // Reads the settings and the rows, then runs the dialog. A failure while
    // reading is shown and answers Rejected.
    int miRun();
    // The reading part of the opening; false after showing the error.
    bool mbLoad();
    bool OnInitDialog() override;
    void accept() override;
    // The save of OK; false keeps the dialog open.
    bool mbSave();
    // Edits row `index` with the path dialog.
    void mvEditRow(int index);

    const std::vector<IndexPathRow> &rows() const { return m_rows; }
    bool mbIsDirty() const { return m_dirty; }
    bool mbWindowsSearch() const { return m_type; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void mvEnsureServer();
    void mvSave();
    void mvSetType(bool windowsSearch);
    void mvRefreshList();
    void mvEnableControls();
    QString moIndexServerForEdit() const;

    RefPtr<VaultInfo> m_vault;
    QIcon m_icon;
    ComPtr<IFVServer> m_server;
    QString m_indexServer;
    bool m_indexed = false;
    bool m_dirty = false;
    std::vector<IndexPathRow> m_rows;
    QTreeWidget *m_list = nullptr;
    bool m_type = false; // current: false Indexing Service, true Windows Search
    bool m_storedType = false;
};

} // namespace seekwell
