/*
 * Keeps at most one parsed language file and answers string lookups from it; mhOpen has to succeed
 * before mhGetString can find anything.
 */
#include "shared/infra/langfile.h"

#include "platform/hresult_codes.h"
#include "shared/infra/strfile.h"

LanguageFileReader::LanguageFileReader() = default;

LanguageFileReader::~LanguageFileReader() = default;

HRESULT LanguageFileReader::mhOpen(const QString &path)
{
    m_file.reset();
    if (path.isEmpty())
        return E_INVALIDARG;
    // The product name is not needed for the language's own strings.
    auto file = std::make_unique<StrFile>(QString());
    StrSrcFile source;
    if (source.mbLoad(*file, path) != kStrFileOk)
        return E_FAIL;
    m_file = std::move(file);
    return S_OK;
}

HRESULT LanguageFileReader::mhGetString(int number, const QString &group, QString &text) const
{
    text.clear();
    if (!m_file)
        return E_FAIL;
    // Only a null result counts as missing; an empty but non-null text is still returned with
    // S_OK.
    text = m_file->moGetStringEx(number, group);
    if (text.isNull()) {
        text = QString();
        return S_FALSE;
    }
    return S_OK;
}
