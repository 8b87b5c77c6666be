/*
 * Exercises how a workspace takes in, names and finds its pictures, working against a real folder
 * on disk. A test typically writes a source file under the fixture's folder, hands it to the media
 * functions, then inspects the returned name and what landed in the images folder. Refusals are
 * compared by their exact message through errorOf, so the wording is part of what is tested. The
 * last two tests work on records instead: one turns stored names into paths, the other saves
 * uploads repeatedly under one key.
 */
#include "support/WorkspaceFixture.h"
#include "media/WorkspaceMedia.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <csignal>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

// Source pictures go under picked and results are looked for under images, so a file found in
// images was put there by the media code, not by a test.
class Media : public test::WorkspaceFixture {
protected:
    // The extension in the name and the encoded format are independent, so a caller can make a
    // file whose name disagrees with its bytes. The path is returned even if saving failed,
    // because EXPECT only records the failure.
    QString image(const QString& name, const char* format = "PNG")
    {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString path = folder.file("picked/" + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(picture.save(path, format));
        return path;
    }
    // Only computes the path and creates nothing, so the folder's existence and mode are the media
    // code's doing.
    QString imagesFolder() const { return QDir(folder.path()).filePath("images"); }
};

} // namespace

TEST_F(Media, AttachedImagesAreCopiedUnderFreshNamesInAPrivateFolder)
{
    // The upper-case extension of the picked file comes back in lower case, while the rest of the
    // picked name is not asserted.
    const QJsonObject attached = media::attachImage(*workspace, image("Photo.JPG", "JPEG"));
    const QString name = attached.value("file").toString();
    EXPECT_TRUE(name.endsWith(".jpg"));
    EXPECT_EQ(attached.value("origin"), "Attached");
    EXPECT_TRUE(QFile::exists(imagesFolder() + "/" + name));
    EXPECT_EQ(QFileInfo(imagesFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());
    // An accepted .jpeg extension is kept as it is, not shortened to .jpg.
    EXPECT_TRUE(media::attachImage(*workspace, image("photo.jpeg", "JPEG")).value("file").toString().endsWith(".jpeg"));
}

TEST_F(Media, AttachingRefusesWhatIsNotAnAcceptedImageFile)
{
    const QString invalid = "Choose a valid local image of up to 30 MB.";
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff,
                                        0xff, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    QFile animation(folder.file("anim.gif"));
    ASSERT_TRUE(animation.open(QIODevice::WriteOnly));
    animation.write(reinterpret_cast<const char*>(gif), sizeof gif);
    animation.close();
    // An image of an unaccepted format gets its own message; the other refusals below share the
    // general one.
    EXPECT_EQ(errorOf([&] { media::attachImage(*workspace, animation.fileName()); }), "Choose a PNG, JPEG or WebP image.");
    QFile text(folder.file("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    EXPECT_EQ(errorOf([&] { media::attachImage(*workspace, text.fileName()); }), invalid);
    QFile empty(folder.file("empty.png"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(errorOf([&] { media::attachImage(*workspace, empty.fileName()); }), invalid);
    // The link points at a sound PNG, so the refusal can only come from its being a link.
    ASSERT_TRUE(QFile::link(image("real.png"), folder.file("link.png")));
    EXPECT_EQ(errorOf([&] { media::attachImage(*workspace, folder.file("link.png")); }), invalid);
    // A pipe with nobody writing is refused at once rather than waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file("pipe.png")).constData(), 0600), 0);
    EXPECT_EQ(errorOf([&] { media::attachImage(*workspace, folder.file("pipe.png")); }), invalid);
    // None of the refusals above may leave a file behind. This also holds if the folder was never
    // created.
    EXPECT_TRUE(QDir(imagesFolder()).isEmpty());

    // A file that cannot even be looked at is reported as the system sees it.
    EXPECT_EQ(errorOf([&] { media::attachImage(*workspace, folder.file("gone.png")); }),
              "Couldn’t read " + folder.file("gone.png") + ": No such file or directory.");
}

TEST_F(Media, AttachedImagesAreJudgedByTheirBytesAndNamedAfterThem)
{
    // If the format has no encoder the result stays empty, which the loop below catches before
    // using the bytes.
    const auto encoded = [](const char* format) {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(picture.save(&buffer, format)) << format;
        return bytes;
    };
    const QByteArray png = encoded("PNG");
    const QString unsupported = "Choose a PNG, JPEG or WebP image.";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString stored; // the stored copy's extension, or empty when refused
        QString error;
    };
    // The extension survives when it fits the bytes, so JPEG data named photo.jpeg stays jpeg.
    // Otherwise it follows the bytes: JPEG data named photo.png is stored as jpg.
    const std::vector<Case> cases = {
        // A drawing is text, whatever its name says.
        {"drawing.png",
         "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4'/></svg>", {},
         "Choose a valid local image of up to 30 MB."},
        {"bitmap.jpg", encoded("BMP"), {}, unsupported},
        {"moving.webp", QByteArray::fromHex("47494638396101000100800000000000ffffff2c00000000010001000002024401003b"), {},
         unsupported},
        {"picture.jpg", png, "png", {}},
        {"photo.png", encoded("JPEG"), "jpg", {}},
        {"photo.jpeg", encoded("JPEG"), "jpeg", {}},
        {"modern.webp", encoded("WEBP"), "webp", {}},
        {"modern.PNG", encoded("WEBP"), "webp", {}},
        {"cut.png", png.left(png.size() - 20), {}, "Choose a valid local image of up to 30 MB."},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ASSERT_FALSE(item.bytes.isEmpty());
        const QString path = folder.file(QString("picked/") + item.name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(item.bytes);
        file.close();
        // Earlier accepted cases leave their copies in the same folder, so a refusal is checked by
        // an unchanged count, not by an empty folder.
        const int before = QDir(imagesFolder()).entryList(QDir::Files).size();
        QString stored;
        // When attaching throws, the assignment never happens and stored stays empty. Accepted
        // cases expect an empty error.
        const QString error = errorOf([&] { stored = media::attachImage(*workspace, path).value("file").toString(); });
        EXPECT_EQ(error, item.error);
        if (item.stored.isEmpty()) {
            EXPECT_EQ(QDir(imagesFolder()).entryList(QDir::Files).size(), before) << "nothing is stored";
            continue;
        }
        EXPECT_EQ(QFileInfo(stored).suffix(), item.stored);
        // The stored name tells an image reader the truth about the bytes.
        QImageReader reader(imagesFolder() + "/" + stored);
        // With this off the reader takes the extension into account instead of ignoring it, so the
        // stored name has a part in choosing the decoder.
        reader.setDecideFormatFromContent(false);
        EXPECT_FALSE(reader.read().isNull()) << reader.errorString().toStdString();
    }
}

TEST_F(Media, TheSizeLimitIsThirtyMillionBytesInclusive)
{
    const QString path = image("padded.png");
    QFile padded(path);
    // Growing the file pads it with zeros after the end of the PNG data, so it still decodes and
    // only its size is in question. The limit is decimal: 30,000,000 bytes pass and one more is
    // refused.
    ASSERT_TRUE(padded.resize(30'000'000));
    EXPECT_FALSE(media::attachImage(*workspace, path).value("file").toString().isEmpty());
    ASSERT_TRUE(padded.resize(30'000'001));
    EXPECT_EQ(errorOf([&] { media::attachImage(*workspace, path); }), "Choose a valid local image of up to 30 MB.");
}

TEST_F(Media, AFailedCopyReportsTheSystemsReasonAndLeavesNoFile)
{
    const QString picked = image("big.png");
    // A single letter is accepted as a generated image, so this function does not check that the
    // bytes decode. This file is also the one counted at the end.
    media::writeGeneratedImage(*workspace, "x", "png"); // the folder exists before writes are capped
    // Writes past a few bytes fail the way a full disk would, even for root.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Ignoring it before the limit drops makes the
    // write fail with an error that can be reported.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    capped.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    const QString attachError = errorOf([&] { media::attachImage(*workspace, picked); });
    // The 64 bytes exceed the cap of 8, whereas the single byte written earlier would have fitted.
    // Both errors are kept in strings so that the expectations run with the limit lifted.
    const QString generatedError = errorOf([&] { media::writeGeneratedImage(*workspace, QByteArray(64, 'x'), "png"); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(attachError, "Couldn’t copy the image into the workspace: File too large.");
    EXPECT_EQ(generatedError, "Couldn’t save the generated image: File too large.");
    // Hidden files are counted too, so a leftover temporary file with a dot name would show up as
    // a second entry.
    EXPECT_EQ(QDir(imagesFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(Media, TheImagesFolderAndItsMissingParentsAreCreatedPrivate)
{
    // The workspace folder itself went missing while open: both come back owner-only.
    ASSERT_TRUE(QDir(folder.path()).removeRecursively());
    media::writeGeneratedImage(*workspace, "bytes", "png");
    for (const QString& path : {folder.path(), imagesFolder()}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // The mask drops the file type bits and leaves the nine permission bits, so 0700 means
        // nothing at all for group and others.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path.toStdString();
    }
}

TEST_F(Media, StoredImagesAndTheirFolderAreOwnerOnlyWhateverTheUmask)
{
    const QString picked = image("open.png");
    QString attached, generated;
    {
        // A umask of 0 removes no permission bits, so owner-only modes must come from the media
        // code itself. The block ends the scope before the modes are checked.
        const test::ScopedUmask open(0);
        attached = media::attachImage(*workspace, picked).value("file").toString();
        generated = media::writeGeneratedImage(*workspace, "bytes", "png");
    }
    EXPECT_EQ(test::modeOf(imagesFolder()), 0700u);
    EXPECT_EQ(test::modeOf(imagesFolder() + "/" + attached), 0600u);
    EXPECT_EQ(test::modeOf(imagesFolder() + "/" + generated), 0600u);
}

TEST_F(Media, TheAttachedCopyHoldsTheCheckedBytes)
{
    const QString picked = image("exact.png");
    QFile original(picked);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QString name = media::attachImage(*workspace, picked).value("file").toString();
    QFile copy(imagesFolder() + "/" + name);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Equality of the whole content shows that the picture is copied as it is and not encoded
    // again.
    EXPECT_EQ(copy.readAll(), original.readAll());
}

TEST_F(Media, GeneratedImagesNeedALowerCaseKnownExtension)
{
    const QString name = media::writeGeneratedImage(*workspace, "bytes", "png");
    QFile written(imagesFolder() + "/" + name);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "bytes");
    // Upper case is refused here, not lowered as it is for a picked file such as Photo.JPG.
    EXPECT_EQ(errorOf([&] { media::writeGeneratedImage(*workspace, "bytes", "PNG"); }), "The generated image format is unsupported.");
}

TEST_F(Media, LookupsResolveOnlyStoredNamesInsideTheImagesFolder)
{
    // No file of this name is created in the test, so the lookups below judge the form of the name
    // and not whether the file exists.
    const QString good = "0f8fad5b-d9cb-469f-a165-70867728950e.png";
    WorkspaceRecord record = WorkspaceRecord::newRecord("newsletter", projectID, QDateTime::currentDateTimeUtc());
    record.fields.insert("coverImage", QJsonObject{{"file", good}});
    EXPECT_EQ(media::imageURL(*workspace, record), imagesFolder() + "/" + good);

    // An image entry that does not resolve hides the cover image.
    record.fields.insert("image", QJsonObject{{"file", "../workspace.sqlite"}});
    EXPECT_FALSE(media::imageURL(*workspace, record));
    // The same name in upper case does not resolve, so stored names are matched in lower case
    // only.
    record.fields.insert("image", QJsonObject{{"file", good.toUpper()}});
    EXPECT_FALSE(media::imageURL(*workspace, record));

    WorkspaceRecord xDraft = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    xDraft.fields.insert("video", QJsonObject{{"id", "v"}});
    xDraft.fields.insert("videoThumbnail", QJsonObject{{"file", good}});
    // The same thumbnail stays hidden until the platform is set to linkedin below.
    EXPECT_FALSE(media::videoThumbnailURL(*workspace, xDraft));
    xDraft.setText("platform", "linkedin");
    EXPECT_EQ(media::videoThumbnailURL(*workspace, xDraft), imagesFolder() + "/" + good);

    // A video post without its video record has no media, even with an image.
    xDraft.setText("format", "video");
    xDraft.fields.insert("image", QJsonObject{{"file", good}});
    EXPECT_FALSE(media::mediaURL(*workspace, xDraft));
}

TEST_F(Media, OneR2RecordPerObjectWithTheLatestUpload)
{
    const R2Configuration config{"account", "bucket", "default"};
    media::saveR2Media(*workspace, {"key/a.png", "image/png", 10, "a.png"}, config);
    // This is a copy taken before the second save, so the comparisons below see the earlier
    // values.
    const WorkspaceRecord first = ofKind("r2-object").first();
    media::saveR2Media(*workspace, {"key/a.png", "image/webp", 20, "b.webp"}, config);
    ASSERT_EQ(ofKind("r2-object").size(), 1);
    const WorkspaceRecord second = ofKind("r2-object").first();
    EXPECT_EQ(second.id(), first.id());
    EXPECT_EQ(second["type"], "image/webp");
    EXPECT_EQ(second.fields.value("size").toInteger(), 20);
    // Two quick saves may carry the same timestamp, so equal times are allowed.
    EXPECT_GE(second["uploadedAt"], first["uploadedAt"]);
    // Only the last configuration value differs, and that is enough for a second record under the
    // same key.
    media::saveR2Media(*workspace, {"key/a.png", "image/png", 10, "a.png"}, {"account", "bucket", "eu"});
    EXPECT_EQ(ofKind("r2-object").size(), 2);
}
