// The configuration pages of the create-vault wizard: an administrative
// export file or one of the installation's standard configurations, and the
// sections and options of the chosen configuration with the setup files they
// bring.

#include "modules/vaultcreation/createvaultwizard.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/text.h"
#include "shared/infra/settings.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonloader.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace hostwarden {

namespace {

// Holds the path set through svSetConfigurationsPath. While it is empty, mvOnInitPage takes the
// path from the settings.
QString &configurationsPathOverride()
{
    static QString path;
    return path;
}

// Includes the dot, so it serves both as the end of the pattern in the file dialog and as the
// suffix that mbOnWizardNext compares without regard to case.
const QString kExtension = QStringLiteral(".vxp");

// One row of the options list: the upper half of a section heading, the
// heading itself, or an option.
class DetailsRow : public VListCtrlItem
{
public:
    // fillList sets exactly one of section and option and leaves the other null. The methods and
    // the delegate tell headings from options by that, and upperHalf has a meaning only with a
    // section.
    DetailsRow(RefPtr<VaultConfigFile::Section> section, RefPtr<VaultConfigFile::Option> option, bool upperHalf)
        : section(std::move(section))
        , option(std::move(option))
        , upperHalf(upperHalf)
    {}

    void mvGetText(int, QString &text, int length) override
    {
        text = section ? section->moName : option ? option->moName : QString();
        // The length counts a closing terminator as in a C buffer, so 260 keeps at most 259
        // characters. A length of 0 or less means no limit.
        if (length > 0 && text.size() > length - 1)
            text.truncate(length - 1);
    }
    int miGetImage(int) override { return -1; }
    int miGetImage() override { return -1; }
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list) override
    {
        // Headings have no check box, so input on them is refused here, as is input outside the
        // first column.
        if (!option || column != 0)
            return false;
        return mbOnCheckInput(bits, point, item, column, list);
    }
    void mvSetCheck(int column, int state) override
    {
        // Writes into the option object shared with the chosen configuration. The choice therefore
        // survives when the rows are deleted and built again, and needs no copying back on Next.
        if (option && column == 0)
            option->mbSelected = state == 1;
    }
    int miGetCheck(int column) override { return option && column == 0 && option->mbSelected ? 1 : 0; }

    RefPtr<VaultConfigFile::Section> section;
    RefPtr<VaultConfigFile::Option> option;
    bool upperHalf;
};

// Paints the rows: a section's two rows as one heading band with its icon and
// bold name, an option with its check icon.
class DetailsDelegate : public QStyledItemDelegate
{
public:
    // The list is passed as the parent because setItemDelegate does not take ownership. The two
    // icons are loaded once here, not at each paint.
    explicit DetailsDelegate(VListCtrl *list)
        : QStyledItemDelegate(list)
        , m_list(list)
        , m_checked(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_CHECK"), 3))
        , m_unchecked(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_CHECK_NO"), 3))
    {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        auto *row = dynamic_cast<DetailsRow *>(m_list->shownRow(index.row()));
        QRect rect = option.rect;
        const QPalette &palette = m_list->palette();
        // A null row, or one of another class, is painted as empty background.
        if (!row) {
            painter->fillRect(rect, palette.color(QPalette::Base));
            return;
        }
        const int icon = 16;
        if (row->section) {
            // Both rows of a heading paint the band over the two of them.
            const int h = rect.height();
            // Both halves compute the same area and the clip lets each paint only its own part.
            // With rows 20 high the area is 40 high; the lower row starts it 20 above itself, so
            // the two pieces join without a seam.
            QRect area(rect.left(), row->upperHalf ? rect.top() : rect.top() - h, rect.width(), 2 * h);
            painter->save();
            painter->setClipRect(rect);
            painter->fillRect(area, palette.color(QPalette::Base));
            // Places a band of icon height plus 4 near the middle of the two rows: with rows 20
            // high it starts at (40 - 16 - 4) / 2 + 2 = 12 and ends at 32, across the border
            // between them.
            const int bandTop = area.top() + (2 * h - icon - 4) / 2 + 2;
            painter->fillRect(QRect(area.left(), bandTop, area.width(), icon + 4), QColor(214, 231, 255));
            const hs::IconHandle image = ghLoadWfIcon(WfIconID(row->section->miIcon), 1, 0x8000, unsigned(icon), icon);
            if (image)
                painter->drawImage(QRect(area.left() + 2, bandTop + 2, icon, icon), image.image());
            // The list's font one point larger, semi-bold.
            QFont font = option.font;
            // A font whose size was set in pixels reports a point size of -1, so it keeps its
            // size.
            if (font.pointSizeF() > 0)
                font.setPointSizeF(font.pointSizeF() + 1);
            font.setWeight(QFont::DemiBold);
            font.setStyleStrategy(QFont::PreferAntialias);
            painter->setFont(font);
            painter->setPen(QColor(71, 54, 153));
            painter->drawText(QRect(area.left() + icon + 4, area.top() + 2, area.width() - icon - 4, 2 * h - 2),
                              Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, row->section->moName);
            painter->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
        // The state icon where the list hit-tests its check box; the style's
        // check box when the icon library has no icon.
        const QRect iconRect(rect.left() + 2, rect.top() + (rect.height() - icon) / 2, icon, icon);
        const hs::IconHandle &state = row->option->mbSelected ? m_checked : m_unchecked;
        if (state) {
            painter->drawImage(iconRect, state.image());
        } else {
            QStyleOptionButton check;
            check.rect = iconRect;
            check.state = QStyle::State_Enabled | (row->option->mbSelected ? QStyle::State_On : QStyle::State_Off);
            m_list->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, m_list);
        }
        painter->setPen(selected ? QColor(Qt::white) : palette.color(QPalette::Text));
        const QRect textRect(rect.left() + icon + 4, rect.top(), rect.width() - icon - 4, rect.height());
        // The text is shortened to the width left beside the icon, so a long name ends in an
        // ellipsis instead of being cut off.
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(row->option->moName, Qt::ElideRight, textRect.width()));
    }

private:
    VListCtrl *m_list;
    hs::IconHandle m_checked;
    hs::IconHandle m_unchecked;
};

// Gives null when there is no such row or it is not a DetailsRow, so callers must test the result.
DetailsRow *rowAt(VListCtrl *list, int index) { return dynamic_cast<DetailsRow *>(list->shownRow(index)); }

} // namespace

void CVStepConfigureVault::svSetConfigurationsPath(const QString &path) { configurationsPathOverride() = path; }

// --- configuration ---

CVStepConfigureVault::CVStepConfigureVault()
    : CreateVaultPage(pkInterior, QStringLiteral("CVStepConfigureVault"), hwText(89, "Configure vault"),
                      hwText(90, "Choose the default configuration of the new vault"))
{
    auto *grid = new QGridLayout(this);
    m_useFile = new QRadioButton(QStringLiteral("Use a configuration based on an administrative export file (*.VXP):"));
    setControlId(m_useFile, idUseExportFile);
    grid->addWidget(m_useFile, 0, 0, 1, 2);
    m_path = new QLineEdit;
    setControlId(m_path, idExportPath);
    grid->addWidget(m_path, 1, 0);
    m_browse = new QPushButton(QStringLiteral("Browse..."));
    setControlId(m_browse, idBrowse);
    grid->addWidget(m_browse, 1, 1);
    m_useStandard = new QRadioButton(QStringLiteral("Use a standard configuration"));
    setControlId(m_useStandard, idUseStandard);
    grid->addWidget(m_useStandard, 2, 0, 1, 2);
    m_combo = new QComboBox;
    setControlId(m_combo, idConfigCombo);
    grid->addWidget(m_combo, 3, 0);
    auto *group = new QGroupBox(QStringLiteral("Selected configuration"));
    setControlId(group, idConfigGroup);
    group->setMinimumHeight(120);
    m_group = group;
    grid->addWidget(group, 4, 0, 1, 2);
    grid->setRowStretch(4, 1);
    // The clicked signal comes from the user's action and not from setChecked. This is why
    // mvOnInitPage has to call onMode itself after it has set a button.
    connect(m_useFile, &QRadioButton::clicked, this, [this] { onMode(false); });
    connect(m_useStandard, &QRadioButton::clicked, this, [this] { onMode(true); });
    connect(m_browse, &QPushButton::clicked, this, [this] { onBrowse(); });
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { onConfigurationChanged(); });
}

// Loads the configurations anew and brings the controls into a matching state. The order matters:
// the list is filled first, then the selection is made, and the mode is applied last.
void CVStepConfigureVault::mvOnInitPage()
{
    m_path->setText(mroLogic().m_exportFile);
    m_configs.clear();
    SettingsLight settings;
    const QString path = configurationsPathOverride().isEmpty() ? settings.moGetPath(14) : configurationsPathOverride();
    // With no path or no such file the list stays empty, and the page falls back to the export
    // file further down.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        VaultConfigFile file(path);
        file.mvReadConfigurations(m_configs);
    }
    const hs::IconHandle icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_VELMORA"), 3);
    int preselected = 0;
    // Adding the first item to an empty combo box makes it current and would call
    // onConfigurationChanged while the list is still being filled.
    m_combo->blockSignals(true);
    m_combo->clear();
    for (int i = 0; i < m_configs.size(); ++i) {
        m_combo->addItem(icon ? QIcon(QPixmap::fromImage(icon.image())) : QIcon(), m_configs[i]->moName, i);
        // If several configurations are marked as default, the last one is selected; if none is,
        // the first.
        if (m_configs[i]->mbDefault)
            preselected = i;
    }
    m_combo->blockSignals(false);
    if (m_configs.isEmpty()) {
        m_useStandard->setEnabled(false);
        // Without configurations only the export file remains, so the mode is switched before the
        // buttons are set from it.
        m_standard = false;
    }
    m_combo->setCurrentIndex(m_configs.isEmpty() ? -1 : preselected);
    // Called directly because setCurrentIndex emits nothing when the index does not change, which
    // is the case for 0 after the items were added.
    onConfigurationChanged();
    (m_standard ? m_useStandard : m_useFile)->setChecked(true);
    onMode(m_standard);
}

// Enables the controls of one mode and disables those of the other. The repaint is needed because
// paintEvent draws the description only in standard mode.
void CVStepConfigureVault::onMode(bool standard)
{
    m_standard = standard;
    m_path->setEnabled(!standard);
    m_browse->setEnabled(!standard);
    m_combo->setEnabled(standard);
    m_group->setEnabled(standard);
    update();
}

void CVStepConfigureVault::onBrowse()
{
    const QString filter =
        hs::format(TSS_internal(16, QStringLiteral("TS"), QStringLiteral("Helmstead"),
                                QStringLiteral("Velmora Export Files (*%s)|*%s|All Files (*.*)|*.*||")),
                   kExtension, kExtension);
    const QString path = alertpane::prompter().getOpenFileName(this, QString(), QString(), filter);
    // An empty result, as after cancelling, leaves the path already entered untouched.
    if (!path.isEmpty())
        m_path->setText(path);
}

void CVStepConfigureVault::onConfigurationChanged()
{
    const int index = m_combo->currentIndex();
    // An index of -1, as with an empty combo box, gives a null selection. paintEvent,
    // mbOnWizardNext and miGetNextPage all test for that.
    m_selected = index >= 0 && index < m_configs.size() ? m_configs[index] : RefPtr<VaultConfigFile::Configuration>();
    update();
}

void CVStepConfigureVault::paintEvent(QPaintEvent *event)
{
    CreateVaultPage::paintEvent(event);
    if (!m_standard || !m_selected || m_selected->moDescription.isEmpty())
        return;
    QPainter painter(this);
    // The description is painted on the page itself, not by a label. The group box's geometry is
    // in the page's coordinates, so it can be used directly, drawn in by 8 pixels on each side.
    const QRect box = m_group->geometry().adjusted(8, 8, -8, -8);
    const QRect needed = painter.boundingRect(box, Qt::TextWordWrap | Qt::AlignHCenter, m_selected->moDescription);
    // Only the top edge moves, because the text is drawn from the top of its rectangle: a box 200
    // high with text 60 high starts 70 lower.
    const QRect centred = box.adjusted(0, (box.height() - needed.height()) / 2, 0, 0);
    painter.drawText(centred, Qt::TextWordWrap | Qt::AlignHCenter, m_selected->moDescription);
}

// Checks only the mode in use and writes to the shared logic object after all checks have passed,
// so a refused Next leaves the earlier choices as they were.
bool CVStepConfigureVault::mbOnWizardNext()
{
    QString path = m_path->text();
    if (!m_standard) {
        path = path.trimmed();
        const QFileInfo info(path);
        QString message;
        // The tests run from general to specific and the first one that fails gives the message:
        // empty path, missing file or directory, then wrong extension.
        if (path.isEmpty())
            message = hs::format(hwText(92, "Please enter a path to a %s-file."), kExtension);
        else if (!info.exists() || info.isDir())
            message = hs::format(hwText(93, "The file '%s' does not exist."), path);
        else if (!path.endsWith(kExtension, Qt::CaseInsensitive))
            message = hs::format(hwText(94, "The file '%s' is not a valid administrative export file."), path);
        if (!message.isEmpty()) {
            warn(message, idExportPath, MB_OK);
            return false;
        }
    } else if (!m_selected) {
        warn(hwText(91, "Please select a standard configuration."), idConfigCombo, MB_OK);
        return false;
    }
    CreateVaultLogic &logic = mroLogic();
    logic.m_useStandardConfig = m_standard ? 1 : 0;
    logic.m_exportFile = path;
    logic.m_configuration = m_selected;
    // The list is emptied in both modes. An export file is the only setup file of its mode, while
    // a standard configuration gets its files when the details page is left.
    logic.m_setup.files.clear();
    if (!m_standard)
        logic.m_setup.files << path;
    return true;
}

int CVStepConfigureVault::miGetNextPage()
{
    // Goes straight to the finish page when there is nothing to choose on the details page: in
    // export file mode, without a selection, or when the configuration has no sections.
    return !m_standard || !m_selected || m_selected->moSections.isEmpty() ? int(pgFinish) : -1;
}

// --- details ---

CVStepConfigureVaultDetails::CVStepConfigureVaultDetails()
    : CreateVaultPage(pkInterior, QStringLiteral("CVStepConfigureVaultDetails"),
                      hwText(95, "Select configuration details"),
                      hwText(96, "Select the details of the chosen configuration"))
{
    auto *layout = new QVBoxLayout(this);
    m_caption = new QLabel;
    setControlId(m_caption, idOptionsLabel);
    layout->addWidget(m_caption);
    m_list = new VListCtrl;
    m_list->miInsertColumn(0, QString(), 300);
    m_list->horizontalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setItemDelegate(new DetailsDelegate(m_list));
    m_list->setInputMask(VListBits_LButtonDown | VListBits_LButtonUp | VListBits_SpaceKey);
    // Rows of the small-icon height and a margin.
    m_list->verticalHeader()->setDefaultSectionSize(style()->pixelMetric(QStyle::PM_SmallIconSize) + 4);
    setControlId(m_list, idDetailsList);
    layout->addWidget(m_list, 1);
    m_text = new QLabel;
    m_text->setWordWrap(true);
    m_text->setMinimumHeight(48);
    setControlId(m_text, idDetailsText);
    layout->addWidget(m_text);
    // The two signals serve different ends: the selection decides the description shown below the
    // list, while the current row drives the movement between the two rows of a heading.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { onSelectionChanged(); });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { onCurrentChanged(current.row()); });
}

// Builds the list anew at each activation, so that it follows a configuration changed on the page
// before.
void CVStepConfigureVaultDetails::mvOnActivate() { fillList(); }

void CVStepConfigureVaultDetails::fillList()
{
    // The remembered description is cleared together with the label. onSelectionChanged compares
    // against it, and a stale value would keep the same text from being shown again.
    m_description.clear();
    m_text->clear();
    m_list->mvDeleteAllItems();
    const CreateVaultLogic &logic = mroLogic();
    if (!logic.m_useStandardConfig || !logic.m_configuration)
        return;
    for (const RefPtr<VaultConfigFile::Section> &section : logic.m_configuration->moSections) {
        // Each section adds two heading rows and then one row per option, so two sections with 2
        // and 1 options make 4 + 3 = 7 rows. onCurrentChanged relies on the heading directly
        // following its upper half.
        m_list->mvAddItem(new DetailsRow(section, RefPtr<VaultConfigFile::Option>(), true));
        m_list->mvAddItem(new DetailsRow(section, RefPtr<VaultConfigFile::Option>(), false));
        for (const RefPtr<VaultConfigFile::Option> &option : section->moOptions)
            m_list->mvAddItem(new DetailsRow(RefPtr<VaultConfigFile::Section>(), option, false));
    }
    m_list->mvUpdateItems(false, true);
    m_caption->setText(
        hs::format(TSS_internal(1042, QStringLiteral("CVStepConfigureVaultDetails"), QStringLiteral("Hostwarden"),
                                QStringLiteral("Options for the selected configuration (%s):")),
                   logic.m_configuration->moName));
}

void CVStepConfigureVaultDetails::onSelectionChanged()
{
    QList<int> selected;
    m_list->mbGetSelectedItems(selected);
    QString text;
    // A description appears only for a single selected option. A heading, several rows or no
    // selection give an empty text.
    if (selected.size() == 1)
        if (DetailsRow *row = rowAt(m_list, selected.first()); row && row->option)
            text = row->option->moDescription;
    if (text != m_description) {
        m_description = text;
        m_text->setText(text);
    }
}

void CVStepConfigureVaultDetails::onCurrentChanged(int index)
{
    DetailsRow *row = rowAt(m_list, index);
    // setCurrentIndex below emits the same signal again before it returns. Without the flag, the
    // upper half and its heading would pass the focus to each other without end.
    if (m_moving || !row || !row->section)
        return;
    // A heading's two rows act as one: an upper half passes the focus down to
    // its heading, a heading passes it up to its upper half (so that Up
    // shows the whole heading), except the first heading, which scrolls the
    // list to the top instead.
    m_moving = true;
    // With the first section at rows 0 and 1, row 0 leads to 1, while row 1 gives -1 and only
    // scrolls. For a later section at rows 4 and 5, row 4 leads to 5 and row 5 to 4.
    const int target = row->upperHalf ? index + 1 : index == 1 ? -1 : index - 1;
    if (target < 0)
        m_list->scrollToTop();
    else
        m_list->selectionModel()->setCurrentIndex(m_list->model()->index(target, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_moving = false;
}

bool CVStepConfigureVaultDetails::mbOnWizardNext()
{
    CreateVaultLogic &logic = mroLogic();
    // The file list is rebuilt at each call, so files from an earlier selection do not stay in it.
    logic.m_setup.files.clear();
    if (!logic.m_useStandardConfig || !logic.m_configuration)
        return true;
    QStringList found, missing;
    logic.m_configuration->mvGetSetupFiles(logic.m_setup.secondText, found, missing);
    // The files found are stored before the question is asked. After a No they remain in the logic
    // until the next call clears them.
    logic.m_setup.files = found;
    if (missing.isEmpty())
        return true;
    QString text = QStringLiteral("The following setup files are missing. Do you want to continue anyway?\n");
    for (const QString &name : missing)
        text += QLatin1Char('\n') + name;
    // Only Yes lets the wizard go on with files missing; any other answer returns false.
    return alertpane::prompter().messageBox(text, MB_YESNO | MB_ICONWARNING, QString(), this) == IDYES;
}

} // namespace hostwarden
