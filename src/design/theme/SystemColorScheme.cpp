/*
 * Keeps the light or dark preference in step with the desktop portal over the D-Bus session bus.
 * The constructor subscribes to changes and then asks for the current value. The answer and later
 * signals both pass through colorSchemeFromPortalValue into setScheme, the one place that stores
 * the scheme and announces it.
 */
#include "design/theme/SystemColorScheme.h"

#include "design/theme/StudioPalette.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace quillmere {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Peels off at most four layers, so the loop always ends; a value wrapped deeper stays wrapped and
// is read as light.
QVariant unwrap(QVariant value)
{
    // Settings.Read answers a variant holding a variant; a signal carries one level.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

ColorScheme colorSchemeFromPortalValue(const QVariant& value)
{
    const QVariant inner = unwrap(value);
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    // toUInt also converts strings and booleans, so the type is checked too: an integer 1 means
    // dark, but the text "1" or true does not.
    const bool numeric = inner.metaType() == QMetaType::fromType<uint>() || inner.metaType() == QMetaType::fromType<int>()
        || inner.metaType() == QMetaType::fromType<qulonglong>() || inner.metaType() == QMetaType::fromType<qlonglong>();
    if (ok && numeric && number == 1)
        return ColorScheme::dark;
    return ColorScheme::light;
}

SystemColorScheme::SystemColorScheme(QObject* parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Qt 6.4 refuses a slot taking a QDBusVariant here; the whole message is taken instead.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QDBusMessage)));
    // Asking after subscribing leaves no gap between the two in which a change could go unnoticed.
    refresh();
}

SystemColorScheme::~SystemColorScheme() = default;

SystemColorScheme& SystemColorScheme::shared()
{
    // Created on first use and never deleted, so the reference stays valid until the process ends.
    static auto* instance = new SystemColorScheme;
    return *instance;
}

void SystemColorScheme::refresh()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    // The call does not block, and gives up after 3000 ms. Watcher and connection both belong to
    // this object, so no answer reaches it once it is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QVariant> reply = *w;
        // No portal, or one without the setting: keep light.
        if (reply.isError())
            return;
        setScheme(colorSchemeFromPortalValue(reply.argumentAt(0)));
    });
}

void SystemColorScheme::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The signal carries group, key and value, and it arrives for other settings as well, hence
    // the check of both names below.
    if (arguments.size() != 3)
        return;
    if (arguments[0].toString() == appearanceGroup && arguments[1].toString() == colorSchemeKey)
        setScheme(colorSchemeFromPortalValue(arguments[2]));
}

void SystemColorScheme::setScheme(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    // Stored before the signal goes out, so a slot that reads scheme() sees the new value. A first
    // answer of light matches the initial value and emits nothing.
    m_scheme = scheme;
    Q_EMIT schemeChanged(scheme);
}

} // namespace quillmere
