#include "shared/ui/pasteguard.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace hs::ui {

namespace {

// The editable text box an event goes to: the box itself (keys) or its
// viewport (mouse buttons).
QWidget *editableTextBox(QObject *target)
{
    auto *widget = qobject_cast<QWidget *>(target);
    if (!widget)
        return nullptr;
    for (QWidget *candidate : {widget, widget->parentWidget()}) {
        if (auto *plain = qobject_cast<QPlainTextEdit *>(candidate))
            return plain->isReadOnly() ? nullptr : plain;
        if (auto *rich = qobject_cast<QTextEdit *>(candidate))
            return rich->isReadOnly() ? nullptr : rich;
    }
    return nullptr;
}

// True when the clipboard of the mode holds something a paste could insert.
// Data that lists no format (the owner has gone) is the case the text
// control cannot take.
bool clipboardHasData(QClipboard::Mode mode)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    const QMimeData *data = clipboard->mimeData(mode);
    return data && !data->formats().isEmpty();
}

class PasteGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->matches(QKeySequence::Paste) && editableTextBox(watched)
                && !clipboardHasData(QClipboard::Clipboard)) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QClipboard *clipboard = QGuiApplication::clipboard();
            if (mouse->button() == Qt::MiddleButton && clipboard && clipboard->supportsSelection()
                && editableTextBox(watched) && !clipboardHasData(QClipboard::Selection)) {
                event->accept();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installPasteGuard()
{
    static QPointer<QObject> installed;
    if (installed || !qApp)
        return;
    installed = new PasteGuard(qApp);
    qApp->installEventFilter(installed);
}

} // namespace hs::ui
