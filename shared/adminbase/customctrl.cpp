/*
 * Lets helper objects take part in a dialog's events without a subclass of the dialog. One shared
 * event filter keeps a record per parent window with the list of its attached controls. The first
 * attach creates the record, a destroyed control leaves every list, and a destroyed parent drops
 * its record. DeviderLine builds on this: it must be bound to a placeholder first and then
 * initialised, after which each paint event of the dialog draws the line.
 */
#include "shared/adminbase/customctrl.h"

#include "controls/dpihelper.h"
#include "outside/wordhall/controlid.h"

#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QWidget>

namespace {

// The shared hook of every parent that has custom controls.
class CustomCtrlHook : public QObject
{
public:
    struct Record
    {
        QList<CustomCtrl *> ctrls; // not owned: they belong to the dialog object
    };

    static CustomCtrlHook &instance()
    {
        static CustomCtrlHook hook;
        return hook;
    }

    Record *find(const QObject *parent) const { return m_records.value(parent, nullptr); }
    int count() const { return int(m_records.size()); }

    // Call this only after find returned null, because insert would replace an existing record
    // together with its list of controls.
    Record *hook(QWidget *parent)
    {
        auto *record = new Record;
        m_records.insert(parent, record);
        parent->installEventFilter(this);
        // The record lives as long as the parent window.
        QObject::connect(parent, &QObject::destroyed, this, [this](QObject *gone) { unhook(gone); });
        return record;
    }

    // Searches every record instead of using the control's parent pointer, which is already null
    // once the parent is gone.
    void remove(CustomCtrl *ctrl)
    {
        for (Record *record : std::as_const(m_records))
            record->ctrls.removeAll(ctrl);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Record *record = find(watched);
        if (!record || !watched->isWidgetType())
            return false;
        auto *parent = static_cast<QWidget *>(watched);
        bool handled = false;
        std::intptr_t result = 0;
        const QList<CustomCtrl *> ctrls = record->ctrls; // a control may leave while it is asked
        // The loop goes on after a control answers true, so two DeviderLine objects on one dialog
        // both paint in the same paint event.
        for (CustomCtrl *ctrl : ctrls) {
            std::intptr_t out = 0;
            if (ctrl->mbOnParentMessage(parent, event, out)) {
                handled = true;
                result = out;
            }
        }
        Q_UNUSED(result);
        return handled;
    }

private:
    // Deletes only the record. The parent is already being destroyed here, so it serves as a
    // lookup key and nothing else.
    void unhook(QObject *parent) { delete m_records.take(parent); }

    QHash<const QObject *, Record *> m_records;
};

} // namespace

CustomCtrl::CustomCtrl() = default;

CustomCtrl::~CustomCtrl() { CustomCtrlHook::instance().remove(this); }

bool CustomCtrl::mbOnParentMessage(QWidget *, QEvent *, std::intptr_t &) { return false; }

bool CustomCtrl::mbOnAttach(QWidget *, unsigned) { return true; }

bool CustomCtrl::mbAttach(QWidget *parent, unsigned id)
{
    m_parent = parent;
    m_id = id;
    QWidget *ctrl = parent ? findControl(parent, int(id)) : nullptr;
    // A dialog can carry an id of its own, as CDllDlg does with its template number, so a hit on
    // the parent itself counts as not found.
    if (!ctrl || ctrl == parent)
        return false;
    m_ctrl = ctrl;
    // mapTo also works for a control nested in inner containers, where its own position would be
    // relative to the container. The rectangle is not updated when the control moves later.
    m_rect = QRect(ctrl->mapTo(parent, QPoint(0, 0)), ctrl->size());

    CustomCtrlHook &hook = CustomCtrlHook::instance();
    CustomCtrlHook::Record *record = hook.find(parent);
    if (!record)
        record = hook.hook(parent);
    // Attaching twice to the same parent keeps one entry, so each event is offered to the control
    // once.
    if (!record->ctrls.contains(this))
        record->ctrls.append(this);
    return mbOnAttach(parent, id);
}

bool CustomCtrl::sbIsHooked(const QWidget *parent) { return CustomCtrlHook::instance().find(parent) != nullptr; }

int CustomCtrl::snHookedCount() { return CustomCtrlHook::instance().count(); }

bool DeviderLine::mbBindCtrl(QWidget *dialog, unsigned id)
{
    QWidget *ctrl = dialog ? findControl(dialog, int(id)) : nullptr;
    if (!ctrl || ctrl == dialog)
        return false;
    m_ctrl = ctrl;
    m_parent = dialog;
    m_id = id;
    return true;
}

bool DeviderLine::mvInitialize()
{
    QWidget *ctrl = m_ctrl;
    QWidget *parent = m_parent;
    if (!ctrl || !parent)
        return false;
    // A placeholder at (10, 40) that is 200 wide gives left 10, top 40 and right 210, so the line
    // covers columns 10 to 209 in rows 40 and 41.
    const QPoint topLeft = ctrl->mapTo(parent, QPoint(0, 0));
    m_left = topLeft.x();
    m_top = topLeft.y();
    m_right = topLeft.x() + ctrl->width();
    // Hidden but not deleted, because mbAttach looks the placeholder up again by its id.
    ctrl->setVisible(false);
    return mbAttach(parent, m_id);
}

bool DeviderLine::mbOnParentMessage(QWidget *parent, QEvent *event, std::intptr_t &result)
{
    if (event->type() != QEvent::Paint)
        return false;
    {
        QPainter painter(parent);
        const QPalette &pal = parent->palette();
        // Right is exclusive: the line covers left .. right - 1.
        painter.setPen(QPen(pal.color(QPalette::Dark), 1));
        painter.drawLine(m_left, m_top, m_right - 1, m_top);
        painter.setPen(QPen(pal.color(QPalette::Midlight), 1));
        painter.drawLine(m_left, m_top + 1, m_right - 1, m_top + 1);
    }
    result = 0;
    return true;
}

int goGetSegoeUiLogFont(QFont &out)
{
    // The sign marks a character height and is kept in the return value, while QFont needs a
    // positive pixel size: a scaled height of -24 sets 24 pixels and returns -24.
    const int height = CDPIHelper::get()->scaleY(-16);
    out = QFont();
    out.setFamily(QStringLiteral("Segoe UI"));
    out.setPixelSize(qAbs(height));
    out.setWeight(QFont::Normal);
    out.setStyleStrategy(QFont::PreferAntialias);
    return height;
}

void gvMoveWindowToCursor(QWidget *window)
{
    if (window)
        window->move(QCursor::pos());
}
