#pragma once

// The facts a container card shows, read from a chapter's own texts: labelled
// values (「POV：林岚」, 「## 伏笔」 and the line under it, 「【伏笔】旧案」), the
// one-line plain text, its word count and opening sentences, the review state
// and the time of the last change. Plain line-by-line text rules, no regular
// expressions; lengths count user-perceived characters. A missing or
// unreadable text is passed as the empty string.

#include <optional>
#include <utility>

#include <QDateTime>
#include <QList>

#include <QString>
#include <QStringList>
#include <QStringView>

// The label lists, each searched in its order.
namespace CardLabels {
// Chapter cards: the outline's summary labels, the body's, then the facts
// (outline text first, then body text).
extern const QStringList chapterOutlineSummary;
extern const QStringList chapterBodySummary;
extern const QStringList chapterPOV;
extern const QStringList chapterCoreEvent;
extern const QStringList chapterTheme;
extern const QStringList chapterForeshadowing;
// File cards (the one file's text).
extern const QStringList fileSummary;
extern const QStringList filePOV;
extern const QStringList fileCoreEvent;
extern const QStringList fileTheme;
extern const QStringList fileForeshadowing;
} // namespace CardLabels

inline constexpr qsizetype kCardFactLimit = 180;
inline constexpr qsizetype kCardLeadingSentencesLimit = 160;

// The line as the label search reads it: trimmed, leading "#", "-", "*", ">"
// dropped one at a time; 「【伏笔】  旧案」 becomes 「【伏笔】旧案」.
QString normalizedCardLabelLine(QStringView line);

// The text after the first occurrence of `label` (letter case ignored),
// trimmed, with each of "：", ":", "-", "—", "=", "】" dropped once, in that
// order, when it comes next; none when the label does not occur.
std::optional<QString> cardValueAfterLabel(QStringView normalizedLine, QStringView label);

// The trimmed text, cut after `limit` characters with "…" appended.
QString clippedCardText(QStringView text, qsizetype limit);

// The value of the earliest line carrying any of `labels` (the first label of
// the list that line holds decides): what follows the label, else the next
// line that is neither blank nor a heading; clipped to 180 characters. None
// when no line gives one.
std::optional<QString> cardLabelledValue(QStringView text, const QStringList &labels);

// One line without its markup prefixes ("#", "-", "*", ">", "="); none for a
// blank line, a code-fence line or a line of markers only.
std::optional<QString> cardPlainTextLine(QStringView line);
// The whole text (a Typst chapter source read as Markdown first) as one line
// of plain text, runs of whitespace as one blank.
QString cardPlainText(const QString &text);

// The card's 字数: the non-whitespace characters of the plain text.
qsizetype cardWordCount(const QString &text);
qsizetype cardWordCountOfPlainText(QStringView plainText);
// The plain text up to its second sentence end (。！？!?.) or its 160th
// character, whichever comes first, clipped to 180; empty for an empty text.
QString cardLeadingSentences(const QString &text);
QString cardLeadingSentencesOfPlainText(QStringView plainText);

// The review words a text holds: a passed review ("AI审阅通过", "AI 审阅通过",
// "已审阅", letter case ignored) or a review begun ("AI审阅", "AI 审阅", "审校").
struct CardReviewWords {
    bool passed = false;
    bool begun = false;
};
CardReviewWords cardReviewWords(QStringView text);
// "已审阅", "待复核" or "未审阅", from the words in either text.
QString cardAIReviewState(QStringView draftText, QStringView handoffText);
QString cardAIReviewState(CardReviewWords draft, CardReviewWords handoff);

// The newest modification time of the files as "yyyy-MM-dd HH:mm"; "未知"
// when none can be read.
QString cardLatestModificationText(const QStringList &files);
// The same over dates read already (none: unreadable).
QString latestModificationText(const QList<std::optional<QDateTime>> &dates);


// What the card rules read of one text, each part worked out once when first
// asked for: a board rebuilt after one file changed reads the other files'
// facts from here. Main thread (the container text cache keeps one per text).
class CardTextReading
{
public:
    explicit CardTextReading(QString text)
        : m_text(std::move(text))
    {}

    const QString &text() const { return m_text; }
    bool isBlank();
    // Read as a chapter body: written prose, not a draft placeholder
    // (isPlaceholderChapterDraft).
    bool isWrittenBody();
    qsizetype wordCount();
    QString leadingSentences();
    // cardLabelledValue of the text with one of the CardLabels lists.
    std::optional<QString> labelledValue(const QStringList &labels);
    CardReviewWords reviewWords();

private:
    const QString &plainText();

    QString m_text;
    std::optional<QString> m_plain;
    std::optional<qsizetype> m_wordCount;
    std::optional<QString> m_leading;
    std::optional<CardReviewWords> m_review;
    std::optional<bool> m_blank;
    std::optional<bool> m_written;
    QList<std::pair<const QStringList *, std::optional<QString>>> m_labelled;
};

// A file card's summary: its labelled summary, else its opening sentences,
// else "暂无摘要".
QString containerFileSummary(const QString &text);
QString containerFileSummary(CardTextReading &reading);
