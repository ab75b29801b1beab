#pragma once
// Input formulas of edit boxes: the patterns of the vault's variables in a
// pattern text control (grouped by first letter into sub-menus), the ">"
// menu with the variables and the formula functions, and the "Input Formula"
// dialog that edits one formula in a wide pattern control.

#include "outside/wordhall/strwnd.h"

#include <QDialog>
#include <QMap>
#include <QStringList>

class Blob;

class VarMenuHelper
{
public:
    // `names` is kept by reference and must outlive the helper.
    explicit VarMenuHelper(const QStringList &names);
    // The name at `position`, advancing it, with the name's menu path.
    QString moGetNext(int &position, QString &menuPath) const;
    int miCount() const { return int(m_names.size()); }

private:
    const QStringList &m_names;
    QMap<QChar, QString> m_captions; // upper-case first letter -> caption
};

// Adds one pattern "%name%" per variable name to the control.
void gvAddVariablePatterns(Blob &blob, const QStringList &names);

// The text a function of the formula menu inserts (ids 1 to 13); empty for
// other ids.
QString gsFormulaFunctionExample(int id);

// Shows the variables and functions menu at dialog item `buttonId` and
// inserts what was chosen; false only when the control reports a command it
// cannot place.
bool gbShowFormulaMenu(Blob &blob, unsigned buttonId);

class InputFormulaDlg : public QDialog, public StrWnd
{
public:
    enum : int { IDC_FORMULA = 1222, IDC_MENU = 1120 };
    explicit InputFormulaDlg(QWidget *parent);
    ~InputFormulaDlg() override;
    // Before the run: the names offered and the formula in stored form.
    QStringList moNames;
    QString moFormula;
    // Runs the dialog through the prompter; on OK the formula holds the
    // edited text.
    int miRun();
    Blob &mroBlob() { return *m_blob; }

private:
    Blob *m_blob;
};
