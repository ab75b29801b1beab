#include "modules/users/validatedlg.h"

#include "modules/users/pxcommon.h"
#include "modules/users/waitanim.h"

#include "outside/wordhall/controlid.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace peoplex {

CADValidateUsersDlg::CADValidateUsersDlg(bool groups, QWidget *parent) : QDialog(parent), m_groups(groups)
{
    setObjectName(QStringLiteral("CADValidateUsersDlg"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Every control on white.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto *layout = new QVBoxLayout(this);
    m_text = new QLabel(QStringLiteral("Validating"), this);
    setControlId(m_text, 4235);
    layout->addWidget(m_text);
    m_place = new QWidget(this);
    setControlId(m_place, 4236);
    m_place->setMinimumSize(340, 60);
    layout->addWidget(m_place, 1);
    auto *buttons = new QDialogButtonBox(this);
    auto *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    setControlId(cancel, 2);
    connect(cancel, &QPushButton::clicked, this, [this] { mvEndValidation(true); });
    layout->addWidget(buttons);
}

CADValidateUsersDlg::~CADValidateUsersDlg()
{
    if (m_anim)
        m_anim->mvStop();
}

QString CADValidateUsersDlg::moCaption() const
{
    const QString file = QStringLiteral("Helmstead");
    if (m_properties)
        return fileText(file, 205, QStringLiteral("Validating properties"));
    return m_groups ? fileText(file, 200, QStringLiteral("Validating groups from Active Directory"))
                    : fileText(file, 201, QStringLiteral("Validating logins"));
}

QString CADValidateUsersDlg::moAnimationText() const
{
    const QString file = QStringLiteral("Helmstead");
    if (m_properties)
        return fileText(file, 204, QStringLiteral("Validating with Active Directory properties..."));
    return m_groups ? fileText(file, 202, QStringLiteral("Searching for groups on Active Directory..."))
                    : fileText(file, 203, QStringLiteral("Searching for users on archive servers..."));
}

void CADValidateUsersDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_text->setText(moCaption());
    if (!m_anim) {
        m_anim = Lumo::goSearchingAnimation(moAnimationText());
        const QRect place = m_place->geometry();
        m_anim->mvPlace(nullptr, place.center().x(), place.center().y(), 0, 55);
    }
    m_anim->mvStart(this);
}

void CADValidateUsersDlg::reject() { mvEndValidation(true); }

void CADValidateUsersDlg::mvEndValidation(bool cancelled)
{
    if (QThread::currentThread() == thread()) {
        endOnUiThread(cancelled);
        return;
    }
    QPointer<CADValidateUsersDlg> self(this);
    QMetaObject::invokeMethod(
        qApp,
        [self, cancelled] {
            if (self)
                self->endOnUiThread(cancelled);
        },
        Qt::QueuedConnection);
}

void CADValidateUsersDlg::endOnUiThread(bool cancelled)
{
    if (!m_running.exchange(false))
        return;
    if (m_anim)
        m_anim->mvStop();
    done(cancelled ? 2 : 1);
}

} // namespace peoplex
