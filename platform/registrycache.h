#pragma once
// What a process has read of the registry store (platform/registry.h).
//
// A process reads each ".key", ".values" and subkey list of a hive once and
// serves later reads from memory. Every change made through the store
// appends a byte to the hive's ".lock" while it holds the exclusive lock, so
// a reader sees from one stat of ".lock" (no open) whether any process has
// changed the hive since, and only then reads the files again. A change goes
// to the files at once and starts from the values file as it is on disk. A
// file changed outside the store (by hand, or restored from a backup) is
// seen by the next start, or after forgetRegistryReads.

namespace hs {

// Forgets what this process has read of every hive, so the next reads go to
// the files again (for files changed outside the store).
void forgetRegistryReads();

} // namespace hs
