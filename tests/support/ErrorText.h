#pragma once
// The sentence an action fails with; empty when it succeeds.

#include "workspace/WorkspaceError.h"

#include <functional>

namespace quillmere::test {

inline QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
    return {};
}

} // namespace quillmere::test
