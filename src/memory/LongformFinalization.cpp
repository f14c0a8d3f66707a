/*
 * Folds the finalized chapters of one volume, or of the whole book, into a single text block and
 * stores it three ways: in a handoff file, then as an episode record, then as an engram record.
 * finalizeLongformMemory drives the run for both scopes; the two entry points at the end only work
 * out the label. The handoff write comes first and its failure ends the run, while a failed
 * episode or engram is only named in the status lines. Both records take their id from a hash of
 * the block, so they must be handed the same string.
 */
#include "memory/LongformFinalization.h"

#include <QFileInfo>
#include <QStringList>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/ChapterMemoryDelta.h"
#include "memory/MemoryEngrams.h"
#include "memory/MemoryKeys.h"
#include "memory/MemoryRecordWriter.h"
#include "typst/TypstBookSource.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Keeps the excerpt lines of the block from standing blank when a chapter has no readable text.
const QString kEmptyExcerpt = u"暂无可读摘录。"_s;
// Both limits count grapheme clusters, not UTF-16 units, and the cut mark comes on top of them.
constexpr qsizetype kBodyExcerptLimit = 420;
constexpr qsizetype kHandoffExcerptLimit = 680;

// What differs between a volume run and a book run.
struct ScopeTexts {
    // This word goes into the record ids, the memory key and the memory class. Changing it would
    // cut new engrams off from earlier ones, which are looked up by that key.
    QString scope;        // "volume", "book"
    QString fileName;     // in 00_大纲与设定
    QString headingWord;  // in the block's title line
    QString emptyStatus;  // no finalized chapter in the scope
    QString event;        // of the episode
};

ScopeTexts scopeTexts(LongformScope scope)
{
    // A third scope would fall through to the book texts here and in the three helpers below, so
    // it needs its own branch in each.
    if (scope == LongformScope::volume)
        return {u"volume"_s, u"卷级交接记录.md"_s, u"卷级"_s, u"当前卷没有已定稿章节"_s, u"volume_finalized"_s};
    return {u"book"_s, u"全书交接记录.md"_s, u"全书"_s, u"全书还没有已定稿章节"_s, u"book_finalized"_s};
}

QString blockHeading(LongformScope scope, const QString &label)
{
    // The label "第一卷" gives "第一卷 定稿交接"; the book heading is fixed and leaves the title out.
    return scope == LongformScope::volume ? label + u" 定稿交接"_s : u"全书定稿交接"_s;
}

QString successStatus(LongformScope scope, const QString &label)
{
    return scope == LongformScope::volume ? u"已生成"_s + label + u"定稿记忆"_s : u"已生成全书定稿记忆"_s;
}

QString indexRefreshReason(LongformScope scope, const QString &label)
{
    return scope == LongformScope::volume ? label + u"定稿记忆"_s : u"全书定稿记忆"_s;
}

void reportRefusal(AppModel &model, const QString &status, const QString &prompt)
{
    model.shell().statusText = status;
    model.manuscript().manuscriptBuildStatus = status;
    model.shell().promptText = prompt;
}

// The first 16 hex digits of the scope, the label and the block, unseparated.
QString recordHash(const ScopeTexts &texts, const QString &label, const QString &block)
{
    // The block carries its own creation time, so a later run over unchanged chapters gets a new
    // hash once that timestamp text differs. The episode and engram of one run share the value
    // because all three inputs are the same.
    return Hashing::sha256Hex(texts.scope + label + block).left(16);
}

QString chapterRefs(AppModel &model, const QList<FinalizedChapterRecord> &chapters, bool handoffs)
{
    // The episode asks for body paths and the engram for handoff paths; the order of the chapter
    // list is kept.
    QStringList lines;
    for (const FinalizedChapterRecord &chapter : chapters)
        lines.append(u"- "_s + chapter.displayTitle + u'：' +
                     model.vault().vaultRelativePath(handoffs ? chapter.handoffURL : chapter.bodyURL));
    return lines.join(u'\n');
}

} // namespace

QString longformExcerpt(const QString &text, qsizetype limit)
{
    // Markup goes first, so a text that leaves nothing after conversion counts as empty and the
    // limit is spent on readable characters.
    const QString prose = TextUnits::trimmed(typstSourceToMarkdownText(text, false));
    if (prose.isEmpty())
        return kEmptyExcerpt;
    // Under the body limit a text of exactly 420 characters comes back whole; one of 421 is cut to
    // 420 and gets the mark.
    if (TextUnits::graphemeCount(prose) <= limit)
        return prose;
    return TextUnits::graphemePrefix(prose, limit) + u"\n[已截断]"_s;
}

QString longformExcerptBlock(AppModel &model, const FinalizedChapterRecord &chapter)
{
    const VaultTopic &vault = model.vault();
    // The empty entries become blank lines once joined, which sets the path lines apart from the
    // two excerpts.
    return QStringList{
        u"## "_s + chapter.displayTitle,
        QString(),
        u"来源："_s + vault.vaultRelativePath(chapter.bodyURL),
        u"交接："_s + vault.vaultRelativePath(chapter.handoffURL),
        QString(),
        u"定稿正文摘录："_s,
        longformExcerpt(chapter.bodyText, kBodyExcerptLimit),
        QString(),
        u"交接摘录："_s,
        longformExcerpt(chapter.handoffText, kHandoffExcerptLimit),
    }
        .join(u'\n');
}

QString longformHandoffBlock(AppModel &model, LongformScope scope, const QString &label,
                             const QList<FinalizedChapterRecord> &chapters)
{
    const ScopeTexts texts = scopeTexts(scope);
    QStringList evidence;
    // With chapters 1 and 2 the list reads "1:" and the first handoff path, "|", then "2:" and the
    // second. Only numbers, paths and their order count, so editing a chapter's text leaves this
    // ID as it was. It is not the recordHash value that the episode and engram store in their own
    // evidence_id field.
    for (const FinalizedChapterRecord &chapter : chapters)
        evidence.append(QString::number(chapter.number) + u':' + chapter.handoffURL);
    const QString evidenceID = Hashing::sha256Hex(texts.scope + label + evidence.join(u'|')).left(16);
    const QString count = QString::number(chapters.size());

    // The timestamp written here is part of what recordHash later sees. The delta lines that end
    // in a colon hold no value, as nothing in this run derives one.
    QStringList lines{
        u"---"_s,
        joinRecordLines({
            yamlQuotedField(u"norvelle_kind"_s, u"longform_handoff"_s),
            yamlBareField(u"schema_version"_s, u"1"_s),
            yamlQuotedField(u"scope"_s, u"project"_s),
            yamlQuotedField(u"unit_scope"_s, texts.scope),
            yamlQuotedField(u"status"_s, u"confirmed"_s),
            yamlQuotedField(u"label"_s, label),
            yamlBareField(u"chapter_count"_s, count),
            yamlQuotedField(u"evidence_id"_s, evidenceID),
            yamlQuotedField(u"created_at"_s, displayTimestampNow()),
        }),
        u"---"_s,
        QString(),
        u"# "_s + label + u' ' + texts.headingWord + u"定稿交接"_s,
        QString(),
        u"Memory Delta"_s,
        QString(),
        u"- 范围："_s + label,
        u"- 证据 ID："_s + evidenceID,
        u"- 证据权重：1.00（人工确认的定稿章节聚合）"_s,
        u"- 已确认 canon：见下方已定稿章节交接摘录。"_s,
        u"- 已变更 canon："_s,
        u"- 人物状态："_s,
        u"- 关系状态："_s,
        u"- 后续钩子："_s,
        u"- 后续约束："_s,
        u"- 明确排除项："_s,
        QString(),
        u"## 已定稿章节"_s,
        QString(),
    };
    for (const FinalizedChapterRecord &chapter : chapters)
        lines.append(u"- "_s + chapter.displayTitle + u'：' + model.vault().vaultRelativePath(chapter.bodyURL) +
                     u" / "_s + model.vault().vaultRelativePath(chapter.handoffURL));
    lines << QString() << u"## 聚合摘录"_s << QString();
    QStringList excerpts;
    // Excerpts are joined with one blank line between them, and the block ends without adding a
    // line break of its own.
    for (const FinalizedChapterRecord &chapter : chapters)
        excerpts.append(longformExcerptBlock(model, chapter));
    lines.append(excerpts.join(u"\n\n"_s));
    return lines.join(u'\n');
}

bool recordLongformEpisode(AppModel &model, LongformScope scope, const QString &label,
                           const QList<FinalizedChapterRecord> &chapters, const QString &block)
{
    const ScopeTexts texts = scopeTexts(scope);
    const QString hash = recordHash(texts, label, block);
    // A volume run gives "episode-volume-" and the 16 digits. The same id stands in the record and
    // goes to the append, so the two must agree.
    const QString id = u"episode-"_s + texts.scope + u'-' + hash;
    const QString count = QString::number(chapters.size());
    const QString record = joinRecordLines({
        yamlQuotedField(u"norvelle_kind"_s, u"memory_episode"_s),
        yamlBareField(u"schema_version"_s, u"1"_s),
        yamlQuotedField(u"id"_s, id),
        yamlQuotedField(u"event"_s, texts.event),
        yamlQuotedField(u"scope"_s, u"project"_s),
        yamlQuotedField(u"status"_s, u"confirmed"_s),
        yamlQuotedField(u"label"_s, label),
        yamlBareField(u"chapter_count"_s, count),
        yamlQuotedField(u"evidence_id"_s, hash),
        yamlQuotedField(u"created_at"_s, displayTimestampNow()),
        yamlBlockField(u"chapter_refs"_s, chapterRefs(model, chapters, false)),
        yamlBlockField(u"summary"_s, label + u" 已聚合 "_s + count + u" 个已定稿章节。"_s),
    });
    const QString file = ProjectVaultPaths(model.vault().projectRoot()).memoryEpisodesFile();
    // The failure is reported here, so the caller needs only the false to name the episode in its
    // status.
    if (Status appended = appendMemoryRecord(record, model.vault().projectRoot(), file, id); !appended) {
        reportMemoryRecordWriteFailure(model, u"卷 / 全书定稿 episode 写入失败："_s, u"卷 / 全书定稿 episode 写入失败"_s,
                                       std::nullopt, label, appended.error(), block);
        return false;
    }
    return true;
}

bool recordLongformEngram(AppModel &model, LongformScope scope, const QString &label,
                          const QList<FinalizedChapterRecord> &chapters, const QString &block)
{
    const ScopeTexts texts = scopeTexts(scope);
    const QString root = model.vault().projectRoot();
    const QString hash = recordHash(texts, label, block);
    const QString id = u"engram-"_s + texts.scope + u'-' + hash;
    // The key depends on scope and label alone, not on the block, which is how a later run finds
    // the engrams of an earlier one.
    const QString key = makeMemoryKey(u"longform_"_s + texts.scope, label);
    // Read before the append: asked afterwards, the list could hold the new record's own id.
    const QStringList superseded = activeEngramIDs(root, key);
    // No active engram under the key gives INSERT with an empty list; one left by an earlier run
    // gives UPDATE, with its id under supersedes.
    const QString operation = superseded.isEmpty() ? u"INSERT"_s : u"UPDATE"_s;
    const QString memoryClass = u"project_"_s + texts.scope;
    const QString count = QString::number(chapters.size());
    const QString statement = label + u" 已完成"_s + texts.headingWord + u"定稿聚合，证据来自 "_s + count +
                              u" 个已确认章节交接记录。"_s;
    const QString record = joinRecordLines({
        yamlQuotedField(u"norvelle_kind"_s, u"memory_engram"_s),
        yamlBareField(u"schema_version"_s, u"1"_s),
        yamlQuotedField(u"id"_s, id),
        yamlQuotedField(u"status"_s, u"confirmed"_s),
        yamlBareField(u"operation"_s, operation),
        yamlQuotedField(u"memory_key"_s, key),
        yamlBlockField(u"supersedes"_s, yamlListText(superseded)),
        yamlQuotedField(u"memory_class"_s, memoryClass),
        yamlQuotedField(u"scope"_s, u"project"_s),
        yamlQuotedField(u"label"_s, label),
        yamlBareField(u"chapter_count"_s, count),
        yamlQuotedField(u"evidence_id"_s, hash),
        yamlQuotedField(u"created_at"_s, displayTimestampNow()),
        yamlBlockField(u"statement"_s, statement),
        yamlBlockField(u"chapter_refs"_s, chapterRefs(model, chapters, true)),
    });
    const QString file = ProjectVaultPaths(root).memoryEngramsFile();
    // Returns before the audit entry, so growth is logged only for an engram whose append
    // succeeded.
    if (Status appended = appendMemoryRecord(record, model.vault().projectRoot(), file, id); !appended) {
        reportMemoryRecordWriteFailure(model, u"卷 / 全书定稿 engram 写入失败："_s, u"卷 / 全书定稿 engram 写入失败"_s,
                                       std::nullopt, label, appended.error(), block);
        return false;
    }
    // constFirst needs a list that is not empty. finalizeLongformMemory never passes an empty one,
    // but this function can be called on its own, and then the project root stands as the source.
    const QString source = chapters.isEmpty() ? root : chapters.constFirst().handoffURL;
    recordProjectMemoryGrowthAudit(model, label, source, block, hash, operation, key, memoryClass, statement);
    return true;
}

void finalizeLongformMemory(AppModel &model, LongformScope scope, const QString &label)
{
    const ScopeTexts texts = scopeTexts(scope);
    QList<FinalizedChapterRecord> chapters = finalizedChapterRecords(model);
    // The comparison is exact, so the label must be spelled as in the chapter records. A book run
    // keeps the whole list and uses the label only as a title.
    if (scope == LongformScope::volume)
        chapters.removeIf([&label](const FinalizedChapterRecord &chapter) { return chapter.volume != label; });
    // Checked before anything is written, so a refused run adds neither a handoff nor a record.
    if (chapters.isEmpty()) {
        reportRefusal(model, texts.emptyStatus,
                      u"卷 / 全书定稿只聚合已经确认定稿的章节。请先逐章点“确认定稿”。"_s);
        return;
    }
    const QString handoff = model.vault().projectRoot() + u"/00_大纲与设定/"_s + texts.fileName;
    // Built once and reused for the file and both records. Building it again could pick up a new
    // timestamp, and the ids would no longer match the text in the handoff file.
    const QString block = longformHandoffBlock(model, scope, label, chapters);
    // Stopping here keeps the memory files free of records for a block that was not stored.
    if (Status written = writeChapterHandoff(model, block, handoff, blockHeading(scope, label)); !written) {
        model.shell().statusText = u"卷 / 全书定稿记忆失败"_s;
        model.manuscript().manuscriptBuildStatus = u"卷 / 全书定稿记忆失败："_s + written.error().message;
        model.shell().promptText = written.error().message;
        return;
    }
    QStringList unfinished;
    // Both appends are tried whatever the first one gives, and neither failure undoes the handoff
    // already written.
    if (!recordLongformEpisode(model, scope, label, chapters, block))
        unfinished.append(u"episode"_s);
    if (!recordLongformEngram(model, scope, label, chapters, block))
        unfinished.append(u"engram"_s);

    // Runs even when a record is missing, because the handoff file has been written by now; the
    // tree is refreshed before that file is opened.
    model.vault().refreshFileTree();
    model.intelligence().refreshProjectIntelligenceInBackground(true);
    model.intelligence().refreshProjectSemanticIndexInBackground(indexRefreshReason(scope, label));
    model.manuscript().refreshManuscriptBuildPreview(true, false);
    model.editor().openFile(handoff);

    // A record that was not written leaves the headline, and both lines say which.
    const QString suffix = unfinished.isEmpty() ? QString() : u"；未完成："_s + unfinished.join(u'、');
    const QString status = successStatus(scope, label);
    // If both records failed, the suffix reads "；未完成：episode、engram"; after a full run it is
    // empty.
    model.shell().statusText = status + suffix;
    model.manuscript().manuscriptBuildStatus =
        status + u"；项目索引与成稿预览后台刷新中："_s + texts.fileName + suffix;
}

void finalizeCurrentVolumeMemory(AppModel &model)
{
    const QString chapter = currentChapterTargetURL(model);
    // An empty path is never looked up. It turns into the same nullopt as an unknown volume, so
    // one refusal covers both.
    const std::optional<QString> volume = chapter.isEmpty() ? std::nullopt : resolvedVolumeName(model, chapter);
    if (!volume) {
        reportRefusal(model, u"当前章节没有明确卷信息"_s,
                      u"请先打开某一卷目录下的章节，或在主纲要卷章表里填写“卷”。"_s);
        return;
    }
    finalizeLongformMemory(model, LongformScope::volume, *volume);
}

void finalizeWholeBookMemory(AppModel &model)
{
    QString title = model.vault().projectMetadata().projectName;
    // The folder name stands in for a missing project name. The title feeds the memory key, so
    // after a rename the next run looks for earlier engrams under the new title.
    if (title.isEmpty())
        title = QFileInfo(model.vault().projectRoot()).fileName();
    finalizeLongformMemory(model, LongformScope::book, title);
}
