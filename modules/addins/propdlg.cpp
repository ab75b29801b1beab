/*
 * Runs the property dialog of an add-in: a frame with a summary page and a files page that share
 * one AddInData record. A library added on the files page is probed through the vault object, and
 * a successful probe writes the add-in's identity and package name into the record at once, after
 * which the frame refreshes the summary. The file list works differently: it lives in the rows of
 * the list control and goes back into the record when OK calls mbSave, which also checks how many
 * add-ins it holds. Removing add-in rows with the button or menu adjusts or clears the identity.
 */
#include "modules/addins/propdlg.h"

#include "modules/addins/addincmds.h"
#include "modules/addins/plcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/sptasks.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/settings.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizeGrip>

namespace plugwell {

namespace {

QString pageText(std::uint32_t id, const QString &english)
{
    return TSS_internal(id, QStringLiteral("AddInFilesDlg"), QStringLiteral("Plugwell"), english);
}

QString propText(std::uint32_t id, const QString &english)
{
    return TSS_internal(id, QStringLiteral("AddInPropDlg"), QStringLiteral("Plugwell"), english);
}

// The file-name part of a path (after the last separator of either kind).
QString fileNameOf(const QString &path)
{
    // Without a separator both searches give -1, so mid(0) keeps the whole text. A path that ends
    // in a separator gives an empty name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// A library is probed; on this system an add-in library ends in ".so".
constexpr QLatin1StringView kLibrarySuffix(".so");

// Looks at the ending alone and ignores case: "tool.SO" is probed, while "tool.so.1" is treated as
// a data file.
bool isLibrary(const QString &path) { return path.endsWith(kLibrarySuffix, Qt::CaseInsensitive); }

// The package name of an add-in library: its name without the library
// suffix, followed by ".VAF", at most 259 characters.
QString packageNameOf(const QString &fileName)
{
    // Cuts three characters without looking at them, so the caller must have found the suffix
    // first, as mvAddFile does with isLibrary: "tool.so" becomes "tool.VAF".
    return QString(fileName.left(fileName.size() - kLibrarySuffix.size()) + QStringLiteral(".VAF")).left(259);
}

// The list that takes files dropped from the desktop.
class DropLstCtrl : public VListCtrl
{
public:
    explicit DropLstCtrl(QWidget *parent) : VListCtrl(parent)
    {
        setAcceptDrops(true);
        // In a Qt scroll area the pointer is over the viewport, not the frame around it, so the
        // viewport must accept drops as well or files dropped on the rows would be refused.
        viewport()->setAcceptDrops(true);
    }
    // Set by the files page in its OnInitDialog. It is empty until then, which is why dropEvent
    // tests it.
    std::function<void(const QStringList &)> onDrop;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    // Overridden along with the enter event because Qt's item views make their own decision on
    // each move and could refuse a drag that was accepted on entry.
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        QStringList paths;
        // URLs that are not local files, such as web links, are left out. The handler is called
        // even when nothing remains, so it has to cope with an empty list.
        for (const QUrl &url : event->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        if (onDrop)
            onDrop(paths);
        event->acceptProposedAction();
    }
};

const DlgResources &resources()
{
    // Built on first use and kept until the program ends, because the frame and both pages are
    // given its address.
    static DlgResources res = [] {
        DlgResources r;
        r.mvAddTemplate(kTemplatePropFrame, [](QDialog &d) {
            d.setWindowTitle(QStringLiteral("Properties - AddIn"));
            auto *ok = newControl<QPushButton>(&d, 1);
            ok->setText(QStringLiteral("OK"));
            ok->setDefault(true);
            newControl<QPushButton>(&d, 2)->setText(QStringLiteral("Cancel"));
            newControl<QPushButton>(&d, idHelp)->setText(QStringLiteral("Help"));
        });
        r.mvAddTemplate(kTemplateSummary, [](QDialog &d) {
            auto *grid = new QGridLayout(&d);
            int row = 0;
            // The row number advances after both controls are placed, so the five calls below fill
            // rows 0 to 4 and the description lands in row 5.
            const auto field = [&](int labelId, const char *label, int editId) {
                auto *l = newControl<QLabel>(&d, labelId);
                l->setText(QString::fromLatin1(label));
                grid->addWidget(l, row, 0);
                auto *e = newControl<QLineEdit>(&d, editId);
                e->setReadOnly(true);
                grid->addWidget(e, row++, 1);
            };
            field(14007, "Name:", idSummaryName);
            field(14008, "Company:", idSummaryCompany);
            field(14010, "Add-in version:", idSummaryVersion);
            field(14014, "Requires version:", idSummaryRequires);
            field(14016, "Package:", idSummaryPackage);
            auto *l = newControl<QLabel>(&d, 14012);
            l->setText(QStringLiteral("Description:"));
            grid->addWidget(l, row, 0, Qt::AlignTop);
            auto *description = newControl<QPlainTextEdit>(&d, idSummaryDescription);
            description->setReadOnly(true);
            description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            grid->addWidget(description, row, 1);
            // Gives spare height to the description, so the one-line fields above keep their size
            // when the dialog grows.
            grid->setRowStretch(row, 1);
        });
        r.mvAddTemplate(kTemplateFiles, [](QDialog &d) {
            auto *grid = new QGridLayout(&d);
            auto *list = new DropLstCtrl(&d);
            setControlId(list, idFilesList);
            grid->addWidget(list, 0, 0, 1, 3);
            auto *add = newControl<QPushButton>(&d, idAddFiles);
            add->setText(QStringLiteral("Add Files..."));
            auto *remove = newControl<QPushButton>(&d, idRemoveFiles);
            remove->setText(QStringLiteral("Remove Files"));
            grid->addWidget(add, 1, 0);
            grid->addWidget(remove, 1, 1);
            // The third column holds no button and takes the spare width, which keeps both buttons
            // at the left under the list that spans the three columns.
            grid->setColumnStretch(2, 1);
        });
        return r;
    }();
    return res;
}

// The add-in probe of a vault object; a fresh vault object when the given
// one has none. Null (message shown) when no object can be made.
ComPtr<IVonkAddInProbe> probeOf(IUnknown *vault, QWidget *parent)
{
    ComPtr<IVonkAddInProbe> probe;
    // Success alone is not enough: the pointer is tested too, so that callers need one null check
    // and no more.
    if (vault && SUCCEEDED(vault->QueryInterface(IVonkAddInProbe::iid, probe.putVoid())) && probe)
        return probe;
    // The substitute object is created and run but not logged in, unlike the one from
    // loginVaultObject, so it serves for probing files and not for work in the vault.
    ComPtr<IUnknown> object;
    HRESULT hr = CoCreateInstance(vonk::CLSID_VonkVault, nullptr, CLSCTX_ALL, IUnknown::iid, object.putVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(object.get());
    if (SUCCEEDED(hr))
        hr = object.as(probe);
    if (FAILED(hr)) {
        showError(hr, parent);
        return {};
    }
    return probe;
}

// The text of a probe failure: the probe's reason when it gave one.
QString probeFailureText(HRESULT hr, const QString &reason) { return reason.isEmpty() ? errorText(hr) : reason; }

// A child control by id; the page's own id (its template number) is the id
// of one of its buttons, so the page itself is not searched.
template <typename T> T *child(QWidget *page, int id)
{
    // The first match wins, and null means there is none. The pages use many results without a
    // test, so the template must have created the controls before those calls.
    for (T *w : page->findChildren<T *>())
        if (controlId(w) == id)
            return w;
    return nullptr;
}

} // namespace

long flagsForProbe(HRESULT hr)
{
    // The two specific codes are compared before the general success test, which would otherwise
    // claim both widths for them. Any other success stands for an add-in of both widths, and a
    // failure gives 0, the flags of a data file.
    if (hr == S_VONK_64BIT_ADDIN)
        return ffCom64 | ffAddIn64;
    if (hr == S_VONK_32BIT_ADDIN)
        return ffCom32 | ffAddIn32;
    return SUCCEEDED(hr) ? ffCom32 | ffAddIn32 | ffCom64 | ffAddIn64 : 0;
}

bool mbTakeAddInInfo(AddInData &record, const VonkAddInProbeInfo &info, QWidget *parent)
{
    record.moName = info.moName;
    record.moCompany = info.moCompany;
    record.moDescription = info.moDescription;
    record.mlVersion = info.mlVersion;
    record.mlRequiredMajor = info.mlRequiredMajor;
    record.mlRequiredMinor = info.mlRequiredMinor;
    // The class id is read last. When its text cannot be parsed, the error is shown and false
    // returned, with the new names and versions already in the record and the former class id
    // still there.
    const auto id = Guid::parse(info.moClassId);
    if (!id) {
        showError(E_INVALIDARG, parent); // the class id text does not read
        return false;
    }
    record.moClassID = *id;
    return true;
}

QString requiredVersionText(long major, long minor)
{
    // Version 0.0 stands for no requirement and leaves the field on the summary page blank.
    if (major == 0 && minor == 0)
        return QString();
    // Majors up to 18 are added to 2000, larger ones are lowered by 8 first: 17.2 is shown with
    // 2017 and SP2, 26.3 with 2018 and SP3. Major 0 with a minor above 0 counts as 2000.
    const long year = major == 0 ? 2000 : major <= 18 ? 2000 + major : 2000 + major - 8;
    return QStringLiteral("%1.%2 (%3 %4, SP%5)")
        .arg(major)
        .arg(minor)
        .arg(QString::fromUtf16(hs::kDefaultProductName))
        .arg(year)
        .arg(minor);
}

QString fileTypeText(long flags)
{
    // The order matters, because flagsForProbe sets the COM bit together with the add-in bit. Both
    // widths are tested first, then a single add-in width, then plain COM; tested earlier, the COM
    // bits would hide the add-in.
    if ((flags & ffAddIn32) && (flags & ffAddIn64))
        return pageText(107, QStringLiteral("Tidewell add-in"));
    if (flags & ffAddIn32)
        return pageText(102, QStringLiteral("32-bit Tidewell add-in"));
    if (flags & ffAddIn64)
        return pageText(103, QStringLiteral("64-bit Tidewell add-in"));
    if (flags & ffCom32)
        return pageText(104, QStringLiteral("32-bit COM module"));
    if (flags & ffCom64)
        return pageText(105, QStringLiteral("64-bit COM module"));
    return pageText(106, QStringLiteral("Data file"));
}

QString addInFileFilter()
{
    // Both placeholders get the library suffix, so the default text becomes "Add-in Files
    // (*.so)|*.so|All Files (*.*)|*.*||". A translated text has to keep its placeholders for the
    // filter to match libraries.
    return fileText(QStringLiteral("VonkInterface"), 72, QStringLiteral("Add-in Files (*%s)|*%s|All Files (*.*)|*.*||"))
        .replace(QStringLiteral("%s"), QString(kLibrarySuffix));
}

bool mbCheckNewAddInSelection(AddInData &record, IUnknown *vault, const QStringList &paths, QWidget *parent)
{
    // The list is rebuilt from the given paths, so files that were in the record before are
    // dropped even when the check fails.
    record.moFiles.RemoveAll();
    // Unlike probeOf, this makes no substitute object. Without a probe from the given vault, each
    // library counts as failed with E_NOINTERFACE, and that is the failure reported when no add-in
    // is taken.
    ComPtr<IVonkAddInProbe> probe;
    if (vault)
        vault->QueryInterface(IVonkAddInProbe::iid, probe.putVoid());
    bool taken = false;
    HRESULT firstFailure = S_OK;
    QString firstReason;
    for (const QString &path : paths) {
        long flags = 0;
        if (isLibrary(path)) {
            VonkAddInProbeInfo info;
            QString reason;
            const HRESULT hr = probe ? probe->ProbeAddIn(path, &info, &reason) : E_NOINTERFACE;
            if (SUCCEEDED(hr)) {
                flags = flagsForProbe(hr);
                taken = mbTakeAddInInfo(record, info, parent);
            } else if (hr == E_VONK_ADDIN_NOT_MULTITHREADED) {
                messageBox(text(12,
                                QStringLiteral("Add-ins must be multi-threaded. The module '%s' contains a "
                                               "single-threaded one."))
                               .replace(QStringLiteral("%s"), fileNameOf(path)),
                           MB_OK, parent);
                // Ends the whole check at once. The record then holds just the files that came
                // before this one, so after false it must not be taken as complete.
                return false;
            } else if (hr != E_VONK_NOT_A_COM_DLL && hr != E_VONK_NOT_AN_ADDIN_DLL && SUCCEEDED(firstFailure)) {
                firstFailure = hr;
                firstReason = reason;
            }
        }
        // Reached for failed probes too: such a file goes into the record with flags 0, as a data
        // file.
        record.moFiles.AddTail(AddInFile {flags, SpStr(path)});
    }
    // One accepted add-in is enough, and failures of other files then go unmentioned. Otherwise a
    // remembered probe failure comes before the messages that no add-in was found, as it tells the
    // user more.
    if (taken)
        return true;
    if (FAILED(firstFailure))
        messageBox(probeFailureText(firstFailure, firstReason), MB_OK, parent);
    else if (paths.size() == 1)
        // The files were read and none is an add-in: said in this system's
        // words, naming the file.
        messageBox(QStringLiteral("The file '%1' is not an add-in library of this system.").arg(fileNameOf(paths[0])),
                   MB_OK, parent);
    else if (!paths.isEmpty())
        messageBox(QStringLiteral("None of the selected files is an add-in library of this system."), MB_OK, parent);
    else
        messageBox(text(13, QStringLiteral("Please select at least one DLL implementing the IVonkAddIn5 interface.")),
                   MB_OK, parent);
    return false;
}

// --- FileListItem ------------------------------------------------------------

void FileListItem::mvGetText(int column, QString &text, int length)
{
    // The length counts a closing zero as in a character buffer, so 10 allows 9 characters. The
    // lower bound matters for length 0: QString::left returns the whole text for a negative count.
    text = (column == 0 ? m_file : fileTypeText(m_flags)).left(std::max(length - 1, 0));
}

int FileListItem::miGetImage(int) { return miGetImage(); }

// The numbers are positions in the image list that OnInitDialog fills, add-in icon first and file
// icon second. Change both places together.
int FileListItem::miGetImage() { return mbIsAddIn() ? 0 : 1; }

bool FileListItem::mbOnInput(VListBits bits, const QPoint &point, unsigned, int, int, VListCtrl &list)
{
    if (bits != VListBits_ContextMenu)
        return false;
    QMenu menu(&list);
    QAction *remove = menu.addAction(fileText(QStringLiteral("Peoplex"), 23, QStringLiteral("Remove")));
    remove->setEnabled(!m_readOnly);
    // A menu closed without a choice returns null, which differs from the action. The removal
    // works on the list's selection and may take this row with it, so nothing of this item is used
    // after the call.
    if (menu.exec(list.viewport()->mapToGlobal(point)) == remove)
        if (m_page)
            m_page->OnRemoveFiles();
    return true;
}

void FileListItem::mvOnDeleteKey()
{
    if (m_page)
        m_page->mvOnDeleteKey();
}

// --- AddInFilesDlg -----------------------------------------------------------

AddInFilesDlg::AddInFilesDlg(AddInData *record, bool readOnly, IUnknown *vault, AddInPropDlg *parent)
    : CDllDlg(&resources(), kTemplateFiles, parent)
    , m_record(record)
    , m_readOnly(readOnly)
    , m_vault(vault)
    , m_owner(parent)
{}

AddInFilesDlg::~AddInFilesDlg() = default;

VListCtrl *AddInFilesDlg::list() const { return child<VListCtrl>(const_cast<AddInFilesDlg *>(this), idFilesList); }

QList<FileListItem *> AddInFilesDlg::rows() const
{
    // Rows come in array order, which can differ from the sorted order on screen that shownRow
    // uses. The two kinds of index must not be mixed: this class passes array indexes to
    // mvDeleteItems with false and selected, shown ones with true.
    QList<FileListItem *> out;
    VListCtrl *l = list();
    for (int i = 0; l && i < l->arraySize(); ++i)
        out << static_cast<FileListItem *>(l->arrayRow(i));
    return out;
}

bool AddInFilesDlg::OnInitDialog()
{
    VListCtrl *l = list();
    l->miInsertColumn(0, pageText(100, QStringLiteral("File")), 260);
    l->miInsertColumn(1, pageText(101, QStringLiteral("Type")), 160);
    // The order of the two icons fixes the indexes that FileListItem::miGetImage returns: 0 for an
    // add-in, 1 for another file.
    auto images = std::make_shared<ImageListXP>(16, true);
    images->add(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_ADDIN"), 3));
    images->add(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_FILE"), 3));
    l->setSmallImageList(images);
    l->mvSortByColumn(1);
    // The cast holds because the files template creates this control as a DropLstCtrl. Another
    // list class there would break it.
    static_cast<DropLstCtrl *>(l)->onDrop = [this](const QStringList &paths) { mvOnDropFiles(paths); };
    QObject::connect(child<QPushButton>(this, idAddFiles), &QPushButton::clicked, this, [this] { OnAddFiles(); });
    QObject::connect(child<QPushButton>(this, idRemoveFiles), &QPushButton::clicked, this, [this] { OnRemoveFiles(); });
    QObject::connect(l->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { mvUpdateButtons(); });
    mvLoad();
    // Set after loading, when the user has not yet selected anything. From here on the selection
    // signal keeps the button up to date through mvUpdateButtons.
    child<QPushButton>(this, idRemoveFiles)->setEnabled(false);
    child<QPushButton>(this, idAddFiles)->setEnabled(!m_readOnly);
    return true;
}

void AddInFilesDlg::mvUpdateButtons()
{
    // Needed just as an output argument; the button depends on the returned answer whether
    // something is selected.
    QList<int> selected;
    child<QPushButton>(this, idRemoveFiles)->setEnabled(!m_readOnly && list()->mbGetSelectedItems(selected));
}

void AddInFilesDlg::mvLoad()
{
    VListCtrl *l = list();
    l->mvDeleteAllItems();
    // GetNext returns the entry at the position and moves the position on, which becomes null
    // after the last one. The rows take copies of flags and name, so changes to the list do not
    // reach the record until mbSave.
    for (LstPos p = m_record->moFiles.GetHeadPosition(); p;) {
        const AddInFile &f = m_record->moFiles.GetNext(p);
        l->mvAddItem(new FileListItem(f.mlFlags, f.moName.moGetText(), m_readOnly, this));
    }
    l->mvUpdateItems(true, false);
}

bool AddInFilesDlg::mbSave()
{
    // The record's list is replaced before the checks below, so it matches the rows even when this
    // returns false. The dialog then stays open and the next OK builds it again.
    m_record->moFiles.RemoveAll();
    int count32 = 0;
    int count64 = 0;
    VListCtrl *l = list();
    for (int i = 0; i < l->itemCount(); ++i) {
        auto *row = static_cast<FileListItem *>(l->shownRow(i));
        m_record->moFiles.AddTail(AddInFile {row->flags(), SpStr(row->file())});
        // A library of both widths raises both counters, so one such file passes, as does one
        // 32-bit file together with one 64-bit file.
        if (row->flags() & ffAddIn32)
            ++count32;
        if (row->flags() & ffAddIn64)
            ++count64;
    }
    QString problem;
    // A 64-bit add-in is required and a 32-bit one is optional, with at most one of each. One
    // 32-bit file alone asks for a 64-bit one; two 32-bit files alone reach the last case and read
    // "2 32-bit". When both widths occur twice, the 32-bit count is reported.
    if (count64 == 0 && count32 == 0)
        problem = text(9, QStringLiteral("Please select at least one DLL implementing the IVonkAddIn5 interface."));
    else if (count64 == 0 && count32 == 1)
        problem = text(18, QStringLiteral("Please select one 64-bit DLL implementing the IVonkAddIn5 interface."));
    else if (count32 > 1 || count64 > 1)
        problem = text(10,
                       QStringLiteral("You have selected %1 %2-bit DLLs implementing the IVonkAddIn5 interface.\n"
                                      "You may only have one."))
                      .replace(QStringLiteral("%1"), QString::number(count32 > 1 ? count32 : count64))
                      .replace(QStringLiteral("%2"), QString::number(count32 > 1 ? 32 : 64));
    if (problem.isEmpty())
        return true;
    messageBox(problem, MB_OK, this);
    return false;
}

bool AddInFilesDlg::mbCanModify()
{
    ComPtr<IVonkAddInProbe> probe;
    // Starts as false, so a missing vault, a missing probe and a call that sets nothing all end in
    // the message below.
    VARIANT_BOOL has = VARIANT_FALSE;
    if (m_vault && SUCCEEDED(m_vault->QueryInterface(IVonkAddInProbe::iid, probe.putVoid())) && probe)
        probe->HasLocalView(&has);
    if (has)
        return true;
    messageBox(text(11, QStringLiteral("You need to have a local vault view to modify the add-in.")), MB_OK, this);
    return false;
}

void AddInFilesDlg::mvNotifyIdentity()
{
    if (m_owner)
        m_owner->mvOnIdentityChanged();
}

void AddInFilesDlg::mvAddFile(const QString &path)
{
    // Checks for read-only but not for a local view. The callers check that once before their
    // loop, so a batch of files brings up at most one such message.
    if (m_readOnly)
        return;
    const QString name = fileNameOf(path);
    long flags = 0;
    if (isLibrary(path)) {
        // When no probe can be had, probeOf has already shown the error, and the library is still
        // listed, with flags 0 as a data file.
        ComPtr<IVonkAddInProbe> probe = probeOf(m_vault.get(), this);
        if (probe) {
            VonkAddInProbeInfo info;
            QString reason;
            HRESULT hr;
            {
                // Override cursors exist only in a GUI application, hence the test. Qt stacks
                // them, so set and restore must stay paired, and the restore comes before any
                // message box so that the user does not answer it under a wait cursor.
                if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
                hr = probe->ProbeAddIn(path, &info, &reason);
                if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                    QGuiApplication::restoreOverrideCursor();
            }
            if (SUCCEEDED(hr)) {
                flags = flagsForProbe(hr);
                // Identity and package name go into the record here, before OK is pressed, and the
                // summary page shows them right after the notification. The add-in probed last
                // therefore decides them.
                mbTakeAddInInfo(*m_record, info, this);
                m_record->mvSetPackageName(packageNameOf(name));
                // The two excluded codes mark a library that is no add-in: it falls through and is
                // listed as a data file. Any other failure shows its reason and leaves the list
                // unchanged.
                mvNotifyIdentity();
            } else if (hr != E_VONK_NOT_A_COM_DLL && hr != E_VONK_NOT_AN_ADDIN_DLL) {
                messageBox(probeFailureText(hr, reason), MB_OK, this);
                return;
            }
        }
    }
    VListCtrl *l = list();
    // A file replaces a row of the same name whatever its folder or case: adding "/b/tool.so"
    // removes "/a/Tool.so". The indexes are gathered first and deleted in one call, because
    // deleting inside the loop would shift those that follow.
    QList<int> same;
    const QList<FileListItem *> all = rows();
    for (int i = 0; i < all.size(); ++i)
        if (fileNameOf(all[i]->file()).compare(name, Qt::CaseInsensitive) == 0)
            same << i;
    if (!same.isEmpty())
        l->mvDeleteItems(same, false);
    l->mvAddItem(new FileListItem(flags, path, m_readOnly, this));
    l->mvUpdateItems(true, false);
}

void AddInFilesDlg::mvOnDropFiles(const QStringList &paths)
{
    // Asked once for the whole drop, so a missing local view gives one message and not one for
    // each file.
    if (m_readOnly || !mbCanModify())
        return;
    for (const QString &path : paths) {
        // The path is cut to 260 characters before the test, so a longer one is looked up in its
        // cut form and skipped if nothing exists there. Folders are skipped too and their contents
        // are not added.
        const QFileInfo info(path.left(260));
        if (!info.exists() || info.isDir())
            continue;
        mvAddFile(info.absoluteFilePath());
    }
}

void AddInFilesDlg::OnAddFiles()
{
    if (m_readOnly || !mbCanModify())
        return;
    // An empty answer adds nothing. The chosen paths go to mvAddFile without the existence and
    // folder tests that dropped ones get.
    const QStringList paths = alertpane::prompter().getOpenFileNames(
        this, text(8, QStringLiteral("Select Files for the Add-in")), QString(), addInFileFilter());
    for (const QString &path : paths)
        mvAddFile(path);
}

void AddInFilesDlg::OnRemoveFiles()
{
    if (m_readOnly || !mbCanModify())
        return;
    VListCtrl *l = list();
    QList<int> selected;
    if (!l->mbGetSelectedItems(selected))
        return;
    // Found out before the deletion, while the selected indexes still lead to their rows. Removing
    // data files alone leaves the add-in's identity untouched, so the method ends early for them.
    bool removedAddIn = false;
    for (int index : std::as_const(selected))
        if (static_cast<FileListItem *>(l->shownRow(index))->mbIsAddIn()) {
            removedAddIn = true;
            break;
        }
    l->mvDeleteItems(selected, true);
    l->mvUpdateItems(false, false);
    mvUpdateButtons();
    if (!removedAddIn)
        return;
    bool addInLeft = false;
    QString candidate;
    // Looks at the rows that remain. If several are add-ins, the last one in array order with a
    // usable name supplies the package name.
    for (FileListItem *row : rows()) {
        if (!row->mbIsAddIn())
            continue;
        addInLeft = true;
        QString base = row->file();
        const qsizetype slash = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
        const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
        // The dot counts only after the last separator, so a dot in a folder name is not taken for
        // an extension: in "/v1.2/tool" the dot is at 3 and the separator at 5, and nothing is
        // cut.
        if (dot > slash)
            base.truncate(dot);
        base = base.trimmed();
        if (!base.isEmpty())
            candidate = base + QStringLiteral(".VAF");
    }
    if (addInLeft) {
        // The comparison avoids a needless notification, which would remove the command links from
        // the frame although nothing had changed.
        if (!candidate.isEmpty() && candidate != m_record->moGetPackageName()) {
            m_record->mvSetPackageName(candidate.left(259));
            mvNotifyIdentity();
        }
        return;
    }
    // No add-in is left, so the fields that describe it are emptied, the package file id included.
    // The record's own id stays, and with it the link to the stored add-in.
    m_record->moClassID = Guid();
    m_record->mlVersion = 0;
    m_record->mlPackageFileID = 0;
    m_record->mvSetPackageName(QString());
    m_record->moName = QString();
    m_record->moCompany = QString();
    m_record->moDescription = QString();
    m_record->mlRequiredMajor = 0;
    m_record->mlRequiredMinor = 0;
    mvNotifyIdentity();
}

void AddInFilesDlg::mvOnDeleteKey()
{
    VListCtrl *l = list();
    QList<int> selected;
    // The selection is tested first, so pressing the key with nothing selected does not bring up
    // the message about the local view.
    if (!l->mbGetSelectedItems(selected) || m_readOnly || !mbCanModify())
        return;
    l->mvDeleteItems(selected, true);
    l->mvUpdateItems(true, false);
    mvUpdateButtons();
}

// --- AddInSummaryDlg ---------------------------------------------------------

AddInSummaryDlg::AddInSummaryDlg(AddInData *record, AddInPropDlg *parent)
    : CDllDlg(&resources(), kTemplateSummary, parent)
    , m_record(record)
{}

bool AddInSummaryDlg::OnInitDialog()
{
    mvShow();
    return true;
}

void AddInSummaryDlg::mvShow()
{
    // Skips a control that cannot be found. The method serves both the first display and each
    // later change of identity, and it reads the record afresh both times.
    const auto set = [this](int id, const QString &value) {
        if (auto *edit = findControlAs<QLineEdit>(this, id))
            edit->setText(value);
    };
    set(idSummaryName, m_record->moName);
    set(idSummaryCompany, m_record->moCompany);
    set(idSummaryVersion, QString::number(m_record->mlVersion));
    set(idSummaryRequires, requiredVersionText(m_record->mlRequiredMajor, m_record->mlRequiredMinor));
    set(idSummaryPackage, m_record->moGetPackageName());
    if (auto *description = findControlAs<QPlainTextEdit>(this, idSummaryDescription))
        description->setPlainText(m_record->moDescription);
}

// --- AddInPropDlg ------------------------------------------------------------

AddInPropDlg::AddInPropDlg(AddInData *record, bool readOnly, IUnknown *vault, QWidget *parent,
                           MenuExecuteCallback *callback)
    : CategoryWizDlg(&resources(), kTemplatePropFrame, parent, 190, 50, 60)
    , m_record(record)
    , m_readOnly(readOnly)
    , m_summary(record, this)
    , m_files(record, readOnly, vault, this)
    , m_callback(callback)
{
    setObjectName(QStringLiteral("AddInPropDlg"));
}

AddInPropDlg::~AddInPropDlg() = default;

// Used when the pages are added and again on each layout, so both agree on the place. The 40 units
// at the top and 8 at the sides stay free around the page.
QRect AddInPropDlg::moPageRect() const { return moGetPageArea().adjusted(8, 40, -8, 0); }

// Resize events can call this before the pages or the size grip exist, so each window is tested
// before it is moved.
void AddInPropDlg::mvLayout()
{
    // Places the buttons from right to left as Help, Cancel, OK. At a width of 720 they start at
    // 622, 532 and 442; with 84 for each button, the step of 90 leaves gaps of 6.
    int x = width() - 8;
    for (int id : {int(idHelp), 2, 1}) {
        if (QWidget *b = findControl(this, id)) {
            x -= 90;
            b->setGeometry(x, height() - 38, 84, 28);
        }
    }
    for (Page *p : moGetPages())
        if (p->wnd)
            p->wnd->setGeometry(moPageRect());
    // The size grip sits in the lower right corner.
    if (QWidget *grip = findControl(this, idSizeGrip)) {
        const QSize size = grip->sizeHint();
        grip->setGeometry(width() - size.width(), height() - size.height(), size.width(), size.height());
    }
}

void AddInPropDlg::mvDrawExtra(QPainter &painter)
{
    // The header text at the top of the band, in a larger bold font.
    painter.setPen(Qt::white);
    QFont header = font();
    header.setBold(true);
    header.setPixelSize(15);
    painter.setFont(header);
    painter.drawText(QRect(10, 10, miGetBandWidth() - 20, 40), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     moGetBandTitle());
}

void AddInPropDlg::resizeEvent(QResizeEvent *event)
{
    // The base class takes in the new size first, since mvLayout then asks it for the page area.
    CategoryWizDlg::resizeEvent(event);
    mvLayout();
}

bool AddInPropDlg::OnInitDialog()
{
    setWindowIcon(addInIcon());
    QString title = windowTitle() + QStringLiteral(" - ");
    // The add-in's name comes first. Without one the package name serves, less its ending, so
    // "tool.VAF" gives "Properties - AddIn - tool" with the template's title.
    if (!m_record->moName.IsEmpty()) {
        title += m_record->moName;
    } else {
        title += m_record->moGetPackageName();
        if (title.endsWith(QStringLiteral(".VAF"), Qt::CaseInsensitive))
            title.chop(4);
    }
    setWindowTitle(title);
    mvSetBandTitle(propText(100, QStringLiteral("Add-In Properties")));
    resize(720, 520);
    // The order of the pages matters: accept relies on the files page having index 1. The summary
    // page is the one shown at first.
    mpoAddPage(propText(101, QStringLiteral("Summary")), &m_summary, kTemplateSummary, -1, moPageRect());
    m_summary.show();
    mpoAddPage(propText(102, QStringLiteral("Files")), &m_files, kTemplateFiles, -1, moPageRect());
    m_files.hide();
    if (m_callback) {
        // Stops after nine commands; further ones in the record get no link.
        int shown = 0;
        for (LstPos p = m_record->moCommands.GetHeadPosition(); p && shown < 9; ++shown) {
            const AddInCommand &c = m_record->moCommands.GetNext(p);
            m_commandIds << int(c.mlID);
            // Ends one above the highest id among the linked commands, so that the History link
            // cannot be mistaken for one of them: ids 3 and 7 give at least 8.
            m_historyId = std::max(m_historyId, int(c.mlID) + 1);
            auto *link = new Link;
            link->text = moShownCommandText(c.moMenuText.moGetText());
            link->id = int(c.mlID);
            link->icon = addInIcon();
            link->iconWidth = link->iconHeight = 16;
            mvAddLink(link);
        }
        // The id is what mvShowHistory is called with, so a record with id 0 gets no History link.
        if (m_record->mlID != 0) {
            auto *link = new Link;
            link->text = fileText(QStringLiteral("Fieldsmith"), 2, QStringLiteral("History"));
            link->id = m_historyId;
            link->icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_HISTORY"), 3).icon();
            link->iconWidth = link->iconHeight = 16;
            mvAddLink(link);
        }
    }
    auto *grip = new QSizeGrip(this);
    setControlId(grip, idSizeGrip);
    QObject::connect(findControlAs<QPushButton>(this, 1), &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(findControlAs<QPushButton>(this, 2), &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(findControlAs<QPushButton>(this, idHelp), &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("AddInPropDlg"), QStringLiteral("Plugwell"));
    });
    // Lays out once more because the size grip was created after the resize above and has no place
    // yet.
    mvLayout();
    return true;
}

void AddInPropDlg::mvOnIdentityChanged()
{
    m_summary.mvShow();
    // Command and History links go together, and nothing here adds them back while the dialog is
    // open. The stored ids are cleared with them so that they do not outlive their links.
    mvRemoveLinks();
    m_commandIds.clear();
    update();
}

void AddInPropDlg::mvOnLinkClicked(int linkId, const QString &text)
{
    if (!m_callback)
        return;
    // The History id is honoured only for a record with an id, the same condition under which its
    // link was added. Any other link carries a command id and goes to the callback with its text.
    if (linkId == m_historyId && m_record->mlID != 0)
        m_callback->mvShowHistory(m_record->mlID, this);
    else
        m_callback->mvExecuteCommand(linkId, text, this);
}

void AddInPropDlg::accept()
{
    // On failure mbSave has already shown the reason, so the dialog just stays open and turns to
    // the files page, where the problem can be solved.
    if (!m_files.mbSave()) {
        const int filesIndex = 1;
        // Skipped when the files page is already in front. The list's value() gives a default
        // entry for an index out of range, so the lookups hold even if there is no current page.
        if (miGetCurPage() != filesIndex)
            mbOnPageChange(filesIndex, moGetPages().value(filesIndex), miGetCurPage(),
                           moGetPages().value(miGetCurPage()));
        return;
    }
    // Reached after mbSave has put the file list into the record, so a caller that sees the dialog
    // accepted finds a checked list there.
    CategoryWizDlg::accept();
}

} // namespace plugwell
