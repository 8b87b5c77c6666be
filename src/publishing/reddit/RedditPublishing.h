#pragma once
// Submitting one reviewed Reddit plan: a text post, or an image post whose image goes first to
// Reddit's media storage and whose confirmation arrives later over a WebSocket. Reddit's answer
// becomes the one step the run records, but only once the post's address is Reddit's own and
// names the post that Reddit says it made.

#include "platform/http/ServiceEndpoints.h"
#include "publishing/PublishSteps.h"

#include <QDateTime>

#include <chrono>

namespace quillmere::publishing {

// The largest image Reddit takes.
inline constexpr qint64 redditImageBytes = 20'000'000;

// publishReddit with the host map of the confirmation's WebSocket and its longest wait given
// (the live step takes the program's host map and 45 seconds).
QCoro::Task<PublicationStep> publishReddit(StepInputs& in, ServiceEndpoints endpoints,
                                           std::chrono::milliseconds confirmationLimit);

// The step of a post address Reddit gave: "id" "t3_" and the post id, "url" the address, "at" now.
// Throws SocialRequestError (uncertain) unless the address is https on Reddit's web domain or its
// "www" subdomain, without user, password or port, with "/comments/<id>" in its path.
PublicationStep redditReceipt(const QString& address, const QDateTime& now);

} // namespace quillmere::publishing
