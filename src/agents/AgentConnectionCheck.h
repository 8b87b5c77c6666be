#pragma once
// The agent connection test and its outcome.

namespace quillmere::AgentConnectionCheck {

// What a successful test saw: the number of tools listed and projects returned.
struct Result {
    int toolCount = 0;
    int projectCount = 0;

    bool operator==(const Result&) const = default;
};

} // namespace quillmere::AgentConnectionCheck
