/*
 * Measures and paints the link button, and places items for layouts that must follow the width
 * they are given. The button's size hint and its painting use the same label width, padding and
 * arrow size, so a change to one must be made in the other. The list layout owns its items and
 * leaves placement to subclasses; the first-fitting one decides through a single choice by width,
 * which its height and its geometry both use. The centred column likewise caps the width in the
 * same way when measuring and when placing. Small helpers at the end build boxes without margins
 * and the heading row.
 */
#include "settings/ui/SupportParts.h"

#include "design/controls/StudioActionLook.h"
#include "design/controls/StudioExternalArrow.h"
#include "design/controls/StudioLabelStyle.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurfaces.h"
#include "design/theme/StudioTextStyles.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <optional>
#include <utility>

namespace quillmere::settings {

namespace {
constexpr int capsulePadding = 14;
// The least height of a capsule; a tall font makes it grow, as sizeHint() shows.
constexpr int capsuleHeight = 30;

// An arrangement's own measures: a hidden widget's layout item reports an empty size.
QSize naturalSize(const QLayoutItem* item)
{
    return item->widget() ? item->widget()->sizeHint() : item->sizeHint();
}

// Asks the widget itself, for the same reason as naturalSize(). A widget without a height for the
// width, or one that answers with a negative number, counts at its size hint's height.
int heightAt(const QLayoutItem* item, int width)
{
    if (const QWidget* widget = item->widget()) {
        const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
        return height >= 0 ? height : widget->sizeHint().height();
    }
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

// An empty symbol means no image, for measuring and painting alike.
std::optional<StudioImage> imageOf(const QString& symbol)
{
    return symbol.isEmpty() ? std::nullopt : std::optional(StudioImage::symbol(symbol));
}
} // namespace

SupportLinkButton::SupportLinkButton(const QString& title, const QString& symbol, SupportLinkLook look, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_look(look)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Layouts neither stretch nor squeeze the button, so it gets the size that sizeHint() works
    // out for the label and arrow.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The arrow adds its spacing and size except in the in-app look. A capsule adds 14 pixels on each
// side and 8 to the content's height, but is at least 30 tall: content 20 high gives 30, content
// 26 high gives 34.
QSize SupportLinkButton::sizeHint() const
{
    int label = studioLabelWidth(imageOf(m_symbol), text(), font());
    if (m_look != SupportLinkLook::inApp)
        label += studioLinkSpacing + studioExternalArrowSize;
    const int height = qMax(studioLabelIconSize, QFontMetrics(font()).height());
    if (m_look == SupportLinkLook::capsule)
        return {label + 2 * capsulePadding, qMax(capsuleHeight, height + 8)};
    return {label, height};
}

void SupportLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    const std::optional<StudioImage> image = imageOf(m_symbol);
    // These colours hold for the two plain looks; a capsule replaces them below with its surface's
    // foreground.
    StudioLabelColors colors = image ? studioIconLabelColors(palette, false, !isEnabled())
                                     : StudioLabelColors{palette.icon(), isEnabled() ? palette.accent() : palette.disabled()};
    QRect content = rect();
    if (m_look == SupportLinkLook::capsule) {
        const StudioActionLook look = studioActionLook(palette, isEnabled(), isDown(), false, false, false, studioReduceTransparency());
        // Set before anything is drawn, so the surface, the label and the arrow all fade together.
        painter.setOpacity(look.opacity);
        paintStudioActionSurface(painter, QRectF(rect()), palette, look.surface);
        colors = StudioLabelColors{look.foreground, look.foreground};
        content = rect().adjusted(capsulePadding, 0, -capsulePadding, 0);
    } else {
        painter.setOpacity(isDown() ? studioPressedOpacity : 1.0);
    }
    // The label gets just its measured width, not the whole content, so that the arrow can follow
    // directly after it.
    const int labelWidth = studioLabelWidth(image, text(), font());
    paintStudioLabel(painter, QRect(content.left(), content.top(), labelWidth, content.height()), image, text(), colors, font());
    if (m_look == SupportLinkLook::inApp)
        return;
    const QRectF arrow(content.left() + labelWidth + studioLinkSpacing, content.top() + (content.height() - studioExternalArrowSize) / 2.0,
                       studioExternalArrowSize, studioExternalArrowSize);
    StudioIcons::paint(painter, arrow, QStringLiteral("arrow.up.right"), palette.icon());
}

ItemListLayout::ItemListLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

// Deletes the layout items only; a widget shown through a QWidgetItem belongs to its parent
// widget.
ItemListLayout::~ItemListLayout()
{
    for (QLayoutItem* item : m_items)
        delete item;
}

void ItemListLayout::addItem(QLayoutItem* item)
{
    m_items.push_back(item);
    invalidate();
}

// Qt walks a layout by raising the index until it gets null, so an index outside the list must
// return null.
QLayoutItem* ItemListLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)] : nullptr;
}

// Hands the item to the caller, who must delete it. Later items move down by one, so emptying the
// layout means taking index 0 repeatedly.
QLayoutItem* ItemListLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    invalidate();
    return item;
}

FirstFittingLayout::FirstFittingLayout(QWidget* parent)
    : ItemListLayout(parent)
{
    // The height follows the arrangement shown, never the narrowest one's.
    setSizeConstraint(QLayout::SetNoConstraint);
}

// Takes the first match, so arrangements must be added from widest to narrowest. With natural
// widths 600, 400 and 250, a width of 450 gives 1 and a width of 200 gives 2, the last. An empty
// layout gives -1.
int FirstFittingLayout::choice(int width) const
{
    for (int i = 0; i < count(); ++i) {
        if (naturalSize(m_items[size_t(i)]).width() <= width)
            return i;
    }
    return count() - 1;
}

// The first arrangement is the preferred one, so its size is what the layout asks for.
QSize FirstFittingLayout::sizeHint() const
{
    return m_items.empty() ? QSize() : naturalSize(m_items.front());
}

QSize FirstFittingLayout::minimumSize() const
{
    if (m_items.empty())
        return {};
    // As narrow as the last arrangement allows; as tall as whichever is shown needs.
    const QLayoutItem* last = m_items.back();
    // Asked of the widget, since the last arrangement is often hidden and its item would then
    // report an empty size.
    const int width = last->widget() ? last->widget()->minimumSizeHint().width() : last->minimumSize().width();
    return {width, heightForWidth(width)};
}

int FirstFittingLayout::heightForWidth(int width) const
{
    const int index = choice(width);
    if (index < 0)
        return 0;
    return heightAt(m_items[size_t(index)], width);
}

void FirstFittingLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const int chosen = choice(rect.width());
    for (int i = 0; i < count(); ++i) {
        QWidget* widget = m_items[size_t(i)]->widget();
        if (i == chosen) {
            // Must come before setGeometry(): a QWidgetItem ignores a geometry while its widget is
            // hidden.
            if (widget && widget->isHidden())
                widget->show();
            // The arrangement gets the full width but no more height than it needs, at the top:
            // one needing 80 gets 80 of 120, and 60 of 60.
            const int height = heightForWidth(rect.width());
            m_items[size_t(i)]->setGeometry(QRect(rect.topLeft(), QSize(rect.width(), qMin(height, rect.height()))));
        } else if (widget && !widget->isHidden()) {
            widget->hide();
        }
    }
}

CentredColumnLayout::CentredColumnLayout(int maximumWidth, QWidget* parent)
    : QLayout(parent)
    , m_maximumWidth(maximumWidth)
{
    setContentsMargins(0, 0, 0, 0);
    setSizeConstraint(QLayout::SetNoConstraint);
}

CentredColumnLayout::~CentredColumnLayout()
{
    delete m_item;
}

// Holds one item: adding another deletes the earlier item, though not the widget behind it.
void CentredColumnLayout::addItem(QLayoutItem* item)
{
    delete m_item;
    m_item = item;
}

QLayoutItem* CentredColumnLayout::takeAt(int index)
{
    if (index != 0)
        return nullptr;
    // Clears the pointer as it hands the item over, so the destructor does not delete what the
    // caller now owns.
    return std::exchange(m_item, nullptr);
}

QSize CentredColumnLayout::sizeHint() const
{
    // Only the width is capped; QWIDGETSIZE_MAX leaves the height as it is.
    return m_item ? m_item->sizeHint().boundedTo(QSize(m_maximumWidth, QWIDGETSIZE_MAX)) : QSize();
}

QSize CentredColumnLayout::minimumSize() const
{
    if (!m_item)
        return {};
    // A height that follows the width is asked at the width given; the minimum height, measured
    // at the narrowest width, would hold a scrolled page at its tallest in every width.
    const QSize minimum = m_item->minimumSize();
    return m_item->hasHeightForWidth() ? QSize(minimum.width(), 0) : minimum;
}

// Asks at the capped width, the one setGeometry() will give, so the height matches what is shown.
int CentredColumnLayout::heightForWidth(int width) const
{
    return m_item ? m_item->heightForWidth(qMin(width, m_maximumWidth)) : 0;
}

void CentredColumnLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (!m_item)
        return;
    // With a maximum of 600, a width of 900 leaves 150 on each side; a width of 500 is used in
    // full.
    const int width = qMin(rect.width(), m_maximumWidth);
    m_item->setGeometry(QRect(rect.x() + (rect.width() - width) / 2, rect.y(), width, rect.height()));
}

// The widget has no parent yet; whoever places it must give it one or delete it.
QWidget* boxWidget(QBoxLayout::Direction direction, int spacing)
{
    auto* widget = new QWidget;
    auto* layout = new QBoxLayout(direction, widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// The cast is unchecked, so the widget's layout must be a QBoxLayout, as boxWidget() makes it.
QBoxLayout* boxOf(QWidget* widget)
{
    return static_cast<QBoxLayout*>(widget->layout());
}

// The row is not installed on a widget; the caller adds it to a layout. The titles' column takes
// the spare width, so the icon stays at the left.
QHBoxLayout* brandHeading(QWidget* icon, int spacing, QLabel* title, QLabel* subtitle, int titleSpacing)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(titleSpacing);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    return row;
}

} // namespace quillmere::settings
