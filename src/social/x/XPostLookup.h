#pragma once
// Reading one X post through the X API post lookup: its full text (the long-post text when it has
// one) and its author's handle, for the draft studio's reply target and the agent server's network
// tool. The link must be an accepted X post link; the token is the writer's X bearer token or
// connected account's. A refused or failed exchange is the transport's SocialRequestError, never
// uncertain; the other failures are WorkspaceErrors.

#include "base/CancellationToken.h"
#include "social/x/XClient.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::social {

struct XPost {
    QString text;   // at most its first 12,500 characters
    QString author; // the handle without "@", or empty
    QString url;    // the canonical post address
    bool operator==(const XPost&) const = default;
};

// The token for reading X: the saved bearer token, else the connected X account's; none when
// neither exists. Its own failure passes on.
using XReadToken = std::function<QCoro::Task<std::optional<QString>>()>;

QCoro::Task<XPost> fetchXPost(QString link, social::XClient x, XReadToken readToken, CancellationToken cancellation = {});

} // namespace quillmere::social
