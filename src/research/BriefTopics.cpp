/*
 * Two rules that keep no state: whether a stored search is recent enough to reuse, and which few
 * words of a focus text serve as a topic.
 */
#include "research/BriefTopics.h"

#include "model/ScheduleDate.h"
#include "workspace/RecordKinds.h"

namespace quillmere::research {

bool fresh(const std::optional<WorkspaceRecord>& record, const QDateTime& now)
{
    if (!record)
        return false;
    const QJsonValue searchedAt = record->fields.value(QStringLiteral("searchedAt"));
    const std::optional<QDateTime> searched = searchedAt.isString() ? scheduleDate(searchedAt.toString()) : std::nullopt;
    if (!searched)
        return false;
    // The age is negative when the stored time lies after now, and such a record is not fresh. An
    // age of 3,599,999 ms still is; 3,600,000 is not.
    const qint64 age = searched->msecsTo(now);
    return age >= 0 && age < 3'600'000;
}

QString topic(const QString& focus)
{
    QString piece;
    for (const QChar c : focus) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('\n')) {
            // Separators ahead of the first piece are skipped rather than ending it, so ";\nAI
            // tools, law" gives "AI tools".
            if (!piece.isEmpty())
                break;
            continue;
        }
        piece += c;
    }
    QStringList words;
    QString word;
    const auto endWord = [&] {
        if (!word.isEmpty())
            words << word;
        word.clear();
    };
    // Letters and numbers are read by code point, so a letter outside the basic plane stays whole.
    for (const char32_t code : piece.toUcs4()) {
        if (QChar::isLetterOrNumber(code) || code == U'-')
            word += QString::fromUcs4(&code, 1);
        else
            endWord();
    }
    endWord();
    if (words.isEmpty())
        return QStringLiteral("Technology");
    return words.mid(0, 5).join(QLatin1Char(' '));
}

} // namespace quillmere::research
