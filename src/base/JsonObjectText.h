#pragma once
// A JSON object kept as its compact text. Records hold their fields this way: a list of fifty
// thousand records costs the bytes of their text, not a parsed tree each, and a field is read
// from the text only when someone asks for it. Reads and writes behave as a QJsonObject's.

#include <QAnyStringView>
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace quillmere::json {

class ObjectText;

// Where an object kept without its long values reads them again.
class ObjectTextSource {
public:
    virtual ~ObjectTextSource() = default;
    // The whole object that `kept` was cut from, as it stands now, found by the `token` the cut
    // was given; nothing when it can no longer be read.
    virtual std::optional<ObjectText> read(const ObjectText& kept, qint64 token) const = 0;
};

class ObjectText {
public:
    // The empty object.
    ObjectText();
    // The object's compact text, as json::write gives it.
    ObjectText(const QJsonObject& object); // NOLINT: implicit, as a QJsonObject stands for it
    ObjectText(std::initializer_list<std::pair<QString, QJsonValue>> members);

    // Takes JSON text of an object as it stands (text that is not compact, repeats a key or
    // orders keys otherwise than json::write is rewritten once). Nothing unless the text is one
    // valid JSON object.
    static std::optional<ObjectText> fromJson(const QByteArray& text);

    // The value under the key; undefined when missing.
    QJsonValue value(QAnyStringView key) const;
    QJsonValue operator[](QAnyStringView key) const { return value(key); }
    bool contains(QAnyStringView key) const;
    qsizetype size() const;
    bool isEmpty() const;
    // The keys in the object's order.
    QStringList keys() const;

    // As QJsonObject::insert: an undefined value removes the key.
    void insert(QAnyStringView key, const QJsonValue& value);
    void remove(QAnyStringView key);
    QJsonValue take(QAnyStringView key);

    QJsonObject toObject() const;
    operator QJsonObject() const { return toObject(); } // NOLINT: reads as the object it holds
    // The compact text: the bytes json::write gives for toObject() once built or changed here;
    // text read with fromJson stays as it was read.
    QByteArray toJson() const;

    // A copy holding every value but the texts longer than `longest` bytes of JSON (objects and
    // arrays, which lists read fields of, are held whatever their size): those stay with
    // `source`, which reads the whole object again (by `token`) when one of them is asked for, or
    // when the copy is changed, written out or compared. Objects read that way are kept in a small
    // cache the process shares, so a value asked for again is not read again. The value under
    // `keep` (what the source tells the object by) is always held. An object whose text is kept
    // otherwise (see index) keeps every value.
    ObjectText withoutLongValues(qsizetype longest, std::shared_ptr<const ObjectTextSource> source, qint64 token,
                                 QLatin1StringView keep = {}) const;
    // Whether every value is held here rather than left with a source.
    bool holdsEveryValue() const { return !m_deferred; }
    // Whether values this object was kept without could not be read back (their source no longer
    // has the object): written out, it would go without them.
    bool missesValues() const;

    // Equal when they hold equal objects, whatever their texts.
    friend bool operator==(const ObjectText& a, const ObjectText& b);
    friend bool operator==(const ObjectText& a, const QJsonObject& b) { return a.toObject() == b; }

private:
    explicit ObjectText(QByteArray text);

    // Reads the member table from text known to be compact (json::write gives it, or it was
    // checked to be so); an object with a key that is not plain printable ASCII is read through
    // QJsonObject instead.
    void index();
    // The member's place in the table, or where it would go (with found false).
    qsizetype find(QAnyStringView key, bool* found) const;
    QByteArray valueText(qsizetype member) const;
    // Any change to an object read through QJsonObject, and any key that is not plain.
    void rewrite(QAnyStringView key, const QJsonValue& value);

    // What the cuts that left the same keys with the same source share: the keys (sorted, as the
    // members are) and the source. A list of records of one kind shares one.
    struct Deferred {
        QList<QByteArray> keys;
        std::shared_ptr<const ObjectTextSource> source;
    };
    // The whole object: this one when it holds every value, else what its source reads with this
    // one's own values over it (or this one alone, marked as missing values, when the source can
    // no longer read it).
    ObjectText whole() const;
    bool defers(QAnyStringView key) const;

    // A cut keeps everything of its own in one allocation: its text first, then at the next
    // multiple of eight its token and the number that tells this cut from every other (which keys
    // the shared cache), then its member table, and last its text's size. Other objects keep their
    // text and, apart, its member table.
    qsizetype textSize() const { return m_deferred ? qsizetype(cutTextSize()) : m_text.size(); }
    quint32 cutTextSize() const;
    qsizetype memberCount() const;
    quint32 member(qsizetype index) const;
    qint64 token() const;
    quint64 serial() const;
    static qsizetype cutHeader(qsizetype textSize) { return (textSize + 7) / 8 * 8; }

    // What reading a whole object's text found: one entry per top-level member, where its key
    // starts (after the quote) and the key's size, and two marks. The value runs from two bytes
    // past the key's closing quote to the comma before the next key, or to the closing brace.
    // Entries and marks share one block with every copy of the object until one of them changes
    // (the count is atomic: copies are made and dropped on the threads that decode records). Most
    // records are cuts, and the empty object has no members: they keep no block, so that an
    // object costs three words beside its text.
    class MemberTable {
    public:
        MemberTable() = default;
        // No entries when `plainKeys` is false.
        MemberTable(bool plainKeys, const quint32* entries, qsizetype count, bool missesValues);
        MemberTable(const MemberTable& other) noexcept;
        MemberTable(MemberTable&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
        MemberTable& operator=(const MemberTable& other) noexcept;
        MemberTable& operator=(MemberTable&& other) noexcept;
        ~MemberTable() { release(m_block); }

        qsizetype size() const { return m_block ? qsizetype(m_block->size) : 0; }
        quint32 operator[](qsizetype index) const { return entries(m_block)[index]; }
        // All top-level keys are printable ASCII without escapes, so their bytes order them as
        // QJsonObject does and the table is searched by bytes.
        bool plain() const { return !m_block || m_block->plain; }
        // Made whole from a cut whose source could no longer read the values left with it.
        bool missesValues() const { return m_block && m_block->missesValues; }

        void insert(qsizetype index, quint32 entry);
        void remove(qsizetype index);
        // Moves the keys of the entries from `from` on by `bytes`.
        void shift(qsizetype from, qsizetype bytes);
        void markMissesValues();

    private:
        // The entries follow the block in its allocation.
        struct Block {
            Block(qsizetype count, bool plainKeys, bool misses)
                : size(quint32(count)), plain(plainKeys), missesValues(misses)
            {
            }
            std::atomic<quint32> references{1};
            quint32 size;
            bool plain;
            bool missesValues;
        };
        static quint32* entries(Block* block) { return reinterpret_cast<quint32*>(block + 1); }
        static Block* allocate(qsizetype size, bool plain, bool missesValues);
        static void release(Block* block) noexcept;
        // Makes the block this table's alone: a copy of one that copies share, a new empty one
        // when there is none.
        void own();

        Block* m_block = nullptr;
    };

    QByteArray m_text;
    std::shared_ptr<const Deferred> m_deferred;
    MemberTable m_table;
};

} // namespace quillmere::json

// A text and two pointers, all moved as their bytes: lists of records shift them with memmove.
Q_DECLARE_TYPEINFO(quillmere::json::ObjectText, Q_RELOCATABLE_TYPE);
