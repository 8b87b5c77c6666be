/*
 * Lets GoogleTest print a companion library as its JSON when a comparison fails, and hands tests
 * pointers to its optional capability flags so that they can set them in one loop.
 */
#pragma once
// Shared fixtures of the companion library tests.

#include "model/CompanionLibrary.h"

#include <QList>

#include <ostream>

namespace quillmere {

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// the type it prints.
inline void PrintTo(const CompanionLibrary& library, std::ostream* os) { *os << library.toJson().toStdString(); }

namespace test {

// Every optional capability flag of the document.
inline QList<std::optional<bool>*> capabilityFlags(CompanionLibrary& library)
{
    // The pointers lead into the caller's object and must not outlive it.
    return {&library.supportsScripts,         &library.supportsXArticlePublishing, &library.supportsLinkedInArticles,
            &library.supportsWritingTools,    &library.supportsAgentFeatures,      &library.supportsDraftEdits,
            &library.supportsNewsletterEdits, &library.supportsItemManagement,     &library.supportsXReplyArticles,
            &library.supportsXThreads,        &library.supportsXParagraphs,        &library.supportsRevisionHistory,
            &library.supportsContentPlans,    &library.supportsClaudeIdeaDrafts,   &library.supportsMediaDrafts,
            &library.supportsIdeaImages,      &library.supportsRevisionWithdrawal, &library.supportsQuickXPost};
}

} // namespace test
} // namespace quillmere
