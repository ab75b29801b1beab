/*
 * Packs a control's options into one 32-bit word, which the save layout writes and the load tests
 * again.
 */
#pragma once
// Control flag bits shared by the vault layout and the card files.

#include <cstdint>

// The low four bits are carried as one value from 0 to 15: 0x25 holds 5 and has a minimum.
constexpr std::uint32_t kFlagStyleMask = 0xF;
constexpr std::uint32_t kFlagHasMin = 0x20;
constexpr std::uint32_t kFlagHasMax = 0x40;
constexpr std::uint32_t kFlagAllConfigs = 0x80;
constexpr std::uint32_t kFlagMultiLine = 0x100;
constexpr std::uint32_t kFlagReadOnly = 0x200;
constexpr std::uint32_t kFlagPreview = 0x400;
constexpr std::uint32_t kFlagTypeDecimal = 0x2000;
constexpr std::uint32_t kFlagTypeDate = 0x8000;
constexpr std::uint32_t kFlagOverwrites = 0x40000;
constexpr std::uint32_t kFlagConfigAll = 0x100000;
constexpr std::uint32_t kFlagConfigAt = 0x200000;
constexpr std::uint32_t kFlagConfigExcluded = 0x400000;
constexpr std::uint32_t kFlagShowInWeb = 0x800000;
constexpr std::uint32_t kFlagExact = 0x1000000;
