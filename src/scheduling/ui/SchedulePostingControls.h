#pragma once
// The schedule's two switches of automatic sending: "Automatic posting", written to the workspace's
// settings at once, and "Schedule notifications", which first asks the desktop whether reminders
// can be shown at all and says under the switch why not. The switches show the settings they are
// given; after each click the page is told, so that it shows the stored state again.

#include "design/theme/StudioSurface.h"

#include <QJsonObject>
#include <QList>

class QLabel;

namespace quillmere {

class Notifications;
class StudioToggle;
class Workspace;

namespace scheduling {

class SchedulePostingControls final : public StudioSurface {
    Q_OBJECT
public:
    SchedulePostingControls(Workspace& workspace, Notifications* notifications, QWidget* parent = nullptr);

    // Shows the stored settings.
    void follow(const QJsonObject& settings);
    // The switches, in their order for the keyboard.
    QList<QWidget*> switches() const;

Q_SIGNALS:
    // A click was handled: written, refused or answered.
    void switched();

private:
    void switchNotifications(bool on);

    Workspace& m_workspace;
    Notifications* m_notificationService;
    StudioToggle* m_autoPost;
    StudioToggle* m_notifications;
    // Set while the desktop is asked whether reminders can be shown.
    bool m_asking = false;
    QLabel* m_notificationError;
};

} // namespace scheduling
} // namespace quillmere
