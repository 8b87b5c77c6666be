#pragma once
// The text of one post idea as one value: its working title (the idea's `topic`) and its body (its
// `text`). It trims nothing and limits nothing: whoever builds one decides both.

#include <QHashFunctions>
#include <QString>

namespace quillmere {

struct PostIdeaText {
    QString title;
    QString body;

    // Both fields without a single character; a lone space is not empty.
    bool isEmpty() const { return title.isEmpty() && body.isEmpty(); }

    // Canonically equivalent spellings are equal.
    friend bool operator==(const PostIdeaText& a, const PostIdeaText& b)
    {
        return a.title.normalized(QString::NormalizationForm_C) == b.title.normalized(QString::NormalizationForm_C)
            && a.body.normalized(QString::NormalizationForm_C) == b.body.normalized(QString::NormalizationForm_C);
    }
};

// The title, then the body, each in its canonical spelling, so equal values hash alike.
inline size_t qHash(const PostIdeaText& text, size_t seed = 0)
{
    return qHashMulti(seed, text.title.normalized(QString::NormalizationForm_C),
                      text.body.normalized(QString::NormalizationForm_C));
}

} // namespace quillmere
