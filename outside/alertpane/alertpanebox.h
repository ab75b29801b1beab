#pragma once
// The message box with the caller's own buttons and a Help button, exported
// as giMessageBox from this library ("Alertpane.so"). Callers bind it by name
// from the library in their own folder on first use (see bindMessageBox).
//
// The box takes one typed request whose fields follow the positions of the
// original call, so text and caption can never be swapped.

#include <QList>
#include <QString>

#include <cstdint>

class QWidget;

// One button of the box.
struct AlertpaneButton
{
    int flag = 0;
    QString label;
    QString secondText;
    void *data = nullptr;
    int resultId = 2; // the answer when this button is pressed
    int flag2 = 0;
    void *data2 = nullptr;
};

struct AlertpaneRequest
{
    QWidget *owner = nullptr; // 1
    QString text; // 2
    QString caption; // 3
    std::uint32_t icon = 0x30; // 4: an MB_ICON... value (warning)
    QList<AlertpaneButton> buttons; // 5: in display order
    int option6 = 0; // 6
    int option7 = 0; // 7
    int option8 = 1; // 8
    bool option9 = true; // 9
    QString helpLabel = QStringLiteral("Help"); // 10
    QString helpText = QStringLiteral("\u00A4Help\nDisplay help for this message box."); // 11
    QString option12, option13, option14, option15; // 12-15
    int defaultId = 6; // 16: id of the default button
    QString option17; // 17
    int option18 = 0; // 18
    QString option19; // 19
};

extern "C" {
// Shows the box through the prompter and answers the pressed button's id.
__attribute__((visibility("default"))) int giMessageBox(const AlertpaneRequest &request);
}
using PFN_giMessageBox = int (*)(const AlertpaneRequest &);

namespace alertpane {

// Binds giMessageBox from "Alertpane.so" in `folder` (the caller's own
// folder). On failure answers null and sets `error` to "Cannot load " + path
// or "Cannot find proc in " + path (the library is freed then).
PFN_giMessageBox bindMessageBox(const QString &folder, QString *error);

} // namespace alertpane
