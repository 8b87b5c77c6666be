// A second process on a workspace file, driven by the workspace tests.
//   workspace_peer hold <file> <ms>           take the write lock, print "locked", hold it, commit
//   workspace_peer exec <file> <sql>          run one statement script and commit
//   workspace_peer summaries <file>           build the summaries of an older file: prints "building"
//                                             as it begins and "built" once committed
//   workspace_peer open <folder> [bytes [uid]] open a Workspace on the folder, with files limited to
//                                             `bytes` (0: no limit) and running as `uid`; prints
//                                             "opened <sample projects>" or "failed <sentence>"
//   workspace_peer save <file> <project> <title> save a new source with that title through the
//                                             store's own connection; prints "saved <id>"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

#include <sqlite3.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int openWorkspace(int argc, char** argv)
{
    if (argc > 3 && std::atoll(argv[3]) > 0) {
        // Writes past the limit fail with EFBIG instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(std::atoll(argv[3])), rlim_t(std::atoll(argv[3]))};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 7;
    }
    if (argc > 4 && (setgid(gid_t(std::atoi(argv[4]))) != 0 || setuid(uid_t(std::atoi(argv[4]))) != 0))
        return 8;
    quillmere::Workspace workspace(QString::fromLocal8Bit(argv[2]));
    if (workspace.startupError()) {
        std::printf("failed %s\n", workspace.startupError()->toUtf8().constData());
        return 0;
    }
    int samples = 0;
    for (const quillmere::WorkspaceRecord& record : workspace.records())
        if (record.kind == QLatin1String("project") && record.title() == QLatin1String("The independent studio"))
            ++samples;
    std::printf("opened %d\n", samples);
    return 0;
}

int buildSummaries(const char* file)
{
    quillmere::WorkspaceDatabase database(QString::fromLocal8Bit(file));
    std::printf("building\n");
    std::fflush(stdout);
    database.buildSummaries();
    std::printf("built\n");
    std::fflush(stdout);
    return 0;
}

int saveSource(char** argv)
{
    try {
        quillmere::WorkspaceDatabase database(QString::fromLocal8Bit(argv[2]));
        quillmere::WorkspaceRecord source = quillmere::WorkspaceRecord::newRecord(
            QStringLiteral("source"), QString::fromLocal8Bit(argv[3]), QDateTime::currentDateTimeUtc());
        source.setText(QStringLiteral("title"), QString::fromLocal8Bit(argv[4]));
        source = database.put(source);
        std::printf("saved %s\n", source.id().toUtf8().constData());
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 9;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "summaries") == 0)
        return buildSummaries(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "open") == 0)
        return openWorkspace(argc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "save") == 0)
        return saveSource(argv);
    if (argc < 4)
        return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 3;
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    if (std::strcmp(argv[1], "hold") == 0) {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, &message) != SQLITE_OK)
            return 4;
        std::printf("locked\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, &message) != SQLITE_OK)
            return 5;
    } else if (std::strcmp(argv[1], "exec") == 0) {
        if (sqlite3_exec(db, argv[3], nullptr, nullptr, &message) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", message ? message : "failed");
            return 6;
        }
    } else {
        return 2;
    }
    sqlite3_close(db);
    std::printf("done\n");
    return 0;
}
