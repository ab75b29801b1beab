#pragma once
// The object kinds the vault's history rows carry, for callers that read
// the history of one object (the data layer's own code names them too).

namespace querion::historykind {

inline constexpr long User = 1;
inline constexpr long Group = 2;
inline constexpr long Workflow = 3;
inline constexpr long Card = 11;
inline constexpr long ColumnSet = 18;
inline constexpr long AddIn = 25;
inline constexpr long Task = 26;
inline constexpr long Variable = 40;
inline constexpr long CardList = 41;
inline constexpr long DocType = 42;
inline constexpr long ColdStore = 43;
inline constexpr long MailConfig = 44;
inline constexpr long RevGenerator = 51;
inline constexpr long RevNumber = 52;
inline constexpr long SerialNumber = 53;
inline constexpr long ItemSettings = 54;

} // namespace querion::historykind
