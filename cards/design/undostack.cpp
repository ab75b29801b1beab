#include "cards/design/undostack.h"

#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/wordhall.h"

#include <QBuffer>

#include <algorithm>

namespace {

// Value controls: edit box, radio button, combo boxes, list box, check box,
// date picker.
bool isValueControl(std::int32_t type)
{
    return type == kCtrlEdit || (type >= kCtrlRadio && type <= kCtrlListBox) || type == kCtrlCheckBox
        || type == kCtrlDate;
}

void unbindTempVariable(CardCtrl *ctrl)
{
    if (!ctrl)
        return;
    ctrl->moVariable.clear();
    ctrl->mlVariableType = 0;
    ctrl->mbChangedByEditor = true;
}

template <typename T> bool sameList(const Lst<T> &a, const Lst<T> &b)
{
    if (a.GetCount() != b.GetCount())
        return false;
    auto j = b.begin();
    for (const T &item : a) {
        if (!(item == *j))
            return false;
        ++j;
    }
    return true;
}

// The two snapshots hold the same card.
bool sameCard(const CardSnapShot &a, const CardSnapShot &b)
{
    return a.moBytes() == b.moBytes() && sameList(a.moUserIDs, b.moUserIDs) && sameList(a.moGroupIDs, b.moGroupIDs)
        && sameList(a.moColumnSet, b.moColumnSet) && a.mlResultColumnSetID == b.mlResultColumnSetID;
}

} // namespace

CardSnapShot::CardSnapShot()
{
    m_tolerateMissingImages = true;
    m_snapshotMode = true;
}

CardSnapShot::~CardSnapShot()
{
    if (mbIsOpen())
        miClose();
}

bool CardSnapShot::mbOpenForWrite(const QString &, CardVarSource *vars, ProgressGUI *progress)
{
    if (mbIsOpen())
        return false;
    m_ids.clear();
    m_numbers.clear();
    m_bytes.clear();
    m_buffer = std::make_unique<QBuffer>(&m_bytes);
    if (!m_buffer->open(QIODevice::WriteOnly))
        return false;
    return mbOpen(m_buffer.get(), true, vars, progress);
}

bool CardSnapShot::mbOpenForRead(const QString &, CardVarSource *vars, ProgressGUI *progress)
{
    if (mbIsOpen())
        return false;
    m_restoredCurrent = nullptr;
    m_restoredTempVar = nullptr;
    m_restoredSelected.clear();
    m_restoredPages.clear();
    m_restoredNumbers.clear();
    m_buffer = std::make_unique<QBuffer>(&m_bytes);
    if (!m_buffer->open(QIODevice::ReadOnly))
        return false;
    return mbOpen(m_buffer.get(), false, vars, progress);
}

void CardSnapShot::mvOnControlWritten(const CardCtrl &ctrl, std::uint32_t fileId)
{
    m_ids[&ctrl] = fileId;
    m_numbers[fileId] = ctrl.mlGetNumber();
}

void CardSnapShot::mvOnControlRead(CardCtrl &ctrl, std::uint32_t fileId)
{
    if (fileId == m_currentId)
        m_restoredCurrent = &ctrl;
    const auto sel = m_selected.find(fileId);
    if (sel != m_selected.end() && sel->second)
        m_restoredSelected.push_back(&ctrl);
    const auto page = m_pages.find(fileId);
    if (page != m_pages.end() && page->second >= 0)
        m_restoredPages[&ctrl] = page->second;
    if (fileId == m_tempVarId)
        m_restoredTempVar = &ctrl;
    if (const auto number = m_numbers.find(fileId); number != m_numbers.end())
        m_restoredNumbers[&ctrl] = number->second;
}

void CardSnapShot::mvSetTabPage(const CardCtrl *ctrl, int page)
{
    const auto it = m_ids.find(ctrl);
    if (it != m_ids.end())
        m_pages[it->second] = page;
}

void CardSnapShot::mvSetSelected(const CardCtrl *ctrl)
{
    const auto it = m_ids.find(ctrl);
    if (it != m_ids.end())
        m_selected[it->second] = true;
}

void CardSnapShot::mvClearViewState()
{
    m_currentId = 0;
    for (auto &[id, selected] : m_selected)
        selected = false;
    for (auto &[id, page] : m_pages)
        page = -1;
}

bool CardSnapShot::mbSetCurrentCtrl(const CardCtrl *ctrl)
{
    const auto it = ctrl ? m_ids.find(ctrl) : m_ids.end();
    m_currentId = it == m_ids.end() ? 0 : it->second;
    return m_currentId != 0;
}

bool CardSnapShot::mbSetTempVarCtrl(const CardCtrl *ctrl)
{
    const auto it = ctrl ? m_ids.find(ctrl) : m_ids.end();
    m_tempVarId = it == m_ids.end() ? 0 : it->second;
    return m_tempVarId != 0;
}

FormwrightUndoStack::FormwrightUndoStack() = default;

FormwrightUndoStack::~FormwrightUndoStack() { mvClear(); }

bool FormwrightUndoStack::mbCanUndo() const
{
    if (m_snapshots.empty())
        return false;
    return m_pending || m_snapshots.size() >= 2;
}

QString FormwrightUndoStack::moGetLastTitle() const
{
    return m_snapshots.empty() ? QString() : m_snapshots.front()->moTitle;
}

void FormwrightUndoStack::mvMarkModified(const QSize *frameSize)
{
    if (frameSize && m_view && *frameSize == m_view->moGetFrameSize())
        return;
    if (frameSize && !m_view && *frameSize == QSize(0, 0))
        return;
    m_pending = true;
}

void FormwrightUndoStack::mvClear()
{
    m_snapshots.clear();
    m_pending = true;
}

CardCtrl *FormwrightUndoStack::mpoBindSelectedControl(bool bind)
{
    CardCtrl *ctrl = m_view ? m_view->mpoPropertiesCtrl() : nullptr;
    if (!ctrl || !isValueControl(ctrl->mlType) || !ctrl->moVariable.isEmpty())
        return nullptr;
    if (bind) {
        if (const std::vector<VarDefData> *vars = VarLib::instance().mpGetVariables()) {
            for (const VarDefData &v : *vars) {
                if (v.mlType < 0x10000) {
                    ctrl->mvSetVariable(v.moName, v.mlType);
                    break;
                }
            }
        }
        ctrl->mbChangedByEditor = true;
    }
    return ctrl;
}

void FormwrightUndoStack::mvRecordSelection(CardSnapShot &snapshot, CardCtrl *tempVar)
{
    snapshot.mvClearViewState();
    snapshot.mbSetTempVarCtrl(tempVar);
    if (!m_view)
        return;
    snapshot.mbSetCurrentCtrl(m_view->mpoPropertiesCtrl());
    for (const CardCtrl *c : m_view->moSelectedCtrls())
        snapshot.mvSetSelected(c);
    for (const auto &[tab, page] : m_view->moShownPages())
        snapshot.mvSetTabPage(tab, page);
}

void FormwrightUndoStack::mvSaveState() { mvSave(true); }

void FormwrightUndoStack::mvSaveStateIfChanged() { mvSave(false); }

void FormwrightUndoStack::mvSave(bool keepSame)
{
    if (!m_doc)
        return;
    const bool hasSelection = m_view && (m_view->mpoPropertiesCtrl() || !m_view->moSelectedCtrls().empty());
    if (m_view)
        m_view->mbCommitPropertiesQuietly();
    if (m_pending) {
        auto snapshot = std::make_unique<CardSnapShot>();
        snapshot->mbModified = m_doc->IsModified();
        snapshot->moTitle = m_view ? m_view->moGetFrameTitle() : m_doc->moGetTitle();
        CardCtrl *ctrl = mpoBindSelectedControl(true);
        snapshot->moUserIDs = m_doc->moInfo().moUserIDs;
        snapshot->moGroupIDs = m_doc->moInfo().moGroupIDs;
        snapshot->moColumnSet = m_doc->moInfo().moColumnSet;
        snapshot->mlResultColumnSetID = m_doc->moInfo().mlResultColumnSetID;
        VarLibSource vars(VarLib::instance());
        CardVarSource *source = gpoGetDb() ? &vars : nullptr;
        bool written = snapshot->mbOpenForWrite(QString(), source, nullptr);
        if (written) {
            written = gbWriteCardDocument(*m_doc, *snapshot);
            written = snapshot->miClose() == 0 && written;
        }
        if (!written) {
            unbindTempVariable(ctrl);
            giMsg(TSS_internal(270, QStringLiteral("TS"), QString(),
                               QStringLiteral("Error saving document to the Undo stack.")),
                  MB_OK | MB_ICONERROR);
            return;
        }
        if (!keepSame && mpoNewest() && sameCard(*mpoNewest(), *snapshot)) {
            unbindTempVariable(ctrl);
            m_pending = false;
            return;
        }
        if (hasSelection)
            mvRecordSelection(*snapshot, ctrl);
        unbindTempVariable(ctrl);
        while (int(m_snapshots.size()) >= kMaxSnapshots)
            m_snapshots.pop_back();
        m_snapshots.push_front(std::move(snapshot));
        m_pending = false;
        return;
    }
    if (!m_snapshots.empty() && hasSelection) {
        m_snapshots.front()->mbModified = m_doc->IsModified();
        mvRecordSelection(*m_snapshots.front(), mpoBindSelectedControl(false));
    }
}

bool FormwrightUndoStack::mbUndo()
{
    if (!m_doc)
        return false;
    VarLibRestrictor restrict;
    // Without a pending change the newest snapshot is the current card: the
    // one before it is restored, and the newest goes only when that worked.
    const std::size_t index = m_pending ? 0 : 1;
    if (index >= m_snapshots.size())
        return false;
    CardSnapShot &snapshot = *m_snapshots[index];
    VarLibSource vars(VarLib::instance());
    CardVarSource *source = gpoGetDb() ? &vars : nullptr;
    const auto release = [this] {
        if (m_view)
            m_view->mvReleaseControls();
    };
    const bool read =
        snapshot.mbOpenForRead(QString(), source, nullptr) && gbReadCardDocument(*m_doc, snapshot, nullptr, release);
    if (!read) {
        giMsg(TSS_internal(271, QStringLiteral("TS"), QString(),
                           QStringLiteral("Error restoring document from the Undo stack.")),
              MB_OK | MB_ICONERROR);
        return false;
    }
    m_doc->mvRestoreNumbers(snapshot.mroGetNumbers());
    m_doc->moInfo().moUserIDs = snapshot.moUserIDs;
    m_doc->moInfo().moGroupIDs = snapshot.moGroupIDs;
    m_doc->moInfo().moColumnSet = snapshot.moColumnSet;
    m_doc->moInfo().mlResultColumnSetID = snapshot.mlResultColumnSetID;
    // The card's window is titled with its name, or when it has none with
    // the title it had when the snapshot was taken.
    const QString name = m_doc->moCard().moGetName();
    m_doc->mvSetPathName(name.isEmpty() ? snapshot.moTitle : name);
    unbindTempVariable(snapshot.mpoGetTempVarCtrl());
    if (m_view)
        m_view->mvRebuild(snapshot.mroGetTabPages(), snapshot.mroGetSelectedCtrls(), snapshot.mpoGetCurrentCtrl());
    const int step = gAppState().guiMode ? CDPIHelper::get()->scaleX(10) : 10;
    m_doc->miPasteOffsetX = std::max(0, m_doc->miPasteOffsetX - step);
    m_doc->miPasteOffsetY = std::max(0, m_doc->miPasteOffsetY - step);
    m_doc->SetModifiedFlag(snapshot.mbModified);
    m_snapshots.erase(m_snapshots.begin(), m_snapshots.begin() + std::ptrdiff_t(index) + 1);
    m_pending = true;
    mvSaveState();
    m_pending = false;
    return true;
}
