#pragma once
// The main window of the administration program for now: a plain frame with
// the program's title that lists the loaded modules. The main frame with the
// tree pane replaces it.

#include <QMainWindow>

class ModuleMgr;

class PlaceholderMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit PlaceholderMainWindow(const ModuleMgr &modules, QWidget *parent = nullptr);
};
