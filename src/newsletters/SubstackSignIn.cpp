/*
 * Runs the sign-in program as a child process and turns the way it ends into true, false or a
 * WorkspaceError sentence. The program path and the reduced environment go into one process
 * request; the exit code then picks the outcome, and standard output carries the cookies. The
 * session is touched last, once the cookies have passed their check.
 */
#include "newsletters/SubstackSignIn.h"

#include "platform/process/HelperPrograms.h"
#include "platform/process/ProcessRunner.h"

namespace quillmere::newsletters {

namespace {

// Exit codes of the sign-in program: the writer closed the page without signing in; the page
// could not load.
constexpr int closedWithoutSignIn = 3;
constexpr int couldNotLoad = 4;

} // namespace

QString signInProgram()
{
#ifdef QUILLMERE_SIGNIN_BUILT
    return helperPath(QStringLiteral("quillmere-signin"), QStringLiteral(QUILLMERE_SIGNIN_BUILT));
#else
    return helperPath(QStringLiteral("quillmere-signin"), QString());
#endif
}

QProcessEnvironment signInEnvironment(QProcessEnvironment base)
{
    // `base` is a copy, so the caller's environment keeps these names; removing one that isn't set
    // changes nothing.
    for (const char* name : {"QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_PROCESS_PATH", "QTWEBENGINE_REMOTE_DEBUGGING",
                             "QTWEBENGINE_DICTIONARIES_PATH", "QTWEBENGINE_LOCALES_PATH", "QTWEBENGINE_RESOURCES_PATH",
                             "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORMTHEME", "QML2_IMPORT_PATH",
                             "QML_IMPORT_PATH", "LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT", "BROWSER"})
        base.remove(QString::fromLatin1(name));
    return base;
}

QCoro::Task<bool> signInThroughWebPage(ProcessRunner& processes, SubstackSession& session, QProcessEnvironment base,
                                       QString program, CancellationToken cancellation)
{
    if (program.isEmpty())
        throw WorkspaceError(QStringLiteral("The Substack sign-in page is missing from this installation."));
    ProcessRequest request;
    request.program = program;
    request.environment = signInEnvironment(std::move(base));
    request.outputLimit = 1024 * 1024;
    request.discardStandardError = true;
    request.cancellation = cancellation;
    const ProcessResult result = co_await processes.run(std::move(request));
    // Tested first, so that a child ended by cancellation isn't reported as an unexpected exit.
    if (result.cancelled)
        co_return false;
    // QProcess gives a meaningful exit code only after a normal exit, hence the three-part test.
    // Both named codes come before the general failure test so that each keeps its own outcome.
    if (result.started && result.exitStatus == QProcess::NormalExit && result.exitCode == closedWithoutSignIn)
        co_return false;
    if (result.started && result.exitStatus == QProcess::NormalExit && result.exitCode == couldNotLoad)
        throw WorkspaceError(QStringLiteral("Substack sign-in couldn\u2019t load. Check your connection and reopen sign-in."));
    if (!result.succeeded())
        throw WorkspaceError(QStringLiteral("The Substack sign-in page closed unexpectedly. Try signing in again."));
    const QList<SubstackCookie> cookies = decodeCookies(result.standardOutput.trimmed());
    // Output without a sign-in stops here, before the session is given anything.
    if (!holdsSignIn(cookies))
        throw WorkspaceError(QStringLiteral("Substack did not complete the sign-in. Try signing in again."));
    co_await session.signedIn(cookies);
    co_return true;
}

} // namespace quillmere::newsletters
