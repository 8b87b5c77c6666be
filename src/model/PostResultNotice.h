#pragma once
// The result banner of a post: which draft, and what happened.

#include <QString>

namespace quillmere {

struct PostResultNotice {
    QString draftID;
    QString message;
    // Whether it went out; a post or newsletter queued for its slot has not yet.
    bool wentOut = true;

    bool operator==(const PostResultNotice&) const = default;
};

} // namespace quillmere
