/*
 * Asks for an account and hands it to the caller's LoginDialog object. The model reads the
 * defaults once at construction, the dialog builds its fields from them, and OK sends the entered
 * values through submit. The model's result starts as cancelled and changes when a login is
 * accepted or fails, so the outcome is valid even if the dialog was not answered.
 */
#include "outside/gatepane/gatepane.h"

#include "outside/alertpane/prompter.h"
#include "outside/gatepane/logindialog.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace gatepane {

namespace {
QString text(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QStringLiteral("Gatepane"), QString::fromLatin1(english));
}
} // namespace

GatepaneModel::GatepaneModel(LoginDialog *login) : m_login(login)
{
    // Without a callback the model keeps empty texts and no domain, so the dialog can still be
    // built; submit then ends it as failed.
    if (!m_login)
        return;
    m_hasDomain = (m_login->miGetOptions() & LoginDialog::kOptionDomain) != 0;
    m_login->miGetPrompt(m_prompt);
    m_login->miGetDefaultUser(m_user);
    m_login->miGetDefaultDomain(m_domain);
    if (m_hasDomain)
        m_login->miGetDomainList(m_domains);
}

GatepaneModel::Outcome GatepaneModel::submit(const QString &user, const QString &password, const QString &domain,
                                             QWidget *window)
{
    if (!m_login) {
        m_result = kResultFailed;
        return Outcome::Close;
    }
    // Uses the option read in the constructor, the same one that decides whether the dialog has a
    // domain field, so field and login call agree.
    const int answer = m_hasDomain ? m_login->miLogin(user, password, domain, window)
                                   : m_login->miLoginNoDomain(user, password, window);
    // m_result is left alone here: cancelling after a refused attempt still reports
    // kResultCancelled.
    if (answer == LoginDialog::kLoginAskAgain)
        return Outcome::AskAgain;
    // An answer other than accepted or ask again counts as failed and closes the dialog.
    m_result = answer == LoginDialog::kLoginAccepted ? kResultLoggedIn : kResultFailed;
    return Outcome::Close;
}

GatepaneDialog::GatepaneDialog(LoginDialog *login, QWidget *parent) : QDialog(parent), m_model(login)
{
    // Texts that may outlive the library (the prompter records the name)
    // are built on the heap, not taken from this library's static data.
    setObjectName(QString::fromLatin1("Gatepane"));
    setWindowTitle(text(1, "Log In"));
    auto *layout = new QVBoxLayout(this);
    auto *prompt = new QLabel(m_model.prompt(), this);
    setControlId(prompt, kIdPrompt);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);

    auto *form = new QFormLayout();
    // With a domain field the default domain is preset there instead; an empty location gets no
    // row.
    if (!m_model.hasDomain() && !m_model.defaultDomain().isEmpty()) {
        auto *location = new QLabel(m_model.defaultDomain(), this);
        setControlId(location, kIdLocation);
        form->addRow(text(2, "Location:"), location);
    }
    m_userEdit = new QLineEdit(m_model.defaultUser(), this);
    setControlId(m_userEdit, kIdUser);
    form->addRow(text(3, "&User name:"), m_userEdit);
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    setControlId(m_passwordEdit, kIdPassword);
    form->addRow(text(4, "&Password:"), m_passwordEdit);
    if (m_model.hasDomain()) {
        // Stays null without the domain option; onOk tests for that.
        m_domainBox = new QComboBox(this);
        m_domainBox->setEditable(true);
        m_domainBox->addItems(m_model.domains());
        m_domainBox->setCurrentText(m_model.defaultDomain());
        setControlId(m_domainBox, kIdDomain);
        form->addRow(text(5, "&Domain:"), m_domainBox);
    }
    layout->addLayout(form);
    m_message = new QLabel(this);
    setControlId(m_message, kIdMessage);
    layout->addWidget(m_message);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setControlId(buttons->button(QDialogButtonBox::Ok), kIdOk);
    setControlId(buttons->button(QDialogButtonBox::Cancel), kIdCancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &GatepaneDialog::onOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Wide enough for the whole title beside the title bar's icon and
    // buttons, which the layout alone does not account for.
    setMinimumWidth(std::max(minimumSizeHint().width(), miTitleWidth()));
    // With a remembered user only the password is left to type.
    if (m_model.defaultUser().isEmpty())
        m_userEdit->setFocus();
    else
        m_passwordEdit->setFocus();
}

int GatepaneDialog::miTitleWidth() const
{
    constexpr int kTitleBarExtra = 160; // icon, close, maximise and minimise buttons
    constexpr int kMinimumWidth = 340;
    QFont titleFont = font();
    titleFont.setBold(true);
    // A 150 pixel title needs 310 and gets the minimum of 340; a 300 pixel title gets 460. The
    // title is measured in bold.
    return std::max(kMinimumWidth, QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarExtra);
}

void GatepaneDialog::onOk()
{
    const QString domain = m_domainBox ? m_domainBox->currentText() : QString();
    const auto outcome = m_model.submit(m_userEdit->text(), m_passwordEdit->text(), domain, this);
    // The dialog keeps no password beyond the call.
    m_passwordEdit->clear();
    if (outcome == GatepaneModel::Outcome::AskAgain) {
        m_message->setText(text(6, "Wrong user name or password."));
        return;
    }
    // The dialog code just tells accepted from rejected; failed and cancelled are told apart by
    // outcome().
    done(outcome == GatepaneModel::Outcome::Close && m_model.result() == kResultLoggedIn ? Accepted : Rejected);
}

int showGatepane(QWidget *parent, LoginDialog *login)
{
    GatepaneDialog dialog(login, parent);
    // The return value is not needed: the model holds the result, which is still cancelled if OK
    // was not processed.
    alertpane::prompter().runModal(dialog);
    return dialog.outcome();
}

void scriptLogin(alertpane::Prompter &prompter, const QString &user, const QString &password, const QString &domain)
{
    // The values are captured by copy because the script runs later, when the dialog does. A
    // missing control is skipped, so one script serves dialogs with and without a domain field.
    // The click runs onOk at once; if that leaves the dialog open, the Rejected answer applies.
    prompter.pushModalAnswer(QDialog::Rejected, [user, password, domain](QDialog &dialog) {
        if (auto *edit = findControlAs<QLineEdit>(&dialog, kIdUser))
            edit->setText(user);
        if (auto *edit = findControlAs<QLineEdit>(&dialog, kIdPassword))
            edit->setText(password);
        if (auto *box = findControlAs<QComboBox>(&dialog, kIdDomain))
            box->setCurrentText(domain);
        if (auto *ok = findControlAs<QPushButton>(&dialog, kIdOk))
            ok->click();
    });
}

} // namespace gatepane
