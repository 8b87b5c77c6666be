#pragma once
// The routes of the drafts browser and its document editor: editing a post in place, opening the
// X article linked to a post, the library's search, and the way back to the post an article was
// opened from. Plain values: the studio and the previews ask for them, the library's pages carry
// them out (the way back to a post is the writing studio's to carry out).

#include "workspace/WorkspaceRecord.h"

namespace quillmere::library {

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

// The post an X article was opened from, shown again in the writing studio once the article's
// document editor closed.
struct ReturnToPostRoute {
    WorkspaceRecord post{};
};

} // namespace quillmere::library
