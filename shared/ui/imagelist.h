#pragma once
// Image lists: numbered pictures of one pixel size, as list and tree views
// draw them by index.

#include "shared/ui/iconhandle.h"

#include <QImage>

#include <map>
#include <vector>

class QPainter;
class QPoint;

// A list of square pictures of one size. Pictures are scaled to the list's
// size when they are added; indices are positions in the list.
class ImageListXP
{
public:
    explicit ImageListXP(int size = 16, bool withMask = true);
    virtual ~ImageListXP();

    int imageSize() const { return m_size; }
    bool hasMask() const { return m_withMask; }
    int count() const { return int(m_images.size()); }

    // Appends a picture; returns its index, -1 for a null picture.
    int add(const hs::IconHandle &icon);
    int add(const QImage &image);
    // Replaces the picture at an index; false when the index is outside the list
    // or the picture is null.
    bool replace(int index, const hs::IconHandle &icon);
    bool replace(int index, const QImage &image);
    // Removes the picture at an index (later ones move down); -1 removes all.
    bool remove(int index);
    void clear();

    // The picture at an index, null outside the list.
    hs::IconHandle icon(int index) const;
    const QImage &image(int index) const;
    // Draws the picture at an index with its top-left corner at a point.
    void draw(QPainter &painter, int index, const QPoint &topLeft) const;

private:
    QImage fitted(const QImage &image) const;

    int m_size;
    bool m_withMask;
    std::vector<QImage> m_images;
};

// The image list of one size inside an icon cache: maps the cache's image
// numbers (the same in every size) to indices of this list.
class IconImageList : public ImageListXP
{
public:
    using ImageListXP::ImageListXP;

    // The index of a cache number, -1 when not mapped.
    int indexOf(int number) const;
    // Numbers mapped so far (numbers below it are mapped).
    int mappedCount() const { return m_mappedCount; }
    // Maps a number to an index (used when the list is set up and when storing).
    void map(int number, int index);
    // An index that may be reused, or -1.
    int takeFreeIndex();
    // Gives the index of a number back for reuse and forgets the number.
    void release(int number);
    void setMappedCount(int count) { m_mappedCount = count; }

private:
    std::map<int, int> m_numberToIndex;
    std::vector<int> m_free;
    int m_mappedCount = 0;
};
