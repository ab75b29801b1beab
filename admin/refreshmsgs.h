#pragma once
// Start-up clean-up of the refresh records: every record under the
// program's "RefreshMsgs" key is stale when a new administration program
// starts, so all of them are removed.

class Registry;

// The program's own key under the user's product root.
inline constexpr char16_t kHelmsteadKey[] = u"Software\\Tarnwick\\Applications\\Quillbrook Tidewell\\Helmstead";
inline constexpr char16_t kRefreshMsgsKey[] = u"RefreshMsgs";

// Deletes every subkey of "RefreshMsgs" with its subtree, then the key
// itself; a record that cannot be deleted is skipped (and the key then
// stays). Every failure is ignored.
void gvRemoveStaleRefreshMsgs();
