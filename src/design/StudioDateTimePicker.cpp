/*
 * Lets the user compose one date and time from a calendar card, an hour menu and, if the options
 * ask for them, a minute menu and a shortcut button. The shortcut and the calendar hand a complete
 * QDateTime to write(), while the menus hand over one number that setComponent() first merges into
 * the current selection through the model. write() stores the result, shows it in the calendar and
 * menus and emits selectionEdited; setSelection() does the same without the signal, so an owner
 * can push a value in without hearing it back.
 */
#include "design/StudioDateTimePicker.h"

#include "design/QuillmereTypography.h"
#include "design/StudioButtons.h"
#include "design/StudioMenuChoice.h"
#include "design/StudioScheduleCalendar.h"
#include "design/StudioSurfaces.h"
#include "design/StudioTextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

namespace {

// A titled row with the choice at its trailing end; 24 hours or 60 minutes always take the menu.
QWidget* choiceRow(const QString& title, StudioMenuChoice* choice, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addStretch(1);
    // The stretch before this can shrink to nothing, so the fixed 12 keeps a long title from
    // touching the choice.
    layout->addSpacing(12);
    layout->addWidget(choice);
    StudioPaletteFollower::follow(label, [label](const StudioPalette& palette) {
        setStudioTextColor(label, palette.ink());
    });
    return row;
}

} // namespace

StudioDateTimePicker::StudioDateTimePicker(Options options, QWidget* parent)
    : QWidget(parent)
    , m_model(options.zone, options.locale)
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    if (options.includesFiveMinuteShortcut) {
        m_shortcut = new StudioButton(QStringLiteral("In 5 minutes"), QStringLiteral("clock"), this);
        m_shortcut->setToolTip(
            QStringLiteral("Select a time at least five minutes from now, rounded up to the next minute."));
        m_shortcut->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The clock is read at the click, not when the button is built, so a picker left open
        // still offers a time counted from the present.
        connect(m_shortcut, &QPushButton::clicked, this,
                [this] { write(StudioDateTimeModel::fiveMinutesFrom(m_now())); });
        layout->addWidget(m_shortcut, 0, Qt::AlignLeft);
    }

    auto* card = new StudioSurface(14, this);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    m_calendar = new StudioScheduleCalendar(options.zone, options.locale, card);
    cardLayout->addWidget(m_calendar, 0, Qt::AlignLeft);
    layout->addWidget(card);
    connect(m_calendar, &StudioScheduleCalendar::selectionEdited, this, &StudioDateTimePicker::write);

    m_hour = new StudioMenuChoice(QStringLiteral("Hour"), this);
    QList<StudioMenuChoice::Option> hours;
    // The option values are plain ints from 0 to 23. showSelection() passes the model's hour to
    // the menu, which finds its label by comparing it with these values.
    for (int h = 0; h < 24; ++h)
        hours.append({h, m_model.hourLabel(h)});
    m_hour->setOptions(hours);
    connect(m_hour, &StudioMenuChoice::chosen, this,
            [this](const QVariant& v) { setComponent(StudioDateTimeModel::Component::Hour, v.toInt()); });
    layout->addWidget(choiceRow(QStringLiteral("Hour"), m_hour, this));

    if (options.includesMinute) {
        m_minute = new StudioMenuChoice(QStringLiteral("Minute"), this);
        QList<StudioMenuChoice::Option> minutes;
        for (int m = 0; m < 60; ++m)
            minutes.append({m, StudioDateTimeModel::minuteLabel(m)});
        m_minute->setOptions(minutes);
        connect(m_minute, &StudioMenuChoice::chosen, this,
                [this](const QVariant& v) { setComponent(StudioDateTimeModel::Component::Minute, v.toInt()); });
        layout->addWidget(choiceRow(QStringLiteral("Minute"), m_minute, this));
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
    // Copies the function before the next line moves from it; in the other order m_now would
    // receive a moved-from function. The calendar's model keeps a clock of its own, so both must
    // be replaced together.
    m_now = now;
    m_calendar->model().setClock(std::move(now));
    m_calendar->refresh();
}

void StudioDateTimePicker::setSelection(const QDateTime& selection)
{
    m_selection = selection;
    showSelection();
}

// Common end of every user edit. The controls are updated before the signal, so a handler that
// looks at them finds the new value.
void StudioDateTimePicker::write(const QDateTime& selection)
{
    m_selection = selection;
    showSelection();
    Q_EMIT selectionEdited(selection);
}

void StudioDateTimePicker::setComponent(StudioDateTimeModel::Component which, int value)
{
    // A wall-clock time that does not exist that day leaves the selection as it was.
    if (const auto changed = m_model.withComponent(which, value, m_selection))
        write(*changed);
    else
        showSelection();
}

void StudioDateTimePicker::showSelection()
{
    // Picking a menu item moves the tick without changing the menu's stored selection. Setting it
    // again here rebuilds the menu, which also puts the tick back after setComponent() turns a
    // pick down.
    m_calendar->setSelection(m_selection);
    m_hour->setSelection(m_model.hour(m_selection));
    // The minute menu is built only when the options include minutes.
    if (m_minute)
        m_minute->setSelection(m_model.minute(m_selection));
}

} // namespace quillmere
