/*
 * Feeds an export-file document: an ObjectFileImp holds the items, and this code adds, removes and
 * saves them and reports progress in the status bar. When ExportFileDataImp has changed the object
 * file, it tells the document host, if one is set, to refresh its views and mark itself modified.
 * Saving goes to the host first, whose path is copied back; without a host, mbSaveAs writes the
 * file itself. All status texts and the item types come from one process-wide environment, so a
 * type table must be set there before items of a new kind can be added.
 */
#include "admin/exportfile/exportfiledata.h"

#include "admin/exportfile/vxpformat.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QFileInfo>
#include <QSaveFile>

#include <exception>

namespace exportfile {

Environment &environment()
{
    // Built on the first call and shared by the whole process; callers set its fields through the
    // returned reference.
    static Environment env;
    return env;
}

const ObjectFileTypeTable &types()
{
    // Lookups in the empty table find no type, so a caller meets an unknown kind rather than a
    // null table.
    static const ObjectFileTypeTable none;
    return environment().types ? *environment().types : none;
}

void showStatusText(const QString &text)
{
    // Calling an empty std::function throws, and the destructors below come through here too, so
    // an unset hook is skipped.
    if (environment().statusText)
        environment().statusText(text);
}

} // namespace exportfile

// ---------------------------------------------------------------------------

ImportCallback::~ImportCallback() { exportfile::showStatusText(QString()); }

void ImportCallback::mvStart(const QString &text)
{
    m_progressText =
        text.isEmpty() ? TSS_internal(123, QStringLiteral("TS"), QString(), QStringLiteral("Importing")) : text;
    // Shown before the space is appended: the start reads "Importing...", and an item named Bolt
    // then reads "Importing Bolt...".
    exportfile::showStatusText(m_progressText + QStringLiteral("..."));
    m_progressText += QLatin1Char(' ');
}

bool ImportCallback::mbOnItem(ObjectFileItem *item)
{
    exportfile::showStatusText(m_progressText + item->m_name + QStringLiteral("..."));
    return true;
}

// ---------------------------------------------------------------------------

ExportFileDataImp::ExportFileDataImp(const QString &progressText) : m_file(new ObjectFileImp)
{
    m_file->mvSetCallback(this);
    m_callback.mvStart(progressText);
}

ExportFileDataImp::~ExportFileDataImp()
{
    // The object file is counted and may outlive this object, so its pointer back must be cleared
    // first.
    m_file->mvSetCallback(nullptr);
    exportfile::showStatusText(QString());
}

bool ExportFileDataImp::mbSave()
{
    if (m_document) {
        const bool saved = m_document->mbDoSave();
        m_path = m_document->moGetPathName();
        return saved;
    }
    if (m_path.isEmpty()) {
        const QString path = alertpane::prompter().getSaveFileName(
            nullptr, QString(), QString(), QStringLiteral("Export Files (*.vxp)|*.vxp|All Files (*.*)|*.*||"));
        if (path.isEmpty())
            return false;
        return mbSaveAs(path);
    }
    return true;
}

void ExportFileDataImp::mvSetModified()
{
    if (m_document)
        m_document->mvSetModifiedFlag(true);
}

HRESULT ExportFileDataImp::mhAddItem(ObjectFileItem *item, VaultInfo *vault)
{
    if (!item)
        return E_POINTER;
    RefPtr<ObjectFileItem> hold(item);
    if (m_pCallback && !m_pCallback->mbOnItem(item))
        return E_VONK_CANCELLED_BY_USER;
    item->m_version = 5;
    // An item that stays out (the user was told why) changes nothing:
    // S_FALSE, so that its editor keeps its changes as unsaved.
    const bool added = m_file->mbAddItems({item}, exportfile::types(), vault, ofaReplaceDifferent);
    if (m_document)
        m_document->mvRefreshViews();
    if (!added)
        return S_FALSE;
    mvSetModified();
    return S_OK;
}

HRESULT ExportFileDataImp::mhRemoveItem(const QString &name, ObjectFileItemTypeID kind)
{
    // False covers both an item that is not there and a user who declined to lose its dependents;
    // neither changes the file.
    if (!m_file->mbRemoveItem(kind, name))
        return S_FALSE;
    if (m_document)
        m_document->mvRefreshViews();
    mvSetModified();
    return S_OK;
}

std::intptr_t ExportFileDataImp::moGetFirstPosition(ObjectFileItemTypeID kind)
{
    return m_file->moGetFirstPosition(kind);
}

ObjectFileItem *ExportFileDataImp::mpoGetNextItem(std::intptr_t &position) { return m_file->mpoGetNextItem(position); }

bool ExportFileDataImp::mbSaveAs(const QString &path)
{
    // Written beside the target and renamed over it only when complete, so a
    // failed write never leaves a damaged file.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    QString reason = ok ? QString() : file.errorString();
    if (ok) {
        // The writer reports failure by throwing; caught here, it takes the same path as a file
        // that would not open.
        try {
            VxpWriter::write(*m_file, file, false);
        } catch (const std::exception &error) {
            ok = false;
            reason = QString::fromLocal8Bit(error.what());
        }
    }
    if (ok) {
        // A write error that QSaveFile noted earlier also surfaces here, as a failed commit.
        ok = file.commit();
        if (!ok)
            reason = file.errorString();
    } else {
        file.cancelWriting();
    }
    if (!ok) {
        // The user must learn which file failed and why (a folder that is
        // gone, read-only or not theirs); the document stays unsaved.
        const QString folder = QFileInfo(path).absolutePath();
        if (!QFileInfo::exists(folder))
            reason = hs::format(QStringLiteral("The folder '%s' does not exist."), folder);
        QString text = hs::format(QStringLiteral("Error writing the file '%s'."), path);
        if (!reason.isEmpty())
            text += QStringLiteral("\nCause: ") + reason;
        alertpane::prompter().messageBox(text, MB_OK | MB_ICONERROR);
        return false;
    }
    // Reached only after the commit, so a failed save keeps both the old path and the modified
    // flag.
    if (m_document)
        m_document->mvSetModifiedFlag(false);
    m_path = path;
    return true;
}

void ExportFileDataImp::mvSetObjectFile(ObjectFileImp *file)
{
    // Null is ignored, which keeps m_file non-null for the methods that use it unchecked.
    if (!file || file == m_file.get())
        return;
    m_file->mvSetCallback(nullptr);
    m_file = RefPtr<ObjectFileImp>(file);
    m_file->mvSetCallback(this);
}

void ExportFileDataImp::mvOnObjectFileChanged()
{
    if (m_document)
        m_document->mvRefreshViews();
}

// ---------------------------------------------------------------------------

HRESULT ExportFileDataSimp::mhAddItem(ObjectFileItem *item, VaultInfo *)
{
    if (!item)
        return E_POINTER;
    item->m_version = 5;
    // A second add drops the first item without merging the two.
    m_item = RefPtr<ObjectFileItem>(item);
    return S_OK;
}

HRESULT ExportFileDataSimp::mhRemoveItem(const QString &, ObjectFileItemTypeID) { return E_NOTIMPL; }
