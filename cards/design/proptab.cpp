// The tab page.

#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/propcard.h"
#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kUserMarker = QStringLiteral("###VelmoraUser###");
const QString kGroupMarker = QStringLiteral("###VelmoraGroup###");

} // namespace

bool gbTabNamesChangedMuch(const QString &oldText, const QString &newText)
{
    QString a = oldText, b = newText;
    a.remove(QLatin1Char('\r'));
    b.remove(QLatin1Char('\r'));
    if (a.isEmpty() && b.isEmpty())
        return false;
    const QStringList la = a.split(QLatin1Char('\n'));
    const QStringList lb = b.split(QLatin1Char('\n'));
    if (la.size() != lb.size())
        return true;
    int differ = 0;
    for (qsizetype i = 0; i < la.size(); ++i)
        if (la[i] != lb[i])
            ++differ;
    return differ >= 2;
}

PropTab::PropTab() : PropVanilla(180, QStringLiteral("PropTab"))
{
    auto *heading = withId(new QLabel(QStringLiteral("Tab Properties"), this), IDC_HEADING);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    layout()->addWidget(heading);
    auto *group = withId(new QGroupBox(QStringLiteral("Tab Names"), this), IDC_NAMES_GROUP);
    auto *g = new QVBoxLayout(group);
    m_names = withId(new QPlainTextEdit(group), IDC_NAMES);
    // Tab moves the focus, as in every other box of the page.
    m_names->setTabChangesFocus(true);
    m_names->setFixedHeight(90);
    g->addWidget(m_names);
    m_showTabs = withId(new QRadioButton(QStringLiteral("Show tabs"), group), IDC_SHOW_TABS);
    m_byVariable = withId(new QRadioButton(QStringLiteral("Controlled by variable:"), group), IDC_BY_VARIABLE);
    g->addWidget(m_showTabs);
    g->addWidget(m_byVariable);
    auto *row = new QHBoxLayout;
    m_variable = withId(new QComboBox(group), IDC_VARIABLE);
    m_variables = withId(new QPushButton(QStringLiteral("Variables..."), group), IDC_VARIABLES);
    row->addWidget(m_variable, 1);
    row->addWidget(m_variables);
    g->addLayout(row);
    layout()->addWidget(group);
    mvAddFlags();
    layout()->addStretch(1);

    connect(m_names, &QPlainTextEdit::textChanged, this, [this] { mvOnNamesChange(); });
    m_names->installEventFilter(this);
    connect(m_showTabs, &QRadioButton::clicked, this, [this] {
        mvEnableVariable(false);
        mvSetModified();
    });
    connect(m_byVariable, &QRadioButton::clicked, this, [this] {
        mvEnableVariable(true);
        mvSetModified();
    });
    connect(m_variable, &QComboBox::activated, this, [this] { mvOnVariableSel(); });
    connect(m_variables, &QPushButton::clicked, this, [this] {
        if (VarLib::instance().mbEditVariables(this, QString()))
            mvEnableVariable(true);
    });
    mbInitStrWnd(this, objectName());
}

bool PropTab::mbUpdateData(bool save)
{
    // Every change is written at once, but for lines removed from the names,
    // which go when the page is left or the card committed (not when an undo
    // step is recorded during the typing).
    if (save) {
        if (!mpoBar || !mpoBar->mbRefreshing)
            mvApplyRemovedLines();
        return true;
    }
    PropVanilla::mbUpdateData(false);
    CardCtrlView *view = mpoCtrlView();
    if (view && view->mpoGetWnd() != m_window)
        mvLoadTab(view);
    return true;
}

void PropTab::mvLoadTab(CardCtrlView *view)
{
    if (!view)
        return;
    SetModifyDisabler guard(*this);
    m_beforeRemoval = QString();
    m_namesAtFocus = m_names->hasFocus() ? view->mpoGetCtrl()->moText : QString();
    m_window = view->mpoGetWnd();
    m_names->setPlainText(view->moGetText());
    const bool on = !view->mpoGetCtrl()->moFormula.isEmpty();
    mvEnableVariable(on);
    m_byVariable->setChecked(on);
    m_showTabs->setChecked(!on);
}

void PropTab::mvEnableVariable(bool on)
{
    m_variable->setEnabled(on);
    m_variables->setEnabled(on);
    m_variable->clear();
    CardCtrlView *view = mpoCtrlView();
    if (!view)
        return;
    QString &field = view->mpoGetCtrl()->moFormula;
    if (!on) {
        field.clear();
        return;
    }
    QStringList names;
    VarLib::instance().mvEnumVariables([&](const QString &name, int, std::int32_t) { names << name; }, 0);
    names.sort(Qt::CaseInsensitive);
    m_variable->addItems(names);
    m_variable->insertItem(0, TSS_internal(150, QStringLiteral("TS"), QString(), QStringLiteral("<Name of the user>")));
    m_variable->insertItem(1, TSS_internal(151, QStringLiteral("TS"), QString(), QStringLiteral("<Name of group>")));
    int index = -1;
    if (field == kUserMarker)
        index = 0;
    else if (field == kGroupMarker)
        index = 1;
    else
        for (int i = 2; i < m_variable->count() && index < 0; ++i)
            if (m_variable->itemText(i).compare(field, Qt::CaseInsensitive) == 0)
                index = i;
    if (index < 0) {
        field = kUserMarker;
        index = 0;
    }
    m_variable->setCurrentIndex(index);
}

void PropTab::mvOnVariableSel()
{
    CardCtrlView *view = mpoCtrlView();
    if (!view)
        return;
    const int i = m_variable->currentIndex();
    view->mpoGetCtrl()->moFormula = i <= 0 ? kUserMarker : i == 1 ? kGroupMarker : m_variable->currentText();
    mvSetModified();
}

void PropTab::mvOnNamesChange()
{
    CardCtrlView *view = mpoCtrlView();
    if (mlModifyDisabled || !view)
        return;
    const QString text = m_names->toPlainText();
    QString placeholder = QStringLiteral("<dummy>");
    for (int n = 0; text.contains(placeholder); ++n)
        placeholder = QStringLiteral("<dummy%1>").arg(n);
    // Lines being retyped are briefly empty: the tab window first gets them
    // as placeholders, so that it keeps their pages, then as empty names.
    const int caret = m_names->textCursor().selectionStart();
    QString handed = placeholder + QLatin1Char('\n');
    const qsizetype markerEnd = handed.size();
    int counter = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('\n')) {
            const bool empty = handed.endsWith(QLatin1Char('\n')) || handed.size() == markerEnd;
            if (empty && caret != counter + 1)
                handed += placeholder;
            handed += QLatin1Char('\n');
            ++counter;
            continue;
        }
        handed += c;
        ++counter;
    }
    // A page whose line went missing keeps its controls while the names are
    // being typed (selecting all the names and typing new ones passes
    // through fewer lines): the missing lines stay as empty names at the
    // end until the typing ends, and only then do their pages go.
    const bool wasKeeping = !m_beforeRemoval.isNull();
    const QString &current = view->mpoGetCtrl()->moText;
    const qsizetype pages = current.count(QLatin1Char('\n')) + 1;
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    if (lines < pages) {
        if (m_beforeRemoval.isNull()) {
            // A name emptied key by key before its line went is still that
            // page's name: it is taken from the names as they were when the
            // typing began.
            QStringList names = current.split(QLatin1Char('\n'));
            const QStringList atFocus = m_namesAtFocus.split(QLatin1Char('\n'));
            if (!m_namesAtFocus.isNull() && atFocus.size() == names.size())
                for (qsizetype i = 0; i < names.size(); ++i)
                    if (names[i].isEmpty())
                        names[i] = atFocus[i];
            m_beforeRemoval = names.join(QLatin1Char('\n'));
            if (m_beforeRemoval.isNull())
                m_beforeRemoval = QStringLiteral("");
        }
        for (qsizetype i = lines; i < pages; ++i)
            handed += QLatin1Char('\n') + placeholder;
    } else {
        m_beforeRemoval = QString();
    }
    // An undo step keeps the names as they were before this change; a state
    // with missing lines kept as empty names is never one (undo would bring
    // the empty names back as pages of their own).
    if (!wasKeeping && gbTabNamesChangedMuch(view->moGetText(), text)) {
        if (CFormwrightView *v = mpoBar ? mpoBar->mpoGetCurrentView() : nullptr) {
            // A name emptied before its line went belongs to the step too:
            // the state is the card with that name, so that one undo brings
            // back the page with its name and its controls. Often that is
            // the state recorded when the typing began, which stands for it.
            CardCtrl *ctrl = view->mpoGetCtrl();
            const QString typed = ctrl->moText;
            if (!m_beforeRemoval.isNull() && m_beforeRemoval != typed) {
                ctrl->moText = m_beforeRemoval;
                v->moUndo().mvSaveStateIfChanged();
                ctrl->moText = typed;
            } else {
                v->moUndo().mvSaveState();
            }
        }
    }
    view->mvSetText(handed);
    handed.remove(placeholder);
    view->mvSetText(handed);
    mvSetModified();
}

void PropTab::mvApplyRemovedLines()
{
    CardCtrlView *view = mpoCtrlView();
    if (m_beforeRemoval.isNull() || !view) {
        m_beforeRemoval = QString();
        return;
    }
    const QString before = m_beforeRemoval;
    m_beforeRemoval = QString();
    // Pages that hold controls go only when the designer agrees; otherwise
    // the names come back as they were.
    const QString now = m_names->toPlainText();
    QStringList holding;
    for (int page : goTabPagesGoing(before.split(QLatin1Char('\n')), now.split(QLatin1Char('\n')))) {
        bool used = false;
        for (const CardCtrl *child : view->mpoGetCtrl()->moGetChildren())
            used = used || child->mlPageIndex == page;
        if (used)
            holding.append(QLatin1Char('"') + before.split(QLatin1Char('\n')).value(page) + QLatin1Char('"'));
    }
    if (!holding.isEmpty()
        && giMsg(QStringLiteral("The tab page %1 holds controls, which are deleted with the page.\nDo you want to "
                                "delete the page and its controls?")
                     .arg(holding.join(QStringLiteral(", "))),
                 MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
            != IDYES) {
        {
            SetModifyDisabler guard(*this);
            m_names->setPlainText(before);
        }
        view->mvSetText(QLatin1Char('\n') + before);
        view->mvSetText(QLatin1Char('\n') + before);
        return;
    }
    // The pages are matched against the names as they were before the lines
    // went missing, so that the pages whose lines were removed are the ones
    // that go (with their controls), as when a line is deleted at once.
    // (The undo step of the names before was recorded when the first line
    // went missing.)
    view->mvSetText(QLatin1Char('\n') + before);
    view->mvSetText(QLatin1Char('\n') + m_names->toPlainText());
    mvSetModified();
}

bool PropTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_names && event->type() == QEvent::FocusIn) {
        CardCtrlView *view = mpoCtrlView();
        m_namesAtFocus = view ? view->mpoGetCtrl()->moText : QString();
    }
    if (watched == m_names && event->type() == QEvent::FocusOut) {
        mvApplyRemovedLines();
        m_namesAtFocus = QString();
    }
    return PropVanilla::eventFilter(watched, event);
}
