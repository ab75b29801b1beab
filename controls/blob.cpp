#include "controls/blob.h"

#include "controls/blobrichedit.h"
#include "outside/wordhall/controlid.h"

#include <QDate>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QWidget>

extern char **environ;

// The inner state of a Blob: the control, its flags and the listeners.
class BlobGuts : public BlobRichEditCallback
{
public:
    BlobGuts(Blob *owner, long flags) : m_owner(owner), m_control(new BlobRichEditSN), m_flags(flags)
    {
        m_control->setChangeListener(this);
        if (m_flags & Blob::BuiltInPatterns)
            m_control->patterns().addBuiltIns(QDate::currentDate());
    }

    ~BlobGuts() override
    {
        // The dialog may have deleted the control with itself already.
        delete m_control.data();
    }

    void mvOnRichEditChanged() override
    {
        // A listener may register another one while it is told.
        const QList<BlobCallback *> listeners = m_listeners;
        for (BlobCallback *listener : listeners)
            listener->mvOnBlobChanged(*m_owner);
    }

    BlobRichEditSN *control() const { return m_control.data(); }

    Blob *m_owner;
    QPointer<BlobRichEditSN> m_control;
    bool m_setUp = false;
    long m_flags;
    QList<BlobCallback *> m_listeners; // not owned
};

BlobCallback::~BlobCallback() = default;

Blob::Blob(long flags) : m_guts(new BlobGuts(this, flags)) {}

Blob::~Blob() { delete m_guts; }

void Blob::mvDDX_Control(QWidget *dialog, int id, bool saving)
{
    BlobRichEditSN *control = m_guts->control();
    if (!control || !dialog)
        return;
    if (controlId(control) != id || control->parentWidget() == nullptr) {
        QWidget *placeholder = findControl(dialog, id);
        if (placeholder && placeholder != control) {
            QWidget *host = placeholder->parentWidget() ? placeholder->parentWidget() : dialog;
            control->setParent(host);
            bool replaced = false;
            if (QLayout *layout = host->layout()) {
                // The layout hands back the placeholder's item; it is ours to delete.
                if (QLayoutItem *old = layout->replaceWidget(placeholder, control)) {
                    delete old;
                    replaced = true;
                }
            }
            if (!replaced)
                control->setGeometry(placeholder->geometry());
            control->setTabOrder(placeholder, control);
            // A caption whose mnemonic went to the placeholder now hands it
            // to the control.
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->buddy() == placeholder)
                    label->setBuddy(control);
            }
            setControlId(placeholder, 0);
            placeholder->hide();
            control->show();
        } else if (!control->parentWidget()) {
            control->setParent(dialog);
            control->show();
        }
        setControlId(control, id);
    }
    if (!saving && !m_guts->m_setUp) {
        control->mvSetUp((m_guts->m_flags & ClickableItems) != 0);
        m_guts->m_setUp = true;
    }
}

void Blob::mvRegisterCallback(BlobCallback *callback)
{
    if (callback)
        m_guts->m_listeners.append(callback);
}

void Blob::mvSetText(const QString &text)
{
    if (BlobRichEditSN *control = m_guts->control())
        control->setStoredText(text);
}

void Blob::mvLimitText(int characters)
{
    if (BlobRichEditSN *control = m_guts->control())
        control->setCharacterLimit(characters);
}

QString Blob::moGetText() const
{
    const BlobRichEditSN *control = m_guts->control();
    return control ? control->storedText() : QString();
}

QString Blob::moGetExample() const
{
    const BlobRichEditSN *control = m_guts->control();
    return control ? control->exampleOf(control->storedText()) : QString();
}

void Blob::mvAddPattern(const QString &pattern, bool caseInsensitive, const QString &displayName,
                        const QString &example, const QString &menuText)
{
    if (BlobRichEditSN *control = m_guts->control())
        control->patterns().add(pattern, caseInsensitive, displayName, example, menuText);
}

void Blob::mvAddEnvironmentVariablePatterns(const QString &menuPath, const QString &patternFormat,
                                            const QString &nameFormat, bool caseInsensitive)
{
    BlobRichEditSN *control = m_guts->control();
    if (!control)
        return;
    // The process environment as it stands, entries in their own order.
    QStringList entries;
    for (char **entry = environ; entry && *entry; ++entry)
        entries.append(QString::fromLocal8Bit(*entry));
    control->patterns().addEnvironmentVariables(entries, menuPath, patternFormat, nameFormat, caseInsensitive);
}

void Blob::mvClearPatterns()
{
    if (BlobRichEditSN *control = m_guts->control())
        control->patterns().clear();
}

bool Blob::mbShowMenu(unsigned buttonId, BlobParentMenu *parent)
{
    BlobRichEditSN *control = m_guts->control();
    if (!control || !control->parentWidget())
        return false;
    // The button of the control's own dialog: the nearest enclosing widget
    // that holds an item with the id, so that a page's button wins over a
    // hidden sibling page's button of the same id in the same window.
    QWidget *button = nullptr;
    for (QWidget *dialog = control->parentWidget(); dialog && !button; dialog = dialog->parentWidget()) {
        button = findControl(dialog, int(buttonId));
        if (dialog->isWindow())
            break;
    }
    if (!button)
        return false;
    return control->mbRunMenu(button->mapToGlobal(QPoint(0, 0)), parent);
}

QTextEdit &Blob::mroGetCtrl() { return *m_guts->control(); }

Blob::operator QWidget *() { return m_guts->control(); }

void Blob::setMenuTracker(std::function<QAction *(QMenu &, const QPoint &)> tracker)
{
    BlobRichEdit::setMenuTracker(std::move(tracker));
}

void Blob::resetMenuTracker() { BlobRichEdit::resetMenuTracker(); }
