// The update of a vault group from the directory group of its Windows name.

#include "modules/users/adgroupupdate.h"

#include "modules/users/dirsync.h"
#include "modules/users/newuser.h"
#include "modules/users/pxcommon.h"
#include "modules/users/pxresources.h"
#include "modules/users/savelogic.h"
#include "modules/users/userpropmodel.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "platform/registry.h"
#include "shared/adminbase/desktopalert.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/vlistctrlitem.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"

#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace peoplex {
namespace {

// Positions in the directory's 28-text user record.
enum AdField : int {
    // These values index the text list that the directory query hands to its callback, so their
    // numbers must follow the order in which the query fills that list. Inserting or reordering
    // one shifts every later field without any compile error.
    AdLogin = 0,
    AdFullName = 1,
    AdFirstName = 2,
    AdLastName = 3,
    AdMiddleName = 4,
    AdPrefix = 5,
    AdSuffix = 6,
    AdEmail = 7,
    AdEmail2 = 8,
    AdEmail3 = 9,
    AdTitle = 10,
    AdDepartment = 11,
    AdCompany = 12,
    AdWorkPhone = 13,
    AdHomePhone = 14,
    AdMobile = 15,
    AdOffice = 16,
    AdAddress = 17,
    AdZip = 18,
    AdCity = 19,
    AdState = 20,
    AdCountry = 21,
    AdInitials = 22,
    AdUserData = 23,
    AdUserData2 = 24,
    AdUserData3 = 25,
    AdPrincipal = 26,
    AdDomain = 27,
};

// The fields copied from the directory, in the order they are applied: the
// record position, the vault field and the label's text (string file
// "Formwright").
struct AppliedField
{
    int record;
    SpUserField field;
    // Does more than name the field: gvApplyAdUserData looks this text up and compares it with the
    // property names in the administrator's mapping to decide whether the field is copied at all.
    std::uint32_t label;
    const char *english;
};
// The three user-data rows appear here and again in kUserData, and gvApplyAdUserData writes them
// only when the mapping names them. The login, principal name and domain are left out: the login
// is never overwritten, and the other two are set after the loop.
constexpr AppliedField kApplied[] = {
    {AdTitle, UF_Title, 294, "Job title"},
    {AdFullName, UF_FullName, 303, "Full name"},
    {AdDepartment, UF_Department, 293, "Department"},
    {AdLastName, UF_LastName, 280, "Last name"},
    {AdMobile, UF_Mobile, 291, "Mobile phone"},
    {AdWorkPhone, UF_Telephone, 289, "Work phone"},
    {AdMiddleName, UF_MiddleName, 281, "Middle name"},
    {AdCompany, UF_Company, 292, "Company"},
    {AdHomePhone, UF_HomePhone, 290, "Home phone"},
    {AdOffice, UF_OfficeLocation, 295, "Office"},
    {AdAddress, UF_OfficeAddress, 296, "Address"},
    {AdZip, UF_ZipCode, 297, "Zip code"},
    {AdCity, UF_City, 298, "City"},
    {AdState, UF_State, 299, "State"},
    {AdCountry, UF_Country, 300, "Country"},
    {AdPrefix, UF_NamePrefix, 282, "Prefix"},
    {AdSuffix, UF_NameSuffix, 283, "Suffix"},
    {AdEmail, UF_Email, 284, "Email"},
    {AdEmail2, UF_Email2, 285, "Email2"},
    {AdEmail3, UF_Email3, 286, "Email3"},
    {AdFirstName, UF_FirstName, 279, "First name"},
    {AdInitials, UF_Initials, 304, "Initials"},
    {AdUserData, UF_UserData, 305, "User data"},
    {AdUserData2, UF_UserData2, 287, "User data2"},
    {AdUserData3, UF_UserData3, 288, "User data3"},
};

// The fields compared, in order; the user-data fields follow when mapped.
struct ComparedField
{
    int record;
    SpUserField field;
};
// Holds the same fields as kApplied except the three user-data ones. Keep the two tables in step:
// a field missing here is still copied, but a change in it alone would not cause a user to be
// offered for update.
constexpr ComparedField kCompared[] = {
    {AdAddress, UF_OfficeAddress}, {AdCity, UF_City},         {AdCompany, UF_Company},       {AdCountry, UF_Country},
    {AdDepartment, UF_Department}, {AdEmail, UF_Email},       {AdEmail2, UF_Email2},         {AdEmail3, UF_Email3},
    {AdFirstName, UF_FirstName},   {AdFullName, UF_FullName}, {AdHomePhone, UF_HomePhone},   {AdInitials, UF_Initials},
    {AdTitle, UF_Title},           {AdLastName, UF_LastName}, {AdMiddleName, UF_MiddleName}, {AdMobile, UF_Mobile},
    {AdOffice, UF_OfficeLocation}, {AdPrefix, UF_NamePrefix}, {AdState, UF_State},           {AdSuffix, UF_NameSuffix},
    {AdWorkPhone, UF_Telephone},   {AdZip, UF_ZipCode},
};

struct UserDataField
{
    int record;
    SpUserField field;
    // Compared, without regard to case, with the default attribute of each mapping entry; see
    // gbIsMappedTo.
    const char *vaultProperty;
};
constexpr UserDataField kUserData[] = {{AdUserData, UF_UserData, "Userdata"},
                                       {AdUserData2, UF_UserData2, "Userdata2"},
                                       {AdUserData3, UF_UserData3, "Userdata3"}};

// QStringList::value returns an empty text for an index past the end, so a short record yields
// empty fields instead of an out-of-range access.
QString field(const QStringList &record, int index) { return record.value(index); }

// The product's name for the dialog's text: the machine product key's
// default value, else "TARNWICK ZEF" (also for the old long name).
} // namespace

QString goProductDisplayName()
{
    Registry key;
    QString name;
    // The tests run left to right and stop at the first failure, so the value is read only from a
    // key that did open. The empty value name asks for the key's default value.
    if (!key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_QUERY_VALUE, false)
        || !key.mbGetString(QString(), name) || name.isEmpty() || name == QLatin1String("Tarnwick Tidewell Zef"))
        return QStringLiteral("TARNWICK ZEF");
    return name;
}

namespace {

// Images of the update list.
enum : int { ImgUnchecked = 0, ImgChecked = 1, ImgOk = 2, ImgInfo = 3, ImgWarning = 4, ImgEmpty = 5 };

struct AdKindTexts
{
    std::uint32_t action;
    const char *actionText;
    std::uint32_t status;
    const char *statusText;
};
// Indexed by the kind number, so the rows must stay in the order of the update kinds: removed
// members, new users, vault users outside the group, changed addresses, changed names, unresolved
// new users, changed properties.
constexpr AdKindTexts kAdKinds[AdKinds] = {
    {164, "Remove user", 166, "OK"},
    {165, "Add user", 156, "OK (New user will be created)"},
    {165, "Add user", 155, "OK (Already present in the vault)"},
    {163, "Update user", 167, "OK (new e-mail address)"},
    {163, "Update user", 179, "OK (new Full name)"},
    {165, "Add user", 157, "Not found on the archive server"},
    {163, "Update user", 237, "OK (new user properties)"},
};

// One proposed update: the row's copy of its list entry goes back into the
// list when the row is ticked again.
class AdUpdateGroupUserRow : public VListCtrlItem
{
public:
    // The list is only pointed to and must outlive the row, while login and texts are copies. The
    // copies are what allow an unticked entry, already erased from the list, to be restored when
    // the row is ticked again.
    AdUpdateGroupUserRow(int kind, AdUpdateList *list, const QString &login, const QStringList &texts)
        : m_kind(kind)
        , m_list(list)
        , m_login(login)
        , m_texts(texts)
    {}

    void mvGetText(int column, QString &out, int length) override
    {
        const AdKindTexts &k = kAdKinds[m_kind];
        if (column == 0) {
            out = text(k.action, QString::fromLatin1(k.actionText));
        } else if (column == 1) {
            // Entries of the changed-properties kind carry the directory's full record, where the
            // full name sits at index 1; the other kinds carry a short list that starts with it.
            // Taking index 0 for both would show the login twice.
            const QString shown = m_kind == AdNewProperties ? field(m_texts, AdFullName) : m_texts.value(0);
            out = m_login + QStringLiteral(" (") + shown + u')';
        } else if (column == 2) {
            out = text(k.status, QString::fromLatin1(k.statusText));
        } else {
            out.clear();
        }
        // Keeps at most length - 1 characters, so a length of 10 gives up to 9. The max turns a
        // length of 0 into an empty text, because QString::left with a negative count would return
        // the whole string.
        out = out.left(std::max(0, length - 1));
    }
    // Returns positions in the image list that the dialog's constructor fills, so the two must
    // agree. In the status column a new user gets the info image, an unresolved one the warning
    // and the other kinds the OK image.
    int miGetImage(int column) override
    {
        if (column == 0)
            return m_checked ? ImgChecked : ImgUnchecked;
        if (column == 2)
            return m_kind == AdAddNew ? ImgInfo : (m_kind == AdAddNotFound ? ImgWarning : ImgOk);
        return ImgEmpty;
    }
    int miGetImage() override { return -1; }
    int miGetCheck(int) override { return m_checked ? 1 : 0; }
    void mvSetCheck(int, int state) override
    {
        const bool checked = state != 0;
        if (checked == m_checked)
            return;
        // Ticking works straight on the caller's list: an unticked row removes its entry and a
        // reticked one puts the copy back. When the dialog is accepted, the lists therefore hold
        // exactly the updates still ticked, and nothing has to be collected from the rows.
        m_checked = checked;
        if (!checked)
            m_list->erase(m_login);
        else if (!m_list->count(m_login))
            m_list->emplace(m_login, m_texts);
    }
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list) override
    {
        return mbOnCheckInput(bits, point, item, column, list);
    }

private:
    int m_kind;
    AdUpdateList *m_list;
    QString m_login;
    QStringList m_texts;
    bool m_checked = true;
};

// Gives up one reference per entry and then empties the list, so the list must own a reference to
// each user. Take a RefPtr to any user still needed before calling this. A second call on the same
// list does nothing.
void releaseUsers(Lst<SpUmUser *> &users)
{
    for (SpUmUser *u : users)
        u->Release();
    users.RemoveAll();
}

} // namespace

void gvShowAdGroupQueryFailure(HRESULT hr, const QString &group, QWidget *parent)
{
    // Failure codes are negative as HRESULT; the unsigned copy lets the range test below compare
    // them with the hexadecimal constants as written.
    const unsigned code = unsigned(hr);
    const bool missing = (code >= 0x80072115u && code <= 0x8007211Au) || code == 0x80072187u || hr == E_NOINTERFACE;
    // Shown as a signed decimal, so E_ACCESSDENIED (0x80070005) appears as -2147024891.
    const QString number = QString::number(long(hr));
    QString message;
    if (missing) {
        message = text(177, QStringLiteral("Unable to find group '%1' in Active Directory. \n(%2)"));
        message = message.replace(QLatin1String("%1"), group).replace(QLatin1String("%2"), number);
    } else {
        message =
            text(178, QStringLiteral("Unexpected error encountered while trying to update group '%1'. \n%2. \n(%3)"));
        message = message.replace(QLatin1String("%1"), group)
                      .replace(QLatin1String("%2"), errorText(hr))
                      .replace(QLatin1String("%3"), number);
        // For these two codes a hint about delegation is appended on a new line; other unexpected
        // errors show only the group, the error text and the number.
        if (hr == HRESULT(0x80072020u) || hr == E_ACCESSDENIED)
            message += u'\n'
                + text(185,
                       QStringLiteral("This error can occur if the archive server computer account does not have "
                                      "\"Trusted for Delegation\" set in the Active Directory. Please see the "
                                      "Admin guide for more information about this setting."));
    }
    messageBox(message, MB_ICONWARNING, parent);
}

void gvAddGroupWindowsUsers(VaultInfo *vault, SpUmUserGroup *group, Lst<SpUmUser *> &list, bool save)
{
    // Adds the group's users of type 2 to the list, skipping ids already there. With save false
    // the extended list goes back to the caller, which can change the users before saving them
    // itself; with save true the whole list is saved here and handed back empty.
    SpUserMgr *users = userMgr(vault);
    if (!users)
        return;
    Lst<SpUmUser *> read;
    users->mhGetGroupUsers(group->mlGetID(), read);
    for (SpUmUser *u : read) {
        bool listed = false;
        for (SpUmUser *l : list)
            listed = listed || l->mlGetID() == u->mlGetID();
        if (u->mlGetUserType() == 2 && !listed) {
            // The reference taken here belongs to the list and keeps the user alive after
            // releaseUsers(read) drops the one obtained by the read.
            u->AddRef();
            list.AddTail(u);
        }
    }
    releaseUsers(read);
    if (!save)
        return;
    const HeldUsers held(list);
    SettingsLight settings;
    SaveUsersWaitLogic logic(vault, users, long(vault->m_userId), settings.moGetLanguage(), list, 0, true,
                             QString(group->moGetOriginalName()), false);
    ghRunWaitLogic(&logic, vault, nullptr);
    list.RemoveAll();
}

bool gbIsNotMapped(const Lst<SpADPropertyMap> &mapping, const QString &label)
{
    // An empty mapping, an empty label or a label without an entry all answer false, which means
    // the field is copied. Fields are therefore copied by default and need an explicit entry to be
    // left out.
    if (mapping.IsEmpty() || label.isEmpty())
        return false;
    for (const SpADPropertyMap &m : mapping) {
        // The first entry for the label decides and later ones are not looked at. With \"Job
        // title\" mapped to \"DoNotMapProperty\" the result is true and the title is skipped; with
        // another attribute it is false.
        if (QString(m.moProperty).compare(label, Qt::CaseInsensitive) == 0)
            return QString(m.moMappedAttribute).compare(QLatin1String("DoNotMapProperty"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

bool gbIsMappedTo(const Lst<SpADPropertyMap> &mapping, const QString &vaultProperty)
{
    // Only the presence of an entry counts, not which attribute it is mapped to. An empty mapping
    // answers false, so the user-data fields are left alone by default, the reverse of the rule in
    // gbIsNotMapped.
    for (const SpADPropertyMap &m : mapping) {
        if (QString(m.moDefaultAttribute).compare(vaultProperty, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void gvApplyAdUserData(SpUmUser *user, const QStringList &record, const Lst<SpADPropertyMap> &mapping)
{
    if (!user)
        return;
    // Changes the user object only; the callers pass it to a SaveUsersWaitLogic afterwards. Fields
    // that are not skipped are written even when the directory text is empty, so a text cleared in
    // the directory is cleared in the user as well.
    for (const AppliedField &f : kApplied) {
        const QString label = fileText(QStringLiteral("Formwright"), f.label, QString::fromLatin1(f.english));
        if (gbIsNotMapped(mapping, label))
            continue;
        QString value = field(record, f.record);
        // A lone \"@\" in the second or third address counts as no address and is stored as empty,
        // while a text such as \"a@b\" is kept. The first address is copied as it comes.
        if ((f.field == UF_Email2 || f.field == UF_Email3)
            && value.compare(QLatin1String("@"), Qt::CaseInsensitive) == 0)
            value.clear();
        // Set for a user-data field whether or not it is mapped, so that an unmapped one does not
        // fall through to the unconditional write below the loop.
        bool userData = false;
        for (const UserDataField &u : kUserData) {
            if (u.field == f.field) {
                userData = true;
                if (gbIsMappedTo(mapping, QString::fromLatin1(u.vaultProperty)))
                    user->mvSetField(f.field, value);
            }
        }
        if (!userData)
            user->mvSetField(f.field, value);
    }
    // The principal name and domain have no label to look up, so the mapping cannot switch them
    // off.
    user->mvSetUserPrincipalName(field(record, AdPrincipal));
    user->mvSetDomain(field(record, AdDomain));
}

bool gbAdUserDiffers(const SpUmUser &user, const QStringList &record, const Lst<SpADPropertyMap> &mapping)
{
    // The comparison is exact, including case, and stops at the first difference. Principal name
    // and domain take no part; gvUpdateUserFromAd tests the principal name itself.
    for (const ComparedField &f : kCompared) {
        if (QString(user.moGetField(f.field)) != field(record, f.record))
            return true;
    }
    for (const UserDataField &u : kUserData) {
        if (gbIsMappedTo(mapping, QString::fromLatin1(u.vaultProperty))
            && QString(user.moGetField(u.field)) != field(record, u.record))
            return true;
    }
    return false;
}

bool gbVaultUserDiffersFromAd(SpUser &sp, long id, const QStringList &record, const Lst<SpADPropertyMap> &mapping)
{
    UserDataEx data;
    data.mlUserID = id;
    // A user whose data cannot be read counts as unchanged, so the group update does not offer it
    // and carries on with the next record.
    if (FAILED(sp.mhGetUserData(data)))
        return false;
    SpUmUser current;
    // Copies the texts into a temporary user so that gbAdUserDiffers can serve here too. This
    // relies on moTexts being indexed by the SpUserField values from 0 up to UF_Count.
    for (int f = 0; f < UF_Count; ++f)
        current.mvSetField(SpUserField(f), data.moTexts[f], false);
    // A nonzero status counts as a difference even when all the compared texts are equal.
    return gbAdUserDiffers(current, record, mapping) || data.mbStatus != 0;
}

void gvUpdateUserFromAd(VaultInfo *vault, const QString &login, const QString &principalName, const QString &shownName,
                        QWidget *parent)
{
    if (!vault)
        return;
    // Read before the directory query and the save, which can take a while; by the time the
    // success alert is shown the pointer may be elsewhere.
    const QPoint clickPoint = QCursor::pos();
    WaitCursor wait;
    SpUserMgr *users = userMgr(vault);
    const QString notFound = text(50, QStringLiteral("The user '%s' was not found. Has the user been removed?"));
    AdServerQuery query;
    query.mvSetVault(vault);
    // The directory is asked by principal name when there is one, but the vault user is read below
    // by login in either case.
    const QString asked = principalName.isEmpty() ? login : principalName;
    QStringList found;
    const HRESULT hr = ghGetAdUserData(
        query,
        [&found](const QStringList &record) {
            // Only the first record is kept, even if the query delivers several.
            if (found.isEmpty())
                found = record;
            return true;
        },
        asked, vault);
    // Anything but S_OK is reported as not found, including other success codes such as S_FALSE;
    // so is an S_OK that delivered no record.
    if (hr != S_OK || found.isEmpty()) {
        messageBox(QString(notFound).replace(QLatin1String("%s"), shownName), 0, parent);
        return;
    }
    Lst<SpUmUser *> read;
    // Without a user manager the code becomes E_POINTER, which sends this case through the same
    // error message as a failed read.
    const HRESULT readHr = users ? users->mhGetUsers(read, true, 0, login, 0, 0) : E_POINTER;
    if (FAILED(readHr) || read.IsEmpty()) {
        releaseUsers(read);
        if (FAILED(readHr))
            showError(readHr, QString(), parent);
        else
            messageBox(QString(notFound).replace(QLatin1String("%s"), shownName), 0, parent);
        return;
    }
    // The RefPtr must take its reference before releaseUsers drops those of the list; in the
    // opposite order the user could already be gone.
    RefPtr<SpUmUser> user(read.GetHead());
    releaseUsers(read);
    // Stays empty when there is no manager or settings object. The update still runs: the ordinary
    // fields are then copied and the user-data fields are not.
    Lst<SpADPropertyMap> mapping;
    if (SpMgr *mgr = spMgr(vault)) {
        if (SpSettings *settings = mgr->mpoGetSp<SpSettings>())
            settings->mhGetADPropertyMapping(mapping);
    }
    // The principal name and all three user-data texts take part here.
    bool differs =
        gbAdUserDiffers(*user, found, mapping) || QString(user->moGetUserPrincipalName()) != field(found, AdPrincipal);
    for (const UserDataField &u : kUserData)
        differs = differs || QString(user->moGetField(u.field)) != field(found, u.record);
    // Ends without a message when the directory and the vault agree and the object carries no
    // other change.
    if (!differs && user->meGetModifiedFlag() == SpUmObj::Unchanged)
        return;
    gvApplyAdUserData(user.get(), found, mapping);
    Lst<SpUmUser *> list;
    // The list only borrows the pointer. The RefPtr above owns the user until the function
    // returns, so no release of the list is needed.
    list.AddTail(user.get());
    HRESULT saved;
    {
        SaveUsersWaitLogic save(vault, users, long(vault->m_userId), QString(), list, 0, true, QString(), false);
        saved = ghRunWaitLogic(&save, vault, nullptr);
    }
    const QString name = user->moGetName();
    if (FAILED(saved)) {
        messageBox(QStringLiteral("User(%s) update failed.").replace(QLatin1String("%s"), name) + u'\n'
                       + errorText(saved),
                   MB_ICONWARNING, parent);
        return;
    }
    // Success is told by an alert that closes by itself where the command
    // was chosen; a failure above needs the user's OK.
    gpoShowDesktopAlert(peoplexResources(),
                        QStringLiteral("User(%s) update successful.").replace(QLatin1String("%s"), name), clickPoint);
}

// --- UpdateGroupUsersFromAd ----------------------------------------------------

UpdateGroupUsersFromAd::UpdateGroupUsersFromAd(AdUpdateList *lists, const QString &groupName, VaultInfo *vault,
                                               QWidget *parent)
    : QDialog(parent)
    , m_lists(lists)
    , m_vault(vault)
{
    setObjectName(QStringLiteral("UpdateGroupUsersFromAd"));
    setWindowTitle(QStringLiteral("Update from Active Directory"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(this);
    setControlId(intro, 4095);
    intro->setWordWrap(true);
    intro->setText(sectionText(QStringLiteral("UpdateGroupUsersFromAd"), 4095,
                               QStringLiteral("Select users to update the group definition of the %1 group '%2' to "
                                              "match the Active Directory group of the same name."))
                       .replace(QLatin1String("%1"), goProductDisplayName())
                       .replace(QLatin1String("%2"), groupName));
    layout->addWidget(intro);
    m_list = new VListCtrl(this);
    setControlId(m_list, 4008);
    layout->addWidget(m_list, 1);
    auto *copyRow = new QHBoxLayout;
    copyRow->addWidget(new QLabel(QStringLiteral("Copy settings and permissions from:"), this));
    m_copyFrom = new QComboBox(this);
    setControlId(m_copyFrom, 4033);
    copyRow->addWidget(m_copyFrom, 1);
    layout->addLayout(copyRow);
    auto *warningRow = new QHBoxLayout;
    auto *icon = new QLabel(this);
    setControlId(icon, 4091);
    icon->setPixmap(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_WARNING"), 3).icon().pixmap(16, 16));
    warningRow->addWidget(icon);
    auto *warning = new QLabel(QStringLiteral("If you add users with this warning to the vault, use the Archive Server "
                                              "Configuration tool to add them to the Windows login settings to "
                                              "ensure that they can log in."),
                               this);
    setControlId(warning, 4094);
    warning->setWordWrap(true);
    warningRow->addWidget(warning, 1);
    layout->addLayout(warningRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1);
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, 2);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    setControlId(help, 57671);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(help, &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("UpdateGroupUsersFromAd"), QStringLiteral("Peoplex"));
    });
    resize(640, 420);

    // The enabled vault users, sorted without regard to case.
    QStringList logins;
    SpMgr *mgr = spMgr(vault);
    SpUser *sp = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    Lst<SpUser::UserData> enabled;
    const HRESULT hr = sp ? sp->mhGetAllEnabled(enabled) : E_POINTER;
    // The constructor carries on after a failed read, so the list and the combo box are still
    // completely set up; only the logins are missing.
    if (FAILED(hr)) {
        showError(hr, QString(), this);
        // The rejection is queued because the dialog is not running yet: a direct reject() in the
        // constructor would have no modal loop to end. It takes effect once DoModal processes
        // events.
        QMetaObject::invokeMethod(
            this, [this] { reject(); }, Qt::QueuedConnection);
    }
    for (const SpUser::UserData &u : enabled)
        logins.append(QString(u.moName));
    std::sort(logins.begin(), logins.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // This entry must stay at index 0, ahead of the sorted logins, since accept() treats every
    // index from 1 up as a login to copy from.
    m_copyFrom->addItem(text(64, QStringLiteral("<Do not copy settings or permissions.>")));
    m_copyFrom->addItems(logins);
    m_copyFrom->setCurrentIndex(0);

    auto images = std::make_shared<ImageListXP>(16, true);
    // The order of these names gives the images their numbers and must match ImgUnchecked to
    // ImgWarning; the transparent image added after them becomes ImgEmpty, number 5.
    for (const char *name : {"PNG_CHECK_NO", "PNG_CHECK", "PNG_DYMPARAM_OK", "PNG_QUICK_INFO", "PNG_WARNING"})
        images->add(ghLoadWfPngIconAsPerDPI(QString::fromLatin1(name), 3));
    QImage blank(16, 16, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    images->add(blank);
    m_list->setSmallImageList(images);
    // Splits a width of 600 into sixteenths: u is 37, so the columns are 111, 222 and 267 wide.
    // The last one takes what the integer division leaves over, which keeps the sum at 600.
    const int u = std::max(1, 600 / 16);
    m_list->miInsertColumn(0, text(160, QStringLiteral("Update")), 3 * u);
    m_list->miInsertColumn(1, text(161, QStringLiteral("Name")), 6 * u);
    m_list->miInsertColumn(2, text(162, QStringLiteral("Status")), 600 - 9 * u);
    m_list->setInputMask(VListBits_LButtonDown | VListBits_LButtonUp | VListBits_SpaceKey);
    for (int kind = 0; kind < AdKinds; ++kind) {
        // Each row gets a pointer into the caller's array, so the lists must stay alive and in
        // place for as long as the dialog exists.
        for (const auto &[login, texts] : lists[kind])
            m_list->mvAddItem(new AdUpdateGroupUserRow(kind, &lists[kind], login, texts));
    }
    m_list->mvUpdateItems(true, true);
    // A template can be chosen only when there are resolved new users. Otherwise the box stays on
    // its first entry and accept() leaves the template empty.
    m_copyFrom->setEnabled(!lists[AdAddNew].empty());
}

UpdateGroupUsersFromAd::~UpdateGroupUsersFromAd() = default;

int UpdateGroupUsersFromAd::DoModal() { return alertpane::prompter().runModal(*this); }

RefPtr<SpUmUser> UpdateGroupUsersFromAd::moTemplate() const { return m_template; }

void UpdateGroupUsersFromAd::mvSetChecked(int row, bool checked)
{
    // Goes through the row's own mvSetCheck, so the update list changes just as it does for a
    // user's click. A row number without an item changes nothing.
    if (VListCtrlItem *item = m_list->shownRow(row))
        item->mvSetCheck(0, checked ? 1 : 0);
    m_list->redrawItems(row, row);
}

void UpdateGroupUsersFromAd::accept()
{
    // Cleared first because OK can be pressed again after a failed attempt. Each failure below
    // returns before QDialog::accept(), so the dialog stays open and another user can be chosen.
    m_template = nullptr;
    m_templateId = 0;
    if (m_copyFrom->currentIndex() >= 1) {
        const QString login = m_copyFrom->currentText();
        SpUserMgr *users = userMgr(m_vault.get());
        Lst<SpUmUser *> found;
        const HRESULT hr = users ? users->mhGetUsers(found, true, 0, login, 0, 0) : E_POINTER;
        if (FAILED(hr)) {
            releaseUsers(found);
            showError(hr, QString(), this);
            return;
        }
        if (found.IsEmpty()) {
            messageBox(text(74,
                            QStringLiteral("The user '%s', from which settings should be copied, could not be "
                                           "found in the file vault."))
                           .replace(QLatin1String("%s"), login),
                       0, this);
            return;
        }
        // The clone is independent of the found users, which are released right after; the caller
        // can keep it once the dialog is gone.
        m_template = RefPtr<SpUmUser>(found.GetHead()->mpoClone(true));
        m_templateId = m_template->mlGetID();
        releaseUsers(found);
    }
    QDialog::accept();
}

// --- The update ----------------------------------------------------------------

bool gbUpdateGroupFromAd(VaultInfo *vault, long groupId, const QString &groupName, QWidget *parent)
{
    SpUserMgr *users = userMgr(vault);
    SpMgr *mgr = spMgr(vault);
    SpUser *sp = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    // True is returned only after the group itself was saved. A cancelled dialog, a group already
    // up to date and every error return false.
    if (!users || !sp)
        return false;
    WaitCursor wait;
    RefPtr<SpUmUserGroup> group;
    {
        Lst<SpUmUserGroup *> found;
        const HRESULT hr = users->mhGetGroups(found, groupId, SpStr(), 0, 0);
        // The group takes its own reference before the loop below releases the found ones.
        if (SUCCEEDED(hr) && !found.IsEmpty())
            group = found.GetHead();
        for (SpUmUserGroup *g : found)
            g->Release();
        if (FAILED(hr)) {
            showError(hr, QString(), parent);
            return false;
        }
    }
    if (!group) {
        messageBox(text(49, QStringLiteral("The group '%s' was not found. Has it been erased by another user?"))
                       .replace(QLatin1String("%s"), groupName),
                   0, parent);
        return false;
    }
    // The members are needed below to work out who has left, so they are read now if the group
    // came without them.
    if (!group->mbMembersLoaded())
        users->mhGetGroupUsers(group.get());
    // The directory is queried by this name; the groupName argument serves only the message above.
    const QString windowsName = group->moGetOriginalName();

    // The seven lists: members the directory no longer lists, new users,
    // vault users that are not members, two lists of changed names and
    // addresses (not used by this flow), unresolved new users and members
    // whose data differ.
    AdUpdateList lists[AdKinds];
    // Keeps the full record of each new user, because the add list holds only full name and
    // e-mail. It is consulted again once the user objects exist.
    AdUpdateList newUserData;
    std::set<long> memberIds;
    for (const SpUmUserGroup::Member &m : group->moGetMembers()) {
        // Every member starts out as a candidate for removal, and the query callback strikes out
        // those the directory still lists. The second text packs user and folder id, so user 12 in
        // folder 1 becomes \"12_1\", which the removal step splits again.
        lists[AdRemove][QString(m.moLogin)] = {QString(m.moFullName),
                                               QStringLiteral("%1_%2").arg(m.mlUserID).arg(m.mlFolderID)};
        memberIds.insert(m.mlUserID);
    }
    Lst<SpADPropertyMap> mapping;
    if (SpSettings *settings = mgr->mpoGetSp<SpSettings>())
        settings->mhGetADPropertyMapping(mapping);

    AdServerQuery query;
    query.mvSetVault(vault);
    const HRESULT queried = query.mhGetAdUsers(
        [&](const QStringList &record) {
            const QString login = field(record, AdLogin);
            const QStringList pair = {field(record, AdFullName), field(record, AdEmail)};
            long id = 0;
            // A failed lookup and an id of 0 or less both mean the vault does not know the login.
            // Known users go on to the member test, which works by id and so does not depend on
            // how the login is spelled.
            if (FAILED(sp->mhGetUserID(login, id)) || id <= 0) {
                lists[AdAddNew].emplace(login, pair);
                newUserData.emplace(login, record);
            } else if (memberIds.count(id)) {
                // The member stays; the directory lists it (logins compared
                // without regard to case, as the vault compares them).
                for (auto it = lists[AdRemove].begin(); it != lists[AdRemove].end();) {
                    // The map's own find would be case-sensitive, hence the walk over all entries.
                    // erase returns the next valid iterator, so the iterator is advanced only when
                    // nothing was erased.
                    if (it->first.compare(login, Qt::CaseInsensitive) == 0)
                        it = lists[AdRemove].erase(it);
                    else
                        ++it;
                }
                if (gbVaultUserDiffersFromAd(*sp, id, record, mapping))
                    lists[AdNewProperties].emplace(login, record);
            } else {
                lists[AdAddExisting].emplace(login, pair);
            }
            return true;
        },
        windowsName, vault);
    // Up to here only local lists have been filled, so an error in the middle of the query leaves
    // the group and its users as they were.
    if (FAILED(queried)) {
        gvShowAdGroupQueryFailure(queried, windowsName, parent);
        return false;
    }

    // New users the archive server cannot resolve are offered with a warning.
    if (!lists[AdAddNew].empty()) {
        std::set<QString> resolved;
        for (const auto &entry : lists[AdAddNew])
            resolved.insert(entry.first);
        // The set goes in with all new logins and is read afterwards as the ones that were
        // resolved. If the call fails it is emptied, so all new users are still offered, but with
        // the warning.
        const HRESULT hr = ghResolveAdLogins(vault, resolved);
        if (FAILED(hr)) {
            showError(hr, QString(), parent);
            resolved.clear();
        }
        for (auto it = lists[AdAddNew].begin(); it != lists[AdAddNew].end();) {
            if (resolved.count(it->first)) {
                ++it;
            } else {
                // The entry is copied before it is erased, as erasing destroys it. Its full record
                // stays in newUserData under the same login and is still found later.
                lists[AdAddNotFound].insert(*it);
                it = lists[AdAddNew].erase(it);
            }
        }
    }

    const bool nothing =
        std::all_of(std::begin(lists), std::end(lists), [](const AdUpdateList &l) { return l.empty(); });
    if (nothing) {
        messageBox(text(169,
                        QStringLiteral("There are no changes that need to be copied from Active Directory. The "
                                       "group is already up to date.")),
                   MB_ICONINFORMATION, parent);
        Lst<SpUmUser *> none;
        // Even with nothing to change, the group's Windows users are read and saved once here, by
        // passing save as true.
        gvAddGroupWindowsUsers(vault, group.get(), none, true);
        return false;
    }

    RefPtr<SpUmUser> templateUser;
    long templateId = 0;
    {
        UpdateGroupUsersFromAd dialog(lists, windowsName, vault, parent);
        // On cancel the ticks already applied to the lists are lost with them, and nothing has
        // been saved.
        if (dialog.DoModal() != QDialog::Accepted)
            return false;
        templateUser = dialog.moTemplate();
        templateId = dialog.mlTemplateId();
    }

    // Members the directory no longer lists leave the group.
    for (const auto &[login, texts] : lists[AdRemove]) {
        const QString key = texts.value(1);
        // Splits at the last underscore: \"12_1\" gives position 2, hence user 12 and folder 1. A
        // text without an underscore gives -1 and one without a user id gives 0; both are skipped.
        const qsizetype split = key.lastIndexOf(u'_');
        if (split > 0)
            group->mvDeleteMember(key.left(split).toLong(), key.mid(split + 1).toLong(), false);
    }

    // New vault users for the directory's members, as Windows logins.
    Lst<SpUmUser *> created;
    // Unresolved users are created just like resolved ones; the warning in the dialog was the only
    // difference.
    for (const AdUpdateKind kind : {AdAddNew, AdAddNotFound}) {
        for (const auto &[login, pair] : lists[kind]) {
            const QString fullName = pair.value(0);
            auto *user = new SpUmUser(0, login, fullName, gsMakeInitials(fullName), QString(),
                                      templateUser ? templateUser->moGetSystemPermissions() : Lst<unsigned>(),
                                      pair.value(1), true);
            // This reference belongs to the created list and is dropped by releaseUsers(created),
            // on the failed save as well as after the memberships are added.
            user->AddRef();
            gvCopyUserSettings(user, templateUser.get(), vault);
            // Type 2 is also what gvAddGroupWindowsUsers looks for when it picks users from a
            // group.
            user->mvSetUserType(2);
            user->mvSetModifiedFlag(SpUmObj::New);
            created.AddTail(user);
        }
    }
    Lst<SpUmUser *> list;
    for (SpUmUser *u : created) {
        // The list to save needs its own references, because the created users are used again
        // after that list is done with, to add the memberships.
        u->AddRef();
        list.AddTail(u);
    }
    // Brings in the group's existing Windows users so that changed properties can be applied to
    // them. They are not saved yet, since the loop below must update them first.
    gvAddGroupWindowsUsers(vault, group.get(), list, false);
    for (SpUmUser *u : list) {
        const QString login = u->moGetName();
        // A login appears in at most one of the two maps: changed properties belong to known
        // users, full records in newUserData to unknown ones. A change unticked in the dialog is
        // no longer in its list and is not applied.
        const auto changed = lists[AdNewProperties].find(login);
        if (changed != lists[AdNewProperties].end())
            gvApplyAdUserData(u, changed->second, mapping);
        const auto fresh = newUserData.find(login);
        if (fresh != newUserData.end())
            gvApplyAdUserData(u, fresh->second, mapping);
    }
    HRESULT hr;
    {
        const HeldUsers held(list);
        SettingsLight settings;
        SaveUsersWaitLogic save(vault, users, long(vault->m_userId), settings.moGetLanguage(), list, templateId, true,
                                windowsName, false);
        hr = ghRunWaitLogic(&save, vault, nullptr);
    }
    list.RemoveAll();
    // Returning here skips the group save below, so the group is never stored with members whose
    // user records failed to save.
    if (FAILED(hr)) {
        releaseUsers(created);
        showError(hr, text(75, QStringLiteral("Could not save the new users to the database.")), parent);
        return false;
    }

    // Memberships of the new users and of the vault users the directory
    // group lists.
    for (SpUmUser *u : created) {
        long id = 0;
        // The id is looked up by login only now, because the users exist in the vault only after
        // the save. If it stays 0 the user is left out of the group and the others go on.
        sp->mhGetUserID(u->moGetName(), id);
        if (id > 0)
            group->mvAddMember(id, u->moGetName(), u->moGetFullName(), u->moGetEmail(), true, 0, true);
    }
    releaseUsers(created);
    // These users already exist in the vault, so only their membership is added; the pair holds
    // full name and e-mail, in that order.
    for (const auto &[login, pair] : lists[AdAddExisting]) {
        long id = 0;
        sp->mhGetUserID(login, id);
        if (id > 0)
            group->mvAddMember(id, login, pair.value(0), pair.value(1), true, 0, true);
    }
    Lst<SpUmUserGroup *> groups;
    // Borrowed pointer: the RefPtr still owns the group. Removals and additions made above are
    // stored together by this one save.
    groups.AddTail(group.get());
    {
        SaveGroupsWaitLogic save(users, long(vault->m_userId), groups, false);
        hr = ghRunWaitLogic(&save, vault, parent);
    }
    if (FAILED(hr)) {
        showError(hr, QString(), parent);
        return false;
    }
    gvReadSystemRights(vault, parent);
    return true;
}

} // namespace peoplex
