/*
 * Fills one page of boxes from the user records of the owner's items and writes the boxes back on
 * save. OnInitDialog picks fillOne or fillSeveral by the number of items, connects the change
 * handlers and then records the shown texts in m_filled for mbHasEdits. On the way back,
 * mbCheckLoginName looks for login clashes without writing anything, and mbSave changes the
 * records. For one user mbSave compares the boxes with the record; the three user-data boxes go by
 * their m_changed flags instead, into the record of each item. The table kBoxes drives both
 * directions.
 */
#include "modules/users/generaluserdlg.h"

#include "modules/users/pxcommon.h"
#include "modules/users/pxresources.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropmodel.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/charlimit.h"
#include "shared/ui/vlistctrl.h"

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

using namespace peoplex;

namespace {

// The boxes of the user record's texts, with their limits (0: none).
struct Box
{
    int id;
    // UF_Count is not read as a field: fillOne and mbSave test for it and use moGetName and
    // mvSetName instead of the field calls.
    SpUserField field; // UF_Count: the login name
    int limit;
};
const Box kBoxes[] = {
    {4001, UF_Count, 128},        {4004, UF_FullName, 256},    {4018, UF_Initials, 10},   {4161, UF_FirstName, 0},
    {4163, UF_LastName, 0},       {4165, UF_MiddleName, 0},    {4167, UF_NamePrefix, 0},  {4169, UF_NameSuffix, 0},
    {4022, UF_Email, 255},        {4171, UF_Email2, 0},        {4173, UF_Email3, 0},      {4020, UF_UserData, 256},
    {4175, UF_UserData2, 256},    {4177, UF_UserData3, 256},   {4045, UF_Telephone, 256}, {4179, UF_HomePhone, 0},
    {4046, UF_Mobile, 256},       {4181, UF_Company, 0},       {4183, UF_Department, 0},  {4185, UF_Title, 0},
    {4187, UF_OfficeLocation, 0}, {4189, UF_OfficeAddress, 0}, {4191, UF_ZipCode, 0},     {4193, UF_City, 0},
    {4195, UF_State, 0},          {4197, UF_Country, 0},
};
// Address and tooltip box of each web link, and its user setting.
const int kLinks[4][3] = {{4051, 4056, 37}, {4058, 4059, 38}, {4063, 4064, 39}, {4079, 4080, 40}};
constexpr int kPresenceNote = 4081;
constexpr int kSecondary = 4082;
constexpr int kPresenceNoteLimit = 500;

QString boxText(QWidget *page, int id)
{
    QWidget *w = findControl(page, id);
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    if (auto *multi = qobject_cast<QPlainTextEdit *>(w))
        return multi->toPlainText();
    return QString();
}

void setBoxText(QWidget *page, int id, const QString &text)
{
    QWidget *w = findControl(page, id);
    if (auto *line = qobject_cast<QLineEdit *>(w))
        line->setText(text);
    else if (auto *multi = qobject_cast<QPlainTextEdit *>(w))
        multi->setPlainText(text);
}

// A multi-line box keeps at most `limit` characters, as a line box with a
// maximum length does: what is typed or pasted beyond it is dropped where it
// went in. A text the page fills in is left as it stands.
void limitPlainText(QPlainTextEdit *box, int limit)
{
    // A filled-in text longer than the limit stays whole; typing cannot
    // make it longer still.
    const int allowed = std::max(limit, int(box->toPlainText().size()));
    // The property doubles as the sign that the handler below is already connected. A second call
    // only changes the number, which the handler reads afresh each time, so the box never gets two
    // handlers cutting the same text.
    if (box->property("hsTextLimit").isValid()) {
        box->setProperty("hsTextLimit", allowed);
        return;
    }
    box->setProperty("hsTextLimit", allowed);
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box] {
        const int max = box->property("hsTextLimit").toInt();
        const QString now = box->toPlainText();
        if (max <= 0 || now.size() <= max)
            return;
        // With a maximum of 256, pasting 10 characters at position 100 of a full box gives 266, an
        // excess of 10 and a cursor at 110, so 100 to 110 is cut, which is just the pasted part.
        // With the cursor at 5 there are not 10 characters before it, so 256 to 266 goes instead.
        const int excess = int(now.size()) - max;
        QTextCursor cursor = box->textCursor();
        const int at = cursor.position();
        // The characters just before the cursor came in last; without room
        // there, the end goes.
        const int from = at >= excess ? at - excess : max;
        cursor.setPosition(from);
        cursor.setPosition(from + excess, QTextCursor::KeepAnchor);
        // Removing the text fires textChanged again from inside this handler. The nested run finds
        // the length within the maximum and returns at once, so the recursion ends there.
        cursor.removeSelectedText();
        box->setTextCursor(cursor);
    });
}

// A limit of 0 or less means none. Call this after the box has its text: limitPlainText measures
// what stands in the box and raises the limit to that length.
void setLimit(QWidget *page, int id, int limit)
{
    if (limit <= 0)
        return;
    QWidget *w = findControl(page, id);
    if (auto *line = qobject_cast<QLineEdit *>(w))
        hs::ui::limitCharacters(line, limit);
    else if (auto *multi = qobject_cast<QPlainTextEdit *>(w))
        limitPlainText(multi, limit);
}

// fillSeveral puts this text into the boxes and the handlers in OnInitDialog compare against it,
// so both have to take it from the same place.
QString moreThanOne() { return text(41, QStringLiteral("<More than one user is selected>")); }

} // namespace

void gvEnableDlgItem(QWidget *dialog, int id, bool enable)
{
    if (QWidget *w = dialog ? findControl(dialog, id) : nullptr)
        w->setEnabled(enable);
}

void gvSetDlgItemReadOnly(QWidget *dialog, int id, bool readOnly)
{
    QWidget *w = dialog ? findControl(dialog, id) : nullptr;
    if (auto *line = qobject_cast<QLineEdit *>(w))
        line->setReadOnly(readOnly);
    else if (auto *multi = qobject_cast<QPlainTextEdit *>(w))
        multi->setReadOnly(readOnly);
}

GeneralUserOptionsDlg::GeneralUserOptionsDlg(VaultInfo *vault, ItemPropModel *owner, QWidget *parent)
    : CDllDlg(peoplexResources(), kTemplate, parent)
    , m_vault(vault)
    , m_owner(owner)
{}

GeneralUserOptionsDlg::~GeneralUserOptionsDlg() = default;

bool GeneralUserOptionsDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("UserPropDlg"));
    m_filling = true;
    if (m_owner && m_owner->items().size() == 1)
        fillOne();
    else if (m_owner)
        fillSeveral();
    m_filling = false;

    // What the administrator types into the user-data boxes is remembered;
    // the placeholder of several users counts as no change.
    if (auto *data = findControlAs<QPlainTextEdit>(this, 4020))
        QObject::connect(data, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_filling)
                m_changed[0] = true;
        });
    for (int i = 1; i < 3; ++i) {
        if (auto *box = findControlAs<QLineEdit>(this, i == 1 ? 4175 : 4177))
            QObject::connect(box, &QLineEdit::textChanged, this, [this, i](const QString &now) {
                if (!m_filling && now.compare(moreThanOne(), Qt::CaseInsensitive) != 0)
                    m_changed[i] = true;
            });
    }
    // While a tooltip box is empty it shows the address being typed as its placeholder. A
    // placeholder is not part of text(), so neither mbHasEdits nor mbSave takes it for a tooltip.
    for (const auto &link : kLinks) {
        auto *address = findControlAs<QLineEdit>(this, link[0]);
        auto *tip = findControlAs<QLineEdit>(this, link[1]);
        if (address && tip)
            QObject::connect(address, &QLineEdit::textChanged, tip,
                             [tip](const QString &t) { tip->setPlaceholderText(t); });
    }
    for (int id : {4001, 4004, 4018, 4022, 4020, 4045, 4046, 4056, 4063, 4064, 4080, 4081, 4082})
        mvFixCtrl(id, 7);
    mvFixCtrl(4059, 5);
    // What the page filled in, so that closing can tell edits from none.
    for (const Box &b : kBoxes)
        m_filled.insert(b.id, boxText(this, b.id));
    // The link boxes stand outside kBoxes and are added here. The secondary server is left out of
    // the snapshot because the page only shows it and mbSave never writes it.
    for (const auto &link : kLinks) {
        m_filled.insert(link[0], boxText(this, link[0]));
        m_filled.insert(link[1], boxText(this, link[1]));
    }
    m_filled.insert(kPresenceNote, boxText(this, kPresenceNote));
    return true;
}

// Compares exact texts, so typing something and taking it back leaves no edit, while one added
// space counts as one although mbSave would trim it from the login name. The m_changed flags work
// otherwise: once set, they stay set.
bool GeneralUserOptionsDlg::mbHasEdits()
{
    for (auto it = m_filled.cbegin(); it != m_filled.cend(); ++it) {
        if (boxText(this, it.key()) != it.value())
            return true;
    }
    return false;
}

// Reads each box from the record, then either limits it or makes it read-only. The limit comes
// after the text, so that in a multi-line box a stored text longer than the limit is measured, not
// cut. An item without a user record leaves the boxes as they were.
void GeneralUserOptionsDlg::fillOne()
{
    const RefPtr<SpUmUser> user = m_owner->items().first()->mpoGetUser();
    if (!user)
        return;
    const bool editable = m_owner->mbIsEditable();
    for (const Box &b : kBoxes) {
        setBoxText(this, b.id, b.field == UF_Count ? QString(user->moGetName()) : QString(user->moGetField(b.field)));
        if (editable)
            setLimit(this, b.id, b.limit);
        else
            gvSetDlgItemReadOnly(this, b.id, true);
    }
    setBoxText(this, kPresenceNote, user->moGetSettingsVar(36));
    if (editable)
        setLimit(this, kPresenceNote, kPresenceNoteLimit);
    else
        gvSetDlgItemReadOnly(this, kPresenceNote, true);
    for (const auto &link : kLinks) {
        // The stored value holds the address on its first line and the tooltip on its second. From
        // "a\nb\nc" the address is "a" and the tooltip "b", and the rest is ignored; from "a"
        // alone the tooltip is empty.
        const QString value = user->moGetSettingsVar(link[2]);
        const qsizetype lf = value.indexOf(QLatin1Char('\n'));
        const QString address = lf < 0 ? value : value.left(lf);
        QString tip = lf < 0 ? QString() : value.mid(lf + 1);
        if (const qsizetype next = tip.indexOf(QLatin1Char('\n')); next >= 0)
            tip.truncate(next);
        setBoxText(this, link[0], address);
        setBoxText(this, link[1], tip);
        setLimit(this, link[0], 1000);
        setLimit(this, link[1], 1000);
    }
    gvEnableDlgItem(this, kSecondary, false);
    QString server;
    SpMgr *mgr = spMgr(m_vault.get());
    SpDbReplicas *replicas = mgr ? mgr->mpoGetSp<SpDbReplicas>() : nullptr;
    SpStr answer;
    if (replicas && SUCCEEDED(replicas->mhGetSecondary(user->moGetName(), answer)))
        server = answer;
    setBoxText(this, kSecondary, server.isEmpty() ? text(64, QStringLiteral("<None>")) : server);
}

namespace {

// The dialog the page is shown in.
QDialog *enclosingDialog(QWidget *page)
{
    // The walk starts at the page's parent, so the page is never its own answer. reject() and
    // accept() forward to the dialog found here, and do nothing when there is none.
    for (QWidget *w = page->parentWidget(); w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(w))
            return dialog;
    }
    return nullptr;
}

} // namespace

void GeneralUserOptionsDlg::reject()
{
    if (QDialog *owner = enclosingDialog(this))
        owner->reject();
}

void GeneralUserOptionsDlg::accept()
{
    if (QDialog *owner = enclosingDialog(this))
        owner->accept();
}

// In an editable dialog the boxes of kBoxes get the placeholder and only the three user-data boxes
// stay open for typing. In a read-only one all of them are locked and get no placeholder.
void GeneralUserOptionsDlg::fillSeveral()
{
    const bool editable = m_owner->mbIsEditable();
    for (const Box &b : kBoxes) {
        const bool userData = b.id == 4020 || b.id == 4175 || b.id == 4177;
        if (!editable || !userData)
            gvSetDlgItemReadOnly(this, b.id, true);
        if (editable) {
            setBoxText(this, b.id, moreThanOne());
            // A limit serves only a box the administrator types in; a
            // read-only box given one would cut the placeholder (the
            // initials box takes 10 characters).
            if (userData)
                setLimit(this, b.id, b.limit);
        }
    }
    gvSetDlgItemReadOnly(this, kPresenceNote, true);
    if (editable) {
        setBoxText(this, kPresenceNote, moreThanOne());
        setBoxText(this, kSecondary, moreThanOne());
    }
    for (const auto &link : kLinks) {
        gvEnableDlgItem(this, link[0], false);
        gvEnableDlgItem(this, link[1], false);
    }
    gvEnableDlgItem(this, kSecondary, false);
}

void GeneralUserOptionsDlg::mvLockLoginName(bool allowed)
{
    if (allowed || !m_owner)
        return;
    if (m_owner->items().size() == 1)
        gvSetDlgItemReadOnly(this, 4001, true);
    else
        gvEnableDlgItem(this, 4001, false);
}

bool GeneralUserOptionsDlg::mbCheckLoginName()
{
    if (!m_owner || m_owner->items().size() != 1)
        return true;
    const RefPtr<SpUmUser> user = m_owner->items().first()->mpoGetUser();
    if (!user)
        return true;
    const QString login = boxText(this, 4001).trimmed();
    const auto refuse = [this](const QString &message) {
        messageBox(message, MB_ICONWARNING, this);
        if (QWidget *box = findControl(this, 4001))
            box->setFocus();
        return false;
    };
    if (login.isEmpty())
        return refuse(text(61, QStringLiteral("Please enter a name for the user.")));
    // The record still holds the name it came with: an unchanged name (or
    // one changed only in case) clashes with nobody new.
    const QString before = user->moGetName();
    if (login.compare(before, Qt::CaseInsensitive) == 0)
        return true;
    const long ownId = user->mlGetID();
    // Another user of the vault, deleted ones included (their logins stay
    // taken). A failed read leaves the question to the save.
    if (SpUserMgr *users = m_vault ? userMgr(m_vault.get()) : nullptr) {
        // The pointers in found are released below, also after a failed call. The clashing name is
        // copied into clash first, because a user object may be gone after its Release().
        Lst<SpUmUser *> found;
        QString clash;
        if (SUCCEEDED(users->mhGetUsers(found, false, 0, login, 0, 0))) {
            for (SpUmUser *other : found) {
                // A user not saved yet has id 0 and so no entry of its own in the vault: every hit
                // is a clash then. Otherwise the hit with the same id is the edited user.
                if (clash.isEmpty() && (ownId == 0 || other->mlGetID() != ownId))
                    clash = other->moGetName();
            }
        }
        for (SpUmUser *other : found)
            other->Release();
        if (!clash.isEmpty())
            return refuse(text(97,
                               QStringLiteral("The file vault already contains a user named '%s'. Please enter a "
                                              "unique name."))
                              .replace(QLatin1String("%s"), clash));
    }
    // The other rows of the users list the dialog was opened from, as they
    // stand (renamed or added there and not saved yet). The edited user's
    // own row is the one with its id, or, for a user not saved yet, with
    // the name it came with.
    QDialog *dialog = enclosingDialog(this);
    VListCtrl *list = nullptr;
    // Goes up from the dialog's parent until a list is met. A dialog opened from somewhere else
    // leaves list null, and the loop below then does not run.
    for (QWidget *w = dialog ? dialog->parentWidget() : nullptr; w && !list; w = w->parentWidget())
        list = qobject_cast<VListCtrl *>(w);
    for (int i = 0; list && i < list->arraySize(); ++i) {
        auto *row = dynamic_cast<UgItem *>(list->arrayRow(i));
        const RefPtr<SpUmUser> other = row ? row->mpoGetUser() : RefPtr<SpUmUser>();
        if (!other || other.get() == user.get())
            continue;
        const QString name = other->moGetName();
        const bool own = ownId != 0 ? other->mlGetID() == ownId : name.compare(before, Qt::CaseInsensitive) == 0;
        if (!own && name.compare(login, Qt::CaseInsensitive) == 0)
            return refuse(
                text(98, QStringLiteral("You have already entered a user with name '%s'. Please enter a unique name."))
                    .replace(QLatin1String("%s"), name));
    }
    return true;
}

bool GeneralUserOptionsDlg::mbSave()
{
    if (!m_owner)
        return true;
    if (m_owner->items().size() == 1) {
        const RefPtr<SpUmUser> user = m_owner->items().first()->mpoGetUser();
        if (user) {
            const QString login = boxText(this, 4001).trimmed();
            if (login.isEmpty()) {
                messageBox(text(61, QStringLiteral("Please enter a name for the user.")), MB_ICONWARNING, this);
                if (QWidget *box = findControl(this, 4001))
                    box->setFocus();
                return false;
            }
            if (user->moGetName() != SpStr(login))
                user->mvSetName(login);
            for (const Box &b : kBoxes) {
                // The user-data fields are left to the loop at the end, which goes by m_changed
                // and serves one user and several alike. The login name was handled above.
                if (b.field == UF_Count || b.field == UF_UserData || b.field == UF_UserData2 || b.field == UF_UserData3)
                    continue;
                const QString value = boxText(this, b.id).trimmed();
                if (user->moGetField(b.field) != SpStr(value))
                    user->mvSetField(b.field, value);
            }
            for (const auto &link : kLinks) {
                // An emptied address clears the whole setting, tooltip included. Otherwise the
                // address "a" with the tooltip "b" is stored as "a\nb", the form that fillOne
                // splits again.
                const QString address = boxText(this, link[0]).trimmed();
                const QString value =
                    address.isEmpty() ? QString() : address + QLatin1Char('\n') + boxText(this, link[1]);
                if (user->moGetSettingsVar(link[2]) != SpStr(value))
                    user->mvSetSettingsVar(link[2], value, true);
            }
            const QString note = boxText(this, kPresenceNote).trimmed();
            if (user->moGetSettingsVar(36) != SpStr(note))
                user->mvSetSettingsVar(36, note, true);
        }
    }
    // The two arrays and m_changed share one index. A box nobody touched is not written, which
    // keeps the placeholder of several users out of their records. A touched one replaces the
    // value in every item that has a user record, even with an empty text.
    const SpUserField dataFields[3] = {UF_UserData, UF_UserData2, UF_UserData3};
    const int dataBoxes[3] = {4020, 4175, 4177};
    for (UgItem *item : m_owner->items()) {
        const RefPtr<SpUmUser> user = item->mpoGetUser();
        if (!user)
            continue;
        for (int i = 0; i < 3; ++i) {
            if (m_changed[i])
                user->mvSetField(dataFields[i], boxText(this, dataBoxes[i]).trimmed());
        }
    }
    return true;
}
