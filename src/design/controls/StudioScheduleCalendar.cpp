/*
 * Shows one month as a painted grid and turns clicks and keys into a new date-time. The model
 * decides which month is shown and which days may be chosen; this widget holds the selection and a
 * copy of the model's grid, which painting, hit testing and sizing read. A change in the model
 * therefore shows only once refresh() has rebuilt that copy. The chevron buttons move the shown
 * month without touching the selection, while a chosen day goes through choose(), which stores it
 * and then emits the signal.
 */
#include "design/controls/StudioScheduleCalendar.h"

#include "design/controls/StudioSymbolButton.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"
#include "design/theme/StudioTextStyles.h"

#include <QKeyEvent>
#include <QPainter>

namespace quillmere {

// --- StudioScheduleCalendar ---------------------------------------------------------------------

StudioScheduleCalendar::StudioScheduleCalendar(QTimeZone zone, QLocale locale, QWidget* parent)
    : QWidget(parent)
    , m_model(zone, locale)
    , m_locale(std::move(locale))
{
    setAccessibleName(QStringLiteral("Date"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QSize buttonSize(20, 19);
    m_previous = new StudioSymbolButton(QStringLiteral("chevron.left"), QStringLiteral("Previous month"), buttonSize, 10, this);
    m_today = new StudioSymbolButton(QStringLiteral("circle"), QStringLiteral("Today"), buttonSize, 10, this);
    m_next = new StudioSymbolButton(QStringLiteral("chevron.right"), QStringLiteral("Next month"), buttonSize, 10, this);
    // The buttons are placed by hand from the right edge: with a width of 207, buttons of 20 and
    // gaps of 6 they start at 135, 161 and 187.
    m_previous->move(calendarWidth - 3 * buttonSize.width() - 2 * spacing, 0);
    m_today->move(calendarWidth - 2 * buttonSize.width() - spacing, 0);
    m_next->move(calendarWidth - buttonSize.width(), 0);
    connect(m_previous, &QAbstractButton::clicked, this, [this] {
        m_model.showPreviousMonth(m_selection);
        refresh();
    });
    connect(m_next, &QAbstractButton::clicked, this, [this] {
        m_model.showNextMonth(m_selection);
        refresh();
    });
    connect(m_today, &QAbstractButton::clicked, this, [this] { choose(m_model.today()); });
    refresh();
}

void StudioScheduleCalendar::setSelection(const QDateTime& selection)
{
    // The same instant set again returns early, so a month reached with the buttons stays on
    // screen. A real change from the caller emits no signal.
    if (selection == m_selection)
        return;
    m_selection = selection;
    m_model.selectionChanged(selection);
    refresh();
}

QString StudioScheduleCalendar::title() const { return m_grid.title; }

void StudioScheduleCalendar::refresh()
{
    m_grid = m_model.grid(m_selection);
    // With no month to show there is nothing to step from, so the buttons disappear along with the
    // grid.
    const bool shown = m_model.shownMonth(m_selection).has_value();
    m_previous->setVisible(shown);
    m_today->setVisible(shown);
    m_next->setVisible(shown);
    m_previous->setEnabled(m_model.previousMonthEnabled(m_selection));
    // The grid is painted, so the focused day is announced through the calendar itself.
    if (const auto focused = m_model.focusedDay())
        setAccessibleDescription(m_locale.toString(*focused, QLocale::LongFormat));
    // Months differ in their number of week rows, and so in height, so the layout has to ask for
    // the size again.
    updateGeometry();
    update();
}

int StudioScheduleCalendar::headerHeight() const { return 19; }

int StudioScheduleCalendar::gridTop() const { return headerHeight() + spacing; }

QSize StudioScheduleCalendar::sizeHint() const
{
    // An empty title marks a grid without a month; the calendar then takes up no height.
    if (m_grid.title.isEmpty())
        return {calendarWidth, 0};
    // Rounds up to whole weeks: 5 blanks and 31 days give 42 / 7 = 6 rows, while no blanks and 28
    // days give 34 / 7 = 4.
    const int rows = (m_grid.leadingBlanks + int(m_grid.days.size()) + 6) / 7;
    const int weekdayRow = QFontMetrics(studioTextFont(StudioTextStyle::caption2, QFont::DemiBold)).height();
    return {calendarWidth, gridTop() + weekdayRow + rowGap + rows * cellHeight + std::max(0, rows - 1) * rowGap};
}

QRect StudioScheduleCalendar::cellRect(QDate date) const
{
    for (int i = 0; i < m_grid.days.size(); ++i) {
        if (m_grid.days[i].date != date)
            continue;
        // The blanks push each day along: with 3 of them the 10th has i = 9 and index 12, which is
        // row 1, column 5, so its left edge is 5 * (27 + 3) = 150.
        const int index = m_grid.leadingBlanks + i;
        const int weekdayRow = QFontMetrics(studioTextFont(StudioTextStyle::caption2, QFont::DemiBold)).height();
        const int top = gridTop() + weekdayRow + rowGap + (index / 7) * (cellHeight + rowGap);
        return {(index % 7) * (cellWidth + columnGap), top, cellWidth, cellHeight};
    }
    return {};
}

std::optional<QDate> StudioScheduleCalendar::dayAt(const QPoint& point) const
{
    // A point in the header, on a leading blank or in the gap between two cells belongs to no day.
    for (const auto& day : m_grid.days)
        if (cellRect(day.date).contains(point))
            return day.date;
    return std::nullopt;
}

void StudioScheduleCalendar::choose(QDate day)
{
    // The model refuses a day before today, or one it cannot turn into an instant on that day; the
    // selection then stays and no signal goes out.
    const auto chosen = m_model.choose(day, m_selection);
    if (!chosen)
        return;
    m_selection = *chosen;
    refresh();
    // Sent last, so a listener finds the new selection and grid in place. If it passes the same
    // value back to setSelection(), the equality test there ends the round trip.
    Q_EMIT selectionEdited(*chosen);
}

void StudioScheduleCalendar::paintEvent(QPaintEvent*)
{
    if (m_grid.title.isEmpty())
        return;
    const StudioPalette palette = studioPaletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setFont(studioTextFont(StudioTextStyle::callout, QFont::DemiBold));
    painter.setPen(palette.ink());
    // The title ends 4 pixels before the first button, so it has 131 pixels before it is cut with
    // an ellipsis.
    const int titleWidth = m_previous->x() - 4;
    painter.drawText(QRect(0, 0, titleWidth, headerHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_grid.title, Qt::ElideRight, titleWidth));

    const QFont weekdayFont = studioTextFont(StudioTextStyle::caption2, QFont::DemiBold);
    const int weekdayRow = QFontMetrics(weekdayFont).height();
    painter.setFont(weekdayFont);
    painter.setPen(palette.muted());
    for (int i = 0; i < m_grid.weekdays.size(); ++i)
        painter.drawText(QRect(i * (cellWidth + columnGap), gridTop(), cellWidth, weekdayRow), Qt::AlignCenter,
                         m_grid.weekdays[i]);

    QFont dayFont = studioTextFont(StudioTextStyle::caption);
    // The model keeps its focused day after the calendar loses focus, so the ring depends on the
    // widget's focus as well.
    const auto focused = hasFocus() ? m_model.focusedDay() : std::nullopt;
    for (const auto& day : m_grid.days) {
        const QRectF cell = cellRect(day.date);
        const QPainterPath shape = studioRoundedRect(cell, 5);
        // The fill comes before the outline in this choice: when today is also the selected day,
        // it is filled and gets no outline.
        if (day.selected) {
            painter.fillPath(shape, palette.accentStrong());
        } else if (day.today) {
            painter.setPen(QPen(palette.accentStrong(), 1));
            painter.drawPath(studioInsideBorder(cell, 5));
        }
        if (focused && *focused == day.date) {
            // The ring's rectangle is one pixel larger than the cell on each side, and its radius
            // grows with it from 5 to 6.
            painter.setPen(QPen(withOpacity(palette.accent(), 0.6), 1, Qt::DotLine));
            painter.drawPath(studioInsideBorder(cell.adjusted(-1, -1, 1, 1), 6));
        }
        QFont font = dayFont;
        font.setWeight(day.selected ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(day.selected ? palette.onAccent() : day.past ? palette.muted() : palette.ink());
        painter.drawText(cell, Qt::AlignCenter, day.text);
    }
}

void StudioScheduleCalendar::mousePressEvent(QMouseEvent* event)
{
    m_pressed = dayAt(event->position().toPoint());
    // Only a choosable day is remembered as pressed; any other press goes to the base class.
    if (m_pressed && !m_model.choosable(*m_pressed))
        m_pressed.reset();
    if (!m_pressed)
        QWidget::mousePressEvent(event);
}

void StudioScheduleCalendar::mouseReleaseEvent(QMouseEvent* event)
{
    const auto released = dayAt(event->position().toPoint());
    // Press and release must meet on the same day, so sliding off a day before letting go cancels
    // the click.
    if (m_pressed && released == m_pressed) {
        // Moves the keyboard focus along with the mouse, so the arrow keys carry on from the
        // clicked day.
        m_model.setFocusedDay(*released);
        choose(*released);
    }
    m_pressed.reset();
}

void StudioScheduleCalendar::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Set only when there is none yet, so coming back to the calendar resumes at the day last
    // reached.
    if (!m_model.focusedDay()) {
        // Focus lands on the selected day, or on today when the selection is not choosable.
        const QDate selected = m_model.dateOf(m_selection);
        m_model.setFocusedDay(m_model.choosable(selected) ? selected : m_model.today());
    }
    refresh();
}

void StudioScheduleCalendar::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void StudioScheduleCalendar::keyPressEvent(QKeyEvent* event)
{
    const auto focused = m_model.focusedDay();
    int days = 0;
    switch (event->key()) {
    case Qt::Key_Left: days = -1; break;
    case Qt::Key_Right: days = 1; break;
    // A step of seven days keeps the weekday, so Up and Down stay in the same column.
    case Qt::Key_Up: days = -7; break;
    case Qt::Key_Down: days = 7; break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focused)
            choose(*focused);
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (focused) {
        m_model.moveFocus(*focused, days);
        refresh();
    }
    event->accept(); // consumed even when the focus could not move
}

} // namespace quillmere
