#pragma once
// "Test..." of the replication network: for each chosen link the target
// archive server is asked to reach the link's source server for the vault.
// The tests run one after another on a worker thread; the dialog lists the
// answers and saves them as "TestResult.csv".
//
// The data look-ups and the connections to the target servers are made on
// the user-interface thread when "Test" is pressed (a connection may need
// the login dialog); the worker then asks each connected target in turn and
// posts every answer back to the dialog (queued, to a guarded receiver).

#include "platform/hresult.h"
#include "platform/hresult_codes.h"
#include "platform/refobj.h"
#include "shared/adminbase/ifvmanager.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QPushButton;
class QTreeWidget;
class VaultInfo;

namespace replication {

enum TestDlgId : int { idResultList = 1102, idSaveResults = 1105, idRunTest = 1101, idExit = 1103 };

struct ConnectionTestRow
{
    QString status;
    QString target;
    QString source;
    QString errorCode;
    QString result;
};

// The CSV text of a result list: the titles, then one line per row, fields
// separated by ";" and lines by CR LF, no line break at the end. Fields are
// quoted as RFC 4180 says; a field that begins with =, +, - or @ gets a
// leading apostrophe (and quotes), so that a spreadsheet does not run it.
QByteArray goResultCsv(const QStringList &titles, const QList<QStringList> &rows);

// One prepared test: the target's connection (or why there is none) and
// the source's id.
struct PreparedTest
{
    RefPtr<IFVManager> target;
    std::int32_t sourceId = 0;
    QString vault;
    HRESULT failure = S_OK; // set: the test fails with this code and text
    QString failureText;
};

// Asks the connected target; fills the row's error code and result and
// answers whether the test counts as passed (a code of 0 or more).
bool gbRunPreparedTest(const PreparedTest &test, ConnectionTestRow &row);

class CTestConnectionsDlg : public QDialog
{
public:
    CTestConnectionsDlg(VaultInfo *vault, const std::vector<ConnectionTestRow> &rows, QWidget *parent = nullptr);
    ~CTestConnectionsDlg() override;

    // "Test": prepares every row and starts the worker.
    void mvOnTest();
    // "Save": asks for the file and writes the CSV.
    void mvOnSave();
    bool mbIsTesting() const { return m_testing; }
    std::vector<ConnectionTestRow> moRows() const { return m_rows; }
    void reject() override;

private:
    void showRows();
    void onRowsChanged(const std::vector<ConnectionTestRow> &rows);
    void onEnded();
    PreparedTest prepare(const ConnectionTestRow &row);

    VaultInfo *m_vault;
    std::vector<ConnectionTestRow> m_rows;
    QTreeWidget *m_list;
    bool m_testing = false;
};

} // namespace replication
