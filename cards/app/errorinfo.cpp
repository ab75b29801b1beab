/*
 * Wraps a description in a COM error-information object, filled through its writable interface and
 * handed out through the reading one.
 */
#include "cards/app/errorinfo.h"

#include "platform/com.h"

IErrorInfo *gpoCreateErrorInfo(const QString &description)
{
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put())) || !create)
        return nullptr;
    create->SetDescription(BStr(description));
    ComPtr<IErrorInfo> info;
    if (FAILED(create.as(info)) || !info)
        return nullptr;
    return info.detach();
}
