#include "outside/clausegrove/clausegrove.h"

#include "platform/hresult_codes.h"
#include "shared/infra/vaultdate.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace clausegrove {

namespace {

std::function<HRESULT(std::unique_ptr<CondTreeCtrl> &)> &maker()
{
    static std::function<HRESULT(std::unique_ptr<CondTreeCtrl> &)> m;
    return m;
}

constexpr int kNodeRole = Qt::UserRole;

} // namespace

const std::vector<Comparison> &comparisons()
{
    static const std::vector<Comparison> list = {
        {0, "="}, {1, "<>"}, {2, "<"}, {3, ">"}, {4, "<="}, {5, ">="}, {6, "contains"}, {kOpIsEmpty, "is empty"},
    };
    return list;
}

// The window: the tree, the commands that add and remove nodes, and the
// editor of the selected condition.
class CondTreeCtrl::Window : public QWidget
{
public:
    Window(CondTreeCtrl &ctrl, QWidget *parent) : QWidget(parent), m_ctrl(ctrl)
    {
        setObjectName(QStringLiteral("CondTree"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_tree = new QTreeWidget(this);
        m_tree->setObjectName(QStringLiteral("CondTreeNodes"));
        m_tree->setHeaderHidden(true);
        layout->addWidget(m_tree, 1);
        // A label's mnemonic that names the window reaches the tree.
        setFocusProxy(m_tree);
        auto *commands = new QHBoxLayout;
        m_action = new QComboBox(this);
        m_action->setObjectName(QStringLiteral("ActionName"));
        m_action->addItems(ctrl.moActionNames());
        auto *addAction = button(QStringLiteral("AddAction"), QStringLiteral("Add action"));
        auto *addAnd = button(QStringLiteral("AddAnd"), groupName(ItemKind::And));
        auto *addOr = button(QStringLiteral("AddOr"), groupName(ItemKind::Or));
        auto *addCondition = button(QStringLiteral("AddCondition"), QStringLiteral("Condition"));
        auto *remove = button(QStringLiteral("Remove"), QStringLiteral("Remove"));
        commands->addWidget(m_action);
        for (QPushButton *b : {addAction, addAnd, addOr, addCondition, remove})
            commands->addWidget(b);
        layout->addLayout(commands);
        auto *editor = new QHBoxLayout;
        m_variable = new QComboBox(this);
        m_variable->setObjectName(QStringLiteral("ConditionVariable"));
        for (const CondVarDef &v : ctrl.moVariables())
            m_variable->addItem(v.name, QVariant(v.variableId));
        m_op = new QComboBox(this);
        m_op->setObjectName(QStringLiteral("ConditionOperator"));
        fillOperators(nullptr);
        m_value = new QLineEdit(this);
        m_value->setObjectName(QStringLiteral("ConditionValue"));
        // A date condition's value can also be picked from a calendar.
        m_pick = new QToolButton(this);
        m_pick->setObjectName(QStringLiteral("ConditionDatePick"));
        m_pick->setText(QStringLiteral("..."));
        m_pick->setToolTip(QStringLiteral("Pick the date from a calendar"));
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(QStringLiteral("ConditionCalendar"));
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->hide();
        editor->addWidget(m_variable, 1);
        editor->addWidget(m_op);
        editor->addWidget(m_value, 1);
        editor->addWidget(m_pick);
        layout->addLayout(editor);

        connect(addAction, &QPushButton::clicked, this, [this] {
            CondTreeNode *root = nullptr, *node = nullptr;
            if (m_action->currentIndex() >= 0 && SUCCEEDED(m_ctrl.GetRoot(root)))
                add(m_ctrl.AddAction(root, m_action->currentText(), node), node);
        });
        connect(addAnd, &QPushButton::clicked, this, [this] { addGroup(ItemKind::And); });
        connect(addOr, &QPushButton::clicked, this, [this] { addGroup(ItemKind::Or); });
        connect(addCondition, &QPushButton::clicked, this, [this] {
            CondTreeNode *node = nullptr;
            const int varId = m_variable->currentIndex() >= 0 ? m_variable->currentData().toInt() : 0;
            if (CondTreeNode *at = container())
                add(m_ctrl.AddCondition(at, varId, QVariant(QString()), 0, node), node);
        });
        connect(remove, &QPushButton::clicked, this, [this] {
            CondTreeNode *node = selected();
            if (node && node->parent)
                m_ctrl.RemoveNode(node);
        });
        connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { showSelected(); });
        // A new variable may be of another kind: the value is read again
        // from the text shown.
        connect(m_variable, &QComboBox::activated, this, [this] { storeCondition(true, true); });
        connect(m_op, &QComboBox::activated, this, [this] { storeCondition(false); });
        connect(m_value, &QLineEdit::textEdited, this, [this] { storeCondition(true); });
        connect(m_pick, &QToolButton::clicked, this, [this] { openCalendar(); });
        connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate date) { pickDate(date); });
        connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate date) { pickDate(date); });
        rebuild(nullptr);
    }

    void rebuild(CondTreeNode *select)
    {
        m_tree->clear();
        CondTreeNode *root = nullptr;
        if (FAILED(m_ctrl.GetRoot(root)))
            return;
        QTreeWidgetItem *top = item(*root, nullptr);
        m_tree->addTopLevelItem(top);
        m_tree->expandAll();
        if (QTreeWidgetItem *it = find(top, select ? select : root))
            m_tree->setCurrentItem(it);
        showSelected();
    }

private:
    QPushButton *button(const QString &name, const QString &text)
    {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    }
    QString groupName(ItemKind kind) const
    {
        const int type = m_ctrl.miTypeOf(kind);
        return type >= 0 ? m_ctrl.m_types[std::size_t(type)].name : QString();
    }
    QString label(const CondTreeNode &node) const
    {
        switch (m_ctrl.meKindOf(node.itemType)) {
        case ItemKind::Root:
        case ItemKind::And:
        case ItemKind::Or:
            return m_ctrl.m_types[std::size_t(node.itemType)].name;
        case ItemKind::Action:
            return node.text;
        case ItemKind::Condition:
            break;
        }
        QString name = QStringLiteral("#%1").arg(node.variableId);
        for (const CondVarDef &v : m_ctrl.moVariables())
            if (v.variableId == node.variableId)
                name = v.name;
        QString op = QString::number(node.op);
        for (const Comparison &c : comparisons())
            if (c.op == node.op)
                op = QString::fromLatin1(c.text);
        return QStringLiteral("%1 %2 %3").arg(name, op, m_ctrl.moValueText(node.value));
    }
    QTreeWidgetItem *item(CondTreeNode &node, QTreeWidgetItem *parent)
    {
        auto *it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem;
        it->setText(0, label(node));
        it->setData(0, kNodeRole, QVariant::fromValue(quintptr(&node)));
        if (node.itemType >= 0 && std::size_t(node.itemType) < m_ctrl.m_types.size())
            it->setToolTip(0, m_ctrl.m_types[std::size_t(node.itemType)].prompt);
        for (const std::unique_ptr<CondTreeNode> &child : node.children)
            item(*child, it);
        return it;
    }
    static QTreeWidgetItem *find(QTreeWidgetItem *it, const CondTreeNode *node)
    {
        if (quintptr(node) == it->data(0, kNodeRole).value<quintptr>())
            return it;
        for (int i = 0; i < it->childCount(); ++i)
            if (QTreeWidgetItem *found = find(it->child(i), node))
                return found;
        return nullptr;
    }
    CondTreeNode *selected() const
    {
        QTreeWidgetItem *it = m_tree->currentItem();
        return it ? reinterpret_cast<CondTreeNode *>(it->data(0, kNodeRole).value<quintptr>()) : nullptr;
    }
    // The node a new group or condition goes into: the selected action or
    // group, or the group or action that holds the selected condition.
    CondTreeNode *container() const
    {
        CondTreeNode *node = selected();
        if (node && m_ctrl.meKindOf(node->itemType) == ItemKind::Condition)
            node = node->parent;
        return node && node->parent ? node : nullptr;
    }
    void addGroup(ItemKind kind)
    {
        CondTreeNode *node = nullptr;
        if (CondTreeNode *at = container())
            add(m_ctrl.AddGroup(at, m_ctrl.miTypeOf(kind), node), node);
    }
    // The control shows every change itself.
    static void add(HRESULT, CondTreeNode *) {}
    // Whether the condition's variable holds text ("contains" compares
    // texts only).
    bool isTextCondition(const CondTreeNode &node) const
    {
        const CondVarDef *variable = m_ctrl.mpoVariable(node.variableId);
        return !variable || variable->dataKind == kDataKindText;
    }
    // The comparisons the condition's variable offers (a condition that
    // holds another keeps it on show), the condition's own selected.
    void fillOperators(const CondTreeNode *node)
    {
        m_op->clear();
        for (const Comparison &c : comparisons())
            if (c.op != kOpContains || !node || isTextCondition(*node) || node->op == kOpContains)
                m_op->addItem(QString::fromLatin1(c.text), QVariant(c.op));
        if (node)
            m_op->setCurrentIndex(m_op->findData(QVariant(node->op)));
    }
    bool isDateCondition(const CondTreeNode &node) const
    {
        const CondVarDef *variable = m_ctrl.mpoVariable(node.variableId);
        return variable && variable->dataKind == kDataKindDate;
    }
    static bool holdsDate(const QVariant &value)
    {
        return value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime;
    }
    // The date box: the form's example as a hint, the calendar button, and
    // a text that is not (yet) a date marked light red.
    void showDateState(const CondTreeNode *node)
    {
        const bool date = node && isDateCondition(*node);
        m_pick->setVisible(date);
        m_pick->setEnabled(date);
        const QString example = hs::vaultDateExample(m_ctrl.m_dateFormat);
        m_value->setPlaceholderText(date ? QStringLiteral("Date, such as %1").arg(example) : QString());
        const bool wrong = date && !holdsDate(node->value) && !m_value->text().trimmed().isEmpty();
        QPalette palette = m_value->style()->standardPalette();
        if (wrong)
            palette.setColor(QPalette::Base, QColor(255, 200, 200));
        m_value->setPalette(palette);
        m_value->setToolTip(wrong ? QStringLiteral("This is not a date. Type a date such as %1.").arg(example)
                                  : QString());
    }
    void showSelected()
    {
        CondTreeNode *node = selected();
        const bool condition = node && m_ctrl.meKindOf(node->itemType) == ItemKind::Condition;
        for (QWidget *w :
             {static_cast<QWidget *>(m_variable), static_cast<QWidget *>(m_op), static_cast<QWidget *>(m_value)})
            w->setEnabled(condition);
        if (!condition) {
            showDateState(nullptr);
            return;
        }
        m_variable->setCurrentIndex(m_variable->findData(QVariant(node->variableId)));
        fillOperators(node);
        m_value->setText(m_ctrl.moValueText(node->value));
        showDateState(node);
    }
    // Stores the editor's fields in the selected condition; `readValue`
    // reads the value again from its text: a date on a date variable once
    // the text is one in the vault's format, else the text. A new variable
    // offers its own comparisons: one it does not offer becomes "=".
    void storeCondition(bool readValue, bool newVariable = false)
    {
        CondTreeNode *node = selected();
        if (!node || m_ctrl.meKindOf(node->itemType) != ItemKind::Condition)
            return;
        if (m_variable->currentIndex() >= 0)
            node->variableId = m_variable->currentData().toInt();
        if (m_op->currentIndex() >= 0)
            node->op = m_op->currentData().toInt();
        if (newVariable) {
            if (node->op == kOpContains && !isTextCondition(*node))
                node->op = 0;
            fillOperators(node);
        }
        if (readValue) {
            const QString text = m_value->text();
            QDate date;
            QTime time;
            if (isDateCondition(*node) && hs::parseVaultDate(text, m_ctrl.m_dateFormat, date, time))
                node->value = QVariant(QDateTime(date, time, Qt::UTC));
            else
                node->value = QVariant(text);
        }
        showDateState(node);
        if (QTreeWidgetItem *it = m_tree->currentItem())
            it->setText(0, label(*node));
    }
    void openCalendar()
    {
        CondTreeNode *node = selected();
        if (!node || !isDateCondition(*node))
            return;
        m_calendar->setSelectedDate(holdsDate(node->value) ? node->value.toDateTime().date() : QDate::currentDate());
        m_calendar->adjustSize();
        m_calendar->move(m_value->mapToGlobal(QPoint(0, m_value->height())));
        m_calendar->show();
        m_calendar->setFocus();
    }
    // A day picked in the calendar; a time the value had stays.
    void pickDate(QDate date)
    {
        m_calendar->hide();
        CondTreeNode *node = selected();
        if (!node || !isDateCondition(*node) || !date.isValid())
            return;
        const QTime time = node->value.typeId() == QMetaType::QDateTime ? node->value.toDateTime().time() : QTime(0, 0);
        node->value = QVariant(QDateTime(date, time, Qt::UTC));
        m_value->setText(m_ctrl.moValueText(node->value));
        showDateState(node);
        if (QTreeWidgetItem *it = m_tree->currentItem())
            it->setText(0, label(*node));
    }

    CondTreeCtrl &m_ctrl;
    QTreeWidget *m_tree;
    QComboBox *m_action;
    QComboBox *m_variable;
    QComboBox *m_op;
    QLineEdit *m_value;
    QToolButton *m_pick;
    QCalendarWidget *m_calendar;
};

CondTreeCtrl::CondTreeCtrl() = default;
CondTreeCtrl::~CondTreeCtrl() = default;

int CondTreeCtrl::mlAddType(Type type)
{
    m_types.push_back(std::move(type));
    return int(m_types.size()) - 1;
}

ItemKind CondTreeCtrl::meKindOf(int type) const
{
    return type >= 0 && std::size_t(type) < m_types.size() ? m_types[std::size_t(type)].kind : ItemKind::Root;
}

int CondTreeCtrl::miTypeOf(ItemKind kind) const
{
    for (std::size_t i = 0; i < m_types.size(); ++i)
        if (m_types[i].kind == kind)
            return int(i);
    return -1;
}

bool CondTreeCtrl::mbMayHold(int parentType, int childType) const
{
    return m_allowed.count({parentType, childType}) > 0;
}

HRESULT CondTreeCtrl::RegisterImage(const QString &resourceName, int kind, int &index)
{
    (void)kind;
    m_images.append(resourceName);
    index = int(m_images.size()) - 1;
    return S_OK;
}

HRESULT CondTreeCtrl::DefineRootType(const QString &name, int image, const QString &prompt, int &type)
{
    type = mlAddType({ItemKind::Root, name, prompt, image});
    return S_OK;
}

HRESULT CondTreeCtrl::DefineActionType(int image, const QString &names, const QString &prompt, int &type)
{
    m_actionNames = names.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    type = mlAddType({ItemKind::Action, QString(), prompt, image});
    return S_OK;
}

HRESULT CondTreeCtrl::DefineGroupType(const QString &name, int kind, const QString &prompt, int &type)
{
    if (kind != 2 && kind != 3)
        return E_INVALIDARG;
    type = mlAddType({kind == 2 ? ItemKind::And : ItemKind::Or, name, prompt, -1});
    return S_OK;
}

HRESULT CondTreeCtrl::DefineConditionType(const CondVarDef *variables, int count, int &type)
{
    if (count < 0 || (count > 0 && !variables))
        return E_INVALIDARG;
    m_variables.assign(variables, variables + count);
    type = mlAddType({ItemKind::Condition, QString(), QString(), -1});
    return S_OK;
}

HRESULT CondTreeCtrl::SetRootType(int type)
{
    if (meKindOf(type) != ItemKind::Root || type < 0 || std::size_t(type) >= m_types.size())
        return E_INVALIDARG;
    m_root = std::make_unique<CondTreeNode>();
    m_root->itemType = type;
    return S_OK;
}

HRESULT CondTreeCtrl::AllowChild(int parentType, int childType)
{
    if (parentType < 0 || childType < 0 || std::size_t(parentType) >= m_types.size()
        || std::size_t(childType) >= m_types.size())
        return E_INVALIDARG;
    m_allowed.insert({parentType, childType});
    return S_OK;
}

HRESULT CondTreeCtrl::GetRoot(CondTreeNode *&root)
{
    root = m_root.get();
    return root ? S_OK : E_UNEXPECTED;
}

namespace {
CondTreeNode *append(CondTreeNode *parent, std::unique_ptr<CondTreeNode> node)
{
    node->parent = parent;
    parent->children.push_back(std::move(node));
    return parent->children.back().get();
}
} // namespace

HRESULT CondTreeCtrl::AddAction(CondTreeNode *parent, const QString &name, CondTreeNode *&node)
{
    const int type = miTypeOf(ItemKind::Action);
    if (!parent || !mbMayHold(parent->itemType, type))
        return E_INVALIDARG;
    auto n = std::make_unique<CondTreeNode>();
    n->itemType = type;
    n->text = name;
    node = append(parent, std::move(n));
    mvShowChange(node);
    return S_OK;
}

HRESULT CondTreeCtrl::AddGroup(CondTreeNode *parent, int groupType, CondTreeNode *&node)
{
    const ItemKind kind = meKindOf(groupType);
    if (!parent || (kind != ItemKind::And && kind != ItemKind::Or) || !mbMayHold(parent->itemType, groupType))
        return E_INVALIDARG;
    auto n = std::make_unique<CondTreeNode>();
    n->itemType = groupType;
    n->text = m_types[std::size_t(groupType)].name;
    node = append(parent, std::move(n));
    mvShowChange(node);
    return S_OK;
}

HRESULT CondTreeCtrl::AddCondition(CondTreeNode *parent, std::int32_t variableId, const QVariant &value,
                                   std::int32_t op, CondTreeNode *&node)
{
    const int type = miTypeOf(ItemKind::Condition);
    if (!parent || !mbMayHold(parent->itemType, type))
        return E_INVALIDARG;
    auto n = std::make_unique<CondTreeNode>();
    n->itemType = type;
    n->variableId = variableId;
    n->value = value;
    n->op = op;
    node = append(parent, std::move(n));
    // The date format is known once the window is made.
    if (m_window)
        mvTakeDates(*node);
    mvShowChange(node);
    return S_OK;
}

void CondTreeCtrl::mvTakeDates(CondTreeNode &node) const
{
    const CondVarDef *variable = mpoVariable(node.variableId);
    if (meKindOf(node.itemType) == ItemKind::Condition && variable && variable->dataKind == kDataKindDate
        && node.value.typeId() == QMetaType::QString) {
        QDate date;
        QTime time;
        if (hs::parseVaultDate(node.value.toString(), m_dateFormat, date, time))
            node.value = QVariant(QDateTime(date, time, Qt::UTC));
    }
    for (const std::unique_ptr<CondTreeNode> &child : node.children)
        mvTakeDates(*child);
}

HRESULT CondTreeCtrl::RemoveNode(CondTreeNode *node)
{
    if (!node || !node->parent)
        return E_INVALIDARG;
    auto &siblings = node->parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (it->get() == node) {
            siblings.erase(it);
            mvShowChange(nullptr);
            return S_OK;
        }
    return E_INVALIDARG;
}

void CondTreeCtrl::mvShowChange(CondTreeNode *select)
{
    if (m_window)
        m_window->rebuild(select);
}

const CondVarDef *CondTreeCtrl::mpoVariable(std::int32_t id) const
{
    for (const CondVarDef &v : m_variables)
        if (v.variableId == id)
            return &v;
    return nullptr;
}

QString CondTreeCtrl::moValueText(const QVariant &value) const
{
    QDate date;
    QTime time(0, 0);
    if (value.typeId() == QMetaType::QDate) {
        date = value.toDate();
    } else if (value.typeId() == QMetaType::QDateTime) {
        date = value.toDateTime().date();
        time = value.toDateTime().time();
    } else {
        return value.toString();
    }
    QString text;
    hs::formatVaultDate(hs::oleDateOf(date, time), m_dateFormat, 0, text);
    return text;
}

HRESULT CondTreeCtrl::CreateWnd(QWidget *parent, int id, const QRect &rect, int dateFormat, QWidget *&window)
{
    (void)id;
    if (!parent || !m_root)
        return E_INVALIDARG;
    m_dateFormat = dateFormat;
    // Conditions the host added from its store hold their dates as text.
    mvTakeDates(*m_root);
    m_window = new Window(*this, parent);
    m_window->setGeometry(rect);
    window = m_window;
    return S_OK;
}

HRESULT createCondTreeCtrl(std::unique_ptr<CondTreeCtrl> &out)
{
    if (maker())
        return maker()(out);
    out = std::make_unique<CondTreeCtrl>();
    return S_OK;
}

void setCondTreeMaker(std::function<HRESULT(std::unique_ptr<CondTreeCtrl> &)> maker_) { maker() = std::move(maker_); }

} // namespace clausegrove
