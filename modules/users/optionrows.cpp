#include "modules/users/optionrows.h"

#include "modules/users/pxcommon.h"
#include "modules/users/ugitem.h"

#include "outside/querion/spumrecords.h"
#include "shared/infra/softassert.h"
#include "shared/ui/vlistctrl.h"

namespace optionrows {

namespace {

struct KindTexts
{
    const char *names;
    const char *descriptions;
};

// The sections of the names and descriptions ("FolderCacheOptionssDesc" is
// spelled so in the language files).
const KindTexts kTexts[] = {
    {"BranchOptions", "BranchOptionsDesc"},
    {"CopyTreeOptions", "CopyTreeOptionsDesc"},
    {"FolderCacheOptions", "FolderCacheOptionssDesc"},
};

QString englishName(FolderOptionKind kind, std::uint32_t option)
{
    switch (kind) {
    case FolderOptionKind::Branch:
        return QStringLiteral("Exclude from branch");
    case FolderOptionKind::CopyTree:
        return QStringLiteral("Exclude from copy tree");
    case FolderOptionKind::Cache:
        return option == 1 ? QStringLiteral("Download the local content automatically at login")
                           : QStringLiteral("Clear the local content automatically at logout");
    }
    return QString();
}

QString englishDescription(FolderOptionKind kind, std::uint32_t option)
{
    switch (kind) {
    case FolderOptionKind::Branch:
        return QStringLiteral("The folder and its files are left out when a branch is made.");
    case FolderOptionKind::CopyTree:
        return QStringLiteral("The folder and its files are left out when a folder tree is copied.");
    case FolderOptionKind::Cache:
        return option == 1 ? QStringLiteral("The files of the folder are fetched into the local view when the user "
                                            "logs in.")
                           : QStringLiteral("The local copies of the folder's files are removed when the user logs "
                                            "out.");
    }
    return QString();
}

} // namespace

QList<std::uint32_t> options(FolderOptionKind kind, long folderType)
{
    if (kind == FolderOptionKind::Cache && folderType != 2)
        return {1, 2};
    return {1};
}

QString gsOptionName(FolderOptionKind kind, std::uint32_t option)
{
    return peoplex::sectionText(QString::fromLatin1(kTexts[int(kind)].names), option, englishName(kind, option));
}

QString gsOptionDescription(FolderOptionKind kind, std::uint32_t option)
{
    const QString text = peoplex::sectionText(QString::fromLatin1(kTexts[int(kind)].descriptions), option,
                                              englishDescription(kind, option));
    return text == QLatin1String("?") ? QString() : text;
}

} // namespace optionrows

using namespace optionrows;

namespace {

// The options a kind counts (the cache two, the exclusions one).
QList<std::uint32_t> countedOptions(FolderOptionKind kind)
{
    return kind == FolderOptionKind::Cache ? QList<std::uint32_t> {1, 2} : QList<std::uint32_t> {1};
}

} // namespace

// --- FolderOptionAssignmentRow ------------------------------------------------

FolderOptionAssignmentRow::FolderOptionAssignmentRow(FolderOptionKind kind, const QString &rootText,
                                                     SpUmFolderValue *record, const QList<UgItem *> &items,
                                                     const QString &folderText)
    : m_kind(kind)
    , m_items(items)
    , m_root(rootText)
{
    setShown(true);
    while (m_root.endsWith(QLatin1Char('\\')))
        m_root.chop(1);
    mvAddAssignment(record);
    if (folderText.contains(QLatin1String("<items>")))
        m_type = 2;
}

FolderOptionAssignmentRow::~FolderOptionAssignmentRow()
{
    for (SpUmFolderValue *record : std::as_const(m_records))
        record->Release();
}

void FolderOptionAssignmentRow::mvGetText(int, QString &text, int length)
{
    if (m_records.isEmpty()) {
        text.clear();
        return;
    }
    text = QString(m_root + QString(m_records.first()->moGetPath())).left(qMax(0, length - 1));
    text.chop(1); // the path's trailing backslash
}

int FolderOptionAssignmentRow::miGetImage(int) { return miGetImage(); }

int FolderOptionAssignmentRow::miGetImage()
{
    if (m_records.isEmpty())
        return 4;
    if (m_records.first()->mlGetFolderID() == 1)
        return 18;
    return m_type == 2 ? 19 : 4;
}

void FolderOptionAssignmentRow::mvAddOptsToList(VListCtrl &list, long folderType)
{
    for (std::uint32_t option : options(m_kind, folderType))
        list.mvAddItem(new FolderOptRow(this, option, gsOptionName(m_kind, option)));
}

CheckState FolderOptionAssignmentRow::meGetOptsState(std::uint32_t option) const
{
    const int count = m_counts.value(option, 0);
    if (count == 0)
        return CheckState_NotGranted;
    return count == m_items.size() ? CheckState_Granted : CheckState_Mixed;
}

void FolderOptionAssignmentRow::mvSetOptsState(std::uint32_t option, bool on)
{
    HS_ASSERT(!m_records.isEmpty(), return );
    const int all = int(m_items.size());
    m_counts[option] = on ? all : 0;
    std::uint32_t set = 0;
    std::uint32_t clear = 0;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
        if (it.value() == all)
            set |= it.key();
        else if (it.value() == 0)
            clear |= it.key();
    }
    const long folder = m_records.first()->mlGetFolderID();
    const QString path = m_records.first()->moGetPath();
    for (UgItem *item : std::as_const(m_items))
        item->mvSetFolderOpts(m_kind, set, clear, folder, path);
}

void FolderOptionAssignmentRow::mvAddAssignment(SpUmFolderValue *record)
{
    if (!record)
        return;
    record->AddRef();
    m_records.append(record);
    const std::uint32_t value = std::uint32_t(record->mllGetValue());
    for (std::uint32_t option : countedOptions(m_kind)) {
        if (value & option)
            ++m_counts[option];
    }
}

void FolderOptionAssignmentRow::mvDelete()
{
    HS_ASSERT(!m_records.isEmpty(), return );
    const long folder = m_records.first()->mlGetFolderID();
    for (UgItem *item : std::as_const(m_items))
        item->mvDeleteFolderOptAssignment(m_kind, folder);
}

long FolderOptionAssignmentRow::mlGetFolderID() const
{
    return m_records.isEmpty() ? 0 : m_records.first()->mlGetFolderID();
}

const QStringList &FolderOptionAssignmentRow::moGetAllFolderPaths(const QString &prefix)
{
    if (m_pathsBuilt || m_records.isEmpty())
        return m_paths;
    m_pathsBuilt = true;
    QString path = prefix + QString(m_records.first()->moGetPath());
    for (;;) {
        const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
        if (cut <= 0 || cut == path.indexOf(QLatin1Char('\\')))
            break;
        path.truncate(cut);
        if (!path.isEmpty())
            m_paths.append(path);
    }
    return m_paths;
}

FolderBranchAssignmentRow::FolderBranchAssignmentRow(const QString &rootText, SpUmFolderBranchOpt *record,
                                                     const QList<UgItem *> &items, const QString &folderText)
    : FolderOptionAssignmentRow(FolderOptionKind::Branch, rootText, record, items, folderText)
{}

FolderCopyTreeAssignmentRow::FolderCopyTreeAssignmentRow(const QString &rootText, SpUmFolderCopyTreeOpt *record,
                                                         const QList<UgItem *> &items, const QString &folderText)
    : FolderOptionAssignmentRow(FolderOptionKind::CopyTree, rootText, record, items, folderText)
{}

FolderCacheAssignmentRow::FolderCacheAssignmentRow(const QString &rootText, SpUmFolderCacheOpt *record,
                                                   const QList<UgItem *> &items, const QString &folderText)
    : FolderOptionAssignmentRow(FolderOptionKind::Cache, rootText, record, items, folderText)
{}

// --- FolderOptRow -------------------------------------------------------------

FolderOptRow::FolderOptRow(FolderOptionAssignmentRow *owner, std::uint32_t option, const QString &text)
    : m_owner(owner)
    , m_option(option)
    , m_text(text)
{
    setShown(true);
}

FolderOptRow::~FolderOptRow()
{
    mbRemovePopUpDialog();
    delete m_popup;
}

void FolderOptRow::mvGetText(int column, QString &text, int length)
{
    text = column == 0 ? m_text.left(qMax(0, length - 1)) : QString();
}

int FolderOptRow::miGetImage(int column)
{
    if (column == 0)
        return miGetImage();
    return m_inherited ? rightsrows::imgGroups : rightsrows::imgEmpty;
}

int FolderOptRow::miGetImage() { return rightsrows::checkImage(m_owner->meGetOptsState(m_option)); }

bool FolderOptRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    return mbOnCheckInput(bits, point, item, column, list);
}

void FolderOptRow::mvSetCheck(int column, int state)
{
    if (column <= 0)
        m_owner->mvSetOptsState(m_option, state != 0);
}

int FolderOptRow::miGetCheck(int) { return m_owner->meGetOptsState(m_option); }

bool FolderOptRow::mbOnMouseMoveImpl(int, int column, QRect &iconRect, unsigned, QPoint &, VListCtrl *list)
{
    return mbShowInhDialog(false, column, iconRect, list);
}

bool FolderOptRow::mbOnMouseHoverImpl(int, int column, QRect &iconRect, unsigned, QPoint &, VListCtrl *list)
{
    return mbShowInhDialog(true, column, iconRect, list);
}

void FolderOptRow::moSetUserData()
{
    m_popupData.moTitle = m_text;
    m_popupData.moGroups = m_groups;
}

bool FolderOptRow::mbShowInhDialog(bool show, int column, QRect &iconRect, VListCtrl *list)
{
    if (column != 1 || !m_inherited)
        return false;
    if (!m_popup) {
        if (!list)
            return true;
        m_popup = new rightsrows::InhPopup(list->viewport());
    }
    if (show) {
        moSetUserData();
        m_popup->mvShow(m_popupData, iconRect);
    } else {
        m_popup->mvClose();
    }
    return true;
}

bool FolderOptRow::mbRemovePopUpDialog()
{
    if (!m_popup)
        return false;
    m_popup->mvClose();
    return true;
}
