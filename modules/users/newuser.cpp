/*
 * Gathers new users for a file vault, checks them and turns the marked ones into user records that
 * UserPropDlg then shows. AddUsersDlg::DoModal first asks the archive server and the vault what
 * the dialog needs; rows then come from a worker thread's listing or from the small login dialogs,
 * which check names through mbValidateLogin. The worker touches no widget: it leaves names in
 * m_pending under m_listLock, and mvMergeListedUsers makes rows of them on the dialog's thread.
 * The rows share the dialog's e-mail domain through a pointer. On OK the listing is ended, the
 * marked rows are validated, and mbCreateUsers builds the records.
 */
#include "modules/users/newuser.h"

#include "modules/users/adgroupupdate.h"
#include "modules/users/arcserv.h"
#include "modules/users/dirsync.h"
#include "modules/users/pxcommon.h"
#include "modules/users/pxresources.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropdlg.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/tunebox/tunebox.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/charlimit.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"
#include "platform/textlength.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>

using namespace peoplex;

namespace peoplex {

// Takes the first character and then each character that follows a blank, in upper case: "Anna
// Maria berg" gives "AMB". The callers here pass trimmed names, so the first character is not a
// blank.
QString gsMakeInitials(const QString &fullName)
{
    if (fullName.isEmpty())
        return QString();
    // Whole characters: a name or word that begins with a character outside
    // the Basic Multilingual Plane gives its surrogate pair, never half.
    const auto characterAt = [&fullName](qsizetype i) { return hs::leftCharacters(fullName.mid(i), 1); };
    QString initials = characterAt(0);
    for (qsizetype i = 1; i < fullName.size(); ++i) {
        // In a run of blanks only the last one is followed by a non-blank, so a double blank adds
        // one initial, not two. The size test comes first because a blank at the very end has no
        // next character to look at.
        if (fullName[i] == QLatin1Char(' ') && i + 1 < fullName.size() && fullName[i + 1] != QLatin1Char(' '))
            initials += characterAt(i + 1);
    }
    return initials.toUpper();
}

// With a template, its memberships, permissions and settings are copied and the default warnings
// below are not added. The template's system permissions are not handled here: mpoCreateUser
// passes them to the record's constructor.
void gvCopyUserSettings(SpUmUser *user, const SpUmUser *templateUser, VaultInfo *)
{
    if (!user)
        return;
    if (templateUser) {
        for (const SpUmUser::MemberOf &m : templateUser->moGetMemberships())
            user->mvAddMembership(m.mlGroupID, m.moGroupName, m.mlFolderID, true, m.mbMember);
        user->mvCopyPerms(*templateUser);
        user->mvSetSettingsVarMap(templateUser->moGetSettingsVarMapCopy(), true);
        return;
    }
    // The blocking warnings every new user starts with: (node data type,
    // warning number).
    static const int defaults[][2] = {{4, 44}, {2, 44}, {4, 55}, {4, 10007}, {4, 10008}, {3, 44}, {3, 66}};
    // Works on a copy of the list and adds just the pairs it lacks, so a warning the user has
    // already is not entered twice.
    Lst<SpUmAgent::BlockWarning> warnings = user->moGetBlockingWarnings();
    for (const auto &d : defaults) {
        SpUmAgent::BlockWarning w;
        w.mlNodeType = d[0];
        w.mlWarning = d[1];
        if (!warnings.Find(w))
            warnings.AddTail(w);
    }
    user->mvSetBlockingWarnings(warnings, true);
}

// Gives the user a membership, in folder 1, of each group marked for automatic adding. A failure
// to read the groups is shown but does not stop the creation of the user; the user then gets none
// of them from here.
void gvAddToAutoGroups(VaultInfo *vault, SpUmUser *user)
{
    SpUserMgr *users = userMgr(vault);
    if (!users || !user)
        return;
    Lst<SpuLightData *> groups;
    const HRESULT hr = users->mhGetGroups(groups);
    if (FAILED(hr))
        showError(hr, text(4, QStringLiteral("Failed to read groups from database.\nCause: %s")));
    for (SpuLightData *g : groups) {
        // The result is tested inside the loop so that after a failure the records already
        // delivered are still deleted, though not used.
        if (SUCCEEDED(hr) && g->mbAutoAdd)
            user->mvAddMembership(g->mlID, g->moName, 1, true, true);
        delete g;
    }
}

} // namespace peoplex

// --- NewUser -------------------------------------------------------------------

NewUser::NewUser(QString *mailDomain, const QString &login, QWidget *owner) : m_owner(owner), m_mailDomain(mailDomain)
{
    setShown(true);
    miSetLoginName(login);
    // Setting the login above may have made an address from the shared domain, and a row built
    // with its login starts without one. Callers that want the automatic address build the row
    // with an empty login and call miSetLoginName afterwards.
    m_texts[tEmail].clear();
}

// Stores the trimmed login and carries it into the texts that are still automatic. For "jdoe" the
// full name becomes "jdoe", the initials "J", and the address the login, an at sign and the shared
// domain. Initials follow here only while the full name does too, since they are made from it.
// Returns the flags of what is still automatic.
int NewUser::miSetLoginName(const QString &value)
{
    m_texts[tLogin] = value.trimmed();
    if (m_automatic & autoFullName) {
        m_texts[tFullName] = m_texts[tLogin];
        if (m_automatic & autoInitials)
            m_texts[tInitials] = gsMakeInitials(m_texts[tFullName]);
    }
    // Without a domain the address is left as it is, rather than ending in a bare at sign.
    if ((m_automatic & autoEmail) && m_mailDomain && !m_mailDomain->isEmpty())
        m_texts[tEmail] = m_texts[tLogin] + QLatin1Char('@') + *m_mailDomain;
    return m_automatic;
}

// Ends the automatic full name, so a later change of the login leaves this one alone. The initials
// go on following until mvSetInitials is called; the result says whether they still do.
bool NewUser::mbSetFullName(const QString &value)
{
    m_texts[tFullName] = value.trimmed();
    if (m_automatic & autoInitials)
        m_texts[tInitials] = gsMakeInitials(m_texts[tFullName]);
    m_automatic &= ~autoFullName;
    return (m_automatic & autoInitials) != 0;
}

void NewUser::mvSetInitials(const QString &value)
{
    m_texts[tInitials] = value.trimmed();
    m_automatic &= ~autoInitials;
}

// Ends the automatic address of this row and also passes its domain on to the dialog, where the
// automatic addresses of other rows pick it up at their next login change. An address without an
// at sign empties the shared domain, and with it the automatic address for later logins.
void NewUser::mvSetEmail(const QString &value)
{
    m_texts[tEmail] = value.trimmed();
    if (m_mailDomain) {
        const int at = value.indexOf(QLatin1Char('@'));
        *m_mailDomain = at < 0 ? QString() : value.mid(at + 1);
    }
    m_automatic &= ~autoEmail;
}

// Columns 0 to 3 are at the same time the indexes into m_texts, so the two orders must stay alike.
// The user type in column 5 goes by the lowest bit: type 1 is the archive server's own kind, types
// 2 and 4 are shown as Windows. Column 4 has a picture and no text.
void NewUser::mvGetText(int column, QString &out, int length)
{
    QString value;
    switch (column) {
    case 0:
    case 1:
    case 2:
    case 3:
        value = m_texts[std::size_t(column)];
        break;
    case 5:
        value = (m_userType & 1) ? text(219, QStringLiteral("Zef")) : text(220, QStringLiteral("Windows"));
        break;
    default:
        break;
    }
    // The length counts a place for a terminator, as for a character buffer: 10 lets through at
    // most 9 characters. With 0 or less, the output is left untouched.
    if (length > 0)
        out = value.left(length - 1);
}

// The numbers are positions in the image list that AddUsersDlg::OnInitDialog fills: 0 the empty
// box, 1 the ticked box, 2 the blank picture. "Add to Groups" has a box just for user type 2.
int NewUser::miGetImage(int column)
{
    if (column == 4)
        return m_userType == 2 ? (m_addToGroups ? 1 : 0) : 2;
    if (column == 0)
        return miGetImage();
    return 2;
}

bool NewUser::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    // The other user types show no box in this column, so a click or a space there must not switch
    // a value nobody can see.
    if (column == 4 && m_userType != 2)
        return false;
    const bool handled = mbOnCheckInput(bits, point, item, column, list);
    // The input may have changed the row's mark, on which the state of the edit boxes depends, so
    // the dialog gets the chance to load them again.
    if (auto *dialog = dynamic_cast<AddUsersDlg *>(m_owner))
        dialog->mvOnRowInput(this);
    return handled;
}

// Column 4 has a value of its own; any other column stands for the mark that decides whether the
// user is created.
void NewUser::mvSetCheck(int column, int state)
{
    if (column == 4)
        m_addToGroups = state != 0;
    else
        m_selected = state != 0;
}

int NewUser::miGetCheck(int column) { return (column == 4 ? m_addToGroups : m_selected) ? 1 : 0; }

// Returns 0 when the row may be created, otherwise the id of the box the caller should put the
// focus on: 4037 for the login, 4007 for the password. The checks run from the row itself to the
// other rows, the server's logins and last the vault, and the first failure ends them. A missing
// password is no failure: it is noted in noPassword and firstWithout for one question about all
// such rows.
int NewUser::mhValidate(const QList<NewUser *> &others, const QStringList &serverLogins, bool checkPasswords,
                        QString &noPassword, SpUser *lookup, NewUser *&firstWithout, QWidget *owner)
{
    const QString login = m_texts[tLogin];
    if (login.isEmpty()) {
        messageBox(text(68, QStringLiteral("Please enter login-names for all new users.")), 0, owner);
        return 4037;
    }
    // The caller passes just the rows behind this one, so each pair is compared once and a row
    // never meets itself.
    for (NewUser *other : others) {
        if (other->m_texts[tLogin].compare(login, Qt::CaseInsensitive) == 0) {
            messageBox(text(66,
                            QStringLiteral("There are more than one new users with the login name '%s'.\nPlease "
                                           "enter unique names."))
                           .replace(QLatin1String("%s"), login),
                       0, owner);
            return 4037;
        }
    }
    const bool onServer = serverLogins.contains(login, Qt::CaseInsensitive);
    // Passwords matter for type 1 alone, and only where the archive server lets logins be created;
    // in other cases the password texts are not looked at.
    if (checkPasswords && m_userType == 1) {
        if (m_texts[tPassword] != m_texts[tConfirm]) {
            messageBox(text(67, QStringLiteral("The password for user '%s' does not match the confirmation field."))
                           .replace(QLatin1String("%s"), login),
                       0, owner);
            return 4007;
        }
        // The archive server keeps the password of a login it has: a typed
        // one would not be used, and is not dropped without a word.
        if (onServer && !m_texts[tPassword].isEmpty()) {
            messageBox(QStringLiteral("The archive server already has a login named '%1': the password typed for it "
                                      "would not be used.\nPlease remove the password or enter another login name.")
                           .arg(login),
                       0, owner);
            return 4007;
        }
        // The names are joined with line breaks, ready for the caller's question, and the first
        // such row is kept so that a "No" can lead back to it.
        if (!onServer && m_texts[tPassword].isEmpty()) {
            if (!noPassword.isEmpty())
                noPassword += QLatin1Char('\n');
            noPassword += login;
            if (!firstWithout)
                firstWithout = this;
        }
    }
    // Without the vault's user lookup nobody can tell whether the login is free, so the row is
    // refused.
    if (!lookup)
        return 4037;
    long id = 0;
    const HRESULT hr = lookup->mhGetUserID(login, id);
    // Here "not found" is the good result. It arrives either as the invalid-name error or as
    // success with id 0, so this test has to stand before the general one for failures.
    if (hr == E_VONK_INVALID_NAME || (SUCCEEDED(hr) && id == 0))
        return 0;
    if (FAILED(hr)) {
        showError(hr, QString(), owner);
        return 4037;
    }
    messageBox(text(70, QStringLiteral("The file vault has already got a user with the login name '%s'."))
                   .replace(QLatin1String("%s"), login),
               0, owner);
    return 4037;
}

// Takes over the fields the directory has filled; empty ones, and ones beyond the end of a short
// record, leave the row's texts alone. The order matters: setting the initials first ends their
// automatic mode, so the full name set last does not replace the directory's initials with made-up
// ones.
void NewUser::mvTakeDirectoryRecord(const QStringList &record)
{
    m_directoryRecord = record;
    if (!record.value(7).isEmpty())
        mvSetEmail(record.value(7));
    if (!record.value(22).isEmpty())
        mvSetInitials(record.value(22));
    if (!record.value(1).isEmpty())
        mbSetFullName(record.value(1));
}

// Returns a row with one reference that the caller must release, or null without a vault or when
// the existing user cannot be read. A nonzero existingId updates that user from the directory;
// with 0 a new record is built from the row's texts.
UgItem *NewUser::mpoCreateUser(const SpUmUser *templateUser, VaultInfo *vault, long existingId)
{
    if (!vault)
        return nullptr;
    // Stays empty when the manager or its settings are not to be had; the creation goes on with an
    // empty mapping.
    Lst<SpADPropertyMap> mapping;
    if (SpMgr *mgr = spMgr(vault)) {
        if (SpSettings *settings = mgr->mpoGetSp<SpSettings>())
            settings->mhGetADPropertyMapping(mapping);
    }
    if (existingId != 0) {
        // A user the vault has already: only the directory's data change
        // (user data only where the mapping names them). Copying a
        // template's settings over it would lose the user's own.
        SpUserMgr *users = userMgr(vault);
        Lst<SpUmUser *> found;
        // Anything but S_OK with at least one record counts as not found, other success codes
        // included.
        const HRESULT hr = users ? users->mhGetUsers(found, true, existingId, SpStr(), 0, 0) : E_POINTER;
        // The pointer takes its own reference before the loop releases the ones that came with the
        // list; the other way round the record could be gone before it is used.
        RefPtr<SpUmUser> existing(hr == S_OK && !found.IsEmpty() ? found.GetHead() : nullptr);
        for (SpUmUser *u : found)
            u->Release();
        if (!existing)
            return nullptr;
        if (!m_directoryRecord.isEmpty())
            gvApplyAdUserData(existing.get(), m_directoryRecord, mapping);
        auto *row = new UgItem(existing.get(), true, false, false);
        row->AddRef();
        return row;
    }
    Lst<unsigned> rights;
    // Without a template the new user starts with an empty list of system permissions.
    if (templateUser)
        rights = templateUser->moGetSystemPermissions();
    RefPtr<SpUmUser> user(new SpUmUser(0, m_texts[tLogin], m_texts[tFullName], m_texts[tInitials], m_texts[tUserData],
                                       rights, m_texts[tEmail], true));
    user->mvSetModifiedFlag(SpUmObj::New);
    // An empty text means that no password was given, so none is set.
    if (!m_texts[tPassword].isEmpty())
        user->mvSetPassword(m_texts[tPassword]);
    user->mvSetUserType(m_userType, true);
    if (!m_directoryRecord.isEmpty()) {
        // The directory's further data under the vault's mapping; what the
        // row shows (and the administrator may have edited) stays.
        gvApplyAdUserData(user.get(), m_directoryRecord, mapping);
        // Written after the directory's data, since these calls must have the last word on the
        // three fields. They are set even when empty: initials cleared in the row stay cleared.
        user->mvSetFullName(m_texts[tFullName]);
        user->mvSetInitials(m_texts[tInitials]);
        user->mvSetEmail(m_texts[tEmail]);
        // User data differ from the three fields above: an empty text in the row does not wipe
        // what the directory's mapping has put there.
        if (!m_texts[tUserData].isEmpty())
            user->mvSetUserData(m_texts[tUserData]);
    }
    // Memberships come from the template first and from the automatic groups second. The flag that
    // they are loaded follows once both have been added.
    gvCopyUserSettings(user.get(), templateUser, vault);
    gvAddToAutoGroups(vault, user.get());
    user->mvSetMembershipsLoaded(true);
    auto *row = new UgItem(user.get(), true, false, false);
    row->AddRef();
    return row;
}

// --- NewUserDlg ----------------------------------------------------------------

NewUserDlg::NewUserDlg(NewUserDlgValidator *validator, QWidget *parent)
    : NewUserDlg(validator, parent, kTemplate, false)
{}

// Both login dialogs use the same template and code. The flag decides the object name, which
// serves as key for settings and help, and is handed to the validator, which asks different things
// of a Windows login.
NewUserDlg::NewUserDlg(NewUserDlgValidator *validator, QWidget *parent, int templateId, bool windowsUser)
    : CDllDlg(peoplexResources(), templateId, parent)
    , m_validator(validator)
    , m_windowsUser(windowsUser)
{
    setObjectName(windowsUser ? QStringLiteral("NewUserWin") : QStringLiteral("NewUserDlg"));
}

NewUserWin::NewUserWin(NewUserDlgValidator *validator, QWidget *parent) : NewUserDlg(validator, parent, kTemplate, true)
{}

bool NewUserDlg::OnInitDialog()
{
    // Has its counterpart at the end of the method; a return added in between would have to
    // restore the default file as well.
    gvPushDefaultFile(QStringLiteral("Peoplex"));
    // The vault-login dialog and the Windows-login dialog keep their
    // settings under keys of their own.
    mbInitStrWnd(this, objectName(), !m_windowsUser);
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    if (auto *help = findControlAs<QPushButton>(this, 57671)) {
        QObject::connect(help, &QPushButton::clicked, this,
                         [this] { StrWnd::mbShowHelpOrTell(this, objectName(), QStringLiteral("Peoplex")); });
    }
    gvPopDefaultFile();
    return true;
}

// Leaves the trimmed name in m_login, where the opener reads it after DoModal. A refusal returns
// without calling the base class, so the dialog stays open with the focus in the name box. A name
// of 128 characters passes, one of 129 is refused. Without a validator, these two checks are the
// only ones.
void NewUserDlg::accept()
{
    auto *box = findControlAs<QLineEdit>(this, 4037);
    m_login = box ? box->text().trimmed() : QString();
    QString refusal;
    if (m_login.isEmpty())
        refusal = text(95, QStringLiteral("Please enter a login name for the new user."));
    else if (hs::characterCount(m_login) > 128)
        refusal = text(99, QStringLiteral("Names longer than 128 characters are not permitted."));
    if (!refusal.isEmpty()) {
        messageBox(refusal, MB_OK, this);
        if (box)
            box->setFocus();
        return;
    }
    if (m_validator && !m_validator->mbValidateLogin(m_login, this, m_windowsUser)) {
        if (box)
            box->setFocus();
        return;
    }
    CDllDlg::accept();
}

// --- AddUsersDlg ---------------------------------------------------------------

AddUsersDlg::AddUsersDlg(VaultInfo *vault, int loginOptionBits, QWidget *parent)
    : CDllDlg(peoplexResources(), kTemplate, parent)
    , m_vault(vault)
    , m_optionBits(loginOptionBits)
{
    setObjectName(QStringLiteral("AddUsersDlg"));
}

// The worker calls methods of this dialog, so it has to be ended before anything it uses goes
// away.
AddUsersDlg::~AddUsersDlg()
{
    mvStopListing();
    // The e-mail domain typed in this run is the default of the next one.
    if (m_initialised) {
        Registry key;
        if (key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Wordhall\\AddUsersDlg"),
                       KEY_ALL_ACCESS, true))
            key.mbSetString(QStringLiteral("EmailBase"), m_mailDomain);
    }
    // The list lets go of its rows before the dialog gives up its own references, so that it does
    // not hold pointers to rows that are gone.
    if (m_list)
        m_list->mvDeleteAllItems();
    for (NewUser *row : std::as_const(m_rows))
        row->Release();
    for (UgItem *row : std::as_const(m_output))
        row->Release();
    delete m_settings;
}

// Gets what the dialog cannot work without before it is shown: whether the archive server creates
// logins, and the names of the vault's users. If either fails, the error is shown over the parent
// and the result is Rejected, as if the user had cancelled.
int AddUsersDlg::DoModal()
{
    WaitCursor wait;
    ArcServ server;
    HRESULT hr = server.mhAttach(m_vault.get());
    if (SUCCEEDED(hr))
        hr = server.mhIsLoginCreationEnabled(m_loginCreation);
    if (FAILED(hr)) {
        showError(hr, text(73, QStringLiteral("Failed to contact archive server.")), parentWidget());
        return QDialog::Rejected;
    }
    SpMgr *mgr = spMgr(m_vault.get());
    SpUser *lookup = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    Lst<SpUser::UserData> enabled;
    hr = lookup ? lookup->mhGetAllEnabled(enabled) : E_POINTER;
    if (FAILED(hr)) {
        showError(hr, QString(), parentWidget());
        return QDialog::Rejected;
    }
    m_vaultUsers.clear();
    for (const SpUser::UserData &u : enabled)
        m_vaultUsers.append(QString(u.moName));
    // Sorted without regard to case for the combo box of users to copy from, which is filled in
    // this order.
    std::sort(m_vaultUsers.begin(), m_vaultUsers.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return CDllDlg::DoModal();
}

bool AddUsersDlg::OnInitDialog()
{
    gvPushDefaultFile(QStringLiteral("Peoplex"));
    mbInitStrWnd(this, QStringLiteral("AddUsersDlg"));
    const QIcon icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_USER"), 4).icon();
    if (!icon.isNull())
        setWindowIcon(icon);
    Registry key;
    QString domain;
    if (key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Wordhall\\AddUsersDlg"), KEY_READ, false)
        && key.mbGetString(QStringLiteral("EmailBase"), domain))
        m_mailDomain = domain;
    // The destructor saves the e-mail domain only when this is set. A run that ended in DoModal,
    // before the stored domain was read, thus cannot overwrite it with an empty one.
    m_initialised = true;
    setMinimumSize(size());

    // Where no logins can be created, the name has to be one the server knows, and it is checked
    // when the row is made; typing over it here would go round that check.
    if (!m_loginCreation) {
        if (auto *login = findControlAs<QLineEdit>(this, 4037))
            login->setReadOnly(true);
    }
    m_copyBox = findControlAs<QComboBox>(this, 4033);
    if (m_copyBox) {
        // This entry must stay at position 0: mbCreateUsers takes any position above 0 as the name
        // of a template user.
        m_copyBox->addItem(text(64, QStringLiteral("<Do not copy settings or permissions.>")));
        for (const QString &name : std::as_const(m_vaultUsers))
            m_copyBox->addItem(name);
        m_copyBox->setCurrentIndex(0);
    }

    m_list = findControlAs<VListCtrl>(this, 4008);
    auto images = std::make_shared<ImageListXP>(16, true);
    // The order is fixed: NewUser::miGetImage returns these positions as 0 for unticked, 1 for
    // ticked and 2 for blank.
    images->add(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_CHECK_NO"), 3));
    images->add(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_CHECK"), 3));
    // The cell without a box draws nothing.
    QImage blank(16, 16, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    images->add(blank);
    m_list->setSmallImageList(images);
    const bool both = (m_optionBits & 4) && (m_optionBits & 8);
    const bool groupsColumn = m_optionBits & 1;
    // The list is not laid out yet: its width follows the dialog's, less the
    // scroll bar.
    const int width = qMax(400, this->width() - 60) - CDPIHelper::get()->scaleX(16);
    // The shares leave a little room in the list. With neither extra column they are 3 x 28 + 15 =
    // 99 percent, with groups alone 3 x 21 + 15 + 20 = 98, and with both extra columns 3 x 16 + 15
    // + 20 + 15 = 98. A width of 784 gives name columns of 219 in the first case.
    const int nameWidth = width * (both ? 16 : groupsColumn ? 21 : 28) / 100;
    m_list->miInsertColumn(0, text(91, QStringLiteral("Login Name")), nameWidth);
    m_list->miInsertColumn(1, text(92, QStringLiteral("Full Name")), nameWidth);
    m_list->miInsertColumn(2, text(93, QStringLiteral("Initials")), width * 15 / 100);
    m_list->miInsertColumn(3, text(94, QStringLiteral("E-Mail")), nameWidth);
    // The rows name their columns by number: "Add to Groups" is column 4 and
    // the user type column 5, so a list without the first keeps a hidden
    // place for it.
    if (groupsColumn)
        m_list->miInsertColumn(4, text(147, QStringLiteral("Add to Groups")), width * 20 / 100);
    else if (both)
        m_list->miInsertColumn(4, QString(), 0);
    if (both)
        m_list->miInsertColumn(5, text(218, QStringLiteral("User Type")), width * 15 / 100);
    m_list->setInputMask(VListBits_LButtonDown | VListBits_LButtonUp | VListBits_SpaceKey);
    // An empty selection does not reset the current row. The edit boxes go on showing the last
    // one, also while code clears the selection just to set a new one.
    QObject::connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QList<int> selected;
        if (m_list->mbGetSelectedItems(selected) && !selected.isEmpty())
            mvSetCurrentRow(static_cast<NewUser *>(m_list->shownRow(selected.first())));
    });

    struct Limit
    {
        int id;
        int length;
    };
    // The limits count characters, a surrogate pair as one.
    for (const Limit &l : {Limit {4037, 128}, Limit {4004, 256}, Limit {4018, 10}, Limit {4022, 255}}) {
        if (auto *box = findControlAs<QLineEdit>(this, l.id)) {
            hs::ui::limitCharacters(box, l.length);
            // textEdited is sent for typing but not for setText, so filling these boxes from a row
            // does not come back as an edit.
            QObject::connect(box, &QLineEdit::textEdited, this, [this, id = l.id] { boxEdited(id); });
        }
    }
    for (int id : {4007, 4010}) {
        if (auto *box = findControlAs<QLineEdit>(this, id))
            QObject::connect(box, &QLineEdit::textEdited, this, [this, id] { boxEdited(id); });
    }
    if (auto *data = findControlAs<QPlainTextEdit>(this, 4020)) {
        hs::ui::limitCharacters(data, 256);
        // A plain text edit has no signal for typing alone: textChanged also comes when loadBoxes
        // fills it. The m_updatingBoxes flag is what keeps boxEdited from taking that for input.
        QObject::connect(data, &QPlainTextEdit::textChanged, this, [this] { boxEdited(4020); });
    }

    // The new-user and list buttons by the vault's login options.
    auto *newUser = findControlAs<QPushButton>(this, 4025);
    auto *listUsers = findControlAs<QPushButton>(this, 4044);
    auto *newWindows = findControlAs<QPushButton>(this, 4132);
    const bool four = m_optionBits & 4;
    const bool eight = m_optionBits & 8;
    if (m_loginCreation) {
        // True as soon as one of the two options is set. Option 8 alone turns the new-user button
        // off and the other two on; 4 alone does the reverse; both turn all three on. With
        // neither, the buttons stay as the template has them.
        if (four != eight || four) {
            newUser->setEnabled(four);
            listUsers->setEnabled(eight);
            newWindows->setEnabled(eight);
        }
    } else if (eight) {
        // Logins cannot be created, but Windows users can still be listed or entered, so the other
        // two buttons stay as they are.
        newUser->setEnabled(false);
    } else if (four) {
        newUser->setEnabled(false);
        listUsers->setEnabled(false);
        newWindows->setEnabled(false);
    } else if (m_optionBits & 0x30) {
        // The Windows button goes and the other two take over under neutral captions: the new-user
        // button then makes rows of type 4, and the list button lists kind 4.
        newUser->setText(text(216, QStringLiteral("New User")));
        listUsers->setText(text(217, QStringLiteral("List Users")));
        newWindows->setEnabled(false);
        newWindows->hide();
    } else {
        newUser->setEnabled(false);
    }
    // The introduction names the new-user button by the caption it has now.
    if (auto *intro = findControlAs<QLabel>(this, 4024)) {
        QString caption = newUser->text();
        // The ampersand marks the shortcut key in a button's caption and would show up as a
        // character in the running text.
        caption.remove(QLatin1Char('&'));
        intro->setText(
            intro->text().replace(QLatin1String("the New User button"), QStringLiteral("the %1 button").arg(caption)));
    }
    // With option 8 the list button lists the directory's Windows users,
    // else the archive server's logins.
    QObject::connect(newUser, &QPushButton::clicked, this, [this] { mvOnNewUser(); });
    // mvStartListing ignores a call while a thread object exists, even one that has finished.
    // Waiting first removes it, so the click does start a listing; while an earlier one is still
    // running, the dialog stands still until it ends.
    QObject::connect(listUsers, &QPushButton::clicked, this, [this, eight] {
        mvWaitForListing();
        mvStartListing(eight ? 2 : 4);
    });
    QObject::connect(newWindows, &QPushButton::clicked, this, [this] { mvOnNewWindowsUser(); });
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    if (auto *help = findControlAs<QPushButton>(this, 57671)) {
        QObject::connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this, QStringLiteral("AddUsersDlg"), QStringLiteral("Peoplex"));
        });
    }
    // There is no current row yet, so this empties and closes the edit boxes.
    loadBoxes();
    if (m_loginCreation)
        mvStartListing(1);
    gvPopDefaultFile();
    return true;
}

// The check behind both login dialogs, returning true when a row may be made for the name. The
// vault must not have the name in either case. After that the demands are opposite: a Windows
// user, or any user where logins cannot be created, must be known to the server, while a login
// still to be created must not be. Last, no row of the list may have it.
bool AddUsersDlg::mbValidateLogin(const QString &name, QWidget *parent, bool windowsUser)
{
    for (const QString &existing : std::as_const(m_vaultUsers)) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0) {
            messageBox(text(97,
                            QStringLiteral("The file vault already contains a user named '%s'. Please enter a unique "
                                           "name."))
                           .replace(QLatin1String("%s"), existing),
                       0, parent);
            return false;
        }
    }
    ArcServ server(m_vault.get());
    if (windowsUser || !m_loginCreation) {
        // The name must be a system login the archive server knows.
        int kind = 8;
        const HRESULT hr = server.mbIsAttached() ? server.mhGetLoginType(name, kind) : E_UNEXPECTED;
        if (FAILED(hr)) {
            messageBox(text(73, QStringLiteral("Failed to contact archive server.")) + QStringLiteral("\n\n")
                           + errorText(hr),
                       0, parent);
            return false;
        }
        // The variable starts at 8, so just an answer that really sets it to 2 lets the name
        // through.
        if (kind != 2) {
            messageBox(text(117, QStringLiteral("The user '%s' does not exist on the archive server."))
                           .replace(QLatin1String("%s"), name),
                       0, parent);
            return false;
        }
        return mbIsNewRowLogin(name, parent);
    }
    // A new login: fresh answers of the archive server first.
    mvWaitForListing();
    // The steps belong together. The wait before this line clears away an earlier listing, which
    // would otherwise make the start a no-op; the second wait makes the new answers complete; the
    // merge shows them as rows, so that the user can select the existing login as the message
    // below suggests.
    mvStartListing(1);
    mvWaitForListing();
    mvMergeListedUsers();
    if (mbIsListedLogin(name)) {
        messageBox(text(96,
                        QStringLiteral("The archive server already contains a user named '%s'. Please enter\na "
                                       "unique name or close this dialog box and select the existing user."))
                       .replace(QLatin1String("%s"), name),
                   0, parent);
        return false;
    }
    int kind = 8;
    if (server.mbIsAttached() && SUCCEEDED(server.mhGetLoginType(name, kind)) && kind == 2) {
        messageBox(text(221,
                        QStringLiteral("The archive server already contains a windows User named '%s'. Please "
                                       "enter\na unique name or close this dialog box and select the existing "
                                       "windows user."))
                       .replace(QLatin1String("%s"), name),
                   0, parent);
        return false;
    }
    return mbIsNewRowLogin(name, parent);
}

// Looks through all rows, marked or not, so a name that a listing has brought in is refused as
// well. Case does not count: "JDoe" clashes with "jdoe".
bool AddUsersDlg::mbIsNewRowLogin(const QString &name, QWidget *parent)
{
    for (NewUser *row : std::as_const(m_rows)) {
        if (row->moText(NewUser::tLogin).compare(name, Qt::CaseInsensitive) == 0) {
            messageBox(text(98,
                            QStringLiteral("You have already entered a user with name '%s'. Please enter a unique "
                                           "name."))
                           .replace(QLatin1String("%s"), name),
                       0, parent);
            return false;
        }
    }
    return true;
}

// Starts one worker for the kind asked for: 2 reads the directory, 1 and 4 read the archive
// server's logins. The call does nothing for another kind or while an earlier thread has not been
// removed by mvWaitForListing. The kind is remembered because the rows take their user type from
// it at the merge.
void AddUsersDlg::mvStartListing(int kind)
{
    if (m_listThread || (kind != 1 && kind != 2 && kind != 4))
        return;
    m_runningKind = kind;
    m_listResult = S_OK;
    // The worker of the server listing captures this pointer by value and so holds a reference of
    // its own on the vault for as long as it runs.
    RefPtr<VaultInfo> vault = m_vault;
    if (kind == 2) {
        // The Windows users of the directory, with their records.
        AdServerQuery query;
        query.mvSetVault(vault.get());
        // The query is copied into the worker, as the local one ends with this method. Capturing
        // "this" is sound only because the destructor waits for the thread.
        m_listThread = QThread::create([this, query]() mutable {
            m_listResult =
                query.mhGetAdUsers([this](const QStringList &record) { return mbOnDirectoryUser(record); }, QString());
        });
    } else {
        m_listThread = QThread::create([this, vault] {
            // A connection of the worker's own.
            ArcServ server;
            QStringList logins;
            HRESULT hr = server.mhAttach(vault.get());
            if (SUCCEEDED(hr))
                hr = server.mhGetServerUsers(logins);
            for (const QString &login : std::as_const(logins)) {
                // A false answer means that the dialog wants to stop. The error set here makes the
                // test fail for the remaining logins, and the merge does not report this code as a
                // failure.
                if (SUCCEEDED(hr) && !mbOnServerUser(login, QString(), QString()))
                    hr = E_VONK_CANCELLED_BY_USER;
            }
            m_listResult = hr;
        });
    }
    m_listThread->start();
    if (!m_listTimer) {
        // Made once as a child of the dialog and used again for later listings. Names appear in
        // the list at most about 100 ms after the worker has delivered them, while the dialog's
        // thread is free.
        m_listTimer = new QTimer(this);
        m_listTimer->setInterval(100);
        QObject::connect(m_listTimer, &QTimer::timeout, this, [this] { mvMergeListedUsers(); });
    }
    m_listTimer->start();
}

// Called by the worker for each login; false tells it to stop. A login known from an earlier
// listing counts as done and is passed over. m_listed keeps its names as long as the dialog lives,
// whereas m_pending is emptied at each merge.
bool AddUsersDlg::mbOnServerUser(const QString &login, const QString &fullName, const QString &email)
{
    QMutexLocker lock(&m_listLock);
    if (m_stop)
        return false;
    if (m_listed.contains(login, Qt::CaseInsensitive))
        return true;
    m_pending.emplace(login, std::make_pair(fullName, email));
    m_listed.append(login);
    return true;
}

// The directory's counterpart of mbOnServerUser, with the login in field 0, the full name in 1 and
// the e-mail address in 7. The whole record is stored under the same lock as the pending name, so
// a merge that sees the name finds its record too. mvOnNewWindowsUser calls it as well, from the
// dialog's thread.
bool AddUsersDlg::mbOnDirectoryUser(const QStringList &record)
{
    const QString login = record.value(0);
    QMutexLocker lock(&m_listLock);
    if (m_stop)
        return false;
    if (m_listed.contains(login, Qt::CaseInsensitive))
        return true;
    m_pending.emplace(login, std::make_pair(record.value(1), record.value(7)));
    m_listed.append(login);
    m_directoryRecords.emplace(login, record);
    return true;
}

// Covers the names of server and directory listings alike, merged or still waiting. The lock is
// needed because a worker may be adding to the list at this moment.
bool AddUsersDlg::mbIsListedLogin(const QString &login) const
{
    QMutexLocker lock(&m_listLock);
    return m_listed.contains(login, Qt::CaseInsensitive);
}

// Turns the waiting names into unmarked rows, on the dialog's thread. The timer calls it while a
// listing runs; mbValidateLogin and accept call it directly after waiting, to get the rest.
void AddUsersDlg::mvMergeListedUsers()
{
    // Read before the names are taken. If the worker ends just after this line, the timer simply
    // comes round once more; asked after the swap, the answer could stop the timer with the last
    // names still waiting.
    const bool finished = !m_listThread || m_listThread->isFinished();
    std::map<QString, std::pair<QString, QString>> pending;
    {
        // The swap keeps the lock short: the rows are built and put into the list while the worker
        // can go on delivering.
        QMutexLocker lock(&m_listLock);
        pending.swap(m_pending);
    }
    for (const auto &[login, data] : pending) {
        // Users the vault has already cannot be created again, and a name with a row, typed or
        // listed, must not get a second one.
        const bool inVault = std::any_of(m_vaultUsers.cbegin(), m_vaultUsers.cend(),
                                         [&](const QString &v) { return v.compare(login, Qt::CaseInsensitive) == 0; });
        const bool listed = std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const NewUser *r) {
            return r->moText(NewUser::tLogin).compare(login, Qt::CaseInsensitive) == 0;
        });
        if (inVault || listed)
            continue;
        auto *row = new NewUser(&m_mailDomain, login, this);
        row->AddRef();
        if (!data.first.isEmpty())
            row->mbSetFullName(data.first);
        if (!data.second.isEmpty())
            row->mvSetEmail(data.second);
        // When mbValidateLogin merges, its wait has set the kind back to 0 already. The names it
        // listed are of kind 1, which is the type they get here.
        row->m_userType = m_runningKind ? m_runningKind : 1;
        // The login of a listed user belongs to an existing account, so loadBoxes keeps its box
        // closed even when the row is marked.
        row->m_editable = false;
        row->m_selected = false;
        {
            QMutexLocker lock(&m_listLock);
            const auto record = m_directoryRecords.find(login);
            if (record != m_directoryRecords.end())
                row->mvTakeDirectoryRecord(record->second);
        }
        m_rows.append(row);
        if (m_list)
            m_list->mvAddItem(row);
    }
    if (!pending.empty() && m_list) {
        QList<int> selected;
        m_list->mvUpdateItems(!m_list->mbGetSelectedItems(selected), true);
    }
    if (finished) {
        if (m_listTimer)
            m_listTimer->stop();
        const HRESULT hr = m_listResult;
        // A listing that was stopped on purpose is no error. The kind is cleared below, so a later
        // merge does not report the same failure again.
        if (FAILED(hr) && hr != E_VONK_CANCELLED_BY_USER && m_runningKind != 0)
            messageBox(text(73, QStringLiteral("Failed to contact archive server.")) + QLatin1Char('\n')
                           + errorText(hr),
                       MB_ICONWARNING, this);
        m_runningKind = 0;
    }
}

// Ends a running listing early: the worker sees the flag at its next name and gives up. The flag
// is taken back afterwards, as the dialog may stay open and list again.
void AddUsersDlg::mvStopListing()
{
    if (!m_listThread)
        return;
    {
        QMutexLocker lock(&m_listLock);
        m_stop = true;
    }
    // The lock has been released by now, and it must be: the worker needs it to read the flag, so
    // waiting with the lock held would block both threads for good.
    mvWaitForListing();
    QMutexLocker lock(&m_listLock);
    m_stop = false;
}

// Blocks until the worker is done and removes the thread, which is what allows mvStartListing to
// run again. Names not yet merged stay in m_pending, and the result stays in m_listResult.
void AddUsersDlg::mvWaitForListing()
{
    if (!m_listThread)
        return;
    m_listThread->wait();
    delete m_listThread;
    m_listThread = nullptr;
    m_runningKind = 0;
}

void AddUsersDlg::mvOnNewWindowsUser()
{
    NewUserWin ask(this, this);
    if (ask.DoModal() != QDialog::Accepted)
        return;
    // The short name: the part after the first backslash. The directory's
    // data of the user come with the directory; the row has the name and
    // the archive server's account name.
    const int cut = ask.m_login.indexOf(QLatin1Char('\\'));
    // For "OFFICE\jdoe" the backslash is at 6 and the name starts at 7, "jdoe"; a name without a
    // backslash is used whole.
    const QString shortName = cut < 0 ? ask.m_login : ask.m_login.mid(cut + 1);
    // The directory's data of the user, when the directory knows the login.
    AdServerQuery query;
    query.mvSetVault(m_vault.get());
    // The callback files the record in m_directoryRecords, where it is looked up below, and also
    // leaves the login in m_pending. The next merge finds the row made here under that login and
    // adds no second one.
    const HRESULT found = ghGetAdUserData(
        query, [this](const QStringList &record) { return mbOnDirectoryUser(record); }, shortName, m_vault.get());
    QStringList record;
    if (found == S_OK) {
        QMutexLocker lock(&m_listLock);
        for (const auto &[login, r] : m_directoryRecords) {
            if (login.compare(shortName, Qt::CaseInsensitive) == 0)
                record = r;
        }
        if (record.isEmpty())
            return;
    }
    // Built with an empty login on purpose: the constructor clears the e-mail address, and setting
    // the login afterwards lets the automatic address appear.
    auto *row = new NewUser(&m_mailDomain, QString(), this);
    row->AddRef();
    if (!record.isEmpty()) {
        // The login goes first, because it fills the automatic texts; the directory's fields then
        // replace those they have a value for.
        row->miSetLoginName(record.value(0));
        row->mvTakeDirectoryRecord(record);
    } else {
        row->miSetLoginName(shortName);
        ArcServ server(m_vault.get());
        QString account;
        if (server.mbIsAttached() && SUCCEEDED(server.mhLookupLogin(ask.m_login, account)) && !account.isEmpty()) {
            const int at = account.indexOf(QLatin1Char('\\'));
            row->mbSetFullName(at < 0 ? account : account.mid(at + 1));
            // mbSetFullName has just ended the automatic name. It is switched on again, as the
            // administrator did not type this one.
            row->m_automatic |= NewUser::autoFullName;
        }
    }
    row->m_userType = 2;
    row->m_selected = true;
    m_rows.append(row);
    m_list->mvAddItem(row);
    m_list->mvUpdateItems(true, true);
    m_list->clearSelection();
    m_list->selectItem(m_list->miGetItemIndex(row), false);
    mvSetCurrentRow(row);
}

// Asks for a login, which the dialog has checked through mbValidateLogin by the time it returns
// Accepted, and adds a marked row for it. If the server can name the account, the part after the
// backslash becomes the full name; otherwise the login serves as the name.
void AddUsersDlg::mvOnNewUser()
{
    NewUserDlg ask(this, this);
    if (ask.DoModal() != QDialog::Accepted)
        return;
    auto *row = new NewUser(&m_mailDomain, QString(), this);
    row->AddRef();
    row->m_selected = true;
    // Type 1 gets a password and a login to be created. Where logins cannot be created, the name
    // is an existing system login and the row gets type 4, for which the password boxes stay
    // closed.
    row->m_userType = m_loginCreation ? 1 : 4;
    row->miSetLoginName(ask.m_login);
    ArcServ server(m_vault.get());
    QString account;
    if (server.mbIsAttached() && SUCCEEDED(server.mhLookupLogin(ask.m_login, account)) && !account.isEmpty()) {
        const int cut = account.indexOf(QLatin1Char('\\'));
        row->mbSetFullName(cut < 0 ? account : account.mid(cut + 1));
        // The name came from the archive server, not from the administrator.
        row->m_automatic |= NewUser::autoFullName;
    }
    m_rows.append(row);
    m_list->mvAddItem(row);
    m_list->mvUpdateItems(true, true);
    m_list->clearSelection();
    m_list->selectItem(m_list->miGetItemIndex(row), false);
    mvSetCurrentRow(row);
    if (QWidget *full = findControl(this, 4004))
        full->setFocus();
}

// A tick in a row that is not the current one changes nothing in the edit boxes, so they are left
// alone.
void AddUsersDlg::mvOnRowInput(NewUser *row)
{
    if (row == m_current.get())
        loadBoxes();
}

void AddUsersDlg::mvSetCurrentRow(NewUser *row)
{
    m_current = row;
    loadBoxes();
}

// Shows the current row in the edit boxes and opens those that may be changed. Without a row, or
// with an unmarked one, all of them are closed; without a row they are empty as well.
void AddUsersDlg::loadBoxes()
{
    // Filling the user-data box sends a change signal. The flag makes boxEdited ignore it, so that
    // loading a row does not write back into it.
    m_updatingBoxes = true;
    NewUser *row = m_current.get();
    const bool on = row && row->m_selected && row->m_editable;
    auto setLine = [&](int id, int which, bool enabled) {
        if (auto *box = findControlAs<QLineEdit>(this, id)) {
            box->setText(row ? row->moText(which) : QString());
            box->setEnabled(enabled);
        }
    };
    const bool marked = row && row->m_selected;
    // The strictest box: the row must be marked, typed in rather than listed, and of type 1, and
    // the server must create logins. The test for a row comes first in "on", which is what makes
    // reading the type here possible without one.
    setLine(4037, NewUser::tLogin, on && row->m_userType == 1 && m_loginCreation);
    setLine(4004, NewUser::tFullName, marked);
    setLine(4018, NewUser::tInitials, marked);
    setLine(4022, NewUser::tEmail, marked);
    // A login the archive server has already needs no password.
    const bool passwords =
        marked && row->m_userType == 1 && m_loginCreation && !mbIsListedLogin(row->moText(NewUser::tLogin));
    setLine(4007, NewUser::tPassword, passwords);
    setLine(4010, NewUser::tConfirm, passwords);
    if (auto *data = findControlAs<QPlainTextEdit>(this, 4020)) {
        data->setPlainText(row ? row->moText(NewUser::tUserData) : QString());
        data->setEnabled(marked);
    }
    m_updatingBoxes = false;
}

// Writes the typed box into the current row through the setter that also keeps the automatic
// texts, then shows what else has changed. Typing a login can move the full name, initials and
// address; typing a full name can move the initials.
void AddUsersDlg::boxEdited(int id)
{
    NewUser *row = m_current.get();
    if (m_updatingBoxes || !row)
        return;
    auto lineText = [this](int box) {
        auto *line = findControlAs<QLineEdit>(this, box);
        return line ? line->text() : QString();
    };
    switch (id) {
    case 4037:
        row->miSetLoginName(lineText(4037));
        break;
    case 4004:
        row->mbSetFullName(lineText(4004));
        break;
    case 4018:
        row->mvSetInitials(lineText(4018));
        break;
    case 4022:
        row->mvSetEmail(lineText(4022));
        break;
    case 4007:
        row->mvSetText(NewUser::tPassword, lineText(4007));
        break;
    case 4010:
        row->mvSetText(NewUser::tConfirm, lineText(4010));
        break;
    case 4020:
        if (auto *data = findControlAs<QPlainTextEdit>(this, 4020))
            row->mvSetText(NewUser::tUserData, hs::leftCharacters(data->toPlainText(), 256));
        break;
    default:
        break;
    }
    // The automatic texts follow what was typed; the typed box keeps its
    // cursor.
    m_updatingBoxes = true;
    for (auto [box, which] : {std::pair {4037, int(NewUser::tLogin)}, std::pair {4004, int(NewUser::tFullName)},
                              std::pair {4018, int(NewUser::tInitials)}, std::pair {4022, int(NewUser::tEmail)}}) {
        // The row keeps trimmed text, so writing it back would also swallow the blank just typed
        // between two words: "Anna " is stored as "Anna".
        if (box == id)
            continue;
        if (auto *line = findControlAs<QLineEdit>(this, box))
            line->setText(row->moText(which));
    }
    // A login the archive server has already takes no password: the boxes
    // close (and empty, so that nothing typed is kept unseen) as the login
    // is typed, and open again for another login.
    if (id == 4037) {
        // The same condition as in loadBoxes; the two have to agree, or the boxes would open or
        // close when the row is merely selected again.
        const bool passwords = row->m_selected && row->m_userType == 1 && m_loginCreation
            && !mbIsListedLogin(row->moText(NewUser::tLogin));
        for (auto [box, which] :
             {std::pair {4007, int(NewUser::tPassword)}, std::pair {4010, int(NewUser::tConfirm)}}) {
            if (!passwords)
                row->mvSetText(which, QString());
            if (auto *line = findControlAs<QLineEdit>(this, box)) {
                if (!passwords)
                    line->clear();
                line->setEnabled(passwords);
            }
        }
    }
    m_updatingBoxes = false;
    // The row can be missing from the list's items; then there is no line to redraw.
    const int index = m_list->miGetItemIndex(row);
    if (index >= 0)
        m_list->redrawItems(index, index);
}

// Ends the listing, checks the marked rows, asks once about missing passwords and creates the
// users. Each failure returns before the base class is called, so the dialog stays open with what
// was typed.
void AddUsersDlg::accept()
{
    WaitCursor wait;
    // The worker is stopped first, so no new names come in while the rows are checked; the merge
    // then takes in those it had already delivered.
    mvStopListing();
    mvMergeListedUsers();
    m_list->clearSelection();
    QStringList serverLogins;
    // Asked anew, because the listing may have been cut short and the server's logins may have
    // changed since. Without login creation the list stays empty, and mhValidate skips the
    // password checks that use it.
    if (m_loginCreation) {
        ArcServ server;
        HRESULT hr = server.mhAttach(m_vault.get());
        if (SUCCEEDED(hr))
            hr = server.mhGetServerUsers(serverLogins);
        if (FAILED(hr)) {
            showError(hr, text(73, QStringLiteral("Failed to contact archive server.")), this);
            return;
        }
    }
    QList<NewUser *> marked;
    for (NewUser *row : std::as_const(m_rows)) {
        if (row->m_selected)
            marked.append(row);
    }
    if (marked.isEmpty()) {
        messageBox(text(90, QStringLiteral("Please mark at least one user.")), 0, this);
        return;
    }
    SpMgr *mgr = spMgr(m_vault.get());
    SpUser *lookup = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    QString noPassword;
    NewUser *firstWithout = nullptr;
    auto focusRow = [this](NewUser *row, int control) {
        m_list->clearSelection();
        m_list->selectItem(m_list->miGetItemIndex(row), false);
        // Loads the boxes for this row before the focus is set; a box still closed from the
        // previous row could not take it.
        mvSetCurrentRow(row);
        if (auto *line = findControlAs<QLineEdit>(this, control)) {
            line->setFocus();
            line->selectAll();
        }
        update();
    };
    for (int i = 0; i < marked.size(); ++i) {
        // With three marked rows the first is compared with two, the second with one and the last
        // with none.
        const QList<NewUser *> behind = marked.mid(i + 1);
        const int control =
            marked[i]->mhValidate(behind, serverLogins, m_loginCreation, noPassword, lookup, firstWithout, this);
        if (control != 0) {
            focusRow(marked[i], control);
            return;
        }
    }
    if (!noPassword.isEmpty()) {
        const QString question = text(71, QStringLiteral("The following users have not been assigned passwords:"))
            + QLatin1Char('\n') + noPassword + QStringLiteral("\n\n")
            + text(72, QStringLiteral("Do you want to continue anyway?"));
        // Reached only when every marked row has passed its checks, so the question comes once for
        // all names. Any answer but "Yes" leads to the password box of the first row without one.
        if (messageBox(question, MB_YESNO | MB_ICONQUESTION, this) != IDYES) {
            focusRow(firstWithout, 4007);
            return;
        }
    }
    if (!mbCreateUsers()) {
        // mbCreateUsers hides this dialog before the properties open, so a cancel there has to
        // bring it back.
        show();
        loadBoxes();
        update();
        return;
    }
    CDllDlg::accept();
}

// Builds the records of the marked rows and lets the administrator finish them in the properties
// dialog; true means that dialog was accepted. It can run several times in one session, as a
// cancelled properties dialog leads back to the list.
bool AddUsersDlg::mbCreateUsers()
{
    RefPtr<SpUmUser> templateUser;
    m_copyFrom = 0;
    SpUserMgr *users = userMgr(m_vault.get());
    if (m_copyBox && m_copyBox->currentIndex() > 0 && users) {
        const QString name = m_copyBox->currentText();
        Lst<SpUmUser *> found;
        const HRESULT hr = users->mhGetUsers(found, true, 0, name, 0, 0);
        // The template gets its own reference before the list's references are released, and the
        // release comes before the error test, so the early returns below leave nothing behind.
        if (SUCCEEDED(hr) && !found.IsEmpty())
            templateUser = found.GetHead();
        for (SpUmUser *u : found)
            u->Release();
        if (FAILED(hr)) {
            showError(hr, QString(), this);
            return false;
        }
        if (!templateUser) {
            messageBox(text(74,
                            QStringLiteral("The user '%s', from which settings should be copied, could not be "
                                           "found in the file vault."))
                           .replace(QLatin1String("%s"), name),
                       0, this);
            return false;
        }
        m_copyFrom = templateUser->mlGetID();
    }
    // Records left from an earlier attempt are given up first; otherwise the properties would show
    // those users twice.
    for (UgItem *row : std::as_const(m_output))
        row->Release();
    m_output.clear();
    // The vault groups that stand for Windows groups (type 1), read when a
    // marked Windows user is to be added to them; a failure leaves none.
    QList<RefPtr<SpUmUserGroup>> windowsGroups;
    // The groups are read just when a marked row needs them, which saves the query in the other
    // cases.
    const bool addToGroups = std::any_of(m_rows.cbegin(), m_rows.cend(), [](const NewUser *row) {
        return row->m_selected && row->m_userType == 2 && row->m_addToGroups;
    });
    if (addToGroups && users) {
        Lst<SpUmUserGroup *> groups;
        if (SUCCEEDED(users->mhGetGroups(groups, 0, SpStr(), 0, 0))) {
            for (SpUmUserGroup *g : groups) {
                // Groups without an original name are left out, since that name is what the
                // directory is asked about below. The stored pointer holds its own reference, so
                // the release of the whole list afterwards does not harm it.
                if (g->mlGetType() == 1 && !QString(g->moGetOriginalName()).isEmpty())
                    windowsGroups.append(RefPtr<SpUmUserGroup>(g));
            }
        }
        for (SpUmUserGroup *g : groups)
            g->Release();
    }
    AdGroupMembership membership(m_vault.get());
    for (NewUser *row : std::as_const(m_rows)) {
        if (!row->m_selected)
            continue;
        if (UgItem *item = row->mpoCreateUser(templateUser.get(), m_vault.get())) {
            item->mvSetDb(m_vault.get());
            // A Windows user with "Add to Groups" joins, at the vault root,
            // every Windows group's vault group that the directory counts
            // the user in.
            const RefPtr<SpUmUser> user = item->mpoGetUser();
            if (user && row->m_userType == 2 && row->m_addToGroups) {
                for (const RefPtr<SpUmUserGroup> &g : std::as_const(windowsGroups)) {
                    if (membership.mbIsUserInGroup(user->moGetName(), g->moGetOriginalName()))
                        user->mvAddMembership(g->mlGetID(), g->moGetName(), 1, true, true);
                }
            }
            // The reference that mpoCreateUser returned passes to m_output; the next attempt or
            // the destructor releases it.
            m_output.append(item);
        }
    }
    hide();
    // Made at the first attempt and kept until the dialog is destroyed, so a second attempt goes
    // on with the same settings object.
    if (!m_settings) {
        m_settings = new ShowSettingsData;
        m_settings->mvInitByDefault(true);
        SettingsLight settings;
        m_settings->mvSetVal(0, settings.moGetLanguage());
    }
    UserPropDlg properties(false, m_output, m_vault.get(), kPropFlagSettings | kPropFlagEditable, nullptr, true,
                           m_settings);
    properties.mvSetNewUsers(true);
    // Both the value returned by the modal run and the dialog's stored result must say Accepted;
    // otherwise accept shows the list again.
    return properties.DoModal() == QDialog::Accepted && properties.result() == QDialog::Accepted;
}
