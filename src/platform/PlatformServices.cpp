/*
 * Takes the layers handed in and fills the empty ones with the real implementations, so the
 * accessors that dereference a layer always have one. Notifications are the exception and stay
 * null when not given.
 */
#include "platform/PlatformServices.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quillmere {

PlatformServices::PlatformServices()
    : PlatformServices(Parts{})
{
}

PlatformServices::PlatformServices(Parts parts)
    : m_parts(std::move(parts))
{
    if (!m_parts.secrets)
        m_parts.secrets = std::make_unique<KeyringSecretStore>();
    if (!m_parts.clock)
        m_parts.clock = std::make_shared<SteadyJobClock>();
    if (!m_parts.wallClock)
        m_parts.wallClock = systemWallClock();
    if (!m_parts.http)
        m_parts.http = std::make_unique<HttpClient>();
    if (!m_parts.processes)
        m_parts.processes = std::make_unique<LinuxProcessRunner>();
    if (!m_parts.preferences)
        m_parts.preferences = std::make_unique<Preferences>();
    // Must follow the wall clock and the preferences, since it uses both, whether handed in or
    // just made.
    if (!m_parts.recoveryCopies)
        m_parts.recoveryCopies = std::make_unique<RecoveryCopies>(RecoveryCopies::fileBeside(*m_parts.preferences), m_parts.wallClock);
    if (!m_parts.browser)
        m_parts.browser = std::make_unique<DesktopBrowser>();
    // The agent is built over the process runner, so that must exist by now. The canonical path
    // resolves symbolic links to the program's real file.
    if (!m_parts.launchAgent)
        m_parts.launchAgent = std::make_unique<SystemdLaunchAgent>(
            *m_parts.processes, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}

PlatformServices::~PlatformServices() = default;

} // namespace quillmere
