#pragma once
// The interface of the sample class that the library in this folder serves,
// shared by the library and the tests that create it by class id.

#include "platform/com.h"

inline constexpr CLSID CLSID_SampleServer = Guid::literal("{6B1F0C2A-3D4E-4F50-9A61-7B8C9DAEBFC0}");

struct ISample : IUnknown
{
    static constexpr IID iid = Guid::literal("{0F1E2D3C-4B5A-4697-8877-66554433A2B1}");
    virtual HRESULT Twice(std::int32_t value, std::int32_t *result) = 0;
};
