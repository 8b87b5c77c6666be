#pragma once
// What the last agent connection test proved. The result holds only while agent access stays on:
// turning access off clears it, and only a new test brings it back. It also carries the connection
// test the pages run, which a test may replace.

#include "base/StatusField.h"
#include "providers/AgentConnectionCheck.h"
#include "providers/WorkspaceAgentConnection.h"

#include <QObject>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::agents {

class AgentStatus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AgentStatus)
public:
    using QObject::QObject;

    QUILLMERE_STATUS_FIELD(std::optional<AgentConnectionCheck::Result>, verifiedAgentConnection, setVerifiedAgentConnection)

    // From now on, clears the result whenever the workspace shows agent access off, as stored.
    void follow(const Workspace& workspace);

    // The agent connection test (empty: the real one).
    ConnectionCheck connectionCheck;

Q_SIGNALS:
    void verifiedAgentConnectionChanged();

private:
    std::optional<AgentConnectionCheck::Result> m_verifiedAgentConnection;
};

} // namespace quillmere::agents
