// Records the last export called and its arguments; every call answers a
// 1 x 1 picture so the caller sees a result.
#include <QImage>
#include <QString>

#include <cstdint>
#include <string>

// Exports C functions whose names stay unmangled and visible, so they can be looked up by name in
// the built library. Each export turns its name and arguments into one text, which record() keeps
// in g_last for fakeGlypheryLastCall() to answer.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string g_last;

// The picture is newly allocated on each call and nothing here keeps it, so the caller has to
// delete it.
QImage *record(const std::string &call)
{
    g_last = call;
    auto *image = new QImage(1, 1, QImage::Format_ARGB32);
    image->fill(Qt::red);
    return image;
}

// Puts a space before each value, so {7, 0} gives " 7 0" and follows the name directly.
std::string args(std::initializer_list<long long> values)
{
    std::string s;
    for (long long v : values)
        s += ' ' + std::to_string(v);
    return s;
}
} // namespace

// The pointer is into g_last, so copy the text before the next export is called.
FAKE_EXPORT const char *fakeGlypheryLastCall() { return g_last.c_str(); }

FAKE_EXPORT QImage *ghLoadWfIconImpl(std::int32_t id, unsigned type, unsigned flags, unsigned width, int height)
{
    return record("ghLoadWfIconImpl" + args({id, type, flags, width, height}));
}

FAKE_EXPORT QImage *ghLoadWfPNGImageImpl(std::int32_t id, unsigned flags, unsigned a, unsigned b)
{
    return record("ghLoadWfPNGImageImpl" + args({id, flags, a, b}));
}

FAKE_EXPORT QImage *ghLoadWfPNGImageIconImpl(std::int32_t id, unsigned flags, unsigned a, unsigned b)
{
    return record("ghLoadWfPNGImageIconImpl" + args({id, flags, a, b}));
}

FAKE_EXPORT QImage *ghLoadWFPngImageIconAsPerDPI(const char16_t *name, unsigned use)
{
    return record("ghLoadWFPngImageIconAsPerDPI " + QString::fromUtf16(name).toStdString() + args({use}));
}
