#pragma once
// GroupMemberRow: one row of a membership list (a member user with the
// folder in which the membership holds; in the user dialog a group of the
// user). GroupInputVerifyer: the check of a group name before a group takes
// it; the Db form asks the vault, the List form accepts every name.

#include "shared/ui/vlistctrlitem.h"

#include "platform/refobj.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <vector>

class QWidget;
class VListCtrl;
class SpMgr;

class GroupMemberRow : public VListCtrlItem
{
public:
    // A user from outside the member list: folder 1, member mark on, data changed.
    GroupMemberRow(int id, const QString &login, const QString &fullName, const QString &email, int groupsEdited,
                   int memberIn, bool editable, int rowImage);
    // An existing membership: e-mail empty, member in 0, editable.
    GroupMemberRow(int id, const QString &login, const QString &fullName, int groupsEdited, int rowImage, int folderId,
                   const QString &folderText, bool memberMark);

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override;
    int miCompare(VListCtrlItem *other, int sortColumn) override;
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvSetCheck(int column, int state) override;
    int miGetCheck(int column) override;

    QString moGetKey() const;
    void mvAddSortColumn(unsigned column);
    QString moText(int column) const;

    int m_id = 0;
    QString m_login;
    QString m_fullName;
    QString m_email;
    int m_groupsEdited = 1;
    int m_memberIn = 0;
    int m_modified = 0;
    int m_rowImage = 0;
    QString m_folderText;
    int m_folderId = 1;
    bool m_memberMark = true;
    bool m_dataChanged = false;
    bool m_editable = true;
    std::vector<unsigned> m_sortColumns;
    int m_imageMode = 2;
    int m_displayMode = 0;
};

// Takes the rows selected in `list` out of `rows` (releasing them), notes
// their keys in `removed` and deletes them from the list; false when nothing
// was selected. The group dialog's members and the user dialog's
// memberships share it.
bool gbRemoveSelectedMemberRows(VListCtrl &list, QMap<QString, GroupMemberRow *> &rows, QSet<QString> &removed);

class GroupInputVerifyer : public RefObj
{
public:
    // True when the group (id) may take the name.
    virtual bool mbCheck(const QString &name, long groupId, QWidget *dialog) = 0;
};

class GroupInputVerifyerList : public GroupInputVerifyer
{
public:
    bool mbCheck(const QString &, long, QWidget *) override { return true; }
};

class GroupInputVerifyerDb : public GroupInputVerifyer
{
public:
    explicit GroupInputVerifyerDb(SpMgr *mgr);
    ~GroupInputVerifyerDb() override;
    // A failed look-up shows its error and refuses; no group of that name,
    // or the group itself, passes; another group's name asks whether to
    // replace it.
    bool mbCheck(const QString &name, long groupId, QWidget *dialog) override;

private:
    SpMgr *m_mgr; // one reference held
};
