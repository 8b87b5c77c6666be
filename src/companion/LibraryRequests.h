#pragma once
// The work the phone asks this computer to do, one request at a time: an illustration for an idea,
// a new Instagram or TikTok draft from a photo or video taken on the phone, drafts developed from
// an idea, and the text of an X draft the phone created empty. Every request leaves a trace keyed
// by its id (the record it made, or the id listed on the idea), so a request seen twice is
// answered again without doing the work twice.
//
// The phone's texts reach a writing back end only as fields of the writing context (data the
// back end quotes), never as its instructions or on a command line. Every refusal and failure is
// answered with one of our own sentences; a description we did not write never travels back.

#include "companion/LibraryServices.h"
#include "model/CompanionLibrary.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::companion {

class CompanionStatus;

// The kinds of request, in the order a pass takes them, one of each per pass.
enum class LibraryRequestKind { quickX, ideaImage, mediaDraft, ideaDrafts };

// The kind the change's marker field names; nothing for an ordinary change.
std::optional<LibraryRequestKind> libraryRequestKind(const CompanionLibrary::Change& change);

// The sentence the writer and the phone see for a failure: our own errors carry one; anything
// else is told in `general`, never in a library's own description.
QString companionSentence(const std::exception_ptr& failure, const QString& general);

// The pass's answer to a media draft whose parts do not add up to the described file.
QString unreadableAttachmentSentence();

// Publishes the phone's quick X post through this computer's X account; never throws. The post
// is saved as a draft first, so a failed publish leaves it for the writer to review.
QCoro::Task<CompanionLibrary::Result> publishMobileQuickX(Workspace& workspace, const LibraryServices& services,
                                                          CompanionLibrary::Change change);
// Generates the idea's illustration; never throws.
QCoro::Task<CompanionLibrary::Result> generateMobileIdeaImage(Workspace& workspace, const LibraryServices& services,
                                                              CompanionLibrary::Change change);
// Makes the draft the phone's photo or video starts from `data`; never throws.
QCoro::Task<CompanionLibrary::Result> createMobileMediaDraft(Workspace& workspace, const LibraryServices& services,
                                                             CompanionLibrary::Change change, QByteArray data);
// Develops the idea into drafts for the platforms asked for; never throws.
QCoro::Task<CompanionLibrary::Result> draftMobileIdea(Workspace& workspace, const LibraryServices& services,
                                                      CompanionLibrary::Change change);
// Writes the newest X draft the phone asked this computer to write, one per run; a failure is
// recorded on the draft (or, when even that fails, in the status's companionLibraryError).
QCoro::Task<void> generateMobileXDraft(Workspace& workspace, const LibraryServices& services, CompanionStatus& status);

} // namespace quillmere::companion
