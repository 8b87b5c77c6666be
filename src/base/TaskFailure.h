#pragma once
// Awaits a task for a view that shows what went wrong rather than passing it on: the one sentence
// of the task's failure, or none when it succeeded.

#include "base/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace quillmere {

template <typename T>
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<T> task)
{
    std::optional<QString> failure;
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    co_return failure;
}

} // namespace quillmere
