#pragma once
// Asking a platform who holds a session: the identity look-up of each platform, the account a new
// connection saves from its answer, and the check that a saved account is still the same account.
// Identifiers are taken only in a fixed shape, since they end up in addresses and author names.

#include "accounts/ManagedSocialAccount.h"
#include "base/CancellationToken.h"
#include "base/WallClock.h"
#include "social/SocialTransport.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <chrono>

namespace quillmere::accounts {

// A connected account as Connections shows it.
struct SocialProfile {
    QString id;
    QString name;
    QString username;
    bool usesDeveloperApp = false;
    bool operator==(const SocialProfile&) const = default;
    // How the pages name the account: its username, else its name.
    QString displayName() const { return username.isEmpty() ? name : username; }
};

// The account a platform's identity answer describes, with `session` and no connection facts.
// Throws "The platform did not identify this account." or, for Instagram, "Instagram publishing
// requires a Business or Creator account.".
ManagedSocialAccount identityFromAnswer(SocialPlatform platform, const QJsonObject& answer, ManagedSocialSession session);

// Asks the platform who holds the session (45 seconds when connecting, 15 when verifying).
QCoro::Task<ManagedSocialAccount> identify(SocialTransport transport, SocialPlatform platform,
                                           ManagedSocialSession session, std::chrono::seconds timeout);

// Asks the platform again about a saved account and checks that it is the same one. Never
// refreshes: an expired session fails before anything is sent. A `cancellation` that came while
// the platform answered ends it with SignInCancelled, whatever the answer said.
QCoro::Task<SocialProfile> verifyIdentity(SocialTransport transport, std::shared_ptr<const WallClock> clock,
                                          SocialPlatform platform, ManagedSocialAccount account,
                                          CancellationToken cancellation = {});

} // namespace quillmere::accounts
