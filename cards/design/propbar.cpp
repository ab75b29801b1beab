/*
 * Builds the dock that edits the selected card control, together with the base, text and frame
 * pages. A card view calls the hooks set in mvAttach; the bar then picks a page by control type,
 * loads it with mbUpdateData(false) and shows it. Pages keep no control pointer: they ask the bar
 * for its current one, so the bar sets m_ctrlView before a page loads. User edits in the pages
 * defined here go straight into the control and mark its document modified, while a raised
 * mlModifyDisabled counter keeps loading from counting as an edit. When another card view takes
 * over, the state of a control's page is stored in m_saved under the old view and written back on
 * return.
 */
#include "cards/design/propbar.h"

#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/propcard.h"
#include "cards/design/propimage.h"
#include "cards/design/propvalue.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Dialog ids of the pages, in the bar's order.
enum : int {
    // The ids double as lookup keys: mpoFindPage returns the first page with a given id and
    // mvInstallPage replaces the page that has it, so two pages must not share one.
    kPropCheck = 182,
    kPropEdit = 131,
    kPropSearchEdit = 32832,
    kPropFrame = 177,
    kPropImage = 181,
    kPropList = 183,
    kPropTab = 180,
    kPropText = 178,
    kPropButton = 179,
    kPropDatePicker = 184,
    kPropCard = 185,
    kPropEmpty = 186,
};

} // namespace

// ---- base page ----------------------------------------------------------

PropVanilla::PropVanilla(int templateId, const QString &name) : m_templateId(templateId)
{
    // PropEmpty, PropGeneric and PropText pass this name on to mbInitStrWnd as the last step of
    // their constructors, when their controls exist.
    setObjectName(name);
    setControlId(this, templateId);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(6, 6, 6, 6);
}

PropVanilla::~PropVanilla() = default;

// Calling this on each show is harmless: Qt keeps one entry per filter object, so a repeated
// install only moves the page to the front of the control's filters and a click is still reported
// once.
void PropVanilla::mvWatchControls()
{
    // Clicks and Tab inside a group reach the page as well: every control
    // of the page, however deep, is watched.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

// Qt sends this event for direct children only. Controls nested in a group box are covered by
// mvWatchControls, or by an explicit install as in mvAddTooltip.
void PropVanilla::childEvent(QChildEvent *event)
{
    // Every control of the page reports clicks and Tab so that the undo
    // stack records the state before the next edit.
    if (event->added())
        if (auto *w = qobject_cast<QWidget *>(event->child()))
            w->installEventFilter(this);
    QWidget::childEvent(event);
}

// Sets m_title and m_body. On a page that never calls this both stay null, which is why the load
// code and the change handlers test them first.
void PropVanilla::mvAddTooltip()
{
    auto *group = withId(new QGroupBox(QStringLiteral("Tooltip"), this), IDC_TOOLTIP_GROUP);
    auto *form = new QFormLayout(group);
    m_title = withId(new QLineEdit(group), IDC_TOOLTIP_TITLE);
    m_body = withId(new QPlainTextEdit(group), IDC_TOOLTIP_BODY);
    // Tab moves the focus, as in every other box of the page.
    m_body->setTabChangesFocus(true);
    m_body->setFixedHeight(60);
    form->addRow(withId(new QLabel(QStringLiteral("Title"), group), 1253), m_title);
    form->addRow(withId(new QLabel(QStringLiteral("Body"), group), 1255), m_body);
    m_layout->addWidget(group);
    // textChanged fires for setText and setPlainText too, not just for typing, so code that fills
    // these boxes must hold a SetModifyDisabler or the handlers would write back and mark the card
    // modified.
    connect(m_title, &QLineEdit::textChanged, this, [this] { mvOnTitleChanged(); });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] { mvOnBodyChanged(); });
    // Both boxes are children of the group, not of the page, so childEvent does not see them.
    for (QWidget *w : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_body)})
        w->installEventFilter(this);
}

// Returns the group so that a page can add flags of its own to it.
QGroupBox *PropVanilla::mvAddFlags()
{
    auto *group = withId(new QGroupBox(QStringLiteral("Flags"), this), IDC_FLAGS_GROUP);
    auto *column = new QVBoxLayout(group);
    auto *row = new QHBoxLayout;
    column->addLayout(row);
    auto *check = withId(new QCheckBox(QStringLiteral("Control Logic"), group), IDC_LOGIC_CHECK);
    // The box only displays whether the control has logic, as set by mvUpdateLogicCheck; the
    // button beside it is what opens the editing of it.
    check->setEnabled(false);
    auto *button = withId(new QPushButton(QStringLiteral("Control Logic"), group), IDC_LOGIC_BUTTON);
    connect(button, &QPushButton::clicked, this, [this] {
        if (mpoBar)
            mpoBar->mvOnControlLogic();
    });
    row->addWidget(check);
    row->addWidget(button);
    m_layout->addWidget(group);
    return group;
}

// Loads the tooltip and the logic mark from the bar's current control. The base page never
// refuses, so a false result can only come from an override.
bool PropVanilla::mbUpdateData(bool save)
{
    // Nothing is left to store here: the title and body handlers have already written each change
    // to the control.
    if (save)
        return true;
    // Counted before the control is looked up, so a load without a control counts as well.
    ++miLoads;
    CardCtrlView *view = mpoCtrlView();
    if (!view)
        return true;
    // Held to the end of the method, so the change signals raised by the calls below return early
    // from their handlers.
    SetModifyDisabler guard(*this);
    CardCtrl *ctrl = view->mpoGetCtrl();
    if (m_title) {
        // The maximum must be raised before the text is set, because QLineEdit cuts text beyond
        // its maximum length. With the limit of 99, a stored title of 120 characters gives a
        // maximum of 120 and one of 40 gives 99.
        m_title->setMaxLength(std::max(miTitleLimit, int(ctrl->moTooltipTitle.size())));
        m_title->setText(ctrl->moTooltipTitle);
    }
    if (m_body)
        m_body->setPlainText(ctrl->moTooltipBody);
    mvUpdateLogicCheck();
    return true;
}

// Runs on every change of the title. As a title of 120 characters is shortened to 110, the maximum
// follows from 120 to 110, and from 99 characters down it stays at 99.
void PropVanilla::mvOnTitleChanged()
{
    if (mlModifyDisabled || !m_title)
        return;
    // A stored title longer than the limit stays whole; it may only shrink.
    m_title->setMaxLength(std::max(miTitleLimit, int(m_title->text().size())));
    if (CardCtrlView *view = mpoCtrlView()) {
        view->mpoGetCtrl()->moTooltipTitle = m_title->text();
        mvSetModified();
    }
}

// Cuts the body to the limit, then stores it. With the limit of 500, a paste that makes 512
// characters leaves the first 500 in both the box and the control. A longer stored body is loaded
// whole, because loading is guarded, and is cut at its first edit.
void PropVanilla::mvOnBodyChanged()
{
    if (mlModifyDisabled || !m_body)
        return;
    QString text = m_body->toPlainText();
    if (text.size() > miBodyLimit) {
        // The body edit has no built-in limit: the text is cut and the user
        // told, as the limit of an edit control does.
        text.truncate(miBodyLimit);
        {
            // setPlainText raises textChanged at once and would enter this handler again; the
            // guard makes that inner call return. The cursor is then moved because setPlainText
            // puts it back at the start. The guard's scope ends before the store below, since
            // mvSetModified does nothing while the counter is raised.
            SetModifyDisabler guard(*this);
            m_body->setPlainText(text);
            m_body->moveCursor(QTextCursor::End);
        }
        giMsg(hs::format(TSS_internal(307, QStringLiteral("TS"), QString(),
                                      QStringLiteral("Tooltip body must not exceed %d characters.\n")),
                         miBodyLimit),
              MB_OK);
    }
    if (CardCtrlView *view = mpoCtrlView()) {
        view->mpoGetCtrl()->moTooltipBody = text;
        mvSetModified();
    }
}

// A page without a bar, or one that is being loaded, changes no modified flag.
void PropVanilla::mvSetModified()
{
    if (mlModifyDisabled == 0 && mpoBar)
        mpoBar->mvSetModified();
}

// Leaves the box as it is when the bar has no current control or the page has no flags group.
void PropVanilla::mvUpdateLogicCheck()
{
    CardCtrlView *view = mpoCtrlView();
    auto *check = findControlAs<QCheckBox>(this, IDC_LOGIC_CHECK);
    if (view && check)
        check->setChecked(!view->mpoGetCtrl()->moLogic.mbIsEmpty());
}

// Goes through the bar on every call, so the page follows a change of selection by itself. Null
// when the page is not installed in a bar or the bar shows the card.
CardCtrlView *PropVanilla::mpoCtrlView() const { return mpoBar ? mpoBar->mpoGetCurrentCtrlView() : nullptr; }

CFormwrightDoc *PropVanilla::mpoGetDoc() const
{
    CFormwrightView *view = mpoBar ? mpoBar->mpoGetCurrentView() : nullptr;
    return view ? view->mpoGetDocument() : nullptr;
}

// Returns 0 when there is no bar, no current view or no document.
int PropVanilla::meGetCardType() const
{
    CFormwrightDoc *doc = mpoGetDoc();
    return doc ? int(doc->moCard().meGetType()) : 0;
}

// Saves the undo state of the whole view, before the click or the newly focused control can change
// anything.
void PropVanilla::mvBeforeEdit()
{
    if (CFormwrightView *view = mpoBar ? mpoBar->mpoGetCurrentView() : nullptr)
        view->moUndo().mvSaveState();
}

// Watches the controls of the page. Only a key typed into a full title is swallowed; undo states
// are recorded in passing and the event goes on to the control.
bool PropVanilla::eventFilter(QObject *watched, QEvent *event)
{
    // Typing into a full title edit: the limit refuses it and says so.
    if (watched == m_title && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // With text selected the key replaces it and the title does not grow, so it is let
        // through. Keys without a printable character, such as Backspace, also pass. The test uses
        // the box's current maximum, which is above miTitleLimit while a longer stored title is
        // shown.
        if (!key->text().isEmpty() && key->text().at(0).isPrint() && !m_title->hasSelectedText()
            && m_title->text().size() >= m_title->maxLength()) {
            giMsg(hs::format(TSS_internal(307, QStringLiteral("TS"), QString(),
                                          QStringLiteral("Tooltip Title must not exceed %d characters.\n")),
                             miTitleLimit),
                  MB_OK);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        mvBeforeEdit();
    else if (event->type() == QEvent::KeyRelease
             && (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab
                 || static_cast<QKeyEvent *>(event)->key() == Qt::Key_Backtab))
        mvBeforeEdit(); // Tab or Shift+Tab
    // False lets the control handle its own click or key, and lets other filters on it run, such
    // as the bar's wheel filter on combo boxes.
    return false;
}

void PropVanilla::keyPressEvent(QKeyEvent *event)
{
    // Edits keep Ctrl+Z for their own undo (they take the key before it gets
    // here); anywhere else in the page it undoes the last card change.
    if (event->matches(QKeySequence::Undo)) {
        // Undo is left alone while a text box of the page has the focus, even if that box had
        // nothing to undo and passed the key on. In the other cases the card's undo runs only when
        // it has a state to go back to; otherwise the key goes to QWidget.
        QWidget *focus = focusWidget();
        const bool edit = qobject_cast<QLineEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)
            || qobject_cast<QTextEdit *>(focus);
        CFormwrightView *view = mpoBar ? mpoBar->mpoGetCurrentView() : nullptr;
        if (!edit && view && view->moUndo().mbCanUndo()) {
            view->mbOnEditUndo();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

PropEmpty::PropEmpty() : PropVanilla(kPropEmpty, QStringLiteral("PropEmpty")) { mbInitStrWnd(this, objectName()); }

PropGeneric::PropGeneric(int templateId) : PropVanilla(templateId, QStringLiteral("Prop%1").arg(templateId))
{
    // The tooltip and logic rows edit a control, and the card page is shown when there is none.
    if (templateId != kPropCard) {
        mvAddTooltip();
        mvAddFlags();
    }
    layout()->addStretch(1);
    mbInitStrWnd(this, objectName());
}

// ---- text and frame pages -----------------------------------------------

PropText::PropText(bool frame)
    : PropVanilla(frame ? kPropFrame : kPropText, frame ? QStringLiteral("PropFrame") : QStringLiteral("PropText"))
    , m_frame(frame)
{
    auto *heading =
        withId(new QLabel(frame ? QStringLiteral("Frame Properties") : QStringLiteral("Text Properties"), this),
               frame ? IDC_FRAME_HEADING : IDC_TEXT_HEADING);
    // Bold, as every page's heading.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout()->addWidget(heading);
    auto *group = withId(new QGroupBox(frame ? QStringLiteral("Caption") : QStringLiteral("Text"), this),
                         frame ? IDC_FRAME_GROUP : IDC_TEXT_GROUP);
    auto *g = new QVBoxLayout(group);
    m_free = withId(new QRadioButton(QStringLiteral("Free Text:"), group), IDC_FREE_TEXT);
    g->addWidget(m_free);
    if (frame) {
        m_textLine = withId(new QLineEdit(group), IDC_TEXT);
        g->addWidget(m_textLine);
        // textEdited reports only the user's typing, unlike the textChanged signal that the
        // multi-line box below has to use. Both lead to mvOnTextChange, which checks the modify
        // counter.
        connect(m_textLine, &QLineEdit::textEdited, this, [this] { mvOnTextChange(); });
    } else {
        m_textMulti = withId(new QPlainTextEdit(group), IDC_TEXT);
        // Tab moves the focus, as in every other box of the page.
        m_textMulti->setTabChangesFocus(true);
        m_textMulti->setFixedHeight(70);
        g->addWidget(m_textMulti);
        connect(m_textMulti, &QPlainTextEdit::textChanged, this, [this] { mvOnTextChange(); });
    }
    m_special = withId(new QRadioButton(QStringLiteral("Special Value:"), group), IDC_SPECIAL);
    m_combo = withId(new QComboBox(group), IDC_SPECIAL_COMBO);
    m_specialUser = withId(new QRadioButton(QStringLiteral("Special User Value:"), group), IDC_SPECIAL_USER);
    g->addWidget(m_special);
    g->addWidget(m_combo);
    g->addWidget(m_specialUser);
    // The user kinds form a group of their own.
    auto *kinds = new QWidget(group);
    // The separate parent matters: Qt makes radio buttons with the same parent exclude one
    // another, so in the outer group choosing a user kind would clear the Special User Value
    // choice.
    auto *k = new QHBoxLayout(kinds);
    k->setContentsMargins(16, 0, 0, 0);
    m_current = withId(new QRadioButton(QStringLiteral("Current user"), kinds), IDC_USER_CURRENT);
    m_creator = withId(new QRadioButton(QStringLiteral("Creator"), kinds), IDC_USER_CREATOR);
    m_checkedOut = withId(new QRadioButton(QStringLiteral("Checked out by"), kinds), IDC_USER_CHECKEDOUT);
    k->addWidget(m_current);
    k->addWidget(m_creator);
    k->addWidget(m_checkedOut);
    g->addWidget(kinds);
    m_userCombo = withId(new QComboBox(group), IDC_USER_COMBO);
    g->addWidget(m_userCombo);
    layout()->addWidget(group);
    if (!frame)
        mvAddTooltip();
    mvAddFlags();
    layout()->addStretch(1);

    // clicked is raised by the user's action and not by setChecked, so mbUpdateData can set the
    // buttons without running these handlers. In the same way, activated on the combo boxes
    // ignores setCurrentIndex.
    connect(m_free, &QRadioButton::clicked, this, [this] { mvOnFreeText(); });
    connect(m_special, &QRadioButton::clicked, this, [this] { mvOnSpecialValue(); });
    connect(m_specialUser, &QRadioButton::clicked, this, [this] { mvOnSpecialUserValue(); });
    for (QRadioButton *r : {m_current, m_creator, m_checkedOut})
        connect(r, &QRadioButton::clicked, this, [this] { mvOnUserKind(); });
    connect(m_combo, &QComboBox::activated, this, [this] { mvApplySpecialValue(m_combo); });
    connect(m_userCombo, &QComboBox::activated, this, [this] { mvApplySpecialValue(m_userCombo); });
    mbInitStrWnd(this, objectName());
}

// Group 0 means that no user value is chosen; the kind row then still shows Current user, as it
// does for group 1. Groups 2 and 3 select Creator and Checked out by.
void PropText::mvSetUserKind(int group)
{
    // Qt ignores setChecked(false) on the checked button of an exclusive set. With group 0 the
    // mark therefore has to be moved by checking another button first, as mbUpdateData does with
    // m_free or m_special.
    m_specialUser->setChecked(group != 0);
    if (group < 2)
        m_current->setChecked(true);
    else if (group == 2)
        m_creator->setChecked(true);
    else if (group == 3)
        m_checkedOut->setChecked(true);
}

void PropText::mvEnableUserCtrls(bool enable)
{
    for (QWidget *w : {static_cast<QWidget *>(m_current), static_cast<QWidget *>(m_creator),
                       static_cast<QWidget *>(m_checkedOut), static_cast<QWidget *>(m_userCombo)})
        w->setEnabled(enable);
}

// Derives the whole page state from one number, the control's mlSpecialValue: 0 is free text, an
// id of group 0 a plain special value, and an id of another group a user value.
bool PropText::mbUpdateData(bool save)
{
    if (!PropVanilla::mbUpdateData(save) || save)
        return true;
    CardCtrlView *view = mpoCtrlView();
    if (!view)
        return true;
    SetModifyDisabler guard(*this);
    CardCtrl *ctrl = view->mpoGetCtrl();
    if (m_textMulti)
        m_textMulti->setPlainText(view->moGetText());
    else
        m_textLine->setText(view->moGetText());
    // For an id of group 2, user is true: the user list is filled for group 2, Creator is checked,
    // only the user controls are enabled and the plain list rests on its first entry. For id 0
    // only the text box is enabled, and the user list is filled for group 1.
    const int id = ctrl->mlSpecialValue;
    const int group = SpecialValueComboOwner::miGetGroup(id);
    const bool user = id != 0 && group != 0;
    mvFillCombo(*m_combo, 0, true);
    mvFillCombo(*m_userCombo, user ? group : 1, false);
    (m_textMulti ? static_cast<QWidget *>(m_textMulti) : m_textLine)->setEnabled(id == 0);
    m_combo->setEnabled(id != 0 && !user);
    mvEnableUserCtrls(user);
    m_free->setChecked(id == 0);
    m_special->setChecked(id != 0 && !user);
    mvSetUserKind(user ? group : 0);
    // The id is searched only in the list it belongs to. An id that is not found gives -1 and the
    // list shows its first entry, but the control keeps its id because nothing is written during a
    // load.
    const int index = miFindValue(id, user ? *m_userCombo : *m_combo);
    m_combo->setCurrentIndex(id == 0 || user || index == -1 ? 0 : index);
    m_userCombo->setCurrentIndex(user && index != -1 ? index : 0);
    return true;
}

// Free text and a special value exclude each other, so storing the text also resets mlSpecialValue
// to 0.
void PropText::mvOnTextChange()
{
    if (mlModifyDisabled)
        return;
    CardCtrlView *view = mpoCtrlView();
    if (!view)
        return;
    const QString text = m_textMulti ? m_textMulti->toPlainText() : m_textLine->text();
    view->mvSetText(text);
    view->mpoGetCtrl()->mlSpecialValue = 0;
    mvSetModified();
}

void PropText::mvOnFreeText()
{
    (m_textMulti ? static_cast<QWidget *>(m_textMulti) : m_textLine)->setEnabled(true);
    m_combo->setEnabled(false);
    mvEnableUserCtrls(false);
    // Stores the text that is already in the box, so choosing Free Text takes effect, and drops
    // the special value, without any typing.
    mvOnTextChange();
}

void PropText::mvOnSpecialValue()
{
    (m_textMulti ? static_cast<QWidget *>(m_textMulti) : m_textLine)->setEnabled(false);
    m_combo->setEnabled(true);
    mvEnableUserCtrls(false);
    // Applies the entry already selected in the list, so the control changes with the click on the
    // radio button and not only after a choice in the list.
    mvApplySpecialValue(m_combo);
}

void PropText::mvOnSpecialUserValue()
{
    (m_textMulti ? static_cast<QWidget *>(m_textMulti) : m_textLine)->setEnabled(false);
    m_combo->setEnabled(false);
    mvEnableUserCtrls(true);
    mvApplySpecialValue(m_userCombo);
}

// Refills the user list for the clicked kind and keeps the selected position, not the value. With
// position 2 selected, a new list of three or more entries stays at 2 and a shorter one goes to 0.
void PropText::mvOnUserKind()
{
    const int group = m_creator->isChecked() ? 2 : m_checkedOut->isChecked() ? 3 : 1;
    const int index = m_userCombo->currentIndex();
    {
        // The guard covers only the refill. It has to end before the call below, which returns at
        // once while the counter is raised.
        SetModifyDisabler guard(*this);
        mvFillCombo(*m_userCombo, group, false);
        m_userCombo->setCurrentIndex(index >= 0 && index < m_userCombo->count() ? index : 0);
    }
    mvApplySpecialValue(m_userCombo);
}

// Writes the selected entry of the given list to the control and refreshes its picture on the
// card. A frame, or a control without a widget, is repainted through its rectangle on the surface;
// otherwise the control's widget gets the display text as its window title.
void PropText::mvApplySpecialValue(QComboBox *combo)
{
    if (mlModifyDisabled)
        return;
    CardCtrlView *view = mpoCtrlView();
    if (!view)
        return;
    CardCtrl *ctrl = view->mpoGetCtrl();
    ctrl->mlSpecialValue = miGetSelectedValue(*combo);
    if (m_frame) {
        view->mpoGetSurface()->update(ctrl->moRect.toQRect());
    } else if (QWidget *wnd = view->mpoGetWnd()) {
        wnd->setWindowTitle(ctrl->moGetDisplayText());
        wnd->update();
    } else {
        view->mpoGetSurface()->update(ctrl->moRect.toQRect());
    }
    mvSetModified();
}

// ---- saved page states ----------------------------------------------------

void PropertyData::mvCapture()
{
    // A second capture replaces the first. Without a page the list stays empty.
    moCtrls.clear();
    if (!moPage)
        return;
    for (QWidget *w : moPage->findChildren<QWidget *>()) {
        PropCtrl c;
        c.id = controlId(w);
        // Controls are matched by id when the state is written back, so one without an id could
        // not be found again.
        if (c.id == 0)
            continue;
        c.enabled = w->isEnabled();
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            c.checked = b->isChecked() ? 1 : 0;
        if (auto *e = qobject_cast<QLineEdit *>(w))
            c.text = e->text();
        else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
            c.text = p->toPlainText();
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            c.text = combo->currentText();
            c.comboSelection = combo->currentIndex();
        }
        moCtrls.push_back(c);
    }
}

// Writes the captured state back into the page. Since the same page object serves all card views,
// it may have shown another control in between.
void PropertyData::mvRestore()
{
    if (!moPage)
        return;
    // Keeps the restored texts from being written into the control as edits.
    PropVanilla::SetModifyDisabler guard(*moPage);
    for (const PropCtrl &c : moCtrls) {
        // Looked up by id and not by a stored pointer, so a control that has gone from the page
        // since the capture is skipped.
        QWidget *w = findControl(moPage, c.id);
        if (!w)
            continue;
        auto *combo = qobject_cast<QComboBox *>(w);
        if (combo && c.comboSelection != -1)
            combo->setCurrentIndex(c.comboSelection);
        w->setEnabled(c.enabled);
        if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->isCheckable())
            b->setChecked(c.checked != 0);
        if (auto *e = qobject_cast<QLineEdit *>(w))
            e->setText(c.text);
        else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
            p->setPlainText(c.text);
    }
}

// ---- the bar -------------------------------------------------------------

PropertiesBar::PropertiesBar(QWidget *parent) : QDockWidget(QStringLiteral("Properties"), parent)
{
    setObjectName(QStringLiteral("PropertiesBar"));
    setControlId(this, 130);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    // A bar narrower than its page scrolls; it never cuts a control.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setMinimumWidth(260);
    m_holder = new QWidget;
    m_holderLayout = new QVBoxLayout(m_holder);
    m_holderLayout->setContentsMargins(2, 2, 2, 2);
    m_scroll->setWidget(m_holder);
    setWidget(m_scroll);

    // The pages are created without a parent; mvInstallPage gives them to m_holder, which then
    // owns them.
    const std::vector<PropVanilla *> pages = {
        new PropCheck, new PropEdit,        new PropSearchEdit, new PropText(true), new PropImage, new PropList,
        new PropTab,   new PropText(false), new PropButton,     new PropDatePicker, new PropCard,  new PropEmpty,
    };
    for (PropVanilla *page : pages)
        mvInstallPage(page);
    resize(350, 750);
}

// The hooks hold a pointer to this bar, so they are cleared in every attached view that still
// exists. The QPointer of a destroyed view is null and is skipped.
PropertiesBar::~PropertiesBar()
{
    for (const QPointer<CFormwrightView> &view : m_attached) {
        if (!view)
            continue;
        view->showProperties = nullptr;
        view->commitProperties = nullptr;
        view->logicChanged = nullptr;
        view->currentProperties = nullptr;
        view->viewRemoved = nullptr;
    }
}

// A page with a known id takes over the slot of the old one, so there is one page per id; a new id
// is appended. Either way the page gets its bar pointer, the way to the control, and stays hidden
// until mvShowPage.
void PropertiesBar::mvInstallPage(PropVanilla *page)
{
    for (PropVanilla *&old : m_pages) {
        if (old->miTemplateId() == page->miTemplateId()) {
            // The shown page is forgotten before it is deleted, so the next selection does not ask
            // it to validate. deleteLater puts the deletion off until the event loop runs again.
            if (m_page == old)
                m_page = nullptr;
            old->deleteLater();
            old->hide();
            old = page;
            page->mpoBar = this;
            page->setParent(m_holder);
            m_holderLayout->addWidget(page);
            page->hide();
            return;
        }
    }
    page->mpoBar = this;
    page->setParent(m_holder);
    m_holderLayout->addWidget(page);
    page->hide();
    m_pages.push_back(page);
}

// Hidden pages count too, so the width does not depend on the selection. If the widest hint is
// 300, the frame width 1, the scroll bar 16 and the dock frame 0, the result is 300 + 2 + 2 + 2 +
// 16 + 0 = 322.
int PropertiesBar::miDefaultWidth() const
{
    int widest = 0;
    for (const PropVanilla *page : m_pages)
        widest = std::max(widest, page->sizeHint().width());
    const QMargins margins = m_holderLayout->contentsMargins();
    const int frame = 2 * m_scroll->frameWidth();
    const int scrollBar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    // The dock's own frame around its widget.
    const int dock = 2 * style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, this);
    return widest + margins.left() + margins.right() + frame + scrollBar + dock;
}

PropVanilla *PropertiesBar::mpoFindPage(int templateId) const
{
    for (PropVanilla *page : m_pages)
        if (page->miTemplateId() == templateId)
            return page;
    return nullptr;
}

// Null stands for no control or for a type without a page here; mbSetCurrentCtrl then falls back
// to the card's page.
PropVanilla *PropertiesBar::mpoChoosePage(CardCtrlView *view) const
{
    if (!view)
        return nullptr;
    CardCtrl *ctrl = view->mpoGetCtrl();
    switch (ctrl->mlType) {
    case kCtrlRadio:
    case kCtrlCheckBox:
        return mpoFindPage(kPropCheck);
    case kCtrlEdit: {
        CFormwrightDoc *doc = ctrl->mpoGetDocument();
        // The same control type has two pages: an edit on a search card gets the search page.
        // Without a document the ordinary edit page is used.
        return mpoFindPage(doc && doc->moCard().meGetType() == CardType_Search ? kPropSearchEdit : kPropEdit);
    }
    case kCtrlFrame:
        return mpoFindPage(kPropFrame);
    case kCtrlImage:
        return mpoFindPage(kPropImage);
    case kCtrlComboSimple:
    case kCtrlComboDropDown:
    case kCtrlComboDropList:
    case kCtrlListBox:
        return mpoFindPage(kPropList);
    case kCtrlTab:
        return mpoFindPage(kPropTab);
    case kCtrlText:
        return mpoFindPage(kPropText);
    case kCtrlButton:
        return mpoFindPage(kPropButton);
    case kCtrlDate:
        return mpoFindPage(kPropDatePicker);
    case kCtrlPropSearch:
    case kCtrlVarTree:
        return mpoFindPage(kPropEmpty);
    default:
        return nullptr;
    }
}

// Makes the given page the only visible one; null hides them all. It neither validates the old
// page nor loads the new one, so callers do both around it.
void PropertiesBar::mvShowPage(PropVanilla *page)
{
    for (PropVanilla *p : m_pages)
        if (p != page)
            p->hide();
    m_page = page;
    if (page) {
        // Pages fill some combo boxes as they load: every one is caught here.
        for (QComboBox *combo : page->findChildren<QComboBox *>()) {
            // StrongFocus leaves out the focus by wheel that a combo box accepts by default.
            // Without this, turning the wheel over a box could focus it, and eventFilter would
            // then let the wheel change its value.
            combo->setFocusPolicy(Qt::StrongFocus);
            combo->installEventFilter(this);
        }
        // So are the controls a page made since it was last shown.
        page->mvWatchControls();
        page->show();
    }
    m_scroll->verticalScrollBar()->setValue(0);
}

bool PropertiesBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        auto *combo = qobject_cast<QComboBox *>(watched);
        if (combo && !combo->hasFocus()) {
            // Passes the turn on to the scroll bar and swallows it for the combo box, so scrolling
            // across a page cannot alter a value on the way.
            QCoreApplication::sendEvent(m_scroll->verticalScrollBar(), event);
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

// Validates the old page, then chooses, loads and shows the new one. When the old page refuses,
// false is returned before any member has changed.
bool PropertiesBar::mbSetCurrentCtrl(CardCtrlView *view, CardCtrlView **previous, bool noValidate)
{
    if (previous)
        *previous = m_ctrlView;
    // Selecting the same control again neither validates nor reloads its page.
    if (view == m_ctrlView && m_page) {
        // The card's own page shows what the card holds now: its type may
        // have changed since it was filled, by the Edit menu or an undo.
        if (!view)
            m_page->mbUpdateData(false);
        return true;
    }
    if (m_page) {
        // noValidate leaves the old page without storing or asking, for callers that must not be
        // refused.
        if (!noValidate && !m_page->mbUpdateData(true))
            return false;
        m_page->hide();
    }
    m_ctrlView = view;
    m_page = nullptr;
    PropVanilla *page = mpoChoosePage(view);
    // A control without a page is treated as no selection: m_ctrlView goes back to null and the
    // card's page is shown. If there is no card view either, the bar hides itself.
    if (!page)
        m_ctrlView = nullptr;
    if (!page) {
        if (!m_view) {
            hide();
            return true;
        }
        page = mpoFindPage(kPropCard);
    }
    page->mbUpdateData(false);
    show();
    mvShowPage(page);
    return true;
}

// Moves the bar to another card view, or to none with null. A refusing page leaves everything as
// it was, so callers have to compare m_view afterwards, as showProperties does.
void PropertiesBar::mvSetView(CFormwrightView *view)
{
    if (view == m_view)
        return;
    if (m_view && m_ctrlView && m_page) {
        // If validation leads to another call of this method before it has finished, the flag
        // keeps that inner call from validating the same page again.
        if (!m_validating) {
            m_validating = true;
            const bool ok = m_page->mbUpdateData(true);
            m_validating = false;
            if (!ok)
                return;
        }
        auto data = std::make_unique<PropertyData>(m_ctrlView, m_page);
        data->mvCapture();
        m_saved[m_view] = std::move(data);
        m_page->hide();
    } else if (m_page) {
        m_page->hide();
        // The card's page was showing, so no state is kept; on return the view gets the card's
        // page loaded afresh.
        m_saved.erase(m_view);
    } else {
        m_ctrlView = nullptr;
    }
    m_page = nullptr;
    m_ctrlView = nullptr;
    if (!view) {
        m_view = nullptr;
        return;
    }
    m_view = view;
    show();
    const auto it = m_saved.find(view);
    if (it != m_saved.end()) {
        std::unique_ptr<PropertyData> data = std::move(it->second);
        // The entry is taken out before use: the active view has no saved state, and the next
        // switch away captures a new one.
        m_saved.erase(it);
        // Set before the reload below, which finds its control through the bar.
        m_ctrlView = data->moView;
        data->mvRestore();
        mvShowPage(data->moPage);
        // Reloaded from the control after the saved states were written back.
        m_page->mbUpdateData(false);
        return;
    }
    mvShowPage(mpoFindPage(kPropCard));
    m_page->mbUpdateData(false);
}

// Also runs from the view's destroyed signal, when the object is already being torn down. The
// pointer is therefore only compared and used as a key, never followed, and the page is hidden
// without being asked to store.
void PropertiesBar::mvRemoveView(CFormwrightView *view)
{
    if (view == m_view) {
        m_view = nullptr;
        m_ctrlView = nullptr;
        if (m_page)
            m_page->hide();
        m_page = nullptr;
    }
    m_saved.erase(view);
}

// Stores the shown page. mbRefreshing is raised during the call so that the page can tell a commit
// by the undo stack from an ordinary one, and the former value is put back so that nested calls
// keep theirs.
bool PropertiesBar::mbUpdateData(bool refreshing)
{
    if (!m_page)
        return true;
    const bool was = mbRefreshing;
    mbRefreshing = refreshing;
    const bool ok = m_page->mbUpdateData(true);
    mbRefreshing = was;
    return ok;
}

// Reloads through mvReload, which a page may override to handle a changed document differently
// from a plain load.
void PropertiesBar::mvRefresh(bool)
{
    if (!m_view || !m_page)
        return;
    m_page->mvReload();
}

// Returns 0 when the card or nothing is shown.
int PropertiesBar::meGetCtrlType() const { return m_ctrlView ? m_ctrlView->mpoGetCtrl()->mlType : 0; }

void PropertiesBar::mvOnControlLogic()
{
    if (m_view)
        m_view->mbOnControlLogic();
}

void PropertiesBar::mvUpdateLogicCheck()
{
    if (m_page)
        m_page->mvUpdateLogicCheck();
}

void PropertiesBar::mvSetModified()
{
    // Without a current control there is no document to reach from here, so this does nothing
    // while the card's page is shown.
    if (!m_ctrlView)
        return;
    if (CFormwrightDoc *doc = m_ctrlView->mpoGetCtrl()->mpoGetDocument())
        doc->SetModifiedFlag(true);
}

// Sets the hooks through which the view drives the bar. Each one except logicChanged compares the
// view with m_view, since several views can be attached while the bar follows one.
void PropertiesBar::mvAttach(CFormwrightView *view)
{
    connect(view, &QObject::destroyed, this, [this, view] { mvRemoveView(view); });
    // Remembered so that the destructor can clear the hooks.
    m_attached.emplace_back(view);
    view->showProperties = [this, view](CardCtrlView *ctrl, bool noCommit) {
        if (m_view != view)
            mvSetView(view);
        // mvSetView may have been refused by the old page. The bar then still follows the other
        // view, and the result is false without touching the selection.
        return m_view == view && mbSetCurrentCtrl(ctrl, nullptr, noCommit);
    };
    // The undo stack commits the page as part of its own step (refreshing):
    // the page stores what it has without questions, so a new control
    // without a variable is asked for one only when the selection leaves it
    // or the card is saved.
    view->commitProperties = [this, view](bool refreshing) { return m_view != view || mbUpdateData(refreshing); };
    view->logicChanged = [this] { mvUpdateLogicCheck(); };
    view->currentProperties = [this, view]() -> CardCtrl * {
        // Null also when the view is not the one the bar follows, even if a control is saved for
        // it.
        return m_view == view && m_ctrlView ? m_ctrlView->mpoGetCtrl() : nullptr;
    };
    // A null argument stands for all controls of the view. Saved states drop their pointer to the
    // control, so returning to the view cannot reach one that is gone.
    view->viewRemoved = [this, view](CardCtrlView *gone) {
        for (auto &[v, data] : m_saved)
            if (v == view && (!gone || data->moView == gone))
                data->moView = nullptr;
        if (m_view == view && (!gone || gone == m_ctrlView)) {
            // The control no longer exists, so its page is dropped without storing and the card's
            // page takes its place.
            m_ctrlView = nullptr;
            if (m_page)
                m_page->hide();
            m_page = nullptr;
            mvShowPage(mpoFindPage(kPropCard));
            m_page->mbUpdateData(false);
        }
    };
}
