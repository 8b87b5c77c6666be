#pragma once
// The one idea refresh every caller starts (the post ideas page, the automatic refill and the
// agent tool refresh_ideas): the project's stale platform research is renewed first, then the
// content studio fills the queue from what the project holds, and the research step's warnings
// come back in front of its own.

#include "ideas/IdeaQueue.h"
#include "research/ResearchRefill.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace quillmere {
class HttpClient;
class SecretStore;
class WallClock;
}

namespace quillmere::ideas {

// What the research step reaches for the studio's refresh: the keyring, the saved X connection in
// it, and the discovery run over the studio, the HTTP client and the keyring.
research::RefillServices researchServices(const ContentStudio& studio, SecretStore& secrets, HttpClient& http,
                                          std::shared_ptr<const WallClock> clock);

// With `withResearch`, renews the project's stale research (research::renewResearch), then asks
// ideas::refresh with the warnings it collected; without, asks it at once with none. Throws what
// either throws: a cancellation before a platform's research, a failed re-read in automatic mode,
// or the refresh's own failure.
QCoro::Task<RefreshResult> refreshWithResearch(const ContentStudio& studio, QString projectID, bool withResearch,
                                               bool automatic, research::RefillServices services);

} // namespace quillmere::ideas
