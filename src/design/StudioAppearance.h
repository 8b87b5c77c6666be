#pragma once
// Installs a palette on a widget tree (fonts, colours, the app style with the design system's
// controls) and the page container that gives a full page its width and margins.

#include "design/StudioPalette.h"

#include <QLayout>
#include <QPalette>
#include <QProxyStyle>
#include <QWidget>

namespace quillmere {

// The Qt palette of a studio palette: text fields, menus and the platform's own controls draw
// dark under graphite and light under paper and light, whatever the desktop uses.
QPalette studioQtPalette(const StudioPalette& palette);

// Applied at the root of every separately shown tree (the window, sheets, popovers): the
// interface font at 14 points, `ink`/`muted` text, the app style, the palette in the environment.
// Calling it again with another palette recolours the whole tree.
void studioAppearance(QWidget* root, const StudioPalette& palette);

// Marks a line edit as a text input of the design system: plain field, 10 points of horizontal
// and 6 of vertical padding, on the control-glass capsule for inputs.
void studioInput(QWidget* field);

// The application's style: Fusion with the design system's push buttons, check boxes (as
// toggles), group boxes, text inputs and scroll bars, coloured from each widget's palette.
class StudioStyle final : public QProxyStyle {
    Q_OBJECT
public:
    StudioStyle();

    using QProxyStyle::polish;
    // Popups (menus, lists) take the palette and font of the tree that opens them.
    void polish(QWidget* widget) override;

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
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returnData) const override;
};

// The page column: at most 1,344 points of content with 36 points of margin on each side and 28
// at top and bottom, centred in wider space; content keeps to the column's leading edge.
class StudioPageLayout final : public QLayout {
public:
    static constexpr int maximumWidth = 1344;
    static constexpr int horizontalMargin = 36;
    static constexpr int verticalMargin = 28;

    explicit StudioPageLayout(QWidget* parent = nullptr);
    ~StudioPageLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    // The content's rectangle for a page of the given size.
    static QRect contentRect(const QRect& page);

private:
    QLayoutItem* m_item = nullptr;
};

class StudioScrollView;

// A full page's container around `content`.
class StudioPage final : public QWidget {
    Q_OBJECT
public:
    explicit StudioPage(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    // A full page as the pages show it: the container inside a vertical palette scroll view, so
    // that the container itself never scrolls.
    static StudioScrollView* scrolling(QWidget* content, QWidget* parent = nullptr);

private:
    QWidget* m_content;
};

} // namespace quillmere
