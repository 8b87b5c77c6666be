#pragma once
// Turns a model's X draft into the text a draft stores: the opening post with every link taken
// out, the model's own replies after it, and the links gathered into reply posts at the end, each
// under a short caption. It also decides the X format from the number of posts and refuses a
// result that breaks X's limits. Pure functions; compose and developing an idea both use them.

#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace quillmere::social {

struct XIdeaDraftLink {
    // Place in the text, in UTF-16 units.
    qsizetype start = 0;
    qsizetype length = 0;
    // The link as it will be posted: as written when it carries its scheme, else with "https://".
    QString address;
};

struct XIdeaDraftResult {
    QString text;
    QString format; // "post", "followup" or "thread"
    bool operator==(const XIdeaDraftResult&) const = default;
};

// The links of a text as they will be posted, bare e-mail addresses left out.
QList<XIdeaDraftLink> xIdeaLinkMatches(const QString& text);
QStringList xIdeaLinks(const QString& text);
// The text without the links and the brackets and blanks they leave behind, trimmed; unchanged
// (not even trimmed) when there are none.
QString removingXIdeaLinks(const QString& text, const QList<XIdeaDraftLink>& matches);

// The opening, the model's replies, the links to post and the model's captions ({url, text}
// entries) become one X text and its format. Throws WorkspaceError when no opening text remains or
// the result breaks X's limits (the opening may weigh 25,000 when `longPost`).
XIdeaDraftResult separateXIdeaDraft(const QString& opening, const QStringList& replies,
                                    const QStringList& suppliedLinks, const QJsonArray& linkCopy, bool longPost);

} // namespace quillmere::social
