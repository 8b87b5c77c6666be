/*
 * Measures, colours and draws the design system's buttons, toggles, rows, group boxes and icon
 * labels. For action buttons and toggles, palette and state are first turned into a
 * StudioActionLook; the size functions and the paint functions both read that look, so padding and
 * font weight agree between them. Labels go through one shared routine that places an icon and
 * elided text from the left. The palette is looked up anew when a control paints. Setters that can
 * change the size also call updateGeometry(), while those that affect colour alone just repaint.
 */
#include "design/StudioButtons.h"

#include "design/QuillmereTypography.h"
#include "design/StudioIcons.h"

#include <QEnterEvent>
#include <QtMath>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace quillmere {

namespace Typo = QuillmereTypography;

namespace {

// Shared by the action look and the icon button, so both dim equally when pressed.
constexpr qreal pressedOpacity = 0.82;

// A disabled button does not count as pressed, even if it is still held down.
bool shownPressed(const QAbstractButton& button)
{
    return button.isEnabled() && button.isDown();
}

} // namespace

// Muted is tested first, so a label that is both muted and inverted takes the disabled colour.
StudioLabelColors studioIconLabelColors(const StudioPalette& palette, bool inverted, bool muted)
{
    if (muted)
        return {palette.disabled(), palette.disabled()};
    if (inverted)
        return {palette.onAccent(), palette.onAccent()};
    return {palette.icon(), palette.ink()};
}

// Derives everything a button's size and drawing need from its state, without touching a widget. A
// plain enabled button gets medium weight, padding 12 and height 30; a prominent one gets
// demi-bold weight, padding 15, height 35 and the accent fill.
StudioActionLook studioActionLook(const StudioPalette& palette, bool enabled, bool pressed, bool prominent,
    bool destructive, bool fillsWidth, bool reduceTransparency)
{
    StudioActionLook look;
    // Destructive wins over prominent: a button with both flags keeps the height of 35 but takes
    // the medium weight, the padding of 12 and the danger colour.
    look.strong = prominent && !destructive;
    // Kept apart from look.strong so that a disabled prominent button loses its accent fill but
    // not its weight or padding; the button therefore keeps its size when it is enabled or
    // disabled.
    const bool strongNow = look.strong && enabled;
    look.label = studioIconLabelColors(palette, strongNow, !enabled);
    look.weight = look.strong ? QFont::DemiBold : QFont::Medium;
    // Filling the width overrides the other cases: padding 14 and height 36, prominent or not.
    look.horizontalPadding = fillsWidth ? 14 : (look.strong ? 15 : 12);
    look.minimumHeight = fillsWidth ? 36 : (prominent ? 35 : 30);
    look.fillsWidth = fillsWidth;
    // The order sets the priority: the disabled colour hides both the accent and the danger
    // colour.
    if (!enabled)
        look.foreground = palette.disabled();
    else if (look.strong)
        look.foreground = palette.onAccent();
    else if (destructive)
        look.foreground = palette.danger();
    else
        look.foreground = palette.ink();

    StudioActionSurfaceInputs& surface = look.surface;
    // A pressed accent button keeps its fill, so its press shows through the opacity below; an
    // ordinary one changes its fill as well.
    if (strongNow) {
        surface.tint = palette.accentStrong();
        surface.fill = palette.accentStrong();
    } else if (enabled && pressed) {
        surface.fill = palette.pressed();
    } else if (enabled) {
        surface.fill = palette.theme == StudioTheme::paper ? palette.control() : palette.surface();
    } else {
        surface.fill = palette.control();
    }
    surface.line = palette.rule();
    surface.interactive = enabled;
    // A disabled surface is drawn with reduced transparency whatever the setting says.
    surface.reduceTransparency = reduceTransparency || !enabled;
    look.opacity = (enabled && pressed) ? pressedOpacity : 1.0;
    return look;
}

// Gives the width that paintStudioLabelWith() needs to show the text without eliding. An advance
// of 52.3 becomes 53 and, with the spare pixel, 54.
int studioLabelWidth(const std::optional<StudioImage>& image, const QString& text, const QFont& font, int iconSize)
{
    // Rounded up, with a pixel to spare: eliding compares against the exact, fractional width.
    const int textWidth = text.isEmpty() ? 0 : qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1;
    if (!image)
        return textWidth;
    // The gap belongs between icon and text, so an icon alone takes just its own size.
    return iconSize + (text.isEmpty() ? 0 : studioLabelSpacing + textWidth);
}

void paintStudioLabel(QPainter& painter, const QRect& rect, const std::optional<StudioImage>& image,
    const QString& text, const StudioLabelColors& colors, const QFont& font, int iconSize)
{
    StudioIconPainter paintIcon;
    // The lambda holds the image by reference, which works because it is called before this
    // function returns.
    if (image)
        paintIcon = [&image](QPainter& p, const QRectF& r, const QColor& c) { image->paint(p, r, c); };
    paintStudioLabelWith(painter, rect, paintIcon, text, colors, font, iconSize);
}

// Lays the label out from the left edge: the icon, the gap, then the text in whatever width
// remains. Without an icon the text starts at the edge.
void paintStudioLabelWith(QPainter& painter, const QRect& rect, const StudioIconPainter& paintIcon,
    const QString& text, const StudioLabelColors& colors, const QFont& font, int iconSize)
{
    int x = rect.left();
    if (paintIcon) {
        // QRect::center() names a whole pixel, so half a pixel is added to reach its middle. In a
        // rectangle 31 high starting at 0, the middle is 15.5, and an icon of 16 starts at 7.5.
        const QRectF iconRect(x, rect.center().y() + 0.5 - iconSize / 2.0, iconSize, iconSize);
        paintIcon(painter, iconRect, colors.icon);
        x += iconSize + studioLabelSpacing;
    }
    if (text.isEmpty())
        return;
    painter.save();
    painter.setFont(font);
    painter.setPen(colors.title);
    // QRect::right() is the last pixel inside, hence the 1. For a left edge of 10 and a width of
    // 100, right() is 109, and text starting at 34 gets 76. A rectangle too narrow for the icon
    // gives 0 instead of a negative width.
    const QRect textRect(x, rect.top(), qMax(0, rect.right() - x + 1), rect.height());
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

// Draws any QPushButton in this look, not just a StudioButton. The given image has priority over
// the button's own QIcon, and the opacity dims the surface and the label alike.
void paintStudioActionButton(QPainter& painter, const QPushButton& button, const StudioActionLook& look,
    const std::optional<StudioImage>& image, const QFont& font)
{
    const StudioPalette palette = studioPaletteOf(&button);
    painter.save();
    painter.setOpacity(look.opacity);
    const QRectF bounds = QRectF(button.rect());
    paintStudioActionSurface(painter, bounds, palette, look.surface);
    const QRect content = button.rect().adjusted(look.horizontalPadding, 0, -look.horizontalPadding, 0);
    // A plain Qt button may carry its own icon; it is drawn as it comes.
    const QIcon qtIcon = image ? QIcon() : button.icon();
    StudioIconPainter paintIcon;
    // Both lambdas refer to locals of this function and are used before it ends. The one for a Qt
    // icon ignores the label colour and picks the icon's normal or disabled mode.
    if (image)
        paintIcon = [&image](QPainter& p, const QRectF& r, const QColor& c) { image->paint(p, r, c); };
    else if (!qtIcon.isNull())
        paintIcon = [&qtIcon, &button](QPainter& p, const QRectF& r, const QColor&) {
            qtIcon.paint(&p, r.toRect(), Qt::AlignCenter, button.isEnabled() ? QIcon::Normal : QIcon::Disabled);
        };
    // Text alone takes the button's foreground; an icon and title take the label colours.
    const StudioLabelColors colors = paintIcon ? look.label : StudioLabelColors{look.foreground, look.foreground};
    const bool hasIcon = bool(paintIcon);
    QRect labelRect = content;
    // Without fillsWidth the label is centred as one block: a label of 60 in a content width of
    // 100 is moved in by 20. With it the label keeps to the left edge. The limit to the content
    // width makes long text elide.
    if (!look.fillsWidth) {
        // The empty image merely says that an icon is present; the width calculation uses the icon
        // size and does not look at the image.
        const int width = qMin(content.width(),
            studioLabelWidth(hasIcon ? std::optional(StudioImage()) : std::nullopt, button.text(), font));
        labelRect = QRect(content.left() + (content.width() - width) / 2, content.top(), width, content.height());
    }
    paintStudioLabelWith(painter, labelRect, paintIcon, button.text(), colors, font);
    painter.restore();
}

// The text height plus 8 can outgrow the minimum: a font 17 high stays at the minimum of 30, one
// 30 high gives 38. As above, the image is there just to reserve the icon's space.
QSize studioActionButtonSize(const QPushButton& button, const StudioActionLook& look, bool hasImage, const QFont& font)
{
    const std::optional<StudioImage> image = hasImage ? std::optional(StudioImage::symbol({})) : std::nullopt;
    const int width = studioLabelWidth(image, button.text(), font) + 2 * look.horizontalPadding;
    const int height = qMax(look.minimumHeight, QFontMetrics(font).height() + 8);
    return {width, height};
}

// --- StudioButton ---------------------------------------------------------------

StudioButton::StudioButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    // Qt turns an ampersand in a button's text into an Alt shortcut. These labels are drawn
    // without mnemonic handling, so the ampersand is ordinary text and the shortcut is removed.
    setShortcut({});
    updatePolicy();
}

// QAbstractButton::setText() is not virtual, so a call through a base pointer bypasses this
// version; event() covers that case.
void StudioButton::setText(const QString& text)
{
    QPushButton::setText(text);
    setShortcut({});
}

// Acts only on a shortcut equal to the mnemonic of the present text, so a different one set on
// purpose still triggers the button.
bool StudioButton::event(QEvent* event)
{
    // The hidden shortcut Qt gave a text set through QAbstractButton: dropped, never pressed.
    if (event->type() == QEvent::Shortcut && !shortcut().isEmpty() && shortcut() == QKeySequence::mnemonic(text())) {
        setShortcut({});
        return true;
    }
    return QPushButton::event(event);
}

// Delegates to the text constructor, so the shortcut removal and the size policy apply here too.
StudioButton::StudioButton(const QString& text, const QString& symbol, QWidget* parent)
    : StudioButton(text, parent)
{
    m_image = StudioImage::symbol(symbol);
}

// Prominence changes weight, padding and minimum height, so the layout is told as well as the
// painter.
void StudioButton::setProminent(bool on)
{
    m_prominent = on;
    updatePolicy();
}

void StudioButton::setFillsWidth(bool on)
{
    m_fillsWidth = on;
    updatePolicy();
}

void StudioButton::setDestructive(bool on)
{
    m_destructive = on;
    updatePolicy();
}

void StudioButton::setImage(std::optional<StudioImage> image)
{
    m_image = std::move(image);
    updateGeometry();
    update();
}

void StudioButton::setMonospaced(bool on)
{
    m_monospaced = on;
    updateGeometry();
    update();
}

// The height is fixed in both cases; filling the width merely lets the layout stretch the button
// sideways.
void StudioButton::updatePolicy()
{
    setSizePolicy(m_fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

// Built on demand from the current state, so no stored look has to be kept in step with enabling,
// pressing or a palette change.
StudioActionLook StudioButton::look() const
{
    return studioActionLook(studioPaletteOf(this), isEnabled(), isDown(), m_prominent, m_destructive, m_fillsWidth,
        studioReduceTransparency());
}

QSize StudioButton::sizeHint() const
{
    const StudioActionLook current = look();
    // Has to be the same choice of font as in paintEvent(), or the measured width no longer fits
    // the drawn text.
    QFont font = Typo::interfaceFont(studioControlFontSize, current.weight);
    if (m_monospaced)
        font = Typo::monospacedFont(studioControlFontSize, current.weight);
    return studioActionButtonSize(*this, current, m_image.has_value(), font);
}

// A button that fills the width may shrink to a square of 36 by 36, with its text elided on the
// way; other buttons refuse to go below their full label.
QSize StudioButton::minimumSizeHint() const
{
    return m_fillsWidth ? QSize(look().minimumHeight, look().minimumHeight) : sizeHint();
}

void StudioButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioActionLook current = look();
    const QFont font = m_monospaced ? Typo::monospacedFont(studioControlFontSize, current.weight)
                                    : Typo::interfaceFont(studioControlFontSize, current.weight);
    paintStudioActionButton(painter, *this, current, m_image, font);
}

// Limits clicks to the drawn capsule, so the empty corners of the rectangle do not react.
bool StudioButton::hitButton(const QPoint& pos) const
{
    return studioCapsule(QRectF(rect())).contains(QPointF(pos));
}

StudioNewIdeaButton::StudioNewIdeaButton(QWidget* parent)
    : StudioButton(QStringLiteral("New idea"), QStringLiteral("plus"), parent)
{
    setObjectName(QStringLiteral("idea.new"));
    // Assistive technology gets this longer name instead of the visible text.
    setAccessibleName(QStringLiteral("Draft a new idea"));
}

// --- StudioIconButton -----------------------------------------------------------

StudioIconButton::StudioIconButton(const QString& symbol, int size, const QString& title, QWidget* parent)
    : QPushButton(parent)
    , m_symbol(symbol)
    , m_size(size)
{
    // The size is fixed here, so later symbol changes need a repaint but no new layout. The title
    // is never drawn and serves as accessible name and tooltip.
    setFixedSize(size, size);
    setAccessibleName(title);
    setToolTip(title);
}

void StudioIconButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void StudioIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    // Set before the surface is painted, so the glass and the symbol dim together.
    painter.setOpacity(shownPressed(*this) ? pressedOpacity : 1.0);
    const auto inputs = studioControlGlass(palette, isEnabled(), studioReduceTransparency(), std::nullopt, true, false);
    paintStudioActionSurface(painter, QRectF(rect()), palette, inputs);
    // The symbol at the size of 13-point semibold text.
    const qreal glyph = 15;
    // The symbol keeps its size of 15 whatever the button measures; in a button of 30 it starts
    // 7.5 from each edge.
    QRectF iconRect(0, 0, glyph, glyph);
    iconRect.moveCenter(QRectF(rect()).center());
    StudioIcons::paint(painter, iconRect, m_symbol, isEnabled() ? palette.icon() : palette.disabled(), 2.5);
}

// Matches the round shape: in a button of 30, the point (2, 2) lies about 18 from the centre,
// outside the radius of 15, and is not a hit.
bool StudioIconButton::hitButton(const QPoint& pos) const
{
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    return circle.contains(QPointF(pos));
}

// The menu is a child of the button because setMenu() does not take ownership.
StudioMoreMenu::StudioMoreMenu(const QString& title, int size, QWidget* parent)
    : StudioIconButton(QStringLiteral("ellipsis"), size, title, parent)
    , m_menu(new QMenu(this))
{
    setMenu(m_menu);
}

// --- StudioToggle ---------------------------------------------------------------

StudioToggle::StudioToggle(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString studioToggleSymbol(bool on)
{
    return on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}

// The disabled colour comes first, so a disabled toggle shows its state through the symbol's shape
// alone.
QColor studioToggleSymbolColor(const StudioPalette& palette, bool enabled, bool on)
{
    if (!enabled)
        return palette.disabled();
    return on ? palette.icon() : palette.muted();
}

// Measures with a fixed enabled, unpressed look, so the size does not vary with the toggle's
// state. Either symbol would do, since both take the same icon width; the look adds 12 of padding
// on each side and a minimum height of 30.
QSize studioToggleSize(const QCheckBox& toggle)
{
    const StudioActionLook look = studioActionLook(studioPaletteOf(&toggle), true, false, false, false, false, false);
    const QFont font = Typo::interfaceFont(studioControlFontSize, look.weight);
    const int width = studioLabelWidth(StudioImage::symbol(studioToggleSymbol(false)), toggle.text(), font)
        + 2 * look.horizontalPadding;
    return {width, qMax(look.minimumHeight, QFontMetrics(font).height() + 8)};
}

// Takes a plain QCheckBox and a target rectangle, and saves and restores the painter so that a
// caller can go on using it. The symbol has a colour of its own, while the title follows the
// look's foreground.
void paintStudioToggle(QPainter& painter, const QCheckBox& toggle, const QRect& rect)
{
    const StudioPalette palette = studioPaletteOf(&toggle);
    const bool enabled = toggle.isEnabled();
    const StudioActionLook look = studioActionLook(palette, enabled, toggle.isDown(), false, false, false,
        studioReduceTransparency());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);
    paintStudioActionSurface(painter, QRectF(rect), palette, look.surface);
    const QFont font = Typo::interfaceFont(studioControlFontSize, look.weight);
    const bool on = toggle.isChecked();
    paintStudioLabel(painter, rect.adjusted(look.horizontalPadding, 0, -look.horizontalPadding, 0),
        StudioImage::symbol(studioToggleSymbol(on)), toggle.text(),
        StudioLabelColors{studioToggleSymbolColor(palette, enabled, on), look.foreground}, font);
    painter.restore();
}

QString StudioToggle::symbol() const
{
    return studioToggleSymbol(isChecked());
}

QColor StudioToggle::symbolColor(const StudioPalette& palette) const
{
    return studioToggleSymbolColor(palette, isEnabled(), isChecked());
}

QSize StudioToggle::sizeHint() const
{
    return studioToggleSize(*this);
}

void StudioToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintStudioToggle(painter, *this, rect());
}

// Makes the whole capsule clickable instead of the click area the style defines for a check box.
bool StudioToggle::hitButton(const QPoint& pos) const
{
    return studioCapsule(QRectF(rect())).contains(QPointF(pos));
}

// --- StudioRow --------------------------------------------------------------------

StudioRow::StudioRow(QWidget* parent)
    : QPushButton(parent)
{
    // Has Qt repaint the row when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Deletes the old content and makes the row the parent, and so the owner, of the new one. Null
// leaves an empty row, which falls back to the default size hint.
void StudioRow::setContent(QWidget* content)
{
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        // Lets clicks and hovering pass through the content to the row, which would otherwise not
        // react over its own labels.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        content->setGeometry(rect());
        // A child added to a parent that is already visible stays hidden until it is shown.
        content->show();
    }
    updateGeometry();
}

void StudioRow::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    update();
}

void StudioRow::setIndicator(bool on)
{
    m_indicator = on;
    update();
}

// Selection has priority over hovering and pressing, so a selected row does not change under the
// pointer. No value means that nothing is painted and the background shows through.
std::optional<QColor> StudioRow::fill(const StudioPalette& palette) const
{
    if (m_selected)
        return palette.selection();
    if (m_hovering || isDown())
        return palette.pressed();
    return std::nullopt;
}

QSize StudioRow::sizeHint() const
{
    return m_content ? m_content->sizeHint() : QSize(40, 28);
}

QSize StudioRow::minimumSizeHint() const
{
    return m_content ? m_content->minimumSizeHint() : QSize(0, 0);
}

// Does not call the base class, so no push button frame appears; the content is a child widget and
// paints itself on top.
void StudioRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    if (const auto color = fill(palette)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*color);
        painter.drawPath(studioRoundedRect(QRectF(rect()), 8));
    }
    if (m_selected && m_indicator) {
        // Centres the bar on the left edge: in a row 40 high it starts at 11.5 and is 17 long.
        const QRectF bar(0, (height() - 17) / 2.0, 2, 17);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent());
        painter.drawPath(studioCapsule(bar));
    }
}

// Hovering is tracked in a flag of the row's own, which fill() reads; enterEvent() and
// leaveEvent() have to stay a pair.
void StudioRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QPushButton::enterEvent(event);
}

void StudioRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QPushButton::leaveEvent(event);
}

// The row has no layout, so the content is resized here to keep covering it.
void StudioRow::resizeEvent(QResizeEvent* event)
{
    if (m_content)
        m_content->setGeometry(rect());
    QPushButton::resizeEvent(event);
}

// --- StudioGroupBox -----------------------------------------------------------------

StudioGroupBox::StudioGroupBox(const QString& title, QWidget* parent)
    : StudioSurface(14, parent)
    , m_title(new QLabel(title))
    , m_content(new QVBoxLayout)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    m_title->setFont(Typo::interfaceFont(14, QFont::DemiBold));
    // Characters that look like markup appear in the title as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setVisible(!title.isEmpty());
    layout->addWidget(m_title);
    // The outer layout already supplies the 16 points around the box, so the inner one adds none.
    m_content->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// An empty title hides its label, and the layout then reserves neither its height nor the spacing
// below it.
void StudioGroupBox::setTitle(const QString& title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

QString StudioGroupBox::title() const
{
    return m_title->text();
}

// --- StudioIconLabel -----------------------------------------------------------------

StudioIconLabel::StudioIconLabel(std::optional<StudioImage> image, const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_image(std::move(image))
    , m_text(text)
{
    // The text is painted and not held by a child label, so it has to be exposed to assistive
    // technology explicitly; setText() keeps the two in step.
    setAccessibleName(text);
}

void StudioIconLabel::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void StudioIconLabel::setImage(std::optional<StudioImage> image)
{
    m_image = std::move(image);
    updateGeometry();
    update();
}

// Affects colours alone, so the size hint stays valid and a repaint is enough.
void StudioIconLabel::setInverted(bool on)
{
    m_inverted = on;
    update();
}

void StudioIconLabel::setMuted(bool on)
{
    m_muted = on;
    update();
}

StudioLabelColors StudioIconLabel::colors() const
{
    return studioIconLabelColors(studioPaletteOf(this), m_inverted, m_muted);
}

// Uses the widget's own font and the contents margins, as paintEvent() does through font() and
// contentsRect(). The height is that of the icon or of the font, whichever is larger, plus the
// margins.
QSize StudioIconLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(studioLabelWidth(m_image, m_text, font()), qMax(studioLabelIconSize, metrics.height()))
        .grownBy(margins);
}

void StudioIconLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A row gives its label padding through the contents margins.
    paintStudioLabel(painter, contentsRect(), m_image, m_text, colors(), font());
}

} // namespace quillmere
