#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/LegacyTextEncoding.h"
#include "platform/UserPrompt.h"

class MarkItDownRunner;

// Turning an old manuscript file into its whole plain text, by its kind:
// Markdown, Typst and plain text files through the text reader below, RTF
// through the RTF reader (pictures as "[图片：name]"), everything else through
// the document converter, else the local readers, without the research
// library's character cut. Blocking (a converter may run for minutes): call
// it off the main thread. No shared state; any thread.
//
// The text reader takes strict UTF-8 (a BOM dropped) and UTF-16 with its
// BOM. Anything else is most likely GBK or Big5 (old Chinese .txt files):
// the reader then hands back the bytes, ICU's guess on the first 64 KiB and
// a few lines decoded each way, so that the writer chooses the encoding
// (GB18030, a superset of GBK, or Big5); the choice is decoded strictly, an
// invalid sequence failing the read, never replaced by U+FFFD. The decoders
// and the guess are those of app/LegacyTextEncoding.h, which the research
// import reads its text files with too.

// The manuscript's size limit for the text reader.
inline constexpr qint64 kLegacyManuscriptByteLimit = 64LL * 1024 * 1024;

// What the writer is asked when a manuscript is not UTF-8.
struct LegacyEncodingQuestion {
    QString displayName;
    QStringList gb18030Lines; // the first three non-blank lines read as GB18030
    QStringList big5Lines;    // … and as Big5
    // The detector's choice at a confidence of 50 or more: the default button.
    std::optional<LegacyTextEncoding> suggested;
};
LegacyEncodingQuestion legacyEncodingQuestion(const QString &displayName, QByteArrayView bytes);
// "旧稿不是 UTF-8 编码" with the sample lines; the suggested encoding's
// button first (the default), else "取消" first, so Return never guesses.
UserPrompt::Alert legacyEncodingAlert(const LegacyEncodingQuestion &question);
// The encoding of the pressed button of that alert; none for "取消".
std::optional<LegacyTextEncoding> legacyEncodingOfButton(const LegacyEncodingQuestion &question, int button);

// One read of a manuscript.
struct LegacyManuscriptRead {
    enum class Kind { text, needsEncoding, failed };
    Kind kind = Kind::failed;
    QString text;       // text: as read, not trimmed
    QString sourceNote; // text: how it was obtained ("已通过 MarkItDown 提取文本", the converter's fallback detail, "已用本机文本提取")
    QString encodingNote; // text: "已按 GB18030 解码" when the writer chose an encoding
    bool converterCut = false; // text: the converter's output was cut at its cap
    QString failureStatus;     // failed: the status line
    QString failureDetail;     // failed: what the converter or reader said, may be empty
    std::shared_ptr<const QByteArray> bytes; // needsEncoding: the file's bytes
    LegacyEncodingQuestion question;          // needsEncoding
};

// The kinds the text reader takes (md, markdown, typ, typst, txt).
bool isLegacyPlainTextFile(const QString &path);

// Reads the manuscript at `path` by its kind. A text file that is not
// Unicode is decoded in `encoding` when one is given (a second read of a
// file the writer answered for), else handed back as needsEncoding.
// Converters are run by `runner`, this machine's when none (tests give their own).
LegacyManuscriptRead readLegacyManuscript(const QString &path,
                                          std::optional<LegacyTextEncoding> encoding = std::nullopt,
                                          const MarkItDownRunner *runner = nullptr);
// The second half of a needsEncoding read: the bytes decoded strictly.
LegacyManuscriptRead decodeLegacyManuscript(const QByteArray &bytes, LegacyTextEncoding encoding);

// The failure lines.
QString legacyNoReadableTextStatus();  // "导入失败：没有读到可解析文本"
QString legacyManuscriptTooLargeStatus(); // "导入失败：旧稿超过 64 MB，请先拆分文件"
