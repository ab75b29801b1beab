#pragma once
// The administration-thread marker: a per-thread flag that every module of a
// process shares (it lives here, in the one platform library). A thread sets
// it while it creates and uses the vault client object for the program's own
// work; add-in objects are then made in-process. The flag is thread-local
// storage of this library and is never taken from the environment, so a
// value inherited from a parent process cannot switch it on.

namespace hs {

void setAdminThreadMark();
void clearAdminThreadMark();
bool isAdminThreadMarked();

// Sets the mark for the life of the scope and clears it afterwards.
class AdminThreadMarkScope
{
public:
    AdminThreadMarkScope() { setAdminThreadMark(); }
    ~AdminThreadMarkScope() { clearAdminThreadMark(); }
    AdminThreadMarkScope(const AdminThreadMarkScope &) = delete;
    AdminThreadMarkScope &operator=(const AdminThreadMarkScope &) = delete;
};

} // namespace hs
