/*
 * Builds a popup with one row for each option, handles its mouse and keyboard input and tells when
 * it has gone. A click on a row calls the given pick function with that row's option; the list
 * does not hide itself after that, so the pick function has to see to it. Hiding it by whatever
 * route emits closed(), from which the opener learns that it is no longer shown. The trigger is
 * kept as a plain pointer and must outlive the list.
 */
#include "design/controls/StudioChoiceList.h"

#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioRow.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere {

using namespace StudioChoiceDrawing;

namespace {

// One row of the choice list: the choice label, at least 12 points of space, and a checkmark
// for the current option.
class ChoiceRowContent final : public QWidget {
public:
    ChoiceRowContent(std::optional<StudioImage> image, QString text, bool current)
        : m_image(std::move(image))
        , m_text(std::move(text))
        , m_current(current)
    {
    }

    QSize sizeHint() const override
    {
        // The label has 9 points on either side and 8 + 12 after it, so a label 60 wide needs 9 +
        // 60 + 20 + 9 = 98; the current option adds 8 and the checkmark. The fixed 9 and the 12 in
        // the height match the margins taken off in paintEvent.
        const QFont font = controlFont();
        const int width = 9 + choiceLabelWidth(m_image, m_text, font) + 8 + 12
            + (m_current ? 8 + checkmarkSize : 0) + 9;
        return {width, qMax(optionIconSize, QFontMetrics(font).height()) + 12};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StudioPalette palette = studioPaletteOf(this);
        const QRect row = rect().adjusted(9, 6, -9, -6);
        paintChoiceLabel(painter, row.left(), row, m_image, m_text, palette, controlFont());
        if (m_current) {
            // QRect::right() is the last pixel inside, so 1 is added to reach the true edge. The
            // 0.5 does the same for the centre: a row from 6 with a height of 21 has its centre at
            // 16 and its middle at 16.5.
            const QRectF check(row.right() + 1 - checkmarkSize, row.center().y() + 0.5 - checkmarkSize / 2.0,
                checkmarkSize, checkmarkSize);
            StudioIcons::paint(painter, check, QStringLiteral("checkmark"), palette.icon(), 3.0);
        }
    }

private:
    std::optional<StudioImage> m_image;
    QString m_text;
    bool m_current;
};

} // namespace

StudioChoiceList::StudioChoiceList(QWidget* owner, const QWidget* trigger, const QVariantList& options,
    const StudioChoiceLabel& label, const StudioChoiceIcon& icon, const QVariant& selection, Pick pick)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_trigger(trigger)
{
    setAttribute(Qt::WA_TranslucentBackground);
    studioAppearance(this, studioPaletteOf(owner));
    setAutoFillBackground(false);
    auto* list = new QVBoxLayout(this);
    // The outer padding leaves room for the shadow; the other 6 points lie inside the panel,
    // between its border and the rows.
    list->setContentsMargins(outerPadding + 6, outerPadding + 6, outerPadding + 6, outerPadding + 6);
    list->setSpacing(3);
    for (const QVariant& option : options) {
        auto* row = new StudioRow;
        const bool current = option == selection;
        row->setContent(new ChoiceRowContent(iconOf(icon, option), label(option), current));
        row->setSelected(current);
        row->setIndicator(false);
        row->setCheckable(true);
        row->setChecked(current);
        row->setAccessibleName(label(option));
        // The closure holds its own copies of the function and the option, as the constructor's
        // arguments are gone by the time a row is clicked. With the owner as context, the
        // connection ends when the owner does.
        connect(row, &QAbstractButton::clicked, owner, [pick, option] { pick(option); });
        row->installEventFilter(this);
        list->addWidget(row);
        m_rows.append(row);
    }
    // The panel itself is at least 126 wide, so the widget needs 126 + 2 * 8 = 142.
    setMinimumWidth(minimumListWidth + 2 * outerPadding);
    adjustSize();
}

qreal StudioChoiceList::shadowOpacity(const StudioPalette& palette)
{
    return palette.theme == StudioTheme::graphite ? 0.50 : 0.24;
}

void StudioChoiceList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    const QRectF panel = QRectF(rect()).adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
    // A soft shadow, 4 points down, spread over the 8-point margin.
    const qreal opacity = shadowOpacity(palette);
    painter.setPen(Qt::NoPen);
    // Eight shapes are laid over each other, the widest and faintest first, so the shade deepens
    // towards the panel. At an opacity of 0.24 each starts from 0.03: the widest gets 0.03 * (1 -
    // 8/9), about 0.003, the narrowest 0.03 * 8/9, about 0.027.
    for (int i = 8; i >= 1; --i) {
        QColor shade(Qt::black);
        shade.setAlphaF(opacity / 8.0 * (1.0 - i / 9.0));
        painter.setBrush(shade);
        painter.drawPath(studioRoundedRect(panel.translated(0, 4).adjusted(-i, -i, i, i), 10 + i));
    }
    painter.setBrush(palette.surface());
    painter.drawPath(studioRoundedRect(panel, 10));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(palette.outline(), 0.55), 1));
    painter.drawPath(studioInsideBorder(panel, 10));
}

void StudioChoiceList::mousePressEvent(QMouseEvent* event)
{
    // A press on the trigger closes the list; were it handed on to the trigger as well, the
    // trigger would open the list again at once.
    if (!rect().contains(event->position().toPoint())) {
        // The trigger belongs to another window, so both the press and its area are compared in
        // global coordinates.
        const QRect triggerArea(m_trigger->mapToGlobal(QPoint(0, 0)), m_trigger->size());
        if (triggerArea.contains(event->globalPosition().toPoint()))
            setAttribute(Qt::WA_NoMouseReplay);
    }
    // The base class closes a popup on a press outside it, so the attribute above has to be set
    // before this call.
    QWidget::mousePressEvent(event);
}

void StudioChoiceList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    StudioRow* start = m_rows.isEmpty() ? nullptr : m_rows.first();
    // With equal options more than one row can be checked; the last of them then takes the focus.
    for (StudioRow* row : m_rows)
        if (row->isChecked())
            start = row;
    if (start)
        start->setFocus(Qt::PopupFocusReason);
}

bool StudioChoiceList::eventFilter(QObject* watched, QEvent* event)
{
    // An object that is no row casts to null, which is not in the list, so it gives -1 and takes
    // the default path.
    const qsizetype at = m_rows.indexOf(qobject_cast<StudioRow*>(watched));
    if (at < 0 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The move stops at either end and does not wrap: with 3 rows, Down on index 2 gives 3,
        // which is clamped back to 2.
        m_rows[std::clamp<qsizetype>(at + (key->key() == Qt::Key_Down ? 1 : -1), 0, m_rows.size() - 1)]->setFocus(
            Qt::TabFocusReason);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_rows[at]->click();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void StudioChoiceList::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

} // namespace quillmere
