/*
 * Provides the options, texts and assignment rows of the three folder option kinds. The free
 * functions choose the options by kind and folder type and look up their texts, with built-in
 * English passed along as the fallback. The assignment row builds its option rows from them, tells
 * its base which bits to count, and forwards changes to the edited item together with its kind.
 * The three small subclasses at the end just fix that kind.
 */
#include "modules/users/optionrows.h"

#include "modules/users/pxcommon.h"
#include "modules/users/ugitem.h"

#include "outside/querion/spumrecords.h"
#include "shared/ui/vlistctrl.h"

namespace optionrows {

namespace {

// One entry per kind, found by the value of FolderOptionKind, so the table must keep the order of
// the enum.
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

// The option matters for the cache alone, where 1 gives the login text and any other value the
// logout text.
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

// A cache folder of type 2 lists {1} and one of any other type {1, 2}; the exclusions list {1}
// whatever the type.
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
    // A lookup that comes back as "?" is turned into an empty description, so the question mark is
    // not shown as if it were text. Names are not filtered this way.
    return text == QLatin1String("?") ? QString() : text;
}

} // namespace optionrows

using namespace optionrows;

// --- FolderOptionAssignmentRow ------------------------------------------------

FolderOptionAssignmentRow::FolderOptionAssignmentRow(FolderOptionKind kind, const QString &rootText,
                                                     SpUmFolderValue *record, const QList<UgItem *> &items,
                                                     const QString &folderText)
    : FolderValueAssignmentRow(rootText, items, folderText)
    , m_kind(kind)
{
    // Added in the body, not through the base constructor: m_kind is set by now, and a virtual
    // call to countedBits reaches the override of this class. The record may be null here.
    mvAddRecord(record);
}

// The lists are static because a reference is returned; a local list would be gone by the time the
// caller reads it.
const QList<std::uint64_t> &FolderOptionAssignmentRow::countedBits() const
{
    // The cache counts two options, the exclusions one.
    static const QList<std::uint64_t> cache {1, 2};
    static const QList<std::uint64_t> exclusion {1};
    return m_kind == FolderOptionKind::Cache ? cache : exclusion;
}

// The masks are narrowed from 64 to 32 bits, which loses nothing for options 1 and 2 but would
// drop any bit from the 33rd upwards.
void FolderOptionAssignmentRow::mvApply(UgItem &item, std::uint64_t set, std::uint64_t clear, long folder,
                                        const QString &path)
{
    item.mvSetFolderOpts(m_kind, std::uint32_t(set), std::uint32_t(clear), folder, path);
}

void FolderOptionAssignmentRow::mvDeleteFrom(UgItem &item, long folder)
{
    item.mvDeleteFolderOptAssignment(m_kind, folder);
}

// Appends without clearing the list, so a caller that refills it has to empty it first. Each
// option row is given this assignment row as its owner.
void FolderOptionAssignmentRow::mvAddOptsToList(VListCtrl &list, long folderType)
{
    for (std::uint32_t option : options(m_kind, folderType))
        list.mvAddItem(new FolderOptRow(this, option, gsOptionName(m_kind, option)));
}

// Ties the record type to the kind, so a branch record cannot be paired with another kind by
// mistake; the two constructors below do the same for theirs.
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
