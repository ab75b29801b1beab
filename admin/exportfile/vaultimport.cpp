/*
 * Runs imports of export files into the vault and turns their outcome into the text shown to the
 * user. mbImportFiles and mhImportObjectFile call mhImportToVault, which returns a result code;
 * the text functions then read what the ObjectFileImp recorded: its failed item and its lists of
 * kept, renamed, written and refused items. So the texts must be built after the import and while
 * the file object still exists. An empty string means there is nothing to tell, and the callers
 * test for it to skip a part or to fall back to another wording.
 */
#include "admin/exportfile/vaultimport.h"

#include "admin/exportfile/exportfiledata.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"

namespace vaultimport {

namespace {

// The file argument goes to TSS_internal as the section, ahead of the English default; calls that
// leave it out pass an empty section.
QString tss(std::uint32_t id, const QString &english, const QString &file = QString())
{
    return TSS_internal(id, QStringLiteral("TS"), file, english);
}

} // namespace

// The callers also use the empty result as a signal: when no item or folder is known, they fall
// back to the general failure text with the cause.
QString moGetPermissionText(ObjectFileImp *file, const QString *path)
{
    ObjectFileItem *item = file ? file->mpoGetFailedItem() : nullptr;
    if (!item)
        return QString();
    ObjectFileImp::TypeFolder *folder = file->mpoGetFolder(item->m_kind);
    if (!folder)
        return QString();
    // The pointer, not the content of the path, picks the wording: an empty path behind a valid
    // pointer still gives the text that names a file. The arguments must stay in the order of the
    // placeholders, with the folder name given twice because the text names the type twice.
    if (path)
        return hs::format(
            tss(59,
                QStringLiteral("Failed to import '%s' (%s) from the file '%s'\nsince you do not have permission to "
                               "import objects of type '%s'.\n\nPlease ask your system administrator to grant you "
                               "permission\nif you feel that you should be able to do this.")),
            item->m_name, folder->m_name, *path, folder->m_name);
    return hs::format(tss(60,
                          QStringLiteral("Failed to import '%s' (%s) since you do not have permission to\nimport "
                                         "objects of type '%s'.\n\nPlease ask your system administrator to grant "
                                         "you permission\nif you feel that you should be able to do this.")),
                      item->m_name, folder->m_name, folder->m_name);
}

// The path matters only for the heading. An item "Plan" in a folder "Layout" becomes the line
// "Plan (Layout)" in either case.
QString moGetKeptText(ObjectFileImp *file, const QString &path)
{
    if (!file || file->moGetKeptItems().isEmpty())
        return QString();
    // An open file (dropped or named on the command line) is reported
    // without its path.
    QString text = path.isEmpty()
        ? QStringLiteral("These objects were not imported; the file vault keeps its own version:")
        : hs::format(QStringLiteral("These objects from the file '%s' were not imported; the file vault keeps its "
                                    "own version:"),
                     path);
    for (const RefPtr<ObjectFileItem> &item : file->moGetKeptItems()) {
        ObjectFileImp::TypeFolder *folder = file->mpoGetFolder(item->m_kind);
        text += QLatin1Char('\n') + item->m_name;
        // An item whose kind has no folder, or whose folder has no name, is listed by its name
        // alone, so no empty brackets appear.
        if (folder && !folder->m_name.isEmpty())
            text += QStringLiteral(" (") + folder->m_name + QLatin1Char(')');
    }
    return text;
}

QString moGetRenamedText(ObjectFileImp *file)
{
    if (!file || file->moGetRenamedItems().isEmpty())
        return QString();
    QString text = QStringLiteral("These objects were imported under a new name, since the vault holds an object of "
                                  "their name:");
    // The name from the file comes first and the name in the vault last: "Plan" of the kind
    // "Layout", stored as "Plan 2", gives 'Plan' (Layout) as 'Plan 2'.
    for (const RefPtr<ObjectFileItem> &item : file->moGetRenamedItems()) {
        ObjectFileImp::TypeFolder *folder = file->mpoGetFolder(item->m_kind);
        text += QStringLiteral("\n'") + item->m_name + QLatin1Char('\'');
        if (folder && !folder->m_name.isEmpty())
            text += QStringLiteral(" (") + folder->m_name + QLatin1Char(')');
        text += QStringLiteral(" as '") + item->m_importedAs + QLatin1Char('\'');
    }
    return text;
}

// Used for failed imports only, since the heading speaks of an import that stopped;
// moGetCompletedText leaves this list out.
QString moGetWrittenText(ObjectFileImp *file)
{
    if (!file || file->moGetWrittenItems().isEmpty())
        return QString();
    // What an import that stopped (a cancel, a failure) already changed:
    // those objects stay in the vault.
    QString text = QStringLiteral("These objects were imported before the import stopped:");
    for (const RefPtr<ObjectFileItem> &item : file->moGetWrittenItems()) {
        ObjectFileImp::TypeFolder *folder = file->mpoGetFolder(item->m_kind);
        text += QLatin1Char('\n') + item->m_name;
        if (folder && !folder->m_name.isEmpty())
            text += QStringLiteral(" (") + folder->m_name + QLatin1Char(')');
    }
    return text;
}

namespace {
// "'name' (kind)" of an item of the file.
QString itemName(ObjectFileImp *file, const ObjectFileItem &item)
{
    // The file is used without a null check, so the caller must have made one, as moGetRefusedText
    // does.
    ObjectFileImp::TypeFolder *folder = file->mpoGetFolder(item.m_kind);
    QString text = QLatin1Char('\'') + item.m_name + QLatin1Char('\'');
    if (folder && !folder->m_name.isEmpty())
        text += QStringLiteral(" (") + folder->m_name + QLatin1Char(')');
    return text;
}

// Counts left-out lines, not objects: two written items with 2 and 1 lines give 3. The file must
// not be null; both callers test that first.
int leftOutCount(ObjectFileImp *file)
{
    int count = 0;
    for (const RefPtr<ObjectFileItem> &item : file->moGetWrittenItems())
        count += int(item->m_leftOut.size());
    return count;
}
} // namespace

QString moGetRefusedText(ObjectFileImp *file)
{
    if (!file || file->moGetRefusedItems().isEmpty())
        return QString();
    QString text = QStringLiteral("These objects were not imported:");
    for (const RefPtr<ObjectFileItem> &item : file->moGetRefusedItems())
        text += QLatin1Char('\n') + itemName(file, *item) + QStringLiteral(": ") + item->m_refusal;
    return text;
}

QString moGetLeftOutText(ObjectFileImp *file)
{
    // The null test has to come first, because leftOutCount uses the file unchecked. Written items
    // without left-out parts are normal, so the total decides whether there is a heading, not the
    // length of the written list.
    if (!file || leftOutCount(file) == 0)
        return QString();
    QString text = QStringLiteral("These parts of the objects imported were left out:");
    for (const RefPtr<ObjectFileItem> &item : file->moGetWrittenItems()) {
        for (const QString &line : item->m_leftOut)
            text += QLatin1Char('\n') + line;
    }
    return text;
}

QString moGetNotesText(ObjectFileImp *file)
{
    if (!file)
        return QString();
    QString text;
    for (const RefPtr<ObjectFileItem> &item : file->moGetWrittenItems()) {
        for (const QString &line : item->m_notes)
            text += QLatin1Char('\n') + line;
    }
    // The heading is put in front only now, once it is known that some item had a note; each line
    // already starts with its own line feed.
    return text.isEmpty()
        ? text
        : QStringLiteral("These parts of the objects imported were stored and need your attention:") + text;
}

QString moGetShortfallLine(ObjectFileImp *file, const QString &path)
{
    if (!file)
        return QString();
    const int refused = int(file->moGetRefusedItems().size());
    // One refused object and two written ones with 2 and 1 left-out lines are reported as 1 object
    // and 3 parts.
    const int leftOut = leftOutCount(file);
    if (refused == 0 && leftOut == 0)
        return QString();
    const QString from = path.isEmpty() ? QStringLiteral("the file") : QStringLiteral("the file '%1'").arg(path);
    return QStringLiteral("Not everything from %1 was imported: objects not imported: %2, parts of objects left "
                          "out: %3.")
        .arg(from)
        .arg(refused)
        .arg(leftOut);
}

QString moGetCompletedText(ObjectFileImp *file, const QString &path, bool unknown)
{
    QString text = tss(90, QStringLiteral("Import completed."));
    // Skips empty parts, so the calls below can pass each text on without testing it and no blank
    // lines arise.
    const auto add = [&text](const QString &part) {
        if (!part.isEmpty())
            text += QLatin1Char('\n') + part;
    };
    if (unknown)
        add(hs::format(
            tss(32, QStringLiteral("The file '%s' contains unknown objects which were ignored during import.")), path));
    // Kept and shortfall are fetched ahead of their place in the report because both decide
    // whether the line on all objects may appear. Unknown objects suppress that line too, while
    // renamed objects and notes do not: those objects are in the vault.
    const QString kept = moGetKeptText(file, path);
    const QString shortfall = moGetShortfallLine(file, path);
    // Everything came in unless the user kept the vault's version, or an
    // object was refused or stored without some of its parts: the last
    // line then says so and counts them.
    if (kept.isEmpty() && !unknown && shortfall.isEmpty())
        add(hs::format(tss(91, QStringLiteral("All objects from the file '%s' were imported.")), path));
    add(kept);
    add(moGetRenamedText(file));
    add(moGetRefusedText(file));
    add(moGetLeftOutText(file));
    add(moGetNotesText(file));
    add(shortfall);
    return text;
}

// Each part starts with a line feed, so callers can append the result straight to the cause text.
QString moGetFailureDetails(ObjectFileImp *file, const QString &path)
{
    if (!file)
        return QString();
    // The error text alone does not say which object of the file failed nor
    // which were answered No: the user needs both to know what the vault now
    // holds (objects written before the failure stay).
    QString text;
    if (ObjectFileItem *item = file->mpoGetFailedItem()) {
        ObjectFileImp::TypeFolder *folder = file->mpoGetFolder(item->m_kind);
        text += QLatin1Char('\n')
            + hs::format(QStringLiteral("The object '%s' (%s) could not be imported; the import stopped there."),
                         item->m_name, folder ? folder->m_name : QString());
    }
    const QString kept = moGetKeptText(file, path);
    if (!kept.isEmpty())
        text += QLatin1Char('\n') + kept;
    const QString written = moGetWrittenText(file);
    if (!written.isEmpty())
        text += QLatin1Char('\n') + written;
    const QString refused = moGetRefusedText(file);
    if (!refused.isEmpty())
        text += QLatin1Char('\n') + refused;
    // Both texts draw on the written items, so they tell what is incomplete or needs attention
    // among the objects that stay in the vault.
    for (const QString &part : {moGetLeftOutText(file), moGetNotesText(file)}) {
        if (!part.isEmpty())
            text += QLatin1Char('\n') + part;
    }
    return text;
}

bool mbImportFiles(VaultInfo *vault, const std::function<QList<OpenedFile>()> &openFiles)
{
    if (!vault)
        return false;
    // "Importing..." in the status bar, then each object's name; cleared
    // when the callback goes.
    ImportCallback callback;
    callback.mvStart(QString());
    int options = 0;
    // Asked for only after the vault check, so nothing is opened without a login. An empty
    // function object would throw when called; it counts as no files instead.
    const QList<OpenedFile> files = openFiles ? openFiles() : QList<OpenedFile>();
    for (const OpenedFile &opened : files) {
        // An entry without an object file is passed over without a message, but its close function
        // below still runs.
        if (opened.file) {
            const HRESULT hr = opened.file->mhImportToVault(vault, &options, &callback);
            if (SUCCEEDED(hr)) {
                // S_FALSE counts as success in SUCCEEDED; here it becomes the flag for unknown
                // objects that were ignored.
                alertpane::prompter().messageBox(moGetCompletedText(opened.file, opened.path, hr == S_FALSE),
                                                 MB_OK | MB_ICONINFORMATION);
            } else {
                QString text;
                if (hr == E_VONK_PERMISSION_DENIED)
                    text = moGetPermissionText(opened.file, &opened.path);
                if (!text.isEmpty()) {
                    // The refusal names the object; the kept ones follow.
                    const QString kept = moGetKeptText(opened.file, opened.path);
                    if (!kept.isEmpty())
                        text += QLatin1Char('\n') + kept;
                    const QString written = moGetWrittenText(opened.file);
                    if (!written.isEmpty())
                        text += QLatin1Char('\n') + written;
                }
                // Reached by failures other than a denied permission, and by a denied one for
                // which no item or folder was found. The details are added here only, since they
                // name the failed object, which the permission text has already done.
                if (text.isEmpty())
                    text = hs::format(tss(31, QStringLiteral("Failed to import the file '%s'.\nCause: %s")),
                                      opened.path, ErrCode(hr).moGetText())
                        + moGetFailureDetails(opened.file, opened.path);
                alertpane::prompter().messageBox(text, MB_OK | MB_ICONERROR);
            }
        }
        // Closing comes after the message because the reports read the lists of the open file. It
        // runs after a failure as well, and the loop then goes on with the next file.
        if (opened.close)
            opened.close();
    }
    // A failed import does not change the result: it has been shown to the user by now.
    return true;
}

HRESULT mhImportObjectFile(VaultInfo *vault, ObjectFileImp *file, int options)
{
    // The vault is checked before the file, so with both null the caller gets the login error.
    if (!vault)
        return E_VONK_NOT_LOGGED_IN;
    if (!file)
        return E_POINTER;
    // "Importing..." in the status bar, then each object's name; cleared
    // when the callback goes.
    ImportCallback callback;
    callback.mvStart(QString());
    // The import gets the address of this function's own copy of the options, so changes to them
    // do not reach the caller.
    const HRESULT hr = file->mhImportToVault(vault, &options, &callback);
    // A cancel is the user's own answer and needs no word, unless objects
    // were written before it: those stay in the vault and are named.
    if (FAILED(hr) && (hr != E_VONK_CANCELLED_BY_USER || !file->moGetWrittenItems().isEmpty())) {
        // A cancel that comes after objects were written lands here too. It is not a denied
        // permission, so it gets the general text with its cause, and moGetFailureDetails lists
        // the written objects.
        QString text;
        if (hr == E_VONK_PERMISSION_DENIED)
            text = moGetPermissionText(file, nullptr);
        if (!text.isEmpty()) {
            // The empty path selects the heading that names no file.
            const QString kept = moGetKeptText(file, QString());
            if (!kept.isEmpty())
                text += QLatin1Char('\n') + kept;
            const QString written = moGetWrittenText(file);
            if (!written.isEmpty())
                text += QLatin1Char('\n') + written;
        }
        if (text.isEmpty())
            text = hs::format(tss(34, QStringLiteral("Failed to import data.\nCause: %s"), QStringLiteral("Helmstead")),
                              ErrCode(hr).moGetText())
                + moGetFailureDetails(file, QString());
        alertpane::prompter().messageBox(text, MB_OK | MB_ICONERROR);
    } else if (SUCCEEDED(hr)) {
        // Objects stored under a new name, refused or stored without some
        // of their parts are named (a batch run tells it on standard error).
        QString text;
        // The line feed goes between parts only, so the message does not start with an empty line
        // whichever part comes first.
        for (const QString &part : {moGetRenamedText(file), moGetRefusedText(file), moGetLeftOutText(file),
                                    moGetNotesText(file), moGetShortfallLine(file, QString())}) {
            if (!part.isEmpty())
                text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + part;
        }
        // An import with none of these to tell ends without a box, unlike in mbImportFiles, which
        // reports each success.
        if (!text.isEmpty())
            alertpane::prompter().messageBox(text, MB_OK | MB_ICONINFORMATION);
    }
    // The code is passed on unchanged, so the caller can still tell a cancel, which may have shown
    // no message, from success.
    return hr;
}

} // namespace vaultimport
