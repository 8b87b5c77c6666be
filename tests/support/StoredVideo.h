#pragma once
// A video stored as the studio stores an attached one, for the tests that publish it: patterned
// bytes written as videos/<sha256>.mp4 in the workspace folder, and the fields of the
// "local-video" record that describes it.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

namespace quillmere::test {

struct StoredVideo {
    QByteArray bytes;
    QString hash;
    QString path;
    // The record's fields: a 30-second MP4 named "Harbour.mp4".
    QJsonObject fields;
};

inline StoredVideo storeVideo(const QString& workspaceFolder, qsizetype size)
{
    StoredVideo video;
    video.bytes.resize(size);
    for (qsizetype i = 0; i < size; ++i)
        video.bytes[i] = char(i * 31 + i / 257);
    video.hash = QString::fromLatin1(QCryptographicHash::hash(video.bytes, QCryptographicHash::Sha256).toHex());
    const QString videos = QDir(workspaceFolder).filePath(QStringLiteral("videos"));
    EXPECT_TRUE(QDir().mkpath(videos));
    video.path = videos + QStringLiteral("/") + video.hash + QStringLiteral(".mp4");
    QFile file(video.path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(video.bytes) == video.bytes.size());
    video.fields = {{QStringLiteral("name"), QStringLiteral("Harbour.mp4")}, {QStringLiteral("path"), video.path},
                    {QStringLiteral("size"), video.bytes.size()},        {QStringLiteral("hash"), video.hash},
                    {QStringLiteral("type"), QStringLiteral("video/mp4")}, {QStringLiteral("duration"), 30}};
    return video;
}

} // namespace quillmere::test
