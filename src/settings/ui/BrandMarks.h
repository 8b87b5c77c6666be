#pragma once
// The studio's and its maker's marks on the about page, the support page and the support sheet:
// the application icon as a rounded, shadowed tile, the maker's black product pill that opens the
// maker's website, and the closing copyright line.

#include "design/theme/StudioPalette.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointF>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;

namespace quillmere::settings {

// The icon tile's shadow in a theme: a dark shadow below the tile on paper and light, a white glow
// around it on graphite.
struct BrandIconShadow {
    QColor color;
    qreal blurRadius = 0;
    QPointF offset;
    bool operator==(const BrandIconShadow&) const = default;
};
BrandIconShadow brandIconShadow(const StudioPalette& palette);

// The application's icon (the one its window shows, else the application's own), filling a
// width x height frame with its aspect kept, clipped to rounded corners, over the theme's shadow.
// Without an icon it draws nothing.
class QuillmereBrandIcon final : public QWidget {
    Q_OBJECT
public:
    QuillmereBrandIcon(int width, int height, qreal radius, QWidget* parent = nullptr);
    qreal radius() const { return m_radius; }
    // The icon drawn, or a null icon when there is none.
    QIcon icon() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};

// The maker's product pill: an optional logo, "A Dunmarrow Product" and an arrow in white on a
// black capsule; pressing it opens the maker's website.
class DunmarrowProductPill final : public QAbstractButton {
    Q_OBJECT
public:
    // The logo compiled into the program.
    static constexpr const char* logoResource = ":/brand/dunmarrow-logo.png";
    static QUrl website();

    // `logoFile`: where the logo is read from; a file that is missing or no image leaves it out.
    explicit DunmarrowProductPill(const QString& logoFile = QString::fromLatin1(logoResource), QWidget* parent = nullptr);
    bool hasLogo() const { return !m_logo.isNull(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_logo;
};

// The closing line with the copyright notice, in the muted colour.
QLabel* quillmereCopyright();

} // namespace quillmere::settings
