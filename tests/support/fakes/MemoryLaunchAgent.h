#pragma once
// The daily backup's helper in memory: a status the test sets, registration and removal that only
// change it (or fail with a sentence the test gives), and the calls made, in order.

#include "base/Error.h"
#include "platform/launch/LaunchAgent.h"

#include <QStringList>

namespace quillmere::test {

class MemoryLaunchAgent final : public LaunchAgent {
public:
    LaunchAgentStatus state = LaunchAgentStatus::notRegistered;
    std::optional<QString> version = QStringLiteral("program:units");
    // When set, registering and removing fail with it.
    std::optional<QString> failure;
    QStringList calls;

    QCoro::Task<LaunchAgentStatus> status() override
    {
        calls << QStringLiteral("status");
        co_return state;
    }
    QCoro::Task<void> registerAgent() override
    {
        calls << QStringLiteral("register");
        if (failure)
            throw Error(*failure);
        state = LaunchAgentStatus::enabled;
        co_return;
    }
    QCoro::Task<void> unregisterAgent() override
    {
        calls << QStringLiteral("unregister");
        if (failure)
            throw Error(*failure);
        state = LaunchAgentStatus::notRegistered;
        co_return;
    }
    std::optional<QString> registrationVersion() override { return version; }
};

} // namespace quillmere::test
