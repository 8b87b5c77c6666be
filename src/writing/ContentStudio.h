#pragma once
// The single entry for AI writing, built per use around the workspace.

namespace quillmere {

class Workspace;

class ContentStudio {
public:
    // `fromAgent` false marks a request of the writer, not of the agent server. The model is chosen
    // from the workspace settings when the pipeline is used.
    ContentStudio(Workspace& workspace, bool fromAgent)
        : m_workspace(workspace)
        , m_fromAgent(fromAgent)
    {
    }

    Workspace& workspace() const { return m_workspace; }
    bool fromAgent() const { return m_fromAgent; }

private:
    Workspace& m_workspace;
    bool m_fromAgent;
};

} // namespace quillmere
