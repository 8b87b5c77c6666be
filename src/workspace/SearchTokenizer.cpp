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

// The terms of one document seen so far: an open-addressed set of terms of up to 15 bytes
// (a trigram is at most three four-byte characters), each packed with its length into two words.
class SeenTerms {
public:
    // Room for about `expected` terms before the set grows.
    explicit SeenTerms(size_t expected)
    {
        size_t slots = 16;
        while (slots < expected * 2 && slots < 8192)
            slots *= 2;
        m_slots.resize(slots);
        sized();
    }
    // Whether the term was seen before; it is remembered from here on. With `readable`, the 16
    // bytes from the term's start may be read, whatever its length.
    bool seen(const char* term, int length, bool readable = false)
    {
        Key key;
        if (readable) {
            std::memcpy(&key.low, term, 8);
            std::memcpy(&key.high, term + 8, 8);
        } else {
            char bytes[16] = {};
            std::memcpy(bytes, term, size_t(length));
            std::memcpy(&key.low, bytes, 8);
            std::memcpy(&key.high, bytes + 8, 8);
        }
        // Little-endian words: the term's bytes are the low ones, its length the top byte.
        if (length < 8) {
            key.low &= (std::uint64_t(1) << (8 * length)) - 1;
            key.high = 0;
        } else {
            key.high &= (std::uint64_t(1) << (8 * (length - 8))) - 1;
        }
        key.high |= std::uint64_t(length) << 56;
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        for (size_t at = slotOf(key);; at = (at + 1) & m_mask) {
            Key& slot = m_slots[at];
            if (slot.high == 0) {
                slot = key;
                ++m_count;
                return false;
            }
            if (slot.low == key.low && slot.high == key.high)
                return true;
        }
    }

private:
    // An empty slot has no length.
    struct Key {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
    };
    // The top bits of the mixed key, as many as the slots need.
    size_t slotOf(const Key& key) const
    {
        const std::uint64_t mixed = (key.low ^ (key.high * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
        return size_t(mixed >> m_shift);
    }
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
            if (key.high == 0)
                continue;
            size_t at = slotOf(key);
            while (m_slots[at].high != 0)
                at = (at + 1) & m_mask;
            m_slots[at] = key;
        }
    }
    std::vector<Key> m_slots;
    size_t m_mask = 0;
    int m_shift = 64;
    size_t m_count = 0;
};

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
    for (int at = 0; at < length;) {
        const int size = characterLength(bytes + at, bytes + length);
        if (size == 0)
            return false;
        at += size;
    }
    result = SQLITE_OK;
    // The starts of the last three characters; `at` is where the third one ends.
    int starts[3] = {};
    int count = 0;
    for (int at = 0; at < length;) {
        starts[count % 3] = at;
        at += characterLength(bytes + at, bytes + length);
        if (++count < 3)
            continue;
        const int start = starts[(count - 3) % 3];
        if (!forwarding.terms.seen(text + start, at - start, start + 16 <= length)) {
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
        // A text of n bytes has at most n terms, and prose little more than half as many distinct ones.
        Forwarding forwarding{context, token, SeenTerms(size_t(length > 0 ? length : 0) / 2)};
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
