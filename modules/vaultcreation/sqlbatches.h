#pragma once
// Splits a setup script into its batches at the lines "GO" (any case), except
// where the word is part of a longer name or stands in a line comment, a block
// comment or a string literal.

#include <QStringList>

void gvSplitSqlBatches(const QString &script, QStringList &batches);
