/*
 * Card facts are drawn from a text along two separate routes. Labelled values and review words are
 * searched in the text as given, while the word count and opening sentences are taken from a
 * one-line plain text built by cardPlainText. The free functions hold the rules and keep nothing
 * between calls. CardTextReading wraps them for one text and keeps each answer, so its first call
 * for a part does the work and later calls read the stored value. The reading's text never changes
 * after construction, so a kept answer never has to be reset.
 */
#include "chapters/ContainerCardFacts.h"

#include <array>

#include <QDateTime>

#include "ai/review/DraftPlaceholder.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "chapters/ContainerCaches.h"
#include "typst/TypstBookSource.h"

namespace CardLabels {
const QStringList chapterOutlineSummary{QStringLiteral("本章定位"), QStringLiteral("核心事件"),
                                        QStringLiteral("本章核心事件"), QStringLiteral("章节定位")};
const QStringList chapterBodySummary{QStringLiteral("章节摘要"), QStringLiteral("摘要"), QStringLiteral("synopsis"),
                                     QStringLiteral("梗概")};
const QStringList chapterPOV{QStringLiteral("POV"), QStringLiteral("视角"), QStringLiteral("视角人物"),
                             QStringLiteral("叙述视角")};
// 核心事件 stands before 事件 because it contains it: in "事件安排 核心事件：夜袭" the longer label gives "夜袭",
// while 事件 tried first would match at the start and give "安排 核心事件：夜袭".
const QStringList chapterCoreEvent{QStringLiteral("核心事件"), QStringLiteral("本章核心事件"), QStringLiteral("事件"),
                                   QStringLiteral("本章事件")};
const QStringList chapterTheme{QStringLiteral("主题"), QStringLiteral("本章主题"), QStringLiteral("情绪主题")};
const QStringList chapterForeshadowing{QStringLiteral("伏笔"), QStringLiteral("埋点"), QStringLiteral("钩子"),
                                       QStringLiteral("回收")};
const QStringList fileSummary{QStringLiteral("摘要"), QStringLiteral("summary"), QStringLiteral("说明"),
                              QStringLiteral("synopsis")};
const QStringList filePOV{QStringLiteral("POV"), QStringLiteral("视角"), QStringLiteral("视角人物")};
const QStringList fileCoreEvent{QStringLiteral("核心事件"), QStringLiteral("事件"), QStringLiteral("本章核心事件")};
const QStringList fileTheme{QStringLiteral("主题"), QStringLiteral("本章主题")};
const QStringList fileForeshadowing{QStringLiteral("伏笔"), QStringLiteral("埋点"), QStringLiteral("钩子")};
} // namespace CardLabels

namespace {

using TextUnits::trimmedView;

bool startsWithOneOf(QStringView text, QStringView markers)
{
    // The empty test must come first, since front() may not be called on an empty view; it also
    // ends the stripping loop for a line of markers only.
    return !text.isEmpty() && markers.contains(text.front());
}

// Drops the markers at the start one at a time, trimming after each.
QStringView strippedOfMarkers(QStringView line, QStringView markers)
{
    QStringView rest = trimmedView(line);
    // Trimming between markers lets mixed prefixes fall in one pass: "> - # POV" becomes "POV".
    while (startsWithOneOf(rest, markers))
        rest = trimmedView(rest.sliced(1));
    return rest;
}

constexpr QStringView kLabelLineMarkers = u"#-*>";
constexpr QStringView kPlainLineMarkers = u"#-*>=";
constexpr QStringView kSentenceEnds = u"。！？!?.";
constexpr std::array<QStringView, 6> kLabelSeparators{u"：", u":", u"-", u"—", u"=", u"】"};

} // namespace

QString normalizedCardLabelLine(QStringView line)
{
    const QStringView rest = strippedOfMarkers(line, kLabelLineMarkers);
    if (rest.startsWith(u'【')) {
        // Without a closing bracket the line is returned as it stands after the marker stripping.
        const qsizetype close = rest.indexOf(u'】');
        if (close >= 0)
            return rest.first(close + 1).toString() + trimmedView(rest.sliced(close + 1));
    }
    return rest.toString();
}

namespace {

// Where the label first occurs, letter case ignored; a label without cased
// letters (the Chinese ones) is found by the plain search.
qsizetype labelIndex(QStringView line, QStringView label)
{
    for (QChar unit : label) {
        if (unit.isLower() || unit.isUpper() || unit.isTitleCase())
            return line.indexOf(label, 0, Qt::CaseInsensitive);
    }
    return line.indexOf(label);
}

} // namespace

std::optional<QString> cardValueAfterLabel(QStringView normalizedLine, QStringView label)
{
    // The two empty outcomes differ: no value means the label is absent, while an empty string
    // means it stands there with nothing behind it, which sends cardLabelledValue on to the
    // following lines.
    const qsizetype at = labelIndex(normalizedLine, label);
    if (at < 0)
        return std::nullopt;
    QStringView value = trimmedView(normalizedLine.sliced(at + label.size()));
    // One pass over the separators, each tested against what the previous one left: "：- 旧案" loses
    // "：" and then "-", leaving "旧案". The "】" entry serves 「【伏笔】旧案」, where the label is found
    // inside the brackets and the rest begins with the closing one.
    for (QStringView separator : kLabelSeparators) {
        if (value.startsWith(separator))
            value = trimmedView(value.sliced(separator.size()));
    }
    return value.toString();
}

QString clippedCardText(QStringView text, qsizetype limit)
{
    const QStringView trimmed = trimmedView(text);
    // A character is at most a few UTF-16 units; a short text needs no count.
    if (trimmed.size() <= limit || TextUnits::graphemeCount(trimmed) <= limit)
        return trimmed.toString();
    // The "…" comes on top of the limit, so a clipped text can be limit + 1 characters long.
    // Trimming the cut part first keeps a blank from standing before it.
    return trimmedView(TextUnits::graphemePrefix(trimmed, limit)).toString() + u'…';
}

std::optional<QString> cardLabelledValue(QStringView text, const QStringList &labels)
{
    // Lines are the outer loop and labels the inner one, so an earlier line wins over a label that
    // stands earlier in the list. For "## 伏笔", a blank line and "- 旧案", the label line yields an
    // empty value, the blank is skipped and the result is "旧案".
    const QStringList lines = TextUnits::splitLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = normalizedCardLabelLine(lines[i]);
        if (line.isEmpty())
            continue;
        for (const QString &label : labels) {
            const std::optional<QString> after = cardValueAfterLabel(line, label);
            if (!after)
                continue;
            if (!after->isEmpty())
                return clippedCardText(*after, kCardFactLimit);
            // A label line without a value: the next line that is neither
            // blank nor a heading gives it.
            for (qsizetype next = i + 1; next < lines.size(); ++next) {
                // The heading test looks at the line before normalizedCardLabelLine, which would
                // strip the "#" it depends on.
                const QStringView candidate = trimmedView(lines[next]);
                if (candidate.isEmpty() || candidate.startsWith(u'#'))
                    continue;
                const QString value = clippedCardText(normalizedCardLabelLine(candidate), kCardFactLimit);
                if (!value.isEmpty())
                    return value;
                // Only the first candidate is tried. If it is markers alone, such as "---", it
                // normalizes to nothing, and the search goes on with the next label of the same
                // line and then with the lines after it.
                break;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> cardPlainTextLine(QStringView line)
{
    // A fence line is dropped by its opening backticks alone; no state is carried between lines,
    // so the code lines between two fences are kept as text.
    const QStringView trimmed = trimmedView(line);
    if (trimmed.isEmpty() || trimmed.startsWith(u"```"))
        return std::nullopt;
    const QStringView rest = strippedOfMarkers(trimmed, kPlainLineMarkers);
    if (rest.isEmpty())
        return std::nullopt;
    return rest.toString();
}

QString cardPlainText(const QString &text)
{
    const QString source = typstSourceToMarkdownText(text, false);
    QString plain;
    plain.reserve(source.size());
    // A blank is only noted here and written when the next visible character arrives, so the
    // result has none at its start or end. "# 一", an empty line and "他  走了" become "一 他 走了".
    bool pendingBlank = false;
    for (const QString &line : TextUnits::splitLines(source)) {
        const std::optional<QString> kept = cardPlainTextLine(line);
        if (!kept)
            continue;
        pendingBlank = !plain.isEmpty();
        // Runs of whitespace inside the line become one blank too; the
        // characters between are taken a run at a time.
        const QStringView piece = *kept;
        qsizetype run = -1;
        for (qsizetype i = 0; i < piece.size();) {
            char32_t ch = piece[i].unicode();
            qsizetype units = 1;
            // A surrogate pair is joined and stepped over as one code point; an unpaired surrogate
            // is tested by itself as one unit.
            if (piece[i].isHighSurrogate() && i + 1 < piece.size() && piece[i + 1].isLowSurrogate()) {
                ch = QChar::surrogateToUcs4(piece[i], piece[i + 1]);
                units = 2;
            }
            if (TextUnits::isWhitespace(ch)) {
                if (run >= 0)
                    plain.append(piece.sliced(run, i - run));
                run = -1;
                pendingBlank = !plain.isEmpty();
            } else if (run < 0) {
                if (pendingBlank)
                    plain.append(u' ');
                pendingBlank = false;
                run = i;
            }
            i += units;
        }
        // Each line's last run ends at the line's end, not at whitespace, so it has to be written
        // out here.
        if (run >= 0)
            plain.append(piece.sliced(run));
    }
    return plain;
}

qsizetype cardWordCountOfPlainText(QStringView plainText)
{
    // The blanks that join lines and words are not counted, so flattening the text to one line
    // does not change the number.
    return TextUnits::nonWhitespaceCharacterCount(plainText);
}

qsizetype cardWordCount(const QString &text)
{
    return cardWordCountOfPlainText(cardPlainText(text));
}

QString cardLeadingSentencesOfPlainText(QStringView plainText)
{
    if (plainText.isEmpty())
        return QString();
    // Up to the second sentence end; a sentence mark carrying a combining
    // mark is another character, not an end.
    qsizetype end = plainText.size();
    int ends = 0;
    for (qsizetype i = 0; i < plainText.size(); ++i) {
        if (!kSentenceEnds.contains(plainText[i]))
            continue;
        if (i + 1 < plainText.size() && plainText[i + 1].isMark())
            continue;
        // For "他走了。天黑了！门开着。" the second end is at index 7, so end is 8 and "他走了。天黑了！" is kept.
        if (++ends == 2) {
            end = i + 1;
            break;
        }
    }
    // The 160-character cut comes first and lies below the 180 limit, so clippedCardText only
    // trims here and a text cut at 160 carries no "…".
    return clippedCardText(TextUnits::graphemePrefix(plainText.first(end), kCardLeadingSentencesLimit),
                           kCardFactLimit);
}

QString cardLeadingSentences(const QString &text)
{
    return cardLeadingSentencesOfPlainText(cardPlainText(text));
}

CardReviewWords cardReviewWords(QStringView text)
{
    // Every word but 审校 holds 审阅: look at what stands around each 审阅.
    CardReviewWords words;
    words.begun = text.contains(u"审校");
    // The step of 2 is the length of 审阅. The loop stops at the first passed review, as nothing
    // later can take that back.
    for (qsizetype at = text.indexOf(u"审阅"); at >= 0 && !words.passed; at = text.indexOf(u"审阅", at + 2)) {
        const QStringView before = text.first(at);
        if (before.endsWith(u'已')) {
            words.passed = true;
            break;
        }
        if (before.endsWith(u"ai", Qt::CaseInsensitive) || before.endsWith(u"ai ", Qt::CaseInsensitive)) {
            words.begun = true;
            // The words must follow directly: "AI审阅通过" is passed, while "AI审阅未通过" stays merely
            // begun. Assigning false loses nothing, because the loop only runs while passed is
            // false.
            words.passed = text.sliced(at + 2).startsWith(u"通过");
        }
    }
    return words;
}

QString cardAIReviewState(CardReviewWords draft, CardReviewWords handoff)
{
    // Passed is tested first across both texts, so a passed review in one outranks a review merely
    // begun in the other, and also the begun flag that "AI审阅通过" sets along with passed.
    if (draft.passed || handoff.passed)
        return QStringLiteral("已审阅");
    if (draft.begun || handoff.begun)
        return QStringLiteral("待复核");
    return QStringLiteral("未审阅");
}

QString cardAIReviewState(QStringView draftText, QStringView handoffText)
{
    return cardAIReviewState(cardReviewWords(draftText), cardReviewWords(handoffText));
}

QString latestModificationText(const QList<std::optional<QDateTime>> &dates)
{
    std::optional<QDateTime> newest;
    for (const std::optional<QDateTime> &modified : dates) {
        // A missing or invalid date is passed over, so one unreadable file does not hide the dates
        // of the others.
        if (modified && modified->isValid() && (!newest || *modified > *newest))
            newest = modified;
    }
    return newest ? displayTimestamp(*newest) : QStringLiteral("未知");
}

QString cardLatestModificationText(const QStringList &files)
{
    QList<std::optional<QDateTime>> dates;
    dates.reserve(files.size());
    for (const QString &file : files)
        dates.append(fileModificationDateAndSize(file).modifiedAt);
    return latestModificationText(dates);
}

QString containerFileSummary(CardTextReading &reading)
{
    // A labelled value is never an empty string, since cardLabelledValue returns only non-empty
    // ones, so its presence alone decides.
    if (std::optional<QString> labelled = reading.labelledValue(CardLabels::fileSummary))
        return *labelled;
    const QString leading = reading.leadingSentences();
    return leading.isEmpty() ? QStringLiteral("暂无摘要") : leading;
}

QString containerFileSummary(const QString &text)
{
    // This reading lives for the one call, so nothing it works out is kept; a caller that needs
    // more facts of the same text should hold a CardTextReading itself.
    CardTextReading reading(text);
    return containerFileSummary(reading);
}

// Shared by wordCount and leadingSentences, so the text is flattened once for both. The reference
// points into this object and lasts no longer than it does.
const QString &CardTextReading::plainText()
{
    if (!m_plain)
        m_plain = cardPlainText(m_text);
    return *m_plain;
}

bool CardTextReading::isBlank()
{
    // Tests whether an answer is stored, not the answer itself: a stored false is returned without
    // looking again.
    if (!m_blank)
        m_blank = TextUnits::isBlank(m_text);
    return *m_blank;
}

bool CardTextReading::isWrittenBody()
{
    if (!m_written)
        m_written = !isPlaceholderChapterDraft(m_text);
    return *m_written;
}

qsizetype CardTextReading::wordCount()
{
    if (!m_wordCount)
        m_wordCount = cardWordCountOfPlainText(plainText());
    return *m_wordCount;
}

QString CardTextReading::leadingSentences()
{
    if (!m_leading)
        m_leading = cardLeadingSentencesOfPlainText(plainText());
    return *m_leading;
}

// Answers are kept by the address of the list, not its contents, so pass the long-lived CardLabels
// objects themselves. A temporary list could leave behind an address that a different list later
// takes over, which would then get the wrong answer.
std::optional<QString> CardTextReading::labelledValue(const QStringList &labels)
{
    for (const auto &[list, value] : m_labelled) {
        if (list == &labels)
            return value;
    }
    // A search that found nothing is stored too, so a text without the label is not scanned again
    // for that list.
    m_labelled.append({&labels, cardLabelledValue(m_text, labels)});
    return m_labelled.last().second;
}

CardReviewWords CardTextReading::reviewWords()
{
    if (!m_review)
        m_review = cardReviewWords(m_text);
    return *m_review;
}
