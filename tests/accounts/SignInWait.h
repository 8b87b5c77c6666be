#pragma once
// One sign-in wait driven in the background, as the connect flow would await it: it keeps the
// address the wait returned, or the sentence it failed with ("cancelled" for SignInCancelled).

#include "accounts/oauth/SignInValues.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace quillmere::test {

struct SignInWait {
    std::optional<QString> result;
    QString error;
    bool done = false;

    void start(QCoro::Task<QString> wait)
    {
        result.reset();
        error.clear();
        done = false;
        m_task = run(std::move(wait));
    }
    bool finished() { return waitUntil([this] { return done; }); }

private:
    QCoro::Task<void> run(QCoro::Task<QString> wait)
    {
        try {
            result = co_await std::move(wait);
        } catch (const SignInCancelled&) {
            error = QStringLiteral("cancelled");
        } catch (const std::exception& failure) {
            error = errorDescription(failure);
        }
        done = true;
    }
    QCoro::Task<void> m_task;
};

} // namespace quillmere::test
