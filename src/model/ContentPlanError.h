#pragma once
// The errors of content plans, each with its sentence.

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillmere {

class ContentPlanError : public std::exception {
public:
    enum class Case { invalid, conflict };

    explicit ContentPlanError(Case which)
        : m_case(which), m_message(description(which).toUtf8())
    {
    }

    static ContentPlanError invalid() { return ContentPlanError(Case::invalid); }
    static ContentPlanError conflict() { return ContentPlanError(Case::conflict); }

    Case which() const noexcept { return m_case; }
    QString errorDescription() const { return QString::fromUtf8(m_message); }
    const char* what() const noexcept override { return m_message.constData(); }

    static QString description(Case which)
    {
        switch (which) {
        case Case::invalid: return QStringLiteral("Choose UTF-8 Markdown with up to 100,000 characters.");
        case Case::conflict:
            return QStringLiteral("The saved plan changed. Your draft is kept. Compare the latest saved plan "
                                  "before saving again.");
        }
        return {};
    }

private:
    Case m_case;
    QByteArray m_message;
};

} // namespace quillmere
