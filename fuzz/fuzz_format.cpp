// The format function (hs::formatList) on formats from outside: translated
// texts are used as formats. Model: the result is bounded by the format's own
// length plus what each conversion may produce, so no width or precision can
// make it huge; a format without '%' comes back unchanged.

#include "fuzz/fuzz_support.h"

#include "platform/text.h"

#include <QString>

#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    // The first bytes pick the argument values; the rest is the format.
    const std::uint32_t word = in.u32();
    const double real = double(std::int32_t(in.u32())) * 1e290;
    std::size_t n = 0;
    const std::uint8_t *text = in.rest(&n);
    const QString fmt = QString::fromUtf8(reinterpret_cast<const char *>(text), qsizetype(n));
    const QString longText(300, QLatin1Char('t'));
    const hs::FormatArg args[] = {longText, int(word), word, real, QStringLiteral("s"), -1LL};
    const int count = int(std::size(args));
    bool ok = true;
    const QString out = hs::formatList(fmt, args, count, &ok);
    // Every conversion yields at most its bounded field or its argument.
    const qsizetype perConversion = 2 * hs::kMaxFormatField + 400;
    const qsizetype conversions = fmt.count(QLatin1Char('%'));
    HS_FUZZ_CHECK(out.size() <= fmt.size() + conversions * perConversion);
    if (conversions == 0)
        HS_FUZZ_CHECK(out == fmt && ok);
    return 0;
}
