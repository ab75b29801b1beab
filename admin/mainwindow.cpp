#include "admin/mainwindow.h"

#include "admin/modulemgr.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

PlaceholderMainWindow::PlaceholderMainWindow(const ModuleMgr &modules, QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QGuiApplication::applicationDisplayName());
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(tr("Loaded modules:"), central));
    auto *list = new QListWidget(central);
    list->setObjectName(QStringLiteral("modules"));
    for (const ModuleMgr::AdmModule *module : modules.modules())
        list->addItem(module->fileName);
    layout->addWidget(list);
    setCentralWidget(central);
    resize(640, 480);
}
