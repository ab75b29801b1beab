#pragma once
// Checks of a dialog's widgets that hold for every dialog.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace hs::test {

// The texts of the labels under `root` that carry a mnemonic ("&Name:")
// but have no buddy to hand it to: Qt shows their "&" as it stands.
inline QStringList mnemonicLabelsWithoutBuddy(const QWidget *root)
{
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        const QString text = label->text();
        bool mnemonic = false;
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != QLatin1Char('&'))
                continue;
            if (text[i + 1] == QLatin1Char('&')) {
                ++i; // "&&" is a plain "&"
                continue;
            }
            mnemonic = true;
        }
        if (mnemonic && label->textFormat() != Qt::RichText && !label->buddy())
            out << text;
    }
    return out;
}

// A text that stands where a real one is missing: only question marks, or
// two of them in a row.
inline bool isPlaceholder(const QString &text)
{
    static const QRegularExpression onlyMarks(QStringLiteral("^\\s*\\?+\\s*$"));
    return onlyMarks.match(text).hasMatch() || text.contains(QLatin1String("??"));
}

// Every text the window shows (or would show, when it is not shown itself): labels, buttons, edits, the headers and the
// first rows of lists and trees that are visible.
inline QStringList shownTexts(QWidget *window)
{
    QStringList texts;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            texts << edit->text();
        else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            QAbstractItemModel *model = view->model();
            if (!model)
                continue;
            for (int c = 0; c < model->columnCount(); ++c) {
                texts << model->headerData(c, Qt::Horizontal).toString();
                for (int r = 0; r < std::min(model->rowCount(), 50); ++r)
                    texts << model->index(r, c).data().toString();
            }
        }
    }
    return texts;
}

// The toolbars' and tool rows' buttons of a window that show a letter where
// a picture belongs, each described for a failure message: a toolbar action
// without a picture (its button shows its text instead), and a push or tool
// button whose whole text is one character ("S", ">", "+"): no button names
// its command with one character, so it stands in for a missing picture.
inline QStringList letterPictures(QWidget *window)
{
    QStringList out;
    for (QToolBar *bar : window->findChildren<QToolBar *>()) {
        if (!bar->isVisibleTo(window))
            continue;
        for (QAction *action : bar->actions()) {
            if (action->isSeparator() || !action->isVisible() || bar->widgetForAction(action) == nullptr)
                continue;
            if (qobject_cast<QToolButton *>(bar->widgetForAction(action)) && action->icon().isNull())
                out << QStringLiteral("toolbar \"%1\": \"%2\" has no picture").arg(bar->windowTitle(), action->text());
        }
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(window)
            || !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)))
            continue;
        if (button->objectName() == QLatin1String("qt_toolbar_ext_button"))
            continue; // the toolbar's own overflow button draws its arrow
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        if (text.trimmed().size() == 1)
            out << QStringLiteral("button \"%1\" shows \"%2\" for a picture").arg(button->objectName(), text.trimmed());
    }
    return out;
}

// The visible controls under `root` that are cut: a label, button, check
// box, radio button, group box title or combo box narrower than its text
// needs, or any control (whatever it shows) that reaches past the left or
// right edge of `clip` (the part of the window the user sees, for example a
// scroll area's viewport). Each entry names the control's class, object
// name and text.
inline QStringList cutControls(QWidget *root, QWidget *clip)
{
    QStringList out;
    const auto describe = [](const QWidget *w, const QString &text, const char *why) {
        return QStringLiteral("%1 \"%2\" (%3): %4")
            .arg(QString::fromLatin1(w->metaObject()->className()), text, w->objectName(), QString::fromLatin1(why));
    };
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        QString text;
        int needed = 0;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            if (!label->wordWrap() && !text.isEmpty())
                needed = label->minimumSizeHint().width();
        } else if (auto *push = qobject_cast<QPushButton *>(w)) {
            // A push button's size hint has a style minimum far above its
            // text: the text and the button's margins must fit.
            text = push->text();
            QString shown = text;
            shown.remove(QLatin1Char('&'));
            if (!shown.isEmpty())
                needed = push->fontMetrics().horizontalAdvance(shown)
                    + push->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push)
                    + (push->icon().isNull() ? 0 : push->iconSize().width());
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
            if (!text.isEmpty())
                needed = button->minimumSizeHint().width();
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            text = group->title();
            if (!text.isEmpty())
                needed = group->minimumSizeHint().width();
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            text = combo->currentText();
            needed = combo->minimumSizeHint().width();
        }
        if (needed > 0 && w->width() < needed) {
            out << describe(w, text, "narrower than its text");
            continue;
        }
        // Only the outermost controls that stick out are named: a control
        // inside one that does is cut with it.
        if (!clip || w->parentWidget() == nullptr)
            continue;
        const QRect inClip(w->mapTo(clip->window(), QPoint(0, 0)) - clip->mapTo(clip->window(), QPoint(0, 0)),
                           w->size());
        const QWidget *parent = w->parentWidget();
        const QRect parentInClip(
            parent->mapTo(clip->window(), QPoint(0, 0)) - clip->mapTo(clip->window(), QPoint(0, 0)), parent->size());
        const bool parentSticksOut = parent != clip && parent != root
            && (parentInClip.left() < 0 || parentInClip.left() + parentInClip.width() > clip->width());
        if (!parentSticksOut && (inClip.left() < 0 || inClip.left() + inClip.width() > clip->width()))
            out << describe(w, text, "reaches past the visible part of the window");
    }
    return out;
}

} // namespace hs::test
