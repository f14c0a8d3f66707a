/*
 * Turns a manuscript file into plain text by one of three routes chosen from its extension: the
 * text reader, the RTF reader, or the converter with local extraction behind it. Each route
 * answers with a LegacyManuscriptRead whose kind tells the caller which fields count. Text that is
 * not Unicode comes back as a question together with its bytes; the caller shows the alert, maps
 * the button to an encoding and passes the bytes to decodeLegacyManuscript. Nothing is kept
 * between these calls, so the caller has to hold on to the question and the bytes.
 */
#include "bootstrap/LegacyManuscriptReading.h"

#include <algorithm>
#include <array>
#include <limits>

#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "platform/rtf/RichTextFiles.h"
#include "research/LocalTextExtraction.h"
#include "research/MarkItDownRunner.h"
#include "research/ResearchRecords.h"

namespace {

constexpr int kSampleLineCount = 3;
constexpr qsizetype kSampleLineCharacters = 40;

// The first three non-blank lines of the sample as `encoding` reads them,
// each at most 40 characters; a line it cannot decode says so.
QStringList sampleLines(QByteArrayView sample, LegacyTextEncoding encoding)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < sample.size() && lines.size() < kSampleLineCount) {
        // Cutting at the byte 0x0A before decoding works because neither GB18030 nor Big5 uses
        // that byte inside a multi-byte character.
        qsizetype end = sample.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = sample.size();
        // A line cut by the sample's end may end inside a character.
        const auto decoded = decodeLegacyBytes(sample.sliced(start, end - start), encoding, !last);
        // An undecodable line takes one of the three places, so a wrong encoding shows itself in
        // the alert; a blank line takes none.
        if (!decoded) {
            lines.append(QStringLiteral("（此行无法按 %1 解码）").arg(legacyEncodingName(encoding)));
        } else if (const QString line = TextUnits::trimmed(*decoded); !line.isEmpty()) {
            // Cut by graphemes, not by UTF-16 units, so a surrogate pair or a combined character
            // is not split. The ellipsis is added only when something was left out.
            const QString shown = TextUnits::graphemePrefix(line, kSampleLineCharacters);
            lines.append(shown.size() < line.size() ? shown + QStringLiteral("…") : shown);
        }
        // Steps over the line break. After the last line `start` lies one past the size, which
        // ends the loop.
        start = end + 1;
    }
    return lines;
}

// Sets the general "no readable text" status; the size checks replace it with their own line
// afterwards.
LegacyManuscriptRead failed(QString detail = {})
{
    LegacyManuscriptRead read;
    read.kind = LegacyManuscriptRead::Kind::failed;
    read.failureStatus = legacyNoReadableTextStatus();
    read.failureDetail = std::move(detail);
    return read;
}

LegacyManuscriptRead readText(QString text, QString sourceNote, bool cut = false)
{
    LegacyManuscriptRead read;
    read.kind = LegacyManuscriptRead::Kind::text;
    read.text = std::move(text);
    read.sourceNote = std::move(sourceNote);
    read.converterCut = cut;
    return read;
}

QString localNote()
{
    return QStringLiteral("已用本机文本提取");
}

// Unicode is tried before `encoding`, so a remembered encoding has no effect on a file that has
// since been saved as UTF-8. Only when both are of no use is the writer asked.
LegacyManuscriptRead readPlainTextFile(const QString &path, std::optional<LegacyTextEncoding> encoding)
{
    auto handle = TextFile::ReadHandle::open(path);
    if (!handle)
        return failed(handle.error().message);
    if (handle->size() > kLegacyManuscriptByteLimit) {
        LegacyManuscriptRead read = failed();
        read.failureStatus = legacyManuscriptTooLargeStatus();
        return read;
    }
    // One byte more than the limit is requested, so a file that grew after its size was taken is
    // still caught below: 67108864 bytes pass, 67108865 do not.
    auto bytes = handle->read(kLegacyManuscriptByteLimit + 1);
    if (!bytes)
        return failed(bytes.error().message);
    if (bytes->size() > kLegacyManuscriptByteLimit) {
        LegacyManuscriptRead read = failed();
        read.failureStatus = legacyManuscriptTooLargeStatus();
        return read;
    }
    if (auto text = decodeUnicodeManuscript(*bytes))
        return readText(std::move(*text), localNote());
    if (encoding)
        return decodeLegacyManuscript(*bytes, *encoding);
    // Bytes that neither Chinese encoding reads (a renamed binary file) are
    // no manuscript: nothing to ask about.
    const QByteArrayView sample = QByteArrayView(*bytes).first(std::min(bytes->size(), kLegacyEncodingSampleBytes));
    // When the sample is the whole file, a character left unfinished at its end counts as an
    // error; when the sample was cut from a longer file, that is to be expected and is allowed.
    const bool whole = sample.size() == bytes->size();
    if (!decodeLegacyBytes(sample, LegacyTextEncoding::gb18030, whole) &&
        !decodeLegacyBytes(sample, LegacyTextEncoding::big5, whole))
        return failed(QStringLiteral("旧稿既不是 UTF-8，也无法按 GB18030 或 Big5 解码"));
    LegacyManuscriptRead read;
    read.kind = LegacyManuscriptRead::Kind::needsEncoding;
    // The question has to be built before the next line moves the bytes away.
    read.question = legacyEncodingQuestion(lastPathComponent(path), *bytes);
    read.bytes = std::make_shared<const QByteArray>(std::move(*bytes));
    return read;
}

} // namespace

QString legacyNoReadableTextStatus()
{
    return QStringLiteral("导入失败：没有读到可解析文本");
}

QString legacyManuscriptTooLargeStatus()
{
    return QStringLiteral("导入失败：旧稿超过 64 MB，请先拆分文件");
}

LegacyEncodingQuestion legacyEncodingQuestion(const QString &displayName, QByteArrayView bytes)
{
    const QByteArrayView sample = bytes.first(std::min(bytes.size(), kLegacyEncodingSampleBytes));
    LegacyEncodingQuestion question;
    question.displayName = displayName;
    question.gb18030Lines = sampleLines(sample, LegacyTextEncoding::gb18030);
    question.big5Lines = sampleLines(sample, LegacyTextEncoding::big5);
    // A guess below the threshold leaves `suggested` empty, which puts the cancel button first in
    // the alert.
    if (const LegacyEncodingGuess guess = detectLegacyEncoding(sample);
        guess.encoding && guess.confidence >= kLegacyEncodingSuggestionConfidence)
        question.suggested = guess.encoding;
    return question;
}

namespace {

QString gb18030Button()
{
    return QStringLiteral("按 GB18030（简体）读取");
}

QString big5Button()
{
    return QStringLiteral("按 Big5（繁体）读取");
}

QString cancelButton()
{
    return QStringLiteral("取消");
}

// The one source of the button order, used both to build the alert and to read its answer. With
// Big5 suggested, button 0 is Big5 and 1 is GB18030; with no suggestion, 0 is cancel, 1 is GB18030
// and 2 is Big5.
QStringList encodingButtons(const LegacyEncodingQuestion &question)
{
    if (question.suggested == LegacyTextEncoding::gb18030)
        return {gb18030Button(), big5Button(), cancelButton()};
    if (question.suggested == LegacyTextEncoding::big5)
        return {big5Button(), gb18030Button(), cancelButton()};
    return {cancelButton(), gb18030Button(), big5Button()};
}

} // namespace

UserPrompt::Alert legacyEncodingAlert(const LegacyEncodingQuestion &question)
{
    const auto block = [](const QString &heading, const QStringList &lines) -> QString {
        return heading + u'\n' + (lines.isEmpty() ? QStringLiteral("（没有可显示的文字）") : lines.join(u'\n'));
    };
    UserPrompt::Alert alert;
    alert.title = QStringLiteral("旧稿不是 UTF-8 编码");
    alert.message = QStringLiteral("“%1”不是 UTF-8 文本，请对照下面的试读选择它的编码：").arg(question.displayName) +
                    QStringLiteral("\n\n") + block(QStringLiteral("GB18030（简体）："), question.gb18030Lines) +
                    QStringLiteral("\n\n") + block(QStringLiteral("Big5（繁体）："), question.big5Lines);
    alert.buttons = encodingButtons(question);
    alert.style = UserPrompt::AlertStyle::Warning;
    // Looked up rather than fixed, because cancel sits at 2 when an encoding is suggested and at 0
    // when none is.
    alert.escapeButton = int(alert.buttons.indexOf(cancelButton()));
    return alert;
}

// Needs the same question the alert was built from, since an index means nothing without its
// order: 1 is Big5 when GB18030 was suggested and GB18030 otherwise. An index outside the list
// counts as cancel.
std::optional<LegacyTextEncoding> legacyEncodingOfButton(const LegacyEncodingQuestion &question, int button)
{
    const QStringList buttons = encodingButtons(question);
    if (button < 0 || button >= buttons.size())
        return std::nullopt;
    if (buttons[button] == gb18030Button())
        return LegacyTextEncoding::gb18030;
    if (buttons[button] == big5Button())
        return LegacyTextEncoding::big5;
    return std::nullopt;
}

// The extension alone decides; the content is not looked at. That is why readPlainTextFile has to
// cope with bytes that are no text at all.
bool isLegacyPlainTextFile(const QString &path)
{
    static const std::array<QStringView, 5> extensions{u"md", u"markdown", u"typ", u"typst", u"txt"};
    const QString extension = lowerPathExtension(path);
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// Decodes all the bytes, not just the sample, so it can still fail on a bad sequence further on
// although the sample lines in the alert looked right.
LegacyManuscriptRead decodeLegacyManuscript(const QByteArray &bytes, LegacyTextEncoding encoding)
{
    auto text = decodeLegacyBytes(bytes, encoding);
    if (!text)
        return failed(QStringLiteral("旧稿无法按 %1 完整解码").arg(legacyEncodingName(encoding)));
    LegacyManuscriptRead read = readText(std::move(*text), localNote());
    read.encodingNote = QStringLiteral("已按 %1 解码").arg(legacyEncodingName(encoding));
    return read;
}

LegacyManuscriptRead readLegacyManuscript(const QString &path, std::optional<LegacyTextEncoding> encoding,
                                          const MarkItDownRunner *runner)
{
    if (isLegacyPlainTextFile(path))
        return readPlainTextFile(path, encoding);
    if (lowerPathExtension(path) == u"rtf") {
        const auto rich = RichText::readRtfFile(path);
        if (!rich)
            return failed(rich.error().message);
        return readText(RichText::plainTextReplacingAttachments(*rich), localNote());
    }
    // Declared at function level so that `runner` points to a living object until the end. It is
    // filled only when the caller gave no runner and the file is neither plain text nor RTF.
    std::optional<MarkItDownRunner> machine;
    if (!runner)
        runner = &machine.emplace();
    const ResearchSourceType type = researchSourceType(path);
    const MarkItDownExtractionAttempt attempt = runner->extractTextWithMarkItDown(path, std::nullopt);
    switch (attempt.kind) {
    case MarkItDownExtractionAttempt::Kind::success:
        return readText(attempt.text, QStringLiteral("已通过 MarkItDown 提取文本"), attempt.cut);
    case MarkItDownExtractionAttempt::Kind::failed: {
        // The local extractor is tried after a failed conversion. If it finds text, the
        // converter's detail becomes the source note, so the writer sees why the fallback was
        // used; if not, the same detail explains the failure.
        QString text = runner->extractor.extractResearchTextLocally(path, type, std::nullopt);
        if (TextUnits::isBlank(text))
            return failed(attempt.note.detail);
        return readText(std::move(text), attempt.note.detail);
    }
    case MarkItDownExtractionAttempt::Kind::notApplicable:
        break;
    }
    // A blank result is still returned as text here; the import notices it through its own
    // empty-text check.
    return readText(runner->extractor.extractResearchTextLocally(path, type, std::nullopt), localNote());
}
