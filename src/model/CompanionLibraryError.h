#pragma once
// The companion library's errors, each with the one sentence the writer sees.

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillmere {

class CompanionLibraryError : public std::exception {
public:
    enum class Code { disabled, invalid, full, macUpdateForIdeaDrafts };

    explicit CompanionLibraryError(Code code);
    Code code() const { return m_code; }
    QString errorDescription() const { return message(m_code); }
    const char* what() const noexcept override { return m_utf8.constData(); }
    static QString message(Code code);

    friend bool operator==(const CompanionLibraryError& a, const CompanionLibraryError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
    QByteArray m_utf8;
};

} // namespace quillmere
