/*
 * Checks how portal values map to a light or dark scheme, and how SystemColorScheme behaves with
 * and without a desktop portal. A fake portal answers reads and sends change signals over D-Bus,
 * on a connection separate from the session connection Qt shares. The tests that need the bus skip
 * themselves when it is missing or when a portal already holds the name.
 */
#include "design/theme/StudioPalette.h"
#include "design/theme/SystemColorScheme.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

using namespace quillmere;

namespace {

// A stand-in for the desktop portal's Settings interface on the test's session bus.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Its own connection, as a real portal is another peer on the bus.
    static QDBusConnection connection()
    {
        // Asking again under the same connection name yields the same connection, so signals leave
        // from the peer that registered the service.
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    }

    // Starts as dark, since light is also the result without a portal and would prove nothing.
    uint scheme = 1;
    int reads = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        ++reads;
        if (group != "org.freedesktop.appearance" || key != "color-scheme") {
            return QDBusVariant();
        }
        // The value sits in two variants, the returned one and one inside it, whereas the change
        // signal wraps it once.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

public:
    void announce(uint value)
    {
        // Stored before the signal goes out, so a read prompted by it gets the new value.
        scheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
        signal << QString("org.freedesktop.appearance") << QString("color-scheme")
               << QVariant::fromValue(QDBusVariant(value));
        connection().send(signal);
    }
};

} // namespace

TEST(SystemColorScheme, PortalValues)
{
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant(1u)), ColorScheme::dark);
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant(2u)), ColorScheme::light);
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant(0u)), ColorScheme::light);
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant(7u)), ColorScheme::light);
    // The type counts too: a string "1" is not taken for the number 1.
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant(QStringLiteral("1"))), ColorScheme::light);
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant()), ColorScheme::light);
    const QVariant wrapped = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))));
    EXPECT_EQ(colorSchemeFromPortalValue(wrapped), ColorScheme::dark);
}

TEST(SystemColorScheme, WithoutAPortalItIsLight)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is tested first because interface() is null on a disconnected bus.
    if (bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.portal.Desktop"))
        GTEST_SKIP() << "a desktop portal runs on this bus";
    SystemColorScheme scheme;
    QCoreApplication::processEvents();
    EXPECT_EQ(scheme.scheme(), ColorScheme::light);
}

TEST(SystemColorScheme, FollowsThePortal)
{
    QDBusConnection bus = FakePortal::connection();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    FakePortal portal;
    if (!bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots))
        GTEST_SKIP() << "cannot export the fake portal";
    // The name is claimed after the object is exported, so whoever sees the service appear can
    // already call it.
    if (!bus.registerService("org.freedesktop.portal.Desktop"))
        GTEST_SKIP() << "another portal owns the name";

    SystemColorScheme scheme;
    ASSERT_TRUE(test::waitUntil([&] { return scheme.scheme() == ColorScheme::dark; }));
    EXPECT_EQ(resolve(StudioTheme::system, scheme.scheme()), StudioTheme::graphite);

    QList<ColorScheme> seen;
    // Connected after the first dark value has arrived, so the list holds just the two announced
    // changes.
    QObject::connect(&scheme, &SystemColorScheme::schemeChanged, [&](ColorScheme s) { seen.append(s); });
    portal.announce(2);
    ASSERT_TRUE(test::waitUntil([&] { return scheme.scheme() == ColorScheme::light; }));
    portal.announce(1);
    ASSERT_TRUE(test::waitUntil([&] { return scheme.scheme() == ColorScheme::dark; }));
    EXPECT_EQ(seen, (QList<ColorScheme>{ColorScheme::light, ColorScheme::dark}));

    // The named connection outlives this test; a name left registered would make the test without
    // a portal skip if it ran later in this process.
    bus.unregisterService("org.freedesktop.portal.Desktop");
    bus.unregisterObject("/org/freedesktop/portal/desktop");
}

#include "SystemColorSchemeTest.moc"
