// What a dialog shows in its fields, and the user's ways of choosing a popup
// menu's command and pressing OK.

#include "testsupport/dialogfields.h"

#include "controls/blobrichedit.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/categorywizdlg.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/vlistctrlitem.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace hs::test {

namespace {

bool insideCompound(QWidget *w, QWidget *top)
{
    for (QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
        if (qobject_cast<QComboBox *>(p) || qobject_cast<QAbstractSpinBox *>(p))
            return true;
    }
    return false;
}

void rowsOf(QAbstractItemModel *model, const QModelIndex &parent, const QString &key, QStringList &out)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex at = model->index(row, column, parent);
            QString cell = model->data(at, Qt::DisplayRole).toString();
            const QVariant check = model->data(at, Qt::CheckStateRole);
            if (check.isValid())
                cell += QStringLiteral(" [%1]").arg(check.toInt());
            cells << cell;
        }
        out << key + QStringLiteral(" row: ") + cells.join(QStringLiteral(" | "));
        const QModelIndex first = model->index(row, 0, parent);
        if (model->hasChildren(first))
            rowsOf(model, first, key + QStringLiteral(">"), out);
    }
}

// Whether the widget shows when `top` does, or would show with its page: a
// page of a stack of pages (tabs) or one of `pages` counts as shown.
bool shownWithItsPage(QWidget *w, QWidget *top, const QList<QWidget *> &pages)
{
    for (QWidget *p = w; p && p != top; p = p->parentWidget()) {
        if (!p->isHidden() || pages.contains(p) || qobject_cast<QStackedWidget *>(p->parentWidget()))
            continue;
        return false;
    }
    return true;
}

// The fields of `top` (below `top`, outside `skip`), one line each.
void addFields(QWidget *top, const QList<QWidget *> &pages, const QList<QWidget *> &skip, QStringList &out)
{
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (insideCompound(w, top) || !shownWithItsPage(w, top, pages))
            continue;
        bool skipped = false;
        for (QWidget *s : skip)
            skipped = skipped || s == w || s->isAncestorOf(w);
        if (skipped)
            continue;
        const QString key =
            QStringLiteral("%1#%2").arg(QString::fromLatin1(w->metaObject()->className())).arg(controlId(w));
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            out << key + QStringLiteral(": ") + edit->text();
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            out << key + QStringLiteral(": ") + combo->currentText();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (button->isCheckable())
                out << key + QLatin1Char(' ') + button->text() + QStringLiteral(": ")
                        + QString::number(button->isChecked());
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
            out << key + QStringLiteral(": ") + spin->text();
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
            out << key + QStringLiteral(": ") + plain->toPlainText();
        } else if (auto *blob = dynamic_cast<BlobRichEdit *>(w)) {
            // A pattern field: its items by their shown names, in place.
            QString shown = blob->toPlainText();
            for (const BlobItem &item : blob->items())
                shown.replace(shown.indexOf(QChar(QChar::ObjectReplacementCharacter)), 1,
                              QLatin1Char('[') + item.moGetDisplayName() + QLatin1Char(']'));
            out << key + QStringLiteral(": ") + shown;
        } else if (auto *rich = qobject_cast<QTextEdit *>(w)) {
            out << key + QStringLiteral(": ") + rich->toPlainText();
        } else if (auto *list = qobject_cast<VListCtrl *>(w)) {
            // A virtual list: each shown row's cells, with their pictures
            // (a check mark is a picture).
            for (int item = 0; item < list->itemCount(); ++item) {
                VListCtrlItem *row = list->shownRow(item);
                QStringList cells;
                for (int column = 0; row && column < list->columnCount(); ++column) {
                    QString cell;
                    row->mvGetText(column, cell, 260);
                    cells << cell + QStringLiteral(" <%1>").arg(row->miGetImage(column));
                }
                out << key + QStringLiteral(" row: ") + cells.join(QStringLiteral(" | "));
            }
        } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            if (!qobject_cast<QHeaderView *>(w) && view->model())
                rowsOf(view->model(), view->rootIndex(), key, out);
        }
    }
}

} // namespace

QStringList fieldsOf(QWidget *dialog)
{
    QStringList out;
    // A dialog of pages in a band: its own fields, then each page's under
    // the page's title.
    auto *paged = dynamic_cast<CategoryWizDlg *>(dialog);
    QList<QWidget *> pages;
    if (paged) {
        for (const CategoryWizDlg::Page *page : paged->moGetPages())
            if (page->wnd)
                pages << page->wnd;
    }
    addFields(dialog, pages, pages, out);
    if (paged) {
        for (const CategoryWizDlg::Page *page : paged->moGetPages()) {
            if (!page->wnd)
                continue;
            out << QStringLiteral("page ") + page->title;
            addFields(page->wnd, {page->wnd}, {}, out);
        }
    }
    return out;
}

// Runs `open`, which shows a popup menu, and chooses `command` in it as a
// user does (the item made current and Enter pressed); false when the menu
// had no such enabled command (it is closed then).
bool chooseInPopup(const std::function<void()> &open, const QString &command, QStringList *offered)
{
    return chooseInPopup(
        open, [&](const QString &text) { return QString(text).remove(QLatin1Char('&')) == command; }, offered);
}

bool chooseInPopup(const std::function<void()> &open, const std::function<bool(const QString &)> &matches,
                   QStringList *offered)
{
    bool chosen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        QAction *pick = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator() || action->menu())
                continue;
            if (offered)
                *offered << action->text();
            if (!pick && action->isEnabled() && matches(action->text()))
                pick = action;
        }
        if (pick) {
            menu->setActiveAction(pick);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
        chosen = pick != nullptr;
    });
    poll.start();
    open();
    poll.stop();
    QCoreApplication::processEvents();
    return chosen;
}

std::string lines(const QStringList &list) { return list.join(QLatin1Char('\n')).toStdString(); }

// Presses the dialog's OK button as the user does: the button box's OK, else
// the button of id 1, else the default button. False when there is none.
bool pressOk(QDialog &d)
{
    QAbstractButton *ok = nullptr;
    for (QDialogButtonBox *box : d.findChildren<QDialogButtonBox *>())
        if (!ok)
            ok = box->button(QDialogButtonBox::Ok);
    if (!ok)
        ok = findControlAs<QPushButton>(&d, 1);
    for (QPushButton *button : d.findChildren<QPushButton *>())
        if (!ok && button->isDefault())
            ok = button;
    if (!ok)
        return false;
    ok->click();
    return true;
}

} // namespace hs::test
