#pragma once
// The installation data of vault creation, made from our schema: the setup
// script (the statements that create the vault schema, one batch each,
// separated by lines "GO") and the default-data files (one UTF-16 file per
// table, values separated by ";", rows ended by "\r\n"; the notification
// texts one file per language, rows ended by "\r\n\r\n").

#include "platform/hresult.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace querion {

struct DefaultDataTable
{
    const char *file; // file name without extension (and language)
    const char *table; // table of the vault schema
    bool perLanguage; // file "<file>_<language>.csv", rows ended by "\r\n\r\n"
};

// The tables that hold default rows, in the order they are loaded.
QList<DefaultDataTable> defaultDataTables();
bool isDefaultDataTable(const QString &table);

// The setup script's text.
QString setupScript();

// Writes the setup script (ANSI code page) and the default-data files for
// the languages into the folders (created when missing).
HRESULT writeVaultSetupData(const QString &scriptPath, const QString &dataFolder, const QStringList &languages,
                            QString *error = nullptr);

} // namespace querion
