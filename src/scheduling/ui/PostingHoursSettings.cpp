/*
 * Builds the settings cards where each platform's posting hours and minute are chosen. A choice
 * travels from its control to write(), which stores it and then refreshes the card from the
 * settings, whether or not the store succeeded. The last-hour list depends on the first hour, so
 * refreshing may replace that control with a new one. The surrounding section makes the cards and
 * refreshes them all when the workspace reports changed settings.
 */
#include "scheduling/ui/PostingHoursSettings.h"

#include "base/Error.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/theme/StudioTextStyles.h"
#include "model/PlatformName.h"
#include "model/SocialPlatform.h"
#include "pages/PageRegistry.h"
#include "scheduling/PostingPreferences.h"
#include "settings/ui/SettingsControls.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::scheduling {

namespace {

// Both ends are included, so 0 to 23 gives 24 values; a start above the end gives an empty list.
QVariantList range(int from, int to)
{
    QVariantList values;
    for (int value = from; value <= to; ++value)
        values << value;
    return values;
}

} // namespace

QString postingMinuteLabel(int minute)
{
    // Any negative minute reads as automatic; the card's list offers -1 for it.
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
    // Set before the controls are made, because their names are built on it: platform "x" gives
    // "schedules.x.first".
    setObjectName(QStringLiteral("schedules.") + platform);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* label = new StudioPlatformLabel(platform, platformName(platform), 0);
    label->setFont(studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
    layout->addWidget(label);

    // Every hour's text once for the card; today's clock changes decide it.
    for (int hour = 0; hour < 24; ++hour)
        m_hourLabels << postingHourLabel(hour, m_workspace.now());
    // The hour texts must be complete by now, since hourLabel() hands out a copy of them.
    m_first = new StudioLabeledChoice(QStringLiteral("First posting hour"), range(0, 23), hourLabel());
    m_first->setObjectName(objectName() + QStringLiteral(".first"));
    connect(m_first, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        const auto window = postingWindow(m_workspace.settings(), m_platform);
        const int first = std::clamp(value.toInt(), 0, 23);
        // The last hour is pushed along when the first passes it. With 9 to 17 stored, choosing 20
        // writes 20 to 20, while choosing 7 writes 7 to 17.
        write(first, std::min<int>(std::max<int>(int(window.lastHour), first), 23),
              postingMinute(m_workspace.settings(), m_platform));
    });
    layout->addWidget(m_first);

    m_minute = new StudioLabeledChoice(QStringLiteral("Posting minute"), range(-1, 59),
                                       [](const QVariant& minute) { return postingMinuteLabel(minute.toInt()); });
    m_minute->setObjectName(objectName() + QStringLiteral(".minute"));
    connect(m_minute, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        const auto window = postingWindow(m_workspace.settings(), m_platform);
        // The hours are passed on as stored, because the three values are written together.
        write(int(window.firstHour), int(window.lastHour), value.toInt());
    });
    layout->addWidget(m_minute);
    // Also creates the last-hour control, which does not exist until this call and is placed
    // relative to the first-hour one.
    refresh();
}

StudioChoiceLabel PostingHoursCard::hourLabel() const
{
    // The list is captured by value, so the function does not depend on the card. An hour outside
    // the list gives an empty text.
    return [labels = m_hourLabels](const QVariant& hour) { return labels.value(hour.toInt()); };
}

void PostingHoursCard::placeLastHour(int first)
{
    // Keeps the present control while its list still starts at the right hour. On the first call
    // there is none, so one is built.
    if (m_last && m_lastFrom == first)
        return;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Used only for the first insertion, directly below the first hour; a later control takes over
    // its predecessor's place.
    const int at = layout->indexOf(m_first) + 1;
    auto* last = new StudioLabeledChoice(QStringLiteral("Last posting hour"), range(first, 23), hourLabel());
    last->setObjectName(objectName() + QStringLiteral(".last"));
    connect(last, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        const auto window = postingWindow(m_workspace.settings(), m_platform);
        const int first = std::clamp(int(window.firstHour), 0, 23);
        // The window is read again at the time of the choice, so the first hour may have moved
        // since this list was built. If it is now 12 and 10 is chosen, 12 is written.
        write(first, std::min(std::max(value.toInt(), first), 23), postingMinute(m_workspace.settings(), m_platform));
    });
    // Focus is checked before the old control is hidden, since hiding it would move the focus
    // elsewhere. The new control then takes it, and keyboard use carries on.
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
    const auto window = postingWindow(m_workspace.settings(), m_platform);
    // Comes first because it may replace m_last; the value below must go to the new control, whose
    // list starts at the stored first hour.
    placeLastHour(int(window.firstHour));
    settings::showQuietly(m_first, int(window.firstHour));
    settings::showQuietly(m_last, int(window.lastHour));
    settings::showQuietly(m_minute, postingMinute(m_workspace.settings(), m_platform));
}

void PostingHoursCard::write(int first, int last, int minute)
{
    try {
        setPostingPreferences(m_workspace, m_platform, CompanionPostingWindow{first, last}, minute);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    // Outside the try so that it runs after a failure too, putting the stored values back on show.
    // After a success it rebuilds the last-hour list if needed: moving the first hour from 9 to 12
    // makes it run from 12 to 23.
    refresh();
}

// --- the editor -----------------------------------------------------------------------------------

void PreferredSchedules::registerIn(PageRegistry& registry)
{
    namespace Sections = settings::SettingsSections;
    // Registers a function that builds the section when called, using the workspace of the
    // navigator it is given.
    registry.settingsSections().addSection(Sections::named(Sections::preferredSchedules),
                                           [](Navigator& navigator) { return new PreferredSchedules(navigator.workspace()); });
}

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
        // The platform's raw value is the key for reading and writing its settings, and the one
        // card() compares with.
        auto* card = new PostingHoursCard(workspace, rawValue(platform));
        // These pointers do not own the cards; adding a card to the layout makes it a child of
        // this widget, which deletes it.
        m_cards.push_back(card);
        layout->addWidget(card);
    }
    // Another process (the agent server) may change the hours while the section is open.
    connect(&workspace, &Workspace::settingsChanged, this, [this] {
        for (PostingHoursCard* card : m_cards)
            card->refresh();
    });
}

// Gives null when no card has exactly this platform value, so callers must check.
PostingHoursCard* PreferredSchedules::card(const QString& platform) const
{
    const auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](PostingHoursCard* card) { return card->platform() == platform; });
    return found == m_cards.end() ? nullptr : *found;
}

} // namespace quillmere::scheduling
