// Notifications over a real session bus, against a fake notification service on its own connection.
#include "platform/notifications/Notifications.h"
#include "support/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Records every Notify call for the tests to inspect. The class info sets the D-Bus interface name
// under which Qt exports the slots; without it Qt would derive a name from the class, and calls to
// the standard interface would not reach them.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One entry per call: application, summary, body, then the actions joined by commas. Tests
    // read the summary at index 1 and the body at index 2.
    QList<QStringList> shown;
    // Runs parallel to shown and holds the id each call asked to replace, with 0 for a new
    // notification.
    QList<uint> replaced;

public Q_SLOTS:
    // The parameter types form the D-Bus signature, so the unused ones must stay. The call is
    // recorded before the id is worked out, so the first new notification gets 41. A replacing
    // call also lengthens the list, so after 41 and one replacement the next new id is 43, not 42.
    uint Notify(const QString& app, uint replaces, const QString& /*icon*/, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& /*hints*/, int /*timeout*/)
    {
        shown << QStringList{app, summary, body, actions.join(QLatin1Char(','))};
        replaced << replaces;
        // A notification shown in place of another keeps that one's id, as real services do.
        return replaces != 0 ? replaces : 40 + static_cast<uint>(shown.size());
    }
    // Qt turns the return value and the three non-const reference parameters into the four output
    // values of the D-Bus reply, in this order.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("Fake notifications");
    }
};

// Something that holds the service's name without answering for it.
class MuteNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
};

// A service that renders markup in the body, as many desktops do.
class MarkupNotificationService : public FakeNotificationService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public Q_SLOTS:
    // The base fake has no such slot, so a capability query there gets an error reply instead of a
    // list.
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")}; }
};

// The tests run side by side on one session bus, so each waits its turn for the service name.
bool claimService(QDBusConnection& bus)
{
    // Registering fails while another connection owns the name, so it is retried until it succeeds
    // or the wait runs out. False leads the tests to skip rather than fail.
    return test::waitUntil([&] { return bus.registerService(DBusNotifications::service); });
}

// A fake service holding the service name on a connection of its own for one test.
class ServiceOnBus {
public:
    // The connection name must be unique within the process, since connectToBus hands back an
    // existing connection of the same name. The object is registered only once the name is won.
    // The fake isn't owned here, so tests declare it before this helper.
    ServiceOnBus(const QString& connection, QObject& fake)
        : m_name(connection)
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection))
    {
        m_claimed = claimService(m_bus) && m_bus.registerObject(DBusNotifications::path, &fake, QDBusConnection::ExportAllSlots);
    }
    // The name is given up while the connection is still open, which lets the next waiting claim
    // succeed. Disconnecting then drops the named connection that Qt keeps in its own table.
    ~ServiceOnBus()
    {
        m_bus.unregisterService(DBusNotifications::service);
        QDBusConnection::disconnectFromBus(m_name);
    }
    bool claimed() const { return m_claimed; }
    QDBusConnection& bus() { return m_bus; }

private:
    QString m_name;
    QDBusConnection m_bus;
    bool m_claimed = false;
};

// The same constant serves as the interface name here and as the bus name elsewhere. The bus
// stamps the signal with the sending connection's unique name, so the choice of connection decides
// who appears to have sent it.
void emitActionInvoked(QDBusConnection& from, uint id, const QString& action)
{
    QDBusMessage signal = QDBusMessage::createSignal(DBusNotifications::path, DBusNotifications::service,
                                                     QStringLiteral("ActionInvoked"));
    signal << id << action;
    from.send(signal);
}

TEST(DBusNotifications, ClicksCountOnlyFromTheServiceAndForIssuedIds)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    // The service and the other sender get separate connections, so each has its own unique name
    // on the bus and their signals can be told apart.
    QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notify"));
    QDBusConnection intruderBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruder"));
    FakeNotificationService fake;
    if (!claimService(serviceBus))
        GTEST_SKIP() << "a notification service already runs on this bus";
    ASSERT_TRUE(serviceBus.registerObject(DBusNotifications::path, &fake, QDBusConnection::ExportAllSlots));

    DBusNotifications notifications;
    QSignalSpy clicked(&notifications, &Notifications::activated);
    // By the fake's numbering this notification gets id 41 and carries the target draft-7. The
    // next one gets 42 and has an empty target.
    test::await(notifications.deliver({QStringLiteral("Time to post"), QStringLiteral("Your X post is due."),
                                       QStringLiteral("draft-7"), QString()}));
    test::await(notifications.deliver({QStringLiteral("Posted"), QStringLiteral("Done."), QString(), QString()}));
    ASSERT_EQ(fake.shown.size(), 2);
    EXPECT_EQ(fake.shown[0], (QStringList{QStringLiteral("Quillmere"), QStringLiteral("Time to post"),
                                          QStringLiteral("Your X post is due."), QStringLiteral("default,Open")}));

    emitActionInvoked(intruderBus, 41, QStringLiteral("default")); // not the service
    emitActionInvoked(serviceBus, 99, QStringLiteral("default"));  // an id we never got
    emitActionInvoked(serviceBus, 42, QStringLiteral("default"));  // issued, but opens nothing
    emitActionInvoked(serviceBus, 41, QStringLiteral("other"));    // not a click on the notification
    emitActionInvoked(serviceBus, 41, QStringLiteral("default"));
    // Signals from one connection arrive in the order sent, so once the real click has counted,
    // the three earlier ones from the service have been handled too.
    ASSERT_TRUE(test::waitUntil([&] { return clicked.size() >= 1; }));
    // Gives any signal still queued a chance to be counted before the exact check.
    QCoreApplication::processEvents();
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), QStringLiteral("draft-7"));

    serviceBus.unregisterService(DBusNotifications::service);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notify"));
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
}

// Both values are sent as unsigned integers, the id first and then the reason code, to match the
// signal's signature.
void emitClosed(QDBusConnection& from, uint id)
{
    QDBusMessage signal = QDBusMessage::createSignal(DBusNotifications::path, DBusNotifications::service,
                                                     QStringLiteral("NotificationClosed"));
    signal << id << uint(2);
    from.send(signal);
}

TEST(DBusNotifications, ARepeatedCaseReplacesItsNotificationWhileItIsShown)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    FakeNotificationService fake;
    ServiceOnBus service(QStringLiteral("replace-notify"), fake);
    if (!service.claimed())
        GTEST_SKIP() << "a notification service already runs on this bus";

    DBusNotifications notifications;
    const QString review = QStringLiteral("schedule:d1:2027-01-15T13:20:00.000Z:review");
    // Title, body and target stay the same for every call, so the identifier alone decides whether
    // a notification is replaced.
    const auto deliver = [&](const QString& identifier) {
        test::await(notifications.deliver({QStringLiteral("Review your X post"), QStringLiteral("Open Quillmere."),
                                           QStringLiteral("d1"), identifier}));
    };
    deliver(review);                                                   // 41, new
    deliver(review);                                                   // replaces 41
    deliver(QStringLiteral("schedule:d1:2027-01-15T13:20:00.000Z:check")); // another case: 43
    deliver(QString());                                                // no identifier: 44
    deliver(QString());                                                // no identifier: 45
    // Only the second call names an id to replace. The fourth and fifth share an empty identifier
    // and still count as new, so an empty identifier doesn't match another one.
    EXPECT_EQ(fake.replaced, (QList<uint>{0, 41, 0, 0, 0}));

    // Once the writer closed it, the same case shows a new notification.
    emitClosed(service.bus(), 41);
    // The closing signal arrives at some later moment, so each poll handles pending events and
    // delivers again. Until the signal is handled, the delivery still replaces 41; afterwards it
    // asks for 0 and the wait ends.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        deliver(review);
        return fake.replaced.last() == 0;
    }));
}

TEST(DBusNotifications, OutsideTextReachesAMarkupServiceEscaped)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    MarkupNotificationService fake;
    ServiceOnBus service(QStringLiteral("markup-notify"), fake);
    if (!service.claimed())
        GTEST_SKIP() << "a notification service already runs on this bus";

    DBusNotifications notifications;
    const QString title = QStringLiteral("<b>Launch</b> & more");
    test::await(notifications.deliver(
        {title, QStringLiteral("<a href=\"https://example.com\">Open</a> <img src=\"file:///etc/passwd\"/>"), QString(), QString()}));
    ASSERT_EQ(fake.shown.size(), 1);
    EXPECT_EQ(fake.shown[0][1], title); // the summary is never read as markup
    // Angle brackets and double quotes arrive as entities, so the service displays the link and
    // the image as plain text instead of rendering them.
    EXPECT_EQ(fake.shown[0][2],
              QStringLiteral("&lt;a href=&quot;https://example.com&quot;&gt;Open&lt;/a&gt; "
                             "&lt;img src=&quot;file:///etc/passwd&quot;/&gt;"));
}

// Reminders can be switched on only where a notification service answers.
TEST(DBusNotifications, CanShowOnlyWhereANotificationServiceAnswers)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    {
        // The inner scope ends this service before the mute one claims the same name. Otherwise
        // the second claim would wait on a name held by this very test.
        FakeNotificationService fake;
        ServiceOnBus service(QStringLiteral("answering-notify"), fake);
        if (!service.claimed())
            GTEST_SKIP() << "a notification service already runs on this bus";
        DBusNotifications notifications;
        EXPECT_TRUE(test::await(notifications.canShow()));
    }
    MuteNotificationService mute;
    // The name is owned and the object is registered, but it has no slots, so calls to it get an
    // error. Owning the name must therefore not be enough for canShow().
    ServiceOnBus service(QStringLiteral("mute-notify"), mute);
    if (!service.claimed())
        GTEST_SKIP() << "a notification service already runs on this bus";
    DBusNotifications notifications;
    EXPECT_FALSE(test::await(notifications.canShow()));
}

} // namespace
} // namespace quillmere

#include "NotificationsTest.moc"
