// A second process on a workspace file, driven by the workspace tests.
//   workspace_peer hold <file> <ms>           take the write lock, print "locked", hold it, commit
//   workspace_peer exec <file> <sql>          run one statement script and commit
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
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
