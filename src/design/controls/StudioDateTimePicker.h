#pragma once
// Choosing a moment to the minute: an optional "In 5 minutes" shortcut, the month calendar on a
// card, an hour row, an optional minute row and the system time zone. It edits one date-time
// owned by the caller and keeps no state of its own.

#include "base/WallClock.h"
#include "design/controls/StudioDateTimeModel.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace quillmere {

class StudioLabeledChoice;
class StudioScheduleCalendar;

class StudioDateTimePicker final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool includesMinute = false;
        bool includesFiveMinuteShortcut = false;
        QTimeZone zone = QTimeZone::systemTimeZone();
        QLocale locale = QLocale();
        // The clock behind the shortcut and "today": the program's; none means the computer's.
        std::shared_ptr<const WallClock> clock = nullptr;
    };

    explicit StudioDateTimePicker(Options options, QWidget* parent = nullptr);

    QDateTime selection() const { return m_selection; }
    void setSelection(const QDateTime& selection);

    // Another clock behind the shortcut and "today", for a test.
    void setClock(std::function<QDateTime()> now);

    StudioScheduleCalendar* calendar() const { return m_calendar; }
    StudioLabeledChoice* hourChoice() const { return m_hour; }
    StudioLabeledChoice* minuteChoice() const { return m_minute; }
    QPushButton* shortcutButton() const { return m_shortcut; }
    QLabel* timeZoneLabel() const { return m_zoneLabel; }

Q_SIGNALS:
    // Every change the writer makes.
    void selectionEdited(const QDateTime& selection);

private:
    void write(const QDateTime& selection);
    void setComponent(StudioDateTimeModel::Component which, int value);
    void showSelection();

    StudioDateTimeModel m_model;
    std::function<QDateTime()> m_now;
    QDateTime m_selection;
    QPushButton* m_shortcut = nullptr;
    StudioScheduleCalendar* m_calendar = nullptr;
    StudioLabeledChoice* m_hour = nullptr;
    StudioLabeledChoice* m_minute = nullptr;
    QLabel* m_zoneLabel = nullptr;
};

} // namespace quillmere
