#pragma once
// The permission pages the user and group dialogs share: folder permissions
// (a folder tree with the bits of the selected folder, and the list of
// assigned folders with "Add..." and "Remove"), the permissions in the
// states and on the transitions of a workflow, and the warnings that block
// an operation. The pages are thin: the rows of folderrows.h hold the rules
// and write every click into the edited users' and groups' records, which
// the dialog saves on OK.

#include "modules/users/folderpage.h"

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <set>

class CIconicEditBox;
class ColumnOptionsPage;
class FolderRightAssignmentGroup;
class FolderOptionsPage;
class FolderRightAssignmentRow;
class FolderValueAssignmentRow;
class SpUmAgent;
class SpUmFolderValue;
class ItemPropModel;
class ObjectRightsPages;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabBar;
class QTreeWidget;
class UgItem;
class UserPropDlg;
class VListCtrl;
class VaultFolderTreeCtrl;
class VaultInfo;
class WarningRow;

// Page 3: folder permissions, on the folder page base, with a filter over
// the assigned folders and several assigned folders edited at once.
class FolderPermPage : public FolderValuePage
{
public:
    // owner: the user dialog, which marks the rights its single edited user
    // receives through a group (null in the group dialog).
    FolderPermPage(ItemPropModel &model, QWidget *parent, UserPropDlg *owner = nullptr);
    ~FolderPermPage() override;

    // Tab 0 "Permissions per Folder", tab 1 "Assigned Folder Permissions".
    void mvOnFolderTabChanged(int tab) { mvOnTabChanged(tab); }
    // The row of list 4014 for a folder id, null when not listed.
    FolderRightAssignmentRow *mpoAssignedRow(long folderId) const;

    VListCtrl *rightsList() const { return valueList(); }
    VListCtrl *assignedList() const { return folderList(); }

protected:
    FolderValueAssignmentRow *newRow(const QString &root, SpUmFolderValue *record,
                                     const QString &folderText) const override;
    SpUmFolderValue *newRecord(long folderId, std::int64_t value, const QString &path) const override;
    QList<SpUmFolderValue *> records(SpUmAgent &agent) const override;
    std::uint64_t valueInFolder(UgItem &item, const QList<long> &folderIds) const override;
    void addValueRows(FolderValueAssignmentRow &row) override;
    const QList<std::uint64_t> &markedBits() const override;
    void startAssignment(FolderValueAssignmentRow &row) override;
    void addSeveral(const QList<int> &selected) override;
    void releaseSeveral() override;
    void tabShown(int tab) override;

private:
    CIconicEditBox *m_filter = nullptr;
    RefPtr<FolderRightAssignmentGroup> m_group;
};

// Pages 4 and 5: the states (or the transitions) of the chosen workflow and
// the rights of the selected ones.
class WorkflowPermPage : public QWidget
{
public:
    // owner: as for the folder page.
    WorkflowPermPage(ItemPropModel &model, bool transitions, QWidget *parent, UserPropDlg *owner = nullptr);
    ~WorkflowPermPage() override;

    // Lists the states or transitions of the workflow chosen in the box.
    void mvOnWorkflowChanged();
    // Rebuilds the rights list for the selected states or transitions.
    void mvOnSelectionChanged();
    // The page is shown: the rights list stays empty until something is
    // selected.
    void mvOnShown();

    QComboBox *workflowBox() const { return m_workflows; }
    QTreeWidget *objectList() const { return m_objects; }
    VListCtrl *rightsList() const { return m_rights; }
    // Selects the rows whose first column reads one of the texts.
    void mvSelectByText(const QStringList &texts);

private:
    // The picture of a state from the module's workflow icon cache.
    QIcon stateIcon(long iconId, const QString &iconName);
    // Marks the rights the single edited user receives through a group in
    // every selected state (or on every selected transition).
    void markInherited(long workflow, const QStringList &states, const QList<long> &transitions);

    ItemPropModel &m_model;
    UserPropDlg *m_owner = nullptr;
    bool m_transitions;
    QComboBox *m_workflows = nullptr;
    QTreeWidget *m_objects = nullptr;
    VListCtrl *m_rights = nullptr;
};

// Page 12: the warnings that block an operation, and "Can't ignore
// warnings" (system permission 4096).
class WarningsPage : public QWidget
{
public:
    // One operation: its name, number, picture and the block state of each
    // offered status over the edited items (0 none, 1 all, 2 some).
    struct WarnOp
    {
        QString name;
        int operation = 0;
        int picture = 0;
        QMap<int, int> states;
        // Statuses a group of the single edited user blocks, and the groups
        // that block each (filled by the user dialog).
        QSet<int> inheritedStatuses;
        QMap<int, std::set<QString>> inheritedSources;
    };
    // One blocking warning a group holds: operation, status, group name.
    struct InheritedWarning
    {
        int operation = 0;
        int status = 0;
        QString group;
    };

    WarningsPage(ItemPropModel &model, QWidget *parent);
    ~WarningsPage() override;

    // The statuses an operation offers (the registry switches applied).
    static QList<int> soOfferedStatuses(int operation);
    int miGetBlockState(int operation, int status) const;
    void mvOnOperationChanged();
    void mvOnCantIgnoreWarnings();
    // Writes the block states into the items' pending warnings and commits
    // them.
    void mvSave();
    void mvRemovePopUpDialogs();
    // The warnings the single edited user receives through its groups, and
    // whether a group grants "Can't ignore warnings": the box then skips
    // the unchecked state and shows indeterminate where it was unchecked.
    void mvSetInherited(const QList<InheritedWarning> &warnings, bool cantIgnoreInherited);
    int miGetSkippedState() const { return m_skipped; }

    const QList<WarnOp *> &operations() const { return m_ops; }
    QComboBox *operationBox() const { return m_box; }
    VListCtrl *warningsList() const { return m_list; }
    QCheckBox *cantIgnoreBox() const { return m_cantIgnore; }
    bool mbWarningsEditable() const { return m_editable; }

private:
    void addOperation(const QString &name, int operation, int picture);
    // Enables the operation box, the list and their labels.
    void applyEnabled(bool on);

    ItemPropModel &m_model;
    QList<WarnOp *> m_ops; // owned
    QComboBox *m_box = nullptr;
    VListCtrl *m_list = nullptr;
    QCheckBox *m_cantIgnore = nullptr;
    QLabel *m_blockLabel = nullptr;
    QLabel *m_opLabel = nullptr;
    bool m_editable = true;
    int m_skipped = 2;
    int m_boxState = 0; // 0 unchecked, 1 checked, 2 indeterminate
};

// The pages above as one dialog builds them.
class RightsPages
{
public:
    // Builds the pages as children of the dialog (hidden).
    RightsPages(ItemPropModel &model, QWidget *dialog);
    ~RightsPages();
    RightsPages(const RightsPages &) = delete;
    RightsPages &operator=(const RightsPages &) = delete;

    // The window of a page id this object builds (3 to 5, 7 to 15), else
    // null.
    QWidget *pageFor(int pageId) const;
    // The shown tab of a page id with tabs (folder permissions and the
    // three option pages); 0 for every other page.
    int miCurrentTab(int pageId) const;
    // A page is being laid out (page id of the dialog).
    void mvOnPageShown(int pageId);
    // Closes the inheritance pop-ups of the pages' rows.
    void mvRemovePopUpDialogs();
    // The OK transfer of the pages that do not write as they are clicked.
    void mvSave();

    FolderPermPage *folderPage() const { return m_folder; }
    WorkflowPermPage *statePage() const { return m_states; }
    WorkflowPermPage *transitionPage() const { return m_transitions; }
    WarningsPage *warningsPage() const { return m_warnings; }
    // The search card, bill-of-materials, task and template pages.
    ObjectRightsPages *objectPages() const { return m_objects.get(); }
    // The column-set page (read when first shown).
    ColumnOptionsPage *columnsPage() const { return m_columns; }
    // The cache, copy-tree and branch pages (page ids 13, 14, 15).
    FolderOptionsPage *optionsPage(int pageId) const { return m_options.value(pageId - 13); }

private:
    FolderPermPage *m_folder = nullptr; // child windows of the dialog
    WorkflowPermPage *m_states = nullptr;
    WorkflowPermPage *m_transitions = nullptr;
    WarningsPage *m_warnings = nullptr;
    std::unique_ptr<ObjectRightsPages> m_objects;
    ColumnOptionsPage *m_columns = nullptr; // child window of the dialog
    QList<FolderOptionsPage *> m_options; // child windows: cache, copy tree, branch
};
