#pragma once
// The routes of the drafts browser and its document editor: editing a post in place, opening the
// X article linked to a post, the library's search, a post's private outline, and the way back to
// the post an article was opened from. Plain values: the studio and the previews ask for them, the library's pages carry
// them out (the way back to a post is the writing studio's to carry out).

#include "workspace/WorkspaceRecord.h"

#include <QString>

#include <functional>
#include <optional>

namespace quillmere::library {

// The editor kind of the in-place post editor's recovery copies.
inline constexpr QLatin1StringView postEditorRecoveryEditor{"postEditor"};

// Edits a post in place in the drafts browser; any other record opens where it belongs.
struct EditPostRoute {
    WorkspaceRecord record{};
};

// Opens the X article linked to a post in the document editor, to return to the post afterwards.
struct PostArticleRoute {
    WorkspaceRecord article{};
    WorkspaceRecord post{};
};

// The library page with its search field asked for the focus.
struct SearchDraftsRoute {};

// A post shown in the library with its private outline open, as when a kept outline plan comes back.
struct PostOutlineRoute {
    WorkspaceRecord post{};
};

// The post an X article was opened from, shown again in the writing studio once the article's
// document editor closed.
struct ReturnToPostRoute {
    WorkspaceRecord post{};
};

// What the document editor over the drafts browser is given: the open document, the idea a new
// newsletter is developed from, and the ways it reports back: leaving, whether it holds unsaved
// edits, and its save before the writer leaves (none takes it back; it answers whether leaving may
// go on).
struct DocumentEditorHost {
    WorkspaceRecord document{};
    std::optional<WorkspaceRecord> idea{};
    std::function<void()> close{};
    std::function<void(bool)> dirtyChanged{};
    std::function<void(std::function<bool()>)> saveBeforeLeaving{};
};

} // namespace quillmere::library
