#pragma once
// Schedule reminders: the desktop notification the due-post runner sends when a post waits for the
// writer's review or was not sent and should be checked, and the switch that turns them on. A
// reminder carries its draft, so a click on it brings that draft forward. Delivery never fails:
// a notification that cannot be shown is dropped.

#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace quillmere {
class Notifications;
class Workspace;
}

namespace quillmere::scheduling {

// The setting that turns reminders on; missing or not a Boolean counts as off.
inline const QString scheduleNotificationsKey = QStringLiteral("scheduleNotificationsEnabled");

struct ScheduleReminder {
    enum class Reason {
        review, // the post waits for the writer to review and publish it
        check,  // the post was not sent; the writer checks it before trying again
    };

    QString draftID;
    // The draft's "slotAt" exactly as stored; empty when it has none.
    QString slot;
    // The platform's display name.
    QString channel;
    Reason reason = Reason::review;

    static ScheduleReminder forDraft(const WorkspaceRecord& draft, Reason reason);

    // "schedule:" + draft + ":" + slot + ":" + "review" or "check": the same for a repeated case.
    QString identifier() const;
    QString title() const;
    QString body() const;

    bool operator==(const ScheduleReminder&) const = default;
};

// Whether the writer turned reminders on.
bool scheduleNotificationsEnabled(const Workspace& workspace);

// Shows the reminder through the desktop's notification service; without one, or when the service
// refuses it, nothing happens.
QCoro::Task<void> deliverReminder(Notifications* notifications, ScheduleReminder reminder);

// Turns reminders on or off. On asks the desktop's notification service whether it answers
// ("Allow notifications for Quillmere in System Settings → Notifications." when none does) and
// leaves the setting as it was when refused; off never asks. Throws the sentence, or the
// workspace's on a failed write.
QCoro::Task<void> setScheduleNotifications(Workspace& workspace, Notifications* notifications, bool enabled);

} // namespace quillmere::scheduling
