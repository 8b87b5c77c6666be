/*
 * Builds the objects that the features share, owns them and enters them in a lookup by type. The
 * platform layers come first, in the base class, because the sessions take their keyring, clocks
 * and HTTP client from it. watch() is a separate later step, since it needs the workspace.
 */
#include "app/AppServices.h"

#include "accounts/AccountSession.h"
#include "accounts/ManagedSocialAccounts.h"
#include "audience/AudienceStatus.h"
#include "backup/BackupStatus.h"
#include "companion/CompanionStatus.h"
#include "ideas/IdeaStatus.h"
#include "media/WorkspaceMedia.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "providers/AgentStatus.h"
#include "publishing/PublishingQueue.h"
#include "records/SchedulingStatus.h"
#include "workspace/Workspace.h"

namespace quillmere {

AppServices::AppServices()
    : AppServices(Platform{})
{
}

// Members are initialised in the order the header declares them, and later ones use earlier ones:
// the key gate takes the cancellation token, the social accounts take the account session, and the
// queue takes the gate. The two references at the end point into status objects that must already
// exist. Destruction runs in reverse, so keep that order when adding a member.
AppServices::AppServices(Platform platform)
    : PlatformServices(std::move(platform))
    , m_keyGate(clock(), m_jobCancellation)
    , m_accountSession(std::make_unique<accounts::AccountSession>(secrets(), SocialTransport(http()), wallClock(),
                                                                  accounts::AccountSession::defaultLockFolder()))
    , m_socialAccounts(std::make_unique<accounts::ManagedSocialAccounts>(*m_accountSession, SocialTransport(http())))
    , m_agentStatus(std::make_unique<agents::AgentStatus>())
    , m_audienceStatus(std::make_unique<audience::AudienceStatus>())
    , m_backupStatus(std::make_unique<backup::BackupStatus>())
    , m_companionStatus(std::make_unique<companion::CompanionStatus>())
    , m_ideaStatus(std::make_unique<ideas::IdeaStatus>())
    , m_newsletterStatus(std::make_unique<newsletters::NewsletterStatus>())
    , m_schedulingStatus(std::make_unique<scheduling::SchedulingStatus>())
    , m_publishingQueue(std::make_unique<publishing::PublishingQueue>(m_keyGate))
    , m_substackSession(std::make_unique<newsletters::SubstackSession>(
          http(), secrets(), clock(), m_keyGate, [wall = wallClock()] { return wall->now(); }))
    , connectionCheck(m_agentStatus->connectionCheck)
    , ideaRefill(m_ideaStatus->ideaRefill)
{
    m_socialAccounts->setSignIn(browser(), http().endpoints().connectionSigningKey());
    m_newsletterStatus->coverFile = &media::mediaURL;
    // The lookup is given the objects themselves while the unique pointers keep ownership. It is
    // declared after them, so it is destroyed first.
    m_statuses.add(*m_accountSession);
    m_statuses.add(*m_socialAccounts);
    m_statuses.add(*m_agentStatus);
    m_statuses.add(*m_audienceStatus);
    m_statuses.add(*m_backupStatus);
    m_statuses.add(*m_companionStatus);
    m_statuses.add(*m_ideaStatus);
    m_statuses.add(*m_newsletterStatus);
    m_statuses.add(*m_schedulingStatus);
    m_statuses.add(*m_publishingQueue);
    // The newsletter pages reach the program's one newsletter-service session here.
    m_statuses.add(*m_substackSession);
}

// Defined here because the header only forward-declares the feature types, and a unique_ptr needs
// the complete type to delete its object.
AppServices::~AppServices() = default;

// Uses coverFile as it stands at the time of the call; the constructor sets it to media::mediaURL.
newsletters::NewsletterBodies AppServices::newsletterBodies() const
{
    return newsletters::NewsletterBodies::document(m_newsletterStatus->coverFile);
}

void AppServices::watch(const Workspace& workspace)
{
    m_agentStatus->follow(workspace);
    // Covers the folder already open, as the signal below reports only later changes. Without a
    // folder the scope is an empty string.
    recoveryCopies().setScope(workspace.directory().value_or(QString()));
    // The connection ends with the workspace, its context object. The services are captured as a
    // bare pointer, so they must outlive the workspace's signals.
    QObject::connect(&workspace, &Workspace::directoryChanged, &workspace, [this, &workspace] {
        recoveryCopies().setScope(workspace.directory().value_or(QString()));
    });
}

} // namespace quillmere
