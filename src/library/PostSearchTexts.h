#pragma once
// What the drafts browser's search looks in: each record's case-folded texts, kept compact enough
// to hold for every listed record, the folded query, and the match of a record against a filter
// and a search over those texts; and the texts worked out on another thread ahead of a search.

#include "library/PostBrowsing.h"
#include "workspace/WorkspaceRecord.h"

#include <QByteArray>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace quillmere::library {

// A record's case-folded texts the search looks in: reference, title and body; then subtitle,
// draft type label and platform name, which the ideas filter leaves out. They are kept for every
// listed record, so they are held as UTF-8 in one block (half the size of the texts themselves for
// the usual writing), each text found by where it ends; a UTF-8 needle found in UTF-8 text always
// starts and ends on whole characters, so the search finds what the texts' own search would.
class SearchTexts {
public:
    SearchTexts() = default;
    // The texts as the record holds them; each is kept case-folded.
    SearchTexts(const QStringList& common, const QStringList& extra);
    // Whether one of the common texts, or with `extra` one of any, holds the folded UTF-8 needle.
    bool contains(QByteArrayView foldedNeedle, bool extra) const;

private:
    static constexpr int count = 6;
    static constexpr int commonCount = 3;
    QByteArray m_block;
    std::array<quint32, count> m_ends{};
};
SearchTexts searchTexts(const WorkspaceRecord& record);
QString foldedQuery(const QString& search);
// `matches` over texts worked out only when the search is not empty.
bool matchesFolded(PostBrowserFilter filter, const WorkspaceRecord& record, const std::optional<QString>& platform,
    const QString& foldedSearch, const std::function<const SearchTexts&()>& texts);

// A record's search texts worked out away from the index (on another thread), for the record as
// it was then; `key` is its id.
struct PreparedSearch {
    QString key;
    WorkspaceRecord record;
    SearchTexts texts;
};

} // namespace quillmere::library
