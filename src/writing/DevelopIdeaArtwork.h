#pragma once
// The idea's image refitted for a draft of one platform: filled and centred into the platform's
// draft size (X 1600 x 900, Instagram 1080 x 1350, TikTok 1080 x 1920, others 1080 x 1080) and
// encoded as JPEG.

#include <QByteArray>
#include <QString>

namespace quillmere::writing {

// Throws "The idea image couldn’t be opened. Replace it before drafting." when the file cannot be
// read, "The idea image couldn’t be formatted for this draft." when it cannot be encoded.
QByteArray ideaDraftImage(const QString& path, const QString& platform);

} // namespace quillmere::writing
