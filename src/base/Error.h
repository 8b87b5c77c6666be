#pragma once
// The one base of every error this program throws: a complete sentence for the writer, the same
// sentence as UTF-8 in what(), and, where the failing layer has one, a numeric code.

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace quillmere {

class Error : public std::exception {
public:
    explicit Error(QString message, std::optional<int> code = std::nullopt)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
        , m_code(code)
    {
    }

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }
    // The failing layer's own code (a keyring status, an enumerator), when it has one.
    std::optional<int> errorCode() const noexcept { return m_code; }

private:
    QString m_message;
    QByteArray m_utf8;
    std::optional<int> m_code;
};

// The sentence to show for any failure: every error of this program carries its sentence, and
// anything else its what() as UTF-8.
inline QString errorDescription(const std::exception& error)
{
    if (auto ours = dynamic_cast<const Error*>(&error))
        return ours->message();
    return QString::fromUtf8(error.what());
}

// The sentence of a caught failure; `otherwise` for one that is no std::exception.
inline QString errorDescription(const std::exception_ptr& failure, const QString& otherwise)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return errorDescription(error);
    } catch (...) {
    }
    return otherwise;
}

} // namespace quillmere
