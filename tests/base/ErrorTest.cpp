// Every error of the program is one `Error`: the sentence, the same sentence as UTF-8 in what(),
// and the failing layer's code where it has one.

#include "base/Error.h"
#include "base/CompanionJson.h"
#include "model/CompanionLibraryError.h"
#include "model/CompanionSchedule.h"
#include "model/ContentPlanError.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/secrets/SecretStore.h"
#include "workspace/PublicationLease.h"
#include "workspace/WorkspaceError.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace quillmere {
namespace {

// The handler in the test below takes `const Error&`, so it relies on these types deriving from
// `Error`. A `PublicationLeaseBusy` must also stay a `WorkspaceError`, one level further down.
static_assert(std::is_base_of_v<Error, WorkspaceError> && std::is_base_of_v<WorkspaceError, PublicationLeaseBusy>);
static_assert(std::is_base_of_v<Error, json::JsonReadError> && std::is_base_of_v<Error, json::JsonWriteError>);

TEST(Error, EveryErrorCarriesItsSentenceAndCode)
{
    struct Case {
        const char* name;
        // Each case throws inside its own lambda, so the exact type is thrown; a stored `Error`
        // value would slice off the derived part.
        std::function<void()> thrower;
        QString message;
        std::optional<int> code;
    };
    // The curly quotes and the ø take several bytes each in UTF-8, so what() in another encoding
    // would not match.
    const QString accented = QStringLiteral("Couldn’t read “ø”.");
    // The codes 2, 3 and 1 are written as numbers, so reordering those enums fails here.
    // `std::nullopt` marks the errors that carry no code.
    const std::vector<Case> cases{
        {"base", [&] { throw Error(accented); }, accented, std::nullopt},
        {"workspace", [&] { throw WorkspaceError(accented); }, accented, std::nullopt},
        {"publishing lease", [] { throw PublicationLeaseBusy(); },
         QStringLiteral("Wait for the current publishing attempt to finish."), std::nullopt},
        {"companion library", [] { throw CompanionLibraryError(CompanionLibraryError::Code::full); },
         CompanionLibraryError::message(CompanionLibraryError::Code::full), 2},
        {"companion schedule", [] { throw CompanionScheduleError(CompanionScheduleError::Code::missing); },
         CompanionScheduleError::message(CompanionScheduleError::Code::missing), 3},
        {"content plan", [] { throw ContentPlanError::conflict(); },
         ContentPlanError::description(ContentPlanError::Case::conflict), 1},
        {"keyring", [&] { throw SecretStoreError(4, accented); }, accented, 4},
        {"cloud", [] { throw CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("No zone.")); },
         QStringLiteral("No zone."), static_cast<int>(CloudErrorCode::zoneNotFound)},
        {"json read", [&] { throw json::JsonReadError(accented); }, accented, std::nullopt},
        {"json write", [&] { throw json::JsonWriteError(accented); }, accented, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.thrower();
            // Reached only if the thrower returns. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "nothing was thrown";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(QByteArray(error.what()), c.message.toUtf8());
            // An empty optional equals only another empty one, so a code of 0 would not pass for
            // no code.
            EXPECT_EQ(error.errorCode(), c.code);
            EXPECT_EQ(errorDescription(error), c.message);
        }
    }
}

TEST(Error, ForeignExceptionsAreDescribedByWhatTheySay)
{
    // The check mark shows that what() is decoded as UTF-8, not byte by byte.
    EXPECT_EQ(errorDescription(std::runtime_error("Disk full ✓")), QStringLiteral("Disk full ✓"));
}

} // namespace
} // namespace quillmere
