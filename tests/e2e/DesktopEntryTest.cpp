// The desktop entry as the install script writes it, for program paths that need quoting: the
// entry passes desktop-file-validate and a real launcher (GLib's) starts exactly that program.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

QString sourceRoot() { return QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA") + QStringLiteral("/../..")).canonicalPath(); }

struct Finished {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class DesktopEntry : public ::testing::Test {
protected:
    test::TempFolder scratch;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.file(QStringLiteral("config")));
        env.insert(QStringLiteral("QUILLMERE_LAUNCH_RECORD"), scratch.file(QStringLiteral("launched")));
        return env;
    }

    // A status of -1 covers a missing program, a timeout and a crash alike, so a check for 0 or 1
    // fails on all three. On a timeout the output stays empty, and QProcess kills the child when
    // it goes out of scope.
    Finished run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(sourceRoot());
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        Finished result;
        if (!process.waitForFinished(30000))
            return result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // A build folder whose program only records how it was started.
    QString buildFolder(const QString& name) const
    {
        const QString folder = scratch.file(name);
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/src")));
        QFile program(folder + QStringLiteral("/src/quillmere"));
        EXPECT_TRUE(program.open(QIODevice::WriteOnly));
        // The record has one line for $0 and one for each argument. A path split at a space, or
        // expanded by a shell, would therefore show up as different lines.
        program.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$QUILLMERE_LAUNCH_RECORD\"\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder;
    }

    QString entryPath() const { return scratch.file(QStringLiteral("data/applications/com.dunmarrow.quillmere.desktop")); }
};

TEST_F(DesktopEntry, AProgramPathWithReservedCharactersIsQuotedSoLaunchersStartIt)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    // The names cover a plain space, text that looks like shell variables, and the quotes,
    // backslash and other characters that a shell treats specially.
    for (const QString& name : {QStringLiteral("build dir"), QStringLiteral("cost $HOME and ${PATH}"),
                                QStringLiteral("say \"hi\" `now` back\\slash 'single' ;&|<>*?#()~")}) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = buildFolder(name);
        const Finished installed = run(QStringLiteral("bash"), {QStringLiteral("scripts/install-desktop-entry.sh"), folder});
        ASSERT_EQ(installed.status, 0) << installed.err.toStdString();
        const Finished validated = run(QStringLiteral("desktop-file-validate"), {entryPath()});
        EXPECT_EQ(validated.status, 0) << validated.out.toStdString() << validated.err.toStdString();
        EXPECT_TRUE(validated.out.isEmpty()) << validated.out.toStdString();
        if (gio.isEmpty())
            continue;
        // The passes share one record path, so a record left by the previous name would end the
        // wait below at once.
        QFile::remove(scratch.file(QStringLiteral("launched")));
        const QString url = QStringLiteral("quillmere://oauth/x?code=1");
        const Finished launched = run(gio, {QStringLiteral("launch"), entryPath(), url});
        ASSERT_EQ(launched.status, 0) << launched.err.toStdString();
        QFile record(scratch.file(QStringLiteral("launched")));
        // gio can return before the program has written. A missing record counts as size 0, and so
        // does one the shell has created but not yet filled.
        ASSERT_TRUE(test::waitUntil([&] { return record.size() > 0; }, 10000));
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(record.readAll()), folder + QStringLiteral("/src/quillmere\n") + url + u'\n');
    }
    if (gio.isEmpty())
        GTEST_SKIP() << "no gio to launch the entry with; only validated";
}

TEST_F(DesktopEntry, APercentSignIsWrittenAsAFieldCodeEscapeAndALineBreakIsRefused)
{
    const Finished installed = run(QStringLiteral("bash"), {QStringLiteral("scripts/install-desktop-entry.sh"), buildFolder("100% done")});
    ASSERT_EQ(installed.status, 0) << installed.err.toStdString();
    EXPECT_EQ(run(QStringLiteral("desktop-file-validate"), {entryPath()}).status, 0);
    QFile entry(entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // In an Exec line %% stands for one percent sign, while the final %u stays a real field code
    // that receives the address.
    EXPECT_TRUE(entry.readAll().contains("/100%% done/src/quillmere\" %u\n"));
    entry.close();

    // With the first entry gone, the last check can only find a file that the refused run wrote.
    ASSERT_TRUE(QFile::remove(entryPath()));
    const Finished refused = run(QStringLiteral("bash"), {QStringLiteral("scripts/install-desktop-entry.sh"), buildFolder("two\nlines")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "install-desktop-entry: the program's path holds a line break; build it in another folder.\n");
    EXPECT_FALSE(QFile::exists(entryPath()));
}

} // namespace
} // namespace quillmere
