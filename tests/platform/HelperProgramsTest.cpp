// Where the program finds its helpers: installed, beside it, and where the build made them only for
// a program run from inside the build folder.
#include "platform/process/HelperPrograms.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Builds small file trees under a temporary root, so the search can be tried with any program
// folder without touching the real installation.
class HelperPrograms : public ::testing::Test {
protected:
    test::TempFolder root;

    // Creates a file with its parent folders and returns its full path, ready to compare with what
    // the search finds. The permissions are set outright, so the executable bit is there only when
    // asked for.
    QString place(const QString& path, bool executable = true) const
    {
        const QString file = root.file(path);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\n");
        out.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        EXPECT_TRUE(out.setPermissions(permissions));
        return file;
    }
};

TEST_F(HelperPrograms, TheInstalledFolderComesFirstAndTheBuildFolderServesOnlyItsOwnPrograms)
{
    const QString build = root.file(QStringLiteral("build"));
    const QString built = place(QStringLiteral("build/src/signin/quillmere-signin"));
    const QString installed = place(QStringLiteral("usr/libexec/quillmere/quillmere-signin"));
    const QString name = QStringLiteral("quillmere-signin");

    // From usr/bin the installed helper is at ../libexec/quillmere. It wins although the built one
    // exists too.
    EXPECT_EQ(helperPathFrom(root.file(QStringLiteral("usr/bin")), build, name, built, true), installed);
    EXPECT_EQ(helperPathFrom(root.file(QStringLiteral("build/src")), build, name, built, true), built);
    EXPECT_EQ(helperPathFrom(root.file(QStringLiteral("build/tests/newsletters")), build, name, built, true), built);
    EXPECT_EQ(helperPathFrom(root.file(QStringLiteral("opt/bin")), build, name, built, true), QString())
        << "an installed program without its helper never reaches into the build folder";
    EXPECT_EQ(helperPathFrom(root.file(QStringLiteral("build-other/src")), build, name, built, true), QString())
        << "a folder whose name only starts like the build folder's is another folder";

    // Placed only now: had it been there earlier, the search from opt/bin above would have found
    // it instead of nothing.
    const QString beside = place(QStringLiteral("opt/bin/quillmere-signin"));
    EXPECT_EQ(helperPathFrom(root.file(QStringLiteral("opt/bin")), build, name, built, true), beside);
}

TEST_F(HelperPrograms, AProgramMustBeExecutableWhereALoadedModuleNeedNotBe)
{
    const QString module = place(QStringLiteral("usr/libexec/quillmere/quillmere-video-player.so"), false);
    place(QStringLiteral("usr/libexec/quillmere/quillmere-run-supervisor"), false);
    const QString bin = root.file(QStringLiteral("usr/bin"));
    // Both files lack the executable bit and lie in the same folder, so only the last argument
    // decides. The empty build folder and built path leave no other place to find them.
    EXPECT_EQ(helperPathFrom(bin, QString(), QStringLiteral("quillmere-video-player.so"), QString(), false), module);
    EXPECT_EQ(helperPathFrom(bin, QString(), QStringLiteral("quillmere-run-supervisor"), QString(), true), QString());
}

} // namespace
} // namespace quillmere
