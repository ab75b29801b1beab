#pragma once
// The texts of the workflow model: the "TS" section of the module's string
// file, with the English default as written in the code.

#include "outside/wordhall/wordhall.h"

#include <QString>

#include <cstdint>

inline QString ts(std::uint32_t id, const char16_t *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QStringLiteral("Workflow"), QString::fromUtf16(english));
}
