#pragma once
// A notification service held in memory, for tests: it keeps every notification delivered and
// lets the test click one, as the desktop's service would report it.

#include "platform/notifications/Notifications.h"

#include <QList>

namespace quillmere {

class MemoryNotifications final : public Notifications {
    Q_OBJECT
public:
    using Notifications::Notifications;
    QCoro::Task<void> deliver(NotificationRequest request) override;
    QCoro::Task<bool> canShow() override;
    // A click on the delivered notification at `index`; one that opens no draft does nothing.
    void click(qsizetype index);
    QList<NotificationRequest> delivered;
    // Whether a notification service answers; false stands for a desktop without one.
    bool answering = true;
};

} // namespace quillmere
