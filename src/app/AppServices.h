#pragma once
// What the running program shares between its parts: the platform layers (it is the program's
// PlatformServices) and one status object per feature, each also found by its type in statuses().
// Built once by the program (or with fakes by a test) and handed to whoever needs a piece of it;
// nothing reaches for a global. A page sees only the platform services and, through its navigator,
// the status objects; no feature includes this header.

#include "base/CancellationToken.h"
#include "base/FeatureStatuses.h"
#include "ideas/WorkspaceIdeaRefill.h"
#include "platform/PlatformServices.h"
#include "platform/jobs/KeyGate.h"
#include "providers/WorkspaceAgentConnection.h"
#include "providers/WritingBackEnd.h"

#include <memory>

namespace quillmere {

class Workspace;

namespace accounts { class AccountSession; class ManagedSocialAccounts; }
namespace agents { class AgentStatus; }
namespace audience { class AudienceStatus; }
namespace backup { class BackupStatus; }
namespace companion { class CompanionStatus; }
namespace ideas { class IdeaStatus; }
namespace newsletters { class NewsletterStatus; class SubstackSession; struct NewsletterBodies; }
namespace publishing { class PublishingQueue; }
namespace scheduling { class SchedulingStatus; }

class AppServices final : public PlatformServices {
public:
    // The platform layers; an empty one gets the real implementation (no notifications: none).
    using Platform = PlatformServices::Parts;

    // The real layers: the system keyring, no notifications, the steady clock, the computer's wall
    // clock, a plain HTTP client, real child processes and the user's preferences.
    AppServices();
    explicit AppServices(Platform platform);
    ~AppServices() override;
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // --- platform -----------------------------------------------------------------
    // What every feature may take; a feature's page gets these and its own feature's status.
    PlatformServices& platform() { return *this; }
    const PlatformServices& platform() const { return *this; }
    // What the writing back ends reach: the keyring, the HTTP client and the preferences.
    providers::WritingServices writingServices() const { return providers::writingServices(*this); }

    // --- feature status -----------------------------------------------------------
    // The one source of social bearer tokens in this process.
    accounts::AccountSession& accountSession() const { return *m_accountSession; }
    // The connections model the Connections page and the settings read.
    accounts::ManagedSocialAccounts& socialAccounts() const { return *m_socialAccounts; }
    agents::AgentStatus& agentStatus() const { return *m_agentStatus; }
    audience::AudienceStatus& audienceStatus() const { return *m_audienceStatus; }
    backup::BackupStatus& backupStatus() const { return *m_backupStatus; }
    companion::CompanionStatus& companionStatus() const { return *m_companionStatus; }
    ideas::IdeaStatus& ideaStatus() const { return *m_ideaStatus; }
    newsletters::NewsletterStatus& newsletterStatus() const { return *m_newsletterStatus; }
    scheduling::SchedulingStatus& schedulingStatus() const { return *m_schedulingStatus; }
    // The order and pace of this process's publishing, per platform account; its waits end with
    // the jobs.
    publishing::PublishingQueue& publishingQueue() const { return *m_publishingQueue; }
    // The program's job cancellation: the job registry cancels it when the jobs stop (at quit),
    // and every wait for a publishing turn ends with it.
    const CancellationToken& jobCancellation() const { return m_jobCancellation; }
    // The program's per-key gate on the job clock; it closes with the jobs.
    const KeyGate& keyGate() const { return m_keyGate; }
    // The program's one web session with the newsletter service, paced through the key gate.
    newsletters::SubstackSession& substackSession() const { return *m_substackSession; }
    // The block document's operations for newsletter sync, covers found in the media store.
    newsletters::NewsletterBodies newsletterBodies() const;
    // Every status object above, by its type: what the window hands its pages.
    const FeatureStatuses& statuses() const { return m_statuses; }

    // Ties the status objects that follow the workspace to it (the agent connection is forgotten
    // when agent access is turned off), and the recovery copies to its folder. Call once, with the
    // workspace the program shows.
    void watch(const Workspace& workspace);

private:
    CancellationToken m_jobCancellation;
    KeyGate m_keyGate;
    std::unique_ptr<accounts::AccountSession> m_accountSession;
    std::unique_ptr<accounts::ManagedSocialAccounts> m_socialAccounts;
    std::unique_ptr<agents::AgentStatus> m_agentStatus;
    std::unique_ptr<audience::AudienceStatus> m_audienceStatus;
    std::unique_ptr<backup::BackupStatus> m_backupStatus;
    std::unique_ptr<companion::CompanionStatus> m_companionStatus;
    std::unique_ptr<ideas::IdeaStatus> m_ideaStatus;
    std::unique_ptr<newsletters::NewsletterStatus> m_newsletterStatus;
    std::unique_ptr<scheduling::SchedulingStatus> m_schedulingStatus;
    std::unique_ptr<publishing::PublishingQueue> m_publishingQueue;
    std::unique_ptr<newsletters::SubstackSession> m_substackSession;
    FeatureStatuses m_statuses;

public:
    // --- replaceable work (empty: the real one) -----------------------------------
    // Set here by tests; each lives on its feature's status object, where the feature's pages
    // read it.
    // The agent connection test (the agent status's).
    agents::ConnectionCheck& connectionCheck;
    // Filling a project's idea queue (the idea status's).
    ideas::IdeaRefill& ideaRefill;
};

} // namespace quillmere
