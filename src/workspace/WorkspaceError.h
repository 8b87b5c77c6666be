#pragma once
// The general error of the store: one complete sentence for the writer.

#include "base/Error.h"

#include <QString>

namespace quillmere {

class WorkspaceError : public Error {
public:
    explicit WorkspaceError(QString description)
        : Error(std::move(description))
    {
    }

    const QString& errorDescription() const noexcept { return message(); }
};

} // namespace quillmere
