#pragma once
// What the writing studio keeps between page switches: the draft it shows. It opens post drafts,
// carries out the studio's sidebar row (the draft it holds, or a new idea when it holds none) and
// the way back to a post from its X article, and starts afresh when the writer chooses a project.

#include "pages/PageState.h"
#include "workspace/WorkspaceRecord.h"

#include <optional>

namespace quillmere {

class Navigator;
class PageRegistry;

namespace editors {

// The studio's sidebar row: the draft the studio holds, or a new idea when it holds none.
struct StudioRoute {};

class StudioState final : public PageState {
    Q_OBJECT
public:
    explicit StudioState(Navigator& navigator);
    static void registerIn(PageRegistry& registry);

    // The draft the studio page shows, when there is one.
    const std::optional<WorkspaceRecord>& draft() const { return m_draft; }
    // Shows a draft in the studio.
    void show(const WorkspaceRecord& draft);

    void projectChosen() override;

private:
    Navigator& m_navigator;
    std::optional<WorkspaceRecord> m_draft;
};

} // namespace editors
} // namespace quillmere
