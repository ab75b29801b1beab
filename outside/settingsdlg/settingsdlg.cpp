// The settings dialog object: served by class id through the class-object
// export; its dialog lists the product settings of this workstation, read
// from the product's registry keys.

#include "outside/settingsdlg/settingsdlg.h"

#include "outside/alertpane/prompter.h"
#include "shared/infra/settings.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>

#define SETTINGSDLG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The folders the dialog shows, by the settings reader's kind.
struct FolderRow
{
    int kind;
    const char *label;
};
constexpr FolderRow kFolders[] = {{7, "Installation folder:"}, {8, "Language folder:"}};

class SettingsDlgObject final : public ComObject<ISettingsDlg>
{
public:
    HRESULT mhReserved1() override { return E_NOTIMPL; }
    HRESULT mhReserved2() override { return E_NOTIMPL; }
    HRESULT mhReserved3() override { return E_NOTIMPL; }
    HRESULT mhReserved4() override { return E_NOTIMPL; }
    HRESULT mhReserved5() override { return E_NOTIMPL; }
    HRESULT mhReserved6() override { return E_NOTIMPL; }
    HRESULT mhReserved7() override { return E_NOTIMPL; }
    HRESULT mhReserved8() override { return E_NOTIMPL; }
    HRESULT mhShow(QWidget *parent) override
    {
        QDialog dlg(parent);
        dlg.setObjectName(QStringLiteral("SettingsDlg"));
        SettingsLight settings;
        dlg.setWindowTitle(goGetProductName(QStringLiteral("Settings")));
        auto *form = new QFormLayout(&dlg);
        // The product's name, with its built-in default when no setting
        // names it.
        form->addRow(QStringLiteral("Product:"), new QLabel(goGetProductName(), &dlg));
        form->addRow(QStringLiteral("Language:"), new QLabel(settings.moGetLanguage(), &dlg));
        for (const FolderRow &row : kFolders) {
            QString text = settings.moGetPath(row.kind);
            // A folder that does not exist is not shown as if it did.
            if (!QFileInfo(text).isDir())
                text = row.kind == 8 ? QStringLiteral("None: no language files are installed; the built-in "
                                                      "English texts are used.")
                                     : QStringLiteral("Not found: %1").arg(text);
            auto *value = new QLabel(text, &dlg);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(QString::fromLatin1(row.label), value);
        }
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        form->addRow(buttons);
        alertpane::prompter().runModal(dlg);
        return S_OK;
    }
};

class SettingsDlgFactory final : public ComObject<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **ppv) override
    {
        return hs::com::factoryOf<SettingsDlgObject>()(outer, iid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

SETTINGSDLG_EXPORT HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_SettingsDlgObject)
        return CLASS_E_CLASSNOTAVAILABLE;
    return makeComObject<IClassFactory, SettingsDlgFactory>()->QueryInterface(iid, ppv);
}
