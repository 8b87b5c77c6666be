/*
 * Checks that a revision request can be taken back by its identifier. The tests build a draft with
 * withRequests, call companion::withdrawRevision on the fixture's workspace, and then look the
 * record up again through stored, so the assertions do not rest on the copy in hand. A withdrawal
 * leaves its marks in two places that are checked together: the record's comment list and a list
 * of identifiers kept per item in the workspace settings.
 */
#include "companion/RevisionWithdrawal.h"

#include "support/WorkspaceFixture.h"
#include "workspace/RecordKinds.h"

#include <QJsonArray>

using namespace quillmere;

namespace {

// QUuid holds the value and not its spelling, so these capitals are lost in parsing. The lower
// case strings below are the form that the comments and the remembered list are compared in.
const QUuid kFirst = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
const QUuid kSecond = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000002"));
const QString first = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString second = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000002");

class RevisionWithdrawalTest : public test::WorkspaceFixture {
protected:
    // The plain note goes in ahead of the requests, so n identifiers give n + 1 comments. The
    // error text is set whatever the arguments are, which lets a test see whether a withdrawal
    // removed it.
    WorkspaceRecord withRequests(QStringList ids, QStringList applied = {})
    {
        QJsonArray comments;
        comments.append(QJsonObject{{"text", "A note"}});
        for (const QString& id : ids)
            comments.append(QJsonObject{{"text", QString(QStringLiteral("Shorter, please ") + id)}, {"revisionRequestID", id}});
        WorkspaceRecord made = draft(QStringLiteral("Some text"));
        made.fields.insert(RecordField::reviewComments, comments);
        made.fields.insert(RecordField::appliedRevisionCommentIDs, QJsonArray::fromStringList(applied));
        made.fields.insert(RecordField::writingRequestError, QStringLiteral("Your computer couldn’t finish these."));
        return workspace->put(made);
    }
    QStringList requestIDs(const QString& itemID)
    {
        QStringList ids;
        for (const QJsonObject& entry : stored(itemID).comments())
            if (entry.contains("revisionRequestID"))
                ids << entry.value("revisionRequestID").toString();
        return ids;
    }
};

TEST_F(RevisionWithdrawalTest, AWithdrawalRemovesTheRequestOnceAndRemembersIt)
{
    const WorkspaceRecord item = withRequests({first, second});
    QStringList stopped;
    const auto stop = [&stopped](const QString& itemID, const QString& request) { stopped << QString(itemID + QStringLiteral("/") + request); };

    EXPECT_EQ(companion::withdrawRevision(*workspace, kFirst, item.id(), stop), std::nullopt);
    EXPECT_EQ(requestIDs(item.id()), QStringList{second});
    // Three comments went in and one was withdrawn, so two are left: the note and the second
    // request.
    EXPECT_EQ(stored(item.id()).comments().size(), 2) << "the note without an identifier stays";
    EXPECT_TRUE(stored(item.id()).fields.contains(RecordField::writingRequestError)) << "one request still waits";
    EXPECT_EQ(stopped, QStringList{QString(item.id() + QStringLiteral("/") + first)});

    EXPECT_EQ(companion::withdrawRevision(*workspace, kFirst, item.id()), std::nullopt);
    EXPECT_EQ(companion::withdrawnRevisionIDs(workspace->settings(), item.id()), QSet<QString>{first});
    // The set returned above would hide a duplicate, so the raw array is counted to show that
    // repeating a withdrawal adds no second entry.
    EXPECT_EQ(workspace->settings().value(companion::revisionWithdrawalsSetting).toObject().value(item.id()).toArray().size(), 1);

    // The last pending request goes, and with it the error shown beside the requests.
    companion::withdrawRevision(*workspace, kSecond, item.id());
    EXPECT_FALSE(stored(item.id()).fields.contains(RecordField::writingRequestError));

    // An item that no longer exists still remembers the withdrawal.
    companion::withdrawRevision(*workspace, kSecond, QStringLiteral("gone"));
    EXPECT_EQ(companion::withdrawnRevisionIDs(workspace->settings(), QStringLiteral("gone")), QSet<QString>{second});
}

TEST_F(RevisionWithdrawalTest, ARequestAlreadyCarriedOutIsNotWithdrawnAndNothingIsWritten)
{
    const WorkspaceRecord item = withRequests({first}, {first});
    EXPECT_EQ(companion::withdrawRevision(*workspace, kFirst, item.id()), companion::alreadyAppliedNotice());
    EXPECT_EQ(requestIDs(item.id()), QStringList{first});
    // The key itself has to be absent, so a refused withdrawal may not leave even an empty object
    // behind.
    EXPECT_FALSE(workspace->settings().contains(companion::revisionWithdrawalsSetting));
}

TEST_F(RevisionWithdrawalTest, AWithdrawalNeverWritesAStaleCopyOverAnotherProcesssNewerWrite)
{
    const WorkspaceRecord item = withRequests({first, second});
    // An agent server rewrites the item in its own process; this one has not reloaded since.
    std::unique_ptr<Workspace> agent = secondWorkspace();
    agent->withChanges([&] {
        WorkspaceRecord rewritten = *agent->storedRecord(item.id());
        rewritten.fields.insert(RecordField::content, QStringLiteral("The agent's newer text"));
        agent->put(rewritten);
    });

    // This workspace may still hold the text from before the agent's write. Saving that copy whole
    // would bring "Some text" back, so both the new content and the removal must be there
    // afterwards.
    companion::withdrawRevision(*workspace, kFirst, item.id());
    const WorkspaceRecord after = stored(item.id());
    EXPECT_EQ(after[RecordField::content], "The agent's newer text");
    EXPECT_EQ(requestIDs(item.id()), QStringList{second});
}

} // namespace
