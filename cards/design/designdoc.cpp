// The card document of the design side: saving through the card dialog,
// validation failures shown in the view, and card files read and written.

#include "cards/design/carddlg.h"
#include "cards/design/cardfile.h"
#include "cards/design/cardfilevault.h"
#include "cards/design/formview.h"
#include "cards/design/imagemgr.h"
#include "cards/model/cardxml.h"
#include "cards/model/varlib.h"

#include "modules/columns/columnsetex.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/wordhall.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Where the card editor keeps the folder of the last export.
QString exportFolderKey() { return hs::productRootKey() + QStringLiteral("\\Formwright"); }

bool loggedIn()
{
    if (gAppState().verifyLogin)
        return gAppState().verifyLogin();
    return gpoGetDb() && gpoGetDb()->mpoGetSp();
}

// The export's save dialog. A name typed without an extension takes the
// extension of the chosen filter ("crd" under "All Files") before the dialog
// checks whether the file exists, and replacing a file is asked through the
// prompter, so the file the question names is the file that is written.
class ExportFileDialog : public QFileDialog
{
public:
    ExportFileDialog(QWidget *owner, const QString &path, const QString &filter)
        : QFileDialog(owner, QString(), path, alertpane::Prompter::qtFilter(filter))
    {
        setObjectName(QStringLiteral("exportFileDialog"));
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // The replace question is this dialog's own (below), and the
        // widget-based dialog is the one whose accept() runs it.
        setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
        setDefaultSuffix(QStringLiteral("crd"));
    }

    // The file accepted, with the extension the filter gave it.
    QString moPath() const { return m_path; }
    // Whether the chosen filter is the XML one.
    bool mbXmlChosen() const { return m_xml; }

    void accept() override
    {
        // "Card XML Export Files (*.crdx)" gives "crdx"; "All Files (*.*)"
        // gives no extension of its own, so the card file's.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\*\\.([A-Za-z0-9]+)")).match(selectedNameFilter());
        m_xml = m.hasMatch() && m.captured(1).compare(QLatin1String("crdx"), Qt::CaseInsensitive) == 0;
        const QString suffix = m.hasMatch() ? m.captured(1) : QStringLiteral("crd");
        setDefaultSuffix(suffix);
        // The name as typed (the list's selection may still hold a file the
        // typing matched under another extension), in the shown folder.
        auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text().trimmed() : QString();
        QString path = typed.isEmpty()      ? QString()
            : QFileInfo(typed).isAbsolute() ? typed
                                            : directory().absoluteFilePath(typed);
        if (path.isEmpty() || QFileInfo(path).isDir()) {
            // No name, or a folder: the dialog goes there.
            QFileDialog::accept();
            return;
        }
        if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
            path += QLatin1Char('.') + suffix;
        // A named pipe, a device or a socket would make the export wait
        // for good: refused, and the dialog stays open.
        if (!alertpane::prompter().regularFilesOnly({path}, this))
            return;
        const QFileInfo info(path);
        if (info.exists()) {
            const QString question = hs::format(QStringLiteral("%s already exists.\nDo you want to replace it?"),
                                                QDir::toNativeSeparators(info.absoluteFilePath()));
            if (alertpane::prompter().messageBox(question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, windowTitle(),
                                                 this)
                != IDYES)
                return;
        }
        m_path = info.absoluteFilePath();
        QDialog::accept();
    }

private:
    QString m_path;
    bool m_xml = false;
};

} // namespace

CFormwrightView *CardDesignDoc::mpoFirstView() const { return dynamic_cast<CFormwrightView *>(moUndo.mpoView()); }

bool CardDesignDoc::DoFileSave()
{
    if (gpoGetDb())
        return mbOnFileSave();
    return mbExportToFile();
}

bool CardDesignDoc::mbSaveAs(bool keepCardId)
{
    if (!loggedIn())
        return false;
    Db *db = gpoGetDb();
    long userId = 1;
    if (!db->mbGetLoggedInUsersID(userId))
        userId = 1;
    QString source;
    db->mbGetDataSourceName(source);
    CardDlg dialog(false, userId, db->mpoGetSp(), moGetVaultName(), mpoFirstView());
    dialog.moCard.mlProjectID = moCard().moGetProjectID().mlGet();
    dialog.moCard.moExtensions = moGetExtensions();
    dialog.moCard.moName = moCard().moGetName();
    dialog.moCard.meType = moCard().meGetType();
    dialog.OnInitDialog();
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted || !dialog.mbValidated())
        return false;
    QStringList extensions;
    for (const QString &e : dialog.moCard.moExtensions.moGetText().split(QLatin1Char(';')))
        if (!e.isEmpty())
            extensions.append(e);
    const QString name = dialog.moCard.moName.moGetText();
    const CardType type = dialog.moCard.meType;
    if (dialog.moCard.mlCardID != 0) {
        // The card the dialog names is replaced: its record becomes this
        // card's, so the save goes over it.
        if (!db->mbGetCard(dialog.moCard.mlCardID, moCard()))
            return false;
    } else if (!keepCardId) {
        moCard().mvClearCardID();
    }
    moCard().mvSetName(name);
    moCard().mvSetType(type);
    // The progress window shows while the card is written, as for Save.
    const std::shared_ptr<ProgressGUI> shown = gAppState().showProgress ? gAppState().showProgress(true) : nullptr;
    return mbSaveCard(name, type, extensions, ProjectID(dialog.moCard.mlProjectID));
}

void CardDesignDoc::mvSelectControl(CardCtrl *ctrl)
{
    if (CFormwrightView *view = mpoFirstView())
        view->mbSelectControl(ctrl);
}

bool CardDesignDoc::mbCommitProperties()
{
    CFormwrightView *view = mpoFirstView();
    return !view || view->mbCommitProperties();
}

void CardDesignDoc::mvAfterSave() { moUndo.mvClear(); }

bool CardDesignDoc::mbImageExists(const QString &name) const
{
    Db *db = gpoGetDb();
    return ImageMgr::instance().mbImageExists(name, moGetVaultName(), db ? db->mpoGetSp() : nullptr, moGetDesignDate());
}

QString CardDesignDoc::soExportFolder()
{
    Registry key;
    QString folder;
    if (!key.mbOpen(HKEY_CURRENT_USER, exportFolderKey(), KEY_READ, false)
        || !key.mbGetString(QStringLiteral("ExportFolder"), folder) || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folder;
}

bool CardDesignDoc::mbExportToFile()
{
    if (!mbCommitProperties())
        return false;
    CardCtrl *failing = nullptr;
    if (!mbValidateControls(failing)) {
        if (failing)
            mvSelectControl(failing);
        return false;
    }
    const QString filter =
        tsText(57, "Card Files (*.crd)|*.crd|Card XML Export Files (*.crdx)|*.crdx|All Files (*.*)|*.*||");
    // The dialog starts in the folder of the last export, else in the
    // user's documents folder: never in the program's working folder.
    ExportFileDialog dialog(mpoFirstView(), QDir(soExportFolder()).filePath(moCard().moGetName()), filter);
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted || dialog.moPath().isEmpty())
        return false;
    const QString path = dialog.moPath();
    // A typed ".crd" or ".crdx" names the format; any other name is written
    // in the format of the chosen filter.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool xml = suffix == QLatin1String("crdx") || (suffix != QLatin1String("crd") && dialog.mbXmlChosen());
    {
        // The progress window shows while the file is written.
        const std::shared_ptr<ProgressGUI> shown = gAppState().showProgress ? gAppState().showProgress(true) : nullptr;
        mpoProgress = shown.get();
        const bool written = mbExportToPath(path, xml);
        mpoProgress = nullptr;
        if (!written)
            return false;
    }
    Registry key;
    if (key.mbOpen(HKEY_CURRENT_USER, exportFolderKey(), KEY_READ | KEY_WRITE, true))
        key.mbSetString(QStringLiteral("ExportFolder"), QFileInfo(path).absolutePath());
    return true;
}

bool CardDesignDoc::mbExportToPath(const QString &path)
{
    return mbExportToPath(path, path.endsWith(QLatin1String(".crdx"), Qt::CaseInsensitive));
}

bool CardDesignDoc::mbExportToPath(const QString &path, bool xml)
{
    if (xml) {
        if (!mbExportToXml(path))
            return false;
        // The card is now that file's: its path, saved, in no vault folder
        // (a ".crdx" file is not a recent card: the editor does not read it).
        mvSetPathName(path);
        SetModifiedFlag(false);
        moCard().mvSetProjectID(ProjectID(0));
        return true;
    }
    VarLibSource vars(VarLib::instance());
    DbCardFileVault vault(gpoGetDb(), moGetVaultName());
    CardFile file;
    file.mvSetVault(gpoGetDb() ? &vault : nullptr);
    // Without a vault the card is written without the definitions it uses.
    const bool opened = file.mbOpenForWrite(path, gpoGetDb() ? &vars : nullptr, mpoProgress);
    bool ok = opened && gbWriteCardDocument(*this, file);
    if (opened)
        ok = file.miClose() == 0 && ok;
    if (!ok) {
        QString text = hs::format(tsText(61, "Error saving document to file \"%s\"."), path);
        if (!file.moGetError().isEmpty())
            text += QStringLiteral("\n\n") + file.moGetError();
        giMsg(text, MB_OK | MB_ICONERROR);
        if (opened)
            QFile::remove(path);
        return false;
    }
    mvSetPathName(path);
    SetModifiedFlag(false);
    moCard().mvSetProjectID(ProjectID(0));
    if (gAppState().addToRecentCards)
        gAppState().addToRecentCards(0, 0, path);
    return true;
}

bool CardDesignDoc::mbExportToXml(const QString &path)
{
    DbCardFileVault vault(gpoGetDb(), moGetVaultName());
    const auto images = [](void *context, const QString &name, QByteArray &bytes) -> HRESULT {
        return static_cast<DbCardFileVault *>(context)->mbGetImage(name, bytes) ? S_OK : E_FAIL;
    };
    DbCardXmlSource source(gpoGetDb() ? gpoGetDb()->mpoGetSp() : nullptr, images, &vault);
    mvNormaliseForFile();
    QString error;
    if (!gbWriteCardXml(*this, path, &source, &error)) {
        QString text = hs::format(tsText(61, "Error saving document to file \"%s\"."), path);
        if (!error.isEmpty())
            text += QStringLiteral("\n\n") + error;
        giMsg(text, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

bool CardDesignDoc::OnOpenDocument(const QString &path)
{
    const QString lower = path.toLower();
    const QString openError = hs::format(tsText(62, "Error opening file \"%s\"."), path);
    if (lower.endsWith(QLatin1String(".crdx")) || lower.endsWith(QLatin1String(".xml"))) {
        giMsg(openError, MB_OK | MB_ICONERROR);
        return false;
    }
    VarLibSource vars(VarLib::instance());
    DbCardFileVault vault(gpoGetDb(), moGetVaultName());
    CardFile file;
    file.mvSetVault(gpoGetDb() ? &vault : nullptr);
    int flags = 0;
    std::vector<std::unique_ptr<ColumnSetEx>> sets;
    bool read = false;
    {
        // The progress window shows while the file is read, and has gone
        // before any message about it. The card file reports each control.
        const std::shared_ptr<ProgressGUI> shown =
            mpoProgress || !gAppState().showProgress ? nullptr : gAppState().showProgress(false);
        read = file.mbOpenForRead(path, gpoGetDb() ? &vars : nullptr, mpoProgress ? mpoProgress : shown.get())
            && gbReadCardDocument(*this, file, &flags, {}, &sets);
    }
    if (!read) {
        // The reason is always named: the file's own, else that it could not
        // be read as a card.
        const QString why = file.moGetError().isEmpty() ? QStringLiteral("The file could not be read as a card file.")
                                                        : file.moGetError();
        giMsg(openError + QStringLiteral("\n\n") + why, MB_OK | MB_ICONERROR);
        return false;
    }
    if (flags != 0) {
        QString text = tsText(312, "Card cannot be opened or imported.") + QStringLiteral("\n\n")
            + tsText(313, "The following administrative permissions are required.");
        if (flags & CardFile::kNoListRight)
            text += QStringLiteral("\n- ") + tsText(314, "Can update lists");
        if (flags & CardFile::kNoSerialNumberRight)
            text += QStringLiteral("\n- ") + tsText(315, "Can update serial numbers");
        if (flags & CardFile::kNoVariableRight)
            text += QStringLiteral("\n- ") + tsText(316, "Can update variables");
        giMsg(text, MB_OK | MB_ICONWARNING);
        return false;
    }
    // The file's card is new to this vault: it is saved under a name and
    // folder of this vault.
    moCard().mvClearCardID();
    moCard().mvSetProjectID(ProjectID(0));
    long userId = 0;
    if (Db *db = gpoGetDb(); db && db->mbGetLoggedInUsersID(userId) && !moInfo().moUserIDs.Find(userId))
        moInfo().moUserIDs.AddTail(userId);
    moInfo().mlResultColumnSetID = 0;
    if (!mbMergeColumnSets(sets, file.miGetVersion()))
        return false;
    mvSetPathName(path);
    return true;
}

void gvUpgradeSearchColumnSet(ColumnSet &set)
{
    const Lst<long> standard = SpColumns::soGetStandardColumns(set.meKind);
    // Built-in columns of the kind move into the list of standard columns;
    // the name column is required and the others stay standard.
    Lst<ColumnInfo *> kept;
    bool haveName = false;
    for (ColumnInfo *c : set.moColumns) {
        if (c->mbIsVariableColumn() || !standard.Find(c->mlKind)) {
            kept.AddTail(c);
            continue;
        }
        c->mlVariableID = 0;
        c->mlFlags |= ColumnInfo::kStandard;
        if (c->mlKind == 1 && !haveName) {
            c->mlFlags |= ColumnInfo::kRequired;
            haveName = true;
        }
        set.moStandardColumns.AddTail(c);
    }
    set.moColumns.RemoveAll();
    for (ColumnInfo *c : kept)
        set.moColumns.AddTail(c);
    if (haveName)
        return;
    // Every search result shows the name: a set without one gets it first.
    for (ColumnInfo *c : set.moColumns)
        ++c->mlPosition;
    for (ColumnInfo *c : set.moStandardColumns)
        ++c->mlPosition;
    auto *name = new ColumnInfo;
    name->moHeader = TSS_internal(1, QStringLiteral("Columns"), QStringLiteral("Querion"), QStringLiteral("Name"));
    name->mlFlags = ColumnInfo::kStandard | ColumnInfo::kRequired;
    name->mlKind = 1;
    name->mlPosition = 0;
    name->mlWidth = 100;
    set.moStandardColumns.AddTail(name);
}

bool CardDesignDoc::mbMergeColumnSets(std::vector<std::unique_ptr<ColumnSetEx>> &sets, std::int32_t fileVersion)
{
    Db *db = gpoGetDb();
    SpColumns *columns = db && db->mpoGetSp() ? db->mpoGetSp()->mpoGetSp<SpColumns>() : nullptr;
    const bool single = sets.size() == 1;
    for (const std::unique_ptr<ColumnSetEx> &set : sets) {
        if (set->moName.moGetText().isEmpty()) {
            moInfo().mlResultColumnSetID = 0;
            continue;
        }
        if (!columns)
            continue;
        ColumnSet stored;
        HRESULT hr = columns->mhGetColumnSetByName(set->moName, stored);
        if (FAILED(hr)) {
            giMsg(ErrCode(hr).moGetText(), MB_OK);
            return false;
        }
        std::int32_t id = 0;
        if (hr == S_FALSE) {
            // Not in this vault: added when the user wants it.
            const QString question = hs::format(
                tsText(209,
                       "The card uses a column view named '%s' which is not present in the vault.\nDo you want to "
                       "add the column view?"),
                set->moName.moGetText());
            if (giMsg(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
                continue;
            if (fileVersion < 15 && moCard().meGetType() == CardType_Search) {
                set->meKind = 1;
                gvUpgradeSearchColumnSet(*set);
            }
            long userId = 2;
            if (!db->mbGetLoggedInUsersID(userId))
                userId = 2;
            if (FAILED(hr = set->mhCreate(db->mpoGetSp(), userId))) {
                giMsg(ErrCode(hr).moGetText(), MB_OK);
                return false;
            }
            id = set->mlID;
        } else if (stored.meKind == 1) {
            if (moInfo().mlResultType == 3 && !single)
                continue;
            id = stored.mlID;
        } else {
            continue;
        }
        if (moInfo().mlResultType == 3)
            moInfo().mlResultColumnSetID = id;
        else if (moInfo().mlResultType == 0)
            moInfo().moColumnSet.AddTail({id, set->mbySearchCard != 0});
        SetModifiedFlag(true);
    }
    return true;
}
