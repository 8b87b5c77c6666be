#pragma once
// Our own reader of a WebM file's metadata, so a file of several gigabytes or a damaged one is
// never handed whole to a general container reader. It walks the EBML elements it needs (the
// header, the Segment's Info, Tracks and first Clusters) by reading each element's header at its
// offset and stepping over the rest: every read is bounded (12 bytes of header, 64 of text, 8 of
// number, 12 of a block's head), every declared size is checked against the element around it,
// every walk stops after a fixed number of elements, and it never descends further than the
// track's Video element, whatever the file nests. Frame data is never read.

#include "platform/video/VideoProbe.h"

#include <QString>

namespace quillmere::video {

// Blocking; callable from any thread. The metadata of the first enabled VP8, VP9 or AV1 video
// track. The frame rate is the track's default frame duration when it declares one; otherwise it
// is estimated from the timestamps of the track's first blocks, and 0 (unknown) when they give
// none. Throws VideoError: "This file couldn’t be read as a WebM video." for any structural fault
// or a file that cannot be opened or read, "Choose a WebM export with a known duration." when the
// Info has no Duration, "Choose a playable video of up to ten minutes." for a duration of 0 or over
// 600 s, "Video width and height must each be between 360 and 4,096 pixels." for a frame size
// outside that.
VideoMetadata readWebMMetadata(const QString& path);

} // namespace quillmere::video
