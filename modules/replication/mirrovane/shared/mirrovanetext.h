#pragma once
// The texts of the replication dialogs: the "TS" section of the module's
// string file, with the English default as written in the code.

#include "outside/wordhall/wordhall.h"

#include <QString>

#include <cstdint>

inline QString mirrovaneText(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QStringLiteral("Mirrovane"), QString::fromUtf8(english));
}
