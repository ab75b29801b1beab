/*
 * Keeps the state of one card under design and the rules for changing it. The document owns its
 * top-level controls in a list, while a separate map finds controls by number; creating or adding
 * a control fills only the list, and mvRegisterCtrl must be called to number and map it. Web
 * layout records use the same control numbers, so renumbering has to move both together. Setters
 * for name, type and extensions go through SetModifiedFlag, which also notifies the undo stack,
 * whereas the sync and stored-name paths leave the flag alone.
 */
#include "cards/model/carddoc.h"

#include "cards/model/cardlayout.h"

#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/wordhall.h"
#include "platform/text.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>

CardAppState &gAppState()
{
    // Built on the first call and shared by every document afterwards.
    static CardAppState state;
    return state;
}

Db *gpoGetDb() { return gAppState().db.get(); }

CFormwrightDoc::CFormwrightDoc() = default;

CFormwrightDoc::~CFormwrightDoc()
{
    mvDeleteControls();
    if (m_layout)
        m_layout->Release();
}

void CFormwrightDoc::SetModifiedFlag(bool modified)
{
    // Only setting the flag reaches the undo stack; clearing it passes silently.
    m_modified = modified;
    if (modified)
        mvMarkUndoModified();
}

bool CFormwrightDoc::OnNewDocument()
{
    long userId = 0;
    if (Db *db = gpoGetDb(); db && db->mbGetLoggedInUsersID(userId))
        moInfo().moUserIDs.AddTail(userId);
    return true;
}

bool CFormwrightDoc::SaveModified()
{
    if (!IsModified())
        return true;
    const QString question = hs::format(TSS_internal(113, QStringLiteral("TS"), QString(),
                                                     QStringLiteral("Do you want to save the changes you made to %s?")),
                                        m_title);
    // Answering No returns true with the flag still set, so the caller may go on and drop the
    // changes.
    switch (giMsgYesNoCancel(question)) {
    case IDCANCEL:
        return false;
    case IDYES:
        return DoFileSave();
    default:
        return true;
    }
}

void CFormwrightDoc::mvSetPathName(const QString &path)
{
    m_pathName = path;
    m_title = path;
}

void CFormwrightDoc::mvTakeStoredName(const QString &name)
{
    m_card.mvSetName(name);
    moLoadedName = name;
    mvSetPathName(name);
}

void CFormwrightDoc::mvNormaliseForFile()
{
    const CardType type = m_card.meGetType();
    for (CardCtrl *c : m_controls) {
        if (type != CardType_File)
            c->mbAllConfigurations = false;
        if (type != CardType_Search)
            continue;
        c->mlDefaultSpecial = 0;
        c->moSerialName.clear();
        c->moSourceVariable.clear();
        // A command starting with "@(" is a multi-variable source whose default holds the combined
        // search formula, so it must survive here.
        if (!c->moCommand.startsWith(QLatin1String("@("))) {
            c->mlDefaultType = 0;
            c->moDefault.clear();
        }
    }
}

CardCtrl *CFormwrightDoc::mpoCreateCtrl(std::int32_t type, const hs::Rect *rect)
{
    auto *ctrl = new CardCtrl(this);
    // The document owns the control from here on. It has no number yet, and its type must be set
    // before mvRegisterCtrl, which reads it.
    m_controls.push_back(ctrl);
    ctrl->mlType = type;
    if (rect)
        ctrl->mvSetRect(*rect);
    return ctrl;
}

// Takes ownership. The control must not be in the list already, or mvDeleteControls would delete
// it twice.
void CFormwrightDoc::mpAddCtrl(CardCtrl *ctrl)
{
    if (ctrl)
        m_controls.push_back(ctrl);
}

// Gives ownership back to the caller without deleting. The number map still points to the control
// until mvRegisterCtrl is called with add false.
void CFormwrightDoc::mvRemoveCtrl(CardCtrl *ctrl)
{
    const auto it = std::find(m_controls.begin(), m_controls.end(), ctrl);
    if (it != m_controls.end())
        m_controls.erase(it);
}

void CFormwrightDoc::mvRegisterCtrl(CardCtrl *ctrl, bool add)
{
    if (!ctrl)
        return;
    if (!add) {
        // Searches by pointer, not by number, so the entry is found even if the control's own
        // number has changed since.
        for (auto it = m_byNumber.begin(); it != m_byNumber.end(); ++it) {
            if (it->second == ctrl) {
                m_byNumber.erase(it);
                break;
            }
        }
        return;
    }
    std::int32_t n = ctrl->mlGetNumber();
    // An unnumbered control gets one more than the largest number in use: with 1, 2 and 7
    // registered it becomes 8, and gaps are not refilled.
    if (n <= 0 && !m_byNumber.empty()) {
        std::int32_t largest = 0;
        bool first = true;
        for (const auto &[key, registered] : m_byNumber) {
            if (first || registered->mlGetNumber() > largest)
                largest = registered->mlGetNumber();
            first = false;
        }
        n = largest + 1;
        ctrl->mvSetNumber(n);
    }
    // The first control registered gets a fixed number if it is a tab (1) or a frame (2),
    // replacing one it already had; other types keep theirs.
    if (m_byNumber.empty()) {
        if (ctrl->mlType == kCtrlTab)
            n = 1;
        else if (ctrl->mlType == kCtrlFrame)
            n = 2;
        ctrl->mvSetNumber(n);
    }
    // Does not replace an entry: if the number is taken, the earlier control stays in the map.
    m_byNumber.emplace(n, ctrl);
}

void CFormwrightDoc::mvRestoreNumbers(const std::map<CardCtrl *, std::int32_t> &numbers)
{
    // Both maps are built before anything is changed, so a clash can return early. With A=1 and
    // B=2, asking for A=5 gives A=5, B=2; asking only for A=2 clashes with B and leaves all as it
    // was.
    std::map<std::int32_t, std::int32_t> renumbered; // number now -> number again
    std::map<std::int32_t, CardCtrl *> byNumber;
    for (const auto &[number, ctrl] : m_byNumber) {
        const auto it = numbers.find(ctrl);
        const std::int32_t again = it != numbers.end() && it->second > 0 ? it->second : number;
        if (!byNumber.emplace(again, ctrl).second)
            return;
        renumbered[number] = again;
    }
    const auto renumber = [&renumbered](std::int32_t number) {
        const auto it = renumbered.find(number);
        return it == renumbered.end() ? number : it->second;
    };
    for (const auto &[again, ctrl] : byNumber)
        ctrl->mvSetNumber(again);
    m_byNumber = std::move(byNumber);
    // Filled as a new map because rekeying in place could overwrite a record when two numbers
    // swap. Numbers no registered control had pass through unchanged.
    std::map<std::int32_t, WebCardCtrlInfoStruct> web;
    for (const auto &[number, record] : m_webInfo) {
        WebCardCtrlInfoStruct r = record;
        r.mlControl = renumber(record.mlControl);
        r.mlFrameID = renumber(record.mlFrameID);
        web[renumber(number)] = r;
    }
    m_webInfo = std::move(web);
}

CardCtrl *CFormwrightDoc::mpoFindCtrl(std::int32_t number) const
{
    const auto it = m_byNumber.find(number);
    return it == m_byNumber.end() ? nullptr : it->second;
}

int CFormwrightDoc::miGetNextCtrlNumber(std::int32_t type)
{
    // A type seen for the first time starts at zero, so its first number is 1. Deleting controls
    // does not lower the counter.
    int &counter = m_nameCounters[type];
    return ++counter;
}

int CFormwrightDoc::miCountControls() const
{
    int count = 0;
    for (const CardCtrl *ctrl : m_controls)
        count += ctrl->miCountControls();
    return count;
}

void CFormwrightDoc::mvCollectVariableNames(std::map<QString, int> &levels) const
{
    for (const CardCtrl *ctrl : m_controls)
        ctrl->mvCollectVariableNames(levels);
}

void CFormwrightDoc::mvCollectVariableIDs(std::map<std::int32_t, int> &ids) const
{
    for (const CardCtrl *ctrl : m_controls)
        ctrl->mvCollectVariableIDs(ids);
}

void CFormwrightDoc::mvUpdateCommands(int change)
{
    for (CardCtrl *ctrl : m_controls)
        ctrl->mvUpdateCommands(change);
}

void CFormwrightDoc::mvDeleteControls()
{
    // The map goes first so that it never points to deleted controls, and each control leaves the
    // list before its delete.
    m_byNumber.clear();
    while (!m_controls.empty()) {
        CardCtrl *ctrl = m_controls.front();
        m_controls.erase(m_controls.begin());
        delete ctrl;
    }
}

void CFormwrightDoc::mvSetCardName(const QString &name)
{
    const QString trimmed = name.trimmed();
    m_card.mvSetName(trimmed);
    SetModifiedFlag(true);
    QString title = trimmed;
    // Only the title falls back to the undo title or the placeholder; the card itself keeps the
    // empty name.
    if (title.isEmpty())
        title = moGetLastUndoTitle();
    if (title.isEmpty())
        title = TSS_internal(200, QStringLiteral("TS"), QString(), QStringLiteral("Unnamed Card"));
    mvSetPathName(title);
}

void CFormwrightDoc::mvSetCardType(CardType type)
{
    if (m_card.meGetType() == CardType_Folder && type != CardType_Folder)
        mvSetExtensions(QString());
    m_card.mvSetType(type);
    SetModifiedFlag(true);
}

void CFormwrightDoc::mvSetExtensions(const QString &text)
{
    m_extensions.clear();
    // ";" separates the extensions; a "," or a blank typed between two is
    // taken as one too ("dwg,pdf" is two extensions, not one).
    for (const QString &piece : text.split(QRegularExpression(QStringLiteral("[;,\\s]+")), Qt::SkipEmptyParts)) {
        const QString item = piece.trimmed();
        if (!item.isEmpty())
            m_extensions.append(item);
    }
    m_card.mvSetExtensions(m_extensions);
    SetModifiedFlag(true);
}

QString CFormwrightDoc::moGetExtensions() const { return m_extensions.join(QLatin1Char(';')); }

void CFormwrightDoc::mvSyncFromCard(const QStringList &extensions)
{
    m_pathName = m_card.moGetName();
    m_title = m_pathName;
    if (&extensions != &m_extensions)
        m_extensions = extensions;
}

bool CFormwrightDoc::mbInitNewCard(const QString &name, CardType type)
{
    mvSetCardName(name);
    mvSetCardType(type);
    long userId = 0;
    if (type == CardType_Search && gpoGetDb() && gpoGetDb()->mbGetLoggedInUsersID(userId) && userId != 0) {
        Lst<long> &users = moInfo().moUserIDs;
        // OnNewDocument may already have added this user, so the list is checked to avoid a
        // duplicate.
        if (!users.Find(userId))
            users.AddTail(userId);
    }
    return true;
}

bool CFormwrightDoc::mbIsItemSearchCard() const
{
    return m_card.meGetType() == CardType_Search
        && (m_card.moInfo().mlResultType == 3 || m_card.moInfo().mlResultType == 4);
}

void CFormwrightDoc::mvTouchDesignDate()
{
    m_designTouched = true;
    m_designTime = QDateTime::currentSecsSinceEpoch();
}

std::int64_t CFormwrightDoc::moGetDesignDate() const
{
    if (m_designTouched)
        return m_designTime;
    const double ole = m_card.moInfo().mdDesignDate;
    // Rejects NaN, infinity and out-of-range values before the cast to an integer; 2958465 days
    // after 1899-12-30 is 9999-12-31.
    if (!std::isfinite(ole) || std::fabs(ole) > 2958465.0)
        return 0;
    double whole = 0;
    // The whole part counts days and the fraction is the time of day: 2.75 gives 1900-01-01 at
    // 18:00. An unset 0 falls in 1899 and so yields 0.
    const double fraction = std::fabs(std::modf(ole, &whole));
    const QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    if (!date.isValid() || date.year() < 1900)
        return 0;
    // Capped because a fraction just below 1 can round to 86400, which QTime would wrap to
    // midnight of the same day.
    const int seconds = std::min(86399, int(std::llround(fraction * 86400.0)));
    // Local time; dates from 1900 to 1969 give negative values.
    return QDateTime(date, QTime(0, 0).addSecs(seconds)).toSecsSinceEpoch();
}

// The pointer refers into the map, so it must not be kept across mvRestoreNumbers, which replaces
// the map.
const WebCardCtrlInfoStruct *CFormwrightDoc::mpGetWebCardCtrlInfo(std::int32_t number) const
{
    const auto it = m_webInfo.find(number);
    return it == m_webInfo.end() ? nullptr : &it->second;
}

void CFormwrightDoc::mvSetWebCardCtrlInfo(const WebCardCtrlInfoStruct *info)
{
    if (!info)
        return;
    // An existing record is updated in place, so pointers to it stay valid.
    auto [it, inserted] = m_webInfo.emplace(info->mlControl, *info);
    if (!inserted) {
        it->second.mlPosition = info->mlPosition;
        it->second.mlFrameID = info->mlFrameID;
        it->second.mlFlatIndex = info->mlFlatIndex;
        it->second.moLabel = info->moLabel;
    }
}
