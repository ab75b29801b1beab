#pragma once
// For the tests of the commands that show the usage dialog (the delete of
// an object that others use).

#include "modules/numbering/usagedlg/shared/usagedlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"

#include <QLabel>
#include <QListWidget>
#include <QStringList>

#include <gtest/gtest.h>

namespace usagetest {

// Answers the delete's question Yes and, from the usage dialog that
// follows (closed with OK), takes into *listed the names it lists and into
// *message, where given, its message.
inline void answerYesAndReadUsage(alertpane::Prompter &p, QStringList *listed, QString *message = nullptr)
{
    p.clearRecords();
    p.pushAnswer(IDYES);
    p.pushModalAnswer(QDialog::Accepted, [listed, message](QDialog &dlg) {
        auto *list = findControlAs<QListWidget>(&dlg, UsageDlg::idcList);
        ASSERT_TRUE(list);
        for (int i = 0; i < list->count(); ++i)
            *listed << list->item(i)->text();
        if (message) {
            auto *label = findControlAs<QLabel>(&dlg, UsageDlg::idcMessage);
            ASSERT_TRUE(label);
            *message = label->text();
        }
    });
}

} // namespace usagetest
