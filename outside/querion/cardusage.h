#pragma once
// Which cards name an object, read from the stored card layouts: the cards
// whose variable records name a variable, and the cards with a control that
// takes its values from a card list. Used by the areas that refuse to delete
// what a card still uses.

#include "platform/hresult.h"

#include <QStringList>

namespace querion {

class Db;

// Names of the cards (sorted, each once) whose layout holds a variable
// record of that name (without regard to case), or whose default values or
// result columns name the variable id.
HRESULT cardsUsingVariable(Db &db, long variableId, const QString &variableName, QStringList &cards);
// Names of the cards (sorted, each once) with a control whose card list is
// `listId`.
HRESULT cardsUsingCardList(Db &db, long listId, QStringList &cards);

} // namespace querion
