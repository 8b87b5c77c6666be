#pragma once
// Waiting for Reddit to confirm an image post. Reddit answers an image submission with a WebSocket
// address instead of the post's address; once it has processed the image it sends a message
// carrying the post's address there, or one saying the post failed. The wait is bounded, follows
// no redirect, takes messages of a limited size, and always closes the socket it opened.

#include "platform/http/ServiceEndpoints.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

namespace quillmere::social {

// Reddit's media WebSocket hosts all end with this.
inline constexpr const char* redditConfirmationHostSuffix = ".wss.redditmedia.com";
// The longest wait for the confirming message, and the largest message taken.
inline constexpr std::chrono::milliseconds redditConfirmationLimit{45000};
inline constexpr qint64 redditConfirmationMessageBytes = 100000;

// The post address ("payload"."redirect") that Reddit sends to `address`. Throws SocialRequestError
// (uncertain) for an unexpected address (before connecting), a closed, failed or silent socket, or
// an unreadable message; WorkspaceError when Reddit reports the post failed. A host in `endpoints`
// is connected to its loopback target instead, with the real address kept for every check.
QCoro::Task<QString> redditImageConfirmation(QString address, ServiceEndpoints endpoints,
                                             std::chrono::milliseconds limit = redditConfirmationLimit);

} // namespace quillmere::social
