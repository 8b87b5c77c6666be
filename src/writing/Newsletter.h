#pragma once
// The long-form services that use the back end's free-form answers: drafting a whole newsletter
// issue from a direction and chosen sources, stored over the newsletter's title, subtitle and body
// in one transaction; and proposing the writer's personal style from pasted samples, which stores
// nothing.

#include "providers/ContentStudio.h"
#include "settings/PersonalProfile.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

namespace quillmere {
class PlatformServices;
}

namespace quillmere::newsletters {
class NewsletterStatus;
}

namespace quillmere::writing {

using personal_profile::StyleSuggestion;

// Writes the issue and stores it; refused while a newsletter operation of the workspace runs
// (`status`) or when the newsletter changed since the caller read it.
QCoro::Task<WorkspaceRecord> writeNewsletter(const ContentStudio& studio, const newsletters::NewsletterStatus& status,
                                             WorkspaceRecord newsletter, QString brief, QSet<QString> sourceIDs);

// The writer's style as the model reads it from the samples; never stored here.
QCoro::Task<StyleSuggestion> learnWritingStyle(const ContentStudio& studio, QString samples);
// The same, asked of the writing connection the workspace's settings choose; `token` stops it.
QCoro::Task<StyleSuggestion> suggestProfileStyle(Workspace& workspace, PlatformServices& services, QString samples,
                                                 CancellationToken token);

} // namespace quillmere::writing
