/*
 * Keeps a button's settings and works out its look from them, the palette and the enabled and
 * pressed state whenever it is measured or painted, so no stored look can go stale. The setters
 * therefore only record a value and ask for a new layout and a repaint. The shortcut is cleared
 * with each new text, because the title is drawn with its ampersands.
 */
#include "design/controls/StudioButton.h"

#include "design/controls/StudioActionLook.h"
#include "design/controls/StudioLabelStyle.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QEvent>
#include <QKeySequence>
#include <QPainter>

namespace quillmere {

namespace Typo = QuillmereTypography;

StudioButton::StudioButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setShortcut({});
    updatePolicy();
}

void StudioButton::setText(const QString& text)
{
    QPushButton::setText(text);
    // The order matters: QAbstractButton::setText takes a new shortcut from the text, so one
    // cleared before it would come back.
    setShortcut({});
}

bool StudioButton::event(QEvent* event)
{
    // The hidden shortcut Qt gave a text set through QAbstractButton: dropped, never pressed.
    if (event->type() == QEvent::Shortcut && !shortcut().isEmpty() && shortcut() == QKeySequence::mnemonic(text())) {
        // Only a shortcut equal to the text's own mnemonic gets here; one set on purpose to
        // another key still goes to QPushButton and clicks.
        setShortcut({});
        return true;
    }
    return QPushButton::event(event);
}

StudioButton::StudioButton(const QString& text, const QString& symbol, QWidget* parent)
    : StudioButton(text, parent)
{
    m_image = StudioImage::symbol(symbol);
}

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

void StudioButton::updatePolicy()
{
    setSizePolicy(m_fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

StudioActionLook StudioButton::look() const
{
    return studioActionLook(studioPaletteOf(this), isEnabled(), isDown(), m_prominent, m_destructive, m_fillsWidth,
        studioReduceTransparency());
}

QSize StudioButton::sizeHint() const
{
    const StudioActionLook current = look();
    // Must be the font that paintEvent picks, or the title would be measured in one font and drawn
    // in another.
    QFont font = Typo::interfaceFont(studioControlFontSize, current.weight);
    if (m_monospaced)
        font = Typo::monospacedFont(studioControlFontSize, current.weight);
    return studioActionButtonSize(*this, current, m_image.has_value(), font);
}

QSize StudioButton::minimumSizeHint() const
{
    // A full-width button may shrink to a square of its minimum height, 36 by 36; the others do
    // not go below their size hint.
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

bool StudioButton::hitButton(const QPoint& pos) const
{
    // Presses in the corners outside the capsule do not count, although they lie within the
    // widget's rectangle.
    return studioCapsule(QRectF(rect())).contains(QPointF(pos));
}

} // namespace quillmere
