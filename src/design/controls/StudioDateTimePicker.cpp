/*
 * Stacks several controls that all edit one selection. The shortcut and the calendar send a
 * complete date-time to write; the hour and minute rows go through setComponent, where the model
 * first works out the new instant. write stores the value, shows it in the controls and emits
 * selectionEdited, while setSelection stores and shows it without emitting that signal.
 */
#include "design/controls/StudioDateTimePicker.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioDateTimeModel.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioScheduleCalendar.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

// The function in m_now keeps its own share of the clock, so the clock lives at least as long as
// the function does.
StudioDateTimePicker::StudioDateTimePicker(Options options, QWidget* parent)
    : QWidget(parent)
    , m_model(options.zone, options.locale)
    , m_now([clock = options.clock ? options.clock : systemWallClock()] { return clock->now(); })
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    if (options.includesFiveMinuteShortcut) {
        m_shortcut = new StudioButton(QStringLiteral("In 5 minutes"), QStringLiteral("clock"), this);
        m_shortcut->setToolTip(
            QStringLiteral("Select a time at least five minutes from now, rounded up to the next minute."));
        m_shortcut->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The clock is read at each click, so the shortcut counts from that moment and also
        // follows a clock given later through setClock.
        connect(m_shortcut, &QPushButton::clicked, this,
                [this] { write(StudioDateTimeModel::fiveMinutesFrom(m_now())); });
        layout->addWidget(m_shortcut, 0, Qt::AlignLeft);
    }

    auto* card = new StudioSurface(14, this);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    m_calendar = new StudioScheduleCalendar(options.zone, options.locale, card);
    m_calendar->model().setClock(options.clock);
    m_calendar->refresh();
    cardLayout->addWidget(m_calendar, 0, Qt::AlignLeft);
    layout->addWidget(card);
    connect(m_calendar, &StudioScheduleCalendar::selectionEdited, this, &StudioDateTimePicker::write);

    // 24 hours and 60 minutes are always too many for segments: both rows show the menu.
    QVariantList hours;
    // Choices are matched by equality, so the options are plain ints, the same type that the model
    // returns for the hour and the minute in showSelection.
    for (int h = 0; h < 24; ++h)
        hours << h;
    m_hour = new StudioLabeledChoice(QStringLiteral("Hour"), hours,
                                     [this](const QVariant& v) { return m_model.hourLabel(v.toInt()); }, {}, this);
    connect(m_hour, &StudioLabeledChoice::selectionChanged, this,
            [this](const QVariant& v) { setComponent(StudioDateTimeModel::Component::Hour, v.toInt()); });
    layout->addWidget(m_hour);

    // Without this row m_minute stays null, which showSelection checks for. The minute itself is
    // kept: choosing hour 9 for a selection at 14:37 gives 09:37.
    if (options.includesMinute) {
        QVariantList minutes;
        for (int m = 0; m < 60; ++m)
            minutes << m;
        m_minute = new StudioLabeledChoice(QStringLiteral("Minute"), minutes,
                                           [](const QVariant& v) { return StudioDateTimeModel::minuteLabel(v.toInt()); },
                                           {}, this);
        connect(m_minute, &StudioLabeledChoice::selectionChanged, this,
                [this](const QVariant& v) { setComponent(StudioDateTimeModel::Component::Minute, v.toInt()); });
        layout->addWidget(m_minute);
    }

    m_zoneLabel = new QLabel(StudioDateTimeModel::timeZoneLine(), this);
    m_zoneLabel->setTextFormat(Qt::PlainText);
    m_zoneLabel->setFont(QuillmereTypography::interfaceFont(11));
    StudioPaletteFollower::follow(m_zoneLabel, [label = m_zoneLabel](const StudioPalette& palette) {
        setStudioTextColor(label, palette.muted());
    });
    layout->addWidget(m_zoneLabel);
}

void StudioDateTimePicker::setClock(std::function<QDateTime()> now)
{
    // Copied before the next line moves the function into the calendar's model; in the opposite
    // order m_now would take a moved-from function.
    m_now = now;
    m_calendar->model().setClock(std::move(now));
    m_calendar->refresh();
}

void StudioDateTimePicker::setSelection(const QDateTime& selection)
{
    m_selection = selection;
    showSelection();
}

void StudioDateTimePicker::write(const QDateTime& selection)
{
    m_selection = selection;
    showSelection();
    Q_EMIT selectionEdited(selection);
}

// If clocks jump from 2 to 3 on the selected day, choosing hour 2 at 10:30 is refused: the rows
// are set back to 10 and 30, and no signal goes out.
void StudioDateTimePicker::setComponent(StudioDateTimeModel::Component which, int value)
{
    // A wall-clock time that does not exist that day leaves the selection as it was.
    if (const auto changed = m_model.withComponent(which, value, m_selection))
        write(*changed);
    else
        showSelection();
}

// For an invalid selection the model returns 0, so the rows show hour 0 and minute 0. Choosing in
// them is then refused, because there is no date to put the time on, until the calendar, the
// shortcut or the caller supplies a selection.
void StudioDateTimePicker::showSelection()
{
    m_calendar->setSelection(m_selection);
    m_hour->setSelection(m_model.hour(m_selection));
    if (m_minute)
        m_minute->setSelection(m_model.minute(m_selection));
}

} // namespace quillmere
