#pragma once
// "Debug Add-ins": the add-ins this computer's user debugs (loaded from
// where they are instead of from a vault), listed, added from a library and
// removed. The list is the vault client's; the dialog changes its own copy
// and writes it back only on OK.

#include "shared/adminbase/dlldlg.h"
#include "shared/ui/vlistctrlitem.h"

#include "platform/com.h"
#include "platform/refobj.h"

struct IVonkAddInDebug;
struct VonkAddInProbeInfo;
class VListCtrl;
class VaultInfo;

namespace plugwell {

enum DebugAddinsIds : int {
    kTemplateDebugAddins = 14001,
    idDebugIntro = 14000,
    idDebugListLabel = 14001,
    idDebugList = 14002,
    idDebugAdd = 14003,
    idDebugRemove = 14004,
};

// One row: the add-in's name, path and class id.
class AddInItem : public VListCtrlItem
{
public:
    explicit AddInItem(const VonkAddInProbeInfo &info);
    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int) override { return -1; }
    int miGetImage() override { return -1; }
    const QString &classId() const { return m_classId; }

private:
    QString m_name;
    QString m_classId;
    QString m_path;
};

class DebugAddins : public CDllDlg
{
public:
    DebugAddins(VaultInfo *vault, QWidget *parent);
    ~DebugAddins() override;

    // Logs in to the vault client and reads the list; false (message shown
    // unless the login was cancelled) when it cannot, and the dialog is not
    // to be shown.
    bool OnInitDialog() override;
    bool mbStarted() const { return m_started; }
    // Writes the rows back to the vault client when the user may.
    void accept() override;

    void OnAddAddIn();
    void OnRemoveAddIn();
    bool mbCanManageAddIns() const;
    VListCtrl *list() const;

private:
    void mvUpdateButtons();

    RefPtr<VaultInfo> m_vault;
    ComPtr<IVonkAddInDebug> m_debug;
    bool m_started = false;
};

} // namespace plugwell
