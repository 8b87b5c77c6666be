#pragma once
// Publishing one reviewed TikTok plan as a direct post: a local video sent in chunks to the upload
// address TikTok hands out, or one photo TikTok pulls from a public https address (a local photo
// is first hosted for that on the connection service). TikTok's publish id goes onto the
// publication record the moment TikTok hands it over; from then on the attempt only ever asks for
// that post's status, so a later attempt on the record never posts again, and every ending but
// TikTok's own "complete" or "failed" leaves the post uncertain. A hosted photo's address and
// delete key are kept on the record too, so the photo is deleted once TikTok's outcome is known,
// by this attempt or a later one. Also here: the creator query that says what TikTok allows the
// account.

#include "publishing/PublishSteps.h"
#include "publishing/tiktok/TikTokPhotoHost.h"
#include "publishing/tiktok/TikTokReview.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace quillmere::publishing {

// Status questions asked about one post per attempt, and the pause between two of them.
inline constexpr int tikTokStatusChecks = 40;
inline constexpr std::chrono::milliseconds tikTokStatusPause{3000};

// What TikTok lets the account post now. Throws TikTok's own sentence, a transport failure, or
// "TikTok did not return publishing options for this account." when no known privacy level came.
QCoro::Task<TikTokCreator> tikTokCreator(const SocialTransport& transport, const ManagedSocialAccount& account);
// Whether a Direct Post of the account may go to everyone now ("PUBLIC_TO_EVERYONE" among the
// creator's privacy levels), asked as tikTokCreator asks and failing as it does.
QCoro::Task<bool> tikTokOffersEveryone(SocialTransport transport, ManagedSocialAccount account);

// The photo at `path` as the JPEG TikTok is given: read whole from a regular file opened once
// (never through a link, never waiting on a FIFO; 1 to 20,000,000 bytes), checked
// against the reviewed hash when there is one, turned upright, at most 1080 pixels on its longer
// side, quality 87, with no metadata of the source. Throws WorkspaceError with one sentence.
QByteArray tikTokPhotoJpeg(const QString& path, const std::optional<QString>& expectedHash);

// Posts the plan; returns the step {"id": publish id, "url": the post's address or "", "at"}. A
// local photo is hosted through `host`, or on the connection service through the step's own
// transport when `host` has no upload.
QCoro::Task<PublicationStep> publishTikTok(StepInputs& in, TikTokPhotoHost host,
                                           std::chrono::milliseconds pause = tikTokStatusPause);

} // namespace quillmere::publishing
