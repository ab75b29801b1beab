#pragma once
// The settings dialog object: a class that shows the workstation's product
// settings (product name, language and folders) in a modal dialog. Programs
// create it by class id and call its show operation.

#include "platform/com.h"

class QWidget;

inline constexpr CLSID CLSID_SettingsDlgObject = Guid::literal("{54739E31-19BB-11D3-90CA-00C04F56B3AF}");

// Eight operations no caller uses, then the one that shows the dialog over a
// parent window and returns when it is closed.
struct ISettingsDlg : IUnknown
{
    static constexpr IID iid = Guid::literal("{5179F652-C024-11D2-B221-0000F879F93B}");

    virtual HRESULT mhReserved1() = 0;
    virtual HRESULT mhReserved2() = 0;
    virtual HRESULT mhReserved3() = 0;
    virtual HRESULT mhReserved4() = 0;
    virtual HRESULT mhReserved5() = 0;
    virtual HRESULT mhReserved6() = 0;
    virtual HRESULT mhReserved7() = 0;
    virtual HRESULT mhReserved8() = 0;
    virtual HRESULT mhShow(QWidget *parent) = 0;

protected:
    ~ISettingsDlg() = default;
};
