#pragma once
// The companion library's errors, each with the one sentence the writer sees.

#include "base/Error.h"

#include <QString>

namespace quillmere {

class CompanionLibraryError : public Error {
public:
    enum class Code { disabled, invalid, full, macUpdateForIdeaDrafts };

    explicit CompanionLibraryError(Code code);
    Code code() const { return m_code; }
    QString errorDescription() const { return message(); }
    using Error::message;
    static QString message(Code code);

    friend bool operator==(const CompanionLibraryError& a, const CompanionLibraryError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

} // namespace quillmere
