#pragma once
// The desktop's light or dark preference, read from the desktop portal
// (org.freedesktop.appearance color-scheme) and followed while the app runs.

#include "design/theme/StudioPalette.h"

#include <QDBusMessage>
#include <QObject>
#include <QVariant>

namespace quillmere {

// The portal's value: 1 asks for dark, 2 for light, 0 (no preference) and anything else mean
// light. The value may arrive wrapped in one or more D-Bus variants.
ColorScheme colorSchemeFromPortalValue(const QVariant& value);

class SystemColorScheme final : public QObject {
    Q_OBJECT
public:
    explicit SystemColorScheme(QObject* parent = nullptr);
    ~SystemColorScheme() override;
    Q_DISABLE_COPY_MOVE(SystemColorScheme)

    // Light until the portal has answered; light when no portal answers.
    ColorScheme scheme() const { return m_scheme; }
    // Asks the portal again (also done once on construction).
    void refresh();

    // The process-wide instance the window and sheets share.
    static SystemColorScheme& shared();

Q_SIGNALS:
    void schemeChanged(quillmere::ColorScheme scheme);

public Q_SLOTS:
    // Called by D-Bus, which delivers signals to public slots only.
    void onSettingChanged(const QDBusMessage& message);

private:
    void setScheme(ColorScheme scheme);

    ColorScheme m_scheme = ColorScheme::light;
};

} // namespace quillmere
