#pragma once
// The routes of ideas: the saved-idea page of one idea, and the page that carries out one action
// on an idea. Plain values: the record editor asks for the saved-idea page once it saved an idea.

#include "workspace/WorkspaceRecord.h"

#include <QString>

namespace quillmere::ideas {

struct SavedIdeaRoute {
    static constexpr const char* title = "Saved idea";
    WorkspaceRecord idea{};
};

struct IdeaActionRoute {
    static constexpr const char* title = "Idea action";
    WorkspaceRecord idea{};
    // "draft", "feedback" or "image".
    QString action{};
};

} // namespace quillmere::ideas
