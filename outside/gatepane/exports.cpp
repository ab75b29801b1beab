// The exports of Gatepane.so.
#include "outside/gatepane/gatepane.h"
#include "outside/gatepane/logindialog.h"

// Forwards the library's C entry to gatepane::showGatepane and returns its result; the four
// integers are ignored.
extern "C" __attribute__((visibility("default"))) int geShowGatepane(QWidget *parent, LoginDialog *login, int, int, int,
                                                                     int)
{
    return gatepane::showGatepane(parent, login);
}
