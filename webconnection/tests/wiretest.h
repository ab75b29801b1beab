#pragma once
// Helpers shared by the connection's test files.

#include "webconnection/connection.h"

#include "shared/infra/settings.h"

#include "platform/com.h"

#include <gtest/gtest.h>

#include <functional>

namespace hs::lathewire::wiretest {

// `UniqueDocument`: four int32 fields.
inline constexpr char kUniqueDocument[] = "{5785EAFC-B74E-479C-A664-46D1EBB6BFEC}";

// Runs f and expects it to throw the COM error hr with the description text.
inline void expectComError(const std::function<void()> &f, HRESULT hr, const QString &text)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected " << text.toStdString();
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), hr);
        EXPECT_EQ(e.description(), text);
    }
}

// The description of the thread's last error object.
inline QString errorText()
{
    ComPtr<IErrorInfo> info;
    BStr text;
    if (GetErrorInfo(0, info.put()) == S_OK && info)
        info->GetDescription(&text);
    return text.toString();
}

// Lets the connection send a login over plain HTTP (the loopback peer has no
// TLS), or forbids it again.
inline void allowPlainHttpLogin(bool allow = true)
{
    Registry reg;
    ASSERT_TRUE(reg.mbOpen(HKEY_CURRENT_USER, QString::fromUtf16(hs::kProductRootKey) + QStringLiteral("\\Lathewire"),
                           KEY_ALL_ACCESS, true));
    ASSERT_TRUE(reg.mbSetDword(QStringLiteral("AllowPlainHttpLogin"), allow ? 1 : 0));
}

} // namespace hs::lathewire::wiretest
