#pragma once
// The details of one task instance: everything the vault knows about it on
// a "General" tab, reloaded every refresh interval (the elapsed time every
// second), and a second tab that the task's add-in may supply.

#include "modules/tasks/taskprops.h"

#include "outside/querion/sptasks.h"
#include "outside/vaultclient/vonkvault.h"
#include "shared/adminbase/dlldlg.h"

#include "platform/refobj.h"

#include <QPointer>

#include <memory>

class QTabWidget;
class QTimer;
class VaultInfo;

namespace choreling {

enum TaskDetailsIds {
    idDetailsTabs = 1106,
    idFieldTask = 1108,
    idFieldStatus = 1110,
    idFieldAttempt = 1112,
    idFieldStart = 1113,
    idFieldEnd = 1114,
    idFieldElapsed = 1116,
    idFieldProgress = 1117,
    idLabelGuid = 1128,
    idFieldGuid = 1126,
    idFieldStartedBy = 1119,
    idFieldStartedFrom = 1121,
    idLabelExecutedAs = 1122,
    idFieldExecutedAs = 1123,
    idLabelExecutedOn = 1124,
    idFieldExecutedOn = 1125,
    idLabelErrorMessage = 1133,
    idFieldErrorMessage = 1132,
    idLabelErrorCode = 1134,
    idFieldErrorCode = 1135,
};

class TaskDetailsPageGeneral : public CDllDlg
{
public:
    TaskDetailsPageGeneral(int dateStyle, QWidget *parent);
    bool OnInitDialog() override;
    void mvShowInstance(const TaskInstanceEx &record);
    void mvShowElapsed();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_dateStyle;
    double m_start = 0;
    double m_end = 0;
    bool m_executed = false; // once completed, the labels say "Executed"
};

class TaskDetailsDlg : public CDllDlg
{
public:
    TaskDetailsDlg(VaultInfo *vault, SpTasks *tasks, std::int64_t instanceId, int dateStyle, int refreshSeconds,
                   QWidget *parent);
    ~TaskDetailsDlg() override;
    bool OnInitDialog() override;
    // Reads the instance again; a removed instance closes the dialog.
    void mvReload();
    TaskDetailsPageGeneral *mpoGeneralPage() const { return m_general; }

private:
    void mvAddAddInPage();

    RefPtr<VaultInfo> m_vault;
    SpTasks *m_tasks;
    std::int64_t m_instanceId;
    int m_dateStyle;
    int m_refreshSeconds;
    TaskDetailsPageGeneral *m_general = nullptr; // child of the tab control
    std::unique_ptr<TaskInstanceEx> m_record;
    ComPtr<IVonkTaskInstance> m_instanceObject;
    ComPtr<IVonkVault> m_vaultObject;
    ComPtr<IVonkAddIn5> m_addIn;
    ComPtr<IUnknown> m_kept;
    QPointer<QWidget> m_addInPage;
    QTimer *m_timer = nullptr;
};

// The code text of an error: its name, the hexadecimal code for the vault's
// and the archive server's codes, and the code's own message when the
// instance's message differs from it.
QString errorCodeText(long code, const QString &message);

} // namespace choreling
