#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

// The rich-text editor's content as plain values, independent of any GUI
// toolkit: paragraphs of runs, each run either text with one character format
// or one attachment (a picture). RTF and RTFD files are read into and written
// from this model (RtfReader.h, RtfWriter.h, RtfdPackage.h); the widgets layer
// converts it to and from QTextDocument (platform/widgets/RichTextDocument.h).
namespace RichText {

enum class Alignment { Left, Center, Right, Justified };

struct CharacterFormat {
    QString fontFamily;  // empty: the reader's default font
    double pointSize = 0; // 0: the default size
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const CharacterFormat &) const = default;
};

struct ParagraphFormat {
    Alignment alignment = Alignment::Left;
    double lineHeightMultiple = 0; // 0: the font's own line height
    double firstLineHeadIndent = 0; // points from the left margin to the first line
    double headIndent = 0;          // points from the left margin to the other lines

    bool operator==(const ParagraphFormat &) const = default;
};

struct Attachment {
    QString fileName; // empty when the picture came without one (embedded in plain RTF)
    QByteArray data;  // the file's bytes; empty when they could not be found
    double width = 0;  // display size in points; 0: the picture's own size
    double height = 0;

    bool operator==(const Attachment &) const = default;
};

// A text run never holds a paragraph break; U+2028 is a line break inside the
// paragraph and "\t" a tab. An attachment run has empty text.
struct Run {
    QString text;
    CharacterFormat format;
    std::optional<Attachment> attachment;

    bool operator==(const Run &) const = default;
};

struct Paragraph {
    ParagraphFormat format;
    QList<Run> runs;

    bool operator==(const Paragraph &) const = default;
};

// Paragraphs are separated by one line break each; there is always at least
// one paragraph (an empty text is one empty paragraph).
struct AttributedText {
    QList<Paragraph> paragraphs{Paragraph{}};

    // Splits `text` at "\r\n", "\n" and "\r" into paragraphs that all carry
    // the given formats.
    static AttributedText fromPlainText(const QString &text, const CharacterFormat &character = {},
                                        const ParagraphFormat &paragraph = {});

    // Merges neighbouring text runs of one format and drops empty text runs,
    // so that two texts that look the same compare equal.
    void normalize();
    qsizetype attachmentCount() const;

    bool operator==(const AttributedText &) const = default;
};

// The text with every attachment written as "\n[图片：" + its file name + "]\n"
// ("图片" when it has none); paragraphs end with "\n" except the last.
QString plainTextReplacingAttachments(const AttributedText &text);

} // namespace RichText
