#include "design/writing/StudioWritingComposer.h"

namespace quillmere {

const QString StudioWritingComposer::summarizeRequest = QStringLiteral(
    "Summarize this draft into a concise brief, preserving the key facts and relevant links.");
const QString StudioWritingComposer::tightenRequest = QStringLiteral(
    "Make this draft clearer and more concise while preserving my voice, facts and links.");
// Linux wording: "your computer" applies the request.
const QString StudioWritingComposer::savedMessage =
    QStringLiteral("Request saved. Your computer will apply it while Quillmere is open.");

bool StudioWritingComposer::canSend() const
{
    return !prompt.trimmed().isEmpty() && prompt.size() <= maximumLength;
}

QString StudioWritingComposer::counterText() const
{
    return QStringLiteral("%1/1,000").arg(prompt.size());
}

void StudioWritingComposer::finished(Origin origin, const QString& sent, const std::optional<QString>& failure)
{
    if (failure) {
        message = *failure;
        return;
    }
    message = savedMessage;
    if (origin == Origin::Quick) {
        // A quick request is not the composer's request: typed, unsent text stays where it is.
        if (prompt.isEmpty())
            composing = false;
        return;
    }
    // Only the text that was sent is cleared; anything typed while it was being stored stays.
    if (prompt == sent) {
        prompt.clear();
        composing = false;
    }
}

} // namespace quillmere
