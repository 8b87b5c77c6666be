#pragma once
// The texts every writing back end shares: the system instructions for one post of a draft format,
// and how an image prompt is taken out of a model's JSON answer.

#include <QJsonObject>
#include <QString>

namespace quillmere::providers {

// The instructions for one post of `format`; idea links ask for linkCallsToAction entries.
QString draftInstructions(const QString& format, bool includesIdeaLinks);
// The answer's "imagePrompt", untrimmed, when it is text that is not blank and at most 4,000 UTF-16
// units; else throws "The model did not return an image prompt.".
QString imageDirection(const QJsonObject& answer);

} // namespace quillmere::providers
