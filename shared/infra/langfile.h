#pragma once
// The language-file reader of the translated message service: opens one
// language file (".lan") and answers its strings by number and group. The
// create-vault wizard reads the "LangName" string of every installed language
// file through it to offer the vault's languages.

#include "platform/hresult.h"

#include <QString>

#include <memory>

class StrFile;

class LanguageFileReader
{
public:
    LanguageFileReader();
    ~LanguageFileReader();
    LanguageFileReader(const LanguageFileReader &) = delete;
    LanguageFileReader &operator=(const LanguageFileReader &) = delete;

    // Opens the file at the full path, replacing a file opened before.
    // E_INVALIDARG for an empty path, E_FAIL when the file cannot be read or
    // parsed (nothing stays open then).
    HRESULT mhOpen(const QString &path);
    // The string of that number in the group of the open file. E_FAIL when no
    // file is open; S_FALSE with an empty text when the file has no such
    // string.
    HRESULT mhGetString(int number, const QString &group, QString &text) const;

private:
    std::unique_ptr<StrFile> m_file;
};
