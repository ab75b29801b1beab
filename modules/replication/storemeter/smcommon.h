#pragma once
// Texts of the archive-status module.

#include <QString>

#include <cstdint>

namespace storemeter {

inline const QString kSection = QStringLiteral("Storemeter");

// A text of the module's string file (key "TS").
QString text(std::uint32_t id, const char *english);
// A text of another string file (key "TS" unless named).
QString textOf(const char *file, std::uint32_t id, const char *english, const char *key = "TS");

// Makes the module's string file the default for a scope.
class SectionScope
{
public:
    SectionScope();
    ~SectionScope();
    SectionScope(const SectionScope &) = delete;
    SectionScope &operator=(const SectionScope &) = delete;
};

} // namespace storemeter
