#pragma once
// The usage list: a message above the sorted names of what uses an object
// (documents of a document type, revision numbers of a component). It only
// informs.

#include <QDialog>
#include <QStringList>

class UsageDlg : public QDialog
{
public:
    enum Id : int { idcList = 2021, idcMessage = 2022, idcGrip = 2023, idcOk = 1, idcHelp = 57671 };

    UsageDlg(const QString &message, const QStringList &names, QWidget *parent);

    // Runs the dialog modally through the prompter.
    static void svShow(const QString &message, const QStringList &names, QWidget *parent);
};
