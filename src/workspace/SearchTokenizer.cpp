// The search tables' tokenizer: SQLite's trigram tokenizer, with each term of a document given
// to the index once. The tables keep no positions, so a term's second appearance in a text
// changes nothing in the index; handing it over anyway costs every save a hash insertion per
// character of the texts it writes, and the same again for the texts it takes out. A document of
// well-formed UTF-8 is split here, in one pass: its terms are then its own bytes, three
// characters at a time, as the trigram tokenizer (case-sensitive) writes them.
#include "workspace/WorkspaceSchema.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace quillmere::store_schema {

namespace {

// The trigram tokenizer of the connection the tokenizer is installed on.
struct Trigram {
    fts5_tokenizer methods{};
    void* context = nullptr;
};

struct Instance {
    const Trigram* trigram = nullptr;
    Fts5Tokenizer* inner = nullptr;
    // Whether the terms are the text's characters as they stand, with no case folded.
    bool caseSensitive = false;
};

static_assert(std::endian::native == std::endian::little, "terms are packed into little-endian words");

// An open-addressed set of keys, each mixed into a word whose top bits pick its slot; the key of
// all zero bits marks an empty slot and is never added.
template <typename Key, std::uint64_t (*mix)(const Key&)> class SeenKeys {
public:
    // Room for about `expected` keys before the set grows.
    SeenKeys(size_t expected, size_t fewest, size_t most)
    {
        size_t slots = fewest;
        while (slots < expected * 2 && slots < most)
            slots *= 2;
        m_slots.resize(slots);
        sized();
    }
    // Whether the key was added before; it is from here on.
    bool seen(const Key& key)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        for (size_t at = slotOf(key);; at = (at + 1) & m_mask) {
            Key& slot = m_slots[at];
            if (slot == Key{}) {
                slot = key;
                ++m_count;
                return false;
            }
            if (slot == key)
                return true;
        }
    }

private:
    size_t slotOf(const Key& key) const { return size_t(mix(key) >> m_shift); }
    void sized()
    {
        m_mask = m_slots.size() - 1;
        m_shift = 64 - std::countr_zero(m_slots.size());
    }
    void grow()
    {
        std::vector<Key> former(m_slots.size() * 2);
        former.swap(m_slots);
        sized();
        for (const Key& key : former) {
            if (key == Key{})
                continue;
            size_t at = slotOf(key);
            while (!(m_slots[at] == Key{}))
                at = (at + 1) & m_mask;
            m_slots[at] = key;
        }
    }
    std::vector<Key> m_slots;
    size_t m_mask = 0;
    int m_shift = 64;
    size_t m_count = 0;
};

// A term of up to 15 bytes (a trigram is at most three four-byte characters) packed with its
// length into two little-endian words: its bytes the low ones, its length the top byte.
struct PackedTerm {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const PackedTerm&) const = default;
};

std::uint64_t mixPacked(const PackedTerm& term) { return (term.low ^ (term.high * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL; }
std::uint64_t mixAscii(const std::uint32_t& term) { return std::uint64_t(term) * 0x9E3779B97F4A7C15ULL; }

// The terms of one document seen so far.
class SeenTerms {
public:
    // Room for about `expected` terms before the set grows.
    explicit SeenTerms(size_t expected)
        : m_terms(expected, 16, 8192)
    {
    }
    // Whether the term was seen before; it is remembered from here on. With `readable`, the 16
    // bytes from the term's start may be read, whatever its length.
    bool seen(const char* term, int length, bool readable = false)
    {
        PackedTerm key;
        if (readable) {
            std::memcpy(&key.low, term, 8);
            std::memcpy(&key.high, term + 8, 8);
        } else {
            char bytes[16] = {};
            std::memcpy(bytes, term, size_t(length));
            std::memcpy(&key.low, bytes, 8);
            std::memcpy(&key.high, bytes + 8, 8);
        }
        if (length < 8) {
            key.low &= (std::uint64_t(1) << (8 * length)) - 1;
            key.high = 0;
        } else {
            key.high &= (std::uint64_t(1) << (8 * (length - 8))) - 1;
        }
        key.high |= std::uint64_t(length) << 56;
        return m_terms.seen(key);
    }

private:
    SeenKeys<PackedTerm, mixPacked> m_terms;
};

// The terms of one document seen so far that are three ASCII characters, packed into the low
// three bytes of a word (none is NUL, so no term packs to 0).
using SeenAsciiTerms = SeenKeys<std::uint32_t, mixAscii>;

struct Forwarding {
    void* context;
    int (*token)(void*, int, const char*, int, int, int);
    SeenTerms terms;
};

// Called from SQLite's own code, so no exception may leave it.
int forwardOnce(void* context, int flags, const char* term, int length, int start, int end) noexcept
{
    auto& forwarding = *static_cast<Forwarding*>(context);
    bool given = false;
    try {
        // A term the set cannot hold, or one given as a synonym of the one before, goes through as it is.
        given = length > 0 && length <= 15 && !(flags & FTS5_TOKEN_COLOCATED) && forwarding.terms.seen(term, length);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
    return given ? SQLITE_OK : forwarding.token(forwarding.context, flags, term, length, start, end);
}

// The length of the character at `at` when it is well-formed UTF-8 that the trigram tokenizer
// writes back byte for byte; 0 otherwise (a malformed or overlong sequence, a surrogate, NUL,
// and U+FFFE and U+FFFF, which it writes as U+FFFD).
int characterLength(const unsigned char* at, const unsigned char* end)
{
    const auto continues = [&](int index, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at + index < end && at[index] >= low && at[index] <= high;
    };
    const unsigned char lead = at[0];
    if (lead < 0x80)
        return lead == 0 ? 0 : 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const bool second = lead == 0xE0 ? continues(1, 0xA0) : lead == 0xED ? continues(1, 0x80, 0x9F) : continues(1);
        if (!second || !continues(2))
            return 0;
        return lead == 0xEF && at[1] == 0xBF && at[2] >= 0xBE ? 0 : 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const bool second = lead == 0xF0 ? continues(1, 0x90) : lead == 0xF4 ? continues(1, 0x80, 0x8F) : continues(1);
        return second && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

// Gives each distinct term of the text once; false, having given none, when the text is not
// one the terms can be cut from as they stand.
bool tokenizeInPlace(const char* text, int length, Forwarding& forwarding, int& result)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Eight ASCII characters at a time, none of them NUL, then one character at a time.
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    constexpr std::uint64_t lowBits = 0x0101010101010101ULL;
    for (int at = 0; at < length;) {
        if (at + 8 <= length) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            if (((word | ((word - lowBits) & ~word)) & highBits) == 0) {
                at += 8;
                continue;
            }
        }
        const int size = characterLength(bytes + at, bytes + length);
        if (size == 0)
            return false;
        at += size;
    }
    result = SQLITE_OK;
    // Prose has little more than half as many distinct terms as characters.
    SeenAsciiTerms ascii(size_t(length) / 2, 64, 65536);
    // Where the two characters before this one start, once there are two.
    int twoBack = 0;
    int oneBack = 0;
    int before = 0;
    for (int at = 0; at < length;) {
        const int current = at;
        at += bytes[at] < 0x80 ? 1 : characterLength(bytes + at, bytes + length);
        const int start = twoBack;
        twoBack = oneBack;
        oneBack = current;
        if (before < 2) {
            ++before;
            continue;
        }
        const bool seen = at - start == 3
            ? ascii.seen(std::uint32_t(bytes[start]) | std::uint32_t(bytes[start + 1]) << 8
                         | std::uint32_t(bytes[start + 2]) << 16)
            : forwarding.terms.seen(text + start, at - start, start + 16 <= length);
        if (!seen) {
            result = forwarding.token(forwarding.context, 0, text + start, at - start, start, at);
            if (result != SQLITE_OK)
                break;
        }
    }
    return true;
}

int create(void* context, const char** arguments, int count, Fts5Tokenizer** made) noexcept
{
    std::unique_ptr<Instance> instance(new (std::nothrow) Instance);
    if (!instance)
        return SQLITE_NOMEM;
    instance->trigram = static_cast<const Trigram*>(context);
    instance->caseSensitive = count == 2 && std::strcmp(arguments[0], "case_sensitive") == 0
        && std::strcmp(arguments[1], "1") == 0;
    const int result = instance->trigram->methods.xCreate(instance->trigram->context, arguments, count, &instance->inner);
    if (result != SQLITE_OK)
        return result;
    *made = reinterpret_cast<Fts5Tokenizer*>(instance.release());
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer* made)
{
    const std::unique_ptr<Instance> instance(reinterpret_cast<Instance*>(made));
    instance->trigram->methods.xDelete(instance->inner);
}

int tokenize(Fts5Tokenizer* made, void* context, int flags, const char* text, int length,
             int (*token)(void*, int, const char*, int, int, int))
{
    const auto& instance = *reinterpret_cast<const Instance*>(made);
    // A query's terms are its own: each one stands for a piece of the needle.
    if (!(flags & FTS5_TOKENIZE_DOCUMENT))
        return instance.trigram->methods.xTokenize(instance.inner, context, flags, text, length, token);
    try {
        // A text of n bytes has at most n terms, and prose little more than half as many distinct
        // ones; split here, most of them are three ASCII characters, which a set of their own keeps.
        const size_t expected = size_t(length > 0 ? length : 0) / 2;
        Forwarding forwarding{context, token, SeenTerms(instance.caseSensitive ? expected / 8 : expected)};
        int result = SQLITE_OK;
        if (instance.caseSensitive && length > 0 && tokenizeInPlace(text, length, forwarding, result))
            return result;
        return instance.trigram->methods.xTokenize(instance.inner, &forwarding, flags, text, length, forwardOnce);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
}

fts5_api* fts5Of(sqlite3* handle)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

} // namespace

bool installSearchTokenizer(sqlite3* handle)
{
    fts5_api* api = fts5Of(handle);
    if (!api || api->iVersion < 2)
        return false;
    auto trigram = std::make_unique<Trigram>();
    if (api->xFindTokenizer(api, "trigram", &trigram->context, &trigram->methods) != SQLITE_OK)
        return false;
    fts5_tokenizer methods{create, destroy, tokenize};
    // SQLite frees the trigram's record through the last argument once the connection closes
    // (an installation that fails for want of memory leaves it behind).
    Trigram* kept = trigram.release();
    return api->xCreateTokenizer(api, searchTokenizer, kept, &methods,
                                 [](void* record) { delete static_cast<Trigram*>(record); })
        == SQLITE_OK;
}

} // namespace quillmere::store_schema
