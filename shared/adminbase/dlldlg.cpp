/*
 * Keeps dialog templates as builder functions under string keys and creates dialogs from them.
 * Create and DoModal both end in build, which runs the builder, marks the dialog created and then
 * calls OnInitDialog, so overrides find their controls in place.
 */
#include "shared/adminbase/dlldlg.h"

#include "outside/alertpane/prompter.h"

void DlgResources::mvAddTemplate(int id, Builder builder) { mvAddTemplate(soIntResource(id), std::move(builder)); }

void DlgResources::mvAddTemplate(const QString &name, Builder builder) { m_templates.insert(name, std::move(builder)); }

// The result points into the hash, so do not keep it across a later mvAddTemplate.
const DlgResources::Builder *DlgResources::mpoFindTemplate(const QString &name) const
{
    const auto it = m_templates.constFind(name);
    return it == m_templates.constEnd() ? nullptr : &it.value();
}

// 4049 becomes "#4049", so a template registered under that name shares the entry with the number.
QString DlgResources::soIntResource(int id) { return QLatin1Char('#') + QString::number(id); }

CDllDlg::CDllDlg(const DlgResources *resources, int templateId, QWidget *parent)
    : QDialog(parent)
    , m_hResInst(resources)
    , m_nTemplateId(templateId)
    , m_pParentWnd(parent)
{
    if (templateId > 0)
        setControlId(this, templateId);
}

CDllDlg::~CDllDlg() = default;

bool CDllDlg::Create(int templateId, QWidget *parent)
{
    m_nTemplateId = templateId;
    return Create(DlgResources::soIntResource(templateId), parent);
}

bool CDllDlg::Create(const QString &templateName, QWidget *parent)
{
    // The template is checked before the parent changes, so a failed call leaves the dialog's
    // ownership as it was.
    if (m_created || !m_hResInst || !m_hResInst->mpoFindTemplate(templateName))
        return false;
    m_pParentWnd = parent;
    // A child window inside its parent, hidden until its owner shows it.
    setParent(parent, Qt::Widget);
    setVisible(false);
    return build(templateName);
}

int CDllDlg::DoModal()
{
    // A dialog that is already built runs again with its existing controls.
    if (!m_created && !build(DlgResources::soIntResource(m_nTemplateId)))
        return QDialog::Rejected;
    return alertpane::prompter().runModal(*this);
}

bool CDllDlg::OnInitDialog() { return true; }

bool CDllDlg::build(const QString &templateName)
{
    const DlgResources::Builder *builder = m_hResInst ? m_hResInst->mpoFindTemplate(templateName) : nullptr;
    if (!builder)
        return false;
    (*builder)(*this);
    // Set before OnInitDialog, so a Create call from an override returns false instead of building
    // twice. The result of OnInitDialog is not used.
    m_created = true;
    OnInitDialog();
    return true;
}
