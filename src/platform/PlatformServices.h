#pragma once
// The platform layers the program shares: the keyring, desktop notifications, the clock the
// periodic jobs sleep on, the wall clock every "now" is read from, the HTTP client, the process
// runner, the preferences, the recovery copies of unsaved writing and the browser addresses open in. Built once by the program
// (or with fakes by a test) and handed to whatever needs a piece of it; nothing of a feature is
// here, so every feature can take it. The program's own services add the features' status objects
// to it.

#include "base/WallClock.h"
#include "platform/browser/Browser.h"
#include "platform/http/HttpClient.h"
#include "platform/jobs/JobClock.h"
#include "platform/launch/LaunchAgent.h"
#include "platform/notifications/Notifications.h"
#include "platform/preferences/Preferences.h"
#include "platform/preferences/RecoveryCopies.h"
#include "platform/process/ProcessRunner.h"
#include "platform/secrets/SecretStore.h"

#include <memory>

namespace quillmere {

class PlatformServices {
public:
    // The layers; an empty one gets the real implementation (no notifications: none).
    struct Parts {
        std::unique_ptr<SecretStore> secrets;
        std::unique_ptr<Notifications> notifications;
        std::shared_ptr<JobClock> clock;
        // Empty: the computer's clock.
        std::shared_ptr<const WallClock> wallClock;
        // Empty: a client with no host map (the program hands in one over the endpoints it read at start).
        std::unique_ptr<HttpClient> http;
        std::unique_ptr<ProcessRunner> processes;
        // Empty: the user's own preferences.
        std::unique_ptr<Preferences> preferences;
        // Empty: the copies file beside the preferences.
        std::unique_ptr<RecoveryCopies> recoveryCopies;
        // Empty: the desktop's default browser.
        std::unique_ptr<Browser> browser;
        // Empty: the systemd user timer over the process runner, naming this running program.
        std::unique_ptr<LaunchAgent> launchAgent;
    };

    // The real layers: the system keyring, no notifications, the steady clock, the computer's wall
    // clock, a plain HTTP client, real child processes and the user's preferences.
    PlatformServices();
    explicit PlatformServices(Parts parts);
    virtual ~PlatformServices();
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    SecretStore& secrets() const { return *m_parts.secrets; }
    // None when the desktop has no notification service.
    Notifications* notifications() const { return m_parts.notifications.get(); }
    const std::shared_ptr<JobClock>& clock() const { return m_parts.clock; }
    // The clock of every "now": stored times, the times shown and the checks against a slot. The
    // workspace the program opens reads the same one.
    const std::shared_ptr<const WallClock>& wallClock() const { return m_parts.wallClock; }
    HttpClient& http() const { return *m_parts.http; }
    ProcessRunner& processes() const { return *m_parts.processes; }
    Preferences& preferences() const { return *m_parts.preferences; }
    // Copies of the open editors' unsaved writing, for the workspace watched.
    RecoveryCopies& recoveryCopies() const { return *m_parts.recoveryCopies; }
    // Where sign-in addresses are opened.
    Browser& browser() const { return *m_parts.browser; }
    // The helper that runs the daily backup while the program is closed.
    LaunchAgent& launchAgent() const { return *m_parts.launchAgent; }

private:
    Parts m_parts;
};

} // namespace quillmere
