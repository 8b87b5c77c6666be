#pragma once
// X post links: recognising one X post, the post a record quotes, and the composer link that
// opens X with a quote already written.

#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere {

class WorkspaceRecord;

namespace x_quote_composer {

inline constexpr const char* currentHost = "x.com";
inline constexpr const char* formerHost = "twitter.com";

// The canonical address (https://x.com/i/web/status/<id>) of an X post link, or nothing. A post id
// is 1 to 19 digits: the largest X gives fits in a signed 64-bit number.
std::optional<QUrl> postURL(const QString& link);
// The canonical address of the post the record quotes (its `quoteSource.url`), or nothing.
std::optional<QUrl> source(const WorkspaceRecord& record);
// X's post composer with the text and the quoted post; nothing when the text is blank.
std::optional<QUrl> url(const QString& text, const QUrl& quoting);

} // namespace x_quote_composer
} // namespace quillmere
