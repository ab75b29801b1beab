/*
 * Offers variables and built-in functions for insertion into a formula text control. A list of
 * names becomes "%name%" patterns with menu paths, and a popup menu adds the function examples
 * beside them; both act on the same Blob. The dialog joins the two: miRun fills the control from
 * its public fields, runs modally and reads the text back on OK. Callers therefore set moNames and
 * moFormula before miRun.
 */
#include "cards/design/formula.h"

#include "controls/blob.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The id serves three times: as the string id given to TSS_internal, as the action's data and as
// the key that gsFormulaFunctionExample looks up. Apart from 0 the ids must stay unique.
struct Function
{
    int id;
    const char16_t *text;
    const char16_t *example;
};

// 0 marks a separator.
const Function kFunctions[] = {
    {1, u"Add Numbers", u"$Add(11.22,3)"},
    {2, u"Subtract Numbers", u"$Sub(11.22,3)"},
    {3, u"Multiply Numbers", u"$Mul(11.22,3)"},
    {4, u"Divide Numbers", u"$Div(11.22,3)"},
    {0, nullptr, nullptr},
    {5, u"Left Substring", u"$Left(ABCDEFG,3)"},
    {6, u"Right Substring", u"$Right(ABCDEFG,3)"},
    {7, u"Middle Substring", u"$Mid(ABCDEFG,2,4)"},
    {8, u"String X from List", u"$Token(AAA|BBB|CCC|DDD,2,|)"},
    {0, nullptr, nullptr},
    {9, u"String Length", u"$Len(ABCDEFG)"},
    {10, u"Find Substring", u"$Find(ABCDEFG,DE)"},
    {11, u"Reversed Find Substring", u"$FindReverse(ABCDEFG,DE)"},
    {0, nullptr, nullptr},
    {12, u"Reverse String", u"$Reverse(ABCDEFG)"},
    {13, u"Today's Date", u"$Time()"},
};

const QString kFunctionsSection = QStringLiteral("InputFormulaFunctions");
const QString kModule = QStringLiteral("Formwright");

} // namespace

// For "Address", "Age", "City" the first run ends at j = 2, so 'A' gets the caption "Add - Age"
// and "City" gets none. Captions are keyed by letter alone, so the names should come sorted: a
// later run with the same letter replaces the earlier caption.
VarMenuHelper::VarMenuHelper(const QStringList &names) : m_names(names)
{
    // Runs of consecutive names with the same first letter form a group; a
    // group of more than one name gets a sub-menu caption.
    int i = 0;
    while (i < names.size()) {
        const QString &first = names.at(i);
        // An empty name forms a group of its own: the loop below does not run on from an empty
        // first name and stops before an empty later one.
        const QChar letter = first.isEmpty() ? QChar() : first.at(0).toUpper();
        int j = i + 1;
        while (j < names.size() && !names.at(j).isEmpty() && names.at(j).at(0).toUpper() == letter && !first.isEmpty())
            ++j;
        if (j - i > 1)
            m_captions.insert(letter, first.left(3) + QStringLiteral(" - ") + names.at(j - 1).left(3));
        i = j;
    }
}

// A position out of range gives a null string and leaves both references as they were. With the
// caption "Add - Age", the name "Age" gets the path "Add - Age\Age".
QString VarMenuHelper::moGetNext(int &position, QString &menuPath) const
{
    if (position < 0 || position >= m_names.size())
        return QString();
    const QString name = m_names.at(position++);
    const auto it = name.isEmpty() ? m_captions.end() : m_captions.find(name.at(0).toUpper());
    menuPath = it != m_captions.end() ? *it + QLatin1Char('\\') + name : name;
    return name;
}

void gvAddVariablePatterns(Blob &blob, const QStringList &names)
{
    const VarMenuHelper helper(names);
    int pos = 0;
    while (pos < helper.miCount()) {
        QString path;
        const QString name = helper.moGetNext(pos, path);
        blob.mvAddPattern(QLatin1Char('%') + name + QLatin1Char('%'), true, name, name, path);
    }
}

// Id 0 is shared by the separators, whose example is null, so it is refused although the table
// holds it.
QString gsFormulaFunctionExample(int id)
{
    for (const Function &f : kFunctions)
        if (f.id == id && id != 0)
            return QString::fromUtf16(f.example);
    return QString();
}

bool gbShowFormulaMenu(Blob &blob, unsigned buttonId)
{
    QMenu top;
    QMenu *functions = top.addMenu(TSS_internal(0, kFunctionsSection, kModule, QStringLiteral("Functions")));
    for (const Function &f : kFunctions) {
        if (f.id == 0) {
            functions->addSeparator();
            continue;
        }
        QAction *a = functions->addAction(
            TSS_internal(std::uint32_t(f.id), kFunctionsSection, kModule, QString::fromUtf16(f.text)));
        a->setData(f.id);
    }
    BlobParentMenu parent;
    parent.menu = &top;
    parent.title = TSS_internal(3, QStringLiteral("TS"), QStringLiteral("Fieldsmith"), QStringLiteral("Variables"));
    parent.position = 0;
    parent.firstCommand = 1000;
    const bool ok = blob.mbShowMenu(buttonId, &parent);
    // Only 1 to 13 find an example here; another command leaves the text alone. The cursor is a
    // copy, but inserting through it changes the document and replaces a selection if there is
    // one.
    const QString example = gsFormulaFunctionExample(parent.chosenCommand);
    if (!example.isEmpty()) {
        QTextEdit &edit = blob.mroGetCtrl();
        edit.textCursor().insertText(example);
        edit.setFocus();
    }
    return ok;
}

InputFormulaDlg::InputFormulaDlg(QWidget *parent) : QDialog(parent), m_blob(new Blob(0))
{
    setObjectName(QStringLiteral("InputFormulaDlg"));
    setControlId(this, 170);
    auto *column = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *place = new QWidget(this);
    // mvDDX_Control is called with this id at the end of the constructor, so the widget must carry
    // it by then.
    setControlId(place, IDC_FORMULA);
    row->addWidget(place, 1);
    auto *menu = new QPushButton(QStringLiteral(">"), this);
    setControlId(menu, IDC_MENU);
    menu->setFixedWidth(28);
    row->addWidget(menu);
    column->addLayout(row);
    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    setControlId(buttons->button(QDialogButtonBox::Help), 57671);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &InputFormulaDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &InputFormulaDlg::reject);
    // Help has no topic of its own here: the button is not offered.
    buttons->button(QDialogButtonBox::Help)->hide();
    connect(menu, &QPushButton::clicked, this, [this] { gbShowFormulaMenu(*m_blob, IDC_MENU); });
    m_blob->mvDDX_Control(this, IDC_FORMULA, false);
    resize(640, 110);
}

InputFormulaDlg::~InputFormulaDlg() { delete m_blob; }

int InputFormulaDlg::miRun()
{
    mbInitStrWnd(this, QStringLiteral("InputFormulaDlg"));
    setWindowTitle(
        TSS_internal(1118, QStringLiteral("PropValue"), QStringLiteral("Formwright"), QStringLiteral("Input formula")));
    // Cleared on each run, since moNames may differ from the names of the run before.
    m_blob->mvClearPatterns();
    gvAddVariablePatterns(*m_blob, moNames);
    m_blob->mvSetText(moFormula);
    const int result = alertpane::prompter().runModal(*this);
    if (result == QDialog::Accepted)
        moFormula = m_blob->moGetText();
    return result;
}
