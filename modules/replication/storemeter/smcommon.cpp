/*
 * Looks up texts by number in a string file, handing over an English text too, and makes one file
 * the default while a scope object lives.
 */
#include "modules/replication/storemeter/smcommon.h"

#include "outside/wordhall/wordhall.h"

namespace storemeter {

QString text(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), kSection, QString::fromUtf8(english));
}

QString textOf(const char *file, std::uint32_t id, const char *english, const char *key)
{
    // File and key are read as Latin-1, the English text as UTF-8.
    return TSS_internal(id, QString::fromLatin1(key), QString::fromLatin1(file), QString::fromUtf8(english));
}

SectionScope::SectionScope() { gvPushDefaultFile(kSection); }

SectionScope::~SectionScope() { gvPopDefaultFile(); }

} // namespace storemeter
