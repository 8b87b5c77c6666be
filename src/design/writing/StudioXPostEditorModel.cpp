/*
 * Edits a single post, a post with reply or a thread as functions over a draft, which is one text
 * and a format name. An edit splits the text into parts, changes that list and joins it again,
 * returning a new draft and leaving the given one as it was. An article link lives inside a post's
 * own text: XReplyArticle separates it into reference and copy, and attach combines them again.
 * Edits at an index that has no post return nullopt.
 */
#include "design/writing/StudioXPostEditorModel.h"

#include "model/XThreadText.h"

namespace quillmere::StudioXPostEditorModel {

namespace {

const QString post = rawValue(XPostStyle::post);
const QString followup = rawValue(XPostStyle::followup);
const QString thread = rawValue(XPostStyle::thread);

QString joined(const QStringList& parts) { return parts.join(XThreadText::separator); }

} // namespace

QStringList parts(const Draft& draft)
{
    // A single post is not split, so a separator typed into it stays part of its words.
    if (draft.format == post)
        return {draft.text};
    return XThreadText::parts(draft.text);
}

QString fieldText(const Draft& draft, int index)
{
    const QStringList all = parts(draft);
    if (index < 0 || index >= all.size())
        return {};
    return XReplyArticle(all[index]).copy;
}

std::optional<Draft> editField(const Draft& draft, int index, const QString& value)
{
    return editField(draft, parts(draft), index, value);
}

std::optional<Draft> editField(const Draft& draft, const QStringList& parts, int index, const QString& value)
{
    QStringList all = parts;
    if (index < 0 || index >= all.size())
        return std::nullopt;
    // The field shows only the copy, so the reference is taken from the old part and attached to
    // the new words.
    all[index] = XReplyArticle::attach(XReplyArticle(all[index]).reference, value);
    Draft next = draft;
    // For a single post the value becomes the whole text, and the list built above is not used.
    next.text = draft.format == post ? value : joined(all);
    return next;
}

bool formatEnabled(const Draft& draft, const QString& format) { return partsAllowFormat(parts(draft), format); }

// A link belongs to one post, and changeFormat may merge posts. With three posts of which one is
// linked, post and followup are refused and thread is allowed; without links every format is.
bool partsAllowFormat(const QStringList& all, const QString& format)
{
    bool linked = false;
    for (const QString& part : all)
        linked = linked || XReplyArticle(part).reference.has_value();
    if (!linked)
        return true;
    if (format == post)
        return false;
    if (format == followup)
        return all.size() <= 2;
    return true;
}

std::optional<Draft> changeFormat(const Draft& draft, const QString& format)
{
    if (format == draft.format)
        return std::nullopt;
    // Links are not checked here; the editor's menu disables the formats that partsAllowFormat
    // refuses.
    QStringList all = draft.format == post ? QStringList{draft.text.trimmed()} : parts(draft);
    Draft next;
    if (format == post) {
        next.text = all.join(QLatin1Char('\n'));
    } else {
        // The opening post stays and the rest become one reply: A, B, C turns into A and "B\nC".
        if (format == followup && all.size() >= 3)
            all = QStringList{all.first(), all.mid(1).join(QLatin1Char('\n'))};
        // Missing posts are added empty, so a single post A changed to a thread becomes A and two
        // empty posts.
        const int least = format == followup ? 2 : 3;
        while (all.size() < least)
            all.append(QString());
        next.text = joined(all);
    }
    next.format = format;
    return next;
}

bool canAddReply(const Draft& draft) { return partsAllowReply(parts(draft)); }

bool partsAllowReply(const QStringList& all)
{
    if (all.isEmpty())
        return true;
    // Leaves room for one more post within the limit, and asks for words in the last post so that
    // blank replies do not pile up.
    return all.size() <= XThreadText::limit - 1 && !all.last().trimmed().isEmpty();
}

Draft addReply(const Draft& draft)
{
    QStringList all = parts(draft);
    all.append(QString());
    // The format follows the new count: one post becomes a followup, two or more become a thread.
    return {joined(all), all.size() == 2 ? followup : thread};
}

std::optional<Draft> removePart(const Draft& draft, int index)
{
    QStringList all = parts(draft);
    if (index < 0 || index >= all.size())
        return std::nullopt;
    all.removeAt(index);
    // Going from three posts to two gives a followup, from two to one a single post. Removing the
    // only post leaves an empty text.
    const QString format = all.size() <= 1 ? post : all.size() == 2 ? followup : thread;
    return Draft{joined(all), format};
}

std::optional<Draft> setArticle(const Draft& draft, const std::optional<QString>& reference, int index)
{
    QStringList all = parts(draft);
    if (index < 0 || index >= all.size())
        return std::nullopt;
    // The words stay and only the link changes; the editor unlinks by passing no reference.
    all[index] = XReplyArticle::attach(reference, XReplyArticle(all[index]).copy);
    return Draft{joined(all), draft.format};
}

QString fieldTitle(int index)
{
    // The opening post is index 0, so the second post reads "Follow-up reply 1".
    return index == 0 ? QStringLiteral("Opening post") : QStringLiteral("Follow-up reply %1").arg(index);
}

QString fieldIdentifier(int index) { return QStringLiteral("x.postText.%1").arg(index); }

int fieldLimit(int index, int openingLimit) { return index == 0 ? openingLimit : replyLimit; }

std::optional<QString> linkedReference(const Draft& draft, int index)
{
    const QStringList all = parts(draft);
    if (index < 0 || index >= all.size())
        return std::nullopt;
    return XReplyArticle(all[index]).reference;
}

bool showsArticleMenu(const Draft& draft, int index, const QList<XArticleChoice>& articles)
{
    // A linked reply keeps its menu even when there are no articles to offer, so that it can still
    // be unlinked.
    return index >= 1 && (linkedReference(draft, index).has_value() || !articles.isEmpty());
}

QString articleMenuTitle(const Draft& draft, int index, const QList<XArticleChoice>& articles)
{
    const auto reference = linkedReference(draft, index);
    if (!reference)
        return QStringLiteral("Link X article");
    for (const auto& article : articles)
        if (article.id == *reference)
            return article.title;
    // A linked article that is not in the list is named by its reference.
    return *reference;
}

QString articleItemTitle(const XArticleChoice& article)
{
    // The id tells apart articles that share a title.
    return article.title + QStringLiteral(" · ") + article.id;
}

QString counterText(const QString& part, int limit) { return counterText(XThreadText::weight(part), limit); }

// Takes a weight already computed, which lets the editor redraw a counter without weighing the
// text.
QString counterText(int weight, int limit) { return QStringLiteral("%1/%2").arg(weight).arg(limit); }

bool overLimit(const QString& part, int limit) { return XThreadText::weight(part) > limit; }

} // namespace quillmere::StudioXPostEditorModel
