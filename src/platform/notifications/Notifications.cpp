#include "platform/notifications/Notifications.h"

#include "base/Error.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <stdexcept>

namespace quillmere {
namespace {

class NotificationError : public Error {
public:
    using Error::Error;
};

} // namespace

DBusNotifications::DBusNotifications(QDBusConnection connection, QObject* parent)
    : Notifications(parent)
    , m_connection(std::move(connection))
{
    // Naming the service makes the bus deliver only signals whose sender owns that name; the
    // slots check the sender once more against the current owner.
    m_connection.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                         SLOT(onClosed(uint, uint)));
}

QCoro::Task<bool> DBusNotifications::bodyShowsMarkup()
{
    if (!m_bodyMarkup) {
        const QDBusMessage ask = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities"));
        QDBusPendingReply<QStringList> capabilities = m_connection.asyncCall(ask);
        co_await capabilities;
        // A service that cannot say is taken to show the body as it is.
        if (capabilities.isError())
            co_return false;
        m_bodyMarkup = capabilities.value().contains(QStringLiteral("body-markup"));
    }
    co_return *m_bodyMarkup;
}

QCoro::Task<void> DBusNotifications::deliver(NotificationRequest request)
{
    // The body carries draft titles and other outside text; a service that reads markup there
    // would render links and images from it, so it gets the text escaped.
    // Awaited into a local: GCC 12 never frees a coroutine frame with a co_await in a condition.
    const bool markup = co_await bodyShowsMarkup();
    if (markup)
        request.body = request.body.toHtmlEscaped();
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    QStringList actions;
    if (!request.draftID.isEmpty())
        actions << QStringLiteral("default") << QStringLiteral("Open");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.dunmarrow.quillmere"));
    hints.insert(QStringLiteral("suppress-sound"), true);
    const uint replaces = request.identifier.isEmpty() ? 0 : m_shown.value(request.identifier, 0);
    call << QStringLiteral("Quillmere") << replaces << QStringLiteral("quillmere") << request.title << request.body
         << actions << hints << int(-1);
    QDBusPendingReply<uint> reply = m_connection.asyncCall(call);
    co_await reply;
    if (reply.isError())
        throw NotificationError("The notification could not be shown.");
    const uint id = reply.value();
    if (replaces != 0 && replaces != id)
        m_issued.remove(replaces);
    if (!request.draftID.isEmpty())
        m_issued.insert(id, request.draftID);
    if (!request.identifier.isEmpty())
        m_shown.insert(request.identifier, id);
}

QCoro::Task<bool> DBusNotifications::canShow()
{
    // The bus starts a notification service that is installed but not running; without one the
    // call fails.
    const QDBusMessage ask = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetServerInformation"));
    QDBusPendingReply<QString, QString, QString, QString> information = m_connection.asyncCall(ask);
    co_await information;
    co_return !information.isError();
}

bool DBusNotifications::fromNotificationService() const
{
    const QString sender = message().service();
    const auto owner = m_connection.interface()->serviceOwner(service);
    return owner.isValid() && !sender.isEmpty() && sender == owner.value();
}

void DBusNotifications::onActionInvoked(uint id, const QString& action)
{
    if (action != QLatin1String("default") || !fromNotificationService())
        return;
    const auto found = m_issued.constFind(id);
    if (found == m_issued.constEnd())
        return;
    const QString draftID = *found;
    Q_EMIT activated(draftID);
}

void DBusNotifications::onClosed(uint id, uint)
{
    if (!fromNotificationService())
        return;
    m_issued.remove(id);
    m_shown.removeIf([id](const auto& shown) { return shown.value() == id; });
}

} // namespace quillmere
