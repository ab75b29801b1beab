/*
 * Supplies the shared folder page base with whatever differs between the branch, copy-tree and
 * cache pages. The constructor looks up the kind's row in a table, hands the base its control ids
 * and texts, adds the captions and then starts the page. From there the overrides create rows and
 * records, read the matching option list of an agent and decide which folders are listed. All of
 * them go by the kind set at construction, so one class serves the three pages.
 */
#include "modules/users/optionpages.h"

#include "modules/users/pxcommon.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropmodel.h"

#include "outside/querion/spumrecords.h"
#include "outside/wordhall/controlid.h"
#include "shared/ui/vlistctrl.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace peoplex;

namespace {

// The control ids and texts of the three pages.
struct PageSpec
{
    int tabs, tree, folders, options, add, remove, caption0, caption1;
    std::uint32_t tab0, tab1;
    const char *tab0English;
    const char *tab1English;
    const char *caption0English;
    // Null when the kind has a single caption; the page then creates no second label.
    const char *caption1English;
    std::uint32_t pickerTitle, pickerPrompt;
    const char *pickerTitleEnglish;
    const char *pickerPromptEnglish;
};

// Indexed by the value of FolderOptionKind, so the rows must stay in the order Branch, CopyTree,
// Cache. The values are positional too: an id added in the middle of PageSpec shifts the ones
// after it.
const PageSpec kPages[] = {
    {4123, 4127, 4126, 4124, 4128, 4129, 4125, 4130, 206, 207, "Exclude Folders", "Excluded Folders",
     "Select folders to exclude from branches", "List of folders excluded from branches", 208, 209,
     "Add Branch Assignment", "Select folder to exclude from branches:"},
    {4105, 4107, 4106, 4008, 4112, 4113, 4110, 4111, 206, 207, "Exclude Folders", "Excluded Folders",
     "Select folders to exclude from copy tree", "List of folders excluded from copy tree", 208, 209,
     "Add Copy Tree Assignment", "Select folder to exclude from copy tree:"},
    {4100, 4101, 4008, 4011, 4056, 4103, 4104, 4104, 199, 200, "Cache Options per Folder", "Assigned Cache Options",
     "These settings tell if the local content of a folder should be downloaded automatically during login "
     "and/or cleared automatically during logout.",
     nullptr, 204, 32, "Add Cache Assignment", "Select folder to add Cache option in:"},
};

const PageSpec &spec(FolderOptionKind kind) { return kPages[int(kind)]; }

FolderValuePage::Controls controlsOf(FolderOptionKind kind, bool owner)
{
    const PageSpec &s = spec(kind);
    // The cache page alone passes an extra caption id and text; the exclusion pages pass 0 and an
    // empty string in their place.
    const bool cache = kind == FolderOptionKind::Cache;
    return {s.tabs,
            s.tree,
            s.folders,
            s.options,
            s.add,
            s.remove,
            cache ? 4102 : 0,
            text(s.tab0, QString::fromLatin1(s.tab0English)),
            text(s.tab1, QString::fromLatin1(s.tab1English)),
            cache ? QStringLiteral("Cache Options:") : QString(),
            text(s.pickerTitle, QString::fromLatin1(s.pickerTitleEnglish)),
            text(s.pickerPrompt, QString::fromLatin1(s.pickerPromptEnglish)),
            owner,
            true};
}

} // namespace

// The base is built before m_kind is set, so the controls are derived from the kind parameter. A
// null owner, as in the group dialog, turns the owner flag in the controls off.
FolderOptionsPage::FolderOptionsPage(FolderOptionKind kind, ItemPropModel &model, UserPropDlg *owner, QWidget *parent)
    : FolderValuePage(controlsOf(kind, owner != nullptr), model, owner, parent)
    , m_kind(kind)
{
    const PageSpec &s = spec(kind);
    // The captions between the tabs and the tree.
    m_caption0 = withId(new QLabel(QString::fromLatin1(s.caption0English), this), s.caption0);
    m_caption0->setWordWrap(true);
    pageLayout()->insertWidget(1, m_caption0);
    if (s.caption1English) {
        m_caption1 = withId(new QLabel(QString::fromLatin1(s.caption1English), this), s.caption1);
        m_caption1->setWordWrap(true);
        pageLayout()->insertWidget(2, m_caption1);
    }
    // The options are one or two rows.
    pageLayout()->setStretchFactor(optionList(), 0);
    optionList()->setMaximumHeight(80);
    // Comes last because virtual calls made during the base constructor would not reach the
    // overrides of this class, and because m_kind and the captions are set by now.
    mvStart();
}

FolderValueAssignmentRow *FolderOptionsPage::newRow(const QString &root, SpUmFolderValue *record,
                                                    const QString &folderText) const
{
    return new FolderOptionAssignmentRow(m_kind, root, record, m_model.items(), folderText);
}

SpUmFolderValue *FolderOptionsPage::newRecord(long folderId, std::int64_t value, const QString &path) const
{
    return new SpUmFolderValue(folderId, value, path);
}

// The pointers are taken with get(), which passes on no ownership; the caller must not delete
// them.
QList<SpUmFolderValue *> FolderOptionsPage::records(SpUmAgent &agent) const
{
    QList<SpUmFolderValue *> out;
    switch (m_kind) {
    case FolderOptionKind::Branch:
        for (const auto &r : agent.moGetFolderBranchOptions())
            out.append(r.get());
        break;
    case FolderOptionKind::CopyTree:
        for (const auto &r : agent.moGetFolderCopyTreeOptions())
            out.append(r.get());
        break;
    case FolderOptionKind::Cache:
        for (const auto &r : agent.moGetFolderCacheOptions())
            out.append(r.get());
        break;
    }
    return out;
}

std::uint64_t FolderOptionsPage::valueInFolder(UgItem &item, const QList<long> &folderIds) const
{
    return item.meGetOptsForFolder(m_kind, folderIds);
}

// The cast holds because newRow creates every row of this page as a FolderOptionAssignmentRow. The
// folder type decides the number of rows: a cache page adds one option for type 2 and two for
// other types.
void FolderOptionsPage::addValueRows(FolderValueAssignmentRow &row)
{
    static_cast<FolderOptionAssignmentRow &>(row).mvAddOptsToList(*optionList(), row.meGetFolderType());
}

const QList<std::uint64_t> &FolderOptionsPage::markedBits() const
{
    static const QList<std::uint64_t> bits {1, 2};
    return bits;
}

// A branch record with value 0 is skipped, while a cache record with value 0 is listed, since a
// cache setting without options is still a setting of its own.
bool FolderOptionsPage::listsRecord(const SpUmFolderValue &record) const
{
    // The exclusions list only folders whose setting holds an option; the
    // cache page lists every setting.
    return m_kind == FolderOptionKind::Cache || record.mllGetValue() != 0;
}

void FolderOptionsPage::startAssignment(FolderValueAssignmentRow &row)
{
    // The exclusions start set for the whole selection; the cache starts
    // with a setting of no options.
    row.mvSetRightState(1, m_kind != FolderOptionKind::Cache);
}

// With a single caption nothing is switched, so the cache caption stays visible on both tabs.
void FolderOptionsPage::tabShown(int tab)
{
    if (!m_caption1)
        return;
    m_caption0->setVisible(tab == 0);
    m_caption1->setVisible(tab == 1);
}

FolderOptionAssignmentRow *FolderOptionsPage::mpoAssignedRow(long folderId) const
{
    return static_cast<FolderOptionAssignmentRow *>(mpoAssignedValueRow(folderId));
}
