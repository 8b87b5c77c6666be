#pragma once
// The single entry for AI writing: built per use around the open workspace, it carries whether an
// outside agent asked, the writing back end (cloud provider, one local agent or the council) and a
// cancellation token that every model call watches. The operations themselves are free functions
// in quillmere::writing taking the studio first, one group per header.

#include "base/CancellationToken.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace quillmere {

class Workspace;

// One rendered picture: its bytes and file extension ("png").
struct GeneratedImage {
    QByteArray bytes;
    QString extension;
};

// A writing back end as a bundle of asynchronous operations. Each may throw an Error whose text is
// one complete sentence; each watches the token and gives up when it is cancelled.
struct WritingModel {
    // Stored with every generated draft: "anthropic", "openai", "gemini" or "agent".
    QString provider;
    // Stored as the draft's "model": the model id, the agent's name or the council's.
    QString name;
    // One post for a draft format ("post", "followup", "thread", "image", "reply", "video").
    std::function<QCoro::Task<QJsonObject>(QJsonObject context, QString format, CancellationToken)> draft;
    // One JSON object answering free-form instructions.
    std::function<QCoro::Task<QJsonObject>(QString instructions, QJsonObject input, CancellationToken)> object;
    // An image prompt: not blank, at most 4,000 UTF-16 units, returned as written.
    std::function<QCoro::Task<QString>(QJsonObject context, CancellationToken)> prompt;
    // One square image.
    std::function<QCoro::Task<GeneratedImage>(QString prompt, CancellationToken)> image;
    // Display name of the image provider ("Anthropic", "OpenAI", "Gemini", ...).
    QString imageProvider;
};

// The art director's brief for image prompts, shared by every back end.
QString artDirectorInstructions();

class ContentStudio {
public:
    using Model = WritingModel;

    // `model` is the back end the caller holds, usually the one the settings choose
    // (providers/WritingBackEnd.h). `fromAgent` true marks a request of the agent server: its saves
    // need agent access.
    ContentStudio(Workspace& workspace, bool fromAgent, Model model, CancellationToken cancellation = {});

    Workspace& workspace() const { return m_workspace; }
    bool fromAgent() const { return m_fromAgent; }
    const Model& model() const { return m_model; }
    const CancellationToken& cancellation() const { return m_cancellation; }
    // Throws "The writing request was cancelled." once the token is cancelled.
    void throwIfCancelled() const;

    // Runs `body` in one transaction: the writer's own, or the agent's, which first requires agent
    // access ("Turn on agent access in Quillmere Settings.").
    template <typename Body>
    auto save(Body&& body) const;

    // The trimmed text, or "Enter <label>." when not text, or "<Label> must contain up to <max>
    // characters." when blank or longer than `max` UTF-16 units. Throws WorkspaceError.
    static QString text(const QJsonValue& value, const QString& label, int max);
    // The length limit of one post on a platform (X long posts: 25,000).
    static int postLimit(const QString& platform, bool longPost);
    // The project's name, description, audience, voice and research focus, plus the saved personal
    // profile as "personalStyle". Throws "Choose an existing project.".
    QJsonObject projectContext(const QString& projectID) const;
    // Lower case, every run of non-letters and non-digits one space, trimmed: for duplicate checks.
    static QString normalize(const QString& text);

private:
    Workspace& m_workspace;
    bool m_fromAgent;
    Model m_model;
    CancellationToken m_cancellation;
};

} // namespace quillmere

#include "workspace/Workspace.h"

namespace quillmere {

template <typename Body>
auto ContentStudio::save(Body&& body) const
{
    if (m_fromAgent)
        return m_workspace.updateFromAgent(std::forward<Body>(body));
    return m_workspace.withChanges(std::forward<Body>(body));
}

} // namespace quillmere
