#pragma once
// Texts of the control library: translated strings of section "TS" in the
// library's own string file, with the English default when there is no
// translation.

#include <QString>

namespace notepane {

QString text(unsigned id, const char16_t *englishDefault);

// Makes the library's own string file ("Notepane") the default for the
// lifetime of the scope.
class DefaultFileScope
{
public:
    DefaultFileScope();
    ~DefaultFileScope();
    DefaultFileScope(const DefaultFileScope &) = delete;
    DefaultFileScope &operator=(const DefaultFileScope &) = delete;
};

} // namespace notepane
