/*
 * Gives drafts and ideas an image, either made by the model or read from a file, and takes an
 * idea's image off again. Generating checks the record before any model call and again inside the
 * save, because it may change while the picture is made. A picture's file is written within the
 * save, after that second check, and its name goes into a variable shared with a wrapper that
 * deletes the file if a later step throws. Idea images from both sources pass through one helper,
 * which also records answered requests.
 */
#include "writing/StudioImages.h"

#include "base/Json.h"
#include "media/WorkspaceMedia.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "providers/ContentStudio.h"

#include <QFile>
#include <QJsonArray>

#include <functional>

namespace quillmere::writing {

namespace {

const QString staleIdea = QStringLiteral("Open the latest version of the idea before changing its image.");
// Applies to the prompt alone, in UTF-16 units; the profile's style lines are added afterwards and
// do not count.
constexpr int promptLimit = 4000;

template <typename E> bool isOneOf(std::optional<E> value, std::initializer_list<E> allowed)
{
    // A missing value is never allowed, so a draft whose format or platform is not recognised is
    // refused by makeImage.
    return value && std::find(allowed.begin(), allowed.end(), *value) != allowed.end();
}

// The stored draft when it is still this version and not on its way out.
std::optional<WorkspaceRecord> currentImageDraft(const Workspace& workspace, const WorkspaceRecord& draft)
{
    const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::draft, draft.id());
    // The update time serves as the version: if it differs from the caller's copy, the draft was
    // saved in between and the caller's view is out of date.
    if (stored && (*stored)[RecordField::updatedAt] == draft[RecordField::updatedAt]
        && !mayAlreadyBeOut(stored->scheduleState()))
        return stored;
    return std::nullopt;
}

// The stored idea when it is still this version and open.
WorkspaceRecord currentImageIdea(const Workspace& workspace, const WorkspaceRecord& idea)
{
    const std::optional<WorkspaceRecord> stored = listedRecordWithID(workspace, idea.id());
    // Unlike the draft check, this throws instead of returning nothing, so callers can use the
    // result directly.
    if (!stored || stored->kind != RecordKind::idea || stored->ideaStage() != IdeaStage::draft
        || (*stored)[RecordField::updatedAt] != idea[RecordField::updatedAt])
        throw WorkspaceError(staleIdea);
    return *stored;
}

// The profile's image style lines, imageStyle then avoid, those not empty.
QStringList styleLines(const Workspace& workspace)
{
    // A missing profile, or one that is not an object, reads as empty and gives no lines.
    const QJsonObject profile = workspace.settings().value(QStringLiteral("personalProfile")).toObject();
    QStringList lines;
    for (const char* key : {"imageStyle", "avoid"}) {
        const QString value = profile.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            lines << value;
    }
    return lines;
}

QString storedFile(const Workspace& workspace, const QString& name)
{
    // A record made up for the lookup, holding nothing but the file name, lets media::imageURL
    // resolve the path as it does for a stored image.
    WorkspaceRecord holder;
    holder.fields.insert(RecordField::image, QJsonObject{{QStringLiteral("file"), name}});
    return media::imageURL(workspace, holder).value_or(QString());
}

// Runs a store that writes one image file; when anything after the write fails (the record's
// save, the commit) the file is removed before the error goes on.
template <typename Store>
WorkspaceRecord storeWithFile(const ContentStudio& studio, QString& written, Store&& store)
{
    try {
        return studio.save(std::forward<Store>(store));
    } catch (...) {
        // The name is still empty if the store failed before writing, and then there is nothing to
        // delete. The bare throw passes on the original error.
        if (!written.isEmpty())
            QFile::remove(storedFile(studio.workspace(), written));
        throw;
    }
}

WorkspaceRecord saveIdeaImage(const ContentStudio& studio, const WorkspaceRecord& idea,
                              const std::optional<QString>& requestID,
                              const std::function<QJsonObject(QString& written)>& attachment)
{
    Workspace& workspace = studio.workspace();
    QString written;
    return storeWithFile(studio, written, [&] {
        WorkspaceRecord current = currentImageIdea(workspace, idea);
        // The callback writes the file, so it runs only after the version check; a stale idea
        // leaves no file behind.
        current.fields.insert(RecordField::image, attachment(written));
        if (requestID) {
            QStringList answered = json::strings(current.fields.value(QStringLiteral("mobileIdeaImageRequests")))
                                       .value_or(QStringList());
            answered << *requestID;
            // Keeps the newest 32 ids: with 33 in the list, mid starts at 1 and the oldest falls
            // off.
            current.fields.insert(QStringLiteral("mobileIdeaImageRequests"),
                                  QJsonArray::fromStringList(answered.mid(std::max<qsizetype>(0, answered.size() - 32))));
        }
        return workspace.save(current);
    });
}

} // namespace

QCoro::Task<WorkspaceRecord> makeImage(const ContentStudio& studio, WorkspaceRecord draft, QString prompt)
{
    studio.throwIfCancelled();
    Workspace& workspace = studio.workspace();
    workspace.catchUp();
    // Checking before the model is called spares a run whose result could not be saved.
    if (!currentImageDraft(workspace, draft))
        throw WorkspaceError(QStringLiteral("Open the latest draft before generating an image."));
    if (!isOneOf(draft.postFormat(), {PostFormat::post, PostFormat::image, PostFormat::reply})
        || !isOneOf(draft.platform(),
                    {SocialPlatform::x, SocialPlatform::instagram, SocialPlatform::reddit, SocialPlatform::tiktok}))
        throw WorkspaceError(QStringLiteral("Choose an editable image post or reply."));
    const QJsonObject project = studio.projectContext(draft.projectID());

    const QString tooLong = QStringLiteral("Use an image prompt up to 4,000 characters.");
    prompt = prompt.trimmed();
    if (prompt.size() > promptLimit)
        throw WorkspaceError(tooLong);
    // Without a prompt from the writer the model composes one from the post, its brief and the
    // previous prompt.
    if (prompt.isEmpty()) {
        const QJsonObject context{{QStringLiteral("project"), project},
                                  {QStringLiteral("post"), draft[RecordField::content]},
                                  {QStringLiteral("brief"), draft[RecordField::brief]},
                                  {QStringLiteral("previousPrompt"), draft[RecordField::imagePrompt]}};
        prompt = co_await studio.model().prompt(context, studio.cancellation());
        // The model's own prompt is held to the same limit, and a blank one is refused as well.
        if (prompt.trimmed().isEmpty() || prompt.size() > promptLimit)
            throw WorkspaceError(tooLong);
    }
    const QString style = styleLines(workspace).join(QLatin1Char('\n'));
    // The style goes only into the request. The bare prompt is stored, so style lines do not pile
    // up when it is sent back later as the previous prompt.
    const QString request = style.isEmpty() ? prompt : prompt + QStringLiteral("\n\n") + style;

    studio.throwIfCancelled();
    const GeneratedImage image = co_await studio.model().image(request, studio.cancellation());
    // A run cancelled while the picture was being made stops here, before a file is written.
    studio.throwIfCancelled();

    QString written;
    co_return storeWithFile(studio, written, [&] {
        // The same test as at the start, repeated because the model calls took time. The stored
        // copy it returns is the one that gets changed.
        std::optional<WorkspaceRecord> stored = currentImageDraft(workspace, draft);
        if (!stored)
            throw WorkspaceError(QStringLiteral("The draft changed before the image was ready."));
        WorkspaceRecord current = std::move(*stored);
        // The name is set as soon as the file exists, so a failure in any step below removes it.
        written = media::writeGeneratedImage(workspace, image.bytes, image.extension);
        // A reply stays a reply; a plain post becomes an image post.
        if (current.postFormat() != PostFormat::reply)
            current.setText(RecordField::format, rawValue(PostFormat::image));
        current.setText(RecordField::imagePrompt, prompt);
        current.setText(RecordField::mediaError, QString());
        current.setDraftMedia(QJsonObject{{QStringLiteral("file"), written},
                                          {QStringLiteral("prompt"), prompt},
                                          {RecordField::origin, studio.model().imageProvider}},
                              DraftMediaKind::image);
        return workspace.save(current);
    });
}

QCoro::Task<WorkspaceRecord> makeIdeaImage(const ContentStudio& studio, WorkspaceRecord idea, QString prompt,
                                           std::optional<QString> requestID)
{
    studio.throwIfCancelled();
    Workspace& workspace = studio.workspace();
    workspace.catchUp();
    const WorkspaceRecord stored = currentImageIdea(workspace, idea);
    prompt = prompt.trimmed();
    if (prompt.size() > promptLimit || prompt.contains(QChar(u'\0')) || stored[RecordField::text].isEmpty())
        throw WorkspaceError(QStringLiteral("Save your idea and use an image prompt of up to 4,000 characters."));
    // The default request is built from the title and text. The attachment below stores the
    // writer's prompt, so it stays empty in this case.
    const QString asked = prompt.isEmpty()
        ? QStringLiteral("Create a square illustration for this post idea. Use no text or logos.\n\n") + idea.title()
            + QLatin1Char('\n') + idea[RecordField::text]
        : prompt;
    const QString request = (QStringList{asked} + styleLines(workspace)).join(QStringLiteral("\n\n"));

    const GeneratedImage image = co_await studio.model().image(request, studio.cancellation());
    studio.throwIfCancelled();
    // The helper compares the idea's version once more, so an idea saved during the wait is
    // refused before the file is written.
    co_return saveIdeaImage(studio, idea, requestID, [&](QString& written) {
        written = media::writeGeneratedImage(workspace, image.bytes, image.extension);
        return QJsonObject{{QStringLiteral("file"), written},
                           {RecordField::origin, studio.model().imageProvider},
                           {QStringLiteral("prompt"), prompt}};
    });
}

WorkspaceRecord attachDraftImage(const ContentStudio& studio, const QString& path, WorkspaceRecord draft)
{
    Workspace& workspace = studio.workspace();
    // Read and decoded before the transaction, so other writers never wait for a large picture.
    const media::CheckedImage image = media::readImage(workspace, path);
    QString written;
    return storeWithFile(studio, written, [&] {
        std::optional<WorkspaceRecord> current = currentImageDraft(workspace, draft);
        const std::optional<SocialPlatform> platform = current ? current->platform() : std::nullopt;
        const QJsonValue video = current ? current->fields.value(RecordField::video) : QJsonValue();
        // A draft that already has a video takes no picture; a missing field and an explicit null
        // both count as no video.
        if (!current || !(video.isUndefined() || video.isNull())
            || !platform)
            throw WorkspaceError(QStringLiteral("Choose the latest editable photo or text draft."));
        const QJsonObject attached = media::storeImage(workspace, image);
        // The file name is taken from the stored attachment so that the wrapper can remove the
        // file if the save fails.
        written = attached.value(QStringLiteral("file")).toString();
        current->setDraftMedia(attached, DraftMediaKind::image);
        // LinkedIn drafts keep their format. Elsewhere a post, or a video draft that has no video
        // yet, becomes an image post, and other formats stay as they are.
        if (platform != SocialPlatform::linkedin && isOneOf(current->postFormat(), {PostFormat::post, PostFormat::video}))
            current->setText(RecordField::format, rawValue(PostFormat::image));
        return workspace.save(*current);
    });
}

WorkspaceRecord attachIdeaImage(const ContentStudio& studio, const QString& path, WorkspaceRecord idea)
{
    const media::CheckedImage image = media::readImage(studio.workspace(), path);
    // No request id is passed, so an image the writer attaches leaves the list of answered
    // requests alone.
    return saveIdeaImage(studio, idea, std::nullopt, [&](QString& written) {
        const QJsonObject attached = media::storeImage(studio.workspace(), image);
        written = attached.value(QStringLiteral("file")).toString();
        return attached;
    });
}

WorkspaceRecord removeIdeaImage(const ContentStudio& studio, WorkspaceRecord idea)
{
    Workspace& workspace = studio.workspace();
    // Saves directly, without the file wrapper, because no new file is written that would need
    // removing after a failure.
    return studio.save([&] {
        WorkspaceRecord current = currentImageIdea(workspace, idea);
        current.fields.remove(RecordField::image);
        return workspace.save(current);
    });
}

} // namespace quillmere::writing
