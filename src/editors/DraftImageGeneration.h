#pragma once
// The image side of the draft studio apart from its widgets: whether the draft gives a prompt any
// context, the request for a prompt, the style lines of the writer's profile, and the two page
// operations (writing the prompt, generating the picture). A generated picture goes into the
// working copy as its image; the draft itself is stored only when the writer saves it.

#include "editors/DraftGeneration.h"

#include <QJsonObject>
#include <QString>

namespace quillmere::editors {

// The post text and the brief together are more than white space.
bool hasImageContext(const WorkspaceRecord& draft);
// The selected project's name, description, audience and voice, plus the saved personal profile.
QJsonObject imageProjectContext(const Workspace& workspace);
// project, post, brief, previousPrompt, requestedChanges.
QJsonObject imagePromptRequest(const Workspace& workspace, const WorkspaceRecord& draft, const QString& direction);
// The prompt and the profile's imageStyle and avoid lines (empty texts kept), as sent.
QString styledImagePrompt(const QJsonObject& settings, const QString& prompt);

// Writes the draft's image prompt unless it has one and `regenerate` is false.
QCoro::Task<void> prepareImagePrompt(DraftStudioState& state, const ContentStudio& studio, bool regenerate);

// Whether "Generate image" may start.
bool canGenerateImage(const DraftStudioState& state, bool agentConnected);
void regenerateImagePrompt(DraftStudioState& state, ModelChoice model = std::nullopt);
void generateImage(DraftStudioState& state, ModelChoice model = std::nullopt);
// Starts writing a prompt when the panel shows, a writer can write and the draft has context but no prompt.
void startImagePromptIfNeeded(DraftStudioState& state, bool agentConnected, ModelChoice model = std::nullopt);

// The name offered when saving the image: the title with "/" as "-", cut to 100, and the extension.
QString suggestedImageName(const WorkspaceRecord& draft, const QString& imagePath);
// Copies the attached image to `destination`; copying onto itself does nothing. Throws
// "The attached image is unavailable." for a missing, odd or oversized file.
void saveImageCopy(const QString& imagePath, const QString& destination);

} // namespace quillmere::editors
