#pragma once
// The view of the Users, Groups and Deleted Users nodes: one list of all
// users, groups or deleted users of the vault with a quick-search box. The
// rows' edits change the data-layer records; the view hears every change
// (it is the records' change listener), marks the shell's document
// modified, keeps the restore warnings of the deleted-users list
// consistent, and writes everything back on the shell's Save.
//
// UsersViewDlg is the node the shell talks to and holds the rows and the
// rules; UsersViewWindow is its widget.

#include "outside/querion/spumrecords.h"
#include "shared/adminbase/adminnodeimp.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class AdminNodeUsers;
class CIconicEditBox;
class ImageListXP;
class QPushButton;
class UgItem;
class UsersViewWindow;
class VaultInfo;
class VListCtrl;

class UsersViewDlg : public AdminNodeImp, public SpUmModifyCallback
{
public:
    UsersViewDlg();
    ~UsersViewDlg() override;

    // Binds the view to the node and loads its rows (again after a save).
    // False when the administrator cancelled the read: the view then keeps
    // the rows it had (none for a view being opened).
    bool mvSetNode(AdminNodeUsers *node);

    bool mbIsSameNode(AdminNode *other) override;
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    DWORD mdwGetFlags() override { return flMaximized; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override;
    QIcon mhGetIcon(IconType type) override;
    AdminNode *mpoGetViewNode() override { return nullptr; }
    bool mbIsStdCmdEnabled(StdCmd cmd) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    HRESULT mhExport(ExportFileDocument *) override;

    void mvRecordChanged(SpUmObj *record) override;

    // Saves the rows' records; S_OK, or the failure (already shown) or
    // S_FALSE when the administrator stopped it. The view stays modified
    // unless everything was written.
    HRESULT mhSave(QWidget *parent);

    const QList<UgItem *> &rows() const { return m_rows; }
    bool mbIsModified() const { return m_modified; }
    bool mbIsGroups() const { return m_groups; }
    bool mbIsDeletedUsers() const { return m_deletedUsers; }
    bool mbIsEditable() const { return m_editable; }
    AdminNodeUsers *mpoGetNode() const { return m_node; }
    UsersViewWindow *mpoGetWindow() const { return m_window.data(); }

    // The restore warnings of the deleted-users list, recomputed over the rows.
    void mvUpdateRestoreWarnings();

    // Reads again every open list of the vault that holds no unsaved edit,
    // after something other than the list (an import) wrote its users or
    // groups.
    static void svReloadOpenViews(VaultInfo *vault);

private:
    void mvClear();
    // Reads the rows from the vault again and shows them unmodified; a
    // cancelled read keeps the rows shown.
    void mvReload();
    HRESULT saveGroups(QWidget *parent);
    HRESULT saveUsers(QWidget *parent);

    AdminNodeUsers *m_node = nullptr; // one reference held
    QList<UgItem *> m_rows; // one reference each
    QHash<const SpUmObj *, UgItem *> m_rowOf; // the row of each record
    QPointer<UsersViewWindow> m_window;
    QPointer<QObject> m_doc;
    bool m_modified = false;
    bool m_groups = false;
    bool m_editable = false;
    bool m_deletedUsers = false;
};

class UsersViewWindow : public QWidget
{
public:
    UsersViewWindow(UsersViewDlg *view, QWidget *parent);
    ~UsersViewWindow() override;

    // Puts the view's rows into the list (after a bind), filtered by the
    // quick-search text the box shows.
    void mvFill();
    void mvClear();
    void mvRedraw();
    VListCtrl *list() const { return m_list; }
    CIconicEditBox *searchBox() const { return m_search; }

private:
    // The columns the quick search looks in: the name, and the full name of a user.
    QList<unsigned> searchColumns() const;
    void onSearchChanged(const QString &text);

    UsersViewDlg *m_view; // the node that owns this window's data
    VListCtrl *m_list = nullptr;
    CIconicEditBox *m_search = nullptr;
    QPushButton *m_help = nullptr;
    int m_clearIcon = -1;
    std::shared_ptr<ImageListXP> m_images;
};
