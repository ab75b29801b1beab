#pragma once
// The export file in memory: one type folder per kind, each holding its
// objects in the order they were added. Adding an object pulls in the
// objects it depends on through the modules' item types; adding one that is
// already there keeps one version; removing one offers to remove the objects
// that depend on it; importing writes every object into a vault through the
// module of its kind, dependencies first.

#include "shared/adminbase/objectfile.h"

#include <QHash>
#include <QSet>

#include <map>
#include <memory>

// Told when the content of an object file changed (the export-file data
// refreshes its document's views).
class ObjectFileImpCallback
{
public:
    virtual ~ObjectFileImpCallback() = default;
    virtual void mvOnObjectFileChanged() = 0;
};

// Told of every object an import walks (not of dependencies written on the
// way); false stops the import as cancelled.
class ImportUICallback
{
public:
    virtual bool mbOnItem(ObjectFileItem *item) = 0;
    virtual ~ImportUICallback() = default;
};

class ObjectFileImp : public ObjectFile
{
public:
    // Import options (a 32-bit value owned by the caller, so answers "to
    // all" last for the rest of the import).
    enum ImportOption : int { ioReplaceAll = 4, ioKeepAll = 8 };
    // The largest kind an import walks.
    static constexpr ObjectFileItemTypeID kLastImportKind = 36;

    class TypeFolder
    {
    public:
        RefPtr<ObjectFileItemType> m_type; // empty when no loaded module handles the kind
        QString m_name;
        QString m_pluralName;
        ObjectFileItemTypeID m_kind = 0;
        QList<RefPtr<ObjectFileItem>> m_items;

        // The index of the item named so (without regard to case), or -1.
        qsizetype miIndexOf(const QString &name) const;
        ObjectFileItem *mpoFind(const QString &name) const;
        void mvAppend(ObjectFileItem *item);
        void mvReplace(qsizetype index, ObjectFileItem *item);
        void mvRemoveAt(qsizetype index);

    private:
        // Lower-case name -> first index. Built at the first look-up (a
        // file read in whole is often never searched), kept up to date by
        // appends from then on, rebuilt after a removal or replacement.
        mutable QHash<QString, qsizetype> m_index;
        mutable bool m_indexValid = false;
    };
    using FolderMap = std::map<ObjectFileItemTypeID, std::unique_ptr<TypeFolder>>;

    explicit ObjectFileImp(ObjectFileImpCallback *callback = nullptr);
    ~ObjectFileImp() override;

    // ObjectFile
    ObjectFileItem *mpoFindItem(const QString &name, ObjectFileItemTypeID kind) override;
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID kind) override;
    ObjectFileItem *mpoGetNextItem(std::intptr_t &position) override;
    void mvAddItems(const QList<ObjectFileItem *> &items, const ObjectFileTypeTable &types, VaultInfo *vault,
                    int options) override;
    // The same; false when an item was not added (the user was told why).
    bool mbAddItems(const QList<ObjectFileItem *> &items, const ObjectFileTypeTable &types, VaultInfo *vault,
                    int options);
    bool mbRemoveItem(ObjectFileItemTypeID kind, const QString &name) override;
    void mvNotifyChanged() override;

    void mvSetCallback(ObjectFileImpCallback *callback) { m_callback = callback; }

    // The folder of a kind, made with the table's type when missing; a folder
    // without a type is given one from the table. Answers only folders with
    // a type; otherwise shows "Unknown object type ..." and answers null.
    TypeFolder *mpoGetAddType(ObjectFileItemTypeID kind, const ObjectFileTypeTable &types);
    // The folder of a kind, or null.
    TypeFolder *mpoGetFolder(ObjectFileItemTypeID kind) const;
    // The folder of a kind, made with the names given when missing (the
    // reader's form: the type, when there is one, supplies the names).
    TypeFolder *mpoGetOrMakeFolder(ObjectFileItemTypeID kind, ObjectFileItemType *type, const QString &name,
                                   const QString &pluralName);
    const FolderMap &folders() const { return m_folders; }
    int miItemCount() const;

    // Merges one item into a folder (options: ofaReplaceDifferent); false
    // when the user or the type refused.
    bool mbMergeItem(TypeFolder &folder, ObjectFileItem *item, int options);
    // Merges another object file into this one (a drop); false at the first
    // refusal, keeping what was merged before.
    bool mbMergeFile(ObjectFileImp &other);

    // Writes every object into the vault, kinds 0 to 36 in order,
    // dependencies first. See the import rules in the source.
    HRESULT mhImportToVault(VaultInfo *vault, int *options, ImportUICallback *callback);
    // The last item whose permission check or import failed (no reference added).
    ObjectFileItem *mpoGetFailedItem() const { return m_failedItem.get(); }
    // The objects of the last import that the vault kept in its own version
    // (the user answered No or No to All), in the order they were met.
    const QList<RefPtr<ObjectFileItem>> &moGetKeptItems() const { return m_keptItems; }
    // The objects of the last import that the vault took under another
    // name (each item's m_importedAs), in the order they were written.
    const QList<RefPtr<ObjectFileItem>> &moGetRenamedItems() const { return m_renamedItems; }
    // The objects the last import wrote into the vault (new or replacing
    // the vault's version), in the order they were written; an import that
    // stops (a cancel, a failure) keeps them in the vault.
    const QList<RefPtr<ObjectFileItem>> &moGetWrittenItems() const { return m_writtenItems; }
    // The objects of the last import that their types refused to store
    // (each item's m_refusal), in the order they were met; the import went
    // on with the others.
    const QList<RefPtr<ObjectFileItem>> &moGetRefusedItems() const { return m_refusedItems; }

private:
    struct ImportState;
    // The walk of mhImportToVault between the types' begin and end.
    HRESULT mhImportWalk(VaultInfo *vault, int *options, ImportUICallback *callback);
    HRESULT mhImportItem(VaultInfo *vault, ObjectFileItem *item, ImportState &state, int *options);
    void mvRemoveFromFolder(ObjectFileItemTypeID kind, const QString &name);

    FolderMap m_folders;
    ObjectFileImpCallback *m_callback = nullptr; // not owned
    RefPtr<ObjectFileItem> m_failedItem;
    QList<RefPtr<ObjectFileItem>> m_keptItems;
    QList<RefPtr<ObjectFileItem>> m_renamedItems;
    QList<RefPtr<ObjectFileItem>> m_writtenItems;
    QList<RefPtr<ObjectFileItem>> m_refusedItems;
};

// The product caption of the import questions: the default value of the
// product key (machine, then user) when it is a non-empty string, else
// "Tarnwick Zef".
QString goProductCaption();
// A dependency that names no object of a file (kind 2, "@(" prefix).
bool gbIsPseudoDependency(const ObjectFileDependency &dependency);
