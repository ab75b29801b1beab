#include "cards/design/propcard.h"

#include "cards/design/formview.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString kTS = QStringLiteral("TS");

template <class W> W *withId(W *widget, int id)
{
    setControlId(widget, id);
    return widget;
}

} // namespace

PropCard::PropCard() : PropVanilla(185, QStringLiteral("PropCard"))
{
    auto *heading = withId(new QLabel(QStringLiteral("Card Properties"), this), IDC_HEADING);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    layout()->addWidget(heading);
    auto *form = new QFormLayout;
    m_name = withId(new QLineEdit(this), IDC_NAME);
    form->addRow(withId(new QLabel(QStringLiteral("Card name:"), this), IDC_NAME_LABEL), m_name);
    m_type = withId(new QComboBox(this), IDC_TYPE);
    const QString dlg = QStringLiteral("CardDlg");
    m_type->addItem(TSS_internal(11185, dlg, QString(), QStringLiteral("File Card")));
    m_type->addItem(TSS_internal(11186, dlg, QString(), QStringLiteral("Folder Card")));
    m_type->addItem(TSS_internal(11187, dlg, QString(), QStringLiteral("Template Input Form")));
    m_type->addItem(TSS_internal(11188, dlg, QString(), QStringLiteral("Search Form")));
    m_type->addItem(TSS_internal(262, kTS, QString(), QStringLiteral("Item Card")));
    form->addRow(withId(new QLabel(QStringLiteral("Card type:"), this), IDC_TYPE_LABEL), m_type);
    m_resizable = withId(new QCheckBox(QStringLiteral("Resizable"), this), IDC_RESIZABLE);
    form->addRow(m_resizable);
    m_extensions = withId(new QLineEdit(this), IDC_EXTENSIONS);
    form->addRow(withId(new QLabel(QStringLiteral("File extensions:"), this), IDC_EXT_LABEL), m_extensions);
    m_result = withId(new QComboBox(this), IDC_RESULT_TYPE);
    m_result->addItem(TSS_internal(203, kTS, QString(), QStringLiteral("Files and folders")), QVariant(0));
    m_result->addItem(TSS_internal(204, kTS, QString(), QStringLiteral("Users")), QVariant(2));
    m_result->insertItem(1, TSS_internal(263, kTS, QString(), QStringLiteral("Items and item folders")), QVariant(3));
    form->addRow(withId(new QLabel(QStringLiteral("Result type:"), this), IDC_RESULT_LABEL), m_result);
    layout()->addLayout(form);
    layout()->addStretch(1);

    connect(m_name, &QLineEdit::textEdited, this, [this] { mvOnNameChange(); });
    connect(m_extensions, &QLineEdit::textEdited, this, [this] { mvOnExtensionsChange(); });
    connect(m_type, &QComboBox::activated, this, [this] { mvOnCardTypeChange(); });
    connect(m_result, &QComboBox::activated, this, [this] { mvOnResultTypeChange(); });
    connect(m_resizable, &QCheckBox::clicked, this, [this] { mvOnResizable(); });
    mbInitStrWnd(this, objectName());
}

bool PropCard::mbUpdateData(bool save)
{
    // Every change is written at once: nothing to store.
    if (!save) {
        ++miLoads;
        mvLoadFromCard();
    }
    return true;
}

void PropCard::mvLoadFromCard()
{
    CFormwrightDoc *doc = mpoGetDoc();
    if (!doc)
        return;
    mbLoading = true;
    const int type = int(doc->moCard().meGetType());
    m_name->setText(doc->moCard().moGetName());
    m_type->setCurrentIndex(type);
    m_extensions->setText(type == 0 ? doc->moGetExtensions() : QString());
    mvSelectResultType(doc->moInfo().mlResultType);
    m_resizable->setChecked(doc->moInfo().mbResizable);
    m_extensions->setEnabled(type == 0);
    mvShowForCardType(type);
    mbLoading = false;
}

void PropCard::mvShowForCardType(int type)
{
    for (QWidget *w : {findControl(this, IDC_EXT_LABEL), static_cast<QWidget *>(m_extensions)})
        w->setVisible(type == 0);
    for (QWidget *w : {findControl(this, IDC_RESULT_LABEL), static_cast<QWidget *>(m_result)})
        w->setVisible(type == 3);
}

void PropCard::mvSelectResultType(int type)
{
    m_result->setCurrentIndex(m_result->findData(QVariant(type)));
    if (CFormwrightDoc *doc = mpoGetDoc())
        doc->mvUpdateCommands(2);
}

void PropCard::mvOnNameChange()
{
    if (mbLoading)
        return;
    if (CFormwrightDoc *doc = mpoGetDoc())
        doc->mvSetCardName(m_name->text());
}

void PropCard::mvOnExtensionsChange()
{
    if (mbLoading)
        return;
    if (CFormwrightDoc *doc = mpoGetDoc())
        doc->mvSetExtensions(m_extensions->text());
}

void PropCard::mvOnCardTypeChange()
{
    CFormwrightDoc *doc = mpoGetDoc();
    if (mbLoading || !doc)
        return;
    const int type = m_type->currentIndex();
    if (int(doc->moCard().meGetType()) == type)
        return;
    if (doc->moCard().meGetType() == CardType_Search) {
        for (CardCtrl *ctrl : doc->moGetControls())
            if (ctrl->mbHasMultiVariableSource()) {
                giMsg(TSS_internal(275, kTS, QString(),
                                   QStringLiteral("Cards with multi-variable fields cannot be converted to non-search "
                                                  "card types")),
                      MB_OK);
                m_type->setCurrentIndex(3);
                return;
            }
    }
    doc->mvSetCardType(CardType(type));
    m_extensions->setEnabled(type == 0);
    mvShowForCardType(type);
    mbLoading = true;
    m_extensions->setText(type == 0 ? doc->moGetExtensions() : QString());
    if (type == 3)
        mvSelectResultType(doc->moInfo().mlResultType);
    doc->mvUpdateCommands(1);
    mbLoading = false;
}

void PropCard::mvOnResultTypeChange()
{
    CFormwrightDoc *doc = mpoGetDoc();
    if (mbLoading || !doc || m_result->currentIndex() < 0)
        return;
    doc->moInfo().mlResultType = m_result->currentData().toInt();
    doc->SetModifiedFlag(true);
    doc->mvUpdateCommands(2);
}

void PropCard::mvOnResizable()
{
    if (CFormwrightDoc *doc = mpoGetDoc()) {
        doc->moInfo().mbResizable = m_resizable->isChecked();
        doc->SetModifiedFlag(true);
    }
}
