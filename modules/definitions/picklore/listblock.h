#pragma once
// The card-list data block of an export item (kind 8): fixed fields of the
// list's record, then its rows as length-prefixed texts. Version 4 is
// written; versions 1 to 3 are read as well.

#include "outside/querion/sppicklore.h"

#include <QByteArray>

#include <vector>

namespace picklore {

inline constexpr std::int32_t kCardListBlockVersion = 4;
// Size of a version-4 block without rows: the fixed part and four bytes at
// the end.
inline constexpr qsizetype kCardListBlockBase = 7088;

// The block of a record and its rows. The password is never written; texts
// longer than their field, and rows longer than an entry holds, are cut.
QByteArray writeCardListBlock(const SpPicklore::CardList &list, const std::vector<SpPicklore::CardListRow> &rows);
// Reads a block into a fresh record (its id stays -1, the password empty)
// and rows. False when the block is shorter than its fixed part, announces
// more rows than it holds or an entry runs past its end.
bool readCardListBlock(const QByteArray &block, SpPicklore::CardList &list, std::vector<SpPicklore::CardListRow> &rows);

} // namespace picklore
