#pragma once
// Applying the phone's ordinary library changes to the workspace. Each change runs in one
// immediate workspace transaction that starts by re-reading the workspace, so every check that
// compares with what the phone saw sees the newest records. A change takes effect (its id is
// remembered, so it never takes effect twice), is refused with one sentence for the phone and
// changes nothing, or cannot be carried through and throws (rolled back, left queued).

#include "companion/LibraryServices.h"
#include "model/CompanionLibrary.h"

#include <QLatin1StringView>

namespace quillmere {
class Workspace;
}

namespace quillmere::companion {

// Settings of the library side.
inline constexpr QLatin1StringView libraryAppliedKey{"companionLibraryApplied"};
inline constexpr QLatin1StringView newsletterRevisionsKey{"companionNewsletterRevisions"};
inline constexpr QLatin1StringView libraryDeletedIDsKey{"libraryDeletedIDs"};
// How many applied change ids are remembered, oldest dropped first.
inline constexpr qsizetype appliedChangeLimit = 160;

// The change id as records and settings carry it: the UUID in lower case.
QString changeIDText(const QUuid& id);

// Whether the change is one of the four requests (quick X post, idea image, media draft, idea
// drafts) rather than an ordinary change.
bool isLibraryRequest(const CompanionLibrary::Change& change);
// Whether the change needs a writing agent: a revision request or an X draft to write.
bool isWritingChange(const CompanionLibrary::Change& change);

// Applies one ordinary change, with no transaction open, and returns its answer; throws when the
// change cannot be carried through (no database, a storage failure).
CompanionLibrary::Result applyCompanionLibraryChange(Workspace& workspace, const CompanionLibrary::Change& change,
                                                     const LibraryServices& services);

} // namespace quillmere::companion
