/*
 * Runs one pass over a dialog's fields, which the first refused value ends by an exception. The
 * readers ask StrWnd for a value; on a refusal they name the control through mpoPrepareEditCtrl
 * and call mvFail, whose DataExchangeFailure gbUpdateData catches.
 */
#include "shared/ui/dataexchange.h"

#include "outside/wordhall/strwnd.h"

#include <QLineEdit>
#include <QWidget>

QWidget *DataExchange::mpoPrepareEditCtrl(int id)
{
    QWidget *ctrl = mpoPrepareCtrl(id);
    // Set after mpoPrepareCtrl, which clears the flag.
    m_preparedIsEdit = ctrl != nullptr;
    return ctrl;
}

QWidget *DataExchange::mpoPrepareCtrl(int id)
{
    m_prepared = m_pDlgWnd ? findControl(m_pDlgWnd, id) : nullptr;
    m_preparedIsEdit = false;
    return m_prepared;
}

void DataExchange::mvFail()
{
    // The focus moves only when saving; a failure while filling the dialog just throws.
    if (m_prepared && m_bSaveAndValidate) {
        m_prepared->setFocus(Qt::OtherFocusReason);
        if (m_preparedIsEdit) {
            if (auto *edit = qobject_cast<QLineEdit *>(m_prepared))
                edit->selectAll();
        }
    }
    throw DataExchangeFailure();
}

bool gbUpdateData(QWidget *dialog, bool saveAndValidate, const std::function<void(DataExchange &)> &exchange)
{
    DataExchange dx(dialog, saveAndValidate);
    try {
        exchange(dx);
    } catch (const DataExchangeFailure &) {
        return false;
    }
    return true;
}

QString &goDDX_CtrlText(StrWnd &wnd, QString &out, unsigned id, DataExchange &dx, int check, int maxLength)
{
    QString text;
    if (!wnd.mbGetCtrlText(int(id), check, maxLength, text)) {
        dx.mpoPrepareEditCtrl(int(id));
        // Does not return, so out keeps its old value when the text is refused.
        dx.mvFail();
    }
    out = text;
    return out;
}

int giDDX_EditInt(StrWnd &wnd, unsigned id, DataExchange &dx, int lower, int upper, bool checkLower, bool checkUpper)
{
    int value = 0;
    if (!wnd.mbGetEditInt(int(id), lower, upper, checkLower, checkUpper, value)) {
        dx.mpoPrepareEditCtrl(int(id));
        dx.mvFail();
    }
    return value;
}

double gdDDX_EditDouble(StrWnd &wnd, unsigned id, DataExchange &dx, double lower, double upper, bool checkLower,
                        bool checkUpper)
{
    double value = 0;
    if (!wnd.mbGetEditDouble(int(id), lower, upper, checkLower, checkUpper, value)) {
        dx.mpoPrepareEditCtrl(int(id));
        dx.mvFail();
    }
    return value;
}
