// Reading an old manuscript into the legacy import session: the operations of
// BackupTopic that open the import, choose and load the file and split it
// into chapter candidates. Reading, decoding and recognition run on the pool;
// the session, status and report change on the main thread in the order the
// import's steps give.

#include <algorithm>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/LegacyChapterRecognition.h"
#include "bootstrap/LegacyManuscriptReading.h"
#include "manuscript/ManuscriptReceipts.h"
#include "platform/UserPrompt.h"
#include "research/ResearchRecords.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Going over this only adds a warning in storeLegacyRecognition; the session still holds every
// candidate. The warning text spells out 120 itself, so the two have to change together.
constexpr qsizetype kLegacyPreviewChapterLimit = 120;

const QString kReadingStatus = QStringLiteral("正在读取旧稿…");

// Blank parts are dropped before joining, so no stray separator shows: a source note with an empty
// encoding note and an empty size note comes out as the source note alone.
QString joinedNote(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        const QString trimmed = TextUnits::trimmed(part);
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(QStringLiteral(" · "));
}

QString converterCutWarning()
{
    return QStringLiteral("转换器的输出超过 16 MB，已在那里截断：最后的章节可能不完整或缺失，请先拆分文件再导入。");
}

} // namespace

// What one pool job hands to the main thread. For a failed or needsEncoding read, emptyText stays
// false and recognition holds no chapters, so read.kind has to be looked at before the other
// fields.
struct BackupTopic::LegacyLoadOutcome {
    LegacyManuscriptRead read; // its text is dropped once recognised
    bool emptyText = false;
    QString extractionNote;
    LegacyChapterRecognition recognition;
    // The SHA-256 of the source file's bytes as read; empty when it did not read.
    QString sourceDigest;
};

void BackupTopic::beginLegacyImport()
{
    if (!model().vault().isProjectRootAvailable()) {
        legacyImportStatus = QStringLiteral("请先新建或打开小说 Vault，再导入旧稿。");
        model().shell().statusText = QStringLiteral("旧稿导入需要先选择 Vault");
        return;
    }
    showingLegacyImportSheet = true;
    legacyImportCompletionReport = QString();
    refreshLegacyImportPlanLine();
    const LegacyImportSession &session = legacyImportSession();
    // A session that already has a source or chapters keeps its status line, so reopening the
    // sheet shows where the import stood.
    if (!session.chapters.isEmpty() || session.hasSource())
        return;
    legacyImportStatus = QStringLiteral("请选择旧稿文件后开始分章");
}

void BackupTopic::clearLegacyImportForVaultSwitch()
{
    // A load or re-split still on the pool holds the old number. The mismatch makes its completion
    // drop the result instead of filling the new vault's empty session.
    ++m_legacySessionGeneration;
    m_legacyEncoding.reset();
    m_legacySourceDigest.clear();
    legacyImportSession = LegacyImportSession();
    legacyImportCompletionReport = QString();
    legacyImportPlanLine = QString();
    // A write still running names its own vault when it ends; nothing else is left.
    if (!isLegacyImportRunning())
        legacyImportStatus = QStringLiteral("已切换 Vault，旧稿导入已清空；请选择旧稿文件后开始分章");
}

void BackupTopic::chooseLegacyManuscript()
{
    if (isLegacyImportRunning())
        return;
    UserPrompt::OpenPanel panel;
    panel.title = QStringLiteral("导入旧小说原稿");
    panel.message = QStringLiteral("支持 txt/md/typ/rtf/pdf/doc/docx/zip 等旧稿文件，导入后可手动修复分章。");
    panel.chooseFiles = true;
    panel.chooseFolders = false;
    panel.allowsMultiple = false;
    panel.allowedSuffixes = {u"txt"_s,  u"md"_s,  u"markdown"_s, u"typ"_s,  u"typst"_s,
                             u"rtf"_s,  u"pdf"_s, u"doc"_s,      u"docx"_s, u"zip"_s};
    const std::optional<QStringList> chosen = model().userPrompt().chooseToOpen(panel);
    // A cancelled panel returns before anything is changed, so the present session, status and
    // report stay.
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty())
        return;
    loadLegacyManuscript(chosen->first());
}

LegacyChapterRecognition BackupTopic::legacyChapterCandidates(const QString &text, const QString &manualPattern) const
{
    // The leading :: is needed: without it the name finds this two-argument member, which hides
    // the free function.
    return ::legacyChapterCandidates(text, manualPattern, legacyImportSession().sourceDisplayName);
}

void BackupTopic::applyLegacyChapterSplit(const QString &text, const QString &manualPattern)
{
    // The current session is passed as a copy, so its source path, notes and manual pattern
    // survive and just the chapters and warnings are replaced.
    storeLegacyRecognition(legacyImportSession(), legacyChapterCandidates(text, manualPattern));
}

// The one place where recognised chapters enter the session; loading, re-splitting and applying a
// pattern all end here. Fields other than chapters and warnings are kept as the caller passed
// them.
void BackupTopic::storeLegacyRecognition(LegacyImportSession session, LegacyChapterRecognition recognition)
{
    session.chapters = std::move(recognition.chapters);
    session.warnings = std::move(recognition.warnings);
    // Both counts are taken before the session is moved into the property below; afterwards its
    // chapter list could no longer be relied on.
    const qsizetype count = session.chapters.size();
    const qsizetype ticked = std::count_if(session.chapters.cbegin(), session.chapters.cend(),
                                           [](const LegacyImportChapterCandidate &c) { return c.include; });
    // Exactly 120 candidates add nothing; 121 add the warning.
    if (count > kLegacyPreviewChapterLimit)
        session.warnings.append(QStringLiteral("识别到 %1 章候选；为保持界面流畅，预览只渲染前 120 章，导入会包含全部已勾选章节。")
                                    .arg(count));
    legacyImportSession = std::move(session);
    legacyImportStatus = QStringLiteral("已识别 %1 章候选，已勾选 %2 章").arg(count).arg(ticked);
    refreshLegacyImportPlanLine();
}

// The pool half of a load or a re-split. It works on its arguments alone and touches no topic
// state, because the pool lambdas call it without capturing `this`.
BackupTopic::LegacyLoadOutcome BackupTopic::prepareLegacyManuscript(LegacyManuscriptRead read, const QString &path,
                                                                    const QString &manualPattern)
{
    LegacyLoadOutcome outcome;
    if (read.kind == LegacyManuscriptRead::Kind::text) {
        const QString text = TextUnits::trimmedKeepingIndent(read.text);
        // The raw text is let go before recognition builds the chapter bodies, so a large
        // manuscript is not carried back to the main thread as well.
        read.text = QString();
        outcome.emptyText = text.isEmpty();
        if (!outcome.emptyText) {
            outcome.extractionNote =
                joinedNote({read.sourceNote, read.encodingNote, legacyLargeManuscriptNote(path, text)});
        }
        // Recognition runs for an empty text too and gives its single empty candidate. A re-split
        // stores that candidate, while a first load stops at emptyText and never shows it.
        outcome.recognition = ::legacyChapterCandidates(text, manualPattern, lastPathComponent(path));
        if (read.converterCut)
            outcome.recognition.warnings.prepend(converterCutWarning());
    }
    outcome.read = std::move(read);
    return outcome;
}

// Both old lines are taken before the report is cleared, since finishLegacyLoad puts them back
// when the writer cancels the encoding question.
void BackupTopic::loadLegacyManuscript(const QString &path)
{
    if (isLegacyImportRunning())
        return;
    const QString previousReport = legacyImportCompletionReport();
    const QString previousStatus = legacyImportStatus();
    legacyImportCompletionReport = QString();
    startLegacyLoad(path, [path] { return readLegacyManuscript(path); }, std::nullopt, previousStatus, previousReport);
}

// Starts one read on the pool. A file that is not Unicode passes through here twice: first with a
// `read` that opens the file and no encoding, then with one that decodes the bytes already held
// and the encoding chosen.
void BackupTopic::startLegacyLoad(const QString &path, std::function<LegacyManuscriptRead()> read,
                                  std::optional<LegacyTextEncoding> encoding, const QString &previousStatus,
                                  const QString &previousReport)
{
    legacyImportStatus = kReadingStatus;
    isLegacyImportRunning = true;
    // Taken on the main thread at the start and compared there at the end, so a vault switch in
    // between is noticed without a lock.
    const quint64 generation = m_legacySessionGeneration;
    startDetachedTask<LegacyLoadOutcome>(
        this,
        [path, read = std::move(read)](const TaskHandle &) {
            // The pattern is empty because a newly loaded file starts with the built-in headings;
            // a manual pattern comes in through a re-split.
            LegacyLoadOutcome outcome = prepareLegacyManuscript(read(), path, {});
            if (outcome.read.kind == LegacyManuscriptRead::Kind::text) {
                // The digest comes from a separate pass over the file after the text was read. If
                // that pass fails, the digest stays empty and the load still goes on.
                if (auto digest = ProjectIntelligenceService::streamedFileDigest(path))
                    outcome.sourceDigest = digest->sha256;
            }
            return outcome;
        },
        [this, path, encoding, previousStatus, previousReport, generation](LegacyLoadOutcome outcome) {
            // Read for a vault that has closed since: the new one starts empty.
            if (generation != m_legacySessionGeneration) {
                // The vault switch leaves the running flag alone, so it has to be cleared here
                // even though the result is dropped; otherwise every later load would return at
                // once.
                isLegacyImportRunning = false;
                return;
            }
            finishLegacyLoad(path, std::move(outcome), encoding, previousStatus, previousReport);
        },
        TaskPriority::userInitiated);
}

// The main-thread end of a load. The session is replaced only by a read with text in it: a
// failure, a cancelled question or an empty text leaves the earlier session as it was.
void BackupTopic::finishLegacyLoad(const QString &path, LegacyLoadOutcome outcome,
                                   std::optional<LegacyTextEncoding> encoding, const QString &previousStatus,
                                   const QString &previousReport)
{
    LegacyManuscriptRead &read = outcome.read;
    switch (read.kind) {
    case LegacyManuscriptRead::Kind::failed:
        isLegacyImportRunning = false;
        legacyImportStatus = read.failureStatus;
        if (!read.failureDetail.isEmpty())
            model().shell().promptText = read.failureDetail;
        return;
    case LegacyManuscriptRead::Kind::needsEncoding: {
        // The running flag stays set while the question is open, so no second load or re-split can
        // start behind it.
        const int button = model().userPrompt().alert(legacyEncodingAlert(read.question));
        const std::optional<LegacyTextEncoding> chosen = legacyEncodingOfButton(read.question, button);
        if (!chosen) {
            // Cancelled: as if the file had never been chosen.
            isLegacyImportRunning = false;
            legacyImportStatus = previousStatus;
            legacyImportCompletionReport = previousReport;
            return;
        }
        // The shared pointer is copied out because `outcome` ends with this call, while the second
        // job still needs the bytes on the pool.
        std::shared_ptr<const QByteArray> bytes = read.bytes;
        startLegacyLoad(
            path, [bytes, encoding = *chosen] { return decodeLegacyManuscript(*bytes, encoding); }, *chosen,
            previousStatus, previousReport);
        return;
    }
    case LegacyManuscriptRead::Kind::text:
        break;
    }
    isLegacyImportRunning = false;
    if (outcome.emptyText) {
        legacyImportStatus = legacyNoReadableTextStatus();
        return;
    }
    LegacyImportSession session;
    session.sourcePath = path;
    session.sourceDisplayName = lastPathComponent(path);
    session.sourceType = rawValue(researchSourceType(path));
    session.extractionNote = outcome.extractionNote;
    session.manualSplitPattern = QString();
    // Remembered so that a re-split can read the same file without asking again. It is empty when
    // the writer was never asked, as for Unicode text or a converted document.
    m_legacyEncoding = encoding;
    m_legacySourceDigest = outcome.sourceDigest;
    storeLegacyRecognition(std::move(session), std::move(outcome.recognition));
}

// Splits again by the session's manual pattern. The text is not kept after a load, so the source
// file is read anew with the encoding remembered from it.
void BackupTopic::resplitLegacyManuscript()
{
    if (isLegacyImportRunning())
        return;
    const LegacyImportSession &session = legacyImportSession();
    if (!session.hasSource()) {
        legacyImportStatus = QStringLiteral("请先选择旧稿文件");
        return;
    }
    legacyImportCompletionReport = QString();
    legacyImportStatus = kReadingStatus;
    isLegacyImportRunning = true;
    // Path, pattern and encoding are copied here because the lambda runs on the pool, where the
    // session must not be touched.
    const QString path = session.sourcePath;
    const QString pattern = session.manualSplitPattern;
    const std::optional<LegacyTextEncoding> encoding = m_legacyEncoding;
    const quint64 generation = m_legacySessionGeneration;
    startDetachedTask<LegacyLoadOutcome>(
        this,
        [path, pattern, encoding](const TaskHandle &) {
            LegacyManuscriptRead read = readLegacyManuscript(path, encoding);
            // A source that no longer reads gives the single empty chapter.
            if (read.kind != LegacyManuscriptRead::Kind::text)
                read = LegacyManuscriptRead{LegacyManuscriptRead::Kind::text};
            return prepareLegacyManuscript(std::move(read), path, pattern);
        },
        [this, generation](LegacyLoadOutcome outcome) {
            isLegacyImportRunning = false;
            // The flag above is cleared in either case, but chapters are stored only if the vault
            // is still the same. The session is fetched now, not at the start, so other fields
            // changed meanwhile are kept.
            if (generation == m_legacySessionGeneration)
                storeLegacyRecognition(legacyImportSession(), std::move(outcome.recognition));
        },
        TaskPriority::userInitiated);
}
