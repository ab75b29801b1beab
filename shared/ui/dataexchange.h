#pragma once
// The data exchange between a dialog's controls and its members: one run
// reads (or writes) every field in turn; a field that refuses its value
// focuses its control and ends the run by throwing DataExchangeFailure,
// which gbUpdateData turns into false.

#include <QString>

#include <exception>
#include <functional>

class QWidget;
class StrWnd;

// Thrown by DataExchange::mvFail; ends the current run.
class DataExchangeFailure : public std::exception
{
public:
    const char *what() const noexcept override { return "data exchange failed"; }
};

class DataExchange
{
public:
    DataExchange(QWidget *dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    // Remembers the control a failure moves the focus to; null when the
    // dialog has no control with that id.
    QWidget *mpoPrepareEditCtrl(int id);
    QWidget *mpoPrepareCtrl(int id);
    // Focuses the prepared control (selecting an edit box's text) and throws
    // DataExchangeFailure.
    [[noreturn]] void mvFail();

    QWidget *const m_pDlgWnd;
    const bool m_bSaveAndValidate;

private:
    QWidget *m_prepared = nullptr;
    bool m_preparedIsEdit = false;
};

// Runs one data exchange over the dialog: false when a field failed (the
// rest of the run is skipped), true otherwise.
bool gbUpdateData(QWidget *dialog, bool saveAndValidate, const std::function<void(DataExchange &)> &exchange);

// Reads the text of control `id` through the dialog's StrWnd, which checks
// whether it may be empty (`check`) and its maximum length. A refused text
// (the user has been told by StrWnd) fails the exchange on that control;
// otherwise the text is copied into `out`, which is returned.
QString &goDDX_CtrlText(StrWnd &wnd, QString &out, unsigned id, DataExchange &dx, int check, int maxLength);

// Reads the whole number of edit control `id` through the dialog's StrWnd
// with the bounds and the switches that say whether each bound is checked.
// A refused text (the user has been told by StrWnd) fails the exchange with
// the focus in that edit box; otherwise the number is returned.
int giDDX_EditInt(StrWnd &wnd, unsigned id, DataExchange &dx, int lower, int upper, bool checkLower, bool checkUpper);
// The same for a number with a fraction.
double gdDDX_EditDouble(StrWnd &wnd, unsigned id, DataExchange &dx, double lower, double upper, bool checkLower,
                        bool checkUpper);
