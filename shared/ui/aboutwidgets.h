#pragma once
// The about-box widgets: a product header (banner bitmap of the icon library
// with the product name, a caption and the maker's notice line in white with
// a soft blue glow) and the background of an about dialog (the header, five
// grey rows below it, white below those).

#include "shared/ui/lumo.h"

#include <QImage>

namespace Lumo {

class AboutHeader : public UIObject
{
public:
    // An empty product name reads the machine product key's default value,
    // else "TARNWICK ZEF".
    AboutHeader(int width, const QString &caption, const QString &productName);
    ~AboutHeader() override;

    void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) override;
    hs::Rect mvGetRect() const override { return hs::Rect::fromSize(m_x, m_y, m_width, m_height); }

    // Renders the header into g at its position; answers the height the texts need.
    int miRender(QPainter &g);

    // The banner bitmap resource of the icon library for a small-icon width.
    static int siBannerResource(int smallIconWidth);
    // The maker's fixed notice line.
    static QString soNoticeLine();

    int width() const { return m_width; }
    int height() const { return m_height; }
    const QString &productName() const { return m_product; }
    const QString &caption() const { return m_caption; }
    bool hasBitmap() const { return !m_bitmap.isNull(); }
    // For tests and hosts that bring their own banner.
    void mvSetBitmap(const QImage &bitmap);

private:
    void renderCache();
    int textBlockHeight() const;

    int m_x = 0;
    int m_y = 0;
    int m_width;
    int m_height = 0;
    QImage m_bitmap;
    QImage m_cache;
    QString m_product;
    QString m_caption;
    QString m_notice;
};

class AboutBackground : public UIObject
{
public:
    AboutBackground() = default;
    ~AboutBackground() override;

    void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) override;
    hs::Rect mvGetRect() const override { return m_rect; }
    void mvSetRect(const hs::Rect &rect) override { m_rect = rect; }

    void mvSetHeader(AboutHeader *header) { m_header = header; }
    AboutHeader *header() const { return m_header.get(); }

private:
    hs::Rect m_rect;
    RefPtr<AboutHeader> m_header;
};

} // namespace Lumo
