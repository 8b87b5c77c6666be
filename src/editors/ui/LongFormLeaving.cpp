// How the long-form page takes part in the unsaved-writing guard: its recovery copy, saving before
// the window moves, and, when the words cannot be stored now, the question whether to leave with
// the copy kept.
#include "editors/ui/LongFormEditorPage.h"

#include "editors/ui/RecordRoute.h"
#include "platform/preferences/RecoveryCopies.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecoveryRecord.h"

#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>

namespace quillmere::editors {

RecoveryKeeper* LongFormEditorPage::makeKeeper(const QString& recordID)
{
    // The working copy and the base it was taken from, so a restored copy merges like any edit.
    return new RecoveryKeeper(m_hooks.recoveryCopies, longFormRecoveryEditor, recordID,
                              [this]() -> std::optional<QJsonObject> {
                                  if (!m_editor->needsSave())
                                      return std::nullopt;
                                  return QJsonObject{{QStringLiteral("record"), recoveryJson(m_editor->record())},
                                                     {QStringLiteral("base"), recoveryJson(m_editor->base())}};
                              },
                              this, unsavedSubject(m_editor->record().kind));
}

std::optional<bool> LongFormPageState::mayLeave()
{
    if (!m_page || !m_page->isVisible())
        return std::nullopt;
    // Stored: the move goes on. Otherwise the window's unsaved-changes question decides.
    if (m_page->saveBeforeLeaving())
        return true;
    return std::nullopt;
}

bool LongFormEditorPage::saveBeforeLeaving()
{
    const bool saved = m_editor->save();
    if (!saved)
        m_recovery->keepNow();
    return saved;
}

QMessageBox* LongFormEditorPage::leaveQuestion()
{
    QString reason;
    if (const std::optional<QString> error = m_editor->saveError())
        reason = *error;
    else
        reason = QStringLiteral("This document can’t be edited in its current state (%1).")
                     .arg(stateWord(m_editor->latestNewsletter().value_or(m_editor->record())));
    auto* question = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmere"),
                                     QStringLiteral("Your latest edits aren’t saved."), QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("longform.leaveQuestion"));
    question->setInformativeText(reason + QStringLiteral(" A recovery copy of your edits is kept on this computer."));
    QPushButton* go = question->addButton(QStringLiteral("Leave and keep the copy"), QMessageBox::AcceptRole);
    go->setObjectName(QStringLiteral("longform.leaveQuestion.leave"));
    QPushButton* stay = question->addButton(QStringLiteral("Keep editing"), QMessageBox::RejectRole);
    stay->setObjectName(QStringLiteral("longform.leaveQuestion.stay"));
    question->setDefaultButton(stay);
    question->setEscapeButton(stay);
    return question;
}

bool LongFormEditorPage::leavesWith(const QMessageBox& question)
{
    if (question.clickedButton() != question.findChild<QPushButton*>(QStringLiteral("longform.leaveQuestion.leave")))
        return false;
    m_recovery->answeredByKeeping();
    // The window no longer asks about words the recovery copy holds.
    if (m_hooks.onDirty)
        m_hooks.onDirty(false);
    return true;
}

void LongFormEditorPage::leave()
{
    if (m_asking)
        return;
    if (saveBeforeLeaving()) {
        if (m_hooks.close)
            m_hooks.close();
        return;
    }
    // The words cannot be stored now: say why, keep them as a recovery copy, and leave only when
    // the writer says so.
    m_asking = true;
    QMessageBox* question = leaveQuestion();
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this, question] {
        m_asking = false;
        if (leavesWith(*question) && m_hooks.close)
            QMetaObject::invokeMethod(this, [this] { m_hooks.close(); }, Qt::QueuedConnection);
    });
    question->open();
}

bool LongFormEditorPage::saveOrAskBeforeLeaving()
{
    if (saveBeforeLeaving())
        return true;
    if (m_asking)
        return false;
    // The window's move waits for the answer, as its own question would.
    const QPointer<LongFormEditorPage> self(this);
    m_asking = true;
    const QPointer<QMessageBox> question = leaveQuestion();
    question->exec();
    if (!self)
        return true;
    m_asking = false;
    const bool leaving = question && leavesWith(*question);
    delete question.data();
    return leaving;
}

} // namespace quillmere::editors
