/*
 * Words the reminders about scheduled posts, delivers them and switches them on or off. A reminder
 * is a plain value made from a draft by forDraft, and its texts and identifier are derived from
 * its fields when deliverReminder builds the request.
 */
#include "scheduling/ScheduleReminders.h"

#include "base/Logging.h"
#include "model/PlatformName.h"
#include "platform/notifications/Notifications.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonObject>

namespace quillmere::scheduling {

ScheduleReminder ScheduleReminder::forDraft(const WorkspaceRecord& draft, Reason reason)
{
    const QJsonValue slot = draft.schedule().value(RecordField::slotAt);
    return {draft.id(), slot.isString() ? slot.toString() : QString(), platformName(draft[RecordField::platform]),
            reason};
}

QString ScheduleReminder::identifier() const
{
    // Draft "d1" without a slot, up for review, gives "schedule:d1::review". A new slot gives a
    // new identifier, so a rescheduled post's reminder is told apart from the earlier one.
    return QStringLiteral("schedule:") + draftID + u':' + slot + u':'
        + (reason == Reason::review ? QStringLiteral("review") : QStringLiteral("check"));
}

QString ScheduleReminder::title() const
{
    return (reason == Reason::review ? QStringLiteral("Review your ") : QStringLiteral("Check your ")) + channel
        + QStringLiteral(" post");
}

QString ScheduleReminder::body() const
{
    return reason == Reason::review ? QStringLiteral("Open Quillmere to review the scheduled post.")
                                    : QStringLiteral("Open Quillmere to check the result before trying again.");
}

bool scheduleNotificationsEnabled(const Workspace& workspace)
{
    return lookup::isOn(workspace.settings(), scheduleNotificationsKey);
}

// The reminder is taken by value because the coroutine may outlive the caller's copy;
// `notifications` is only pointed to and must live until delivery ends.
QCoro::Task<void> deliverReminder(Notifications* notifications, ScheduleReminder reminder)
{
    if (!notifications)
        co_return;
    try {
        // A named request: GCC 12 mishandles temporaries inside a co_await expression.
        NotificationRequest request{reminder.title(), reminder.body(), reminder.draftID, reminder.identifier()};
        co_await notifications->deliver(std::move(request));
    } catch (const std::exception& error) {
        // The error stops here, so a failed notification does not break off the work that sent it.
        qCInfo(logScheduling) << "A schedule reminder was not shown:" << errorDescription(error);
    }
}

QCoro::Task<void> setScheduleNotifications(Workspace& workspace, Notifications* notifications, bool enabled)
{
    if (enabled) {
        const QString refused = QStringLiteral("Allow notifications for Quillmere in System Settings → Notifications.");
        if (!notifications)
            throw WorkspaceError(refused);
        // Awaited into a local: GCC 12 never frees a coroutine frame with a co_await in a condition.
        const bool answering = co_await notifications->canShow();
        if (!answering)
            throw WorkspaceError(refused);
    }
    // Reached only after the service answered, or when turning off; a refusal throws before it and
    // leaves the stored setting alone.
    workspace.set(scheduleNotificationsKey, enabled);
}

} // namespace quillmere::scheduling
