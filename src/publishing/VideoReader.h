#pragma once
// Reading a checked post video for an upload: strictly in order from the first byte, one piece at a
// time, hashing what it hands out, so that after the last piece it can prove the uploaded bytes are
// exactly the attached file (same size, same SHA-256, nothing after them). The file is opened once,
// without following a link or waiting on a FIFO, and must be a regular file.

#include "publishing/PostVideo.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace quillmere {

class VideoReader {
public:
    // Throws WorkspaceError "The attached video is missing or has changed. Attach it again before
    // publishing." when the file cannot be opened as a regular file.
    explicit VideoReader(PostVideo video);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    const PostVideo& video() const { return m_video; }
    // Bytes handed out so far.
    qint64 size() const { return m_size; }
    // The open file, for a look at its attributes (fstat); its bytes are read only through read().
    int descriptor() const { return m_fd; }

    // Exactly the next `count` bytes. Throws WorkspaceError "The video changed during upload. Attach
    // it again before publishing." when fewer remain, and a WorkspaceError when the file cannot be read.
    QByteArray read(qint64 count);
    // After the last read: throws the changed-during-upload sentence unless the bytes read match the
    // checked size and hash and the file has nothing more.
    void verify();

private:
    PostVideo m_video;
    int m_fd = -1;
    QCryptographicHash m_digest{QCryptographicHash::Sha256};
    qint64 m_size = 0;
};

} // namespace quillmere
