/*
 * Draws a capsule with a search icon and lays a frameless line edit over it. The line edit holds
 * the text, takes the focus for the whole widget and reports its changes through this widget's own
 * signal, while paintEvent() draws what surrounds it. Layout and painting share the constants
 * below, which keeps the text clear of the icon.
 */
#include "design/controls/StudioSearchField.h"

#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>

namespace quillmere {

namespace {
constexpr int padding = 12;
constexpr int spacing = 8;
constexpr int iconSize = 14;
constexpr int fieldMinimumHeight = 30;
} // namespace

StudioSearchField::StudioSearchField(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit)
{
    m_field->setFrame(false);
    m_field->setPlaceholderText(title);
    m_field->setAccessibleName(title);
    m_field->setClearButtonEnabled(false);
    // The capsule behind is ours; the field itself stays clear.
    QPalette clear;
    clear.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(clear);
    m_field->setFont(QuillmereTypography::interfaceFont(13));
    auto* row = new QHBoxLayout(this);
    // The left margin makes room for the painted icon: 12 + 14 + 8 = 34 pixels before the text.
    row->setContentsMargins(padding + iconSize + spacing, 0, padding, 0);
    row->setSpacing(0);
    row->addWidget(m_field);
    setFocusProxy(m_field);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_field, &QLineEdit::textChanged, this, &StudioSearchField::textChanged);
}

QSize StudioSearchField::sizeHint() const
{
    // The height is 30 unless the line edit needs more for its font.
    return {180, qMax(fieldMinimumHeight, m_field->sizeHint().height())};
}

QSize StudioSearchField::minimumSizeHint() const
{
    // Leaves 40 pixels for the text itself: 24 + 14 + 8 + 40 = 86.
    return {padding * 2 + iconSize + spacing + 40, qMax(fieldMinimumHeight, m_field->minimumSizeHint().height())};
}

void StudioSearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    const QRectF bounds(rect());
    const auto inputs = studioControlGlass(palette, isEnabled(), studioReduceTransparency(), std::nullopt, false, true);
    paintStudioActionSurface(painter, bounds, palette, inputs);
    painter.setPen(QPen(withOpacity(palette.muted(), 0.32), 1));
    painter.setBrush(Qt::NoBrush);
    // A radius of half the height rounds the ends fully, 15 at a height of 30.
    painter.drawPath(studioInsideBorder(bounds, bounds.height() / 2));
    // Dividing by 2.0 keeps the half pixel at odd heights: 31 puts the icon's top at 8.5.
    const QRectF icon(padding, (height() - iconSize) / 2.0, iconSize, iconSize);
    StudioIcons::paint(painter, icon, QStringLiteral("magnifyingglass"), palette.icon());
}

} // namespace quillmere
