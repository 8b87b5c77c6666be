#pragma once
// The result banner of a post: which draft, and what happened.

#include <QString>

namespace quillmere {

struct PostResultNotice {
    QString draftID;
    QString message;

    bool operator==(const PostResultNotice&) const = default;
};

} // namespace quillmere
