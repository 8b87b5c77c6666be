#pragma once
// The month calendar inside the date-time picker: a header with the month and three month
// buttons, and a painted grid of day cells that the mouse and the arrow keys choose from.

#include "design/controls/StudioScheduleCalendarModel.h"
#include "design/controls/StudioSymbolButton.h"

#include <QWidget>

namespace quillmere {

class StudioScheduleCalendar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int calendarWidth = 207;
    static constexpr int cellWidth = 27;
    static constexpr int cellHeight = 21;
    static constexpr int columnGap = 3;
    static constexpr int rowGap = 2;
    static constexpr int spacing = 6;

    explicit StudioScheduleCalendar(QTimeZone zone = QTimeZone::systemTimeZone(), QLocale locale = QLocale(),
                                    QWidget* parent = nullptr);

    QDateTime selection() const { return m_selection; }
    // The caller's change of the date being edited; the grid follows it to its month.
    void setSelection(const QDateTime& selection);

    StudioScheduleCalendarModel& model() { return m_model; }
    StudioSymbolButton* previousButton() const { return m_previous; }
    StudioSymbolButton* todayButton() const { return m_today; }
    StudioSymbolButton* nextButton() const { return m_next; }
    QString title() const;

    // Where day `date` is drawn, in this widget's coordinates; empty when it is not shown.
    QRect cellRect(QDate date) const;
    // Re-reads the grid (after the clock or the first weekday changed).
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The writer chose a day: the new date-time.
    void selectionEdited(const QDateTime& selection);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void choose(QDate day);
    int headerHeight() const;
    int gridTop() const;
    std::optional<QDate> dayAt(const QPoint& point) const;

    StudioScheduleCalendarModel m_model;
    QLocale m_locale;
    QDateTime m_selection;
    StudioScheduleCalendarModel::Grid m_grid;
    StudioSymbolButton* m_previous;
    StudioSymbolButton* m_today;
    StudioSymbolButton* m_next;
    std::optional<QDate> m_pressed;
};

} // namespace quillmere
