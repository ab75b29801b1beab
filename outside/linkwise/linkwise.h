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

// The English description of each status as the reference dialog shows it.
struct StatusText
{
    LinkwiseStatus status;
    const char *text;
};

inline constexpr StatusText kStatusTexts[] = {
    {2, "The file is checked out by another user"},
    {3, "The file is not checked out"},
    {4, "The file is checked out on another computer"},
    {5, "A referenced file is not found in the vault"},
    {6, "The local file is older than the latest version in the vault"},
    {7, "The file has no new version since the last revision"},
    {9, "The revision number is already used"},
    {10, "The revision number is lower than the current one"},
    {11, "A referenced file has no revision"},
    {12, "A referenced file has a newer revision"},
    {13, "The transition's conditions are not met"},
    {15, "A referenced file is in another state"},
    {16, "The file is checked out"},
    {17, "A referenced file is checked out"},
    {18, "The local file has been changed"},
    {19, "A referenced file is not revised with the file"},
    {24, "The file is not in the local view"},
    {25, "A referenced file is missing locally"},
    {26, "A referenced file is checked out by another user"},
    {27, "The file has unsaved changes"},
    {28, "A referenced file has a different revision scheme"},
    {29, "The revision number does not match its format"},
    {30, "A referenced file is in a state without revision"},
    {31, "The file is not in a state that allows a revision"},
    {32, "A newer version is checked out elsewhere"},
    {34, "The file is read-only locally"},
    {35, "The latest version is not in the local view"},
    {37, "The file name is already used in the vault"},
    {38, "A referenced file is outside the vault"},
    {44, "The file is being changed by a task"},
    {47, "A child reference is in another state"},
    {48, "The file type is not allowed in this folder"},
    {55, "The data card holds values that are not valid"},
    {66, "A child reference is in another state"},
    {67, "A drawing was saved in detailing mode"},
    {68, "An assembly was saved in a lightweight mode"},
    {69, "The file is larger than allowed"},
    {10007, "The file has been renamed locally"},
    {10008, "The file has been moved locally"},
};

// The description of a status; null for a number that is no status.
inline const char *statusDescription(LinkwiseStatus status)
{
    for (const StatusText &t : kStatusTexts) {
        if (t.status == status)
            return t.text;
    }
    return nullptr;
}

} // namespace LINKWISELib
