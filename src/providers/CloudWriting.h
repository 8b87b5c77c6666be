#pragma once
// The requests of the cloud writing client: one JSON object from instructions and an input, a
// post draft for a format, a square image from a prompt, and the connection test of the settings
// window; and the cloud writing back end the content studio carries. Each operation reads the key
// it needs from the keyring at that moment, checks the model id, sends one HTTPS request through
// the providers' transport and takes the model's answer out of the provider's reply shape.

#include "providers/ContentStudio.h"
#include "providers/WritingProviders.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

namespace quillmere::providers {

// The JSON object the writing model answers with. Throws "Choose a writing provider in Settings.",
// "The model stopped before finishing. Try a shorter brief or another model.", "The model returned
// an unexpected format.", "Gemini didn’t finish the response. Check the selected model and try
// again.", and the key, model and transport sentences.
QCoro::Task<QJsonObject> cloudObject(WritingProviders providers, QString instructions, QJsonObject input,
                                     CancellationToken cancellation = {});
// A draft for `format`: the whole answer, whose "content" is text, not blank and at most 40,000
// UTF-16 units; else throws "The model returned an empty or oversized draft.".
QCoro::Task<QJsonObject> cloudDraft(WritingProviders providers, QJsonObject input, QString format,
                                    CancellationToken cancellation = {});
// The image prompt for an image context, through the art director's instructions.
QCoro::Task<QString> cloudImagePrompt(WritingProviders providers, QJsonObject input, CancellationToken cancellation = {});
// One square PNG, JPEG or WebP image, as sent; else throws "The image provider returned an
// unreadable image.".
QCoro::Task<GeneratedImage> cloudImage(WritingProviders providers, QString prompt, CancellationToken cancellation = {});
// Succeeds when the provider knows the writing model and accepts the key; else throws "The provider
// returned an unreadable model response." or a transport sentence.
QCoro::Task<void> checkWritingConnection(WritingProviders providers, CancellationToken cancellation = {});

// The cloud writing back end: provider and name from the writing provider and model, the image
// provider's display name, and the operations above. Never fails.
WritingModel cloudModel(const WritingProviders& providers);

} // namespace quillmere::providers
