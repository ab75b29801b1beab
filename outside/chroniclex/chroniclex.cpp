#include "outside/chroniclex/chroniclex.h"

#include "outside/querion/sptasks.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"

#include "platform/systime.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace chroniclex {

int callerCode(int storedKind)
{
    // stored: 1 created, 2 changed, 3 deleted, 4 restored
    // callers: 2 added, 3 modified, 4 deleted (a restore adds the object back)
    static const int kMap[] = {0, 2, 3, 4, 2};
    return storedKind >= 1 && storedKind <= 4 ? kMap[storedKind] : 0;
}

QString kindName(int storedKind, const QStringList &names, const int *codes)
{
    const int code = callerCode(storedKind);
    if (codes && code != 0) {
        for (int i = 0; i < 3 && i < names.size(); ++i) {
            if (codes[i] == code && !names.at(i).isEmpty())
                return names.at(i);
        }
    }
    // A caller that names no kinds gets the dialog's own names.
    const bool named = codes && !names.join(QString()).isEmpty();
    if (!named && code != 0) {
        static const char *const kOwn[] = {"Added", "Modified", "Deleted"};
        return QString::fromLatin1(kOwn[code - 2]);
    }
    return QString::number(storedKind);
}

QList<Row> buildRows(const ChroniclexItem *items, long count, const QString &kindNames, const int *kindCodes,
                     SpMgr *mgr)
{
    QList<Row> rows;
    if (!items || count <= 0)
        return rows;
    const QStringList names = kindNames.split(QLatin1Char('\n'));
    SpUser *users = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    QHash<long, QString> userNames;
    for (long i = 0; i < count; ++i) {
        const ChroniclexItem &item = items[i];
        Row row;
        row.date = item.mdDate;
        row.number = item.mlNumber;
        row.when = QDateTime::fromMSecsSinceEpoch(qint64((item.mdDate - 25569.0) * 86400000.0), Qt::UTC)
                       .toLocalTime()
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        row.object =
            QString::fromUtf16(item.mzName, int(std::find(item.mzName, item.mzName + 256, u'\0') - item.mzName));
        row.kind = kindName(item.mlKind, names, kindCodes);
        row.detail =
            QString::fromUtf16(item.mzText, int(std::find(item.mzText, item.mzText + 256, u'\0') - item.mzText));
        const long uid = item.mlUserID;
        auto it = userNames.constFind(uid);
        if (it == userNames.constEnd()) {
            SpStr name;
            QString shown = QString::number(uid);
            if (users && SUCCEEDED(users->mhGetUserLoginOrFullName(uid, name)) && !QString(name).isEmpty())
                shown = name;
            it = userNames.insert(uid, shown);
        }
        row.user = *it;
        rows.append(row);
    }
    // Entries of the same moment (the dates count milliseconds) come in the
    // reverse order of their numbers, which follow the order of the events.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.date != b.date ? a.date > b.date : a.number > b.number;
    });
    return rows;
}

} // namespace chroniclex

extern "C" __attribute__((visibility("default"))) void
gvChroniclexDlg(const QString &caption, const ChroniclexItem *items, long count, const QString &objectTitle,
                const QString *secondTitle, const QString &kindNames, const int *kindCodes, SpMgr *mgr, QWidget *parent,
                long, const QString &)
{
    const QList<chroniclex::Row> rows = chroniclex::buildRows(items, count, kindNames, kindCodes, mgr);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ChroniclexDlg"));
    dialog.setWindowTitle(caption);
    dialog.setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(&dialog);
    auto *table = new QTreeWidget(&dialog);
    table->setObjectName(QStringLiteral("history"));
    table->setRootIsDecorated(false);
    QStringList headers {QStringLiteral("Date"), objectTitle};
    if (secondTitle && !secondTitle->isEmpty())
        headers << *secondTitle;
    headers << QStringLiteral("Change") << QStringLiteral("User");
    table->setHeaderLabels(headers);
    for (const chroniclex::Row &row : rows) {
        QStringList cells {row.when, row.object};
        if (secondTitle && !secondTitle->isEmpty())
            cells << row.detail;
        cells << row.kind << row.user;
        table->addTopLevelItem(new QTreeWidgetItem(cells));
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(table);
    layout->addWidget(buttons);
    // Every column as wide as its longest text, and the window as wide as
    // the columns, within the screen: no date or name is cut.
    int columnsWidth = 0;
    for (int c = 0; c < headers.size(); ++c) {
        table->resizeColumnToContents(c);
        columnsWidth += table->columnWidth(c);
    }
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int most = screen ? screen->availableGeometry().width() * 9 / 10 : 1200;
    dialog.resize(std::clamp(columnsWidth + 60, 640, std::max(640, most)), 400);
    alertpane::prompter().runModal(dialog);
}

// The system history of a request the data layer filled (tasks, add-ins,
// the whole vault): the request, the second data-access manager, the
// logged-in user, the parent window, two unused numbers and the caption.
extern "C" __attribute__((visibility("default"))) void gvShowChroniclex(const SystemHistory *request, SpMgr *mgr,
                                                                        long userId, QWidget *parent, long, long,
                                                                        const QString &caption)
{
    if (!request)
        return;
    static const int kCodes[] = {2, 3, 4};
    gvChroniclexDlg(caption, request->mpItems, request->mlCount, QStringLiteral("Name"), nullptr,
                    QStringLiteral("Added\nModified\nDeleted"), kCodes, mgr, parent, userId,
                    QStringLiteral("HistorySystem"));
}
