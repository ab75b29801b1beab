#pragma once
// Adding users to a vault: the row of one user about to be created
// (NewUser), the dialog that asks for one new login (NewUserDlg) and the
// "Add Users" dialog that collects the new users, checks them and turns
// them into user records, opening the user property dialog for all of them
// before it ends. Nothing is written to the vault here: the Users node's
// command saves what the dialog returns.

#include "shared/adminbase/dlldlg.h"
#include "shared/ui/vlistctrlitem.h"

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <map>

class QComboBox;
class QThread;
class QTimer;
class QLineEdit;
class QPlainTextEdit;
class ShowSettingsData;
class SpUmUser;
class SpUser;
class UgItem;
class VListCtrl;
class VaultInfo;

namespace peoplex {
// The initials of a full name: its first character and the first one after
// every run of blanks, in upper case.
QString gsMakeInitials(const QString &fullName);
// Copies memberships, permissions, warnings and settings of a template user
// into a new user record; without a template the record gets the default
// blocking warnings.
void gvCopyUserSettings(SpUmUser *user, const SpUmUser *templateUser, VaultInfo *vault);
// Makes the new user a member (at the vault root) of every group that takes
// new users automatically.
void gvAddToAutoGroups(VaultInfo *vault, SpUmUser *user);
} // namespace peoplex

// The check of a typed login name that the new-user dialogs call after their
// own checks; false keeps them open (the validator shows its message).
class NewUserDlgValidator
{
public:
    virtual bool mbValidateLogin(const QString &name, QWidget *parent, bool windowsUser) = 0;

protected:
    ~NewUserDlgValidator() = default;
};

class NewUser : public VListCtrlItem
{
public:
    enum Text {
        tLogin,
        tFullName,
        tInitials,
        tEmail,
        tUserData,
        tPassword,
        tConfirm,
        tCount = 30 // the directory properties follow; their boxes come with the directory
    };
    enum Automatic { autoFullName = 1, autoInitials = 2, autoEmail = 4 };

    // The shared mail domain belongs to the owning dialog (may be null).
    NewUser(QString *mailDomain, const QString &login, QWidget *owner);

    int miSetLoginName(const QString &text);
    bool mbSetFullName(const QString &text);
    void mvSetInitials(const QString &text);
    void mvSetEmail(const QString &text);
    void mvSetText(int which, const QString &text) { m_texts[std::size_t(which)] = text; }
    QString moText(int which) const { return m_texts[std::size_t(which)]; }

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override { return m_selected ? 1 : 0; }
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvSetCheck(int column, int state) override;
    int miGetCheck(int column) override;

    // Checks the row against the rows behind it, the archive server's
    // logins and the vault; 0 when it is acceptable, else the control that
    // gets the focus (4028 the list, 4007 the password). A vault login
    // without a password and not on the archive server is named in
    // `noPassword` and may become `firstWithout`.
    int mhValidate(const QList<NewUser *> &others, const QStringList &serverLogins, bool checkPasswords,
                   QString &noPassword, SpUser *lookup, NewUser *&firstWithout, QWidget *owner);
    // The user record of the row in a new list row (one reference for the
    // caller); null without a vault. With `existingId` (a user already in the
    // vault) that user's record is read instead and takes the directory's
    // data of the row under the vault's mapping; it keeps its own settings,
    // rights and memberships. Null when it cannot be read.
    UgItem *mpoCreateUser(const SpUmUser *templateUser, VaultInfo *vault, long existingId = 0);

    // The row takes a directory user's record (login first, full name
    // second, e-mail eighth, initials twenty-third): its e-mail, initials and
    // full name; the record's further data reach the user when it is created.
    void mvTakeDirectoryRecord(const QStringList &record);
    const QStringList &directoryRecord() const { return m_directoryRecord; }

    bool m_selected = false;
    int m_automatic = autoFullName | autoInitials | autoEmail;
    bool m_editable = true;
    bool m_addToGroups = false;
    int m_userType = 8;

private:
    QWidget *m_owner;
    QString *m_mailDomain;
    std::array<QString, tCount> m_texts;
    QStringList m_directoryRecord;
};

// Asks for the login name of one new vault user; OK checks it (empty, too
// long, then the caller's validator) and keeps the dialog open on a refusal.
class NewUserDlg : public CDllDlg
{
public:
    static constexpr int kTemplate = 4014;

    NewUserDlg(NewUserDlgValidator *validator, QWidget *parent);
    bool OnInitDialog() override;
    void accept() override;
    QString m_login;

protected:
    // windowsUser: the dialog asks for a Windows login of the archive server
    // (its own template and key).
    NewUserDlg(NewUserDlgValidator *validator, QWidget *parent, int templateId, bool windowsUser);

private:
    NewUserDlgValidator *m_validator;
    bool m_windowsUser;
};

// The same question for a Windows login, which the archive server must
// know; its text notes that.
class NewUserWin : public NewUserDlg
{
public:
    static constexpr int kTemplate = 4018;

    NewUserWin(NewUserDlgValidator *validator, QWidget *parent);
};

class AddUsersDlg : public CDllDlg, public NewUserDlgValidator
{
public:
    static constexpr int kTemplate = 4011;

    AddUsersDlg(VaultInfo *vault, int loginOptionBits, QWidget *parent);
    ~AddUsersDlg() override;

    // Contacts the archive server and reads the vault's users before the
    // dialog opens; a failure is shown and the dialog is not opened.
    int DoModal();
    bool OnInitDialog() override;
    // "Next >": checks the marked rows, builds the users and runs their
    // property dialog; the dialog ends only when that one is confirmed.
    void accept() override;

    bool mbValidateLogin(const QString &name, QWidget *parent, bool windowsUser) override;
    // "New Tarnwick Zef User": asks for a login and adds its row.
    void mvOnNewUser();
    // Called by a row after a click: the boxes follow the current row.
    void mvOnRowInput(NewUser *row);
    // Builds the output rows and runs the user property dialog.
    bool mbCreateUsers();

    // The listing of the logins the archive server offers for the vault
    // (kinds 1 and 4; the rows get the kind). A worker thread asks the
    // archive server; its answers are merged into the list every 100 ms.
    // A listing starts only while no earlier one is held; stopping ends a
    // running one early, waiting lets it finish; both release it.
    void mvStartListing(int kind);
    void mvStopListing();
    void mvWaitForListing();
    // The worker's callback; false stops the listing.
    bool mbOnServerUser(const QString &login, const QString &fullName, const QString &email);
    // The directory listing's callback (kind 2, "List Windows Users" when the
    // vault takes Windows logins): also keeps the user's record.
    bool mbOnDirectoryUser(const QStringList &record);
    // Adds the logins reported since the last merge as rows; ends the
    // listing (and reports its failure) once the worker has ended.
    void mvMergeListedUsers();
    // Whether a listing reported the login (case ignored).
    bool mbIsListedLogin(const QString &login) const;
    int miGetRunningKind() const { return m_runningKind; }
    // "New Windows User": a system login of the archive server, added as a
    // row of kind 2.
    void mvOnNewWindowsUser();

    const QList<UgItem *> &output() const { return m_output; }
    long mlGetCopyFromId() const { return m_copyFrom; }
    ShowSettingsData *mpoGetSettings() const { return m_settings; }
    const QList<NewUser *> &rows() const { return m_rows; }
    VListCtrl *list() const { return m_list; }
    NewUser *mpoGetCurrentRow() const { return m_current.get(); }
    void mvSetCurrentRow(NewUser *row);

private:
    // False (with its message) when a row has the login already.
    bool mbIsNewRowLogin(const QString &name, QWidget *parent);
    void loadBoxes();
    void boxEdited(int id);

    RefPtr<VaultInfo> m_vault;
    int m_optionBits;
    bool m_loginCreation = false;
    QList<UgItem *> m_output; // one reference each
    long m_copyFrom = 0;
    ShowSettingsData *m_settings = nullptr; // owned
    QStringList m_vaultUsers; // sorted by name, case ignored
    QList<NewUser *> m_rows; // one reference each
    RefPtr<NewUser> m_current;
    QString m_mailDomain;
    bool m_initialised = false; // the domain was read: the destructor writes it back
    bool m_updatingBoxes = false;
    // Listing state (the lock guards the pending answers, the stop request
    // and the listed logins).
    mutable QMutex m_listLock;
    std::map<QString, std::pair<QString, QString>> m_pending; // login -> full name, e-mail
    std::map<QString, QStringList> m_directoryRecords; // login -> directory record
    QStringList m_listed;
    bool m_stop = false;
    int m_runningKind = 0;
    std::atomic<HRESULT> m_listResult {0}; // S_OK until a listing fails
    QThread *m_listThread = nullptr; // owned
    QTimer *m_listTimer = nullptr; // child
    VListCtrl *m_list = nullptr;
    QComboBox *m_copyBox = nullptr;
};
