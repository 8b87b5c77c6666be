/*
 * Gathers the restorable copies into a queue when the window is first shown, then works through it
 * one question at a time. askNext opens a question without blocking; its finished handler acts on
 * the clicked button and queues askNext again, until nothing waits. The window, registry and
 * copies are held by reference and must stay valid while questions are open; the window is also
 * this object's parent.
 */
#include "app/ui/RecoveryOffer.h"

#include "app/ui/WorkspaceWindow.h"
#include "pages/PageRegistry.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/RecoveryRecord.h"

#include <QHash>
#include <QMessageBox>
#include <QPushButton>

namespace quillmere {

namespace {

constexpr int kPreviewCharacters = 80;

} // namespace

RecoveryOffer::RecoveryOffer(WorkspaceWindow& window, const PageRegistry& registry, RecoveryCopies& copies)
    : QObject(&window)
    , m_window(window)
    , m_registry(registry)
    , m_copies(copies)
{
    connect(&window, &WorkspaceWindow::firstShown, this, [this] {
        for (const RecoveryCopy& copy : m_copies.list()) {
            // A copy whose editor the registry cannot restore is passed over without a question
            // and is not removed here.
            if (m_registry.restores(copy.editor))
                m_waiting << copy;
        }
        askNext();
    });
}

QString RecoveryOffer::preview(const RecoveryCopy& copy)
{
    // What the words belong to: the record's kind, or the editor's own kind of writing.
    static const QHash<QString, QString> kinds{
        {RecordKind::idea, QStringLiteral("idea")},           {RecordKind::project, QStringLiteral("project")},
        {RecordKind::source, QStringLiteral("reference")},    {RecordKind::newsletter, QStringLiteral("newsletter")},
        {RecordKind::script, QStringLiteral("script")},       {RecordKind::article, QStringLiteral("article")},
        {RecordKind::draft, QStringLiteral("post")},          {QStringLiteral("plan"), QStringLiteral("plan")},
        {QStringLiteral("quickX"), QStringLiteral("quick X post")},  {QStringLiteral("postEditor"), QStringLiteral("post")},
        {QStringLiteral("personalProfile"), QStringLiteral("personal profile")}};
    const auto kept = recordFromRecoveryJson(copy.content.value(QStringLiteral("record")).toObject());
    // The record's kind wins over the editor's name, and a name missing from the table reads as
    // "draft": a "postEditor" copy without a record gives "post".
    const QString kind = kinds.value(kept ? kept->kind : copy.editor, QStringLiteral("draft"));
    // In order of preference: the first candidate with more than whitespace is shown, so a blank
    // title falls through to the record's title, then to the text itself.
    const QString candidates[] = {copy.content.value(QStringLiteral("title")).toString(),
                                  kept ? kept->title() : QString(),
                                  copy.content.value(QStringLiteral("markdown")).toString(),
                                  copy.content.value(QStringLiteral("draft")).toString(),
                                  copy.content.value(QStringLiteral("text")).toString(),
                                  kept ? kept->body() : QString()};
    for (const QString& candidate : candidates) {
        const QString text = candidate.simplified();
        if (!text.isEmpty()) {
            const QString shown = lookup::firstCharacters(text, kPreviewCharacters);
            // The ellipsis is added only when the cut dropped something.
            return QStringLiteral("the %1 “%2”").arg(kind, shown.size() < text.size() ? shown + QStringLiteral("…") : shown);
        }
    }
    return QStringLiteral("an untitled %1").arg(kind);
}

void RecoveryOffer::askNext()
{
    // The first test ends the chain once the queue is empty; the second keeps two questions from
    // being open together.
    if (m_waiting.isEmpty() || m_question)
        return;
    const RecoveryCopy copy = m_waiting.takeFirst();
    auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Quillmere"), QStringLiteral("Restore your unsaved writing?"),
                                     QMessageBox::NoButton, &m_window);
    question->setObjectName(QStringLiteral("recoveryOffer"));
    question->setTextFormat(Qt::PlainText);
    question->setInformativeText(
        QStringLiteral("Quillmere kept words that were not saved when it last closed, in %1.").arg(preview(copy)));
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* discard = question->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("recoveryOffer.discard"));
    QPushButton* restore = question->addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    restore->setObjectName(QStringLiteral("recoveryOffer.restore"));
    question->setDefaultButton(restore);
    connect(question, &QMessageBox::finished, this, [this, question, copy, discard, restore] {
        if (question->clickedButton() == restore) {
            // `this->` is needed: the captured button of the same name hides the method.
            this->restore(copy);
        } else if (question->clickedButton() == discard) {
            m_copies.remove(copy.editor, copy.recordID);
        } else {
            // Closed without an answer: this copy and the rest wait for the next launch.
            m_waiting.clear();
        }
        // Cleared by hand, since the box may not be deleted yet when the queued askNext runs, and
        // a set pointer would make it return early and leave the remaining copies unasked.
        m_question = nullptr;
        // The next question once this one has gone.
        QMetaObject::invokeMethod(this, &RecoveryOffer::askNext, Qt::QueuedConnection);
    });
    m_question = question;
    // Returns at once; the answer arrives through the finished handler, which must therefore be
    // connected before this.
    question->open();
}

void RecoveryOffer::restore(const RecoveryCopy& copy)
{
    // Restoring discards nothing: editors opened from earlier copies keep their words, and each
    // marks the window unsaved again as it takes its copy.
    m_window.markDirty(false);
    m_copies.offerRestore(copy);
    m_registry.restore(copy, m_window);
}

} // namespace quillmere
