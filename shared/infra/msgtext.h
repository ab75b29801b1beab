#pragma once
// Bridge to the translated message service: the texts of the status codes in
// the user's language, with the English text as the fallback whenever the
// service is missing, refuses the section or has no translation.

#include "platform/hresult.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The translated message service. The process creates one object per lookup
// through the factory below; the default object is the English-only stand-in,
// which has no translations.
class TranslatedMessageService
{
public:
    virtual ~TranslatedMessageService();
    // Opens a section of the product's message texts; non-zero means the
    // section is not available.
    virtual int open(const QString &product, const QString &section) = 0;
    // Opens a section whose texts take the given argument strings.
    virtual int openWithArgs(const QString &product, const QString &section, const QStringList &args) = 0;
    // The translated text of a string id in a group; no value when there is none.
    virtual std::optional<QString> lookup(unsigned stringId, const QString &group) = 0;
};

// The English-only stand-in: every section opens, no text is translated.
class EnglishMessageService : public TranslatedMessageService
{
public:
    int open(const QString &product, const QString &section) override;
    int openWithArgs(const QString &product, const QString &section, const QStringList &args) override;
    std::optional<QString> lookup(unsigned stringId, const QString &group) override;
};

// Creates the service object; a factory that returns null means "cannot be
// created" and every text falls back to English.
using MessageServiceFactory = std::function<std::unique_ptr<TranslatedMessageService>()>;
// Replaces the factory (tests, or a program that installs a real service);
// an empty function restores the English-only stand-in.
void gvSetMessageServiceFactory(MessageServiceFactory factory);

// Section and group names of the message lookups.
inline constexpr char16_t kMsgSectionVonk[] = u"VonkInterface";
inline constexpr char16_t kMsgGroupErrorCodes[] = u"ErrorCodes";
inline constexpr char16_t kMsgSectionDatabase[] = u"Database";
inline constexpr char16_t kMsgGroupDatabase[] = u"Error Messages";
// The product name under which the service keeps its texts.
inline constexpr char16_t kMsgProductName[] = u"TARNWICK ZEF";

// The text of a string id in a section and group, or englishText when the
// service has none. With args, the service is opened with the argument list.
QString goGetMessageText(unsigned stringId, const QString &englishText, const QString &section, const QString &group,
                         const QStringList *args = nullptr);

// The text for a failure to open the vault database.
QString goGetDbOpenErrorText(HRESULT code);

// The names of the oldest supported operating systems, appended (each after a
// line feed) to the message of E_VONK_UNSUPPORTED_OS.
QStringList goGetOsNameArgs();
