#pragma once
// The dialog base of the module libraries. A module keeps its dialog
// templates in a DlgResources object (its "resource instance"): each template
// is a function that builds the dialog's controls, with their control ids,
// on a dialog. A dialog finds its template there by number or by name and is
// created from it, modelessly as a child of a parent window (wizard pages)
// or for a modal run through the prompter.

#include "outside/wordhall/strwnd.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <functional>

class DlgResources
{
public:
    // Builds the controls of a template on the dialog.
    using Builder = std::function<void(QDialog &dialog)>;

    // A template by number is kept under the name "#<number>".
    void mvAddTemplate(int id, Builder builder);
    void mvAddTemplate(const QString &name, Builder builder);
    // Null when the module has no such template.
    const Builder *mpoFindTemplate(const QString &name) const;

    static QString soIntResource(int id);

private:
    QHash<QString, Builder> m_templates;
};

class CDllDlg : public QDialog, public StrWnd
{
public:
    // The module's templates (not owned; may be null), the dialog's template
    // number and its parent window.
    CDllDlg(const DlgResources *resources, int templateId, QWidget *parent);
    ~CDllDlg() override;

    // Modeless creation from the template with that number.
    bool Create(int templateId, QWidget *parent);
    // Finds the template in the module's resources, builds it and creates
    // the dialog as a child window of the parent (not shown); false without
    // resources or template, or when the dialog is created already.
    bool Create(const QString &templateName, QWidget *parent);

    // Builds the dialog from its own template (once) and runs it modally
    // through the prompter; QDialog::Rejected when there is no template.
    int DoModal();

    // Called after the controls of the template are built; base: true.
    virtual bool OnInitDialog();

    bool mbIsCreated() const { return m_created; }
    int miGetTemplateId() const { return m_nTemplateId; }
    const DlgResources *mpoGetResources() const { return m_hResInst; }

protected:
    const DlgResources *m_hResInst; // the module's templates; not owned
    int m_nTemplateId;
    QWidget *m_pParentWnd;

private:
    bool build(const QString &templateName);
    bool m_created = false;
};
