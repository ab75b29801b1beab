#pragma once
// The export-file data behind every export-file document and drag
// (ExportFileDataImp), the one-item document that receives one exported
// object (ExportFileDataSimp), and the import callback that shows progress in
// the main window's status bar.

#include "admin/exportfile/objectfileimp.h"

#include <functional>

// What the export-file data asks of the document that shows it.
class ExportFileDocHost
{
public:
    virtual ~ExportFileDocHost() = default;
    virtual void mvRefreshViews() = 0;
    virtual void mvSetModifiedFlag(bool modified) = 0;
    // Saves (asking for a path when there is none); false when not saved.
    virtual bool mbDoSave() = 0;
    virtual QString moGetPathName() const = 0;
};

namespace exportfile {

// What the export-file code needs of the program: the item types of the
// loaded modules and the main window's status-bar text. The program sets it
// once it has them; tests set their own and reset it.
struct Environment
{
    const ObjectFileTypeTable *types = nullptr;
    std::function<void(const QString &)> statusText;
    // The folder giMessageBox is bound from (the program's own folder).
    QString programFolder;
};
Environment &environment();
// The table of the environment (an empty one when none is set).
const ObjectFileTypeTable &types();
void showStatusText(const QString &text);

} // namespace exportfile

// Shows a progress text followed by each item's name and "..." in the status
// bar; clears the status bar when destroyed.
class ImportCallback : public ImportUICallback
{
public:
    ImportCallback() = default;
    ~ImportCallback() override;
    ImportCallback(const ImportCallback &) = delete;
    ImportCallback &operator=(const ImportCallback &) = delete;
    // Keeps the text ("Importing" when empty), shows it followed by "..."
    // and appends a space for the item messages.
    void mvStart(const QString &text);
    bool mbOnItem(ObjectFileItem *item) override;
    QString m_progressText;
};

class ExportFileDataImp : public ExportFileDocument, public ObjectFileImpCallback
{
public:
    // An empty text means "Importing". Shows the text followed by "..." in
    // the status bar.
    explicit ExportFileDataImp(const QString &progressText = QString());
    ~ExportFileDataImp() override;

    // ExportFileDocument
    bool mbSave() override;
    void mvSetModified() override;
    HRESULT mhAddItem(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhRemoveItem(const QString &name, ObjectFileItemTypeID kind) override;
    int miReserved() override { return 0; }
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID kind) override;
    ObjectFileItem *mpoGetNextItem(std::intptr_t &position) override;
    // Writes the file (create); shows "Error writing file." and answers
    // false on any file error.
    bool mbSaveAs(const QString &path);

    // ObjectFileImpCallback
    void mvOnObjectFileChanged() override;

    ObjectFileImp *mpoGetObjectFile() const { return m_file.get(); }
    // Makes the object file the data's (counted) with this data as its callback.
    void mvSetObjectFile(ObjectFileImp *file);
    void mvSetDocument(ExportFileDocHost *document) { m_document = document; }
    ExportFileDocHost *mpoGetDocument() const { return m_document; }
    QString moGetPath() const { return m_path; }
    void mvSetPath(const QString &path) { m_path = path; }
    ImportUICallback *mpoGetCallback() const { return m_pCallback; }

private:
    RefPtr<ObjectFileImp> m_file;
    ExportFileDocHost *m_document = nullptr; // not owned
    QString m_path;
    ImportCallback m_callback;
    ImportUICallback *m_pCallback = &m_callback;
};

// A one-item document: keeps the last item added to it.
class ExportFileDataSimp : public ExportFileDocument
{
public:
    bool mbSave() override { return true; }
    void mvSetModified() override {}
    HRESULT mhAddItem(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhRemoveItem(const QString &, ObjectFileItemTypeID) override;
    int miReserved() override { return 0; }
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
    ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }

    ObjectFileItem *mpoGetItem() const { return m_item.get(); }

private:
    RefPtr<ObjectFileItem> m_item;
};
