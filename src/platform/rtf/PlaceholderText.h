#pragma once

// The two ways a rich-text document's text is counted, and the way back from
// its plain text. The editing view counts every picture as one object
// replacement character (U+FFFC) and every paragraph break as one unit; the
// plain text the writer's AI work reads (plainTextReplacingAttachments)
// writes every picture as a "\n[图片：name]\n" line. Pure; any thread.

#include <optional>

#include <QList>
#include <QString>

#include "platform/rtf/AttributedText.h"

namespace RichText {

// Offsets of the view's text and of the placeholder text of one document.
class PlaceholderOffsetMap
{
public:
    explicit PlaceholderOffsetMap(const AttributedText &text);

    // The placeholder-text offset of a view offset (clamped to the text).
    qsizetype plainOffset(qsizetype viewOffset) const;
    // The view offset of a placeholder-text offset; none inside a picture's line.
    std::optional<qsizetype> viewOffset(qsizetype plainOffset) const;
    qsizetype viewLength() const { return m_viewLength; }
    qsizetype plainLength() const { return m_plainLength; }
    bool hasPictures() const { return !m_pictures.isEmpty(); }

private:
    struct Picture {
        qsizetype view = 0;       // the U+FFFC's offset
        qsizetype plainStart = 0; // where its "\n[图片：…]\n" starts
        qsizetype plainEnd = 0;
    };
    QList<Picture> m_pictures;
    qsizetype m_viewLength = 0;
    qsizetype m_plainLength = 0;
};

// `plain` as a document whose pictures are the original's: every
// "\n[图片：name]\n" line of `plain` that names one of the original's pictures
// (in their order, one use each) becomes that picture again, all other text
// stays text in the given formats. None when a picture of the original has
// no line left in `plain`.
std::optional<AttributedText> rebuildKeepingAttachments(const QString &plain, const AttributedText &original,
                                                        const CharacterFormat &character = {},
                                                        const ParagraphFormat &paragraph = {});

} // namespace RichText
