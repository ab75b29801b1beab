#pragma once
// Linkwise: the statuses of the client's reference dialog, which blocking
// warnings of users and groups refer to by number. Only the numbers are
// needed here; the DPI helper comes from the control library.

#include <array>

namespace LINKWISELib {

using LinkwiseStatus = int;

// The statuses offered for blocking warnings (1 ends a list, never a status).
inline constexpr LinkwiseStatus kEndOfList = 1;
inline constexpr std::array<LinkwiseStatus, 38> kStatuses {2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13,    15,   16,
                                                           17, 18, 19, 24, 25, 26, 27, 28, 29, 30, 31,    32,   34,
                                                           35, 37, 38, 44, 48, 55, 66, 67, 68, 69, 10007, 10008};

// Whether a number is one of the statuses.
constexpr bool isStatus(LinkwiseStatus status)
{
    if (status <= kEndOfList)
        return false;
    for (LinkwiseStatus s : kStatuses) {
        if (s == status)
            return true;
    }
    return false;
}

} // namespace LINKWISELib
