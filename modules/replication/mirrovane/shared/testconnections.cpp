/*
 * Tests the connection of each source and target pair and lists the outcome. mvOnTest() prepares
 * the rows on the UI thread, looking up both servers and connecting to the target, then gives the
 * prepared tests and a copy of the rows to a TestThread. The worker asks one target after another
 * and sends back the whole set of rows after each change, as queued calls on the UI thread. The
 * dialog is disabled and refuses to close until the final queued call reaches onEnded().
 * mvOnSave() writes the list as it is shown to a CSV file.
 */
#include "modules/replication/mirrovane/shared/testconnections.h"

#include "modules/replication/mirrovane/shared/mirrovanetext.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/sp.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/thread.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace replication {

namespace {

// The cast to unsigned gives the eight digits of the bit pattern: E_FAIL, a negative number,
// becomes "0x80004005". Only the digits are put in capitals.
QString hex(HRESULT hr)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(std::uint32_t(hr), 8, 16, QLatin1Char('0')).toUpper();
}

// The description of the calling thread's pending error information.
QString pendingDescription(HRESULT hr)
{
    // GetErrorInfo() hands over the object and clears it for this thread. It must therefore be
    // called on the thread whose call failed, and before another call can replace the information.
    IErrorInfo *info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return QString();
    ComPtr<IErrorInfo> held;
    // attach() takes over the reference GetErrorInfo() returned, so it is released exactly once.
    held.attach(info);
    return ComError(hr, held).description();
}

QString csvField(QString field)
{
    bool quote = false;
    // A spreadsheet would read such a field as a formula; the apostrophe makes it text. "-5" is
    // written as "'-5", in quotes.
    if (!field.isEmpty() && (field[0] == u'=' || field[0] == u'+' || field[0] == u'-' || field[0] == u'@')) {
        field.prepend(QLatin1Char('\''));
        quote = true;
    }
    // The separator, quotes and line breaks would split the field, so it is put in quotes.
    if (field.contains(QLatin1Char(';')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n'))
        || field.contains(QLatin1Char('\r')))
        quote = true;
    if (!quote)
        return field;
    // Quotes inside are doubled, and this must happen before the outer ones are added: a"b becomes
    // "a""b".
    field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

// The worker: asks every prepared target in turn and posts the rows after
// each change.
class TestThread : public Thread
{
public:
    // The thread works on its own copies of the tests and rows and touches the dialog only through
    // the two callbacks.
    TestThread(std::vector<PreparedTest> tests, std::vector<ConnectionTestRow> rows,
               std::function<void(std::vector<ConnectionTestRow>)> publish, std::function<void()> ended)
        : Thread(true)
        , m_tests(std::move(tests))
        , m_rows(std::move(rows))
        , m_publish(std::move(publish))
        , m_ended(std::move(ended))
    {}
    std::uint32_t mdwRun() override
    {
        // Row i belongs to test i. The rows are published twice per test, before it as running and
        // after it with the result.
        for (std::size_t i = 0; i < m_rows.size() && i < m_tests.size(); ++i) {
            m_rows[i].status = mirrovaneText(75, "Running");
            m_publish(m_rows);
            const bool passed = gbRunPreparedTest(m_tests[i], m_rows[i]);
            m_rows[i].status = passed ? mirrovaneText(76, "Succeeded") : mirrovaneText(77, "Failed");
            m_publish(m_rows);
        }
        m_tests.clear(); // the connections go on this thread, after their last use
        m_ended();
        return 0;
    }

private:
    std::vector<PreparedTest> m_tests;
    std::vector<ConnectionTestRow> m_rows;
    std::function<void(std::vector<ConnectionTestRow>)> m_publish;
    std::function<void()> m_ended;
};

} // namespace

QByteArray goResultCsv(const QStringList &titles, const QList<QStringList> &rows)
{
    QStringList lines;
    QStringList head;
    for (const QString &t : titles)
        head << csvField(t);
    // Lines are joined with CR LF, with none after the last; with no rows the result is the title
    // line alone.
    lines << head.join(QLatin1Char(';'));
    for (const QStringList &row : rows) {
        QStringList cells;
        for (const QString &c : row)
            cells << csvField(c);
        lines << cells.join(QLatin1Char(';'));
    }
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

bool gbRunPreparedTest(const PreparedTest &test, ConnectionTestRow &row)
{
    // What an earlier run left is cleared first, so a pass without a code shows an empty error
    // column.
    row.errorCode.clear();
    row.result.clear();
    HRESULT hr = test.failure;
    QString text = test.failureText;
    // A failure from prepare() skips the call, and its code and text go straight to the end of the
    // function.
    if (SUCCEEDED(hr)) {
        if (!test.target)
            hr = E_POINTER;
        else {
            std::int32_t code = 0;
            QString answer;
            hr = test.target->mhTestLink(test.sourceId, test.vault, code, answer);
            if (SUCCEEDED(hr)) {
                // There are two results here: hr tells whether the call worked, code what the
                // target found. A code of 1 is shown as "0x00000001" and still passes; a negative
                // one fails, with the target's answer as its text.
                if (code != 0)
                    row.errorCode = hex(HRESULT(code));
                row.result = answer;
                return code >= 0;
            }
            if (hr == E_NOINTERFACE)
                text = mirrovaneText(81,
                                     "Failed to get IFVServer2 interface! Make sure the client is properly installed.");
            else
                text = pendingDescription(hr);
        }
    }
    row.errorCode = hex(hr);
    // If neither the preparation nor the error information gave a text, the general text for the
    // code is used.
    row.result = text.isEmpty() ? ErrCode(hr).moGetText() : text;
    return false;
}

CTestConnectionsDlg::CTestConnectionsDlg(VaultInfo *vault, const std::vector<ConnectionTestRow> &rows, QWidget *parent)
    : QDialog(parent)
    , m_vault(vault)
    , m_rows(rows)
{
    setObjectName(QStringLiteral("TestConnectionsDlg"));
    setWindowTitle(QStringLiteral("Test Connections"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("network-workgroup")));
    auto *layout = new QVBoxLayout(this);
    m_list = new QTreeWidget;
    setControlId(m_list, idResultList);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({mirrovaneText(71, "Status"), mirrovaneText(66, "Target Server"),
                             mirrovaneText(67, "Source Server"), mirrovaneText(72, "Result"),
                             mirrovaneText(73, "Error Code")});
    layout->addWidget(m_list, 1);
    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("Save"));
    auto *test = new QPushButton(QStringLiteral("Test"));
    auto *exit = new QPushButton(QStringLiteral("Exit"));
    setControlId(save, idSaveResults);
    setControlId(test, idRunTest);
    setControlId(exit, idExit);
    exit->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(test);
    buttons->addWidget(exit);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { mvOnSave(); });
    connect(test, &QPushButton::clicked, this, [this] { mvOnTest(); });
    connect(exit, &QPushButton::clicked, this, &CTestConnectionsDlg::reject);
    resize(720, 320);
    const int a = 720 / 5;
    for (int c = 0; c < 5; ++c)
        m_list->setColumnWidth(c, a);
    // The rows are the dialog's own copy; whatever status the caller passed is replaced.
    for (ConnectionTestRow &r : m_rows)
        r.status = mirrovaneText(74, "Waiting");
    showRows();
}

CTestConnectionsDlg::~CTestConnectionsDlg()
{
    // Override cursors are stacked, so each one set needs one restore. If the dialog goes during a
    // test, onEnded() will not run for it and the restore happens here.
    if (m_testing && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void CTestConnectionsDlg::reject()
{
    // Exit, Escape and the window's close button all come through here, so the dialog stays open
    // until the test has ended.
    if (!m_testing)
        QDialog::reject();
}

void CTestConnectionsDlg::showRows()
{
    // Items are added as needed and then reused, so an update does not disturb the selection or
    // the scroll position.
    while (m_list->topLevelItemCount() < int(m_rows.size()))
        new QTreeWidgetItem(m_list);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(int(i));
        const ConnectionTestRow &r = m_rows[i];
        item->setText(0, r.status);
        item->setText(1, r.target);
        item->setText(2, r.source);
        item->setText(3, r.result);
        item->setText(4, r.errorCode);
    }
}

void CTestConnectionsDlg::onRowsChanged(const std::vector<ConnectionTestRow> &rows)
{
    m_rows = rows;
    showRows();
}

void CTestConnectionsDlg::onEnded()
{
    // This runs after the last rows have arrived, because queued calls from one thread to the same
    // object keep their order. The cursor test needs m_testing still set, so it is cleared
    // afterwards.
    if (m_testing && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
    m_testing = false;
    setEnabled(true);
}

PreparedTest CTestConnectionsDlg::prepare(const ConnectionTestRow &row)
{
    PreparedTest test;
    test.vault = m_vault ? m_vault->m_vaultName : QString();
    SpMgr *mgr = m_vault ? m_vault->mpoGetSpMgr(0) : nullptr;
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    // The text the database layer recorded is preferred to the general one. The stored code is
    // made a failure in any case, since gbRunPreparedTest() decides by it whether to ask the
    // target.
    auto fail = [&](HRESULT hr, const QString &fallback) {
        const QString own = Sp::moGetLastError();
        test.failure = FAILED(hr) ? hr : E_FAIL;
        test.failureText = own.isEmpty() ? fallback : own;
        return test;
    };
    if (!archive)
        return fail(E_POINTER, mirrovaneText(78, "Failed to get info about target server from database!"));
    SpArchiveServerInfo target;
    HRESULT hr = archive->mhGetServer(row.target, target);
    if (FAILED(hr))
        return fail(hr, mirrovaneText(78, "Failed to get info about target server from database!"));
    long sourceId = 0;
    hr = archive->mhGetArchiveServerID(row.source, sourceId);
    if (FAILED(hr))
        return fail(hr, mirrovaneText(79, "Failed to get ID of source server from database!"));
    test.sourceId = std::int32_t(sourceId);
    // Built ahead because two failures use it: no manager, and a refused connection without a
    // description of its own.
    const QString connectText =
        hs::format(mirrovaneText(80, "Failed to connect to target server using adress %s on port %u from client!"),
                   QString(target.moName), target.mlPort);
    RefPtr<IFVManager> manager = hs::adminServices() ? hs::adminServices()->mpoCreateFVManager() : RefPtr<IFVManager>();
    if (!manager) {
        test.failure = E_FAIL;
        test.failureText = connectText;
        return test;
    }
    QString user, password, domain;
    hr = manager->mhConnect(target.moName, std::int32_t(target.mlPort), user, password, domain, false);
    if (FAILED(hr)) {
        // This error comes from the manager and not from the database layer, so the text is taken
        // from the thread's error information and not through fail().
        const QString own = pendingDescription(hr);
        test.failure = hr;
        test.failureText = own.isEmpty() ? connectText : own;
        return test;
    }
    test.target = manager;
    return test;
}

void CTestConnectionsDlg::mvOnTest()
{
    // A second start during a run would set another cursor and start another worker on the same
    // rows.
    if (m_testing)
        return;
    m_testing = true;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    std::vector<PreparedTest> tests;
    // A row whose preparation fails still gets an entry that carries the failure, so tests and
    // m_rows keep the same indexes. Connecting happens here on the UI thread, row by row, before
    // the worker starts.
    for (ConnectionTestRow &r : m_rows) {
        r.status = mirrovaneText(74, "Waiting");
        r.errorCode.clear();
        r.result.clear();
        tests.push_back(prepare(r));
    }
    showRows();
    // The dialog can be destroyed while calls are still queued; the QPointer is then null and the
    // call does nothing. The calls are posted to the application object, so the worker need not
    // touch the dialog.
    QPointer<CTestConnectionsDlg> self(this);
    // The dialog is read only on the UI thread, where the queued calls run.
    auto publish = [self](std::vector<ConnectionTestRow> rows) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, rows] {
                if (self)
                    self->onRowsChanged(rows);
            },
            Qt::QueuedConnection);
    };
    auto ended = [self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self)
                    self->onEnded();
            },
            Qt::QueuedConnection);
    };
    auto *thread = new TestThread(std::move(tests), m_rows, publish, ended);
    thread->mvStart();
    // The dialog keeps no hold on the thread and does not wait for it; the end is reported only
    // through onEnded().
    thread->mvCloseHandle();
}

void CTestConnectionsDlg::mvOnSave()
{
    QStringList titles;
    for (int c = 0; c < m_list->columnCount(); ++c)
        titles << m_list->headerItem()->text(c).left(255);
    QList<QStringList> rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << m_list->topLevelItem(i)->text(c);
        rows << cells;
    }
    // The text is taken from the list before the file name is asked for, so the file holds what
    // was shown when Save was pressed.
    const QByteArray bytes = goResultCsv(titles, rows);
    const QString file = alertpane::prompter().getSaveFileName(
        this, QString(), QStringLiteral("TestResult.csv"),
        hs::format(QStringLiteral("%s (*.csv)|*.csv||"), mirrovaneText(82, "CSV files")));
    if (file.isEmpty())
        return;
    QFile out(file);
    // A short write counts as a failure, and flush() brings out errors that buffering would
    // otherwise hide, such as a full disk.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush()) {
        alertpane::prompter().messageBox(mirrovaneText(83, "Failed to create file!"), MB_OK | MB_ICONERROR);
        return;
    }
}

} // namespace replication
