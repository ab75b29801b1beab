/*
 * Finds the text of a message in the user's language and falls back to the English text the caller
 * supplies. goGetMessageText creates a new service for each call through the registered factory,
 * opens it and looks the string up. The factory is shared state behind a mutex; until one is set,
 * EnglishMessageService stands in and leads to the English text.
 */
#include "shared/infra/msgtext.h"

#include "shared/infra/errcode.h"

#include <mutex>

TranslatedMessageService::~TranslatedMessageService() = default;

// Zero means opened, so the caller goes on to lookup, whose nullopt then selects the English text.
int EnglishMessageService::open(const QString &, const QString &) { return 0; }

int EnglishMessageService::openWithArgs(const QString &, const QString &, const QStringList &) { return 0; }

std::optional<QString> EnglishMessageService::lookup(unsigned, const QString &) { return std::nullopt; }

namespace {

std::mutex &factoryMutex()
{
    static std::mutex m;
    return m;
}

MessageServiceFactory &factorySlot()
{
    // Created on first use, so a factory can be registered even while other static objects are
    // still being initialised.
    static MessageServiceFactory f;
    return f;
}

std::unique_ptr<TranslatedMessageService> createService()
{
    MessageServiceFactory factory;
    {
        // The lock covers only the copy. The factory runs after it is released, so it may itself
        // call gvSetMessageServiceFactory without a deadlock.
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = factorySlot();
    }
    if (!factory)
        return std::make_unique<EnglishMessageService>();
    return factory();
}

} // namespace

void gvSetMessageServiceFactory(MessageServiceFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    factorySlot() = std::move(factory);
}

QString goGetMessageText(unsigned stringId, const QString &englishText, const QString &section, const QString &group,
                         const QStringList *args)
{
    // A registered factory may return null, which also ends in the English text.
    std::unique_ptr<TranslatedMessageService> service = createService();
    if (!service)
        return englishText;
    const QString product = QString::fromUtf16(kMsgProductName);
    const int opened = args ? service->openWithArgs(product, section, *args) : service->open(product, section);
    if (opened != 0)
        return englishText;
    std::optional<QString> text = service->lookup(stringId, group);
    if (!text || text->isNull())
        return englishText;
    return *text;
}

QString goGetDbOpenErrorText(HRESULT code)
{
    unsigned id = 0;
    const char16_t *english = nullptr;
    // The cast lets a negative HRESULT match the unsigned constants below.
    switch (std::uint32_t(code)) {
    case 0x80040206u:
    case 0x80040221u:
        id = 208;
        english = u"The database could not be opened.";
        break;
    case 0x80040220u:
        id = 207;
        english = u"The TARNWICK ZEF Database Server cannot be found.\n"
                  u"Make Sure the service is installed and started.";
        break;
    case 0x80040222u:
        id = 209;
        english = u"The ODBC data source was not found.";
        break;
    default:
        // Codes not listed above share the text of this one fixed code; their own value is not
        // passed on.
        return ErrCode(HRESULT(0x80040207u)).moGetText();
    }
    return goGetMessageText(id, QString::fromUtf16(english), QString::fromUtf16(kMsgSectionDatabase),
                            QString::fromUtf16(kMsgGroupDatabase));
}

QStringList goGetOsNameArgs()
{
    // The oldest systems this build is supported on.
    return {QStringLiteral("Debian GNU/Linux 12"), QStringLiteral("Linux kernel 6.1")};
}
