#pragma once
// The full-page editor that gives one post draft its slot. X and LinkedIn drafts may take an exact
// custom time; every platform may take a preferred hour of its posting window with a posting
// minute, from which the page computes the minute. The page checks what it can, stores the slot
// through scheduling::scheduleDraft (one transaction that re-checks the draft), shows the result
// banner and closes; a TikTok draft is handed with its time to the publication review, where the
// schedule is stored. Every "now" comes from the program's wall clock.

#include "accounts/LinkedInDestination.h"
#include "model/SocialPlatform.h"
#include "scheduling/ScheduleRoutes.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
class StudioDateTimePicker;
class StudioFilterMenu;
class StudioLabeledChoice;
}

namespace quillmere::scheduling {

class ScheduleTimePage final : public QWidget {
    Q_OBJECT
public:
    ScheduleTimePage(ScheduleTimeRoute route, Navigator& navigator, QWidget* parent = nullptr);

    static void registerIn(PageRegistry& registry);

    // Whether the page is in custom-time mode (X and LinkedIn with "Custom time" chosen).
    bool customMode() const;
    QDateTime postingTime() const { return m_postingTime; }
    QDateTime preferredHour() const { return m_preferredHour; }
    int chosenMinute() const { return m_chosenMinute; }
    // Up to eight free whole hours for the draft, recomputed on every call from the drafts that
    // hold a slot, which are read again after each change of the records.
    QList<QDateTime> openHours() const;

protected:
    void showEvent(QShowEvent* event) override;
    // Return, where the control under the focus leaves it unused, presses the primary action.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool customTimePlatform() const;
    std::optional<SocialPlatform> platform() const;
    // The draft's platform as the posting-window settings key it.
    QString platformWord() const;
    std::optional<LinkedInDestination> selectedDestination() const;
    QDateTime now() const;
    void appear();
    void loadDestinations();
    void refresh();
    void clearError();
    void schedule();

    ScheduleTimeRoute m_route;
    Navigator& m_navigator;
    QDateTime m_postingTime;
    QDateTime m_preferredHour;
    bool m_customTime = true;
    int m_chosenMinute = -1;
    QList<LinkedInDestination> m_destinations;
    QString m_chosenDestination;
    bool m_destinationsRead = false;
    // The drafts holding a slot as last read; dropped by every change of the records.
    mutable std::optional<QList<WorkspaceRecord>> m_slotHolders;

    StudioButton* m_primary = nullptr;
    QVBoxLayout* m_destinationRow = nullptr;
    StudioLabeledChoice* m_destinationChoice = nullptr;
    QLabel* m_noLinkedIn = nullptr;
    StudioLabeledChoice* m_mode = nullptr;
    StudioFilterMenu* m_openHours = nullptr;
    StudioDateTimePicker* m_customPicker = nullptr;
    StudioDateTimePicker* m_hourPicker = nullptr;
    StudioLabeledChoice* m_minute = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace quillmere::scheduling
