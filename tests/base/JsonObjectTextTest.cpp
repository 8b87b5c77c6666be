#include "base/Json.h"
#include "base/JsonObjectText.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QVariant>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace quillmere;
using json::ObjectText;

namespace {

// Two values are the same when Qt writes them alike and keeps the same number type.
void expectSameValue(const QJsonValue& actual, const QJsonValue& expected, const QString& where)
{
    EXPECT_EQ(actual.type(), expected.type()) << qPrintable(where);
    EXPECT_EQ(json::write(actual), json::write(expected)) << qPrintable(where);
    EXPECT_EQ(actual.toVariant().metaType(), expected.toVariant().metaType()) << qPrintable(where);
    EXPECT_EQ(actual, expected) << qPrintable(where);
}

// Everything an ObjectText answers agrees with the QJsonObject it stands for.
void expectSameObject(const ObjectText& text, const QJsonObject& object, const QByteArray& input)
{
    const QString where = QString::fromUtf8(input);
    EXPECT_EQ(text.toJson(), json::write(object)) << qPrintable(where);
    EXPECT_EQ(text.toObject(), object) << qPrintable(where);
    EXPECT_EQ(text.size(), object.size()) << qPrintable(where);
    EXPECT_EQ(text.isEmpty(), object.isEmpty()) << qPrintable(where);
    EXPECT_EQ(text.keys(), object.keys()) << qPrintable(where);
    for (const QString& key : object.keys()) {
        EXPECT_TRUE(text.contains(key)) << qPrintable(where + u' ' + key);
        expectSameValue(text.value(key), object.value(key), where + u' ' + key);
        expectSameValue(text[QUtf8StringView(key.toUtf8())], object.value(key), where + u' ' + key);
    }
    for (const QString& missing : {QStringLiteral("missing"), QStringLiteral(""), QStringLiteral("é")}) {
        if (object.contains(missing))
            continue;
        EXPECT_FALSE(text.contains(missing)) << qPrintable(where);
        EXPECT_TRUE(text.value(missing).isUndefined()) << qPrintable(where);
    }
}

QByteArray deep(int depth)
{
    return "{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

} // namespace

TEST(JsonObjectText, AcceptsExactlyWhatQtAcceptsAndReadsTheSameValues)
{
    const QByteArray inputs[] = {
        // Compact text as json::write gives it: kept as read.
        "{}",
        "{\"a\":1}",
        "{\"a\":1,\"b\":\"two\",\"c\":true,\"d\":false,\"e\":null}",
        "{\"a\":-12,\"b\":9007199254740993,\"c\":-9223372036854775808,\"d\":9223372036854775807}",
        "{\"a\":1.5,\"b\":0.1,\"c\":1e+300,\"d\":-2.5e-08}",
        "{\"a\":\"line\\nbreak \\\"quoted\\\" back\\\\slash\\t\\b\\f\\r\\u0001\\u001f\"}",
        "{\"a\":\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \xef\xbf\xbf \x7f\"}",
        "{\"a\":\"\\ud800\",\"b\":\"\\udc00\\ud800\",\"c\":\"\\ud83d\\ude00\"}",
        "{\"a\":[],\"b\":[1,\"x\",[true,null],{\"k\":{}}],\"c\":{\"x\":{\"y\":[{\"a\":1,\"b\":2}]}}}",
        "{\" \":1,\"A\":2,\"_\":3,\"a\":4,\"aa\":5,\"b\":6,\"~\":7}",
        // Keys too long for the member table are read through QJsonObject.
        "{\"a\":2,\"" + QByteArray(300, 'k') + "\":1}",
        // Other writers: accepted and rewritten.
        " {\"a\":1} ",
        "{ \"a\" : [ 1 , 2 ] ,\n\t\"b\" : { } }\r\n",
        "{\"b\":1,\"a\":2}",
        "{\"b\":1,\"a\":2,\"b\":3}",
        "{\"a\":{\"b\":1,\"a\":2}}",
        "{\"a\":-0,\"b\":1.0,\"c\":1E+2,\"d\":1e2,\"e\":100000000000000000000,\"f\":1.,\"g\":.5}",
        "{\"a\":\"\\/\\u0041\\u00e9\\u0008\\u00E9\\x\"}",
        "{\"a\\u0062\":1,\"a\\\"\":2,\"\\n\":3}",
        "{\"\xc3\xa9\":1,\"z\":2,\"\xf0\x9f\x98\x80\":3,\"\xef\xbd\x81\":4}",
        "{\"a\":{\"\xc3\xa9\":1,\"z\":2}}",
        "\xef\xbb\xbf{\"a\":1}",
        deep(600),
        deep(1023),
        // Not one object.
        "",
        " ",
        "[]",
        "1",
        "\"a\"",
        "null",
        "{",
        "}",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\":1,}",
        "{,\"a\":1}",
        "{\"a\":[1,]}",
        "{\"a\":[,1]}",
        "{\"a\":1}x",
        "{\"a\":1}{}",
        "{a:1}",
        "{'a':1}",
        "{\"a\":01}",
        "{\"a\":-}",
        "{\"a\":1e}",
        "{\"a\":1e400}",
        "{\"a\":tru}",
        "{\"a\":nul}",
        "{\"a\":\"\t\"}",
        "{\"a\":\"open}",
        "{\"a\":\"\\u12\"}",
        "{\"a\":\"\xff\"}",
        "{\"a\":\"\xc0\x80\"}",
        "{\"a\":\"\xed\xa0\x80\"}",
        "{\"a\":\"\xf4\x90\x80\x80\"}",
        "{\"a\":\"\xe2\x80\"}",
        QByteArray("{\"a\":1}\0", 8),
        deep(1100),
    };
    for (const QByteArray& input : inputs) {
        const std::optional<QJsonObject> expected = json::parseObject(input);
        const std::optional<ObjectText> actual = ObjectText::fromJson(input);
        ASSERT_EQ(actual.has_value(), expected.has_value()) << input.left(80).constData();
        if (!expected)
            continue;
        expectSameObject(*actual, *expected, input.left(80));
        // Compact text is shared as read (nesting deeper than the scanner goes is left to Qt).
        if (input == json::write(*expected) && input.size() < 1000)
            EXPECT_EQ(actual->toJson().constData(), input.constData()) << input.left(80).constData();
    }
}

TEST(JsonObjectText, MangledTextIsJudgedAsQtJudgesIt)
{
    // Compact text with one to three bytes changed, put in or taken out: every near miss of the
    // fast path's grammar.
    const QByteArray seeds[] = {
        "{\"a\":[1,-2.5e+3,\"x\\ny\"],\"b\":{\"c\":null,\"d\":true},\"e\":\"caf\xc3\xa9\",\"f\":false,\"g\":0}",
        "{\"id\":\"3f2a\",\"n\":12345678901234567,\"s\":{\"at\":\"09:00\",\"u\":\"\\\"q\\\" \\\\ \\u001f\"}}",
    };
    const QByteArray alphabet = "{}[]\",:\\/ \tu0123456789abcdefABEe.-+tfnrl\x80\xbf\xc3\xe2\xed\xf0\xff";
    QRandomGenerator random(8259);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = seeds[round % 2];
        for (int edits = 1 + random.bounded(3); edits > 0; --edits) {
            const qsizetype at = random.bounded(text.size());
            const char byte = alphabet[random.bounded(alphabet.size())];
            switch (random.bounded(3)) {
            case 0: text[at] = byte; break;
            case 1: text.insert(at, byte); break;
            default: text.remove(at, 1); break;
            }
        }
        const std::optional<QJsonObject> expected = json::parseObject(text);
        const std::optional<ObjectText> actual = ObjectText::fromJson(text);
        ASSERT_EQ(actual.has_value(), expected.has_value()) << text.toPercentEncoding().constData();
        if (expected)
            expectSameObject(*actual, *expected, text.toPercentEncoding());
    }
}

TEST(JsonObjectText, BuiltObjectsMatchTheirQJsonObject)
{
    const QJsonObject object{{"title", "Draft"}, {"n", 3}, {"é", 1.25}, {"a\"b", QJsonArray{1, "x"}}};
    expectSameObject(ObjectText(object), object, "built");
    const ObjectText listed{{"z", 1}, {"a", QJsonObject{{"k", "v"}}}};
    expectSameObject(listed, QJsonObject{{"z", 1}, {"a", QJsonObject{{"k", "v"}}}}, "listed");
    expectSameObject(ObjectText(), QJsonObject(), "empty");
    EXPECT_EQ(ObjectText().toJson(), "{}");
}

TEST(JsonObjectText, KeysAreFoundWhateverStringViewNamesThem)
{
    const ObjectText object{{"title", "T"}, {"word count", 12}};
    EXPECT_EQ(object.value(QLatin1StringView("title")).toString(), "T");
    EXPECT_EQ(object.value(u"title").toString(), "T");
    EXPECT_EQ(object.value(QUtf8StringView("word count")).toInt(), 12);
    EXPECT_EQ(object.value(QStringLiteral("word count")).toInt(), 12);
    EXPECT_FALSE(object.contains(QLatin1StringView("titl\xe9")));
    EXPECT_FALSE(object.contains(u"titles"));
}

TEST(JsonObjectText, ChangesKeepTheTextWhatJsonWriteGivesForTheObject)
{
    // Keys from a small alphabet so that inserts, replacements and removals all happen often;
    // a few keys need escapes or are not ASCII and send the object the slow way.
    const QStringList keys = {"a", "b", "ab", "ba", "a b", "A", "Z", "_", "~", "title", "content",
                              "schedule", "\x7f", "é", "a\"q", "tab\t", "\xf0\x9f\x98\x80"};
    const QList<QJsonValue> values = {
        QJsonValue(1), QJsonValue(-7), QJsonValue(2.5), QJsonValue(1e300), QJsonValue(qint64(1) << 60), QJsonValue(true),
        QJsonValue(QJsonValue::Null), QJsonValue("text"), QJsonValue("line\nwith \"quotes\" and é"),
        QJsonValue(""), QJsonValue(QJsonArray{1, "x", QJsonObject{{"z", 1}, {"a", 2}}}),
        QJsonValue(QJsonObject{{"time", "09:00"}, {"days", QJsonArray{1, 3}}}), QJsonValue(QJsonValue::Undefined)};
    // Texts are escaped on their own: every control character, the characters that take a
    // backslash, characters past the first plane and lone surrogates (Qt's own bytes) among them.
    QString controls;
    for (char16_t unit = 0; unit < 0x20; ++unit)
        controls += QChar(unit);
    const QStringList texts = {controls + u"\"\\/\x7f end", QString::fromUtf8("\xf0\x9f\x98\x80 \xe2\x80\xa8 \xc3\xa9"),
                               QString(QChar(0xd800)) + "x", "x" + QString(QChar(0xdc00)),
                               QString(QChar(0xdc00)) + QString(QChar(0xd800))};
    for (const QString& value : texts) {
        ObjectText text{{"b", 1}};
        text.insert("a", value);
        EXPECT_EQ(text.toJson(), json::write(QJsonObject{{"a", value}, {"b", 1}})) << value.toStdString();
        const QJsonObject expected{{"a", value}};
        EXPECT_EQ(text.value("a"), expected.value("a")) << value.toStdString();
    }
    QRandomGenerator random(20261213);
    for (int round = 0; round < 20; ++round) {
        ObjectText text;
        QJsonObject object;
        const bool withOddKeys = round % 2;
        for (int step = 0; step < 40; ++step) {
            const QString key = keys[random.bounded(withOddKeys ? keys.size() : 12)];
            const int operation = random.bounded(4);
            if (operation < 2) {
                const QJsonValue value = values[random.bounded(values.size())];
                text.insert(key, value);
                if (value.isUndefined())
                    object.remove(key);
                else
                    object.insert(key, value);
            } else if (operation == 2) {
                text.remove(key);
                object.remove(key);
            } else {
                expectSameValue(text.take(key), object.take(key), "take " + key);
            }
            ASSERT_EQ(text.toJson(), json::write(object)) << "round " << round << " step " << step;
        }
        expectSameObject(text, object, "after changes");
        // Text read back from its own bytes answers the same.
        expectSameObject(*ObjectText::fromJson(text.toJson()), object, "read back");
    }
}

TEST(JsonObjectText, CopiesChangeIndependently)
{
    const ObjectText original = *ObjectText::fromJson("{\"a\":1,\"b\":\"two\",\"c\":[3]}");
    ObjectText copy = original;
    EXPECT_EQ(copy, original);
    copy.insert(u"b", QStringLiteral("changed"));
    copy.remove(u"a");
    copy.insert(u"d", 4);
    EXPECT_EQ(original.toJson(), "{\"a\":1,\"b\":\"two\",\"c\":[3]}");
    // Every member of the original is still found where it was, past the copy's changed lengths.
    expectSameObject(original, QJsonObject{{"a", 1}, {"b", "two"}, {"c", QJsonArray{3}}}, "original");
    EXPECT_EQ(original.value(u"b").toString(), "two");
    EXPECT_EQ(copy.toJson(), "{\"b\":\"changed\",\"c\":[3],\"d\":4}");
    EXPECT_FALSE(copy == original);
}

TEST(JsonObjectText, EqualObjectsCompareEqualWhateverTheirTexts)
{
    const ObjectText compact = *ObjectText::fromJson("{\"a\":1,\"b\":[2]}");
    const ObjectText spaced = *ObjectText::fromJson("{ \"b\" : [ 2 ], \"a\" : 1.0 }");
    EXPECT_EQ(compact, spaced);
    EXPECT_EQ(spaced.toJson(), compact.toJson());
    EXPECT_FALSE(compact == *ObjectText::fromJson("{\"a\":1,\"b\":[3]}"));
    EXPECT_FALSE(compact == *ObjectText::fromJson("{\"a\":1}"));
    EXPECT_EQ((ObjectText{{"é", 1}}), *ObjectText::fromJson("{\"\\u00e9\":1}"));
}

TEST(JsonObjectText, KeysPastTheMemberTablesReachStillReadAndChange)
{
    // A key that starts beyond 16 MB of text, and a key of 300 bytes.
    const QString longKey(300, u'k');
    QJsonObject object{{"a", QString(17 << 20, u'x')}, {"z", 1}, {longKey, 2}};
    ObjectText text = *ObjectText::fromJson(json::write(object));
    EXPECT_EQ(text.value(u"z").toInt(), 1);
    EXPECT_EQ(text.value(longKey).toInt(), 2);
    text.insert(u"b", true);
    object.insert("b", true);
    text.remove(u"a");
    object.remove("a");
    expectSameObject(text, object, "large");
}

namespace {

// A source that holds the whole object it hands back, and counts how often it was asked.
class HeldSource final : public json::ObjectTextSource {
public:
    explicit HeldSource(std::optional<ObjectText> held) : m_held(std::move(held)) {}
    std::optional<ObjectText> read(const ObjectText&, qint64 token) const override
    {
        ++reads;
        lastToken = token;
        return m_held;
    }
    void hold(std::optional<ObjectText> held) { m_held = std::move(held); }
    mutable int reads = 0;
    mutable qint64 lastToken = 0;

private:
    std::optional<ObjectText> m_held;
};

} // namespace

TEST(JsonObjectText, LongValuesLeftWithASourceAreReadBackOnlyWhenAskedFor)
{
    const QJsonObject object{{"body", QString(300, u'w')}, {"id", "a1"}, {"notes", QJsonArray{QString(200, u'n')}},
                             {"title", "Short"}};
    const ObjectText whole(object);
    const auto source = std::make_shared<HeldSource>(whole);
    const ObjectText kept = whole.withoutLongValues(128, source, 42);
    EXPECT_FALSE(kept.holdsEveryValue());
    EXPECT_EQ(kept.toJson(), whole.toJson());
    EXPECT_EQ(source->reads, 1);
    source->reads = 0;
    // What the short values, the keys and the size answer needs no read.
    const ObjectText fresh = whole.withoutLongValues(128, source, 42);
    EXPECT_EQ(fresh.value(u"title").toString(), "Short");
    EXPECT_EQ(fresh.keys(), object.keys());
    EXPECT_EQ(fresh.size(), 4);
    EXPECT_TRUE(fresh.contains(u"body"));
    EXPECT_FALSE(fresh.contains(u"missing"));
    EXPECT_FALSE(fresh.isEmpty());
    // Only texts are left out: an array (or object) is held whatever its size.
    EXPECT_EQ(fresh.value(u"notes").toArray().size(), 1);
    EXPECT_EQ(source->reads, 0);
    // A long value is read once, then answered from the cache, for this cut and its copies.
    expectSameObject(fresh, object, "kept");
    const ObjectText copy = fresh;
    EXPECT_EQ(copy.value(u"body").toString(), QString(300, u'w'));
    EXPECT_EQ(source->reads, 1);
    EXPECT_EQ(source->lastToken, 42);
    EXPECT_EQ(copy, whole);
    // Cuts that hold different short values differ without a read; equal ones are read to tell.
    source->reads = 0;
    ObjectText retitled = whole;
    retitled.insert(u"title", QStringLiteral("Other"));
    EXPECT_FALSE(whole.withoutLongValues(128, source, 42) == retitled.withoutLongValues(128, source, 43));
    EXPECT_EQ(source->reads, 0);
    EXPECT_EQ(whole.withoutLongValues(128, source, 42), whole.withoutLongValues(128, source, 42));
    EXPECT_EQ(source->reads, 2);
    // A changed copy holds every value from then on.
    ObjectText changed = fresh;
    changed.insert(u"title", QStringLiteral("Longer"));
    EXPECT_TRUE(changed.holdsEveryValue());
    EXPECT_EQ(changed.value(u"body").toString(), QString(300, u'w'));
    EXPECT_EQ(fresh.value(u"title").toString(), "Short");
    // Short objects, and objects whose values are all short, are kept as they are.
    EXPECT_TRUE((ObjectText{{"a", 1}}.withoutLongValues(128, source, 1).holdsEveryValue()));
}

TEST(JsonObjectText, AKeptObjectWhoseSourceChangedTakesOnlyTheNewLongValues)
{
    const ObjectText whole({{"body", QString(300, u'a')}, {"id", "a1"}, {"updatedAt", "1"}});
    const auto source = std::make_shared<HeldSource>(std::nullopt);
    const ObjectText kept = whole.withoutLongValues(128, source, 7);

    // Nothing to read: the long value is missing, and nothing is kept for a later try.
    EXPECT_TRUE(kept.value(u"body").isUndefined());
    EXPECT_EQ(kept.value(u"updatedAt").toString(), "1");

    // Written since with a new text and a new time: this object keeps its own time and takes the text.
    source->hold(ObjectText({{"body", QString(300, u'b')}, {"id", "a1"}, {"updatedAt", "2"}, {"extra", true}}));
    EXPECT_EQ(kept.value(u"body").toString(), QString(300, u'b'));
    EXPECT_EQ(kept.toObject(),
              (QJsonObject{{"body", QString(300, u'b')}, {"id", "a1"}, {"updatedAt", "1"}}));
}

TEST(JsonObjectText, AnObjectMissingWhatItsSourceLostSaysSoAfterEveryChange)
{
    const auto source = std::make_shared<HeldSource>(std::nullopt);
    const ObjectText kept = ObjectText({{"body", QString(300, u'a')}, {"id", "a1"}}).withoutLongValues(128, source, 3);
    EXPECT_TRUE(kept.missesValues());
    // Changed, emptied and copied, it still says so: written out, it would go without the body.
    ObjectText changed = kept;
    changed.insert(u"title", QStringLiteral("New"));
    EXPECT_TRUE(changed.missesValues());
    EXPECT_EQ(changed.toObject(), (QJsonObject{{"id", "a1"}, {"title", "New"}}));
    changed.remove(u"title");
    changed.remove(u"id");
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(ObjectText(changed).missesValues());
    // An object that holds its own values misses none.
    EXPECT_FALSE(ObjectText({{"id", "a1"}}).missesValues());
    EXPECT_FALSE(ObjectText().missesValues());
}

TEST(JsonObjectText, CopiesSharedAcrossThreadsChangeAloneWhileTheOriginalIsRead)
{
    // Records are decoded on several threads and read on another: copies of one object, whole or
    // cut, are made, changed and dropped on each while the original is read.
    const QJsonObject object{{"a", 1}, {"body", QString(300, u'b')}, {"c", QJsonArray{3}}, {"title", "T"}};
    const ObjectText original(object);
    // Read from several threads at once, as the store's bodies are.
    class Fixed final : public json::ObjectTextSource {
    public:
        explicit Fixed(ObjectText held) : m_held(std::move(held)) {}
        std::optional<ObjectText> read(const ObjectText&, qint64) const override { return m_held; }

    private:
        const ObjectText m_held;
    };
    const ObjectText cut = original.withoutLongValues(128, std::make_shared<Fixed>(original), 9);
    std::atomic<int> wrong{0};
    const auto work = [&](int thread) {
        for (int round = 0; round < 400; ++round) {
            const QString title = QStringLiteral("thread %1 round %2").arg(thread).arg(round);
            for (const ObjectText* shared : {&original, &cut}) {
                ObjectText copy = *shared;
                copy.insert(u"title", title);
                copy.insert(u"m", round);
                copy.remove(u"a");
                const ObjectText kept = copy;
                copy.insert(u"c", QJsonArray{round});
                if (kept.value(u"title").toString() != title || kept.value(u"c") != QJsonValue(QJsonArray{3})
                    || kept.value(u"m").toInt() != round || kept.contains(u"a") || kept.keys().size() != 4
                    || copy.value(u"c") != QJsonValue(QJsonArray{round}) || copy.value(u"body") != object.value("body"))
                    ++wrong;
                if (shared->value(u"title").toString() != "T" || shared->value(u"a").toInt() != 1)
                    ++wrong;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back(work, thread);
    for (int round = 0; round < 2000; ++round)
        if (original.value(u"c") != QJsonValue(QJsonArray{3}) || cut.value(u"title").toString() != "T")
            ++wrong;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    expectSameObject(original, object, "original");
    expectSameObject(cut, object, "cut");
}

TEST(JsonObjectText, AChangedCutCutAgainReadsItsNewValues)
{
    const QJsonObject object{{"body", QString(300, u'a')}, {"id", "a1"}, {"title", "Old"}};
    const auto first = std::make_shared<HeldSource>(ObjectText(object));
    const ObjectText cut = ObjectText(object).withoutLongValues(128, first, 1);
    // A cut is cut no further.
    const ObjectText again = cut.withoutLongValues(16, first, 2);
    EXPECT_FALSE(again.holdsEveryValue());
    EXPECT_EQ(again.value(u"title").toString(), "Old");
    EXPECT_EQ(again, cut);

    // Changed, it holds every value; cut again with another source, it reads from that one.
    ObjectText changed = cut;
    changed.insert(u"title", QStringLiteral("New"));
    changed.insert(u"notes", QString(200, u'n'));
    QJsonObject expected = object;
    expected.insert("title", "New");
    expected.insert("notes", QString(200, u'n'));
    expectSameObject(changed, expected, "changed");
    const auto second = std::make_shared<HeldSource>(changed);
    const ObjectText recut = changed.withoutLongValues(128, second, 3);
    EXPECT_FALSE(recut.holdsEveryValue());
    EXPECT_EQ(recut.value(u"title").toString(), "New");
    first->reads = 0;
    expectSameObject(recut, expected, "cut again");
    EXPECT_EQ(second->lastToken, 3);
    EXPECT_EQ(first->reads, 0);
    expectSameObject(cut, object, "first cut");
    EXPECT_FALSE(recut.missesValues());
}

TEST(JsonObjectText, CutsThatLeaveTheSameKeysEachReadTheirOwnValuesBack)
{
    // Rows of one source: records of a kind leave the same keys with it, and each cut still reads
    // its own row. Titles of every length from none to nine letters move where a cut's text ends.
    class Rows final : public json::ObjectTextSource {
    public:
        std::optional<ObjectText> read(const ObjectText&, qint64 token) const override
        {
            const auto found = rows.find(token);
            return found == rows.end() ? std::nullopt : std::optional(found->second);
        }
        std::map<qint64, ObjectText> rows;
    };
    auto source = std::make_shared<Rows>();
    std::vector<QJsonObject> objects;
    std::vector<ObjectText> cuts;
    for (qint64 row = 1; row <= 12; ++row) {
        QJsonObject object{{"body", QString(200, QChar(u'a' + int(row)))}};
        if (row > 1)
            object.insert("title", QString(int(row - 2), u't'));
        if (row % 3 == 0)
            object.insert("notes", QString(150, QChar(u'A' + int(row))));
        objects.push_back(object);
        source->rows.emplace(row, ObjectText(object));
        cuts.push_back(ObjectText(object).withoutLongValues(128, source, row));
    }
    for (size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(cuts[i].holdsEveryValue());
        EXPECT_EQ(cuts[i].size(), objects[i].size());
        EXPECT_EQ(cuts[i].keys(), objects[i].keys());
        if (i > 0)
            EXPECT_EQ(cuts[i].value(u"title"), objects[i].value("title"));
        expectSameObject(cuts[i], objects[i], "cut " + QByteArray::number(qint64(i)));
        EXPECT_FALSE(cuts[i] == cuts[(i + 1) % cuts.size()]);
        EXPECT_EQ(cuts[i], ObjectText(objects[i]));
    }
    // The cuts hold their source only while one of them is kept.
    const std::weak_ptr<Rows> watched = source;
    source.reset();
    EXPECT_FALSE(watched.expired());
    cuts.clear();
    EXPECT_TRUE(watched.expired());
}
