/*
 * Gives text styles their fonts, colours a widget's text through its Qt palette, and keeps a
 * widget in step with the studio palette around it. A StudioPaletteFollower is a child of the
 * widget it watches, so it is deleted with it and needs no other owner. Its callback runs once
 * when following starts, then again on each listed event.
 */
#include "design/StudioTextStyles.h"

#include <QApplication>
#include <QEvent>

namespace quillmere {

QFont studioTextFont(StudioTextStyle style, QFont::Weight weight)
{
    QFont font = QApplication::font();
    int size = 13;
    switch (style) {
    // The weight asked for is raised to DemiBold but never lowered: Normal becomes DemiBold, Bold
    // stays Bold.
    case StudioTextStyle::headline: size = 14; weight = std::max(weight, QFont::DemiBold); break;
    case StudioTextStyle::callout: size = 13; break;
    case StudioTextStyle::footnote: size = 11; break;
    case StudioTextStyle::caption: size = 11; break;
    case StudioTextStyle::caption2: size = 10; break;
    }
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

void setStudioTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

StudioPaletteFollower::StudioPaletteFollower(QWidget* widget, Apply apply)
    : QObject(widget)
    , m_apply(std::move(apply))
{
    widget->installEventFilter(this);
}

void StudioPaletteFollower::follow(QWidget* widget, Apply apply)
{
    auto* follower = new StudioPaletteFollower(widget, std::move(apply));
    // Applied at once, because a widget that is already shown may get no further event to trigger
    // it.
    follower->m_apply(studioPaletteOf(widget));
}

bool StudioPaletteFollower::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
    case QEvent::DynamicPropertyChange:
        // Applying may set a Qt palette, which comes back here as a palette change.
        if (!m_applying) {
            m_applying = true;
            m_apply(studioPaletteOf(static_cast<QWidget*>(watched)));
            m_applying = false;
        }
        break;
    default:
        break;
    }
    // The event is only observed: the base filter returns false, so the widget still handles it.
    return QObject::eventFilter(watched, event);
}

} // namespace quillmere
