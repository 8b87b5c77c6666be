#pragma once
// What the draft fields decide from a draft, apart from their widgets: which editor shows the
// post's words (the X editor with replies, the caption editor, or the plain body field), the X
// opening post's limit, and the X articles a post may link.

#include "workspace/WorkspaceRecord.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::editors {

enum class DraftPostEditorKind { xPost, caption, body };

// Chosen afresh on every change: attaching media or a schedule entering "posting" turns the X
// editor into the plain body field over the same text.
DraftPostEditorKind draftPostEditor(const WorkspaceRecord& record, const QString& format);
// Whether the post is on its way out (being posted, or posted): its words are settled. They show
// read-only, since saving them is refused.
bool postWordsSettled(const WorkspaceRecord& record);
// A settled X post whose text holds several posts (a post with reply or a thread) shows as those
// posts, read-only in the X editor, never as one text with the reply markers between them. The
// format they show in: the draft's own, or "thread" when the stored format names one post. None
// when the words show in the draft's own editor.
std::optional<QString> settledXPostsFormat(const WorkspaceRecord& record, const QString& format, const QString& text);
// 25,000 when "longPost" is the Boolean true, else 280.
int xOpeningLimit(const WorkspaceRecord& record);

// One X article a post may link: its content reference and its title.
struct XArticleOption {
    QString id;
    QString title;
    bool operator==(const XArticleOption&) const = default;
};
// Articles of the draft's project (both sides may be empty) on X or no platform with a reference,
// in the order of the records.
QList<XArticleOption> xArticleOptions(const QList<WorkspaceRecord>& records, const QString& projectID);

} // namespace quillmere::editors
