#pragma once
// The state of the writing assistant's request composer, apart from its widgets.

#include <QString>

#include <optional>

namespace quillmere {

class StudioWritingComposer final {
public:
    static constexpr int maximumLength = 1000; // UTF-16 code units
    static const QString summarizeRequest;
    static const QString tightenRequest;
    static const QString savedMessage;

    enum class Origin {
        Prompt, // the composer's own typed request
        Quick,  // one of the fixed quick requests
    };

    QString prompt;
    bool composing = false;
    std::optional<QString> message;

    bool canSend() const;
    QString counterText() const; // "12/1,000"

    void open() { composing = true; }
    void cancel() { composing = false; } // keeps the typed prompt

    // The text handed to `submit`: trimmed of white space and newlines at both ends.
    static QString prepared(const QString& text) { return text.trimmed(); }

    // What the composer shows once `submit` has finished with `sent` (the prompt as it was when
    // sending started). A failure keeps everything and shows the failure's sentence.
    void finished(Origin origin, const QString& sent, const std::optional<QString>& failure);

    // A new reply from the agent replaces the last status line.
    void replyChanged() { message.reset(); }
};

} // namespace quillmere
