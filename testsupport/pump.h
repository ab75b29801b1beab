#pragma once
// Runs the event loop until a condition holds or a time runs out, so tests
// wait on what they expect instead of sleeping a fixed time.

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace hs::test {

// Processes events until `done()` is true or `ms` milliseconds have passed;
// the last answer of `done()`.
template <typename Pred> bool pump(Pred done, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace hs::test
