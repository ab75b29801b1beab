// A sample task add-in: it offers tasks, supports scheduling, keeps one
// variable ("Format") and hands the wizard one setup page with a line edit
// for it. An empty format refuses OK and names the page. When the task
// runs it answers a line naming the task and its format; the variable
// "Fail" makes the run fail with its text as the reason, and "Crash" makes
// the add-in crash while it runs. It offers one menu command ("Run sample"),
// which says in a message window that it ran, and asks to hear of its
// removal; both append a line to the file that the environment variable
// HS_SAMPLE_ADDIN_LOG names, when it is set.

#include "outside/vaultclient/addinkit.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr GUID kClassId = GUID::literal("{3F1D6E2B-8C4A-4B7E-9D21-5A6B7C8D9E01}");
const char16_t kName[] = u"Sample Task Add-in";
const GUID kClassIds[] = {kClassId};
const VonkAddInManifest kManifest = {sizeof(VonkAddInManifest), kName, 3, 1, kClassIds, vonk::kKindTasks};

class SetupPage : public ComObject<IVonkAddInPage>
{
public:
    SetupPage()
    {
        m_window = new QWidget;
        m_window->setObjectName(QStringLiteral("SampleSetupPage"));
        auto *layout = new QVBoxLayout(m_window);
        layout->addWidget(new QLabel(QStringLiteral("Output format:"), m_window));
        m_format = new QLineEdit(m_window);
        m_format->setObjectName(QStringLiteral("format"));
        layout->addWidget(m_format);
        layout->addStretch(1);
    }
    ~SetupPage() override { delete m_window.data(); }
    HRESULT GetWindow(QWidget **window) override
    {
        if (!window)
            return E_POINTER;
        *window = m_window.data();
        return S_OK;
    }
    HRESULT QueryLeave(std::int32_t *stay) override
    {
        if (!stay)
            return E_POINTER;
        *stay = 0;
        return S_OK;
    }
    HRESULT GetConversionKind(std::int32_t *kind) override
    {
        if (!kind)
            return E_POINTER;
        *kind = 0;
        return S_OK;
    }
    QString format() const { return m_format ? m_format->text() : QString(); }
    void setFormat(const QString &f)
    {
        if (m_format)
            m_format->setText(f);
    }

private:
    QPointer<QWidget> m_window; // ours unless a host deleted it first
    QPointer<QLineEdit> m_format;
};

class SampleAddIn : public ComObject<IVonkAddIn5>
{
public:
    HRESULT GetInfo(AddInInfo *info, IUnknown *, IVonkCmdMgr5 *commands) override
    {
        if (!info)
            return E_POINTER;
        info->moName = QStringLiteral("Sample Task Add-in");
        info->moCompany = QStringLiteral("Helmstead");
        info->moDescription = QStringLiteral("Runs sample tasks.");
        info->mlVersion = 3;
        if (commands) {
            commands->AddCmd(1, QStringLiteral("Run sample"), 0, QStringLiteral("Runs the sample task"));
            commands->AddHook(vonk::kCmdUninstall);
        }
        return S_OK;
    }
    HRESULT RunCommand(AddInCmdRecord *record, ArrayValue *) override
    {
        if (record && record->mlType == vonk::kCmdTaskRun)
            return run(*record);
        if (record && record->mlType == vonk::kCmdMenu) {
            note(QStringLiteral("command %1 vault %2").arg(record->mlCommandId).arg(record->mpVault ? 1 : 0));
            // The user sees that the command ran: a message window that does
            // not hold up the program and goes away when closed.
            auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Sample Task Add-in"),
                                        QStringLiteral("The sample command ran."), QMessageBox::Ok, record->mpWindow);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName(QStringLiteral("SampleCommandDone"));
            box->show();
            return S_OK;
        }
        if (record && record->mlType == vonk::kCmdUninstall) {
            note(QStringLiteral("uninstall vault %1").arg(record->mpVault ? 1 : 0));
            return S_OK;
        }
        if (!record || !record->mpTaskProperties)
            return E_POINTER;
        IVonkTaskProperties *props = record->mpTaskProperties;
        if (record->mlType == vonk::kCmdTaskSetup) {
            // Capability bit 3: scheduling; bit 0 (an input form) only for a
            // task that carries the variable "InputForm".
            Variant form;
            props->SetTaskFlags(props->GetVarByName(QStringLiteral("InputForm"), &form) == S_OK ? 0x9 : 0x8);
            m_page = makeComObject<IVonkAddInPage, SetupPage>();
            Variant format;
            if (props->GetVarByName(QStringLiteral("Format"), &format) == S_OK) {
                BStr text;
                format.toBStr(&text);
                static_cast<SetupPage *>(m_page.get())->setFormat(text);
            }
            vonk::registerRecordTypes();
            std::shared_ptr<const RecordInfo> info;
            GetRecordInfoFromGuids(vonk::kTypeLibrary, vonk::kTypeLibraryMajor, vonk::kTypeLibraryMinor, 9,
                                   vonk::kRecordSetupPage, &info);
            Record page(info);
            page.putField(u"Title", Variant::fromString(QStringLiteral("Sample Settings")));
            page.putField(u"Page", Variant::fromUnknown(ComPtr<IUnknown>(m_page.get())));
            const ArrayValue pages = ArrayValue::records(info, {page});
            return props->SetSetupPages(&pages);
        }
        if (record->mlType == vonk::kCmdTaskSetupButton && record->moText.toString() == QLatin1String("OK")) {
            const QString format = m_page ? static_cast<SetupPage *>(m_page.get())->format() : QString();
            if (format.trimmed().isEmpty()) {
                record->mwRefuse = 1;
                record->moText = QStringLiteral("Sample Settings");
                return S_OK;
            }
            return props->SetVarByName(QStringLiteral("Format"), Variant::fromString(format));
        }
        return S_OK;
    }

private:
    static void note(const QString &line)
    {
        const QString path = qEnvironmentVariable("HS_SAMPLE_ADDIN_LOG");
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::Append))
            file.write(line.toUtf8() + '\n');
    }

    static HRESULT run(AddInCmdRecord &record)
    {
        if (!record.mpTaskInstance)
            return E_POINTER;
        const auto var = [&](const char *name) {
            Variant value;
            BStr text;
            if (record.mpTaskInstance->GetVarByName(BStr(QString::fromLatin1(name)), &value) == S_OK)
                value.toBStr(&text);
            return text.toString();
        };
        // An abort ends the process by a signal whether or not a sanitizer
        // watches it (a sanitizer turns a segmentation fault into an exit).
        if (!var("Crash").isEmpty())
            std::abort();
        // "Wait": runs that many milliseconds before it answers.
        if (const int wait = var("Wait").toInt(); wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        if (const QString reason = var("Fail"); !reason.isEmpty()) {
            record.moText = reason;
            return E_FAIL;
        }
        BStr task;
        record.mpTaskInstance->GetTaskName(&task);
        record.moText = QStringLiteral("%1 ran with format %2").arg(task.toString(), var("Format"));
        return S_OK;
    }

    ComPtr<IVonkAddInPage> m_page;
};

} // namespace

VONK_ADDIN_EXPORT const VonkAddInManifest *VonkGetAddInManifest() { return &kManifest; }

VONK_ADDIN_EXPORT HRESULT VonkCreateAddIn(const GUID &clsid, const IID &iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != kClassId)
        return CLASS_E_CLASSNOTAVAILABLE;
    ComPtr<IVonkAddIn5> addIn = makeComObject<IVonkAddIn5, SampleAddIn>();
    return addIn->QueryInterface(iid, out);
}
