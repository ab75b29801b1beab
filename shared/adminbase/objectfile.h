#pragma once
// Export files as the modules see them: the kinds of exportable objects
// (ObjectFileItemType, one implementation per module), one exported object
// (ObjectFileItem) with the objects it depends on, and the document a node's
// export writes into (ExportFileDocument). The shell implements the documents
// and the object file; the modules implement the item types.

#include "platform/hresult.h"
#include "platform/hresult_codes.h"
#include "platform/refobj.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

class AdminNode;
class VaultInfo;
class ObjectFile;

// Kind of an exportable object, 0 to 36 (0 users, 1 groups, 2 variables; each
// module owns further numbers).
using ObjectFileItemTypeID = std::int32_t;

// An object that another object needs. A dependency of kind 2 whose name
// begins with "@(" names no object of the file and is skipped.
struct ObjectFileDependency
{
    ObjectFileItemTypeID kind = 0;
    QString name;
};

// One exported object. Two items are the same when name (case-sensitive),
// kind and data bytes are equal.
class ObjectFileItem : public RefObj
{
public:
    ObjectFileItem() = default;
    ~ObjectFileItem() override;

    bool mbIsSame(const ObjectFileItem &other) const;

    bool m_fromFile = false; // read from a file or a drop
    QString m_name;
    ObjectFileItemTypeID m_kind = 0;
    QList<ObjectFileDependency> m_dependencies;
    QByteArray m_data; // the module's data block
    std::int32_t m_version = 5; // 5 for items made in memory
    // Set by an import that stored the object under another name (the
    // vault held one of this name): that name. Empty otherwise.
    QString m_importedAs;
    // Set by an import whose type refused to store the object before it
    // wrote anything of it (the import goes on with the other objects):
    // why. Empty otherwise.
    QString m_refusal;
    // Set by an import that stored the object without some of its parts
    // (a condition on a state no one holds, a membership of a group no one
    // holds): one line naming each. The import's report names them.
    QStringList m_leftOut;
    // Set by an import that stored the object whole but with a part the
    // user has to look at (a link left without a target, a condition that
    // takes none): one line naming each, with what to do. The import's
    // report names them apart from what was left out.
    QStringList m_notes;
};

// Where a node's export writes (AdminNode::mhExport).
class ExportFileDocument : public RefObj
{
public:
    ~ExportFileDocument() override;
    virtual bool mbSave() = 0;
    virtual void mvSetModified() = 0;
    // 0, or E_VONK_CANCELLED_BY_USER when the user cancelled.
    virtual HRESULT mhAddItem(ObjectFileItem *item, VaultInfo *vault) = 0;
    // S_OK when removed, S_FALSE when not.
    virtual HRESULT mhRemoveItem(const QString &name, ObjectFileItemTypeID kind) = 0;
    virtual int miReserved() = 0;
    // Iteration over the items of a kind: a position of 0 means the end.
    virtual std::intptr_t moGetFirstPosition(ObjectFileItemTypeID kind) = 0;
    // The item at the position (no reference added); advances the position.
    virtual ObjectFileItem *mpoGetNextItem(std::intptr_t &position) = 0;
};

// One or several kinds of exportable object, implemented by a module and
// handed out by its gvGetObjectFileTypes export (one reference for the shell).
class ObjectFileItemType : public RefObj
{
public:
    ~ObjectFileItemType() override;
    // Appends every kind the type handles.
    virtual void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) = 0;
    virtual QString moGetName(ObjectFileItemTypeID kind) = 0;
    // Icon of one object of the kind; null when the type has none.
    virtual QIcon mhGetIcon(ObjectFileItemTypeID kind) = 0;
    virtual QString moGetPluralName(ObjectFileItemTypeID kind) = 0;
    // Icon of the kind's folder; null when the type has none.
    virtual QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) = 0;
    // Exports the object of that kind and name from the vault; E_INVALIDARG
    // when the kind is not the type's or the object cannot be given.
    virtual HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                                   ExportFileDocument *doc) = 0;
    // S_OK when the user may import the item, 0x80040203 when he lacks the right.
    virtual HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) = 0;
    virtual HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) = 0;
    // A node showing the item (one reference for the caller); E_NOTIMPL when
    // the kind has none.
    virtual HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *vault, AdminNode **node) = 0;
    // 0 ask the user, 1 replace, 2 keep the existing, 3 merge with mhMerge.
    virtual int meGetImportAction(ObjectFileItem *incoming, ObjectFileItem *existing) = 0;
    virtual HRESULT mhMerge(ObjectFileItem *into, ObjectFileItem *from) = 0;
    virtual bool mbReserved1() = 0;
    virtual int miReserved2() = 0;
    // Writes the item into the vault; options: bit 4 replace all without
    // asking, bit 8 keep all without asking; the type may change them.
    virtual HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *options) = 0;
    // Around one import walk into a vault: mvBeginImport before its first
    // item, mhEndImport after its last (also after a failure or a stop), so
    // that a type may gather its writes and make them at once. By default
    // nothing is gathered.
    virtual void mvBeginImport(VaultInfo *vault) {}
    virtual HRESULT mhEndImport(VaultInfo *vault, int *options) { return S_OK; }
    // The file an import walk takes its items from, before the walk's first
    // mvBeginImport; null after its last mhEndImport. A type may look at the
    // other items of its kinds that the same walk imports. By default it
    // does not.
    virtual void mvSetImportFile(ObjectFile *file) {}
};

// The item types of the loaded modules by kind (kept by the module manager).
using ObjectFileTypeTable = QMap<ObjectFileItemTypeID, ObjectFileItemType *>;

// Options of adding objects to an object file.
enum ObjectFileAddOption : int {
    ofaSkipDependencies = 2, // do not resolve dependencies
    ofaReplaceDifferent = 4, // replace a different version without asking
};

// An export file in memory: its objects grouped in one folder per kind.
class ObjectFile : public RefObj
{
public:
    ~ObjectFile() override;
    // The item of that kind whose name matches without regard to case; null
    // when there is none (no reference added).
    virtual ObjectFileItem *mpoFindItem(const QString &name, ObjectFileItemTypeID kind) = 0;
    // Iteration over the items of a kind: a position of 0 means the end.
    virtual std::intptr_t moGetFirstPosition(ObjectFileItemTypeID kind) = 0;
    // The item at the position (no reference added); advances the position.
    virtual ObjectFileItem *mpoGetNextItem(std::intptr_t &position) = 0;
    // Adds objects and, through the item types, the objects they depend on
    // (exported from the vault when one is given).
    virtual void mvAddItems(const QList<ObjectFileItem *> &items, const ObjectFileTypeTable &types, VaultInfo *vault,
                            int options) = 0;
    // Removes the object and, after the user agreed, its dependents; true
    // when removed.
    virtual bool mbRemoveItem(ObjectFileItemTypeID kind, const QString &name) = 0;
    // Tells the file's owner that the content changed.
    virtual void mvNotifyChanged() = 0;
};
