#pragma once
// Local notifications. The running application posts schedule reminders through the desktop's
// notification service (org.freedesktop.Notifications over D-Bus); a click comes back as
// `activated` with the draft the notification was about.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmere {

struct NotificationRequest {
    QString title;
    QString body;
    // The draft a click opens ("scheduleDraftID"); empty for a notification that opens nothing.
    QString draftID;
    // The case the notification stands for: a later one with the same identifier takes the place
    // of the earlier one while that is still shown. Empty: always a notification of its own.
    QString identifier;
};

class Notifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Posts the notification at once; throws a one-sentence error when it could not be shown.
    virtual QCoro::Task<void> deliver(NotificationRequest request) = 0;
    // Whether the desktop has a notification service that answers, so that notifications can be
    // shown at all; asking shows nothing and never throws.
    virtual QCoro::Task<bool> canShow() = 0;

Q_SIGNALS:
    // The writer clicked a notification that this process posted for this draft.
    void activated(const QString& draftID);
};

class DBusNotifications final : public Notifications, protected QDBusContext {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DBusNotifications)
public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    explicit DBusNotifications(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    QCoro::Task<void> deliver(NotificationRequest request) override;
    QCoro::Task<bool> canShow() override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    bool fromNotificationService() const;
    // Whether the service reads markup in a notification's body; asked once.
    QCoro::Task<bool> bodyShowsMarkup();

    QDBusConnection m_connection;
    // Only ids this process was given by the service, each with its draft.
    QHash<uint, QString> m_issued;
    // The id of the notification still shown for each identifier.
    QHash<QString, uint> m_shown;
    std::optional<bool> m_bodyMarkup;
};

} // namespace quillmere
