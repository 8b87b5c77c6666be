#pragma once
// The general error of the store: one complete sentence for the writer.

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillmere {

class WorkspaceError : public std::exception {
public:
    explicit WorkspaceError(QString description)
        : m_description(std::move(description)), m_utf8(m_description.toUtf8())
    {
    }

    const QString& errorDescription() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// The sentence to show for any failure: every error of this program carries its sentence in
// what() as UTF-8.
inline QString errorDescription(const std::exception& error)
{
    if (auto workspace = dynamic_cast<const WorkspaceError*>(&error))
        return workspace->errorDescription();
    return QString::fromUtf8(error.what());
}

} // namespace quillmere
