// Markdown into newsletter blocks, and the canonical JSON and HTML writers of a block document.
// The input is read both as a newsletter's Markdown and, when it parses, as any JSON value (a
// draft body the newsletter service sent back, also with a cover put in front). Rules: a parse
// either gives a document or fails with its sentence; the canonical text of every value is written,
// reads back as the same value and is its own canonical text; the HTML of any node holds no markup
// but the writer's own elements.

#include "base/Json.h"
#include "newsletters/NewsletterDocument.h"
#include "support/FuzzCheck.h"
#include "workspace/WorkspaceError.h"

#include <QRegularExpression>

using namespace quillmere;
namespace document = quillmere::newsletters::NewsletterDocument;

namespace {

void checkCanonical(const QJsonValue& value)
{
    const QString text = document::canonical(value);
    const std::optional<QJsonValue> back = json::parseValue(text.toUtf8());
    fuzz::require(back.has_value(), "canonical JSON text parses");
    // Text that holds an unpaired surrogate cannot survive UTF-8; every other value reads back as
    // the same value, told by its canonical text (QJsonObject's own comparison looks keys up, and
    // misses some that came as \u escapes on either side of the surrogates).
    if (QString::fromUtf8(text.toUtf8()) == text)
        fuzz::require(document::canonical(*back) == text, "canonical JSON reads back as the value it was written from");
}

void checkHtml(const QJsonObject& node)
{
    const QString html = document::render(node);
    // The writer's own elements, and the two with attributes it writes.
    static const QRegularExpression own(QStringLiteral(
        "</?(?:article|p|h[1-6]|blockquote|ul|ol|li|figure|figcaption|pre|code|strong|em|s|a)>|<br>|<hr>"
        "|<a href=\"[^\"<>]*\">|<ol start=\"-?[0-9]+\">"));
    QString rest = html;
    rest.remove(own);
    fuzz::require(!rest.contains(QLatin1Char('<')) && !rest.contains(QLatin1Char('>')),
                  "the HTML holds no markup but the writer's own");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);

    std::optional<QJsonObject> doc;
    try {
        doc = document::parse(QString::fromUtf8(input));
    } catch (const WorkspaceError&) {
    }
    if (doc) {
        fuzz::require(doc->value(QStringLiteral("type")) == QJsonValue(QStringLiteral("doc")), "a parse gives a document");
        checkCanonical(*doc);
        const QString html = document::render(*doc);
        fuzz::require(html.startsWith(QStringLiteral("<article>")) && html.endsWith(QStringLiteral("</article>")),
                      "a document renders as one article");
        checkHtml(*doc);
    }

    if (const std::optional<QJsonValue> value = json::parseValue(input)) {
        checkCanonical(*value);
        if (value->isObject()) {
            checkHtml(value->toObject());
            // A draft body read back gets the newsletter's cover put in front before it is
            // compared: the object read is changed in place, as the sync changes it.
            checkCanonical(document::withLeadingCover(value->toObject(), QStringLiteral("https://example.com/cover.png"),
                                                      QStringLiteral("Title")));
        }
    }
    return 0;
}
