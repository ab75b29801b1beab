// The virtual list: sorting by header clicks, filtering, display against
// array indices, check boxes by mouse and space key, row deletion.
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/vlistmodel.h"

#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

QStringList L(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *t : texts)
        list << QString::fromLatin1(t);
    return list;
}

std::vector<QString> V(std::initializer_list<const char *> texts)
{
    std::vector<QString> list;
    for (const char *t : texts)
        list.push_back(QString::fromLatin1(t));
    return list;
}

// A row with fixed texts and one check box per column; it records the input
// it gets and its own destruction.
class TextRow : public VListCtrlItem
{
public:
    TextRow(QStringList texts, std::vector<QString> *deaths = nullptr) : m_texts(std::move(texts)), m_deaths(deaths) {}
    ~TextRow() override
    {
        if (m_deaths)
            m_deaths->push_back(m_texts.value(0));
    }

    void mvGetText(int column, QString &text, int) override { text = m_texts.value(column); }
    int miGetImage(int column) override { return miGetCheck(column); }
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list) override
    {
        inputs.push_back(bits);
        return mbOnCheckInput(bits, point, item, column, list);
    }
    void mvSetCheck(int column, int state) override { m_checks[column & 3] = state; }
    void setText(int column, const QString &text) { m_texts[column] = text; }
    int miGetCheck(int column) override { return m_checks[column & 3]; }

    std::vector<unsigned> inputs;

private:
    QStringList m_texts;
    std::vector<QString> *m_deaths;
    int m_checks[4] = {0, 0, 0, 0};
};

class VListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list = std::make_unique<VListCtrl>();
        list->resize(400, 300);
        list->miInsertColumn(0, QStringLiteral("Name"), 150);
        list->miInsertColumn(1, QStringLiteral("Kind"), 100);
        auto images = std::make_shared<ImageListXP>(16);
        QImage unchecked(16, 16, QImage::Format_ARGB32);
        unchecked.fill(Qt::white);
        QImage checked(16, 16, QImage::Format_ARGB32);
        checked.fill(Qt::black);
        images->add(unchecked);
        images->add(checked);
        list->setSmallImageList(images);
    }

    TextRow *add(const QString &name, const QString &kind = QString())
    {
        auto *row = new TextRow({name, kind}, &deaths);
        list->mvAddItem(row);
        return row;
    }

    QStringList shownNames()
    {
        QStringList names;
        for (int i = 0; i < list->itemCount(); ++i) {
            QString text;
            if (RefPtr<VListCtrlItem> row = list->mpoGetItem(i, true))
                row->mvGetText(0, text, 260);
            names << text;
        }
        return names;
    }

    void clickHeader(int section)
    {
        QHeaderView *header = list->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    std::vector<QString> deaths;
    std::unique_ptr<VListCtrl> list;
};

} // namespace

TEST_F(VListTest, HeaderClickTogglesTheSortDirection)
{
    list->show();
    for (const char *n : {"delta", "Alpha", "charlie", "bravo"})
        add(QString::fromLatin1(n), QStringLiteral("k"));
    list->mvUpdateItems(true, true);
    // Sorted by the first column ascending from the start.
    EXPECT_EQ(list->sortColumn(), 1);
    EXPECT_EQ(shownNames(), L({"Alpha", "bravo", "charlie", "delta"}));

    clickHeader(0);
    EXPECT_EQ(list->sortColumn(), -1);
    EXPECT_EQ(shownNames(), L({"delta", "charlie", "bravo", "Alpha"}));
    clickHeader(0);
    EXPECT_EQ(list->sortColumn(), 1);
    EXPECT_EQ(shownNames(), L({"Alpha", "bravo", "charlie", "delta"}));
    clickHeader(1);
    EXPECT_EQ(list->sortColumn(), 2);
}

TEST_F(VListTest, FilterHidingEverythingAndTheEmptyFilter)
{
    for (const char *n : {"one", "two", "three"})
        add(QString::fromLatin1(n));
    list->mvUpdateItems(false, true);
    list->selectItem(1);
    list->mvFilterItems(QStringLiteral("zzz"), {0u});
    EXPECT_EQ(list->itemCount(), 0);
    EXPECT_EQ(list->mpoGetItem(0, true).get(), nullptr);

    list->selectItem(0); // nothing to select while all are hidden
    list->mvFilterItems(QStringLiteral("T"), {0u});
    EXPECT_EQ(list->itemCount(), 2);
    list->selectItem(0);
    QList<int> selected;
    EXPECT_TRUE(list->mbGetSelectedItems(selected));

    list->mvFilterItems(QStringLiteral(""), {0u});
    EXPECT_EQ(list->itemCount(), 3);
    selected.clear();
    EXPECT_FALSE(list->mbGetSelectedItems(selected));
    EXPECT_FALSE(list->selectionModel()->currentIndex().isValid());

    // A null text changes nothing.
    list->mvFilterItems(QString(), {0u});
    EXPECT_EQ(list->itemCount(), 3);
}

TEST_F(VListTest, DisplayIndexAgainstArrayIndexUnderAFilter)
{
    list->mvSortByColumn(0);
    list->setInputMask(0);
    add(QStringLiteral("apple"));
    add(QStringLiteral("banana"));
    add(QStringLiteral("cherry"));
    list->mvFilterItems(QStringLiteral("an"), {0u}); // only "banana"
    ASSERT_EQ(list->itemCount(), 1);
    QString text;
    list->mpoGetItem(0, true)->mvGetText(0, text, 260);
    EXPECT_EQ(text, QStringLiteral("banana"));
    list->mpoGetItem(0, false)->mvGetText(0, text, 260);
    EXPECT_EQ(text, QStringLiteral("apple"));
    EXPECT_EQ(list->mpoGetItem(1, true).get(), nullptr);
    EXPECT_THROW(list->mpoGetItem(3, false), std::out_of_range);
    EXPECT_THROW(list->mpoGetItem(-1, false), std::out_of_range);
    // A row a caller holds keeps its own reference.
    RefPtr<VListCtrlItem> held = list->mpoGetItem(1, false);
    EXPECT_EQ(held->refCount(), 2);
    EXPECT_EQ(list->miGetItemIndex(held), 1);
}

TEST_F(VListTest, DeletingRowsRemovesFromTheHighestDown)
{
    for (int i = 0; i < 7; ++i)
        add(QString::number(i));
    QList<int> doomed {5, 1, 3, 3, -1, 99};
    list->mvDeleteItems(doomed, false);
    EXPECT_EQ(deaths, V({"5", "3", "1"}));
    EXPECT_EQ(list->arraySize(), 4);
    list->mvUpdateItems(false, true);
    EXPECT_EQ(shownNames(), L({"0", "2", "4", "6"}));

    // Display indices name shown rows only.
    list->mvSortByColumn(0);
    list->mvFilterItems(QStringLiteral("4"), {0u});
    deaths.clear();
    QList<int> shown {0, 1};
    list->mvDeleteItems(shown, true);
    EXPECT_EQ(deaths, V({"4"}));
    list->mvDeleteAllItems();
    EXPECT_EQ(list->itemCount(), 0);
    EXPECT_EQ(deaths.size(), 4u);
}

TEST_F(VListTest, ButtonDownOnACheckIsConsumedAndButtonUpToggles)
{
    list->setInputMask(VListBits_LButtonDown | VListBits_LButtonUp);
    list->show();
    TextRow *row = add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    list->mvUpdateItems(false, true);
    const QPoint box = list->cellIconRect(0, 0).center();

    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, box);
    EXPECT_EQ(row->miGetCheck(0), 0);
    // Consumed: the list did not select the row.
    QList<int> selected;
    EXPECT_FALSE(list->mbGetSelectedItems(selected));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, box);
    EXPECT_EQ(row->miGetCheck(0), 1);
    EXPECT_EQ(row->inputs, (std::vector<unsigned> {1, 2}));

    // Off the box the row is told but the list handles the click.
    const QRect cell = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(cell.right() - 5, cell.center().y()));
    EXPECT_TRUE(list->mbGetSelectedItems(selected));
    EXPECT_EQ(selected, QList<int>({1}));
}

TEST_F(VListTest, SpaceOnAMixedSelectionFollowsTheFirstRow)
{
    list->setInputMask(VListBits_LButtonUp | VListBits_SpaceKey);
    list->show();
    TextRow *a = add(QStringLiteral("a"));
    TextRow *b = add(QStringLiteral("b"));
    TextRow *c = add(QStringLiteral("c"));
    list->mvUpdateItems(false, true);
    b->mvSetCheck(0, 1);
    list->selectItem(0, false);
    list->selectItem(1);
    list->selectItem(2);
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_Space);
    // The first selected row was unchecked: all become checked.
    EXPECT_EQ(a->miGetCheck(0), 1);
    EXPECT_EQ(b->miGetCheck(0), 1);
    EXPECT_EQ(c->miGetCheck(0), 1);
    EXPECT_EQ(a->inputs, std::vector<unsigned>({2}));

    // Without the space bit in the mask the rows hear nothing.
    list->setInputMask(VListBits_LButtonUp);
    QTest::keyClick(list.get(), Qt::Key_Space);
    EXPECT_EQ(a->inputs.size(), 1u);
}

TEST_F(VListTest, ClickRightOfTheLastColumnReachesNoRow)
{
    list->setInputMask(VListBits_LButtonDown | VListBits_LButtonUp);
    list->show();
    TextRow *row = add(QStringLiteral("a"));
    list->mvUpdateItems(false, true);
    const QRect cell = list->visualRect(list->model()->index(0, 1));
    int item = -1;
    int column = -1;
    EXPECT_FALSE(list->mbHitTest(QPoint(cell.right() + 20, cell.center().y()), item, column));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(cell.right() + 20, cell.center().y()));
    EXPECT_TRUE(row->inputs.empty());
    EXPECT_TRUE(list->mbHitTest(cell.center(), item, column));
    EXPECT_EQ(item, 0);
    EXPECT_EQ(column, 1);
}

TEST_F(VListTest, EmptyListIgnoresInput)
{
    list->setInputMask(0xFF);
    list->show();
    list->mvUpdateItems(true, true);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::keyClick(list.get(), Qt::Key_Space);
    QTest::keyClick(list.get(), Qt::Key_Delete);
    EXPECT_EQ(list->itemCount(), 0);
    EXPECT_FALSE(list->model()->data(list->model()->index(0, 0), Qt::DisplayRole).isValid());
}

// A row with a picture of its own shows it once, in its first column; a row
// that gives a later column a picture of that column's own shows that too.
TEST_F(VListTest, TheRowPictureShowsOnlyInTheFirstColumn)
{
    class PictureRow : public VListCtrlItem
    {
    public:
        void mvGetText(int column, QString &text, int) override { text = column ? QStringLiteral("x") : QString(); }
        int miGetImage() override { return 1; }
    };
    class CheckColumnRow : public PictureRow
    {
    public:
        int miGetImage(int column) override { return column == 1 ? 0 : miGetImage(); }
        using PictureRow::miGetImage;
    };
    list->mvAddItem(new PictureRow);
    list->mvAddItem(new CheckColumnRow);
    list->mvUpdateItems(false, false);
    ASSERT_EQ(list->itemCount(), 2);
    QAbstractItemModel *model = list->model();
    ASSERT_TRUE(model);
    const auto image = [model](int row, int column) {
        return model->index(row, column).data(VListModel::ImageIndexRole).toInt();
    };
    EXPECT_EQ(image(0, 0), 1);
    EXPECT_EQ(image(0, 1), -1);
    EXPECT_EQ(image(1, 0), 1);
    EXPECT_EQ(image(1, 1), 0);
}

// What the filter finds and in which order, through the changes a list's
// rows go through: case folded letter by letter (beyond ASCII too, one
// letter never to two), cells and rows never joined, a cell read up to the
// list's length, texts changed after the fill, rows added and removed, a
// refill and a sort. Each step's rows are those shown, in display order.
// The same steps on a list whose owner reports its changes (which filters a
// copy of the texts and keeps its order) find the same rows in the same
// order.
class VListFilterTest : public VListTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(VListFilterTest, TheFilterFindsTheSameRowsInTheSameOrderThroughChanges)
{
    const bool tracked = GetParam();
    const QList<unsigned> columns {0u, 1u};
    if (tracked)
        list->mvTrackRows(columns);
    const QString longCell = QString(259, QLatin1Char('x')) + QStringLiteral("tail");
    QList<TextRow *> rows;
    const auto fill = [&](std::initializer_list<std::pair<const char *, QString>> texts) {
        list->mvDeleteAllItems();
        rows.clear();
        for (const auto &[name, kind] : texts)
            rows.append(add(QString::fromUtf8(name), kind));
        list->mvUpdateItems(true, true);
    };
    const auto u = [](const char *text) { return QString::fromUtf8(text); };
    fill({{"Zoe", u("Straße")},
          {"anna", u("STRASSE")},
          {"Émile", u("x")},
          {"bert", u("Müller")},
          {"Carl", u("ab")},
          {"dan", longCell}});
    // The owner's report of a row's changed text (none is needed by a list
    // that reads every row at each filter).
    const auto changed = [&] {
        if (tracked)
            list->mvRowsChanged();
    };
    struct Step
    {
        const char *what;
        std::function<void()> change;
        QString text;
        QStringList shown;
    };
    const std::vector<Step> steps = {
        {"every row, by name", {}, u(""), L({"anna", "bert", "Carl", "dan", "Zoe"}) << u("Émile")},
        {"upper case finds lower", {}, u("ANNA"), L({"anna"})},
        {"sharp s is not ss", {}, u("straße"), L({"Zoe"})},
        {"ss is not sharp s", {}, u("strasse"), L({"anna"})},
        {"capital sharp s folds to sharp s", {}, u("STRAẞE"), L({"Zoe"})},
        {"accented capitals fold", {}, u("éMILE"), QStringList {u("Émile")}},
        {"umlaut in the second column", {}, u("MÜLLER"), L({"bert"})},
        {"a text across two cells", {}, u("carlab"), L({})},
        {"a text across two rows", {}, u("rlab"), L({})},
        {"a cell is read up to the list's length", {}, u("xtail"), L({})},
        {"the start of a long cell", {}, u("xxx"), L({"dan"})},
        {"no row", {}, u("qqq"), L({})},
        {"a row's text changed after the fill", [&] { rows[4]->setText(1, u("straßenbahn")); }, u("STRASSE"),
         L({"anna"})},
        {"found by its new text", {}, u("straß"), L({"Carl", "Zoe"})},
        {"a renamed row moves", [&] { rows[1]->setText(0, u("Yves")); }, u(""),
         L({"bert", "Carl", "dan", "Yves", "Zoe"}) << u("Émile")},
        {"a row added", [&] { rows.append(add(u("Abel"), u("strasse"))); }, u("strasse"), L({"Abel", "Yves"})},
        {"a row removed",
         [&] {
             QList<int> shown {1}; // Yves, among the two shown
             list->mvDeleteItems(shown, true);
         },
         u("e"), L({"Abel", "bert", "Carl", "Zoe"}) << u("Émile")},
        {"sorted by the second column, descending", [&] { list->mvSortByColumn(-2); }, u("a"),
         L({"dan", "Carl", "Zoe", "Abel"})},
        {"a refill",
         [&] {
             fill({{"Una", u("Berg")}, {"js", u("John Smith")}, {"admin", u("")}, {"Ute", u("bergmann")}});
         },
         u("BERG"), L({"Ute", "Una"})},
        {"the empty text shows every row", {}, u(""), L({"js", "Ute", "Una", "admin"})},
    };
    for (const Step &step : steps) {
        if (step.change) {
            step.change();
            changed();
        }
        list->mvFilterItems(step.text, columns);
        EXPECT_EQ(shownNames(), step.shown) << step.what;
        EXPECT_EQ(list->itemCount(), step.shown.size()) << step.what;
    }
}

INSTANTIATE_TEST_SUITE_P(ReadOrTracked, VListFilterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Tracked") : std::string("ReadEachTime");
                         });
