#pragma once
// The agent skill on disk: puts the app's "quillmere-mcp" skill folder (SKILL.md and, when the
// build has one, LICENSE) into the personal skill folders of Claude Code, Codex and Gemini CLI,
// and tells for each agent whether a current copy, an older one, a different skill under the same
// folder name, or a Claude Code plugin is there. Every call looks at the disk again; nothing is
// cached. Replacing a folder moves the old one to the file manager's Trash (or aside, hidden).

#include "base/Error.h"
#include "base/RawValues.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <compare>
#include <functional>
#include <optional>

namespace quillmere::agents {

class AgentSkillInstaller {
public:
    enum class Agent { claudeCode, codex, gemini };
    static constexpr Agent allAgents[] = {Agent::claudeCode, Agent::codex, Agent::gemini};

    struct State {
        enum class Kind { plugin, notInstalled, installed, updateAvailable, differentVersion };
        Kind kind = Kind::notInstalled;
        // plugin: the Claude Code plugin that provides the skill.
        QString pluginName;
        bool operator==(const State&) const = default;
    };

    struct Status {
        Agent agent = Agent::claudeCode;
        State state;
        // The skill folder found, or the one an install would create.
        QString location;
        // The location lies in the shared ~/.agents/skills (never for Claude Code).
        bool shared = false;
        // The agent's own dot-folder exists.
        bool agentFound = false;
        bool operator==(const Status&) const = default;
    };

    // A different skill already occupies the folder an install writes into.
    class DifferentVersionError : public Error {
    public:
        explicit DifferentVersionError(const QString& folder);
        const QString& folder() const { return m_folder; }

    private:
        QString m_folder;
    };

    struct FrontMatter {
        std::optional<QString> name;
        std::optional<QString> version;
    };

    AgentSkillInstaller(QString app, QString skillID, QByteArray instructions, std::optional<QByteArray> license,
                        QString home);

    // The user's home: HOME, which the coding agents themselves read, else the user database entry.
    static QString userHome();

    const QString& skillID() const { return m_skillID; }
    const QString& home() const { return m_home; }

    QList<Status> statuses() const;
    Status status(Agent agent) const;
    QStringList searchFolders(Agent agent) const;
    // Installs (or updates, or with `replacing` replaces) and answers with the skill folder.
    // Throws DifferentVersionError, or an Error naming the file-system failure.
    QString install(Agent agent, bool replacing) const;

    static FrontMatter frontMatter(const QByteArray& skillFile);
    // Numbers separated by full stops; anything else in a piece counts as 0.
    static std::strong_ordering compare(const QString& left, const QString& right);

    // Moves a folder to the Trash; false when there is none. Tests replace it.
    std::function<bool(const QString& path)> moveToTrash;
    // Whether the folder at `path` can go to the Trash: the home Trash is on its file system.
    // Tests replace it.
    std::function<bool(const QString& path)> canMoveToTrash;
    // Called as an install begins, on the thread that installs (none unless set); a test holds an
    // install here to act while it runs.
    std::function<void()> beforeInstalling;
    // Whether replacing the folder at `path` moves the old one to the Trash; otherwise it is kept
    // beside the new one as a hidden folder.
    bool replacesIntoTrash(const QString& path) const { return moveToTrash && canMoveToTrash && canMoveToTrash(path); }

private:
    QString folder(const QStringList& components) const;
    bool agentFound(Agent agent) const;
    State::Kind classify(const QString& skillFolder) const;
    std::optional<QString> claudePlugin() const;
    QString installFolder(Agent agent) const;
    void trash(const QString& path) const;

    QString m_app;
    QString m_skillID;
    QByteArray m_instructions;
    std::optional<QByteArray> m_license;
    QString m_home;
};

QString displayName(AgentSkillInstaller::Agent agent);

} // namespace quillmere::agents

namespace quillmere {
template <> struct RawValueTable<agents::AgentSkillInstaller::Agent> {
    using Agent = agents::AgentSkillInstaller::Agent;
    static constexpr RawValue<Agent> values[]{
        {Agent::claudeCode, u"claudeCode"}, {Agent::codex, u"codex"}, {Agent::gemini, u"gemini"}};
};
} // namespace quillmere
