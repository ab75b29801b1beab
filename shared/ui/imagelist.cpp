/*
 * Keeps pictures in a vector, each brought to the list's square size as it goes in, so that
 * drawing needs no scaling. Icon handles are turned into images and take the same path.
 * IconImageList adds a table from numbers to positions and a stack of reusable positions, which
 * release fills and takeFreeIndex empties.
 */
#include "shared/ui/imagelist.h"

#include <QPainter>

ImageListXP::ImageListXP(int size, bool withMask) : m_size(size > 0 ? size : 16), m_withMask(withMask) {}

ImageListXP::~ImageListXP() = default;

QImage ImageListXP::fitted(const QImage &image) const
{
    // In a list of size 16 a 32x16 picture becomes 16x8 here and is then centred at (0, 4).
    QImage out = image.size() == QSize(m_size, m_size)
        ? image
        : image.scaled(m_size, m_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (out.size() != QSize(m_size, m_size)) {
        // Centre a picture of another aspect on a transparent square.
        QImage square(m_size, m_size, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter p(&square);
        p.drawImage((m_size - out.width()) / 2, (m_size - out.height()) / 2, out);
        // Painting ends before the assignment, since a QImage with an active painter is copied in
        // full instead of shared.
        p.end();
        out = square;
    }
    // Without a mask the list keeps opaque pictures only.
    if (!m_withMask && out.hasAlphaChannel())
        out = out.convertToFormat(QImage::Format_RGB32);
    return out;
}

int ImageListXP::add(const hs::IconHandle &icon) { return add(icon.image()); }

int ImageListXP::add(const QImage &image)
{
    if (image.isNull())
        return -1;
    m_images.push_back(fitted(image));
    return int(m_images.size()) - 1;
}

bool ImageListXP::replace(int index, const hs::IconHandle &icon) { return replace(index, icon.image()); }

bool ImageListXP::replace(int index, const QImage &image)
{
    if (index < 0 || index >= count() || image.isNull())
        return false;
    m_images[std::size_t(index)] = fitted(image);
    return true;
}

bool ImageListXP::remove(int index)
{
    if (index == -1) {
        clear();
        return true;
    }
    if (index < 0 || index >= count())
        return false;
    m_images.erase(m_images.begin() + index);
    return true;
}

void ImageListXP::clear() { m_images.clear(); }

hs::IconHandle ImageListXP::icon(int index) const
{
    if (index < 0 || index >= count())
        return hs::IconHandle();
    return hs::IconHandle(m_images[std::size_t(index)]);
}

const QImage &ImageListXP::image(int index) const
{
    static const QImage none;
    if (index < 0 || index >= count())
        return none;
    // The reference points into the vector, so a later add, remove or clear can leave it dangling.
    return m_images[std::size_t(index)];
}

void ImageListXP::draw(QPainter &painter, int index, const QPoint &topLeft) const
{
    if (index >= 0 && index < count())
        painter.drawImage(topLeft, m_images[std::size_t(index)]);
}

int IconImageList::indexOf(int number) const
{
    const auto it = m_numberToIndex.find(number);
    return it == m_numberToIndex.end() ? -1 : it->second;
}

void IconImageList::map(int number, int index) { m_numberToIndex[number] = index; }

int IconImageList::takeFreeIndex()
{
    if (m_free.empty())
        return -1;
    // The position released last comes back first. It leaves the stack here, so the caller has to
    // map it to a number to keep track of it.
    const int index = m_free.back();
    m_free.pop_back();
    return index;
}

void IconImageList::release(int number)
{
    const auto it = m_numberToIndex.find(number);
    if (it == m_numberToIndex.end())
        return;
    // The picture stays in the list, so the other positions still hold. A second release of the
    // same number finds no entry and cannot stack the position twice.
    m_free.push_back(it->second);
    m_numberToIndex.erase(it);
}
