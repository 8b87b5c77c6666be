// The built program as an agent starts it: JSON-RPC lines on standard input, only answers on
// standard output, every framing case of the protocol, and exit status 0 when input ends.
#include "AgentServerFixture.h"
#include "support/WorkspaceFiles.h"

#include "../editors/TestVideo.h"

#include "base/Json.h"
#include "platform/secrets/SecretStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <functional>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillmere::test {
namespace {

// What one run of the program left behind. The default status -1 means it gave no usable exit
// code: it was killed at the time limit, it crashed, or it was not started because its input file
// could not be written. A test that expects status 0 or 1 therefore fails in each of these cases.
struct Finished {
    int status = -1;
    // One entry for each non-empty line of standard output, in the order written, so tests can
    // match answers to requests by position.
    QList<QJsonObject> answers;
    QByteArray out;
    QByteArray err;
};

// Builds one request without its line end. Callers append LF, CRLF or nothing, which lets the
// framing tests choose how a line ends.
QByteArray line(const QJsonValue& id, const QString& method, const QJsonObject& params = {})
{
    QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    // Undefined and Null differ here. An undefined id leaves the key out, which makes the message
    // a notification, while a null id is written as "id": null and still asks for an answer.
    if (!id.isUndefined())
        request.insert(QStringLiteral("id"), id);
    return json::write(request);
}

class AgentServerProgram : public AgentServerFixture {
protected:
    // The child inherits the test's own environment, with the workspace variable pointing at the
    // fixture's folder. What a test stores through the fixture's workspace is thus what the
    // program opens, and what the program saves can be read back from the same file.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), folder.path());
        return env;
    }

    // A failed ASSERT returns from this helper and not from the test that called it, so the caller
    // carries on. finish() then finds no running process and gives status -1.
    void start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& env) const
    {
        process.setProcessEnvironment(env);
        process.start(programPath(), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Waits for the program to end and collects all it printed. The input must already be at its
    // end, by closeWriteChannel() or by being a file; with an open pipe the server goes on waiting
    // for lines and is killed at the limit.
    Finished finish(QProcess& process) const
    {
        // A sanitized program on a busy machine can take many times its usual few seconds.
#ifdef __SANITIZE_ADDRESS__
        const int limitMs = 120000;
#else
        const int limitMs = 30000;
#endif
        Finished result;
        if (!process.waitForFinished(limitMs)) {
            // Without the kill a hung server would outlive the test. The second wait reaps it
            // before the QProcess is destroyed.
            process.kill();
            process.waitForFinished();
            return result;
        }
        // After a crash exitCode() means nothing, so a crash is reported as -1 and cannot pass for
        // an exit with status 0 or 1.
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        // Output that ends in LF splits into one empty last piece, which is skipped. Two answers
        // "a\nb\n" give "a", "b" and "", and count as two.
        for (const QByteArray& answer : result.out.split('\n')) {
            // A line that is no JSON object keeps its place in the list under the key
            // "unreadable". The count and the positions of the other answers stay right, and the
            // bad text shows up in a failure.
            if (!answer.isEmpty())
                result.answers << json::parseObject(answer).value_or(QJsonObject{{QStringLiteral("unreadable"), QString::fromUtf8(answer)}});
        }
        return result;
    }

    // Input from a file is never momentarily empty, so the server meets each line before any pause.
    Finished runFromFile(const QByteArray& input, const QProcessEnvironment& env)
    {
        const QString path = folder.file(QStringLiteral("requests.jsonl"));
        QFile file(path);
        // A short write counts as a failure too, since a cut request file would test something
        // else. The default result has status -1, so the caller's status check fails.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
            return {};
        // Closing flushes the buffered bytes to disk before the child opens the same path.
        file.close();
        QProcess process;
        process.setStandardInputFile(path);
        start(process, {QStringLiteral("--mcp")}, env);
        return finish(process);
    }

    // Writes one request line to a running server and waits for its answer line.
    static QJsonObject exchangeLine(QProcess& process, const QByteArray& request)
    {
        // The write is only buffered; waitForReadyRead() below sends it on while it waits. The
        // request must be one that gets an answer, because a notification would use up the full 15
        // seconds.
        process.write(request + "\n");
        QByteArray answer;
        // An answer may arrive in several pieces, so reading goes on until the line end. If a wait
        // times out or the server ends, the loop stops, and text that does not parse comes back as
        // an empty object.
        while (!answer.endsWith('\n') && process.waitForReadyRead(15000))
            answer += process.readAllStandardOutput();
        return json::parseObject(answer.trimmed()).value_or(QJsonObject());
    }

    // Feeds the input through a pipe, where runFromFile() uses a file, so the server may see
    // pauses and lines split between reads.
    Finished run(const QByteArray& input, const QStringList& arguments = {QStringLiteral("--mcp")},
                 const std::optional<QProcessEnvironment>& env = std::nullopt)
    {
        QProcess process;
        start(process, arguments, env.value_or(environment()));
        process.write(input);
        // The channel closes once the buffered input has been written. That end of input is what
        // lets the server finish within the limit set in finish().
        process.closeWriteChannel();
        return finish(process);
    }
};

// Gives an empty object when the answer holds no error, so comparing its code with -32700 then
// compares 0 and fails as it should.
QJsonObject errorOf(const QJsonObject& answer) { return answer.value(QStringLiteral("error")).toObject(); }

// What a tools/call answered: its structured content, or its error sentence.
struct Called {
    bool isError = false;
    QString text;
    QJsonObject content;
};

// Takes a tools/call answer apart without failing on missing parts: each absent level reads as
// empty or false. An answer with no result at all, such as a protocol error, therefore looks like
// a success with no content, and a test has to check the content or text as well as the flag.
Called calledOf(const QJsonObject& answer)
{
    const QJsonObject result = answer.value(QStringLiteral("result")).toObject();
    return {result.value(QStringLiteral("isError")).toBool(),
            result.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")).toString(),
            result.value(QStringLiteral("structuredContent")).toObject()};
}

TEST_F(AgentServerProgram, VaultToolsListPreviewAndRefuseWhatIsNoNote)
{
    TempFolder vault;
    // The ASSERT inside leaves the lambda and not the test. A note that could not be written shows
    // up later, as a wrong listing or preview.
    auto note = [&](const QString& name, const QByteArray& bytes) {
        QFile file(vault.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The bytes carry a byte order mark, CRLF line ends and a front matter block. The preview text
    // must be free of all three, while the hash must cover the bytes exactly as they are on disk.
    const QByteArray plan = "\xEF\xBB\xBF---\r\ntitle: Plan\r\n---\r\nShip the importer.\r\n";
    note(QStringLiteral("Plan.md"), plan);
    // 256 KB is 256 * 1024 = 262144 bytes, so this note is one byte too large.
    note(QStringLiteral("Big.md"), QByteArray(262145, 'b'));
    // The pipe has a note's name but no writer. Opening it for reading in the ordinary way would
    // block, so the server has to see that it is no regular file first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(vault.file(QStringLiteral("Pipe.md"))).constData(), 0600), 0);
    TempFolder outside;
    QFile secret(outside.file(QStringLiteral("Secret.md")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("private");
    secret.close();
    // The vault now holds a link to a folder outside it. The path "Out/Secret.md" contains no
    // "..", so a check of the text alone would not notice that it leaves the vault.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(vault.file(QStringLiteral("Out"))).constData()), 0);
    workspace->set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), vault.path()}, {QStringLiteral("allowAgents"), true}});

    auto call = [](int id, const QString& name, const QJsonObject& arguments) -> QByteArray {
        return line(id, QStringLiteral("tools/call"), {{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}}) + "\n";
    };
    auto ids = [](std::initializer_list<const char*> names) {
        QJsonArray array;
        for (const char* name : names)
            array.append(QString::fromUtf8(name));
        return array;
    };
    // The id names a real note and the hash has the 64 characters of a SHA-256 in hex, but it is
    // not the hash of that note's bytes. It stands for a preview that no longer matches the file.
    const QJsonObject stale{{QStringLiteral("id"), QStringLiteral("Plan.md")}, {QStringLiteral("hash"), QString(64, u'0')}};
    // The ids run from 1 to 9 in the order sent, and an answer's index is its id less one. The
    // last three calls try a missing note list, the same note twice, and one note with an outdated
    // hash.
    const QByteArray input = call(1, QStringLiteral("list_vault_notes"), {{QStringLiteral("query"), QStringLiteral("plan")}})
        + call(2, QStringLiteral("preview_vault_notes"), {{QStringLiteral("note_ids"), ids({"Plan.md"})}})
        + call(3, QStringLiteral("preview_vault_notes"), {{QStringLiteral("note_ids"), ids({"Pipe.md"})}})
        + call(4, QStringLiteral("preview_vault_notes"), {{QStringLiteral("note_ids"), ids({"Out/Secret.md"})}})
        + call(5, QStringLiteral("preview_vault_notes"), {{QStringLiteral("note_ids"), ids({"Big.md"})}})
        + call(6, QStringLiteral("preview_vault_notes"), {{QStringLiteral("note_ids"), ids({"../Secret.md"})}})
        + call(7, QStringLiteral("suggest_vault_ideas"), {})
        + call(8, QStringLiteral("suggest_vault_ideas"), {{QStringLiteral("notes"), QJsonArray{stale, stale}}})
        + call(9, QStringLiteral("suggest_vault_ideas"), {{QStringLiteral("notes"), QJsonArray{stale}}});
    const Finished result = runFromFile(input, environment());
    EXPECT_EQ(result.status, 0) << result.err.constData();
    ASSERT_EQ(result.answers.size(), 9) << result.out.constData();

    const Called listed = calledOf(result.answers[0]);
    ASSERT_FALSE(listed.isError) << listed.text.toStdString();
    const QJsonArray notes = listed.content.value(QStringLiteral("notes")).toArray();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].toObject().value(QStringLiteral("id")), QStringLiteral("Plan.md"));
    EXPECT_EQ(listed.content.value(QStringLiteral("total")), 1) << "the pipe, the link and the oversized note are no notes";
    EXPECT_EQ(listed.content.value(QStringLiteral("limited")), false);

    const Called previewed = calledOf(result.answers[1]);
    ASSERT_FALSE(previewed.isError) << previewed.text.toStdString();
    const QJsonObject preview = previewed.content.value(QStringLiteral("notes")).toArray().first().toObject();
    EXPECT_EQ(preview.value(QStringLiteral("text")), QStringLiteral("Ship the importer."));
    // The hash is taken over the raw file, byte order mark and front matter included, and not over
    // the cleaned text shown in the preview.
    EXPECT_EQ(preview.value(QStringLiteral("hash")), QString::fromLatin1(QCryptographicHash::hash(plan, QCryptographicHash::Sha256).toHex()));
    // "Ship the importer." has 18 characters: 4 + 1 + 3 + 1 + 9. The front matter and the line end
    // are not counted.
    EXPECT_EQ(previewed.content.value(QStringLiteral("characters")), 18);

    // The first number is the index in the answers, so 2 is the request with id 3. Entry 7 sends
    // the outdated note twice and expects the sentence about distinct notes, which means
    // duplicates are turned down before any hash is compared; entry 8 sends it once and meets the
    // hash check.
    const std::vector<std::pair<int, QString>> refusals = {
        {2, QStringLiteral("Choose a regular Markdown note up to 256 KB.")},
        {3, QStringLiteral("The selected note is unavailable or linked.")},
        {4, QStringLiteral("Choose a regular Markdown note up to 256 KB.")},
        {5, QStringLiteral("Choose a Markdown note within the connected vault.")},
        {6, QStringLiteral("Choose one to eight different vault notes.")},
        {7, QStringLiteral("Choose distinct previewed notes.")},
        {8, QStringLiteral("Preview the notes again before sending their contents to the model.")},
    };
    for (const auto& [index, sentence] : refusals) {
        const Called refused = calledOf(result.answers[index]);
        EXPECT_TRUE(refused.isError) << index;
        EXPECT_EQ(refused.text, sentence) << index;
    }
}

TEST_F(AgentServerProgram, FramesLinesAnswersInOrderAndEndsWithInput)
{
    // Nine lines give seven answers. The bare LF at the start and the notification get none. The
    // ping ending in CRLF is answered, then the lone CR, the spaces, the array and the string each
    // give a parse error, and the pings with a null id and with id 0 are answered last.
    const QByteArray input = "\n" + line(1, QStringLiteral("ping")) + "\r\n" + "\r\n" + "   \n" + "[1]\n" + "\"text\"\n"
        + line(QJsonValue::Undefined, QStringLiteral("tools/call"), {{QStringLiteral("name"), QStringLiteral("list_projects")}}) + "\n"
        + line(QJsonValue(QJsonValue::Null), QStringLiteral("ping")) + "\n" + line(0, QStringLiteral("ping"));
    const Finished result = run(input);
    EXPECT_EQ(result.status, 0) << result.err.constData();
    ASSERT_EQ(result.answers.size(), 7) << result.out.constData();
    EXPECT_EQ(result.answers[0].value(QStringLiteral("id")).toInt(), 1);
    // A ping succeeds with an empty object as its result. A missing result would read as Undefined
    // and not match.
    EXPECT_EQ(result.answers[0].value(QStringLiteral("result")), QJsonObject());
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(errorOf(result.answers[i]).value(QStringLiteral("code")).toInt(), -32700) << i;
        EXPECT_EQ(errorOf(result.answers[i]).value(QStringLiteral("message")), QStringLiteral("Parse error.")) << i;
        // QJsonValue() is Null, while a missing key reads as Undefined, and the two are not equal.
        // The check thus demands an id that is present and null, as JSON-RPC asks when the
        // request's own id could not be read.
        EXPECT_EQ(result.answers[i].value(QStringLiteral("id")), QJsonValue()) << i;
    }
    EXPECT_TRUE(result.answers[5].contains(QStringLiteral("id")));
    EXPECT_EQ(result.answers[5].value(QStringLiteral("id")), QJsonValue());
    // An id of 0 has to come back as 0. A server that took it for a missing id would treat the
    // ping as a notification and leave it unanswered.
    EXPECT_EQ(result.answers[6].value(QStringLiteral("id")), QJsonValue(0)) << "the last line, without LF, is answered";
    EXPECT_TRUE(result.out.endsWith('\n'));
}

TEST_F(AgentServerProgram, TheSizeLimitIsExact)
{
    // A ping padded with spaces to exactly the limit is read; one byte more is never parsed.
    const QByteArray ping = line(9, QStringLiteral("ping"));
    // The padding goes before the closing brace, so the line stays valid JSON. With a ping of n
    // bytes the sum is (n - 1) + (1048576 - n) + 1 = 1048576. The LF added when sending is not
    // part of the limit.
    const QByteArray exact = ping.left(ping.size() - 1) + QByteArray(1048576 - ping.size(), ' ') + '}';
    ASSERT_EQ(exact.size(), 1048576);
    const QByteArray over = ping.left(ping.size() - 1) + QByteArray(1048577 - ping.size(), ' ') + '}';
    const Finished result = run(exact + "\n" + over + "\n" + line(2, QStringLiteral("ping")) + "\n");
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.answers.size(), 3);
    EXPECT_EQ(result.answers[0].value(QStringLiteral("id")).toInt(), 9);
    // The id is null although the line holds a 9, because an oversized line is turned down before
    // it is parsed. The next answer shows that the server drops the rest of that line and reads
    // on.
    EXPECT_EQ(errorOf(result.answers[1]), (QJsonObject{{QStringLiteral("code"), -32600}, {QStringLiteral("message"), QStringLiteral("Request too large.")}}));
    EXPECT_EQ(result.answers[1].value(QStringLiteral("id")), QJsonValue());
    EXPECT_EQ(result.answers[2].value(QStringLiteral("id")).toInt(), 2);
}

TEST_F(AgentServerProgram, AnswersEachLineWhileInputStaysOpen)
{
    QProcess process;
    start(process, {QStringLiteral("--mcp")}, environment());
    // Each exchange waits for its answer while the input stays open, so a server that held its
    // output back until the end of input would fail here.
    auto exchange = [&](const QByteArray& request) { return exchangeLine(process, request); };
    const QJsonObject initialized = exchange(line(1, QStringLiteral("initialize")));
    EXPECT_EQ(initialized.value(QStringLiteral("result")).toObject().value(QStringLiteral("protocolVersion")), QStringLiteral("2025-11-25"));
    const QJsonObject listed = exchange(line(2, QStringLiteral("tools/list")));
    // The number of tools in the ordinary mode. It is repeated in two later tests, and all three
    // change together when a tool is added or removed.
    EXPECT_EQ(listed.value(QStringLiteral("result")).toObject().value(QStringLiteral("tools")).toArray().size(), 55);
    const QJsonObject called = exchange(line(3, QStringLiteral("tools/call"), {{QStringLiteral("name"), QStringLiteral("list_projects")}}));
    EXPECT_EQ(called.value(QStringLiteral("result")).toObject().value(QStringLiteral("structuredContent")).toObject()
                  .value(QStringLiteral("items")).toArray().size(), 1);
    // The server has answered everything and is waiting for more; closing the input is what ends
    // it, and finish() would otherwise run into its limit.
    process.closeWriteChannel();
    EXPECT_EQ(finish(process).status, 0);
}

TEST_F(AgentServerProgram, ASaveMeetsNoPlantedTriggerAndAFullDiskIsASentence)
{
    draft(QStringLiteral("One"));
    draft(QStringLiteral("Two"));
    // A second connection to the workspace file, separate from both the fixture's and the
    // server's. It plants the trigger and reads the rows without going through the program's own
    // store.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    // Reads the ids straight from the table, sorted by the database. Expected lists are sorted
    // before they are compared with this one.
    const auto ids = [&] {
        QStringList values;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(other, "SELECT id FROM records ORDER BY id", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return values;
    };
    const QStringList before = ids();
    // Two drafts were added to a workspace that already holds records. The trigger needs several
    // old rows to delete, or the comparison below would prove little.
    ASSERT_GE(before.size(), 4);

    // Runs one server through a whole save: it starts, answers a call that makes it open the
    // workspace, meets the trigger, saves a draft and ends. The function passed in runs in the
    // forked child before the program is loaded, so it can set limits that bind the child and
    // leave the test alone.
    const auto saveDraft = [&](const QString& content, const std::function<void()>& inChild) {
        QProcess process;
        process.setChildProcessModifier(inChild);
        start(process, {QStringLiteral("--mcp")}, environment());
        auto exchange = [&](const QByteArray& request) { return exchangeLine(process, request); };
        // The workspace is open in the server before the trigger is planted.
        EXPECT_FALSE(calledOf(exchange(line(1, QStringLiteral("tools/call"), {{QStringLiteral("name"), QStringLiteral("list_projects")}}))).isError);
        // If it fired on the server's insert, the trigger would delete every record but the new
        // one. IF NOT EXISTS lets the second run plant it again by the same statement.
        EXPECT_EQ(sqlite3_exec(other,
                               "CREATE TRIGGER IF NOT EXISTS keepOnlyNew AFTER INSERT ON records "
                               "BEGIN DELETE FROM records WHERE id <> NEW.id; END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        const Called saved = calledOf(exchange(line(2, QStringLiteral("tools/call"),
                                                    {{QStringLiteral("name"), QStringLiteral("save_draft")},
                                                     {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("platform"), QStringLiteral("x")},
                                                                                               {QStringLiteral("content"), content}}}})));
        process.closeWriteChannel();
        EXPECT_EQ(finish(process).status, 0);
        return saved;
    };

    const Called saved = saveDraft(QStringLiteral("Planted"), [] {});
    ASSERT_FALSE(saved.isError) << saved.text.toStdString();
    // Each old id must still be there, along with the one the save reported. Had the trigger
    // fired, the new id alone would be left.
    QStringList expected = before;
    expected << saved.content.value(QStringLiteral("id")).toString();
    expected.sort();
    EXPECT_EQ(ids(), expected);
    // A workspace holding a trigger is refused when it is opened; the next server plants it anew.
    ASSERT_EQ(sqlite3_exec(other, "DROP TRIGGER keepOnlyNew", nullptr, nullptr, nullptr), SQLITE_OK);

    // No room for the file to grow: the agent is told so in the store's words, and nothing is lost.
    workspace->database()->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    // The checkpoint moves the write-ahead log into the main file and cuts the log to nothing. The
    // child may then let no file grow past 40000 bytes, and a draft of 39000 characters, with the
    // rest of its record and the database's own overhead, does not fit.
    const Called full = saveDraft(QString(39000, u'z'), [] {
        const rlimit limit{40000, 40000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_TRUE(full.isError);
    EXPECT_EQ(full.text, QStringLiteral("The disk holding the workspace is full, so nothing was saved."));
    // The list is the same as after the first save: the failed draft left no row, and no older
    // record was lost.
    EXPECT_EQ(ids(), expected);
    sqlite3_close(other);
}

TEST_F(AgentServerProgram, RawControlCharactersInsideStringsAreParseErrors)
{
    // JSON allows a control character inside a string only escaped; raw, the line is no JSON.
    const QByteArray ping = line(1, QStringLiteral("ping"), {{QStringLiteral("note"), QStringLiteral("a@b")}});
    // The NUL case gives its length because a plain C string would stop at the NUL. The others
    // split the literal since a hex escape takes in all the hex digits that follow: "\x01b" would
    // be one character, 0x1B, and not 0x01 followed by b.
    const std::vector<std::pair<const char*, QByteArray>> raw = {
        {"NUL", QByteArray("a\0b", 3)}, {"U+0001", "a\x01" "b"}, {"tab", "a\tb"}, {"CR", "a\rb"}, {"U+001F", "a\x1f" "b"},
    };
    QByteArray input;
    for (const auto& [name, text] : raw)
        input += QByteArray(ping).replace("a@b", text) + "\n";
    // Escaped, the same characters are text like any other; a raw tab between tokens is white space.
    input += QByteArray(ping).replace("a@b", "a\\u0000\\t\\r\\u001fb").replace(",", ",\t") + "\n";
    const Finished result = run(input);
    EXPECT_EQ(result.status, 0) << result.err.constData();
    // Five raw lines and one escaped line make six answers. The raw CR also shows that lines end
    // at LF alone, for a split there would give one answer too many.
    ASSERT_EQ(result.answers.size(), int(raw.size()) + 1) << result.out.constData();
    for (size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(errorOf(result.answers[int(i)]),
                  (QJsonObject{{QStringLiteral("code"), -32700}, {QStringLiteral("message"), QStringLiteral("Parse error.")}}))
            << raw[i].first;
        EXPECT_EQ(result.answers[int(i)].value(QStringLiteral("id")), QJsonValue()) << raw[i].first;
    }
    // All the requests carry id 1, but the parse errors come back with a null id. An id of 1 here
    // means that the escaped line was really parsed.
    EXPECT_EQ(result.answers.last().value(QStringLiteral("id")).toInt(), 1) << result.out.constData();
    EXPECT_EQ(result.answers.last().value(QStringLiteral("result")), QJsonObject());
}

TEST_F(AgentServerProgram, ASlowReaderOnANonBlockingOutputGetsEveryLineWhole)
{
    // The agent left its end of standard output non-blocking and reads slowly: the pipe fills
    // again and again while the server writes answers far larger than the pipe holds.
    QList<QString> drafts;
    // One draft for every second request, each with 39000 characters of content, so half of the
    // answers are large by their data and the other half by the tool list.
    for (int i = 0; i < 6; ++i)
        drafts << add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("Draft %1").arg(i)},
                                                {QStringLiteral("content"), QString(39000, QLatin1Char('w'))}}).id();
    QByteArray input;
    const int requests = 12;
    for (int i = 0; i < requests; ++i) {
        // Even requests read a draft and odd ones list the tools. Requests 0 and 1 belong to
        // drafts[0], and request 10 reads drafts[5], the last one.
        const QJsonObject getDraft{{QStringLiteral("name"), QStringLiteral("get_draft")},
                                   {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("draft_id"), drafts[i / 2]}}}};
        input += (i % 2 ? line(i, QStringLiteral("tools/list")) : line(i, QStringLiteral("tools/call"), getDraft)) + "\n";
    }

    QProcess process;
    // The flag is set on the child's end of the pipe and survives the start of the program. A full
    // pipe then makes a write fail with EAGAIN or take just part of the data, where it would
    // otherwise block, so the server has to wait and send the rest itself.
    process.setChildProcessModifier([] { ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK); });
    start(process, {QStringLiteral("--mcp")}, environment());
    process.write(input);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForBytesWritten(10000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Each round sleeps first, which leaves the pipe undrained for 10 ms, and takes at most 65536
    // bytes. The 60 seconds bound the loop if the server gets stuck.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        ::usleep(10000);
        process.waitForReadyRead(50);
        out += process.read(65536);
    }
    process.waitForFinished(10000);
    // The process can end while output is still buffered here, so what is left is read after the
    // loop.
    out += process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    ASSERT_TRUE(out.endsWith('\n'));
    // Dropping the last LF first keeps split() from giving an empty thirteenth piece.
    const QList<QByteArray> lines = out.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), requests);
    qsizetype largest = 0;
    for (int i = 0; i < requests; ++i) {
        const std::optional<QJsonObject> answer = json::parseObject(lines[i]);
        // A partial write that was not finished would leave a line that does not parse. The
        // message shows its last 80 bytes, where the cut would be.
        ASSERT_TRUE(answer) << "line " << i << " is cut: " << lines[i].right(80).constData();
        EXPECT_EQ(answer->value(QStringLiteral("id")).toInt(), i);
        EXPECT_FALSE(answer->value(QStringLiteral("result")).toObject().value(QStringLiteral("isError")).toBool()) << lines[i].left(300).constData();
        largest = std::max(largest, lines[i].size());
    }
    // Guards the test itself: if all the answers were small, the pipe might not fill and the lines
    // could come out whole without any retry.
    EXPECT_GT(largest, 65536) << "answers larger than the pipe holds";
}

TEST_F(AgentServerProgram, ReadsInputFromAFileAndServesEachMode)
{
    const QString input = folder.file(QStringLiteral("input.jsonl"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(line(1, QStringLiteral("tools/list")) + "\n"
               + line(2, QStringLiteral("tools/call"), {{QStringLiteral("name"), QStringLiteral("get_writing_request")}}) + "\n");
    file.close();
    const QString fifo = folder.file(QStringLiteral("request.fifo"));
    // Nobody writes to this pipe, so a plain open for reading would block the server before it
    // answered anything.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QProcess process;
    process.setStandardInputFile(input);
    start(process, {QStringLiteral("--mcp-write"), fifo}, environment());
    const Finished result = finish(process);
    EXPECT_EQ(result.status, 0) << "a FIFO as the request file never hangs the server";
    ASSERT_EQ(result.answers.size(), 2) << result.out.constData();
    // In this mode a single tool is offered. It is listed even though its request file is
    // unusable, and the fault is reported when the tool is called.
    EXPECT_EQ(result.answers[0].value(QStringLiteral("result")).toObject().value(QStringLiteral("tools")).toArray().size(), 1);
    const QJsonObject refused = result.answers[1].value(QStringLiteral("result")).toObject();
    EXPECT_TRUE(refused.value(QStringLiteral("isError")).toBool());
    EXPECT_EQ(refused.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")),
              QStringLiteral("The writing request is unavailable."));

    // Chat mode is tied to the project given on the command line and offers a smaller set of 12
    // tools.
    const Finished chat = run(line(1, QStringLiteral("tools/list")) + "\n", {QStringLiteral("--mcp-chat"), projectID});
    ASSERT_EQ(chat.answers.size(), 1);
    EXPECT_EQ(chat.answers[0].value(QStringLiteral("result")).toObject().value(QStringLiteral("tools")).toArray().size(), 12);
}

TEST_F(AgentServerProgram, AnEmptyModeValueIsRefusedAndServesNothing)
{
    // Dropping the empty value would widen the server to every tool; it is refused instead.
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {QStringLiteral("--mcp-chat"), "Give --mcp-chat a project identifier.\n"},
        {QStringLiteral("--mcp-write"), "Give --mcp-write a file path.\n"},
    };
    for (const auto& [flag, sentence] : cases) {
        // The empty string is passed as a real, empty argument after the flag. The program must
        // tell it apart from a usable value and stop before it answers the waiting request.
        const Finished result = run(line(1, QStringLiteral("tools/list")) + "\n", {flag, QString()});
        EXPECT_EQ(result.status, 1) << flag.toStdString();
        EXPECT_EQ(result.err, sentence);
        EXPECT_TRUE(result.out.isEmpty()) << result.out.constData();
    }
}

TEST_F(AgentServerProgram, EndsPromptlyWhenStartedWithStandardInputClosed)
{
    QProcess process;
    // This is harsher than an empty input: descriptor 0 does not exist, so reading it fails with
    // an error and gives no end of file. A loop that waits just for the end of file would spin.
    process.setChildProcessModifier([] { ::close(STDIN_FILENO); });
    start(process, {QStringLiteral("--mcp")}, environment());
    // Waits here with its own shorter limit, as finish() would hide a slow end behind its longer
    // one. The kill below keeps a spinning server from outliving the test.
    const bool ended = process.waitForFinished(10000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(ended) << "closed input ends the server instead of leaving it spinning";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

TEST_F(AgentServerProgram, OpensTheWorkspaceOnlyWhenACallNeedsIt)
{
    // A workspace file that is not a database: the handshake is answered all the same, and the
    // first call (or the end of input) ends the server with the workspace's error and status 1.
    TempFolder broken;
    const QByteArray garbage("this is not a database, but it is the writer's file\n");
    QFile brokenFile(broken.file(QStringLiteral("workspace.sqlite")));
    ASSERT_TRUE(brokenFile.open(QIODevice::WriteOnly));
    brokenFile.write(garbage);
    brokenFile.close();
    // A copy of the usual environment with the workspace variable replaced. The request file is
    // still written to the fixture's folder, so the broken folder holds nothing but the damaged
    // file.
    QProcessEnvironment brokenEnv = environment();
    brokenEnv.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), broken.path());

    const QByteArray handshake = line(1, QStringLiteral("initialize")) + "\n" + line(2, QStringLiteral("tools/list")) + "\n";
    const QByteArray call = line(3, QStringLiteral("tools/call"), {{QStringLiteral("name"), QStringLiteral("list_projects")}}) + "\n";
    // One session: its input, the expected exit status, and the ids that must be answered, in
    // order.
    struct Case {
        const char* name;
        bool broken;
        QByteArray input;
        int status;
        QList<int> answered;
    };
    // With a broken file, the handshake alone still ends in status 1, because the error comes out
    // at the end of input too. In the second case neither the call nor the ping after it is
    // answered, since the server ends at the call.
    const Case cases[] = {
        {"broken, handshake only", true, handshake, 1, {1, 2}},
        {"broken, a call after the handshake", true, handshake + call + line(4, QStringLiteral("ping")) + "\n", 1, {1, 2}},
        {"healthy, a call after the handshake", false, handshake + call, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished result = runFromFile(c.input, c.broken ? brokenEnv : environment());
        EXPECT_EQ(result.status, c.status) << result.err.constData();
        QList<int> answered;
        for (const QJsonObject& answer : result.answers)
            answered << answer.value(QStringLiteral("id")).toInt();
        EXPECT_EQ(answered, c.answered) << result.out.constData();
        // The checks above do not stop the test, so the sizes are tested before answers are taken
        // by index.
        if (!answered.isEmpty()) {
            EXPECT_EQ(result.answers[0].value(QStringLiteral("result")).toObject().value(QStringLiteral("serverInfo")).toObject()
                          .value(QStringLiteral("name")), QStringLiteral("quillmere"));
        }
        if (answered.size() > 1) {
            EXPECT_EQ(result.answers[1].value(QStringLiteral("result")).toObject().value(QStringLiteral("tools")).toArray().size(), 55);
        }
        if (c.broken) {
            // The expected sentence comes from opening the same broken folder in the test itself,
            // so the program must print the workspace's own words plus a line end.
            const std::optional<QString> expected = Workspace(broken.path()).startupError();
            ASSERT_TRUE(expected);
            EXPECT_EQ(QString::fromUtf8(result.err), *expected + QLatin1Char('\n'));
        } else {
            EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
            ASSERT_EQ(result.answers.size(), 3);
            EXPECT_EQ(result.answers[2].value(QStringLiteral("result")).toObject().value(QStringLiteral("structuredContent")).toObject()
                          .value(QStringLiteral("items")).toArray().size(), 1);
        }
    }
    // By now the file has been opened by two servers and once in the test, and its bytes must be
    // unchanged.
    ASSERT_TRUE(brokenFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(brokenFile.readAll(), garbage) << "the broken file is left as it was";
}

TEST_F(AgentServerProgram, ASessionWithoutCallsNeverReadsTheRecordsAndEndsWithItsInput)
{
    draft(QStringLiteral("Kept"));
    const QByteArray handshake = line(1, QStringLiteral("initialize")) + "\n" + line(2, QStringLiteral("tools/list")) + "\n";
    const QByteArray call = line(3, QStringLiteral("tools/call"), {{QStringLiteral("name"), QStringLiteral("list_projects")}}) + "\n";
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    const auto exec = [&](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr); };
    // Each state of the file: what it takes to reach it and to leave it again.
    struct Case {
        // enter brings the file into the state and leave undoes it. Both run on the second
        // connection, which stays open through the session, so a transaction begun by enter is
        // still held while the server runs.
        const char* name;
        const char* enter;
        const char* leave;
    };
    const Case cases[] = {
        // Reading every record would end the server with the damaged row's error.
        {"a record the store cannot read", "INSERT INTO records (id, kind, project_id, payload) VALUES ('unreadable', 'draft', NULL, '{not json')",
         "DELETE FROM records WHERE id = 'unreadable'"},
        // Another program in the middle of a write never holds the session up.
        {"another program holding the write lock", "BEGIN EXCLUSIVE", "COMMIT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(exec(c.enter), SQLITE_OK) << sqlite3_errmsg(other);
        const Finished result = runFromFile(handshake, environment());
        // The state is undone before the results are checked. A failing ASSERT below then leaves
        // no damaged row or open transaction behind.
        ASSERT_EQ(exec(c.leave), SQLITE_OK) << sqlite3_errmsg(other);
        EXPECT_EQ(result.status, 0) << result.err.constData();
        EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
        ASSERT_EQ(result.answers.size(), 2) << result.out.constData();
        EXPECT_EQ(result.answers[1].value(QStringLiteral("result")).toObject().value(QStringLiteral("tools")).toArray().size(), 55);
    }
    sqlite3_close(other);

    // A call that needs the records opens the workspace and is answered before the server ends.
    const Finished called = runFromFile(handshake + call, environment());
    EXPECT_EQ(called.status, 0) << called.err.constData();
    ASSERT_EQ(called.answers.size(), 3) << called.out.constData();
    // The one item is the fixture's project. The same handshake as above is now followed by a
    // call, and its answer must be written before the server ends.
    EXPECT_EQ(calledOf(called.answers[2]).content.value(QStringLiteral("items")).toArray().size(), 1);
}

// Listing and reading by id answer from the summaries and the rows they name, and a write is
// saved. A row that is no record fails the open, as the window's does: the handshake is answered,
// and the first call ends the server with the row's sentence, nothing read or written.
TEST_F(AgentServerProgram, ToolsAnswerOnASoundWorkspaceAndARowThatIsNoRecordEndsTheServer)
{
    const WorkspaceRecord kept = draft(QStringLiteral("Kept"));
    const WorkspaceRecord newer = draft(QStringLiteral("Newer"));
    const WorkspaceRecord binned = draft(QStringLiteral("Binned"));
    // The trashed draft stays in the table with its kind, so it still counts in draftCount()
    // although the listing leaves it out.
    workspace->trashLibraryItem(binned);
    // Closes the fixture's own workspace, so the servers below work on the file alone. The pointer
    // is empty from here on; the test goes on with the path and the copies of the records it kept.
    workspace.reset();
    const auto tool = [](int id, const char* name, const QJsonObject& arguments = {}) -> QByteArray {
        return line(id, QStringLiteral("tools/call"),
                    {{QStringLiteral("name"), QString::fromLatin1(name)}, {QStringLiteral("arguments"), arguments}})
            + "\n";
    };
    // Counts the rows through a fresh read-only connection each time, so it sees what is really in
    // the file. The planted row 'unreadable' is left out because it also has the kind 'draft', and
    // -1 stands for a query that gave no row.
    const auto draftCount = [&] {
        sqlite3* read = nullptr;
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(file()).constData(), &read, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* drafts = nullptr;
        sqlite3_prepare_v2(read, "SELECT count(*) FROM records WHERE kind = 'draft' AND id != 'unreadable'", -1, &drafts, nullptr);
        const int count = sqlite3_step(drafts) == SQLITE_ROW ? sqlite3_column_int(drafts, 0) : -1;
        sqlite3_finalize(drafts);
        sqlite3_close(read);
        return count;
    };
    // Used in both halves of the test: the sound workspace must save it, and the damaged one must
    // end the server before it is reached.
    const QByteArray save = tool(7, "save_draft", {{QStringLiteral("platform"), QStringLiteral("x")}, {QStringLiteral("content"), QStringLiteral("More.")}});
    // Request 4 names its draft by the short reference in lower case, request 5 asks for the
    // trashed draft, and request 6 asks for an id that does not exist.
    const Finished session = runFromFile(
        line(1, QStringLiteral("initialize")) + "\n" + tool(2, "list_projects") + tool(3, "list_drafts")
            + tool(4, "get_draft", {{QStringLiteral("draft_id"), kept.referenceID().value_or(QString()).toLower()}})
            + tool(5, "get_content", {{QStringLiteral("id"), binned.id()}})
            + tool(6, "get_content", {{QStringLiteral("id"), QStringLiteral("missing")}}) + save,
        environment());
    EXPECT_EQ(session.status, 0) << session.err.constData();
    ASSERT_EQ(session.answers.size(), 7) << session.out.constData();
    EXPECT_EQ(calledOf(session.answers[1]).content.value(QStringLiteral("items")).toArray().size(), 1);
    QStringList listed;
    for (const QJsonValue& item : calledOf(session.answers[2]).content.value(QStringLiteral("items")).toArray())
        listed << item.toObject().value(QStringLiteral("content")).toString();
    // Newest first, the trashed one left out, the sample draft last.
    ASSERT_EQ(listed.size(), 3);
    // Compares the first two entries alone, since the third is the sample draft, whose text is not
    // this test's concern.
    EXPECT_EQ(listed.mid(0, 2), (QStringList{QStringLiteral("Newer"), QStringLiteral("Kept")}));
    // The draft was asked for by its reference, and the answer gives the record's full id.
    EXPECT_EQ(calledOf(session.answers[3]).content.value(QStringLiteral("id")), kept.id());
    const Called trashed = calledOf(session.answers[4]);
    // A trashed draft is missing from the list but can still be read by its id.
    EXPECT_FALSE(trashed.isError) << trashed.text.toStdString();
    EXPECT_EQ(trashed.content.value(QStringLiteral("item")).toObject().value(QStringLiteral("id")), binned.id());
    EXPECT_EQ(calledOf(session.answers[5]).text, QStringLiteral("No post or newsletter has that ID."));
    const Called written = calledOf(session.answers[6]);
    EXPECT_FALSE(written.isError) << written.text.toStdString();
    // Kept, Newer, Binned, the sample draft and the one just saved make five.
    EXPECT_EQ(draftCount(), 5);

    // The first row's payload is not JSON at all. The second is valid JSON but an array where a
    // record must be an object, and its sentence names the kind. The two faults are found at
    // different steps and need separate rows.
    const struct {
        const char* row;
        const char* said;
    } rows[] = {
        {"INSERT INTO records (id, kind, project_id, payload) VALUES ('unreadable', 'draft', NULL, '{not json')",
         "The workspace contains data that is not valid JSON."},
        {"INSERT INTO records (id, kind, project_id, payload) VALUES ('listed', 'idea', NULL, '[]')",
         "The workspace contains an invalid idea record."},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.row);
        test::plantInFile(file(), c.row);
        const Finished refused = runFromFile(line(1, QStringLiteral("initialize")) + "\n" + tool(2, "list_projects") + save, environment());
        EXPECT_EQ(refused.status, 1);
        // The initialize request is the one answer. The project list fails the open and ends the
        // server, so the save behind it is not reached.
        ASSERT_EQ(refused.answers.size(), 1) << refused.out.constData();
        EXPECT_EQ(QString::fromUtf8(refused.err), QString::fromUtf8(c.said) + QLatin1Char('\n'));
        EXPECT_EQ(draftCount(), 5) << "nothing was saved";
        // Removes whichever row was planted, so that the next round meets just its own fault.
        test::plantInFile(file(), "DELETE FROM records WHERE id IN ('unreadable', 'listed')");
    }
}

// Only where the tests run with a throwaway keyring (make test): a real key is stored and read
// back, and the secret never appears in anything the program prints.
TEST_F(AgentServerProgram, StoresAProviderKeyFromItsEnvironmentWithoutEchoingIt)
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // Runs on only if the data folder lies below the temporary folder. Both paths are resolved
    // first, so a link cannot mislead the comparison, and a folder that does not exist resolves to
    // an empty path and skips the test. This keeps the removal and the save below away from a
    // user's own keyring.
    if (data.isEmpty() || !QDir(data).canonicalPath().startsWith(QDir(QDir::tempPath()).canonicalPath()))
        GTEST_SKIP() << "no throwaway keyring";
    KeyringSecretStore keyring;
    const QString service = QStringLiteral("com.dunmarrow.quillmere.native.providers");
    // The removal does two jobs: it clears a key left by an earlier run, which would make the
    // first request below fail, and it finds out whether a keyring answers at all.
    try {
        await(keyring.remove(service, QStringLiteral("apify")));
    } catch (const SecretStoreError& error) {
        GTEST_SKIP() << "no keyring: " << error.message().toStdString();
    }
    // Agents may store keys only with this setting on, and the server process reads it from the
    // workspace file.
    workspace->set(QStringLiteral("mcpAllowCredentialSetup"), true);
    const QByteArray secret = "apify_api_test_9f8e7d6c5b4a";
    QProcessEnvironment env = environment();
    // The spaces and the line end around the key must be trimmed before it is stored; the keyring
    // check at the end compares with the bare secret.
    env.insert(QStringLiteral("QUILLMERE_APIFY_API_KEY"), QString::fromLatin1("  " + secret + "\n"));
    const QByteArray request = line(1, QStringLiteral("tools/call"), {{QStringLiteral("name"), QStringLiteral("set_provider_key")},
                                                                      {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("provider"), QStringLiteral("apify")}}}});
    // The same request is sent twice. The first saves the key, and the second is refused because a
    // key now exists and no replacement was asked for.
    const Finished first = run(request + "\n" + request + "\n", {QStringLiteral("--mcp")}, env);
    EXPECT_EQ(first.status, 0);
    ASSERT_EQ(first.answers.size(), 2);
    EXPECT_EQ(first.answers[0].value(QStringLiteral("result")).toObject().value(QStringLiteral("structuredContent")).toObject(),
              (QJsonObject{{QStringLiteral("provider"), QStringLiteral("apify")}, {QStringLiteral("saved"), true}}));
    EXPECT_EQ(first.answers[1].value(QStringLiteral("result")).toObject().value(QStringLiteral("content")).toArray().first().toObject()
                  .value(QStringLiteral("text")),
              QStringLiteral("An Apify key is already saved. Request a replacement to change it."));
    // Both streams are searched, since an error message could give the key away just as an answer
    // could.
    EXPECT_FALSE(first.out.contains(secret));
    EXPECT_FALSE(first.err.contains(secret));
    EXPECT_EQ(await(keyring.read(service, QStringLiteral("apify"))), std::optional<QByteArray>(secret));
    await(keyring.remove(service, QStringLiteral("apify")));
}

TEST_F(AgentServerProgram, AttachesAVideoAndRefusesAPipeWithoutHanging)
{
    TempFolder files;
    const QString clip = files.file(QStringLiteral("Walk.mov"));
    ASSERT_TRUE(writeTestVideo(clip));
    const QString pipe = files.file(QStringLiteral("pipe.mov"));
    // The name ends in .mov, so the extension alone does not rule the pipe out.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The draft starts as a photo post. Attaching the video must also change its format, which is
    // checked below.
    const WorkspaceRecord draft = add(QStringLiteral("draft"), {{QStringLiteral("platform"), QStringLiteral("tiktok")},
                                                               {QStringLiteral("format"), QStringLiteral("photo")},
                                                               {QStringLiteral("content"), QStringLiteral("Walk")}});
    auto call = [&](int id, const QString& path) -> QByteArray {
        const QJsonObject arguments{{QStringLiteral("draft_id"), draft.id()}, {QStringLiteral("file_path"), path},
                                    {QStringLiteral("tiktok_cover_time"), 0.5}};
        return line(id, QStringLiteral("tools/call"), {{QStringLiteral("name"), QStringLiteral("attach_video")},
                                                       {QStringLiteral("arguments"), arguments}}) + "\n";
    };
    // The pipe has no writer: opening it to read would wait for ever.
    const Finished result = runFromFile(call(1, pipe) + call(2, clip), environment());
    EXPECT_EQ(result.status, 0) << result.err.constData();
    ASSERT_EQ(result.answers.size(), 2) << result.out.constData();
    const Called refused = calledOf(result.answers[0]);
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refused.text, QStringLiteral("Choose a local MP4, MOV, or WebM video up to 4 GB."));
    const Called attached = calledOf(result.answers[1]);
    ASSERT_FALSE(attached.isError) << attached.text.toStdString();
    EXPECT_EQ(attached.content.value(QStringLiteral("id")), draft.id());

    // The video was attached by another process, so the fixture's records are out of date until
    // they are read again.
    workspace->reload();
    const WorkspaceRecord* stored = nullptr;
    const WorkspaceRecord* video = nullptr;
    for (const WorkspaceRecord& record : workspace->records()) {
        if (record.id() == draft.id())
            stored = &record;
        if (record.kind == QLatin1String("local-video"))
            video = &record;
    }
    // Both records are needed before either pointer is used: the draft that was changed and the
    // new record for the video file.
    ASSERT_TRUE(stored && video);
    EXPECT_EQ((*stored)[QStringLiteral("format")], QStringLiteral("video"));
    // The cover time was sent as the number 0.5 and is stored as text.
    EXPECT_EQ((*stored)[QStringLiteral("tiktokCoverTime")], QStringLiteral("0.5"));
    const QJsonObject object = stored->fields.value(QStringLiteral("video")).toObject();
    // The draft refers to the video record by id and keeps the name of the chosen file, while the
    // path and the hash are on the video record.
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(), video->id());
    EXPECT_EQ(object.value(QStringLiteral("name")), QStringLiteral("Walk.mov"));
    QFile copy((*video)[QStringLiteral("path")]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Hashes the stored file again, so the recorded hash must match the bytes the workspace now
    // holds.
    EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(copy.readAll(), QCryptographicHash::Sha256).toHex()),
              (*video)[QStringLiteral("hash")]);
    // The recorded path must lie in the workspace's own videos folder. The post then does not
    // depend on the file the agent named, which goes away with its temporary folder.
    EXPECT_EQ(QFileInfo(copy.fileName()).dir().path(), QDir(folder.path()).filePath(QStringLiteral("videos")));
}

} // namespace
} // namespace quillmere::test
