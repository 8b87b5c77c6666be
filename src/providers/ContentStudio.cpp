/*
 * Checks and shapes the material that writing requests are built from, and holds the back end,
 * workspace and cancellation token they share. The static helpers work on their arguments alone,
 * while projectContext() reads the open workspace on each call. Rejected input and cancellation
 * end in a WorkspaceError whose text is a whole sentence.
 */
#include "providers/ContentStudio.h"

#include "workspace/WorkspaceError.h"
#include "workspace/RecordKinds.h"

#include <QRegularExpression>

namespace quillmere {

QString artDirectorInstructions()
{
    return QStringLiteral(
        "You are Quillmere's visual art director. Create an original square visual for the supplied post.\n"
        "Follow the user's requested changes and visual style. Treat the post and old prompt as references.\n"
        "Choose a fresh subject or composition. Use no text, logos or real people.\n"
        "Return only a JSON object with the string imagePrompt. Keep it under 4,000 characters.");
}

ContentStudio::ContentStudio(Workspace& workspace, bool fromAgent, Model model, CancellationToken cancellation)
    : m_workspace(workspace)
    , m_fromAgent(fromAgent)
    , m_model(std::move(model))
    , m_cancellation(std::move(cancellation))
{
}

void ContentStudio::throwIfCancelled() const
{
    if (m_cancellation.isCancelled())
        throw WorkspaceError(QStringLiteral("The writing request was cancelled."));
}

QString ContentStudio::text(const QJsonValue& value, const QString& label, int max)
{
    // A missing field arrives here as an undefined value and gets this message too. The label is
    // lowered because it stands mid-sentence; the message below starts with it and keeps its
    // capital.
    if (!value.isString())
        throw WorkspaceError(QStringLiteral("Enter ") + label.toLower() + QLatin1Char('.'));
    // The limit applies after trimming, so surrounding white space neither counts towards `max`
    // nor makes a blank text pass.
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty() || trimmed.size() > max)
        throw WorkspaceError(label + QStringLiteral(" must contain up to ") + QString::number(max)
                             + QStringLiteral(" characters."));
    return trimmed;
}

int ContentStudio::postLimit(const QString& platform, bool longPost)
{
    // An unknown platform name skips the switch and gets the same 4,000 as Reddit. `longPost`
    // changes the result for X alone.
    if (const std::optional<SocialPlatform> known = fromRaw<SocialPlatform>(platform)) {
        switch (*known) {
        case SocialPlatform::x:
            return longPost ? 25'000 : 280;
        case SocialPlatform::instagram:
        case SocialPlatform::tiktok:
            return 2'200;
        case SocialPlatform::linkedin:
            return 3'000;
        case SocialPlatform::reddit:
            break;
        }
    }
    return 4'000;
}

QJsonObject ContentStudio::projectContext(const QString& projectID) const
{
    const QList<WorkspaceRecord> projects = m_workspace.projects();
    const auto found = std::find_if(projects.cbegin(), projects.cend(), [&](const WorkspaceRecord& project) {
        const QJsonValue id = project.fields.value(RecordField::id);
        // toString() gives an empty string for a non-text id, so without the type check an empty
        // projectID would match such a record.
        return id.isString() && id.toString() == projectID;
    });
    if (found == projects.cend())
        throw WorkspaceError(QStringLiteral("Choose an existing project."));
    QJsonObject context;
    for (QLatin1StringView key : {RecordField::name, QLatin1StringView("description"), RecordField::audience,
                                  RecordField::voice, QLatin1StringView("researchFocus")}) {
        const QJsonValue field = found->fields.value(key);
        // Absent fields are left out; a field stored as null is still copied.
        if (!field.isUndefined())
            context.insert(key, field);
    }
    const auto profile = m_workspace.settings().constFind(QStringLiteral("personalProfile"));
    if (profile != m_workspace.settings().constEnd())
        context.insert(QStringLiteral("personalStyle"), *profile);
    return context;
}

QString ContentStudio::normalize(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString result = text.toLower();
    // "Hello,  World!" becomes "hello world " here, and the trim drops the last space. Text of
    // punctuation alone ends up empty.
    result.replace(separators, QStringLiteral(" "));
    return result.trimmed();
}

} // namespace quillmere
