// The support-information wizard: two pages (what to collect, where to save
// it), then the archive is written and the outcome told.

#include "outside/helpwright/helpwright.h"
#include "outside/helpwright/supportwizard.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "shared/infra/errlog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWizardPage>

namespace helpwright {

namespace {

// Runs the support dialog from its first page to the saved archive. runSupportWizard shows the
// wizard through the prompter, reads the answers with choice(), and passes them through
// checkedTarget, collect and packTarGz before writing the bytes. The path field is shared: the
// wizard fills and reads it, while the second page, TargetPage, borrows the pointer to check it.
// Cancelling, an unusable target or a failed save gives false; a source that had to be left out
// only adds a note.
class TargetPage : public QWizardPage
{
public:
    explicit TargetPage(QLineEdit *path) : m_path(path) {}
    // QWizard calls this before it leaves the page or finishes; false keeps the page open so the
    // path can be corrected. The normalized path is not written back to the field, so
    // runSupportWizard has to work it out again.
    bool validatePage() override
    {
        QString reason;
        if (checkedTarget(m_path->text(), &reason).isEmpty()) {
            alertpane::prompter().messageBox(reason, MB_OK | MB_ICONWARNING, QString(), this);
            return false;
        }
        return true;
    }

private:
    QLineEdit *m_path;
};

} // namespace

SupportWizard::SupportWizard(const VaultFacts *vault, const QString &logName, QWidget *parent) : QWizard(parent)
{
    setObjectName(QStringLiteral("SupportWizard"));
    setWindowTitle(text(1, "Collect Support Information"));
    setWizardStyle(QWizard::ClassicStyle);

    auto *what = new QWizardPage;
    what->setTitle(text(2, "What to collect"));
    what->setSubTitle(text(21,
                           "The files chosen here are packed into one archive for the support team. No "
                           "password is collected."));
    auto *whatLayout = new QVBoxLayout(what);
    m_local = new QCheckBox(text(3, "The program's local log"));
    m_server = new QCheckBox(logName.isEmpty() ? text(4, "The archive server's log")
                                               : text(5, "The archive server's log (%1)").arg(logName));
    m_vault = new QCheckBox(vault ? text(6, "A description of the file vault %1").arg(vault->vaultName)
                                  : text(7, "A description of the file vault"));
    // Ticks all three boxes first; the lines after the loop then untick and disable those whose
    // source is absent, so they must stay after it.
    for (auto [box, id] : {std::pair {m_local, idLocalLog}, {m_server, idServerLog}, {m_vault, idVaultFacts}}) {
        box->setChecked(true);
        setControlId(box, id);
        whatLayout->addWidget(box);
    }
    m_server->setEnabled(!logName.isEmpty());
    m_server->setChecked(!logName.isEmpty());
    m_vault->setEnabled(vault != nullptr);
    m_vault->setChecked(vault != nullptr);
    whatLayout->addStretch();
    addPage(what);

    m_path = new QLineEdit;
    setControlId(m_path, idTarget);
    auto *where = new TargetPage(m_path);
    where->setTitle(text(8, "Where to save it"));
    where->setSubTitle(text(9, "The archive (.tar.gz) is written when you click Finish."));
    auto *whereLayout = new QVBoxLayout(where);
    whereLayout->addWidget(new QLabel(text(10, "Archive file:")));
    auto *row = new QHBoxLayout;
    row->addWidget(m_path, 1);
    auto *browse = new QPushButton(text(11, "Browse..."));
    setControlId(browse, idBrowse);
    row->addWidget(browse);
    // Adding the row to the page's layout makes the page the parent of the path field and the
    // button, which had none until now.
    whereLayout->addLayout(row);
    whereLayout->addStretch();
    addPage(where);

    QString base = vault ? vault->vaultName : QString();
    // Makes the vault name fit for a file name: "Main Vault/2" becomes "Main_Vault_2". Letters of
    // other alphabets stay, since isLetterOrNumber covers Unicode. Writing through the reference
    // detaches the string, so the caller's vaultName keeps its text.
    for (QChar &c : base)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    m_path->setText(
        QDir::home().filePath(QStringLiteral("support-%1%2.tar.gz")
                                  .arg(base.isEmpty() ? QString() : base + QLatin1Char('-'),
                                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")))));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = alertpane::prompter().getSaveFileName(
            this, text(12, "Save Support Information"), m_path->text(),
            QStringLiteral("Compressed archives (*.tar.gz)|*.tar.gz|All Files (*.*)|*.*||"));
        if (!path.isEmpty())
            m_path->setText(path);
    });
    resize(520, 360);
}

// A disabled box counts as not chosen. As the vault box is enabled only for a non-null vault,
// vaultFacts being true implies there is one to describe. The target is the raw text of the field.
Choice SupportWizard::choice() const
{
    Choice c;
    c.localLog = m_local->isChecked();
    c.serverLog = m_server->isEnabled() && m_server->isChecked();
    c.vaultFacts = m_vault->isEnabled() && m_vault->isChecked();
    c.target = m_path->text();
    return c;
}

bool runSupportWizard(const VaultFacts *vault, LogSource *log, QWidget *window, const QString &localLogPath)
{
    SupportWizard wizard(vault, log ? log->name() : QString(), window);
    if (alertpane::prompter().runModal(wizard) != QDialog::Accepted)
        return false;
    const Choice choice = wizard.choice();
    QString reason;
    // Repeats the page's check to get the absolute path with its ending, and because the folder
    // may have gone since.
    const QString target = checkedTarget(choice.target, &reason);
    if (target.isEmpty()) {
        alertpane::prompter().messageBox(reason, MB_OK | MB_ICONWARNING, QString(), window);
        return false;
    }
    QStringList notes;
    const QList<Entry> entries = collect(choice, vault, log, localLogPath, &notes);
    QString error;
    const QByteArray archive = packTarGz(entries, QDateTime::currentSecsSinceEpoch(), &error);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure before
    // that leaves an existing archive as it was. The tests stop at the first failure; an empty
    // archive means packing failed, and then its reason is shown instead of the file's.
    QSaveFile file(target);
    if (archive.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size()
        || !file.commit()) {
        alertpane::prompter().messageBox(
            text(13, "The support information could not be saved to %1.\n%2")
                .arg(QDir::toNativeSeparators(target), error.isEmpty() ? file.errorString() : error),
            MB_OK | MB_ICONERROR, QString(), window);
        return false;
    }
    QString message = text(14, "The support information was saved to %1.").arg(QDir::toNativeSeparators(target));
    if (!notes.isEmpty())
        message += QStringLiteral("\n\n") + notes.join(QLatin1Char('\n'));
    alertpane::prompter().messageBox(message, MB_OK | (notes.isEmpty() ? MB_ICONINFORMATION : MB_ICONWARNING),
                                     QString(), window);
    return true;
}

// An empty result is allowed: collect treats it like an unreadable log and adds a note.
QString localLogPath()
{
    ErrLog &log = gErrLog();
    log.mvPrepare(nullptr);
    return log.logPath();
}

} // namespace helpwright
