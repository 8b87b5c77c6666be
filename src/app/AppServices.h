#pragma once
// What the running program shares between its parts: the platform layers (PlatformServices) and
// one status object per feature. Built
// once by the program (or with fakes by a test) and handed to whoever needs a piece of it; nothing
// reaches for a global.

#include "agents/WorkspaceAgentConnection.h"
#include "ideas/WorkspaceIdeaRefill.h"
#include "platform/PlatformServices.h"
#include "providers/WritingBackEnd.h"

#include <memory>

namespace quillmere {

class Workspace;

namespace agents { class AgentStatus; }
namespace audience { class AudienceStatus; }
namespace backup { class BackupStatus; }
namespace companion { class CompanionStatus; }
namespace ideas { class IdeaStatus; }
namespace newsletters { class NewsletterStatus; }
namespace scheduling { class SchedulingStatus; }

class AppServices final {
public:
    // The platform layers; an empty one gets the real implementation (no notifications: none).
    using Platform = PlatformServices::Parts;

    // The real layers: the system keyring, no notifications, the steady clock, the computer's wall
    // clock, a plain HTTP client, real child processes and the user's preferences.
    AppServices();
    explicit AppServices(Platform platform);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // --- platform -----------------------------------------------------------------
    // What every feature may take; a feature's page gets these and its own feature's status.
    PlatformServices& platform() const { return *m_platform; }
    SecretStore& secrets() const { return m_platform->secrets(); }
    // None when the desktop has no notification service.
    Notifications* notifications() const { return m_platform->notifications(); }
    const std::shared_ptr<JobClock>& clock() const { return m_platform->clock(); }
    // The clock of every "now"; the workspace the program opens reads the same one.
    const std::shared_ptr<const WallClock>& wallClock() const { return m_platform->wallClock(); }
    HttpClient& http() const { return m_platform->http(); }
    ProcessRunner& processes() const { return m_platform->processes(); }
    Preferences& preferences() const { return m_platform->preferences(); }
    // Copies of the open editors' unsaved writing, for the workspace watched.
    RecoveryCopies& recoveryCopies() const { return m_platform->recoveryCopies(); }
    // What the writing back ends reach: the keyring, the HTTP client and the preferences.
    providers::WritingServices writingServices() const { return {secrets(), http(), preferences()}; }

    // --- feature status -----------------------------------------------------------
    agents::AgentStatus& agentStatus() const { return *m_agentStatus; }
    audience::AudienceStatus& audienceStatus() const { return *m_audienceStatus; }
    backup::BackupStatus& backupStatus() const { return *m_backupStatus; }
    companion::CompanionStatus& companionStatus() const { return *m_companionStatus; }
    ideas::IdeaStatus& ideaStatus() const { return *m_ideaStatus; }
    newsletters::NewsletterStatus& newsletterStatus() const { return *m_newsletterStatus; }
    scheduling::SchedulingStatus& schedulingStatus() const { return *m_schedulingStatus; }

    // Ties the status objects that follow the workspace to it (the agent connection is forgotten
    // when agent access is turned off), and the recovery copies to its folder. Call once, with the
    // workspace the program shows.
    void watch(const Workspace& workspace);

    // --- replaceable work (empty: the real one) -----------------------------------
    // The agent connection test.
    agents::ConnectionCheck connectionCheck;
    // Filling a project's idea queue.
    ideas::IdeaRefill ideaRefill;

private:
    std::unique_ptr<PlatformServices> m_platform;
    std::unique_ptr<agents::AgentStatus> m_agentStatus;
    std::unique_ptr<audience::AudienceStatus> m_audienceStatus;
    std::unique_ptr<backup::BackupStatus> m_backupStatus;
    std::unique_ptr<companion::CompanionStatus> m_companionStatus;
    std::unique_ptr<ideas::IdeaStatus> m_ideaStatus;
    std::unique_ptr<newsletters::NewsletterStatus> m_newsletterStatus;
    std::unique_ptr<scheduling::SchedulingStatus> m_schedulingStatus;
};

} // namespace quillmere
