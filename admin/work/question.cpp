/*
 * Asks a yes/no question, unless a remembered answer already settles it. DoModal first asks
 * QuestionMemory; a Yes or No found there is returned without showing the dialog, while a missing
 * or odd value leads to the modal run. A click on either button goes through answer(), which
 * stores the choice if the box is checked, sets m_answer and closes the dialog, and DoModal then
 * returns m_answer.
 */
#include "admin/work/question.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/settings.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kPolicyKey = QStringLiteral("Software\\Policies\\Tarnwick\\Quillbrook Tidewell\\Helmstead");
} // namespace

QuestionMemory::QuestionMemory(const QString &valueName) : m_valueName(valueName) {}

QuestionMemory::Answer QuestionMemory::meRead() const
{
    DWORD value = 0;
    bool found = false;
    // The first hive whose policy key holds the value decides, whatever the number. A policy value
    // of 5 gives Other, so the dialog appears even if the user's own stored value is 1.
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        Registry policy;
        if (policy.mbOpen(hive, kPolicyKey, KEY_READ, false) && policy.mbGetDword(m_valueName, value)) {
            found = true;
            break;
        }
    }
    if (!found) {
        Registry user;
        found = user.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), KEY_READ, false)
            && user.mbGetDword(m_valueName, value);
    }
    if (!found)
        return Missing;
    if (value == 1)
        return Yes;
    if (value == 0)
        return No;
    return Other;
}

bool QuestionMemory::mbStore(Answer answer) const
{
    Registry user;
    if (!user.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), hs::kUserKeyAccess, true))
        return false;
    // The stored number is not the enum value: No is 2 in the enum but 0 in the registry. Other
    // and Missing are not stored and return false.
    if (answer == Yes)
        return user.mbSetDword(m_valueName, 1);
    if (answer == No)
        return user.mbSetDword(m_valueName, 0);
    return false;
}

CQuestion::CQuestion(const QString &question, const QString &answerName, QWidget *parent)
    : QDialog(parent)
    , m_question(question)
    , m_memory(answerName)
{
    setObjectName(QStringLiteral("Question"));
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(this);
    text->setWordWrap(true);
    setControlId(text, kIdText);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *yes = new QPushButton(QStringLiteral("Yes"), this);
    setControlId(yes, kIdYes);
    yes->setDefault(true);
    auto *no = new QPushButton(QStringLiteral("No"), this);
    setControlId(no, kIdNo);
    buttons->addWidget(yes);
    buttons->addWidget(no);
    layout->addLayout(buttons);
    m_doNotAsk = new QCheckBox(QStringLiteral("Do not ask me about this again"), this);
    setControlId(m_doNotAsk, kIdDoNotAsk);
    layout->addWidget(m_doNotAsk);
    connect(yes, &QPushButton::clicked, this, [this] { answer(IDYES); });
    connect(no, &QPushButton::clicked, this, [this] { answer(IDNO); });
}

int CQuestion::DoModal()
{
    switch (m_memory.meRead()) {
    case QuestionMemory::Yes:
        return IDYES;
    case QuestionMemory::No:
        return IDNO;
    default:
        break;
    }
    gvPushDefaultFile(QStringLiteral("Helmstead"));
    mbInitStrWnd(this, QStringLiteral("Question"));
    gvPopDefaultFile();
    setWindowTitle(alertpane::defaultCaption());
    // Set after mbInitStrWnd, so that the question stands whatever that call put into the label.
    if (auto *text = findControlAs<QLabel>(this, kIdText))
        text->setText(m_question);
    // Cleared so that a second DoModal on the same object cannot return the answer of the first;
    // closing the dialog without a button leaves it 0 and gives IDCANCEL.
    m_answer = 0;
    const int result = alertpane::prompter().runModal(*this);
    if (m_answer)
        return m_answer;
    // A scripted run may answer with the button id itself.
    return result == IDYES || result == IDNO ? result : IDCANCEL;
}

void CQuestion::answer(int id)
{
    if (m_doNotAsk->isChecked()) {
        // When the answer cannot be stored, the question is simply asked
        // again next time.
        m_memory.mbStore(id == IDYES ? QuestionMemory::Yes : QuestionMemory::No);
    }
    m_answer = id;
    done(id);
}
