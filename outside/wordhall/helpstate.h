#pragma once
// Where help pages are and how they open, kept once per process: the
// program and every module library share them (each links its own copy of
// the dialog helpers), so that a folder or opener a test sets, and the one
// help window, hold for a Help button of any library.

#include <QPointer>
#include <QString>

#include <functional>

class QObject;
class QUrl;

namespace hs::help {

QString &sharedFolder();
std::function<bool(const QUrl &)> &sharedOpener();
QPointer<QObject> &sharedWindow();

} // namespace hs::help
