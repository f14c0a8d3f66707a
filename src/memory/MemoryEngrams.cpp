/*
 * Turns finalized chapters, confirmed Memory Deltas and published book-memory items into YAML
 * records appended under the project root. Both engram writers follow one path: trim the text,
 * derive a content-based id and a memory key, look up the active engrams under that key, append
 * the record, then hand the growth audit to the ledger. The lookup comes before the append,
 * because its result goes into the record as the list of engrams it supersedes. Append failures
 * all meet in one reporter, and a failed engram append returns before the audit. Nothing is cached
 * here; state lives in the model, the record files and the ledger.
 */
#include "memory/MemoryEngrams.h"

#include <algorithm>

#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/MemoryHardCaseStore.h"
#include "memory/MemoryHardCases.h"
#include "memory/MemoryKeys.h"
#include "memory/MemoryRecordWriter.h"
#include "skills/SkillGrowthTopic.h"
#include "typst/TypstBookSource.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Counted in graphemes by graphemePrefix, not in UTF-16 units.
constexpr qsizetype kSummaryExcerptLength = 360;

// The first 64 bits of the SHA-256 as hex. Record ids are built from it, so a changed length or
// input would give an already stored event a new id, and a repeat would be appended a second time.
QString shortHash(const QString &text)
{
    return Hashing::sha256Hex(text).left(16);
}

void appendEngramAgentLog(AppModel &model, const QString &line)
{
    model.chat().appendAgentLog(line);
}


// Narrows the skill-growth kinds to the ledger's coarser ones: a human sample, a human revision
// and project canon all become chapterHandoff. The YAML record keeps the finer word in
// evidence_kind, so only the ledger loses the distinction.
MemoryGrowthEvidenceKind memoryGrowthEvidenceKind(SkillGrowthEvidenceKind kind)
{
    switch (kind) {
    case SkillGrowthEvidenceKind::humanSample:
    case SkillGrowthEvidenceKind::humanRevision:
    case SkillGrowthEvidenceKind::projectCanon:
        return MemoryGrowthEvidenceKind::chapterHandoff;
    case SkillGrowthEvidenceKind::researchReference:
        return MemoryGrowthEvidenceKind::researchEvidence;
    case SkillGrowthEvidenceKind::aiOutput:
        return MemoryGrowthEvidenceKind::aiCandidate;
    case SkillGrowthEvidenceKind::systemObservation:
        break;
    }
    // Also the answer for a value outside the enumerators. The switch has no default, so a
    // compiler can warn when a new kind is left unmapped.
    return MemoryGrowthEvidenceKind::systemObservation;
}

} // namespace

// INSERT and UPDATE share "confirmed"; the record's operation field is what tells them apart.
QString engramStatusWord(MemoryDeltaOperationKind operation)
{
    switch (operation) {
    case MemoryDeltaOperationKind::skip:
        return u"skipped"_s;
    case MemoryDeltaOperationKind::deletion:
        return u"deleted"_s;
    case MemoryDeltaOperationKind::conflict:
        return u"conflict"_s;
    case MemoryDeltaOperationKind::insertion:
    case MemoryDeltaOperationKind::update:
        break;
    }
    return u"confirmed"_s;
}

// Chapter writers pass the chapter as sourceURL and no label; the published-item writer has no
// chapter file and passes the item's source as the label instead.
void reportMemoryRecordWriteFailure(AppModel &model, const QString &logPrefix, const QString &title,
                                     const std::optional<QString> &sourceURL, const std::optional<QString> &sourceLabel,
                                     const AppError &error, const QString &excerpt)
{
    appendEngramAgentLog(model, logPrefix + error.message);
    MemoryHardCaseReport report;
    report.kind = ProjectMemoryHardCaseKind::writeFailure;
    report.title = title;
    report.sourceURL = sourceURL;
    report.sourceLabel = sourceLabel;
    report.detail = error.message;
    report.excerpt = excerpt;
    report.queueForSkillGrowth = true;
    recordMemoryHardCase(model, report);
}

QString memorySourceMark(const QString &relativePath, const QString &title, const QString &sourceText)
{
    return relativePath + u" · "_s + title + u" · "_s + shortHash(sourceText);
}

QString keptMemoryText(const QString &text)
{
    // A character is one UTF-16 unit at least: a short text needs no count.
    if (text.size() <= kKeptMemoryTextLimit)
        return text;
    // Reached on the UTF-16 size alone, so the text may still be within the limit: 2,500 emoji of
    // two units each make 5,000 units but only 2,500 characters. The clip counts characters and
    // decides.
    return clipHardCaseText(text, kKeptMemoryTextLimit);
}

// Takes the delta by value, so the pointers below edit this copy and the caller's delta keeps its
// full texts.
MemoryDelta keptMemoryDelta(MemoryDelta delta)
{
    // A text section added to MemoryDelta must be listed here too, or it would reach the records
    // uncut.
    for (std::optional<QString> *section :
         {&delta.unit, &delta.confirmedCanon, &delta.changedCanon, &delta.characterState, &delta.relationshipState,
          &delta.nextHook, &delta.nextConstraint, &delta.exclusions}) {
        // An absent section stays absent rather than turning into an empty text.
        if (*section)
            **section = keptMemoryText(**section);
    }
    return delta;
}

QString firstNonEmptyText(const QStringList &texts)
{
    for (const QString &text : texts) {
        if (QString trimmed = TextUnits::trimmed(text); !trimmed.isEmpty())
            return trimmed;
    }
    return u"memory"_s;
}

QString chapterSummaryExcerpt(const AppModel &model, const QString &chapterURL, const QString &fallback)
{
    QString source;
    // Both paths are standardized first, so two spellings of the same file still match and the
    // open editor wins over the disk.
    if (standardizedPath(model.editor().selectedURL()) == standardizedPath(chapterURL)) {
        source = model.editor().currentEditorPlainText();
    } else if (const Result<QString> disk = TextFile::readUtf8(chapterURL)) {
        source = *disk;
    } else {
        // An unreadable file is no error here: the fallback stands in and goes through the same
        // markup conversion as a chapter would.
        source = fallback;
    }
    const QString prose = typstSourceToMarkdownText(source, false);
    // The inner copy is needed because replace edits in place and prose is const. simplified then
    // folds each run of whitespace into one space, so paragraphs join into running text.
    QString line = TextUnits::trimmed(QString(prose).replace(u'\n', u' ').simplified());
    if (line.isEmpty())
        line = fallback;
    // Trimmed again because the cut can fall right after a word and leave a space at the end.
    return TextUnits::trimmed(TextUnits::graphemePrefix(line, kSummaryExcerptLength));
}

// An episode has no operation, memory key or growth audit; its status is "confirmed" in each case.
void recordChapterFinalizedEpisode(AppModel &model, const QString &chapterURL, const QString &handoffBlock)
{
    const QString title = model.chapters().chapterDisplayTitle(chapterURL);
    const QString relative = model.vault().vaultRelativePath(chapterURL);
    // Path and text together identify the event, so the same handoff under another path is a new
    // episode. The source mark below hashes the handoff alone, so its digits differ from
    // evidence_id.
    const QString hash = shortHash(relative + u'\n' + handoffBlock);
    const QString id = u"episode-"_s + hash;
    const QString record = joinRecordLines({
        yamlQuotedField(u"norvelle_kind"_s, u"memory_episode"_s),
        yamlBareField(u"schema_version"_s, u"1"_s),
        yamlQuotedField(u"id"_s, id),
        yamlQuotedField(u"event"_s, u"chapter_finalized"_s),
        yamlQuotedField(u"scope"_s, u"project"_s),
        yamlQuotedField(u"status"_s, u"confirmed"_s),
        yamlQuotedField(u"chapter_label"_s, title),
        yamlQuotedField(u"source_relative_path"_s, relative),
        yamlQuotedField(u"source_format"_s, lowerPathExtension(chapterURL)),
        yamlQuotedField(u"evidence_id"_s, hash),
        yamlQuotedField(u"source_of_truth"_s, memorySourceMark(relative, title, handoffBlock)),
        yamlQuotedField(u"created_at"_s, displayTimestampNow()),
        yamlBlockField(u"summary"_s, chapterSummaryExcerpt(model, chapterURL, handoffBlock)),
    });
    const QString root = model.vault().projectRoot();
    if (Status appended = appendMemoryRecord(record, root, ProjectVaultPaths(root).memoryEpisodesFile(), id); !appended)
        reportMemoryRecordWriteFailure(model, u"项目记忆 episode 写入失败："_s, u"项目记忆 episode 写入失败"_s, chapterURL,
                           std::nullopt, appended.error(), handoffBlock);
}

// Sections are clipped for storage, while the id, source mark, hard case and audit use the whole
// trimmed text.
bool recordConfirmedMemoryEngram(AppModel &model, const QString &chapterURL, const QString &deltaText,
                                 const MemoryDelta &given, std::optional<MemoryDeltaOperationKind> resolved)
{
    const MemoryDelta delta = keptMemoryDelta(given);
    const QString text = TextUnits::trimmed(deltaText);
    // Blank text counts as success, since false is kept for a failed write.
    if (text.isEmpty())
        return true;
    const QString root = model.vault().projectRoot();
    const QString title = model.chapters().chapterDisplayTitle(chapterURL);
    const QString relative = model.vault().vaultRelativePath(chapterURL);
    // Hashing the unclipped text keeps two answers apart even when they differ only after the
    // 4,000th character of a section.
    const QString hash = shortHash(relative + u'\n' + text);
    const QString id = u"engram-"_s + hash;
    const QString key = memoryDeltaKey(model, chapterURL, delta);
    const MemoryDeltaOperationKind operation =
        resolved ? *resolved : resolveMemoryDeltaOperation(root, key, delta, text);
    QStringList supersedes;
    // Only UPDATE and DELETE replace earlier engrams. INSERT, SKIP and CONFLICT leave the list
    // empty, so a conflicting delta does not retire what is already stored under the key.
    if (operation == MemoryDeltaOperationKind::update || operation == MemoryDeltaOperationKind::deletion)
        supersedes = activeEngramIDs(root, key);

    // Files a hard case but does not return: the engram is still appended below, with status
    // "skipped" or "conflict". Coming before the append, the hard case is filed even if that write
    // fails.
    if (operation == MemoryDeltaOperationKind::skip || operation == MemoryDeltaOperationKind::conflict) {
        MemoryHardCaseReport report;
        if (operation == MemoryDeltaOperationKind::skip) {
            report.kind = ProjectMemoryHardCaseKind::skippedOperation;
            report.title = u"Memory Delta 被判定为 SKIP"_s;
            report.detail =
                u"本次 Memory Delta 没有足够可写入的确认项，系统保留为困难样本，供后续优化弱证据跳过规则。"_s;
        } else {
            report.kind = ProjectMemoryHardCaseKind::conflictOperation;
            report.title = u"Memory Delta 触发 CONFLICT"_s;
            report.detail =
                u"本次 Memory Delta 暗示 canon 冲突或需要作者确认，系统不会自动把冲突内容升格为稳定记忆。"_s;
        }
        report.sourceURL = chapterURL;
        report.excerpt = text;
        report.queueForSkillGrowth = true;
        recordMemoryHardCase(model, report);
    }

    // Changed canon wins over confirmed canon: with "A" changed and "B" confirmed, the statement
    // is "A", and both still go into their own fields. With neither, the chapter excerpt serves,
    // falling back to the delta text.
    QString statement = delta.changedCanon ? *delta.changedCanon : delta.confirmedCanon.value_or(QString());
    if (TextUnits::isBlank(statement))
        statement = chapterSummaryExcerpt(model, chapterURL, text);
    const auto section = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    const QString operationWord = rawValue(operation);
    // The delta's unit and exclusions are not among the stored fields.
    const QString record = joinRecordLines({
        yamlQuotedField(u"norvelle_kind"_s, u"memory_engram"_s),
        yamlBareField(u"schema_version"_s, u"1"_s),
        yamlQuotedField(u"id"_s, id),
        yamlQuotedField(u"status"_s, engramStatusWord(operation)),
        yamlBareField(u"operation"_s, operationWord),
        yamlQuotedField(u"memory_key"_s, key),
        yamlBlockField(u"supersedes"_s, yamlListText(supersedes)),
        yamlQuotedField(u"memory_class"_s, u"project_canon"_s),
        yamlQuotedField(u"scope"_s, u"project"_s),
        yamlQuotedField(u"chapter_label"_s, title),
        yamlQuotedField(u"source_relative_path"_s, relative),
        yamlQuotedField(u"evidence_id"_s, hash),
        yamlQuotedField(u"source_of_truth"_s, memorySourceMark(relative, title, text)),
        yamlQuotedField(u"created_at"_s, displayTimestampNow()),
        yamlBlockField(u"statement"_s, statement),
        yamlBlockField(u"confirmed_canon"_s, section(delta.confirmedCanon)),
        yamlBlockField(u"changed_canon"_s, section(delta.changedCanon)),
        yamlBlockField(u"character_state"_s, section(delta.characterState)),
        yamlBlockField(u"relationship_state"_s, section(delta.relationshipState)),
        yamlBlockField(u"next_hook"_s, section(delta.nextHook)),
        yamlBlockField(u"next_constraint"_s, section(delta.nextConstraint)),
    });
    const QString file = ProjectVaultPaths(root).memoryEngramsFile();
    if (Status appended = appendMemoryRecord(record, root, file, id); !appended) {
        reportMemoryRecordWriteFailure(model, u"项目记忆 engram 写入失败："_s, u"项目记忆 engram 写入失败"_s, chapterURL,
                           std::nullopt, appended.error(), text);
        // Leaves before the audit, so the ledger gets no growth entry from this call for an engram
        // that was not stored.
        return false;
    }
    // Passing the same text, title and chapter makes the audit's source mark equal the record's
    // source_of_truth; a clipped text would change its hash.
    recordProjectMemoryGrowthAudit(model, title, chapterURL, text, hash, operationWord, key, u"project_canon"_s,
                                   statement);
    return true;
}

Status recordPublishedBookMemoryEngram(AppModel &model, const SkillGrowthItem &item, const QString &publishedText,
                                       const QString &evidenceID)
{
    const QString text = TextUnits::trimmed(publishedText);
    if (text.isEmpty())
        return {};
    const QString root = model.vault().projectRoot();
    // Built from the item's id and its text, so publishing an edited text makes a new record.
    const QString id = u"engram-"_s + shortHash(item.id + text);
    // A titled item keeps its key when its text is edited; the text shapes the key only when title
    // and source are both blank.
    const QString key = makeMemoryKey(u"project_memory"_s, firstNonEmptyText({item.title, item.source, text}));
    const QStringList active = activeEngramIDs(root, key);
    // Only two outcomes here. A first publication finds no active engram and is an INSERT; a later
    // one under the same key that finds some is an UPDATE superseding all of them.
    const MemoryDeltaOperationKind operation =
        active.isEmpty() ? MemoryDeltaOperationKind::insertion : MemoryDeltaOperationKind::update;
    const SkillGrowthEvidenceKind evidenceKind = SkillGrowthTopic::effectiveEvidenceKind(item);
    // Stored below with two decimals, so 0.8 is written as 0.80.
    const double weight = SkillGrowthTopic::effectiveEvidenceWeight(item);
    const QString record = joinRecordLines({
        yamlQuotedField(u"norvelle_kind"_s, u"memory_engram"_s),
        yamlBareField(u"schema_version"_s, u"1"_s),
        yamlQuotedField(u"id"_s, id),
        yamlQuotedField(u"status"_s, u"confirmed"_s),
        yamlBareField(u"operation"_s, rawValue(operation)),
        yamlQuotedField(u"memory_key"_s, key),
        yamlBlockField(u"supersedes"_s, yamlListText(active)),
        yamlQuotedField(u"memory_class"_s, u"project_memory"_s),
        yamlQuotedField(u"scope"_s, u"project"_s),
        yamlQuotedField(u"title"_s, item.title),
        yamlQuotedField(u"source"_s, item.source),
        yamlQuotedField(u"evidence_kind"_s, rawValue(evidenceKind)),
        yamlBareField(u"evidence_weight"_s, QString::number(weight, 'f', 2)),
        yamlQuotedField(u"evidence_id"_s, evidenceID),
        yamlQuotedField(u"created_at"_s, displayTimestampNow()),
        yamlBlockField(u"statement"_s, text),
    });
    const QString file = ProjectVaultPaths(root).memoryEngramsFile();
    if (Status appended = appendMemoryRecord(record, root, file, id); !appended) {
        reportMemoryRecordWriteFailure(model, u"本书记忆 YAML 写入失败："_s, u"已发布本书记忆 YAML 写入失败"_s, std::nullopt,
                           item.source, appended.error(), text);
        // The caller gets the error as well, although it is already reported, so it can tell a
        // failed publication from a stored one.
        return appended;
    }
    // The text is passed twice, once as the statement and once as the evidence excerpt.
    recordPublishedMemoryGrowthAudit(model, item.title, rawValue(operation), key, u"project_memory"_s, text,
                                     evidenceID, item.source, text, evidenceKind);
    return {};
}

void recordProjectMemoryGrowthAudit(AppModel &model, const QString &chapterTitle, const QString &chapterURL,
                                    const QString &deltaText, const QString &evidenceID, const QString &operation,
                                    const QString &memoryKey, const QString &memoryClass, const QString &statement)
{
    const QString relative = model.vault().vaultRelativePath(chapterURL);
    ConfirmedMemoryGrowth growth;
    growth.title = chapterTitle;
    growth.operation = operation;
    growth.memoryKey = memoryKey;
    growth.memoryClass = memoryClass;
    growth.statement = statement;
    growth.sourceRelativePath = relative;
    growth.sourceOfTruth = memorySourceMark(relative, chapterTitle, deltaText);
    growth.sourceID = evidenceID;
    growth.excerpt = deltaText;
    const Result<QString> recorded =
        memoryGrowthLedger().recordConfirmedMemoryGrowth(model.vault().projectRoot(), growth);
    // Three outcomes: an error is logged with a prefix, a non-empty message is logged as it is,
    // and an empty one stays silent. The engram is already on disk by then, and a failed audit
    // does not undo it.
    if (!recorded)
        appendEngramAgentLog(model, u"记忆成长审计写入失败："_s + recorded.error().message);
    else if (!recorded.value().isEmpty())
        appendEngramAgentLog(model, recorded.value());
}

void recordPublishedMemoryGrowthAudit(AppModel &model, const QString &title, const QString &operation,
                                      const QString &memoryKey, const QString &memoryClass, const QString &statement,
                                      const QString &evidenceID, const QString &source, const QString &evidenceText,
                                      SkillGrowthEvidenceKind evidenceKind)
{
    PublishedMemoryGrowth growth;
    growth.title = title;
    growth.operation = operation;
    growth.memoryKey = memoryKey;
    growth.memoryClass = memoryClass;
    growth.statement = statement;
    growth.evidenceKind = memoryGrowthEvidenceKind(evidenceKind);
    growth.sourceID = evidenceID;
    // The item's source is handed over as given, not resolved against the vault as a chapter path
    // is.
    growth.sourceRelativePath = source;
    growth.excerpt = evidenceText;
    const Result<QString> recorded =
        memoryGrowthLedger().recordPublishedMemoryGrowth(model.vault().projectRoot(), growth);
    if (!recorded)
        appendEngramAgentLog(model, u"已发布本书记忆成长审计写入失败："_s + recorded.error().message);
    else if (!recorded.value().isEmpty())
        appendEngramAgentLog(model, recorded.value());
}
