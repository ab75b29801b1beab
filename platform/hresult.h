#pragma once
// HRESULT status values in the Windows layout: bit 31 is the failure bit,
// bits 16-26 the facility, the low word the code.

#include <cstdint>

using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr WORD HRESULT_CODE(HRESULT hr) { return WORD(std::uint32_t(hr) & 0xFFFFu); }
constexpr WORD HRESULT_FACILITY(HRESULT hr) { return WORD((std::uint32_t(hr) >> 16) & 0x1FFFu); }

constexpr WORD FACILITY_WIN32 = 7;
constexpr WORD FACILITY_ITF = 4;

// A Windows error number as an HRESULT (0 stays S_OK).
constexpr HRESULT HRESULT_FROM_WIN32(DWORD err)
{
    return err == 0 ? 0 : HRESULT((err & 0xFFFFu) | (std::uint32_t(FACILITY_WIN32) << 16) | 0x80000000u);
}
