#pragma once
// The guard around command handlers: no exception leaves an event loop. A
// handler that throws is logged to the local log and reported in a message
// box through the prompter; the program goes on.

#include <QString>

#include <functional>

class QWidget;

namespace hs::ui {

// Runs `handler`. A ComError, a standard exception or anything else thrown is
// caught: it is written to the log under `where` and shown over `owner`.
// Returns false when the handler threw.
bool runGuarded(QWidget *owner, const QString &where, const std::function<void()> &handler);

// The text shown for a caught exception: the error's description, else the
// English text of its status, else the exception's own text.
QString guardedErrorText(const std::exception_ptr &error);

} // namespace hs::ui
