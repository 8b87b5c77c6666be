/*
 * Binds the posting-hours cards and the idea refill group to the workspace settings. A user's
 * choice runs a handler that reads the stored values it does not change, stores the result and
 * then refreshes the controls from the settings. The same refresh runs on the workspace's
 * settingsChanged signal, with the controls' own signals blocked so that showing a value does not
 * start another write. A card's last-hour control is replaced when the first hour moves, because
 * its list starts at that hour.
 */
#include "settings/ui/PostingHoursSettings.h"

#include "base/Error.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioTextStyles.h"
#include "ideas/IdeaQueuePlan.h"
#include "model/PlatformName.h"
#include "model/SocialPlatform.h"
#include "scheduling/PostingPreferences.h"
#include "settings/ui/SettingsControls.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QJsonValue>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::settings {

namespace {

const QString automaticKey = QStringLiteral("ideaQueueAutomatic");
const QString targetKey = QStringLiteral("ideaQueueTarget");

// Both ends are included: range(0, 23) gives 24 entries and range(-1, 59) gives 61. A `from` above
// `to` gives an empty list.
QVariantList range(int from, int to)
{
    QVariantList values;
    for (int value = from; value <= to; ++value)
        values << value;
    return values;
}

// Shows `value` without announcing it as a choice.
void showQuietly(StudioLabeledChoice* choice, const QVariant& value)
{
    // The block lasts until the function returns. If setSelection announced the new value, the
    // connected handler would write back what was just read and refresh once more.
    const QSignalBlocker blocker(choice);
    choice->setSelection(value);
}

} // namespace

QString postingMinuteLabel(int minute)
{
    // Any negative minute reads as automatic, not just the -1 that the minute list offers.
    if (minute < 0)
        return QStringLiteral("Choose automatically");
    return QStringLiteral(":%1").arg(minute, 2, 10, QLatin1Char('0'));
}

// --- one platform's card --------------------------------------------------------------------------

PostingHoursCard::PostingHoursCard(Workspace& workspace, const QString& platform, QWidget* parent)
    : StudioSurface(14, parent)
    , m_workspace(workspace)
    , m_platform(platform)
{
    // Set before the choices are made, because their object names are built from it, as in this
    // name followed by ".first".
    setObjectName(QStringLiteral("schedules.") + platform);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* label = new StudioPlatformLabel(platform, platformName(platform), 0);
    label->setFont(studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
    layout->addWidget(label);

    // Every hour's text once for the card; today's clock changes decide it.
    for (int hour = 0; hour < 24; ++hour)
        m_hourLabels << scheduling::postingHourLabel(hour, m_workspace.now());
    // hourLabel() copies the list of texts, so the loop above has to fill it before any hour
    // control is made.
    m_first = new StudioLabeledChoice(QStringLiteral("First posting hour"), range(0, 23), hourLabel());
    m_first->setObjectName(objectName() + QStringLiteral(".first"));
    connect(m_first, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        // Read at the time of the choice, not when the card is built, since the settings may have
        // changed in between.
        const auto window = scheduling::postingWindow(m_workspace.settings(), m_platform);
        const int first = std::clamp(value.toInt(), 0, 23);
        // The last hour moves up with the first when it would otherwise fall before it. With 9 to
        // 17 stored, choosing 20 writes 20 to 20, while choosing 12 writes 12 to 17.
        write(first, std::min<int>(std::max<int>(int(window.lastHour), first), 23),
              scheduling::postingMinute(m_workspace.settings(), m_platform));
    });
    layout->addWidget(m_first);

    // The automatic choice is the entry -1 and heads the list, ahead of minutes 0 to 59.
    m_minute = new StudioLabeledChoice(QStringLiteral("Posting minute"), range(-1, 59),
                                       [](const QVariant& minute) { return postingMinuteLabel(minute.toInt()); });
    m_minute->setObjectName(objectName() + QStringLiteral(".minute"));
    connect(m_minute, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        const auto window = scheduling::postingWindow(m_workspace.settings(), m_platform);
        write(int(window.firstHour), int(window.lastHour), value.toInt());
    });
    layout->addWidget(m_minute);
    // Has to come last: it creates the last-hour control directly below m_first, which must
    // already be in the layout, and it sets m_minute too.
    refresh();
}

StudioChoiceLabel PostingHoursCard::hourLabel() const
{
    // The function holds its own copy of the texts, so it does not depend on the card. An hour
    // outside the list gives an empty text instead of a failed lookup.
    return [labels = m_hourLabels](const QVariant& hour) { return labels.value(hour.toInt()); };
}

// Puts a last-hour control that starts at `first` below the first-hour control, or swaps it in for
// the present one. Its list ends at 23, so an hour before the first cannot be picked: a first hour
// of 20 offers 20, 21, 22 and 23.
void PostingHoursCard::placeLastHour(int first)
{
    // Refreshes come after every write and settings change. While the first hour stays the same
    // the control is kept, and with it any focus inside it.
    if (m_last && m_lastFrom == first)
        return;
    // The cast holds because the constructor installs a QVBoxLayout on the card.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const int at = layout->indexOf(m_first) + 1;
    auto* last = new StudioLabeledChoice(QStringLiteral("Last posting hour"), range(first, 23), hourLabel());
    last->setObjectName(objectName() + QStringLiteral(".last"));
    connect(last, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        const auto window = scheduling::postingWindow(m_workspace.settings(), m_platform);
        // The list was built for an earlier read of the window. Should the stored first hour be
        // later by now, the chosen hour is raised to it, so the window never ends before it
        // starts.
        const int first = std::clamp(int(window.firstHour), 0, 23);
        write(first, std::min(std::max(value.toInt(), first), 23), scheduling::postingMinute(m_workspace.settings(), m_platform));
    });
    if (m_last) {
        // The old list may be the control whose choice led here: it goes once its signal is over.
        const bool hadFocus = m_last->isAncestorOf(QApplication::focusWidget());
        layout->replaceWidget(m_last, last);
        m_last->hide();
        m_last->deleteLater();
        if (hadFocus)
            last->setFocus();
    } else {
        layout->insertWidget(at, last);
    }
    m_last = last;
    m_lastFrom = first;
}

void PostingHoursCard::refresh()
{
    const auto window = scheduling::postingWindow(m_workspace.settings(), m_platform);
    // Goes before the values are shown, since it may replace m_last and the stored last hour
    // belongs in the new control.
    placeLastHour(int(window.firstHour));
    showQuietly(m_first, int(window.firstHour));
    showQuietly(m_last, int(window.lastHour));
    showQuietly(m_minute, scheduling::postingMinute(m_workspace.settings(), m_platform));
}

// Stores the window and the minute together, so a caller has to supply all three values even when
// the user changed one.
void PostingHoursCard::write(int first, int last, int minute)
{
    try {
        scheduling::setPostingPreferences(m_workspace, m_platform, CompanionPostingWindow{first, last}, minute);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    // Also needed after a failure, when the control still shows the choice that was not stored.
    refresh();
}

// --- the editor -----------------------------------------------------------------------------------

PreferredSchedules::PreferredSchedules(Workspace& workspace, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("schedules"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* intro = studioSecondaryLabel(QStringLiteral("Set the hours and default posting minute for each platform. iPhone and "
                                                      "iPad use these hours in this computer’s time zone."),
                                       {}, StudioTextWrap::words);
    intro->setObjectName(QStringLiteral("schedules.intro"));
    layout->addWidget(intro);
    for (SocialPlatform platform : allSocialPlatforms) {
        auto* card = new PostingHoursCard(workspace, rawValue(platform));
        // Adding the card to the layout gives it a parent that owns it. The vector merely points
        // at the cards, for refreshing and lookup.
        m_cards.push_back(card);
        layout->addWidget(card);
    }
    // Another process (the agent server) may change the hours while the section is open.
    connect(&workspace, &Workspace::settingsChanged, this, [this] {
        for (PostingHoursCard* card : m_cards)
            card->refresh();
    });
}

// The platform must equal a card's string exactly. Without a match the result is null, so callers
// have to check it.
PostingHoursCard* PreferredSchedules::card(const QString& platform) const
{
    const auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](PostingHoursCard* card) { return card->platform() == platform; });
    return found == m_cards.end() ? nullptr : *found;
}

// --- idea refill ----------------------------------------------------------------------------------

IdeaRefillSettings::IdeaRefillSettings(Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("ideaRefill"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new StudioGroupBox(QStringLiteral("Automatic idea refill"));
    outer->addWidget(group);
    QVBoxLayout* layout = group->contentLayout();
    layout->setSpacing(12);

    m_automatic = new StudioToggle(QStringLiteral("Refill ideas while Quillmere is open"));
    m_automatic->setObjectName(QStringLiteral("ideaRefill.automatic"));
    // Qt sends clicked for a user's action but not for setChecked, so showing the stored state
    // does not count as a choice.
    connect(m_automatic, &QAbstractButton::clicked, this, [this](bool on) { write(automaticKey, on); });
    layout->addWidget(m_automatic, 0, Qt::AlignLeft);

    m_target = new StudioLabeledChoice(QStringLiteral("Target number of open ideas"), QVariantList{10, 20, 30, 40, 50},
                                       [](const QVariant& value) { return QLocale().toString(value.toInt()); });
    m_target->setObjectName(QStringLiteral("ideaRefill.target"));
    connect(m_target, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) { write(targetKey, value.toInt()); });
    layout->addWidget(m_target);

    auto* note = studioSecondaryLabel(QStringLiteral("Refill pauses at your target. You can keep adding ideas yourself."), {},
                                      StudioTextWrap::words);
    note->setFont(studioTextFont(StudioTextStyle::callout));
    layout->addWidget(note);

    connect(&m_workspace, &Workspace::settingsChanged, this, &IdeaRefillSettings::refresh);
    refresh();
}

// Serves both controls, with the key picking the setting. The refresh at the end matters after a
// failure, because a clicked switch has already flipped on screen.
void IdeaRefillSettings::write(const QString& key, const QJsonValue& value)
{
    try {
        m_workspace.set(key, value);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    refresh();
}

void IdeaRefillSettings::refresh()
{
    {
        const QSignalBlocker blocker(m_automatic);
        // The switch is on for a stored JSON true and nothing else; the number 1, for example,
        // shows as off.
        m_automatic->setChecked(m_workspace.settings().value(automaticKey) == QJsonValue(true));
    }
    // The number shown is the one idea_queue_plan works out from the stored entry, not the raw
    // entry itself.
    showQuietly(m_target, idea_queue_plan::target(m_workspace.settings().value(targetKey)));
}

} // namespace quillmere::settings
