#pragma once
// The X post editor's view of one draft text: a single post, a post with one follow-up reply or a
// thread, split and joined by the shared X text rules. Every operation gives the new text and
// format; the editor keeps no text of its own.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere {

// An X article the writer may link to a follow-up reply.
struct XArticleChoice {
    QString id;    // the article's content reference, as written inside the marker ("PRA-001")
    QString title;
    bool operator==(const XArticleChoice&) const = default;
};

namespace StudioXPostEditorModel {

struct Draft {
    QString text;
    QString format; // "post", "followup" or "thread"
    bool operator==(const Draft&) const = default;
};

inline constexpr int replyLimit = 280;

// The parts the fields show: the whole text for "post", otherwise the raw thread parts.
QStringList parts(const Draft& draft);

// What field `index` shows: its part without the linked-article marker.
QString fieldText(const Draft& draft, int index);
// The draft after field `index` was edited to `value`; the part's linked article is kept.
std::optional<Draft> editField(const Draft& draft, int index, const QString& value);
// The same, given the draft's parts as already split.
std::optional<Draft> editField(const Draft& draft, const QStringList& parts, int index, const QString& value);

// Whether the format menu offers `format` (articles tie a draft to replies).
bool formatEnabled(const Draft& draft, const QString& format);
// The same two rules, given the draft's parts as already split.
bool partsAllowFormat(const QStringList& parts, const QString& format);
std::optional<Draft> changeFormat(const Draft& draft, const QString& format);

bool canAddReply(const Draft& draft);
bool partsAllowReply(const QStringList& parts);
Draft addReply(const Draft& draft);
std::optional<Draft> removePart(const Draft& draft, int index);
std::optional<Draft> setArticle(const Draft& draft, const std::optional<QString>& reference, int index);

QString fieldTitle(int index);               // "Opening post", "Follow-up reply 1", ...
QString fieldIdentifier(int index);          // "x.postText.0", ...
int fieldLimit(int index, int openingLimit);

std::optional<QString> linkedReference(const Draft& draft, int index);
bool showsArticleMenu(const Draft& draft, int index, const QList<XArticleChoice>& articles);
QString articleMenuTitle(const Draft& draft, int index, const QList<XArticleChoice>& articles);
QString articleItemTitle(const XArticleChoice& article); // "Title · PRA-001"

// The weighted-length counter of a whole part (marker included).
QString counterText(const QString& part, int limit);
QString counterText(int weight, int limit);
bool overLimit(const QString& part, int limit);

} // namespace StudioXPostEditorModel

} // namespace quillmere
