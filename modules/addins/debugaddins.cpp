/*
 * Builds and runs a dialog that edits a working copy of the vault client's list of debugged
 * add-ins. OnInitDialog connects the buttons, logs in, fills the list and sets m_started last, so
 * mbStarted tells a complete start from one that stopped halfway. Adding and removing change only
 * the rows of the list control; accept is where the vault client's list is replaced. The right to
 * manage add-ins governs the buttons and is tested again inside each action.
 */
#include "modules/addins/debugaddins.h"

#include "modules/addins/plcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/vlistctrl.h"

#include "platform/hresult_codes.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

namespace plugwell {

namespace {

// The template is registered once, on the first call, and the same object serves every later
// dialog. The constructor hands its address to the base class, so it has to outlive the dialogs,
// which the static ensures.
const DlgResources &debugResources()
{
    static DlgResources res = [] {
        DlgResources r;
        r.mvAddTemplate(kTemplateDebugAddins, [](QDialog &d) {
            d.setWindowTitle(QStringLiteral("Debug Add-ins"));
            d.resize(690, 430);
            auto *grid = new QGridLayout(&d);
            auto *intro = newControl<QLabel>(&d, idDebugIntro);
            intro->setText(QStringLiteral("You can debug an add-in without adding it to a vault by adding it to the "
                                          "list below."));
            intro->setWordWrap(true);
            grid->addWidget(intro, 0, 0, 1, 6);
            auto *label = newControl<QLabel>(&d, idDebugListLabel);
            label->setText(QStringLiteral("Add-ins &installed for debugging on this machine:"));
            grid->addWidget(label, 1, 0, 1, 6);
            auto *list = newControl<VListCtrl>(&d, idDebugList);
            label->setBuddy(list);
            grid->addWidget(list, 2, 0, 1, 6);
            // OnInitDialog finds the buttons by the ids given here to connect their clicks, so an
            // id changed in one place must change in the other.
            const auto button = [&](int id, const char *text, int column) {
                auto *b = newControl<QPushButton>(&d, id);
                b->setText(QString::fromLatin1(text));
                grid->addWidget(b, 3, column);
                return b;
            };
            button(idDebugAdd, "&Add Add-in", 0);
            button(idDebugRemove, "&Remove Add-in", 1);
            // Column 2 holds no button and takes the spare width, which keeps Add and Remove on
            // the left and OK, Cancel and Help on the right.
            grid->setColumnStretch(2, 1);
            button(1, "OK", 3)->setDefault(true);
            button(2, "Cancel", 4);
            button(57671, "Help", 5);
            grid->setRowStretch(2, 1);
        });
        return r;
    }();
    return res;
}

} // namespace

AddInItem::AddInItem(const VonkAddInProbeInfo &info)
    : m_name(info.moName)
    , m_classId(info.moClassId)
    , m_path(info.moPath)
{}

void AddInItem::mvGetText(int column, QString &text, int length)
{
    // Column 0 is the name, 1 the path and any other number the class id, in step with the columns
    // OnInitDialog inserts.
    const QString &value = column == 0 ? m_name : column == 1 ? m_path : m_classId;
    // At most length - 1 characters are returned: a length of 10 gives 9. The lower bound of 0
    // matters because left() with a negative count returns the whole string.
    text = value.left(std::max(length - 1, 0));
}

DebugAddins::DebugAddins(VaultInfo *vault, QWidget *parent)
    : CDllDlg(&debugResources(), kTemplateDebugAddins, parent)
    , m_vault(vault)
{
    setObjectName(QStringLiteral("DebugAddins"));
}

DebugAddins::~DebugAddins() = default;

VListCtrl *DebugAddins::list() const { return findControlAs<VListCtrl>(const_cast<DebugAddins *>(this), idDebugList); }

bool DebugAddins::mbCanManageAddIns() const { return m_vault && m_vault->mbHasRight(kRightAddIns); }

bool DebugAddins::OnInitDialog()
{
    QObject::connect(findControlAs<QPushButton>(this, idDebugAdd), &QPushButton::clicked, this,
                     [this] { OnAddAddIn(); });
    QObject::connect(findControlAs<QPushButton>(this, idDebugRemove), &QPushButton::clicked, this,
                     [this] { OnRemoveAddIn(); });
    QObject::connect(findControlAs<QPushButton>(this, 1), &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(findControlAs<QPushButton>(this, 2), &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(findControlAs<QPushButton>(this, 57671), &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("DebugAddins"), QStringLiteral("Plugwell"));
    });
    VListCtrl *l = list();
    QObject::connect(l->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { mvUpdateButtons(); });
    // Nothing is selected yet; mvUpdateButtons enables Remove once a row is selected and the user
    // has the right.
    findControl(this, idDebugRemove)->setEnabled(false);
    findControl(this, idDebugAdd)->setEnabled(mbCanManageAddIns());

    ComPtr<IUnknown> object;
    HRESULT hr = loginVaultObject(m_vault.get(), object);
    if (SUCCEEDED(hr))
        hr = object.as(m_debug);
    if (FAILED(hr)) {
        if (hr != E_VONK_CANCELLED_BY_USER)
            showError(hr, this);
        return false;
    }
    // A viewport narrower than 600 counts as 600, so a column starts at least 200 wide; a viewport
    // of 690 gives 230.
    const int third = std::max(l->viewport()->width(), 600) / 3;
    l->miInsertColumn(0, QStringLiteral("Name"), third);
    l->miInsertColumn(1, QStringLiteral("Path"), third);
    l->miInsertColumn(2, QStringLiteral("Class ID"), third);
    l->mvSortByColumn(1);
    QList<VonkAddInProbeInfo> entries;
    hr = m_debug->GetDebugAddIns(&entries);
    if (FAILED(hr)) {
        showError(hr, this);
        return false;
    }
    for (const VonkAddInProbeInfo &e : std::as_const(entries))
        l->mvAddItem(new AddInItem(e));
    l->mvUpdateItems(true, false);
    m_started = true;
    return true;
}

void DebugAddins::mvUpdateButtons()
{
    QList<int> selected;
    findControl(this, idDebugRemove)->setEnabled(mbCanManageAddIns() && list()->mbGetSelectedItems(selected));
}

void DebugAddins::OnAddAddIn()
{
    if (!mbCanManageAddIns() || !m_debug)
        return;
    const QString path = alertpane::prompter().getOpenFileName(
        this, QString(), QString(), QStringLiteral("Add-ins (*.so)|*.so|All Files (*.*)|*.*||"));
    if (path.isEmpty())
        return;
    VonkAddInProbeInfo info;
    QString reason;
    HRESULT hr;
    {
        // Only a GUI application has a cursor to change; under a plain QCoreApplication the cast
        // gives null. The restore below makes the same test, so each override is taken back
        // exactly once.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        hr = m_debug->ProbeDebugAddIn(path, &info, &reason);
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
    // The probe's own reason is preferred because it speaks of the chosen file; the general text
    // of the result code stands in when there is none.
    if (FAILED(hr)) {
        messageBox(reason.isEmpty() ? errorText(hr) : reason, MB_OK, this);
        return;
    }
    VListCtrl *l = list();
    l->mvAddItem(new AddInItem(info));
    l->mvUpdateItems(true, false);
}

void DebugAddins::OnRemoveAddIn()
{
    if (!mbCanManageAddIns())
        return;
    VListCtrl *l = list();
    QList<int> selected;
    if (!l->mbGetSelectedItems(selected))
        return;
    std::sort(selected.begin(), selected.end());
    l->mvDeleteItems(selected, true);
    l->mvUpdateItems(false, false);
    // The Remove button is worked out again from what is still selected after the rows are gone.
    mvUpdateButtons();
}

void DebugAddins::accept()
{
    // OK replaces the whole list by the rows' class ids, in the rows' order.
    if (m_debug && mbCanManageAddIns()) {
        // The old list has to go before the loop, since clearing it afterwards would take the new
        // entries away too.
        m_debug->RemoveDebugAddIns(QString());
        VListCtrl *l = list();
        for (int i = 0; i < l->itemCount(); ++i)
            m_debug->AddDebugAddIn(static_cast<AddInItem *>(l->shownRow(i))->classId());
    }
    // The base class closes the dialog even when the user lacks the right; the stored list is then
    // left as it was.
    CDllDlg::accept();
}

} // namespace plugwell
