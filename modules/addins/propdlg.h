#pragma once
// The add-in's properties dialog (a Summary page and a Files page, command
// links for the add-in's own menu commands and its history), the Files page
// with the probing of added libraries, and the check of the files chosen for
// a new add-in. The dialog edits the record in memory only; the node stores
// it.

#include "shared/adminbase/categorywizdlg.h"
#include "shared/ui/vlistctrlitem.h"

#include "platform/com.h"

#include <QList>
#include <QString>
#include <QStringList>

struct AddInData;
struct VonkAddInProbeInfo;
class VListCtrl;

namespace plugwell {

// Control and template ids of the dialogs.
enum PropDlgIds : int {
    kTemplatePropFrame = 14003,
    kTemplateSummary = 14002,
    kTemplateFiles = 14004,
    // Summary page
    idSummaryName = 14006,
    idSummaryCompany = 14009,
    idSummaryVersion = 14011,
    idSummaryRequires = 14015,
    idSummaryPackage = 14017,
    idSummaryDescription = 14018,
    // Files page
    idFilesList = 14013,
    idAddFiles = 14003,
    idRemoveFiles = 14004,
    // the frame's size grip and the page's notice that the identity changed
    idSizeGrip = 14019,
    cmdIdentityChanged = 14000,
    idHelp = 57671,
};

// File type flags of an add-in's files.
enum AddInFileFlags : long { ffCom32 = 1, ffAddIn32 = 2, ffCom64 = 4, ffAddIn64 = 8 };

// The flags a probe result gives a library (0 for a data file).
long flagsForProbe(HRESULT hr);
// Copies a probed identity into the record; false (message shown) when its
// class id does not read. The texts are copied first.
bool mbTakeAddInInfo(AddInData &record, const VonkAddInProbeInfo &info, QWidget *parent);
// The "Requires version" text of a record ("" for 0.0).
QString requiredVersionText(long major, long minor);
// The type text of a file row.
QString fileTypeText(long flags);
// The filter of the add-in file dialogs.
QString addInFileFilter();

// Runs an add-in's command or shows its history: the node offers this to
// its menu and to the properties dialog's links.
class MenuExecuteCallback
{
public:
    virtual void mvExecuteCommand(int commandId, const QString &commandText, QWidget *parent) = 0;
    virtual void mvShowHistory(long addInId, QWidget *parent) = 0;

protected:
    ~MenuExecuteCallback() = default;
};

// The check of a selection in the new-add-in file dialog: the record's file
// list is rebuilt from the paths (libraries probed through the vault
// object); true when an add-in library was taken, else the message is shown
// and false (the dialog asks again).
bool mbCheckNewAddInSelection(AddInData &record, IUnknown *vault, const QStringList &paths, QWidget *parent);

class AddInPropDlg;
class AddInFilesDlg;

// One row of the Files page.
class FileListItem : public VListCtrlItem
{
public:
    FileListItem(long flags, const QString &file, bool readOnly, AddInFilesDlg *page)
        : m_flags(flags)
        , m_file(file)
        , m_readOnly(readOnly)
        , m_page(page)
    {}
    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override;
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvOnDeleteKey() override;
    long flags() const { return m_flags; }
    const QString &file() const { return m_file; }
    bool mbIsAddIn() const { return m_flags & (ffAddIn32 | ffAddIn64); }

private:
    long m_flags;
    QString m_file;
    bool m_readOnly;
    AddInFilesDlg *m_page; // the page holding the list
};

class AddInFilesDlg : public CDllDlg
{
public:
    AddInFilesDlg(AddInData *record, bool readOnly, IUnknown *vault, AddInPropDlg *parent);
    ~AddInFilesDlg() override;

    bool OnInitDialog() override;
    // Rows from the record.
    void mvLoad();
    // The rows into the record's file list and the check of the add-in
    // library counts; false (message shown) keeps the dialog on this page.
    bool mbSave();

    void mvAddFile(const QString &path);
    void mvOnDropFiles(const QStringList &paths);
    void OnAddFiles();
    void OnRemoveFiles();
    void mvOnDeleteKey();
    // Whether files may be changed (a local view of the vault); message when
    // not.
    bool mbCanModify();
    VListCtrl *list() const;

private:
    void mvUpdateButtons();
    void mvNotifyIdentity();
    QList<FileListItem *> rows() const;

    AddInData *m_record;
    bool m_readOnly;
    ComPtr<IUnknown> m_vault;
    AddInPropDlg *m_owner;
};

class AddInSummaryDlg : public CDllDlg
{
public:
    AddInSummaryDlg(AddInData *record, AddInPropDlg *parent);
    bool OnInitDialog() override;
    // Fills the controls from the record.
    void mvShow();

private:
    AddInData *m_record;
};

class AddInPropDlg : public CategoryWizDlg
{
public:
    AddInPropDlg(AddInData *record, bool readOnly, IUnknown *vault, QWidget *parent, MenuExecuteCallback *callback);
    ~AddInPropDlg() override;

    bool OnInitDialog() override;
    void accept() override;
    void mvOnLinkClicked(int linkId, const QString &text) override;
    void mvDrawExtra(QPainter &painter) override;
    // The Files page changed the identity or the package name.
    void mvOnIdentityChanged();

    AddInSummaryDlg *summary() { return &m_summary; }
    AddInFilesDlg *files() { return &m_files; }
    int miGetHistoryLinkId() const { return m_historyId; }
    const QList<int> &moGetCommandLinkIds() const { return m_commandIds; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void mvLayout();
    QRect moPageRect() const;

    AddInData *m_record;
    bool m_readOnly;
    AddInSummaryDlg m_summary;
    AddInFilesDlg m_files;
    MenuExecuteCallback *m_callback;
    QList<int> m_commandIds;
    int m_historyId = 1;
};

} // namespace plugwell
