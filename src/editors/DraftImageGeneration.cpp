/*
 * Builds image prompts from the draft, the project and the writer's profile, and turns a prompt
 * into an attached picture. prepareImagePrompt is the shared step: drafting, the two prompt
 * actions and generateImage all await it, and its regenerate flag decides whether an existing
 * prompt survives. The prompt is kept in the draft without the profile's style lines, which
 * styledImagePrompt adds just before sending. Results go into the page's working copy, so the page
 * is checked again after each await.
 */
#include "editors/DraftImageGeneration.h"

#include "editors/DraftStudioState.h"
#include "media/WorkspaceMedia.h"
#include "workspace/Workspace.h"
#include "writing/StudioImages.h"
#include "editors/DraftGeneration.h"
#include "workspace/RecordKinds.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace quillmere::editors {

namespace {

// In bytes; a file of exactly this size is still accepted.
constexpr qint64 imageSaveLimit = 30000000;

bool blank(const QString& text) { return text.trimmed().isEmpty(); }

} // namespace

bool hasImageContext(const WorkspaceRecord& draft)
{
    return !blank(draft[RecordField::content] + draft[RecordField::brief]);
}

QJsonObject imageProjectContext(const Workspace& workspace)
{
    QJsonObject context;
    if (const std::optional<WorkspaceRecord> project = workspace.project()) {
        for (QLatin1StringView key :
             {RecordField::name, QLatin1StringView("description"), RecordField::audience, RecordField::voice}) {
            // Undefined means the key is missing. Such keys are left out of the context, while a
            // stored null or empty text is passed on.
            const QJsonValue value = project->fields.value(key);
            if (!value.isUndefined())
                context.insert(key, value);
        }
    }
    // Added outside the project block, so the writer's style is sent even when no project is
    // selected.
    const QJsonValue profile = workspace.settings().value(QStringLiteral("personalProfile"));
    if (!profile.isUndefined())
        context.insert(QStringLiteral("personalStyle"), profile);
    return context;
}

QJsonObject imagePromptRequest(const Workspace& workspace, const WorkspaceRecord& draft, const QString& direction)
{
    return {{QStringLiteral("project"), imageProjectContext(workspace)},
            {QStringLiteral("post"), draft[RecordField::content]},
            {QStringLiteral("brief"), draft[RecordField::brief]},
            {QStringLiteral("previousPrompt"), draft[RecordField::imagePrompt]},
            {QStringLiteral("requestedChanges"), direction}};
}

QString styledImagePrompt(const QJsonObject& settings, const QString& prompt)
{
    // Style texts that are empty still hold their line: the writer left them so.
    const QJsonObject profile = settings.value(QStringLiteral("personalProfile")).toObject();
    QStringList style;
    for (const char* key : {"imageStyle", "avoid"}) {
        const QJsonValue value = profile.value(QLatin1String(key));
        // A missing or non-string value adds no line at all, unlike an empty string.
        if (value.isString())
            style << value.toString();
    }
    QStringList parts;
    if (!prompt.isEmpty())
        parts << prompt;
    // With imageStyle "Flat colours" and an empty avoid this gives "Flat colours" and a line
    // break. Two empty texts give a lone line break, which is not empty and is still appended
    // after the prompt.
    const QString lines = style.join(QLatin1Char('\n'));
    if (!lines.isEmpty())
        parts << lines;
    return parts.join(QStringLiteral("\n\n"));
}

QCoro::Task<void> prepareImagePrompt(DraftStudioState& state, const ContentStudio& studio, bool regenerate)
{
    // A prompt of white space counts as none and is replaced even without regenerate.
    if (!regenerate && !blank(state.value(RecordField::imagePrompt)))
        co_return;
    QPointer<DraftStudioState> page(&state);
    // The request is built before the await, so it reflects the draft and the direction as they
    // were at the start.
    const QJsonObject request = imagePromptRequest(state.workspace(), state.draft(), state.promptDirection);
    const QString prompt = co_await studio.model().prompt(request, studio.cancellation());
    if (!page)
        co_return;
    // Throws where the other tasks return, so a cancelled prompt is not written and the calling
    // coroutine stops as well.
    studio.throwIfCancelled();
    page->setValue(RecordField::imagePrompt, prompt);
}

bool canGenerateImage(const DraftStudioState& state, bool agentConnected)
{
    if (!state.imageProviderConnected)
        return false;
    const bool writerAvailable = writesThroughApi(state.workspace().settings()) || agentConnected;
    // An existing prompt is enough by itself, since prepareImagePrompt then asks no writer.
    // Without one, a writer and some context are both needed to make it.
    return (hasImageContext(state.draft()) && writerAvailable) || !blank(state.value(RecordField::imagePrompt));
}

void regenerateImagePrompt(DraftStudioState& state, ModelChoice model)
{
    // Tested before the model, so a draft without context raises no error about the choice of
    // writer.
    if (!hasImageContext(state.draft()))
        return;
    const std::optional<WritingModel> found = modelForAction(state, model);
    if (!found)
        return;
    const WritingModel chosen = *found;
    QPointer<DraftStudioState> page(&state);
    state.runGeneration(QStringLiteral("Writing image prompt…"), [page, chosen](CancellationToken token) -> QCoro::Task<void> {
        const ContentStudio studio(page->workspace(), false, chosen, token);
        co_await prepareImagePrompt(*page, studio, true);
    });
}

void startImagePromptIfNeeded(DraftStudioState& state, bool agentConnected, ModelChoice model)
{
    const bool writerAvailable = writesThroughApi(state.workspace().settings()) || agentConnected;
    // The isGenerating test keeps this automatic start from interfering with a task the page is
    // already running.
    if (!writerAvailable || !blank(state.value(RecordField::imagePrompt)) || !hasImageContext(state.draft())
        || state.isGenerating() || !model)
        return;
    // Started by itself, not by the writer: without a back end it quietly does nothing.
    const WritingModel chosen = *model;
    QPointer<DraftStudioState> page(&state);
    state.runGeneration(QStringLiteral("Writing image prompt…"), [page, chosen](CancellationToken token) -> QCoro::Task<void> {
        const ContentStudio studio(page->workspace(), false, chosen, token);
        co_await prepareImagePrompt(*page, studio, false);
    });
}

void generateImage(DraftStudioState& state, ModelChoice model)
{
    const std::optional<WritingModel> found = modelForAction(state, model);
    if (!found)
        return;
    const WritingModel chosen = *found;
    QPointer<DraftStudioState> page(&state);
    state.runGeneration(QStringLiteral("Generating…"), [page, chosen](CancellationToken token) -> QCoro::Task<void> {
        const ContentStudio studio(page->workspace(), false, chosen, token);
        // Returns at once when the draft has a prompt, so a prompt the writer edited is used as it
        // stands.
        co_await prepareImagePrompt(*page, studio, false);
        if (!page)
            co_return;
        const QString prompt = page->value(RecordField::imagePrompt);
        // The styled text is kept apart from the prompt. Storing it in the draft would add the
        // style lines again on the next generation.
        const QString sent = styledImagePrompt(page->workspace().settings(), prompt);
        const GeneratedImage image = co_await studio.model().image(sent, token);
        if (!page)
            co_return;
        // Checked before the file is written, so a cancelled run leaves no unused image in the
        // workspace.
        studio.throwIfCancelled();
        const QString file = media::writeGeneratedImage(page->workspace(), image.bytes, image.extension);
        page->setAttachment(QJsonObject{{QStringLiteral("file"), file},
                                        {QStringLiteral("origin"), studio.model().imageProvider},
                                        {QStringLiteral("prompt"), prompt}},
                            DraftMediaKind::image);
    });
}

QString suggestedImageName(const WorkspaceRecord& draft, const QString& imagePath)
{
    QString title = draft.title();
    title.replace(QLatin1Char('/'), QLatin1Char('-'));
    // The cut applies to the title alone, so the extension always survives. The title "Q1/Q2 plan"
    // with photo.png gives "Q1-Q2 plan.png".
    return title.left(100) + QLatin1Char('.') + QFileInfo(imagePath).suffix();
}

void saveImageCopy(const QString& imagePath, const QString& destination)
{
    const QFileInfo source(imagePath);
    if (!source.exists() || !source.isFile() || source.isSymLink() || source.size() > imageSaveLimit)
        throw WorkspaceError(QStringLiteral("The attached image is unavailable."));
    // Both paths are made absolute and cleaned first, so pics/../a.png and a.png count as the same
    // file.
    if (QDir::cleanPath(source.absoluteFilePath()) == QDir::cleanPath(QFileInfo(destination).absoluteFilePath()))
        return;
    QFile input(imagePath);
    if (!input.open(QIODevice::ReadOnly))
        throw WorkspaceError(QStringLiteral("The attached image is unavailable."));
    const QByteArray bytes = input.readAll();
    // QSaveFile writes to a temporary file and replaces the destination on commit. If opening or
    // writing fails, commit is not reached and a file already at the destination keeps its
    // content.
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size() || !output.commit())
        throw WorkspaceError(QStringLiteral("The image couldn’t be saved there. Choose another folder."));
}

} // namespace quillmere::editors
