/*
 * Draws a capsule button with the current label and a chevron, and pops up a checkable menu of the
 * options. The options, the disabled values and the selection are the state, and the menu is
 * rebuilt from them after each change and again before it opens. A pick emits chosen() and leaves
 * the stored selection alone, so the label changes only once the owner calls setSelection().
 */
#include "design/StudioMenuChoice.h"

#include "design/QuillmereTypography.h"
#include "design/StudioIcons.h"
#include "design/StudioSurfaces.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>

namespace quillmere {

namespace {

constexpr int facePadding = 8;  // inside the face, left and right
constexpr int outerPadding = 6; // around the face
constexpr int chevron = 8;
constexpr int spacing = 8;
constexpr int faceHeight = 30;

QFont controlFont() { return QuillmereTypography::interfaceFont(13); }

} // namespace

StudioMenuChoice::StudioMenuChoice(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , m_menu(new QMenu(this))
{
    setAccessibleName(title);
    m_menu->setTitle(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The last pick may have moved the tick without the owner accepting it, so the menu is
        // rebuilt from the stored selection before it opens.
        rebuildMenu();
        m_menu->popup(mapToGlobal(QPoint(0, this->height())));
    });
}

void StudioMenuChoice::setOptions(const QList<Option>& options)
{
    // The selection and the disabled values are kept; a selection that matches no new option
    // leaves the label empty.
    m_options = options;
    rebuildMenu();
    updateGeometry();
    update();
}

void StudioMenuChoice::setSelection(const QVariant& value)
{
    m_selection = value;
    // currentLabel() reads m_selection, so the value must be stored first.
    setAccessibleDescription(currentLabel());
    rebuildMenu();
    updateGeometry();
    update();
}

void StudioMenuChoice::setOptionEnabled(const QVariant& value, bool enabled)
{
    // Removing first keeps a value from being listed twice when it is disabled repeatedly.
    m_disabled.removeAll(value);
    if (!enabled)
        m_disabled.append(value);
    rebuildMenu();
}

bool StudioMenuChoice::isOptionEnabled(const QVariant& value) const { return !m_disabled.contains(value); }

QString StudioMenuChoice::currentLabel() const
{
    for (const auto& option : m_options)
        if (option.value == m_selection)
            return option.label;
    return {};
}

void StudioMenuChoice::rebuildMenu()
{
    m_menu->clear();
    auto* group = new QActionGroup(m_menu);
    group->setExclusive(true);
    for (const auto& option : m_options) {
        QAction* action = m_menu->addAction(option.label);
        action->setCheckable(true);
        action->setChecked(option.value == m_selection);
        action->setEnabled(!m_disabled.contains(option.value));
        action->setActionGroup(group);
        const QVariant value = option.value;
        // Only activating an item fires triggered, setChecked() does not, so rebuilding the menu
        // never reports a choice.
        connect(action, &QAction::triggered, this, [this, value] { Q_EMIT chosen(value); });
    }
}

QSize StudioMenuChoice::sizeHint() const
{
    const QFontMetrics metrics(controlFont());
    const int text = metrics.horizontalAdvance(currentLabel());
    // The fixed parts add up to 12 + 16 + 8 + 8 = 44, so a label 30 wide asks for 74.
    return {outerPadding * 2 + facePadding * 2 + text + spacing + chevron, faceHeight};
}

void StudioMenuChoice::paintEvent(QPaintEvent*)
{
    const StudioPalette palette = studioPaletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect());
    const auto inputs = studioControlGlass(palette, isEnabled(), studioReduceTransparency(), std::nullopt, true, false);
    paintStudioActionSurface(painter, capsule, palette, inputs);
    // Set after the capsule is painted, so a press fades only the label and the chevron.
    if (isDown())
        painter.setOpacity(0.82);
    painter.setFont(controlFont());
    painter.setPen(isEnabled() ? palette.ink() : palette.disabled());
    const QRect face = rect().adjusted(outerPadding + facePadding, 0, -(outerPadding + facePadding), 0);
    painter.drawText(face.adjusted(0, 0, -(spacing + chevron), 0), Qt::AlignVCenter | Qt::AlignLeft, currentLabel());
    // QRect::right() is left + width - 1, hence the + 1. At a width of 74 the face spans 14 to 60,
    // the text gets 14 to 44 and the chevron 52 to 60.
    const QRectF mark(face.right() - chevron + 1, (faceHeight - chevron) / 2.0, chevron, chevron);
    StudioIcons::paint(painter, mark, QStringLiteral("chevron.up.chevron.down"), palette.muted());
}

} // namespace quillmere
