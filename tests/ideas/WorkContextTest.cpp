// The recent-work collector over real sources made by each test: git repositories with dated
// commits (and a stand-in git on PATH that stalls or floods), Claude Code recap files, a Codex
// state database with its session logs, and a notes folder.
#include "ideas/WorkContext.h"

#include "platform/process/ProcessRunner.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceRecord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/time.h>
#include <unistd.h>

namespace quillmere::test {
namespace {

using ideas::WorkContext;
using ideas::WorkReference;
using Origin = ideas::WorkReference::Origin;

// Missing parent folders are made first and an existing file is emptied, so a test can rewrite a
// file in place. A failed ASSERT here returns only from this helper: the test is marked as failed
// but goes on.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Sets access and modification time alike, in whole seconds; milliseconds of `at` are dropped.
// Call it after write(), because writing moves the modification time to the present again.
void touch(const QString& path, const QDateTime& at)
{
    const struct timeval times[2] = {{time_t(at.toSecsSinceEpoch()), 0}, {time_t(at.toSecsSinceEpoch()), 0}};
    ::utimes(QFile::encodeName(path).constData(), times);
}

// Every source lives under one temporary folder per test, and the tests place work in time by
// offsets from `now`. A source a test does not set up simply does not exist, which the collector
// has to take as "nothing there" and not as a failure.
class WorkSources : public ::testing::Test {
protected:
    TempFolder place;
    LinuxProcessRunner processes;
    // Read once per test and handed to each WorkContext. An age such as `now.addSecs(-60)`
    // therefore stays exactly sixty seconds for the collector, however long the git commands in
    // between take.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString project;
    QString claudeRoot;
    QString codexRoot;

    void SetUp() override
    {
        // Resolved first, so that a link in the temporary folder's own path does not end up in the
        // project path that recaps and database rows record.
        project = QFileInfo(place.path()).canonicalFilePath() + QStringLiteral("/app");
        // The two agent folders are only named here, not created. Tests of a missing folder depend
        // on that, and the helpers that write into them make the folders when needed.
        claudeRoot = place.file(QStringLiteral("claude"));
        codexRoot = place.file(QStringLiteral("codex"));
        QDir().mkpath(project);
    }

    // A new context for each call; all of them share the same `now` and the same agent folders, so
    // repeated collections in a test differ only by what is on disk or in the environment.
    WorkContext context() const { return WorkContext(now, claudeRoot, codexRoot); }

    // Runs the real git in the project folder and fails the test on a nonzero exit, with git's own
    // error text. `at` matters only for commands that make commits; left out, the dates are not
    // set.
    void git(const QStringList& arguments, const QDateTime& at = {}) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The global configuration of whoever runs the tests must not reach these commands: a
        // setting there, such as one that signs every commit, could change or block them.
        env.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
        if (at.isValid()) {
            // Author and committer date are set together, since git fills in the current time for
            // whichever is missing. The ISO form carries no milliseconds, so commit times are
            // exact only to the second.
            env.insert(QStringLiteral("GIT_AUTHOR_DATE"), at.toString(Qt::ISODate));
            env.insert(QStringLiteral("GIT_COMMITTER_DATE"), at.toString(Qt::ISODate));
        }
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(project);
        // The identity comes from `-c` options, which git accepts only before the subcommand.
        // Without a name and an address git could refuse to commit, as the global configuration is
        // switched off.
        process.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=T"), QStringLiteral("-c"),
                                                         QStringLiteral("user.email=t@example.com")} + arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    }

    // A commit that changes a file, as history under the folder's path shows it.
    void commit(const QString& subject, const QDateTime& at) const
    {
        // The subject is also the file's content, so a new subject always gives git a change to
        // commit. The same subject twice in a row would leave nothing to commit and fail the exit
        // code check.
        write(project + QStringLiteral("/log.txt"), subject.toUtf8());
        git({QStringLiteral("add"), QStringLiteral("log.txt")});
        git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), subject}, at);
    }

    // Runs a whole collection and waits for it. `std::nullopt` means that no such folder was
    // given, which is different from a path to a folder that is missing.
    WorkContext::Result collect(std::optional<QString> code, std::optional<QString> notes = std::nullopt, int limit = 36)
    {
        // The temporary context lives until the end of this full expression, so it is still there
        // while await() drives the coroutine to its result.
        return await(context().collect(processes, std::move(code), std::move(notes), limit));
    }

    // A Claude Code recap file at `relative` under the sessions folder.
    void recap(const QString& relative, const QString& cwd, const QDateTime& at, const QJsonObject& extra = {})
    {
        // Title and description both contain the relative path, so each result can be traced back
        // to its file. The time is in milliseconds since the epoch, held as a double, which is how
        // JSON numbers are stored and which is exact at this size.
        QJsonObject session{{QStringLiteral("cwd"), cwd},
                            {QStringLiteral("lastActivityAt"), double(at.toMSecsSinceEpoch())},
                            {QStringLiteral("title"), QString(QStringLiteral("Session ") + relative)},
                            {QStringLiteral("turnWrapUp"), QJsonObject{{QStringLiteral("description"), QString(QStringLiteral("Did ") + relative)}}}};
        // insert() replaces a key that is already present, so `extra` can override a default as
        // well as add to it. Passing a null `turnWrapUp`, for example, takes the default wrap-up
        // away.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            session.insert(it.key(), it.value());
        write(claudeRoot + u'/' + relative, QJsonDocument(session).toJson());
    }
};

// Keeps the order of the items, so a comparison with a list also checks the sorting.
QStringList titles(const QList<WorkReference>& items)
{
    QStringList result;
    for (const WorkReference& item : items)
        result << item.title;
    return result;
}

// Of three commits two come back: the one from three days ago is too old. The newest has a subject
// of 300 characters, to show where a title is cut.
TEST_F(WorkSources, GitGivesRecentCommitsNewestFirst)
{
    git({QStringLiteral("init"), QStringLiteral("-q")});
    commit(QStringLiteral("Three days ago"), now.addDays(-3));
    commit(QStringLiteral("  Padded subject  "), now.addSecs(-7200));
    const QString longSubject(300, u's');
    commit(longSubject, now.addSecs(-60));

    const auto result = collect(project);
    EXPECT_TRUE(result.unavailable.isEmpty());
    ASSERT_EQ(result.items.size(), 2);
    EXPECT_EQ(result.items[0].title, QString(200, u's'));
    // Only the title stops at 200 characters; the text keeps all 300, so nothing of a long subject
    // is lost.
    EXPECT_EQ(result.items[0].text, longSubject);
    EXPECT_EQ(result.items[0].origin, Origin::git);
    // Compared in seconds, because `now` has milliseconds and a git commit date has none.
    EXPECT_EQ(result.items[0].at.toSecsSinceEpoch(), now.addSecs(-60).toSecsSinceEpoch());
    EXPECT_EQ(result.items[1].title, QStringLiteral("Padded subject"));
    // The label is more than display text: it is also what a saved reference stores as its origin.
    EXPECT_EQ(ideas::rawValue(Origin::git), QStringLiteral("Git commit"));
}

// A project folder that moved, or a repository git refuses to read, is named among the sources
// that could not be read, never passed over in silence.
TEST_F(WorkSources, AMovedFolderOrARefusedRepositoryIsUnavailable)
{
    git({QStringLiteral("init"), QStringLiteral("-q")});
    commit(QStringLiteral("Recent"), now.addSecs(-60));
    // The intact repository has to give its commit first. Otherwise the empty results below could
    // come from a faulty setup and not from the damage.
    ASSERT_EQ(collect(project).items.size(), 1);

    // Damaged: HEAD names no branch git can read.
    write(project + QStringLiteral("/.git/HEAD"), "not a reference\n");
    auto result = collect(project);
    EXPECT_TRUE(result.items.isEmpty());
    // A damaged repository differs from a plain folder or one without commits, both of which give
    // an empty list here.
    EXPECT_EQ(result.unavailable, QStringList{QStringLiteral("Git")});

    // Moved away.
    const QString moved = project + QStringLiteral("-moved");
    // Only the folder moves; `project` still holds the old path, so the next collection is pointed
    // at a folder that no longer exists.
    ASSERT_TRUE(QDir().rename(project, moved));
    result = collect(project);
    EXPECT_EQ(result.unavailable, QStringList{QStringLiteral("Git")});
}

// Three ways of having nothing to report: no folder given, a folder that is no repository, and a
// repository before its first commit. Both lists must stay empty in each, so that a new project
// does not show a warning.
TEST_F(WorkSources, AFolderWithoutHistoryGivesNothingRatherThanAnError)
{
    // Neither folder given.
    auto result = collect(std::nullopt);
    EXPECT_TRUE(result.items.isEmpty());
    EXPECT_TRUE(result.unavailable.isEmpty());
    // Not a repository, and no agent ever ran here (their folders are missing).
    result = collect(project);
    EXPECT_TRUE(result.items.isEmpty());
    EXPECT_TRUE(result.unavailable.isEmpty()) << result.unavailable.join(u',').toStdString();
    // A repository without a commit yet.
    git({QStringLiteral("init"), QStringLiteral("-q")});
    result = collect(project);
    EXPECT_TRUE(result.items.isEmpty());
    EXPECT_TRUE(result.unavailable.isEmpty());
}

TEST_F(WorkSources, AGitThatStallsOrFloodsIsStoppedAndNamed)
{
    // A stand-in git first on PATH: it answers the HEAD probe, then prints `bytes` of output and
    // either ends or hangs.
    const QString bin = place.file(QStringLiteral("bin"));
    QDir().mkpath(bin);
    // One line of history as the collector reads it: the date, a unit separator (0x1f) and the
    // subject, 34 bytes with the newline. The hex escape ends before the S only because S is no
    // hex digit; a subject starting with a digit or with a to f would be swallowed by it.
    const QString line = now.addSecs(-60).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00\x1fSubject\n");
    auto standIn = [&](qsizetype bytes, bool hang) {
        // Newlines pad the file to exactly `bytes`: for 64,000 that is the 34 byte line and 63,966
        // newlines. Blank lines must not turn into commits, which the single expected title also
        // proves. `bytes` has to be at least the length of the line.
        write(place.file(QStringLiteral("out")), line.toUtf8() + QByteArray(bytes - line.toUtf8().size(), '\n'));
        // The probe must succeed, or the collector would stop before it asks for history. In the
        // hanging form `exec` replaces the shell with sleep, so stopping the process stops the
        // sleep too and leaves no child that holds the output pipe open.
        write(bin + QStringLiteral("/git"),
              QStringLiteral("#!/bin/sh\ncase \"$*\" in *rev-parse*) exit 0;; esac\ncat '%1'\n%2\n")
                  .arg(place.file(QStringLiteral("out")), hang ? QStringLiteral("exec sleep 30") : QString())
                  .toUtf8());
        // Without the execute permission the search along PATH would pass over this file and find
        // the real git.
        QFile::setPermissions(bin + QStringLiteral("/git"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);

    standIn(64000, false);
    auto result = collect(project);
    EXPECT_EQ(titles(result.items), QStringList{QStringLiteral("Subject")}) << "exactly 64,000 bytes are read";
    // One byte over the limit makes the whole source unavailable; the part within the limit is not
    // passed off as the full history.
    standIn(64001, false);
    EXPECT_EQ(collect(project).unavailable, QStringList{QStringLiteral("Git")});
    // The commit line is printed in full before the hang, and Git must still be named as
    // unreadable. Without a time limit this call would last the 30 seconds of the sleep, so the
    // bound of 6,000 ms tells the two apart clearly.
    standIn(100, true);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(collect(project).unavailable, QStringList{QStringLiteral("Git")});
    EXPECT_LT(timer.elapsed(), 6000) << "stopped at its time limit";
    qputenv("PATH", path);
}

// Each route by which git could be told to run a program is tried with a script that leaves a
// marker file. The commit must still be listed and the marker must be absent, so a collector that
// merely fails to read cannot pass.
TEST_F(WorkSources, NoGitConfigurationCanStartAProgramWhileHistoryIsRead)
{
    // A signed commit, so that a signature check would run gpg.program on it.
    git({QStringLiteral("init"), QStringLiteral("-q")});
    commit(QStringLiteral("Signed work"), now.addSecs(-60));
    // Returns what git prints and checks nothing, so callers check the output. Closing the write
    // channel gives git the end of its input; without it `--stdin` would wait until the ten
    // seconds are over.
    auto output = [&](const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.setWorkingDirectory(project);
        process.start(QStringLiteral("git"), arguments);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(10000);
        return process.readAllStandardOutput();
    };
    QByteArray object = output({QStringLiteral("cat-file"), QStringLiteral("commit"), QStringLiteral("HEAD")});
    // A commit object is a block of headers, an empty line and the message. The first double
    // newline ends the last header, so inserting one byte further on puts the signature after that
    // header and before the empty line.
    const qsizetype blank = object.indexOf("\n\n");
    // Lines that continue a header start with a space, so the empty line inside the signature is
    // written as a space and a newline. A bare newline there would end the headers early.
    object.insert(blank + 1, "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n -----END PGP SIGNATURE-----\n");
    // `-w` stores the edited object and prints its name, which has 40 hex digits in a SHA-1
    // repository. Any other length means that the object was refused.
    const QByteArray signedCommit = output({QStringLiteral("hash-object"), QStringLiteral("-t"), QStringLiteral("commit"),
                                            QStringLiteral("-w"), QStringLiteral("--stdin")}, object).trimmed();
    ASSERT_EQ(signedCommit.size(), 40);
    // Moves the current branch to the signed copy. Its tree is the same as before, so only the
    // signature sets it apart from the commit it replaces.
    git({QStringLiteral("update-ref"), QStringLiteral("HEAD"), QString::fromLatin1(signedCommit)});

    // The script does nothing but create this file, so the file's existence is the evidence that a
    // configured program was started.
    const QString marker = place.file(QStringLiteral("ran"));
    const QString script = place.file(QStringLiteral("planted.sh"));
    write(script, QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString userConfig = place.file(QStringLiteral("gitconfig"));
    write(userConfig, QStringLiteral("[log]\n\tshowSignature = true\n[gpg]\n\tprogram = %1\n").arg(script).toUtf8());

    // The same settings from the repository, from a user file and from variables passed down.
    const QList<QList<std::pair<QByteArray, QByteArray>>> environments{
        {},
        {{"GIT_CONFIG_GLOBAL", QFile::encodeName(userConfig)}},
        {{"GIT_CONFIG_COUNT", "2"}, {"GIT_CONFIG_KEY_0", "log.showSignature"}, {"GIT_CONFIG_VALUE_0", "true"},
         {"GIT_CONFIG_KEY_1", "gpg.program"}, {"GIT_CONFIG_VALUE_1", QFile::encodeName(script)}},
    };
    // The order of the cases matters. Case 0 puts the settings into the repository, and case 1
    // overwrites that file, which holds for case 2 as well; from then on the settings arrive by
    // the environment alone.
    for (int i = 0; i < environments.size(); ++i) {
        if (i == 0) {
            git({QStringLiteral("config"), QStringLiteral("log.showSignature"), QStringLiteral("true")});
            git({QStringLiteral("config"), QStringLiteral("gpg.program"), script});
            // A second way to name a program: git can run this one when it looks for changed
            // files, with no signature involved.
            git({QStringLiteral("config"), QStringLiteral("core.fsmonitor"), script});
        } else if (i == 1) {
            write(project + QStringLiteral("/.git/config"), "[core]\n\trepositoryformatversion = 0\n\tbare = false\n");
        }
        // Holds each variable's former value, or nothing if it was unset, since restoring an unset
        // variable as an empty one would not be the same to git. They are put back before the
        // checks.
        QList<std::pair<QByteArray, std::optional<QByteArray>>> saved;
        for (const auto& [name, value] : environments[i]) {
            saved.append({name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt});
            qputenv(name.constData(), value);
        }
        // Removed just before the collection, because the git commands that prepare a case, or an
        // earlier case, may have left it.
        QFile::remove(marker);
        const auto result = collect(project);
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
        EXPECT_EQ(titles(result.items), QStringList{QStringLiteral("Signed work")}) << "case " << i;
        EXPECT_FALSE(QFile::exists(marker)) << "case " << i << ": a configured program ran";
    }
}

// Each recap breaks at most one rule, so a wrong name in the result points to the rule that
// failed. The rules cover depth, folder, age, file name, hidden folders and size.
TEST_F(WorkSources, ClaudeRecapsOfTheFolderWithinTheBounds)
{
    const QDateTime recent = now.addSecs(-600);
    recap(QStringLiteral("local_top.json"), project, recent);
    // Two folders down is still within reach, and a session in a folder below the project counts
    // as the project's. The next file is the same but one level deeper, and must be left out.
    recap(QStringLiteral("a/b/local_two_below.json"), project + QStringLiteral("/src"), recent.addSecs(-1));
    recap(QStringLiteral("a/b/c/local_three_below.json"), project, recent);
    // The path is `/app2` beside `/app`. A plain comparison of beginnings would accept it; the
    // match has to end at a path separator.
    recap(QStringLiteral("local_sibling.json"), project + QStringLiteral("2"), recent);
    recap(QStringLiteral("local_old.json"), project, now.addDays(-3));
    recap(QStringLiteral("other.json"), project, recent);
    recap(QStringLiteral(".hidden/local_hidden.json"), project, recent);
    recap(QStringLiteral("local_both.json"), project, QDateTime::fromMSecsSinceEpoch(recent.toMSecsSinceEpoch() - 5000, Qt::UTC),
          {{QStringLiteral("postTurnSummary"), QJsonObject{{QStringLiteral("status_detail"), QStringLiteral("Summary")}}}});
    // The null replaces the wrap-up that recap() writes by default, which leaves the summary as
    // the only text.
    recap(QStringLiteral("local_summary.json"), project, recent.addSecs(-10),
          {{QStringLiteral("turnWrapUp"), QJsonValue()}, {QStringLiteral("postTurnSummary"), QJsonObject{{QStringLiteral("status_detail"), QStringLiteral("Summary only")}}}});
    // A file of exactly the size limit is read; one byte more is not.
    QByteArray exact = QJsonDocument(QJsonObject{{QStringLiteral("cwd"), project}, {QStringLiteral("lastActivityAt"), double(recent.toMSecsSinceEpoch())},
                                                 {QStringLiteral("title"), QStringLiteral("Exact")},
                                                 {QStringLiteral("turnWrapUp"), QJsonObject{{QStringLiteral("description"), QStringLiteral("Big")}}}})
                           .toJson(QJsonDocument::Compact);
    // Spaces after the closing brace are valid JSON, so padding to 2,097,152 bytes (2 × 1024 ×
    // 1024) changes the size and not the content.
    exact += QByteArray(2097152 - exact.size(), ' ');
    write(claudeRoot + QStringLiteral("/local_exact.json"), exact);
    // "Overs" is as long as "Exact", so the added space makes exactly 2,097,153 bytes. replace()
    // changes `exact` itself, which is why the file of the exact size has to be written first.
    write(claudeRoot + QStringLiteral("/local_over.json"), exact.replace("Exact", "Overs") + ' ');

    const QList<WorkReference> found = context().claude(project);
    QStringList names = titles(found);
    // Sorted by name because this test is about which recaps are found, not about their order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QStringList{QStringLiteral("Exact"), QStringLiteral("Session a/b/local_two_below.json"),
                                  QStringLiteral("Session local_both.json"), QStringLiteral("Session local_summary.json"),
                                  QStringLiteral("Session local_top.json")}));
    for (const WorkReference& item : found) {
        EXPECT_EQ(item.origin, Origin::claude);
        if (item.title == QLatin1String("Session local_both.json")) {
            EXPECT_EQ(item.text, QStringLiteral("Did local_both.json")) << "the wrap-up wins over the summary";
        }
        if (item.title == QLatin1String("Session local_summary.json")) {
            EXPECT_EQ(item.text, QStringLiteral("Summary only"));
        }
        if (item.title == QLatin1String("Session local_top.json")) {
            // The time comes from the recap's own `lastActivityAt`, to the millisecond, and not
            // from the file, which was written just now.
            EXPECT_EQ(item.at.toMSecsSinceEpoch(), recent.toMSecsSinceEpoch());
        }
    }
}

// Adds the two halves of a Codex record: a database row that names a thread, its folder and its
// log, and the log lines from which the final message is taken.
class CodexSources : public WorkSources {
protected:
    // Each row is title, folder, log path and time in seconds since the epoch. Values are placed
    // between quotes as they are, so they must not contain a single quote; the time goes in
    // unquoted as an integer.
    void database(const QString& name, const QList<QStringList>& rows)
    {
        QDir().mkpath(codexRoot);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(codexRoot + u'/' + name).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE threads (title TEXT, cwd TEXT, rollout_path TEXT, updated_at INTEGER)", nullptr, nullptr, nullptr);
        for (const QStringList& row : rows) {
            const QString sql = QStringLiteral("INSERT INTO threads VALUES ('%1', '%2', '%3', %4)").arg(row[0], row[1], row[2], row[3]);
            ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(db);
    }

    // Compact JSON and a newline, because a log holds one object per line; the indented form would
    // spread one over several.
    static QByteArray completion(const QString& message)
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("event_msg")},
                                         {QStringLiteral("payload"), QJsonObject{{QStringLiteral("type"), QStringLiteral("task_complete")},
                                                                                 {QStringLiteral("last_agent_message"), message}}}})
                   .toJson(QJsonDocument::Compact)
            + '\n';
    }
    // The content has two output parts around a reasoning part, so the expected text is `text`, a
    // newline and "end", without the "no". An empty `channel` leaves the key out altogether.
    static QByteArray answer(const QString& text, const QString& channel = QStringLiteral("final"))
    {
        QJsonObject payload{{QStringLiteral("role"), QStringLiteral("assistant")},
                            {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("output_text")}, {QStringLiteral("text"), text}},
                                                                   QJsonObject{{QStringLiteral("type"), QStringLiteral("reasoning")}, {QStringLiteral("text"), QStringLiteral("no")}},
                                                                   QJsonObject{{QStringLiteral("type"), QStringLiteral("output_text")}, {QStringLiteral("text"), QStringLiteral("end")}}}}};
        if (!channel.isEmpty())
            payload.insert(QStringLiteral("channel"), channel);
        return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("response_item")}, {QStringLiteral("payload"), payload}})
                   .toJson(QJsonDocument::Compact)
            + '\n';
    }
};

TEST_F(CodexSources, TheNewestDatabaseGivesTheFolderThreadsWithTheirFinalMessages)
{
    const QString logs = codexRoot + QStringLiteral("/sessions");
    // Both lines could give the message, and the later one wins: here the answer follows the
    // completion.
    write(logs + QStringLiteral("/a.jsonl"), completion(QStringLiteral("Earlier")) + answer(QStringLiteral("Final answer")));
    // The reverse order: the completion follows the final answer and wins. The two answers after
    // it are later still but do not count, one being commentary and the other having no channel.
    write(logs + QStringLiteral("/b.jsonl"), answer(QStringLiteral("Final first")) + completion(QStringLiteral("Completed last"))
                                                 + answer(QStringLiteral("Commentary"), QStringLiteral("commentary")) + answer(QStringLiteral("No channel"), QString()));
    // A log longer than the tail: only the last 192,000 bytes are read, so the opening line is cut.
    write(logs + QStringLiteral("/c.jsonl"), completion(QStringLiteral("Too far back")) + QByteArray(300000, '\n') + "{broken\n");
    // A real log with a usable message, reached only through a link inside the sessions folder.
    // Its thread must be missing from the result.
    const QString outside = place.file(QStringLiteral("outside.jsonl"));
    write(outside, completion(QStringLiteral("Outside")));
    ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(logs + QStringLiteral("/linked.jsonl")).constData());

    const QString recent = QString::number(now.addSecs(-100).toSecsSinceEpoch());
    // The number decides which database is newest, not the text: 12 is above 5, although "state_5"
    // sorts after "state_12".
    database(QStringLiteral("state_5.sqlite"), {{QStringLiteral("Old database"), project, logs + QStringLiteral("/a.jsonl"), recent}});
    database(QStringLiteral("state_12.sqlite"),
             {{QStringLiteral("A"), project, logs + QStringLiteral("/a.jsonl"), recent},
              {QStringLiteral("B"), project + QStringLiteral("/sub"), logs + QStringLiteral("/b.jsonl"), QString::number(now.addSecs(-50).toSecsSinceEpoch())},
              {QStringLiteral("C"), project, logs + QStringLiteral("/c.jsonl"), recent},
              {QStringLiteral("Linked"), project, logs + QStringLiteral("/linked.jsonl"), recent},
              {QStringLiteral("Sibling"), project + QStringLiteral("2"), logs + QStringLiteral("/a.jsonl"), recent},
              {QStringLiteral("Stale"), project, logs + QStringLiteral("/a.jsonl"), QString::number(now.addDays(-3).toSecsSinceEpoch())}});

    const QList<WorkReference> found = context().codex(project);
    // Of six threads two remain, B at 50 seconds before A at 100. C goes because the tail of its
    // log holds only newlines and a broken line, so no message is left to show.
    ASSERT_EQ(titles(found), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(found[0].text, QStringLiteral("Completed last"));
    EXPECT_EQ(found[1].text, QStringLiteral("Final answer\nend"));
    EXPECT_EQ(found[1].origin, Origin::codex);
}

TEST_F(CodexSources, AMissingFolderOrDatabaseIsNoFailureButALinkedDatabaseIs)
{
    EXPECT_TRUE(context().codex(project).isEmpty()) << "no Codex folder";
    QDir().mkpath(codexRoot);
    // The name resembles a state database but has no number, so it is not one; its unreadable
    // content must not cause a failure either.
    write(codexRoot + QStringLiteral("/state_x.sqlite"), "not a number");
    EXPECT_TRUE(context().codex(project).isEmpty()) << "no state database";

    const QString elsewhere = place.file(QStringLiteral("elsewhere.sqlite"));
    write(elsewhere, QByteArray());
    ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(codexRoot + QStringLiteral("/state_3.sqlite")).constData());
    // Goes through collect(), which reports a failed source by name in `unavailable` while the
    // other sources are still read.
    const auto result = collect(project);
    EXPECT_EQ(result.unavailable, QStringList{QStringLiteral("Codex")});
}

TEST_F(CodexSources, AViewInPlaceOfTheThreadsIsNeverRead)
{
    const QString logs = codexRoot + QStringLiteral("/sessions");
    write(logs + QStringLiteral("/a.jsonl"), completion(QStringLiteral("From the view")));
    database(QStringLiteral("state_1.sqlite"), {{QStringLiteral("A"), project, logs + QStringLiteral("/a.jsonl"),
                                                 QString::number(now.addSecs(-100).toSecsSinceEpoch())}});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(codexRoot + QStringLiteral("/state_1.sqlite")).constData(), &db), SQLITE_OK);
    // The view has the old table's name and returns the same rows, so a query by name alone would
    // find the thread. Codex must be reported as unreadable all the same.
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE threads RENAME TO kept; CREATE VIEW threads AS SELECT * FROM kept;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    const auto result = collect(project);
    EXPECT_EQ(result.unavailable, QStringList{QStringLiteral("Codex")});
    EXPECT_TRUE(titles(result.items).isEmpty());
}

// The four kinds of work are put a known time apart, so the merged order shows that items are
// sorted across sources and not source by source.
TEST_F(WorkSources, CollectsEverySourceNewestFirstAndNamesTheUnreadable)
{
    git({QStringLiteral("init"), QStringLiteral("-q")});
    commit(QStringLiteral("Commit"), now.addSecs(-300));
    recap(QStringLiteral("local_s.json"), project, now.addSecs(-200));
    const QString notes = place.file(QStringLiteral("notes"));
    // The closed block at the top is metadata, so the expected text is just the line below it. The
    // title is the file name without its ending.
    write(notes + QStringLiteral("/Recent.md"), "---\ntags: x\n---\nA recent note");
    touch(notes + QStringLiteral("/Recent.md"), now.addSecs(-100));
    write(notes + QStringLiteral("/Old.md"), "Old note");
    touch(notes + QStringLiteral("/Old.md"), now.addDays(-3));
    // The opening block has no end, so the note cannot be split into metadata and text. At 50
    // seconds it would be the newest item; it is left out, yet the notes folder as a whole still
    // counts as read.
    write(notes + QStringLiteral("/Broken.md"), "---\nnever closed");
    touch(notes + QStringLiteral("/Broken.md"), now.addSecs(-50));

    auto result = collect(project, notes);
    EXPECT_TRUE(result.unavailable.isEmpty());
    EXPECT_EQ(titles(result.items), (QStringList{QStringLiteral("Recent"), QStringLiteral("Session local_s.json"), QStringLiteral("Commit")}));
    EXPECT_EQ(result.items[0].text, QStringLiteral("A recent note"));
    // Three items are there and the limit is 2, so the limit applies to the merged list.
    EXPECT_EQ(titles(collect(project, notes, 2).items).size(), 2);

    // A notes folder that is a link, and a sessions folder that cannot be walked.
    const QString link = place.file(QStringLiteral("notes-link"));
    ::symlink(QFile::encodeName(notes).constData(), QFile::encodeName(link).constData());
    // A plain file now stands where the folder was. That counts as a failure, whereas a folder
    // that is simply missing does not.
    QDir(claudeRoot).removeRecursively();
    write(claudeRoot, "a file, not a folder");
    result = collect(project, link);
    EXPECT_EQ(result.unavailable, (QStringList{QStringLiteral("Claude"), QStringLiteral("Obsidian notes")}));
    // Two sources fail and the commit still arrives: one unreadable source does not cost the
    // others their results.
    EXPECT_EQ(titles(result.items), QStringList{QStringLiteral("Commit")});
}

} // namespace
} // namespace quillmere::test
