#pragma once
// A yes/no question with the check box "Do not ask me about this again".
// When the box was checked, the answer is remembered in the registry under
// a name the caller chooses, and later questions of that name answer at
// once without showing the dialog.

#include "outside/wordhall/strwnd.h"

#include <QDialog>
#include <QString>

class QCheckBox;

// The remembered answer of one question: a DWORD under the per-user product
// root's key "Helmstead" (1 Yes, 0 No); a value of the same name below the
// product's policy key "Helmstead" takes precedence.
class QuestionMemory
{
public:
    enum Answer { Other = 0, Yes = 1, No = 2, Missing = 3 };

    explicit QuestionMemory(const QString &valueName);
    Answer meRead() const;
    // Stores Yes or No; false when the key cannot be written.
    bool mbStore(Answer answer) const;

private:
    QString m_valueName;
};

class CQuestion : public QDialog, public StrWnd
{
public:
    // Control ids.
    static constexpr int kIdText = 1556;
    static constexpr int kIdDoNotAsk = 1557;
    static constexpr int kIdYes = 6;
    static constexpr int kIdNo = 7;

    CQuestion(const QString &question, const QString &answerName, QWidget *parent);

    // IDYES (6) or IDNO (7); 2 when the dialog was closed otherwise.
    int DoModal();

private:
    void answer(int id);

    QString m_question;
    QuestionMemory m_memory;
    QCheckBox *m_doNotAsk = nullptr;
    int m_answer = 0;
};
