#pragma once
// The text of a post idea as a writer sees it: a title and a body, compared by value.

#include <QString>

namespace quillmere {

struct PostIdeaText {
    QString title;
    QString body;

    // Both parts are empty.
    bool isEmpty() const { return title.isEmpty() && body.isEmpty(); }
    bool operator==(const PostIdeaText&) const = default;
};

} // namespace quillmere
