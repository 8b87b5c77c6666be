#pragma once
// Reading one X post through the X API post lookup: its full text (the long-post text when it has
// one) and its author's handle, for the draft studio's reply target and the agent server's network
// tool. The link must be an accepted X post link; the token is the writer's X bearer token or
// connected account's.

#include "base/CancellationToken.h"
#include "workspace/WorkspaceError.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {
class HttpClient;
}

namespace quillmere::writing {

// A refused or failed exchange with the social service: the sentence, the HTTP status and the
// provider's error code when there was an answer. A lookup is never uncertain.
class XPostLookupError : public WorkspaceError {
public:
    XPostLookupError(QString description, std::optional<int> statusCode = std::nullopt,
                     std::optional<QString> providerCode = std::nullopt)
        : WorkspaceError(std::move(description)), m_statusCode(statusCode), m_providerCode(std::move(providerCode))
    {
    }
    std::optional<int> statusCode() const { return m_statusCode; }
    const std::optional<QString>& providerCode() const { return m_providerCode; }
    bool uncertain() const { return false; }

private:
    std::optional<int> m_statusCode;
    std::optional<QString> m_providerCode;
};

struct XPost {
    QString text;   // at most its first 12,500 characters
    QString author; // the handle without "@", or empty
    QString url;    // the canonical post address
    bool operator==(const XPost&) const = default;
};

// The token for reading X: the saved bearer token, else the connected X account's; none when
// neither exists. Its own failure passes on.
using XReadToken = std::function<QCoro::Task<std::optional<QString>>()>;

QCoro::Task<XPost> fetchXPost(QString link, HttpClient& client, XReadToken readToken, CancellationToken cancellation = {});

} // namespace quillmere::writing
