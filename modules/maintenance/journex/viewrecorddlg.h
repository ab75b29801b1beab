#pragma once
// One application-log record in full: description with its line breaks,
// date, module, function, error code and the code's general description.
// Prev and Next step through the list's rows (selecting the row shown);
// Copy puts the whole content on the clipboard.

#include "outside/wordhall/strwnd.h"

#include <QDialog>
#include <QSize>

struct LogRecord;
class VListCtrl;

namespace journex {

enum RecordDlgCtrl : int {
    idDateEdit = 11009,
    idDateLabel = 11010,
    idCodeEdit = 11011,
    idCodeLabel = 11012,
    idDescription = 11013,
    idModuleEdit = 11014,
    idModuleLabel = 11015,
    idFunctionEdit = 11016,
    idFunctionLabel = 11017,
    idGeneralLabel = 11018,
    idGeneral = 11019,
    idDescriptionLabel = 11020,
    idNext = 11021,
    idPrev = 11022,
    idCopy = 11023,
    idSizeGrip = 11024
};

class ViewRecordDlg : public QDialog, public StrWnd
{
public:
    ViewRecordDlg(const LogRecord *record, int index, VListCtrl *list, QWidget *parent);
    ~ViewRecordDlg() override;

    void mvOnPrev();
    void mvOnNext();
    // The text Copy puts on the clipboard.
    QString moCopyText() const;
    void mvOnCopy();
    // Saves the window's place, then ends the dialog.
    void done(int result) override;

    int index() const { return m_index; }
    const LogRecord *record() const { return m_record; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fill();
    void step(int delta);
    QString labelText(int id) const;
    QString editText(int id) const;

    const LogRecord *m_record;
    int m_index;
    VListCtrl *m_list; // the view's list (not owned)
    QSize m_minimum;
    bool m_placed = false;
};

} // namespace journex
