/*
 * Edits a flat list of TransCond records as a tree whose cells hold widgets. mvLoadConditions
 * turns the list into top rows and groups of rows, each row keeping a copy of its record as item
 * data, and mvSaveConditions reads these copies back into a list. The widgets write a change into
 * the row's record at once, so the record, not the widget, is what gets saved. Argument,
 * comparison and value depend on each other in that order, and a change of one can refill those
 * after it. mbCreatePage makes the tree, so it has to run before rows are loaded, added or saved.
 */
#include "modules/workflow/editor/condpage.h"

#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"

#include "outside/wordhall/controlid.h"

#include "platform/com.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

// Lets a QVariant hold a TransCond, which recordOf and setRecord rely on; it has to stand at
// global scope ahead of their use.
Q_DECLARE_METATYPE(TransCond)

namespace {

// Item data of a row: the record it edits (a group row holds its opener).
constexpr int kRecordRole = Qt::UserRole + 1;
// Set on group rows only; on a condition row the missing data reads as false.
constexpr int kGroupRole = Qt::UserRole + 2;

QString condText(std::uint32_t id, const QString &english)
{
    return wfed::sectionText(QStringLiteral("TrConditionsDlg"), id, english);
}

// Returns a copy, so a change takes effect only once it is handed to setRecord. The handlers below
// read the record afresh each time, change their own fields and write it back, which keeps what
// another handler stored in between.
TransCond recordOf(const QTreeWidgetItem *item) { return item->data(0, kRecordRole).value<TransCond>(); }
void setRecord(QTreeWidgetItem *item, const TransCond &c) { item->setData(0, kRecordRole, QVariant::fromValue(c)); }
bool isGroup(const QTreeWidgetItem *item) { return item && item->data(0, kGroupRole).toBool(); }

QString argumentTypeName(int type)
{
    switch (type) {
    case 1:
        return wfed::text(30, QStringLiteral("Filepath"));
    case 2:
        return wfed::text(29, QStringLiteral("Variable"));
    case 3:
        return wfed::text(31, QStringLiteral("Revision"));
    case 4:
        return wfed::text(32, QStringLiteral("Category"));
    case 5:
        return wfed::text(33, QStringLiteral("Object type"));
    case 7:
        return condText(10, QStringLiteral("State of referenced file"));
    case 8:
        return condText(11, QStringLiteral("User"));
    case 9:
        return condText(12, QStringLiteral("Group"));
    // A type without a name shows its number, so 6 reads (6).
    default:
        return QStringLiteral("(%1)").arg(type);
    }
}

// Return or Enter in a cell's text ends the cell's edit: the key goes to
// the tree, never on to the dialog's default button.
class CellReturnFilter : public QObject
{
public:
    // Where it is installed, the parent is the edit it watches, so the filter goes away together
    // with that edit.
    CellReturnFilter(QTreeWidget *tree, QObject *parent) : QObject(parent), m_tree(tree) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // The edit never sees the key, because the filter returns true, so the signal it
                // would have sent is emitted here.
                if (auto *edit = qobject_cast<QLineEdit *>(watched))
                    emit edit->editingFinished();
                m_tree->setFocus(Qt::OtherFocusReason);
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeWidget *m_tree;
};

} // namespace

WfConditionsPage::WfConditionsPage(WorkflowGraph *graph) : m_graph(graph)
{
    setObjectName(QStringLiteral("TrConditionsDlg"));
    // These seven take the indexes 0 to 6, so the first variable of the vault lands at index 7,
    // which mpoAddCondition counts on. Adding or dropping a type here means changing the number
    // there.
    for (int type : {1, 3, 4, 5, 7, 8, 9})
        m_arguments.push_back({type, QString(), 1, argumentTypeName(type)});
    // The vault's variables, each with its type.
    if (m_graph && m_graph->mpoGetVault()) {
        try {
            WorkflowDatabase *db = m_graph->mpoGetDatabase();
            const auto &types = db->mpoGetVariableTypes();
            for (const auto &entry : db->mpoGetVariableMap()) {
                const auto type = types.find(entry.second);
                // A variable whose type is not found counts as data type 1 and is offered the
                // comparisons of that type.
                m_arguments.push_back({2, entry.first, type == types.end() ? 1 : type->second,
                                       argumentTypeName(2) + QStringLiteral(": ") + entry.first});
            }
        } catch (const ComError &) {
            // Without the vault's variables, conditions on them keep their names.
        }
    }
}

QString WfConditionsPage::moGetTitle() const { return wfed::text(152, QStringLiteral("Conditions")); }

QIcon WfConditionsPage::mhGetIcon() const { return wfed::namedIcon(QStringLiteral("PNG_NEW_FILE")); }

// Gives the comparisons in the order shown. The first is the one mvFillComparisons falls back to,
// so a list must not be empty. The code 160 is offered for all arguments but type 7, and its label
// follows the argument: for a variable it reads as a pattern match with data type 1, as a number
// with 2 or 3, as a date with 5 and as equality with others.
std::vector<std::pair<int, QString>> WfConditionsPage::goComparisons(int argumentType, int dataType)
{
    const QString equal = condText(20, QStringLiteral("Equal to")),
                  notEqual = condText(21, QStringLiteral("Not equal to")),
                  matches = condText(22, QStringLiteral("Matches the pattern")),
                  number = condText(23, QStringLiteral("Compared as a number")),
                  date = condText(24, QStringLiteral("Compared as a date")),
                  stateName = condText(25, QStringLiteral("State name matches"));
    switch (argumentType) {
    case 2:
        switch (dataType) {
        case 1:
            return {{160, matches}, {120, number}, {130, date}};
        case 2:
        case 3:
            return {{160, number}, {100, matches}};
        case 5:
            return {{160, date}, {100, matches}};
        default:
            return {{160, equal}};
        }
    case 4:
    case 5:
    case 8:
    case 9:
        return {{160, equal}, {101, notEqual}};
    case 7:
        // Equality of a state takes 100, under which the value is the
        // state's id wherever the condition travels.
        return {{100, equal}, {101, notEqual}, {108, stateName}};
    default:
        return {{160, matches}};
    }
}

// Names a code without knowing its argument, for a comparison that is kept although the argument
// does not offer it. The label of 160 depends on the argument, so mvFillComparisons does not look
// it up here.
QString WfConditionsPage::goComparisonName(int comparison)
{
    switch (comparison) {
    case 100:
        return condText(20, QStringLiteral("Equal to"));
    case 101:
        return condText(21, QStringLiteral("Not equal to"));
    case 108:
        return condText(25, QStringLiteral("State name matches"));
    case 120:
        return condText(23, QStringLiteral("Compared as a number"));
    case 130:
        return condText(24, QStringLiteral("Compared as a date"));
    case 160:
        return condText(22, QStringLiteral("Matches the pattern"));
    default:
        return QStringLiteral("(%1)").arg(comparison);
    }
}

bool WfConditionsPage::mbCreatePage(QWidget *host, const QRect &rect)
{
    setParent(host);
    setGeometry(rect);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(251, 253, 255));
    setPalette(p);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(condText(1154,
                                     QStringLiteral("This state change will be prohibited unless the following "
                                                    "conditions are met:")),
                            this);
    setControlId(text, idcText);
    layout->addWidget(text);
    auto *bar = new QHBoxLayout;
    // Each call appends to the bar, so the order of the calls is the order of the buttons.
    auto button = [&](int id, const QString &label, const QString &icon) {
        auto *b = new QToolButton(this);
        b->setText(label);
        b->setIcon(wfed::namedIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        setControlId(b, id);
        bar->addWidget(b);
        return b;
    };
    QToolButton *add =
        button(idcNewCondition, condText(2, QStringLiteral("New Condition")), QStringLiteral("PNG_PLUS"));
    QToolButton *group = button(idcNewGroup, condText(3, QStringLiteral("New Group")), QStringLiteral("PNG_PLUS"));
    m_remove = button(idcRemove, condText(4, QStringLiteral("Remove")), QStringLiteral("PNG_MINUS"));
    bar->addStretch(1);
    layout->addLayout(bar);
    m_tree = new QTreeWidget(this);
    setControlId(m_tree, idcTree);
    m_tree->setColumnCount(4);
    m_tree->setHeaderLabels({wfed::sectionText(QStringLiteral("Search"), 41, QStringLiteral("Variable")),
                             wfed::sectionText(QStringLiteral("Search"), 42, QStringLiteral("Comparison")),
                             wfed::sectionText(QStringLiteral("Search"), 43, QStringLiteral("Value")),
                             wfed::sectionText(QStringLiteral("Search"), 69, QStringLiteral("Configuration / Path"))});
    m_tree->header()->setStretchLastSection(true);
    m_tree->setColumnWidth(0, 190);
    m_tree->setColumnWidth(1, 150);
    m_tree->setColumnWidth(2, 150);
    layout->addWidget(m_tree, 1);
    connect(add, &QToolButton::clicked, this, [this] { mpoAddCondition(); });
    connect(group, &QToolButton::clicked, this, [this] { mpoAddGroup(); });
    connect(m_remove, &QToolButton::clicked, this, [this] { mvRemoveSelected(); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { mvUpdateButtons(); });
    // No row is current yet, so this starts the page with Remove disabled.
    mvUpdateButtons();
    show();
    return true;
}

void WfConditionsPage::mvUpdateButtons()
{
    if (m_remove)
        m_remove->setEnabled(m_tree && m_tree->currentItem());
}

// A group is always a top row and gets no editors in its cells. Its opener is stored whole, so
// fields that the page does not show are still there on saving.
QTreeWidgetItem *WfConditionsPage::mpoAddGroupRow(const TransCond &opener)
{
    auto *item = new QTreeWidgetItem(m_tree);
    item->setText(0, condText(5, QStringLiteral("One of the following:")));
    item->setData(0, kGroupRole, true);
    setRecord(item, opener);
    QFont f = item->font(0);
    f.setBold(true);
    item->setFont(0, f);
    item->setExpanded(true);
    return item;
}

QTreeWidgetItem *WfConditionsPage::mpoAddRow(QTreeWidgetItem *parent, const TransCond &c)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    // The record has to be in place first, because mvBindEditors fills the widgets from it.
    setRecord(item, c);
    mvBindEditors(item);
    if (parent)
        parent->setExpanded(true);
    return item;
}

// Puts the four editors into the row. The handlers are connected after the first filling, so that
// showing a stored condition does not run them; the argument handler would otherwise put the
// vault's entry over the stored one.
void WfConditionsPage::mvBindEditors(QTreeWidgetItem *item)
{
    const TransCond c = recordOf(item);
    auto *argument = new QComboBox(m_tree);
    setControlId(argument, idcArgument);
    int at = -1;
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        const Argument &a = m_arguments[i];
        argument->addItem(a.text, int(i));
        // Variables must also agree by name, ignoring case; for the other types the kind alone
        // decides.
        if (a.type == c.mlKind && (a.type != 2 || QString(c.mo1).compare(a.variable, Qt::CaseInsensitive) == 0))
            at = int(i);
    }
    if (at < 0 && c.mlKind != 0) {
        // A condition on something this vault does not offer keeps it.
        const QString text =
            c.mlKind == 2 ? argumentTypeName(2) + QStringLiteral(": ") + QString(c.mo1) : argumentTypeName(c.mlKind);
        argument->addItem(text, -1);
        at = argument->count() - 1;
    }
    argument->setCurrentIndex(std::max(at, 0));
    m_tree->setItemWidget(item, 0, argument);
    auto *comparison = new QComboBox(m_tree);
    setControlId(comparison, idcComparison);
    m_tree->setItemWidget(item, 1, comparison);
    auto *second = new QLineEdit(QString(c.mo2), m_tree);
    setControlId(second, idcSecond);
    m_tree->setItemWidget(item, 3, second);
    second->installEventFilter(new CellReturnFilter(m_tree, second));
    mvFillComparisons(item);
    mvBindValue(item);

    connect(argument, &QComboBox::currentIndexChanged, this, [this, item, argument] {
        const int index = argument->currentData().toInt();
        if (index < 0 || index >= int(m_arguments.size()))
            return;
        TransCond r = recordOf(item);
        // Going from a user (8) to a variable (2) drops the value, which was an id, while going
        // from a file path (1) to a variable keeps the typed text. The 100 below stands for any
        // comparison other than 108, so that type 7 counts as picked.
        const Argument &a = m_arguments[size_t(index)];
        // A value picked by name means nothing to another kind of argument.
        if (r.mlKind != a.type && (gbPicksValue(r.mlKind, r.ml9) || gbPicksValue(a.type, 100)))
            r.mo3 = QString();
        r.mlKind = a.type;
        r.mo1 = a.variable;
        r.ml8 = a.dataType;
        setRecord(item, r);
        // The comparison is settled before the value, because mvBindValue chooses its kind of
        // widget by it.
        mvFillComparisons(item);
        mvBindValue(item);
    });
    // A refill by mvFillComparisons blocks this signal and does not come through here. For a
    // state, going from 100 to 101 keeps the picked id and its widget, while going from 100 to 108
    // clears the value and swaps the list for a text field. Only the widget in column 2 is
    // replaced, so the combo box that sends the signal stays alive.
    connect(comparison, &QComboBox::currentIndexChanged, this, [this, item, comparison] {
        TransCond r = recordOf(item);
        const bool picked = gbPicksValue(r.mlKind, r.ml9);
        if (comparison->currentIndex() >= 0)
            r.ml9 = comparison->currentData().toInt();
        // A state picked by name and a pattern of state names are values
        // of their own kinds.
        if (picked != gbPicksValue(r.mlKind, r.ml9))
            r.mo3 = QString();
        setRecord(item, r);
        if (picked != gbPicksValue(r.mlKind, r.ml9))
            mvBindValue(item);
    });
    // Writes with each change of the text, so saving does not depend on the edit losing the focus.
    connect(second, &QLineEdit::textChanged, this, [item](const QString &text) {
        TransCond r = recordOf(item);
        r.mo2 = text;
        setRecord(item, r);
    });
}

// True when the value is an id picked from a list, false when it is typed text. Kinds 8 and 9 are
// picked under every comparison; 7 and 10 only while the comparison is not 108, whose value is a
// pattern of names.
bool WfConditionsPage::gbPicksValue(int kind, int comparison)
{
    return kind == 8 || kind == 9 || ((kind == 7 || kind == 10) && comparison != 108);
}

// Returns pairs of shown name and stored value. The list is read on the first request for a kind
// and then served from m_choices, so further rows need no vault access. The entry is created
// before the reading starts: a missing graph or a failed read leaves what was gathered so far, and
// later calls return that without trying again.
const std::vector<std::pair<QString, QString>> &WfConditionsPage::moValueChoices(int kind) const
{
    // Kind 10 offers the same states as 7 and shares its cached list.
    if (kind == 10)
        kind = 7;
    const auto cached = m_choices.find(kind);
    if (cached != m_choices.end())
        return cached->second;
    std::vector<std::pair<QString, QString>> &out = m_choices[kind];
    if (!m_graph || (kind != 7 && kind != 8 && kind != 9))
        return out;
    try {
        WorkflowDatabase *db = m_graph->mpoGetDatabase();
        if (kind == 8 || kind == 9) {
            for (const auto &entry : kind == 8 ? db->mpoGetUserMap() : db->mpoGetGroupMap())
                out.emplace_back(entry.first, QString::number(entry.second));
        } else {
            // This workflow's states, saved or not, then those of the
            // vault's other workflows, each named with its workflow.
            const QString own = m_graph->moGetName();
            std::vector<std::pair<QString, QString>> states;
            for (const RefPtr<WorkflowObject> &o : m_graph->moGetObjects()) {
                // A state Draft of a workflow Main reads Main.Draft; while the workflow has no
                // name, the state's name stands alone.
                if (o->meGetType() == WfType_State)
                    states.emplace_back(own.isEmpty() ? o->moGetName() : own + QLatin1Char('.') + o->moGetName(),
                                        QString::number(o->miGetId()));
            }
            // Only this workflow's states are sorted here; those of the others follow in the order
            // the database gives them.
            std::sort(states.begin(), states.end(),
                      [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
            // Stored before the other workflows are read, so this workflow's states stay on offer
            // when one of those reads throws.
            out = states;
            // Read from the vault as the page first offers them, so that a
            // rename another window saved since the editor opened shows.
            if (m_graph->mpoGetVault()) {
                if (const auto *others = db->mpoGetWorkflows(m_graph->miGetWorkflowId(), true)) {
                    for (const auto &workflow : *others) {
                        if (const auto *list = db->mpoGetWorkflowStates(workflow.second, true)) {
                            for (const auto &state : *list)
                                out.emplace_back(workflow.first + QLatin1Char('.') + state.first,
                                                 QString::number(state.second));
                        }
                    }
                }
            }
        }
    } catch (const ComError &) {
        // Without the vault's names the stored values still show.
    }
    return out;
}

// Makes the editor of column 2 anew, as a text field or a list, whichever the record's kind and
// comparison call for. It works from the record, so callers store theirs first. The view deletes
// the widget that is replaced. The signal is connected after the stored value is set, so merely
// showing a value changes nothing.
void WfConditionsPage::mvBindValue(QTreeWidgetItem *item)
{
    const TransCond c = recordOf(item);
    const QString stored = QString(c.mo3);
    if (!gbPicksValue(c.mlKind, c.ml9)) {
        auto *value = new QLineEdit(stored, m_tree);
        setControlId(value, idcValue);
        value->installEventFilter(new CellReturnFilter(m_tree, value));
        m_tree->setItemWidget(item, 2, value);
        connect(value, &QLineEdit::textChanged, this, [item](const QString &text) {
            TransCond r = recordOf(item);
            r.mo3 = text;
            setRecord(item, r);
        });
        return;
    }
    auto *value = new QComboBox(m_tree);
    setControlId(value, idcValue);
    for (const auto &choice : moValueChoices(c.mlKind))
        value->addItem(choice.first, choice.second);
    int at = stored.isEmpty() ? -1 : value->findData(stored);
    if (at < 0 && !stored.isEmpty()) {
        // A value no name stands for (a state or user the vault no longer
        // has) is kept as it is.
        value->addItem(stored, stored);
        at = value->count() - 1;
    }
    // The first item added to a combo box becomes current by itself, so -1 has to be set
    // explicitly for an empty value; otherwise the first name would show although nothing is
    // stored.
    value->setCurrentIndex(at);
    m_tree->setItemWidget(item, 2, value);
    connect(value, &QComboBox::currentIndexChanged, this, [item, value] {
        TransCond r = recordOf(item);
        // Stores the id behind the name, not the name itself; no choice gives an empty value.
        r.mo3 = value->currentIndex() >= 0 ? value->currentData().toString() : QString();
        setRecord(item, r);
    });
}

// Rebuilds the list for the row's argument and writes the resulting comparison back to the record.
// A stored code that is on offer stays. A 0 or 160 that is not on offer gives way to the first
// entry: when a variable compared under 160 is changed to type 7, the list holds 100, 101 and 108,
// and the record ends up with 100.
void WfConditionsPage::mvFillComparisons(QTreeWidgetItem *item)
{
    auto *combo = static_cast<QComboBox *>(m_tree->itemWidget(item, 1));
    if (!combo)
        return;
    TransCond r = recordOf(item);
    // Clearing and filling move the current index; unblocked, the handler would store those
    // passing values in the record.
    QSignalBlocker block(combo);
    combo->clear();
    int at = -1;
    for (const auto &entry : goComparisons(r.mlKind, r.ml8)) {
        combo->addItem(entry.second, entry.first);
        if (entry.first == r.ml9)
            at = combo->count() - 1;
    }
    if (at < 0 && r.ml9 != 0 && r.ml9 != 160 && combo->findData(r.ml9) < 0) {
        // A stored comparison this argument does not offer is kept, under
        // its name.
        combo->addItem(goComparisonName(r.ml9), r.ml9);
        at = combo->count() - 1;
    }
    combo->setCurrentIndex(std::max(at, 0));
    r.ml9 = combo->currentData().toInt();
    setRecord(item, r);
}

QTreeWidgetItem *WfConditionsPage::mpoAddCondition()
{
    TransCond c;
    // Index 7 is the vault's first variable, behind the seven fixed types. Without variables the
    // new condition takes the first fixed type, so the front entry always exists. Both offer the
    // comparison 160 set below.
    const Argument &first = m_arguments.size() > 7 ? m_arguments[7] : m_arguments.front();
    c.mlKind = first.type;
    c.mo1 = first.variable;
    c.ml8 = first.dataType;
    c.ml9 = 160;
    QTreeWidgetItem *current = m_tree->currentItem();
    // The new row joins the group that is current or that holds the current row. With a plain top
    // row current, or none at all, it goes to the top level.
    QTreeWidgetItem *group =
        isGroup(current) ? current : (current && isGroup(current->parent()) ? current->parent() : nullptr);
    // 2 marks a group's opener, 3 a condition on the top level and 4 one inside a group.
    c.ml3 = group ? 4 : 3;
    QTreeWidgetItem *item = mpoAddRow(group, c);
    m_tree->setCurrentItem(item);
    return item;
}

QTreeWidgetItem *WfConditionsPage::mpoAddGroup()
{
    TransCond opener;
    opener.ml3 = 2;
    QTreeWidgetItem *item = mpoAddGroupRow(opener);
    m_tree->setCurrentItem(item);
    return item;
}

void WfConditionsPage::mvRemoveSelected()
{
    QTreeWidgetItem *item = m_tree->currentItem();
    // Deleting a group takes its conditions with it, and deleting null does nothing.
    delete item;
    mvUpdateButtons();
}

// Replaces all rows. A record whose ml3 is 2 opens a group and one with 4 joins the group opened
// last, so 2, 4, 4, 3 gives a group of two conditions and then one top row. A 4 with no group
// ahead of it gets a new group, so that it does not turn into a condition of the top level.
void WfConditionsPage::mvLoadConditions(const std::vector<TransCond> &conditions)
{
    m_tree->clear();
    QTreeWidgetItem *group = nullptr;
    for (const TransCond &c : conditions) {
        switch (c.ml3) {
        case 2:
            group = mpoAddGroupRow(c);
            break;
        case 4:
            if (!group) {
                TransCond opener;
                opener.ml3 = 2;
                group = mpoAddGroupRow(opener);
            }
            mpoAddRow(group, c);
            break;
        default:
            mpoAddRow(nullptr, c);
            break;
        }
    }
    mvUpdateButtons();
}

// Adds names as tooltips and leaves the records alone. It has to come after the rows are loaded,
// and a value widget that mvBindValue makes later starts without a tooltip.
void WfConditionsPage::mvSetStateNames(const std::map<int, QString> &names)
{
    if (names.empty())
        return;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const TransCond c = recordOf(*it);
        // Under 108 the value is a pattern of names, so there is no id to look up.
        if (isGroup(*it) || (c.mlKind != 7 && c.mlKind != 10) || c.ml9 == 108)
            continue;
        bool ok = false;
        const int id = QString(c.mo3).toInt(&ok);
        // The map is keyed by the negated value: a stored -12 looks up 12. A value that is not a
        // number, or has no entry, is passed over.
        const auto name = ok ? names.find(-id) : names.end();
        if (name == names.end())
            continue;
        if (QWidget *value = m_tree->itemWidget(*it, 2))
            value->setToolTip(name->second);
    }
}

// The place in the tree decides ml3, whatever the record carried before; the other fields go out
// as stored. Each opener comes directly before its conditions, which is the order mvLoadConditions
// needs to rebuild the groups. A group without conditions is still written, as its opener alone.
void WfConditionsPage::mvSaveConditions(std::vector<TransCond> &out) const
{
    out.clear();
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *top = m_tree->topLevelItem(i);
        if (!isGroup(top)) {
            TransCond c = recordOf(top);
            c.ml3 = 3;
            out.push_back(c);
            continue;
        }
        TransCond opener = recordOf(top);
        opener.ml3 = 2;
        out.push_back(opener);
        for (int j = 0; j < top->childCount(); ++j) {
            TransCond c = recordOf(top->child(j));
            c.ml3 = 4;
            out.push_back(c);
        }
    }
}

// Looks at the rows in the form they would be saved in, so it sees edits made since loading.
// Openers are skipped, as they only start a group.
bool WfConditionsPage::mbHaveChildRefConditions() const
{
    std::vector<TransCond> all;
    mvSaveConditions(all);
    for (const TransCond &c : all) {
        if (c.ml3 != 2 && (c.mlKind == 7 || c.mlKind == 10))
            return true;
    }
    return false;
}

// Filters the saved form and loads it again. A group stays even when it loses its last condition.
// All rows are made anew, so row pointers obtained earlier no longer hold, and the tooltips from
// mvSetStateNames are gone.
void WfConditionsPage::mvRemoveChildRefConditions()
{
    std::vector<TransCond> all, kept;
    mvSaveConditions(all);
    for (const TransCond &c : all) {
        if (c.ml3 == 2 || (c.mlKind != 7 && c.mlKind != 10))
            kept.push_back(c);
    }
    mvLoadConditions(kept);
}
