/*
 * Turns a content plan failure into an exception carrying both a case to branch on and the
 * sentence to show, which the constructor takes from description().
 */
#pragma once
// The errors of content plans, each with its sentence.

#include "base/Error.h"

#include <QString>

namespace quillmere {

class ContentPlanError : public Error {
public:
    // The position is also the number handed to Error: invalid gives 0 and conflict 1, so
    // reordering changes those numbers.
    enum class Case { invalid, conflict };

    explicit ContentPlanError(Case which)
        : Error(description(which), static_cast<int>(which))
        , m_case(which)
    {
    }

    static ContentPlanError invalid() { return ContentPlanError(Case::invalid); }
    static ContentPlanError conflict() { return ContentPlanError(Case::conflict); }

    Case which() const noexcept { return m_case; }
    QString errorDescription() const { return message(); }

    static QString description(Case which)
    {
        switch (which) {
        case Case::invalid: return QStringLiteral("Choose UTF-8 Markdown with up to 100,000 characters.");
        case Case::conflict:
            return QStringLiteral("The saved plan changed. Your draft is kept. Compare the latest saved plan "
                                  "before saving again.");
        }
        // Reached only by a value outside the enum. Without a default label, compilers can warn
        // when a new case has no sentence.
        return {};
    }

private:
    Case m_case;
};

} // namespace quillmere
