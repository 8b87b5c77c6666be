#pragma once
// The routes of ideas: the saved-idea page of one idea, and the page that carries out one action
// on an idea. Plain values: the record editor asks for the saved-idea page once it saved an idea.

#include "workspace/WorkspaceRecord.h"

#include <QString>

namespace quillmere::ideas {

// What the idea action page is opened for: drafting per platform, feedback on the idea, or its image.
enum class IdeaAction { draft, feedback, image };

struct SavedIdeaRoute {
    static constexpr const char* title = "Post idea";
    WorkspaceRecord idea{};
};

struct IdeaActionRoute {
    static constexpr const char* title = "Idea action";
    WorkspaceRecord idea{};
    IdeaAction action = IdeaAction::draft;
};

} // namespace quillmere::ideas
