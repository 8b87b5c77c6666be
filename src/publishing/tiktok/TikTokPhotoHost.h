#pragma once
// The temporary home of a local photo that TikTok pulls from a public https address: the
// connection service's media endpoint. The photo goes up as the prepared JPEG under the TikTok
// account's own token, and comes back as an address on the service's host under "/tiktok-media/"
// with the key that deletes it; anything else the service answers is refused. Deleting sends the
// address and key back and never fails: a photo the service keeps is only logged. Both go through
// the transport they are given, so a publisher hosts through its own.

#include "social/SocialTransport.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillmere::publishing {

// A photo placed where TikTok can pull it: its https address and the key that deletes it.
struct HostedPhoto {
    QUrl url;
    QString key;
};

// Where TikTok photos are hosted. `upload` takes the local photo, the SHA-256 it was reviewed with
// (none: not compared) and the TikTok account's access token; `remove` throws when the photo may
// still be there.
struct TikTokPhotoHost {
    std::function<QCoro::Task<HostedPhoto>(QString path, std::optional<QString> expectedHash, QString token)> upload;
    std::function<QCoro::Task<void>(HostedPhoto photo)> remove;
};

// The connection service's media endpoint, reached through `transport`.
TikTokPhotoHost connectionServicePhotoHost(SocialTransport transport);

// Prepares the photo (tikTokPhotoJpeg) and uploads it. Throws WorkspaceError with the photo's or
// the address's sentence, or SocialRequestError (never uncertain) when the upload failed.
QCoro::Task<HostedPhoto> hostTikTokPhoto(SocialTransport transport, QString path, std::optional<QString> expectedHash,
                                         QString token);
// Asks the service to delete the photo; throws SocialRequestError when it did not confirm.
QCoro::Task<void> deleteHostedPhoto(SocialTransport transport, HostedPhoto photo);

} // namespace quillmere::publishing
