#pragma once
// The login object's question about the directory's schema: which of its
// attributes hold text, so that a mapping of user properties to directory
// attributes can be checked before it is stored. Asked like the login
// object's other directory queries (vkinterfaces.h), with the vault's
// database login.

#include "platform/com.h"

struct IFVDirectorySchema : IUnknown
{
    static constexpr IID iid = Guid::literal("{3B0C6E52-8D1F-4A77-9E25-6F41D2A8C9B3}");
    // The names of the directory's text attributes, each followed by a line
    // feed.
    virtual HRESULT GetAdTextAttributes(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword,
                                        BStr *names) = 0;
};
