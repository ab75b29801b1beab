/*
 * Builds the archive status page, reads the counts for one archive server at a time and shows them
 * as totals, missing counts and one overall percentage. The constructor lays out the controls,
 * fills the server list and then does the first refresh; later ones come from the Refresh button
 * or from choosing a server. Each refresh goes from mbRefresh to showStatus, which compares the
 * answer with m_last, lets showPair update the controls and m_last, and finally has showProgress
 * work from m_last. That order matters, because the progress figure is computed from the stored
 * counts and not from the answer itself.
 */
#include "modules/replication/storemeter/statusview.h"

#include "modules/replication/storemeter/smcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "platform/hresult_codes.h"
#include "platform/lst.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace storemeter {

namespace {

QLineEdit *figureEdit(int id)
{
    auto *edit = withId(new QLineEdit, id);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaximumWidth(160);
    return edit;
}

// The control's id is also the number of its text, stored under the dialog's own key instead of
// "TS".
QString dialogText(int id, const char *english)
{
    return textOf("Storemeter", std::uint32_t(id), english, "StoremeterPropDlg");
}

} // namespace

QString goMissingText(long missing, long total)
{
    // A total of zero gives a share of 0 and avoids the division. For 12 missing of 350 the share
    // is 3.43, shown as "12 (3.4%)".
    const double share = total != 0 ? double(missing) / double(total) * 100.0 : 0.0;
    // Only an exact zero takes the short form: 1 missing of 10000 is 0.01 percent and reads "1
    // (0.0%)".
    if (share == 0.0)
        return QStringLiteral("%1 (0%)").arg(missing);
    return QStringLiteral("%1 (%2%)").arg(missing).arg(share, 0, 'f', 1);
}

// Adds up all three kinds of files, so a kind with many files weighs more than one with few. The
// sums are made in double, which keeps them clear of overflow in long.
int giReplicatedPercent(const SpArchive::Storemeter &f)
{
    const double missing = double(f.mlExistingMissing) + double(f.mlDeletedMissing) + double(f.mlSystemMissing);
    const double total = double(f.mlExisting) + double(f.mlDeleted) + double(f.mlSystem);
    // Answered before the division, so a vault with no files at all counts as 100.
    if (missing == 0.0)
        return 100;
    // Adding 0.5 before the cut to int rounds to the nearest percent: 30 missing of 200 gives 85,
    // and 1 missing of 1000 gives 100 although a file is still lacking. The clamp keeps the result
    // at 0 when more files are missing than the total counts.
    return std::clamp(int((1.0 - missing / total) * 100.0 + 0.5), 0, 100);
}

StoremeterPropDlg::StoremeterPropDlg(VaultInfo *vault, QWidget *parent) : QWidget(parent), m_vault(vault)
{
    // No real count is -1, so the first refresh finds every figure changed and writes it, even
    // when all the counts are 0.
    m_last.fill(-1);
    setObjectName(QStringLiteral("StoremeterPropDlg"));
    // A child widget does not paint its own window colour unless this is set, so the white palette
    // below depends on it.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(45, 45, 45, 20);
    auto *top = new QGridLayout;
    top->addWidget(withId(new QLabel(dialogText(idServerLabel, "Archive server:")), idServerLabel), 0, 0);
    m_servers = withId(new QComboBox, idServerList);
    m_servers->setMinimumWidth(200);
    top->addWidget(m_servers, 0, 1, Qt::AlignLeft);
    top->addWidget(
        withId(new QLabel(dialogText(idReplicatedLabel, "The file vault is replicated:")), idReplicatedLabel), 1, 0);
    m_replicated = withId(new QLineEdit, idReplicated);
    m_replicated->setReadOnly(true);
    m_replicated->setMaximumWidth(100);
    top->addWidget(m_replicated, 1, 1, Qt::AlignLeft);
    top->setColumnStretch(2, 1);
    layout->addLayout(top);
    layout->addSpacing(24);

    m_progressLabel = withId(new QLabel, idProgressLabel);
    layout->addWidget(m_progressLabel);
    m_progress = withId(new QProgressBar, idProgress);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(640);
    layout->addWidget(m_progress);
    layout->addSpacing(30);

    auto *grid = new QGridLayout;
    grid->addWidget(withId(new QLabel(dialogText(idExistingHead, "Existing files")), idExistingHead), 0, 1,
                    Qt::AlignCenter);
    grid->addWidget(withId(new QLabel(dialogText(idDeletedHead, "Deleted files")), idDeletedHead), 0, 2,
                    Qt::AlignCenter);
    grid->addWidget(withId(new QLabel(dialogText(idSystemHead, "System files")), idSystemHead), 0, 3, Qt::AlignCenter);
    grid->addWidget(withId(new QLabel(dialogText(idTotalsHead, "Total number of files")), idTotalsHead), 1, 0);
    auto *missingHead = withId(
        new QLabel(dialogText(idMissingHead, "Number of files not yet replicated to this server")), idMissingHead);
    missingHead->setWordWrap(true);
    grid->addWidget(missingHead, 2, 0);
    // Totals come first, then the missing counts, each in the column order existing, deleted,
    // system. showStatus relies on this: the missing edit of a kind lies three places after its
    // total.
    const int ids[6] = {idExistingTotal,   idDeletedTotal,   idSystemTotal,
                        idExistingMissing, idDeletedMissing, idSystemMissing};
    for (int i = 0; i < 6; ++i) {
        m_edits[i] = figureEdit(ids[i]);
        // Row 0 and column 0 hold the headings, hence the added 1. For i = 4, the missing deleted
        // files, this gives row 2, column 2.
        grid->addWidget(m_edits[i], 1 + i / 3, 1 + i % 3);
    }
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);
    layout->addSpacing(24);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *refresh = withId(new QPushButton(dialogText(idRefresh, "Refresh")), idRefresh);
    auto *help = withId(new QPushButton(dialogText(idHelp, "Help")), idHelp);
    buttons->addWidget(refresh);
    buttons->addWidget(help);
    buttons->addSpacing(200);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(refresh, &QPushButton::clicked, this, [this] { mbRefresh(); });
    connect(help, &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("StoremeterPropDlg"), QStringLiteral("Storemeter"));
    });

    SectionScope section;
    // Must come before the refresh at the end, which asks for the server id chosen here.
    fillServers();
    m_progressLabel->setText(text(24, "Files fully replicated to this server... "));
    // The activated signal comes only from a choice by the user, so selecting an entry in code
    // starts no query.
    connect(m_servers, &QComboBox::activated, this, [this](int index) {
        m_serverId = long(m_servers->itemData(index).toLongLong());
        mbRefresh();
    });
    mbRefresh();
}

// Fills the list and picks its first server. If the list cannot be read, the user gets a message
// and the view goes on with no servers.
void StoremeterPropDlg::fillServers()
{
    SpMgr *mgr = m_vault ? m_vault->mpoGetSpMgr(0) : nullptr;
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    AutoLst<SpArchiveServerInfo> servers;
    const HRESULT hr = archive ? archive->mhGetServerList(servers, -1) : E_POINTER;
    if (FAILED(hr))
        alertpane::prompter().messageBox(QStringLiteral("Error retrieving archive server list from the database.\n")
                                             + ErrCode(hr).moGetText(),
                                         MB_OK, QString(), this);
    // Two or more servers count as replicated; a single server, or a list that could not be read,
    // gives "No".
    m_replicated->setText(servers.GetCount() >= 2 ? text(3, "Yes") : text(4, "No"));
    // The list is sorted by name; each item carries its server's id.
    QList<QPair<QString, long>> items;
    for (LstPos p = servers.GetHeadPosition(); p;) {
        const SpArchiveServerInfo *s = servers.GetNext(p);
        items.append({s->moName, s->mlID});
    }
    // Names are compared without regard to case, and servers whose names are equal that way keep
    // the order in which they were read.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    // The id travels as qlonglong because QVariant has no constructor for long; readers convert it
    // back.
    for (const auto &item : std::as_const(items))
        m_servers->addItem(item.first, qlonglong(item.second));
    m_servers->setCurrentIndex(m_servers->count() > 0 ? 0 : -1);
    // With no servers the id becomes -1, and a refresh still asks with it.
    m_serverId = m_servers->count() > 0 ? long(m_servers->itemData(0).toLongLong()) : -1;
}

bool StoremeterPropDlg::mbRefresh()
{
    SectionScope section;
    SpMgr *mgr = m_vault ? m_vault->mpoGetSpMgr(0) : nullptr;
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    SpArchive::Storemeter figures;
    // A missing vault, manager or archive object is reported as E_POINTER and takes the same path
    // as a failed query.
    const HRESULT hr = archive ? archive->mhGetReplStatus(m_serverId, figures) : E_POINTER;
    if (FAILED(hr)) {
        alertpane::prompter().messageBox(ErrCode(hr).moGetText(), MB_OK, QString(), this);
        // Drops whatever the failed call may have left in the figures, so that the previous
        // server's counts do not stay on screen either.
        figures = SpArchive::Storemeter();
    }
    showStatus(figures);
    return SUCCEEDED(hr);
}

void StoremeterPropDlg::showStatus(const SpArchive::Storemeter &f)
{
    // The order is total then missing for each kind and must match the m_last indexes used below.
    // It differs from the order of m_edits.
    const std::array<long, 6> now = {f.mlExisting,       f.mlExistingMissing, f.mlDeleted,
                                     f.mlDeletedMissing, f.mlSystem,          f.mlSystemMissing};
    if (now == m_last)
        return;
    showPair(f.mlExisting, f.mlExistingMissing, m_last[0], m_last[1], m_edits[0], m_edits[3]);
    showPair(f.mlDeleted, f.mlDeletedMissing, m_last[2], m_last[3], m_edits[1], m_edits[4]);
    showPair(f.mlSystem, f.mlSystemMissing, m_last[4], m_last[5], m_edits[2], m_edits[5]);
    showProgress();
}

// lastTotal and lastMissing refer to entries of m_last, so both are updated only after the
// comparisons have used them.
void StoremeterPropDlg::showPair(long total, long missing, long &lastTotal, long &lastMissing, QLineEdit *totalEdit,
                                 QLineEdit *missingEdit)
{
    if (total != lastTotal) {
        totalEdit->setText(QString::number(total));
        ++m_writes;
    }
    // The text contains a percentage, so a new total alone also changes it: 12 missing reads "12
    // (12.0%)" of 100 but "12 (6.0%)" of 200.
    if (missing != lastMissing || total != lastTotal) {
        missingEdit->setText(goMissingText(missing, total));
        ++m_writes;
    }
    lastTotal = total;
    lastMissing = missing;
}

void StoremeterPropDlg::showProgress()
{
    // Turns m_last back into a figures record, which is right only once showPair has stored all
    // three pairs.
    SpArchive::Storemeter f;
    f.mlExisting = m_last[0];
    f.mlExistingMissing = m_last[1];
    f.mlDeleted = m_last[2];
    f.mlDeletedMissing = m_last[3];
    f.mlSystem = m_last[4];
    f.mlSystemMissing = m_last[5];
    const int percent = giReplicatedPercent(f);
    m_progressLabel->setText(text(24, "Files fully replicated to this server... ") + QString::number(percent)
                             + QLatin1Char('%'));
    m_progress->setValue(percent);
}

} // namespace storemeter
