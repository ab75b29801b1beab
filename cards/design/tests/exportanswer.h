#pragma once
// Answers File > Export...'s save dialog as the user does: the dialog goes to
// the folder, a filter is picked in its type box, the name is typed into its
// name box and Save is pressed. When the dialog stays open after Save (the
// replace question answered No), Cancel is pressed.

#include "outside/alertpane/prompter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace exporttest {

enum ExportFilter { kCardFiles = 0, kXmlFiles = 1, kAllFiles = 2 };

// `typed` is the name as typed into the name box (with or without an
// extension) in the folder `folder`; the filter is picked by index.
inline void pushExportAnswer(alertpane::Prompter &prompts, const QString &folder, const QString &typed, int filter)
{
    prompts.pushModalAnswer(QDialog::Accepted, [folder, typed, filter](QDialog &d) {
        auto *dialog = qobject_cast<QFileDialog *>(&d);
        if (!dialog)
            return;
        dialog->setDirectory(folder);
        if (auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
            types->setCurrentIndex(filter);
            emit types->activated(filter);
            emit types->textActivated(types->currentText());
        }
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(typed);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (!buttons)
            return;
        for (QAbstractButton *b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                b->click();
                break;
            }
        if (dialog->isVisible() || dialog->result() != QDialog::Accepted)
            if (QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel))
                cancel->click();
    });
}

// The export of a whole path, with the filter its extension names.
inline void pushExportAnswer(alertpane::Prompter &prompts, const QString &path)
{
    const QFileInfo info(path);
    pushExportAnswer(prompts, info.absolutePath(), info.fileName(),
                     info.suffix().compare(QLatin1String("crdx"), Qt::CaseInsensitive) == 0 ? kXmlFiles : kCardFiles);
}

} // namespace exporttest
