// The anchor of the start-up benchmark: a minimal Qt main window (a menu, a
// tool bar, a tree beside a list, a status bar) shown offscreen; the program
// ends as soon as its event loop runs, as the administration program does
// when the benchmark starts it.
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
    window.addToolBar(QStringLiteral("Standard"))->addAction(QStringLiteral("Refresh"));
    auto *splitter = new QSplitter;
    splitter->addWidget(new QTreeWidget);
    splitter->addWidget(new QListWidget);
    window.setCentralWidget(splitter);
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.resize(1024, 768);
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
