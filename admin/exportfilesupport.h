#pragma once
// What the shell asks of the export-file documents: the import dialog, a new
// empty export file, opening an export file and showing a module file that a
// module extracts into export data. The export-file documents implement it
// and the program hands them to the main frame.

#include <QString>

class QWidget;

class ExportFileSupport
{
public:
    virtual ~ExportFileSupport() = default;

    // The import dialog (command 137), owned by `owner`.
    virtual void mvImport(QWidget *owner) = 0;
    // A new, empty, visible export file (command 138); false when none was made.
    virtual bool mbNewExportFile() = 0;
    // Opens an export file in a visible view; false when it cannot be opened.
    virtual bool mbOpenExportFile(const QString &path) = 0;
    // Lets the module that registered the file's extension extract it into a
    // new export-file view; false when no module extracted it.
    virtual bool mbShowExtractedFile(const QString &path) = 0;
    // Whether the child window `frame` shows an export file: Save and Save
    // As are then always enabled and act on that file.
    virtual bool mbShowsExportFile(const QWidget *frame) const
    {
        (void)frame;
        return false;
    }
    // Saves the export file shown in `frame`: to its own path (asking one
    // when it has none) or, with `askPath`, to a path the user chooses.
    // False when `frame` shows no export file.
    virtual bool mbSaveExportFile(const QWidget *frame, bool askPath)
    {
        (void)frame;
        (void)askPath;
        return false;
    }
};
