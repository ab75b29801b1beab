// The administration tree at scale: a node of 100,000 children (the users of
// a large vault) expanded and collapsed through the tree pane of the main
// frame, offscreen, with the children listed by the node in a shuffled order
// and sorted by the pane. The anchor fills a plain tree widget with the same
// texts, sorted with the same case-blind compare, in one insertion and empties
// it. Each interactive step should take under 1 s; the closing table gives
// the figures and the peak memory is printed at the end.
#include "admin/mainwindow.h"
#include "admin/propertiesbar.h"
#include "admin/tests/main_fakenodes.h"

#include "platform/text.h"

#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kChildren = 100000;

QString childText(int i)
{
    const int n = int((std::int64_t(i) * 7919) % kChildren); // a permutation of 0..kChildren-1
    return QStringLiteral("%1%2")
        .arg(n % 2 ? QStringLiteral("user") : QStringLiteral("USER"))
        .arg(n, 6, 10, QLatin1Char('0'));
}

void BM_TreeFillAnchor(benchmark::State &state)
{
    QTreeWidget tree;
    auto *parent = new QTreeWidgetItem(&tree, {QStringLiteral("Users")});
    std::vector<QString> texts;
    for (int i = 0; i < kChildren; ++i)
        texts.push_back(childText(i));
    for (auto _ : state) {
        std::vector<QString> sorted = texts;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const QString &a, const QString &b) { return hs::compareNoCase(a, b) < 0; });
        QList<QTreeWidgetItem *> items;
        items.reserve(kChildren);
        for (const QString &text : sorted) {
            auto *item = new QTreeWidgetItem;
            item->setText(0, text);
            items.append(item);
        }
        parent->insertChildren(0, items);
        parent->setExpanded(true);
        qDeleteAll(parent->takeChildren());
    }
}
BENCHMARK(BM_TreeFillAnchor)->Unit(benchmark::kMillisecond)->Iterations(1);

struct PaneFixture
{
    PaneFixture()
    {
        for (int i = 0; i < kChildren; ++i) {
            auto *node = new FakeNode(childText(i));
            node->mlAddRef();
            nodes.push_back(node);
        }
        tree.alpha->children = QList<FakeNode *>(nodes.begin(), nodes.end());
        frame = std::make_unique<MainFrame>(host);
        frame->mbCreate();
        frame->resize(1000, 700);
        frame->mpoTreePane()->mpFindItem(tree.vault)->setExpanded(true);
    }
    ~PaneFixture()
    {
        frame.reset();
        for (FakeNode *node : nodes)
            node->mlRelease();
    }
    QTreeWidgetItem *usersItem() const { return frame->mpoTreePane()->mpFindItem(tree.alpha); }

    FakeTree tree;
    FakeHost host {tree.root};
    std::vector<FakeNode *> nodes;
    std::unique_ptr<MainFrame> frame;
};

std::unique_ptr<PaneFixture> g_pane; // made at the first use, gone before the application

PaneFixture &pane()
{
    if (!g_pane)
        g_pane = std::make_unique<PaneFixture>();
    return *g_pane;
}

// Expanding the node lists its children, makes their items, sorts and
// inserts them; collapsing deletes them and releases their nodes.
void BM_TreeExpandCollapse(benchmark::State &state)
{
    PaneFixture &fixture = pane();
    for (auto _ : state) {
        fixture.usersItem()->setExpanded(true);
        if (fixture.usersItem()->childCount() != kChildren) {
            state.SkipWithError("the node did not expand");
            break;
        }
        fixture.usersItem()->setExpanded(false);
    }
}
BENCHMARK(BM_TreeExpandCollapse)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rc = benchsupport::runAlternating(argc, argv, {{"BM_TreeFillAnchor", "BM_TreeExpandCollapse", 0}});
    g_pane.reset();
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\npeak memory (max resident set): %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return rc;
}
