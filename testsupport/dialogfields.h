#pragma once
// What a dialog or page shows in its fields, read the same way for every
// dialog, so that a test can set every field through the dialog's controls,
// save, open the object again and compare; and the user's ways of choosing a
// popup menu's command and pressing OK.

#include "controls/blobrichedit.h"
#include "outside/wordhall/controlid.h"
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
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <string>

namespace hs::test {

inline bool insideCompound(QWidget *w, QWidget *top)
{
    for (QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
        if (qobject_cast<QComboBox *>(p) || qobject_cast<QAbstractSpinBox *>(p))
            return true;
    }
    return false;
}

inline void rowsOf(QAbstractItemModel *model, const QModelIndex &parent, const QString &key, QStringList &out)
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

// Every value the dialog shows in a field, one line each, in the order the
// fields were made: edits, boxes, check and option buttons, spin boxes, text
// areas and the rows of lists, trees and grids.
inline QStringList fieldsOf(QWidget *dialog)
{
    QStringList out;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (insideCompound(w, dialog) || !w->isVisibleTo(dialog))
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
    return out;
}

// Runs `open`, which shows a popup menu, and chooses `command` in it as a
// user does (the item made current and Enter pressed); false when the menu
// had no such enabled command (it is closed then).
inline bool chooseInPopup(const std::function<void()> &open, const QString &command, QStringList *offered = nullptr)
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
            if (!pick && action->isEnabled() && action->text().remove(QLatin1Char('&')) == command)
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

inline std::string lines(const QStringList &list) { return list.join(QLatin1Char('\n')).toStdString(); }

// Presses the dialog's OK button as the user does: the button box's OK, else
// the button of id 1, else the default button. False when there is none.
inline bool pressOk(QDialog &d)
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
