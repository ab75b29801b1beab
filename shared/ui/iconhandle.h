#pragma once
// The icon handle of the toolkit: a value that holds one picture.
//
// Where the tools once passed icon handles that the receiver had to destroy,
// they pass IconHandle values: copies share the picture (implicit sharing),
// and the picture goes away with the last copy, so there is nothing to
// destroy by hand. A null handle means "no such icon".

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace hs {

class IconHandle
{
public:
    IconHandle() = default;
    explicit IconHandle(QImage image) : m_image(std::move(image)) {}

    // Takes over a picture handed out with `new` (the icon library's results)
    // and deletes it; null gives a null handle.
    static IconHandle adopt(QImage *owned)
    {
        IconHandle h;
        if (owned) {
            h.m_image = std::move(*owned);
            delete owned;
        }
        return h;
    }

    bool isNull() const { return m_image.isNull(); }
    explicit operator bool() const { return !m_image.isNull(); }
    QSize size() const { return m_image.size(); }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    const QImage &image() const { return m_image; }
    QPixmap pixmap() const { return QPixmap::fromImage(m_image); }
    QIcon icon() const { return m_image.isNull() ? QIcon() : QIcon(pixmap()); }

    // The same picture object (not merely equal pixels).
    bool sameAs(const IconHandle &other) const { return m_image.cacheKey() == other.m_image.cacheKey(); }

private:
    QImage m_image;
};

} // namespace hs
