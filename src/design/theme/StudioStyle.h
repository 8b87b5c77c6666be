#pragma once
// The application's style: Fusion with the design system's push buttons, check boxes (as
// toggles), group boxes, text inputs and scroll bars, coloured from each widget's palette.

#include <QPointer>
#include <QProxyStyle>

namespace quillmere {

class StrayWheelGuard;
class StudioFocusRing;

class StudioStyle final : public QProxyStyle {
    Q_OBJECT
public:
    StudioStyle();

    using QProxyStyle::polish;
    // Popups (menus, lists) take the palette and font of the tree that opens them.
    void polish(QWidget* widget) override;
    // The application gets the keyboard focus ring, and its controls keep their values under a
    // stray wheel, while the style is its style.
    void polish(QApplication* app) override;
    using QProxyStyle::unpolish;
    void unpolish(QApplication* app) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
        const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
        const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    // The tool bar's extension button icons read their image when first drawn.
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returnData) const override;

private:
    QPointer<StudioFocusRing> m_focusRing;
    QPointer<StrayWheelGuard> m_wheelGuard;
};

} // namespace quillmere
