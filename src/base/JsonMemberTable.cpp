// The member table of a kept JSON object: where each key starts and how long it is, in one block
// its copies share until one of them changes it.
#include "base/JsonObjectText.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace quillmere::json {

// Without plain keys the entries are dropped and only the flags are kept. A null block stands for
// the common case of plain keys, no members and no missing values, which needs no allocation.
ObjectText::MemberTable::MemberTable(bool plainKeys, const quint32* from, qsizetype count, bool missesValues)
{
    if (!plainKeys)
        count = 0;
    if (plainKeys && count == 0 && !missesValues)
        return;
    m_block = allocate(count, plainKeys, missesValues);
    if (count > 0)
        std::memcpy(entries(m_block), from, size_t(count) * sizeof(quint32));
}

ObjectText::MemberTable::MemberTable(const MemberTable& other) noexcept : m_block(other.m_block)
{
    if (m_block)
        m_block->references.fetch_add(1, std::memory_order_relaxed);
}

ObjectText::MemberTable& ObjectText::MemberTable::operator=(const MemberTable& other) noexcept
{
    // The new reference is taken before the old one is released, so assigning a table to itself
    // cannot free the block in between.
    if (other.m_block)
        other.m_block->references.fetch_add(1, std::memory_order_relaxed);
    release(std::exchange(m_block, other.m_block));
    return *this;
}

ObjectText::MemberTable& ObjectText::MemberTable::operator=(MemberTable&& other) noexcept
{
    // The source is left with a null block, which is a valid empty table.
    if (this != &other)
        release(std::exchange(m_block, std::exchange(other.m_block, nullptr)));
    return *this;
}

ObjectText::MemberTable::Block* ObjectText::MemberTable::allocate(qsizetype size, bool plain, bool missesValues)
{
    // The entries follow the header directly in the same allocation, so the header's size and
    // alignment must suit them.
    static_assert(alignof(Block) >= alignof(quint32) && sizeof(Block) % alignof(quint32) == 0);
    void* memory = ::operator new(sizeof(Block) + size_t(size) * sizeof(quint32));
    return new (memory) Block(size, plain, missesValues);
}

void ObjectText::MemberTable::release(Block* block) noexcept
{
    // The last holder frees the block, after every other holder's reads of it.
    if (block && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The block was built by placement new in raw memory, so destruction and freeing are
        // separate steps.
        block->~Block();
        ::operator delete(block);
    }
}

// Must run before any write in place, or the change would show in every copy sharing the block.
void ObjectText::MemberTable::own()
{
    if (!m_block) {
        m_block = allocate(0, true, false);
        return;
    }
    if (m_block->references.load(std::memory_order_acquire) == 1)
        return;
    Block* copy = allocate(m_block->size, m_block->plain, m_block->missesValues);
    std::memcpy(entries(copy), entries(m_block), size_t(m_block->size) * sizeof(quint32));
    release(std::exchange(m_block, copy));
}

// Builds a new block, so a shared one is only read. Inserting at 1 into two entries copies the
// first to slot 0 and the second to slot 2. The index may equal the count; key starts of later
// entries are left to shift().
void ObjectText::MemberTable::insert(qsizetype index, quint32 entry)
{
    const qsizetype count = size();
    Block* grown = allocate(count + 1, plain(), missesValues());
    quint32* to = entries(grown);
    if (count > 0) {
        const quint32* from = entries(m_block);
        std::memcpy(to, from, size_t(index) * sizeof(quint32));
        std::memcpy(to + index + 1, from + index, size_t(count - index) * sizeof(quint32));
    }
    to[index] = entry;
    release(std::exchange(m_block, grown));
}

// The index must name an existing entry. The block keeps its allocation and only its size drops.
void ObjectText::MemberTable::remove(qsizetype index)
{
    own();
    quint32* at = entries(m_block);
    std::memmove(at + index, at + index + 1, size_t(qsizetype(m_block->size) - index - 1) * sizeof(quint32));
    --m_block->size;
}

void ObjectText::MemberTable::shift(qsizetype from, qsizetype bytes)
{
    // Returning before own() spares a shared block a needless copy.
    if (bytes == 0 || from >= size())
        return;
    // With start 10 and key size 4 an entry is 2564; a shift by 3 adds 768 and gives 3332, which
    // is start 13 with size 4 unchanged.
    own();
    quint32* at = entries(m_block);
    // Key starts sit above the key sizes' eight bits; a shift back wraps round to the same sum.
    for (qsizetype i = from; i < qsizetype(m_block->size); ++i)
        at[i] += quint32(bytes) << 8;
}

void ObjectText::MemberTable::markMissesValues()
{
    // A null block cannot carry the flag, so own() allocates one for it.
    own();
    m_block->missesValues = true;
}

} // namespace quillmere::json
