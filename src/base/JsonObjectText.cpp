/*
 * Keeps a JSON object as its compact text with a table of where the top-level keys start, finds a
 * member by binary search in that table, and edits the text in place, moving the entries behind
 * the edit. An object with a key that is not plain is parsed into a QJsonObject for lookups and
 * changes. withoutLongValues makes a cut: one byte array holding the shortened text, a token, a
 * serial, the entries and the text's size, beside a shared list of the keys left out. What needs a
 * left-out value goes through whole(), which asks the source and remembers the answer in a cache
 * guarded by a mutex. insert and remove first replace a cut by its whole object, so m_table is
 * edited only where it holds the entries.
 */
#include "base/JsonObjectText.h"

#include "base/Json.h"
#include "base/JsonCompactText.h"

#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

namespace quillmere::json {

namespace {

// The key as bytes when it is all ASCII.
bool asciiKey(QAnyStringView key, QVarLengthArray<char, 64>& bytes)
{
    // The view may be UTF-16, Latin-1 or UTF-8. Testing single units is enough, because a
    // character beyond ASCII has a unit of 0x80 or more in all three. After a false return, bytes
    // holds just the part before the refused unit.
    return key.visit([&](auto view) {
        bytes.reserve(view.size());
        for (qsizetype i = 0; i < view.size(); ++i) {
            uint c;
            if constexpr (std::is_same_v<decltype(view), QStringView>)
                c = view[i].unicode();
            else
                c = uchar(view.data()[i]);
            if (c >= 0x80)
                return false;
            bytes.append(char(c));
        }
        return true;
    });
}

// A value as json::write writes it. Text, the value a keystroke changes, is escaped here in one
// pass (json::write builds a document around it); text with a lone surrogate, whose bytes are
// Qt's to choose, and every other value go through json::write.
QByteArray writeValue(const QJsonValue& value)
{
    if (!value.isString())
        return write(value);
    const QString text = value.toString();
    const QChar* units = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The bounds test keeps a high surrogate at the very end from reading past the text; it
        // then counts as lone and takes the branch below.
        if (units[i].isHighSurrogate() && i + 1 < text.size() && units[i + 1].isLowSurrogate())
            ++i;
        else if (units[i].isSurrogate())
            return write(value);
    }
    const QByteArray utf8 = text.toUtf8();
    QByteArray written;
    written.reserve(utf8.size() + 2);
    written.append('"');
    static constexpr char hex[] = "0123456789abcdef";
    // Runs of bytes that need no escape are copied whole.
    const char* bytes = utf8.constData();
    // First byte not yet copied. For a"b the quote at 1 copies the a, sets this to 2 and adds the
    // escape; the b is copied after the loop.
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Unsigned, so that the bytes of multi-byte UTF-8 characters compare as 0x80 and above and
        // are copied as they are, not taken for control characters.
        const auto c = uchar(bytes[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        written.append(bytes + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        written.append('\\');
        switch (c) {
        case '"': written.append('"'); break;
        case '\\': written.append('\\'); break;
        case 0x8: written.append('b'); break;
        case 0x9: written.append('t'); break;
        case 0xa: written.append('n'); break;
        case 0xc: written.append('f'); break;
        case 0xd: written.append('r'); break;
        default:
            written.append("u00").append(hex[c >> 4]).append(hex[c & 0xf]);
        }
    }
    written.append(bytes + plainFrom, utf8.size() - plainFrom);
    written.append('"');
    return written;
}

// The whole objects most recently read for objects kept without their long values, by the number
// of the cut they were read for. A handful is enough: what is read this way is what someone has
// open or in view.
class WholeObjects {
public:
    // Returns a copy made under the lock, so the caller's object outlives a replacement of the
    // entry. A hit takes a new tick and so moves the entry to the back of the queue for
    // replacement.
    std::optional<ObjectText> find(quint64 serial)
    {
        const std::lock_guard lock(m_mutex);
        for (Entry& entry : m_entries)
            if (entry.serial == serial) {
                entry.used = ++m_tick;
                return entry.whole;
            }
        return std::nullopt;
    }

    // Fills up to the capacity, then overwrites the entry with the lowest tick, the one longest
    // without a hit. It does not look for the serial first; should one be stored twice, find
    // returns the earlier slot.
    void keep(quint64 serial, const ObjectText& whole)
    {
        const std::lock_guard lock(m_mutex);
        if (m_entries.size() < capacity) {
            m_entries.push_back({serial, whole, ++m_tick});
            return;
        }
        Entry& oldest = *std::min_element(m_entries.begin(), m_entries.end(),
                                          [](const Entry& a, const Entry& b) { return a.used < b.used; });
        oldest = {serial, whole, ++m_tick};
    }

private:
    static constexpr size_t capacity = 64;
    struct Entry {
        quint64 serial = 0;
        ObjectText whole;
        quint64 used = 0;
    };
    // Guards both the entries and the tick; find needs it too, since a hit writes to them.
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    quint64 m_tick = 0;
};

// Built on the first call, which the language makes safe when several threads arrive at once.
WholeObjects& wholeObjects()
{
    static WholeObjects objects;
    return objects;
}

// Counted up atomically, so cuts made on different threads get different serials. The first is 1.
// Copies of a cut carry the same serial, as it lies in their bytes.
std::atomic<quint64> lastCut{0};

} // namespace

// Three words beside the text: lists of fifty thousand records hold two of these for each.
static_assert(sizeof(void*) != 8 || sizeof(ObjectText) == 48);

// The table stays without a block, which counts as plain with no members, so there is nothing to
// index.
ObjectText::ObjectText() : m_text("{}") {}

ObjectText::ObjectText(const QJsonObject& object) : m_text(write(object))
{
    // Kept as long as the object lives: without the room the writer grew the text by.
    m_text.squeeze();
    index();
}

// Going through a QJsonObject puts the keys in order and lets the last of repeated keys win.
ObjectText::ObjectText(std::initializer_list<std::pair<QString, QJsonValue>> members)
{
    QJsonObject object;
    for (const auto& [key, value] : members)
        object.insert(key, value);
    m_text = write(object);
    index();
}

// The text must already be compact with its keys in order: index() does not check whether the scan
// found it canonical, and find() relies on the order.
ObjectText::ObjectText(QByteArray text) : m_text(std::move(text)) { index(); }

void ObjectText::index()
{
    MemberEntries members;
    // Scanned first: the table is read from the entries only once the scan has filled them.
    const CompactScan scan = scanCompactObject(m_text, &members, false);
    const bool plainKeys = scan.ok && scan.plainKeys;
    // The old table's mark is read before the assignment replaces it, so an object that misses
    // values still says so after a rewrite. A failed scan gives a table that is not plain, which
    // sends later lookups through the parser.
    m_table = MemberTable(plainKeys, members.constData(), members.size(), m_table.missesValues());
}

std::optional<ObjectText> ObjectText::fromJson(const QByteArray& text)
{
    MemberEntries members;
    const CompactScan scan = scanCompactObject(text, &members, true);
    // Canonical text is taken over without building a tree. Other text is parsed and written anew:
    // {"b":1,"a":2} becomes {"a":2,"b":1}.
    if (scan.ok && scan.canonical) {
        ObjectText object;
        object.m_text = text;
        object.m_table = MemberTable(scan.plainKeys, members.constData(), members.size(), false);
        return object;
    }
    const std::optional<QJsonObject> object = parseObject(text);
    if (!object)
        return std::nullopt;
    return ObjectText(*object);
}

qsizetype ObjectText::memberCount() const
{
    if (!m_deferred)
        return m_table.size();
    // The entries are what remains after the other parts are taken off. With 10 bytes of text and
    // 48 in all: 48 - 4 for the size - 16 for the padded text - 16 for token and serial leaves 12,
    // so 3 members.
    return (m_text.size() - qsizetype(sizeof(quint32)) - cutHeader(cutTextSize()) - 16) / qsizetype(sizeof(quint32));
}

quint32 ObjectText::member(qsizetype index) const
{
    if (!m_deferred)
        return m_table[index];
    quint32 entry;
    // Copied out rather than read through a pointer, so nothing depends on how the bytes are
    // aligned. With 10 bytes of text, entry 2 lies at 16 + 16 + 8 = 40.
    std::memcpy(&entry, m_text.constData() + cutHeader(cutTextSize()) + 16 + index * qsizetype(sizeof entry), sizeof entry);
    return entry;
}

// Valid for a cut only. The size sits in the last four bytes because that place can be found
// before anything else about the layout is known.
quint32 ObjectText::cutTextSize() const
{
    quint32 size;
    std::memcpy(&size, m_text.constData() + m_text.size() - qsizetype(sizeof size), sizeof size);
    return size;
}

qint64 ObjectText::token() const
{
    qint64 token;
    std::memcpy(&token, m_text.constData() + cutHeader(cutTextSize()), sizeof token);
    return token;
}

quint64 ObjectText::serial() const
{
    quint64 serial;
    std::memcpy(&serial, m_text.constData() + cutHeader(cutTextSize()) + 8, sizeof serial);
    return serial;
}

// Needs a plain table, which callers check first. The search keeps the range from low up to, not
// including, high: with keys a, c, e and d wanted, c sets low to 2, e sets high to 2, and 2 is
// where d would go. A key beyond ASCII cannot be in a plain table and gives the member count. Keys
// left out of a cut are not found here.
qsizetype ObjectText::find(QAnyStringView key, bool* found) const
{
    *found = false;
    const qsizetype count = memberCount();
    QVarLengthArray<char, 64> bytes;
    if (!asciiKey(key, bytes))
        return count;
    const char* text = m_text.constData();
    qsizetype low = 0;
    qsizetype high = count;
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        const quint32 entry = member(middle);
        const int order = compareBytes(text + keyStartOf(entry), keySizeOf(entry), bytes.data(), bytes.size());
        if (order == 0) {
            *found = true;
            return middle;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Points into m_text without copying, so the result must not be used once m_text changes or goes.
// In {"a":1,"b":2} the keys start at 2 and 8: the value of a runs from 2 + 1 + 2 = 5 to 8 - 2 = 6,
// that of b from 11 to the brace at 12. The end comes from textSize() because a cut has more bytes
// behind its text.
QByteArray ObjectText::valueText(qsizetype index) const
{
    const quint32 entry = member(index);
    const qsizetype start = keyStartOf(entry) + keySizeOf(entry) + 2;
    const qsizetype end = index + 1 < memberCount() ? keyStartOf(member(index + 1)) - 2 : textSize() - 1;
    return QByteArray::fromRawData(m_text.constData() + start, end - start);
}

QJsonValue ObjectText::value(QAnyStringView key) const
{
    if (!m_table.plain())
        return toObject().value(key.toString());
    bool found = false;
    const qsizetype member = find(key, &found);
    // Asking the whole object cannot loop: whole() returns an object with nothing deferred, which
    // answers undefined for a key it lacks.
    if (!found)
        return defers(key) ? whole().value(key) : QJsonValue(QJsonValue::Undefined);
    const QByteArray text = valueText(member);
    return decodeValue(text.constData(), text.constData() + text.size());
}

bool ObjectText::contains(QAnyStringView key) const
{
    if (!m_table.plain())
        return toObject().contains(key.toString());
    bool found = false;
    find(key, &found);
    // A key left with the source counts as present without reading the source.
    return found || defers(key);
}

bool ObjectText::defers(QAnyStringView key) const
{
    if (!m_deferred)
        return false;
    QVarLengthArray<char, 64> bytes;
    if (!asciiKey(key, bytes))
        return false;
    const QByteArrayView wanted(bytes.data(), bytes.size());
    return std::any_of(m_deferred->keys.begin(), m_deferred->keys.end(),
                       [&](const QByteArray& deferred) { return deferred == wanted; });
}

qsizetype ObjectText::size() const
{
    if (!m_table.plain())
        return toObject().size();
    return memberCount() + (m_deferred ? m_deferred->keys.size() : 0);
}

// Two bytes are the braces alone. A cut has left out at least one member, so it is not empty even
// when its own text is.
bool ObjectText::isEmpty() const { return m_text.size() <= 2 && !m_deferred; }

QStringList ObjectText::keys() const
{
    if (!m_table.plain())
        return toObject().keys();
    std::vector<QByteArrayView> names;
    names.reserve(size_t(size()));
    for (qsizetype index = 0; index < memberCount(); ++index) {
        const quint32 entry = member(index);
        names.emplace_back(m_text.constData() + keyStartOf(entry), keySizeOf(entry));
    }
    // The left-out keys come after the held ones and have to be sorted in: held a and c with b
    // left out gives a, c, b before the sort.
    if (m_deferred) {
        for (const QByteArray& key : m_deferred->keys)
            names.emplace_back(key);
        std::sort(names.begin(), names.end(), [](QByteArrayView a, QByteArrayView b) {
            return compareBytes(a.data(), a.size(), b.data(), b.size()) < 0;
        });
    }
    QStringList keys;
    keys.reserve(qsizetype(names.size()));
    for (const QByteArrayView name : names)
        keys.append(QString::fromLatin1(name.data(), name.size()));
    return keys;
}

// Parses, changes and writes the whole object, then indexes it again. Removing the only key that
// was not plain lets the object use its table from then on.
void ObjectText::rewrite(QAnyStringView key, const QJsonValue& value)
{
    QJsonObject object = toObject();
    if (value.isUndefined())
        object.remove(key.toString());
    else
        object.insert(key.toString(), value);
    m_text = write(object);
    index();
}

void ObjectText::insert(QAnyStringView key, const QJsonValue& value)
{
    // A changed object is a new one: it holds every value from now on.
    if (m_deferred)
        *this = whole();
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    QVarLengthArray<char, 64> bytes;
    // The bytes are examined only when asciiKey succeeded, as they are incomplete otherwise.
    const bool plainKey = asciiKey(key, bytes)
                          && std::all_of(bytes.begin(), bytes.end(), [](char c) { return isPlainKeyByte(uchar(c)); });
    const QByteArray written = writeValue(value);
    // An entry packs key position and key size into 32 bits, so both have limits. The 4 stands for
    // the two quotes, the colon and the comma of a new member; a replacement is measured the same
    // way, which overestimates it.
    if (!m_table.plain() || !plainKey || bytes.size() >= keySizeLimit || m_text.size() + written.size() + bytes.size() + 4 >= sizeLimit) {
        rewrite(key, value);
        return;
    }
    bool found = false;
    const qsizetype member = find(key, &found);
    qsizetype shiftFrom = 0;
    qsizetype shift = 0;
    if (found) {
        const QByteArray old = valueText(member);
        // The old value is a view into m_text, so its place and the difference in size are taken
        // before the text is replaced. Changing 5 to 123 gives a shift of 2 for the later keys;
        // this member's own key stays where it is.
        const qsizetype start = old.constData() - m_text.constData();
        shift = written.size() - old.size();
        m_text.replace(start, old.size(), written);
        shiftFrom = member + 1;
    } else {
        const qsizetype count = memberCount();
        const QByteArray quoted = QByteArray('"' + QByteArray(bytes.data(), bytes.size()) + "\":");
        qsizetype keyStart = 0;
        if (count == 0) {
            m_text = '{' + quoted + written + '}';
            keyStart = 2;
        } else if (member < count) {
            // The new member goes in at the next key's opening quote. Adding b to {"a":1,"c":3}: c
            // starts at 8, so the 6 bytes "b":2, go in at 7, b starts at 8 and c moves to 14.
            const qsizetype at = keyStartOf(this->member(member)) - 1;
            const QByteArray piece = QByteArray(quoted + written + ',');
            m_text.insert(at, piece);
            keyStart = at + 1;
            shift = piece.size();
        } else {
            // At the closing brace: the comma takes this position, the quote the next, and the key
            // starts two on. No entry follows, so the shift stays 0.
            const qsizetype at = m_text.size() - 1;
            m_text.insert(at, QByteArray(',' + quoted + written));
            keyStart = at + 2;
        }
        // The new entry already has its final position, so the shift begins after it.
        m_table.insert(member, memberEntry(keyStart, bytes.size()));
        shiftFrom = member + 1;
    }
    m_table.shift(shiftFrom, shift);
}

void ObjectText::remove(QAnyStringView key)
{
    if (m_deferred)
        *this = whole();
    if (!m_table.plain()) {
        rewrite(key, QJsonValue(QJsonValue::Undefined));
        return;
    }
    bool found = false;
    const qsizetype member = find(key, &found);
    if (!found)
        return;
    const qsizetype count = memberCount();
    if (count == 1) {
        m_text = "{}";
        m_table = MemberTable(true, nullptr, 0, m_table.missesValues());
        return;
    }
    // The member with the comma after it, or the last member with the comma before it.
    const qsizetype from = keyStartOf(this->member(member)) - (member + 1 < count ? 1 : 2);
    // In {"a":1,"b":2}, removing a takes bytes 1 up to 7, its comma included; removing b takes 6
    // up to 12, from the comma before it to the brace.
    const qsizetype to = member + 1 < count ? keyStartOf(this->member(member + 1)) - 1 : m_text.size() - 1;
    m_text.remove(from, to - from);
    m_table.remove(member);
    // With the entry gone, the same index now names the member that followed, the first one whose
    // key moved.
    m_table.shift(member, -(to - from));
}

QJsonValue ObjectText::take(QAnyStringView key)
{
    // Read before the removal, which drops the text the value is decoded from. A missing key gives
    // undefined.
    QJsonValue taken = value(key);
    remove(key);
    return taken;
}

QJsonObject ObjectText::toObject() const
{
    if (m_deferred)
        return whole().toObject();
    // Text that does not parse gives an empty object.
    return parseObject(m_text).value_or(QJsonObject());
}

// A cut's own bytes cannot be handed out, as its text is followed by the token, the serial and the
// entries.
QByteArray ObjectText::toJson() const { return m_deferred ? whole().m_text : m_text; }

ObjectText ObjectText::withoutLongValues(qsizetype longest, std::shared_ptr<const ObjectTextSource> source,
                                         qint64 token, QLatin1StringView keep) const
{
    if (m_deferred || !m_table.plain() || !source)
        return *this;
    QList<QByteArray> deferred;
    QByteArray kept;
    kept.reserve(m_text.size());
    QVarLengthArray<quint32, 32> members;
    for (qsizetype index = 0; index < memberCount(); ++index) {
        const QByteArray value = valueText(index);
        const quint32 entry = member(index);
        const QByteArrayView key(m_text.constData() + keyStartOf(entry), keySizeOf(entry));
        // The size is that of the JSON, quotes and escapes included: with a longest of 5, "abc"
        // stays and "abcd" is left out. The first byte tells a string from other values.
        if (value.size() > longest && value.front() == '"' && key != QByteArrayView(keep.data(), keep.size())) {
            deferred.append(key.toByteArray());
            continue;
        }
        kept.append(kept.isEmpty() ? '{' : ',').append('"');
        // Taken after the opening quote is appended, so the current size is the position where the
        // key will start.
        members.append(memberEntry(kept.size(), key.size()));
        kept.append(key).append("\":").append(value);
    }
    if (deferred.isEmpty())
        return *this;
    kept.append(kept.isEmpty() ? "{}" : "}");
    // Records of a kind leave the same keys with the same source: their cuts share one Deferred,
    // found again here while any cut still holds it.
    thread_local std::weak_ptr<const Deferred> lastDeferred;
    std::shared_ptr<const Deferred> shared = lastDeferred.lock();
    // Sources are compared by pointer, the keys by content and order.
    if (!shared || shared->source != source || shared->keys != deferred) {
        shared = std::make_shared<const Deferred>(Deferred{std::move(deferred), std::move(source)});
        lastDeferred = shared;
    }
    // The text, its token and number, its member table and the text's size, in one allocation.
    const quint32 textSize = quint32(kept.size());
    const qsizetype header = cutHeader(textSize);
    const quint64 serial = lastCut.fetch_add(1) + 1;
    const qsizetype table = members.size() * qsizetype(sizeof(quint32));
    kept.resize(header + 16 + table + qsizetype(sizeof textSize));
    char* bytes = kept.data();
    // Clears the up to seven bytes between the text and the token, which resize leaves unset.
    std::memset(bytes + textSize, 0, size_t(header - textSize));
    std::memcpy(bytes + header, &token, sizeof token);
    std::memcpy(bytes + header + 8, &serial, sizeof serial);
    if (!members.isEmpty())
        std::memcpy(bytes + header + 16, members.constData(), size_t(table));
    std::memcpy(bytes + header + 16 + table, &textSize, sizeof textSize);
    kept.squeeze();
    // Its m_table keeps no block; member() and memberCount() read the entries from the bytes
    // instead.
    ObjectText cut;
    cut.m_text = std::move(kept);
    cut.m_deferred = std::move(shared);
    return cut;
}

ObjectText ObjectText::whole() const
{
    if (!m_deferred)
        return *this;
    const quint64 cut = serial();
    if (std::optional<ObjectText> known = wholeObjects().find(cut))
        return *known;
    const QByteArrayView own(m_text.constData(), cutTextSize());
    ObjectText result(own.toByteArray());
    std::optional<ObjectText> read = m_deferred->source->read(*this, token());
    // A source that answers with another cut counts as unable to read, since that object would
    // need a read of its own. The marked result is not put in the cache, so the next call asks the
    // source again.
    if (!read || read->m_deferred) {
        result.m_table.markMissesValues();
        return result;
    }
    // The object read is the one this was cut from when taking the long values out of it gives
    // this text; otherwise it changed since, and only its long values are taken, under this
    // object's own.
    ObjectText trimmed = *read;
    for (const QByteArray& key : m_deferred->keys)
        trimmed.remove(QLatin1StringView(key));
    // Compared byte for byte. If a cut holds {"n":1} and the source now has n as 2, the texts
    // differ: the result keeps n as 1 and takes the source's long values.
    if (QByteArrayView(trimmed.m_text) == own) {
        result = std::move(*read);
    } else {
        // A key the source's object no longer has comes back undefined, and the result goes
        // without it.
        for (const QByteArray& key : m_deferred->keys)
            if (const QJsonValue value = read->value(QLatin1StringView(key)); !value.isUndefined())
                result.insert(QLatin1StringView(key), value);
    }
    wholeObjects().keep(cut, result);
    return result;
}

bool ObjectText::missesValues() const { return m_deferred ? whole().m_table.missesValues() : m_table.missesValues(); }

bool operator==(const ObjectText& a, const ObjectText& b)
{
    if (a.m_deferred || b.m_deferred) {
        const bool cuts = a.m_deferred && b.m_deferred;
        // Cuts that left the same keys out differ when what they hold differs.
        if (cuts && a.m_deferred->keys == b.m_deferred->keys
            && QByteArrayView(a.m_text.constData(), a.textSize()) != QByteArrayView(b.m_text.constData(), b.textSize()))
            return false;
        // Copies of one cut.
        if (cuts && a.serial() == b.serial())
            return true;
        // Cuts with equal text may still differ in a value left out, so the whole objects decide.
        // Those have nothing deferred, so this happens once.
        return a.whole() == b.whole();
    }
    // Copies share their text: the common case costs a pointer comparison.
    if ((a.m_text.constData() == b.m_text.constData() && a.m_text.size() == b.m_text.size()) || a.m_text == b.m_text)
        return true;
    // With plain tables on both sides, different counts settle it without parsing. Equal counts
    // prove nothing, and the parsed objects are compared.
    if (a.m_table.plain() && b.m_table.plain() && a.memberCount() != b.memberCount())
        return false;
    return a.toObject() == b.toObject();
}

} // namespace quillmere::json
