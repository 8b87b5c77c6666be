#pragma once
// The long-form services that use the back end's free-form answers: drafting a whole newsletter
// issue from a direction and chosen sources, stored over the newsletter's title, subtitle and body
// in one transaction; and proposing the writer's personal style from pasted samples, which stores
// nothing.

#include "workspace/WorkspaceRecord.h"
#include "providers/ContentStudio.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

namespace quillmere::newsletters {
class NewsletterStatus;
}

namespace quillmere::writing {

// The suggested writing style: the personal profile's voice, interests and avoid.
struct StyleSuggestion {
    QString voice;
    QString interests;
    QString avoid;
    bool operator==(const StyleSuggestion&) const = default;
};

// Writes the issue and stores it; refused while a newsletter operation of the workspace runs
// (`status`) or when the newsletter changed since the caller read it.
QCoro::Task<WorkspaceRecord> writeNewsletter(const ContentStudio& studio, const newsletters::NewsletterStatus& status,
                                             WorkspaceRecord newsletter, QString brief, QSet<QString> sourceIDs);

// The writer's style as the model reads it from the samples; never stored here.
QCoro::Task<StyleSuggestion> learnWritingStyle(const ContentStudio& studio, QString samples);

} // namespace quillmere::writing
