#pragma once
// One fake agent tool (tests/fixtures/fake-agents/fake-agent.sh installed as codex, claude or agy
// in a private folder) and what it logged. While it lives, the temporary folder is one of its own,
// so the run folders the runner makes there can be counted.

#include "support/TestSupport.h"
#include "providers/LocalAgentRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <chrono>
#include <optional>

namespace quillmere::test {

// How Claude Code prints a final answer on standard output.
inline QByteArray claudeAnswer(const QString& answer)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("is_error"), false}, {QStringLiteral("result"), answer}})
        .toJson(QJsonDocument::Compact);
}

class FakeAgentTool {
public:
    FakeAgentTool()
        : m_savedTemp(qEnvironmentVariableIsSet("TMPDIR") ? std::optional<QByteArray>(qgetenv("TMPDIR")) : std::nullopt)
    {
        QDir().mkpath(runs());
        qputenv("TMPDIR", QFile::encodeName(runs()));
    }
    ~FakeAgentTool()
    {
        if (m_savedTemp)
            qputenv("TMPDIR", *m_savedTemp);
        else
            qunsetenv("TMPDIR");
    }

    // Installs the fake as `agent`'s tool; the setup finds it and no other agent.
    studio_chat_agent::AgentRunSetup install(StudioChatAgent agent)
    {
        const QString name = agent == StudioChatAgent::codex ? QStringLiteral("codex")
            : agent == StudioChatAgent::claude              ? QStringLiteral("claude")
                                                            : QStringLiteral("agy");
        const QString path = m_folder.file(name);
        QFile::copy(qEnvironmentVariable("QUILLMERE_TEST_DATA") + QStringLiteral("/fake-agents/fake-agent.sh"), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        studio_chat_agent::AgentRunSetup setup;
        setup.locate = [agent, path](StudioChatAgent asked) -> std::optional<QString> {
            if (asked == agent)
                return path;
            return std::nullopt;
        };
        setup.killGrace = std::chrono::milliseconds(300);
        return setup;
    }

    void reply(const QByteArray& bytes) const { write(QStringLiteral("reply"), bytes); }
    void mode(const QByteArray& mode) const { write(QStringLiteral("mode"), mode); }
    // The lines the "stream" mode prints one at a time.
    void stream(const QByteArray& lines) const { write(QStringLiteral("stream"), lines); }

    bool ran() const { return QFile::exists(m_folder.file(QStringLiteral("argv"))); }
    QByteArray logged(const QString& name) const
    {
        QFile file(m_folder.file(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString loggedText(const QString& name) const { return QString::fromUtf8(logged(name)).trimmed(); }
    QStringList argv() const
    {
        QStringList lines = QString::fromUtf8(logged(QStringLiteral("argv"))).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }
    QMap<QString, QString> environment() const
    {
        QMap<QString, QString> variables;
        for (const QString& line : QString::fromUtf8(logged(QStringLiteral("env"))).split(QLatin1Char('\n'))) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0)
                variables.insert(line.left(equals), line.mid(equals + 1));
        }
        return variables;
    }
    // The temporary folder while the fake lives.
    QString runs() const { return m_folder.file(QStringLiteral("runs")); }
    // The run folders left in it.
    QStringList leftRunFolders() const { return QDir(runs()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden); }

private:
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(m_folder.file(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    TempFolder m_folder;
    std::optional<QByteArray> m_savedTemp;
};

} // namespace quillmere::test
