#pragma once

#include <optional>

#include <QString>

#include "app/AppError.h"

class AppModel;

// "确认定稿": the writer's declaration that a chapter's text is final, the
// gate in front of memory extraction.

// A chapter file's stem: its base name without extension, less the first of
// "_交接记录", "_细纲", "_正文", "_候选版" it ends with.
QString chapterStem(const QString &chapterURL);
// The chapter's handoff file (it need not exist): the current chapter's when
// its stem matches, else an existing companion, else stem + "_交接记录.md".
QString chapterHandoffURL(const AppModel &model, const QString &chapterURL);
// The same with the current chapter's handoff given (empty: none); any thread.
QString chapterHandoffURL(const QString &currentHandoffURL, const QString &chapterURL);
// The confirmed handoff block of a chapter; its canon line quotes the
// chapter's excerpt (the editor's text while the chapter is open).
QString chapterFinalizationHandoffBlock(AppModel &model, const QString &chapterURL);
// The book-wide handoff file in 00_大纲与设定 (it need not exist).
QString globalHandoffURL(const AppModel &model);
// The six status lines of a book-wide entry for `block` (a finalization
// block or a confirmed Memory Delta): its bullet sections where it has them
// (several lines kept), else the fixed defaults.
QString globalHandoffStatusBlock(const AppModel &model, const QString &chapterURL, const QString &block);
// The current chapter's handoff file when it exists, reads as UTF-8 and
// records a manual finalization; empty otherwise.
QString confirmedChapterHandoffURL(const AppModel &model);

// Appends `block` under a dated heading ("## yyyy-MM-dd HH:mm · heading") to
// an existing handoff file, kept first as a pre-write backup, or writes it
// as the new file's whole text. The folder is not created. The file is
// reached through VaultFiles: a handoff linked out of the vault is refused
// ("… 不在当前 Vault 内") before anything is read or written.
Status writeChapterHandoff(AppModel &model, const QString &block, const QString &handoffURL, const QString &heading);
// The same under the given stamp, written once: a file that holds the block
// under that heading already (any stamp), or begins with it, is left alone.
Status writeChapterHandoffOnce(AppModel &model, const QString &block, const QString &handoffURL, const QString &heading,
                               const QString &stamp);
// Appends the chapter's entry to the book-wide handoff file. A failure is
// reported ("全局交接记录写入失败" in the status line, the reason in the agent
// log) and never passed on; false then. A file that is not UTF-8 is refused
// and keeps its bytes; so is one linked out of the vault.
bool appendGlobalHandoff(AppModel &model, const QString &chapterURL, const QString &block);
// The same under the given stamp, once: a file that holds the chapter's
// entry with the same status lines already (any stamp) is left alone.
bool appendGlobalHandoffOnce(AppModel &model, const QString &chapterURL, const QString &block, const QString &stamp);

// What the confirmation itself wrote, before the refresh that follows it.
struct ChapterFinalizationRecord {
    QString chapterURL;
    bool bookEntryWritten = false;
};

// The confirmation's own writes: snapshots the target chapter, appends the
// confirmed block to its handoff file (heading "定稿交接") and an entry to the
// book-wide handoff file, records the chapter in the Story Bible timeline and
// as a memory episode. None, with "没有打开文件", "章节文件无法读取，未定稿" or
// "交接记录写入失败" (the reason in the prompt box), when nothing was confirmed.
std::optional<ChapterFinalizationRecord> recordChapterFinalization(AppModel &model);
// What follows the writes: the refresh after finalization, the chapter
// context read again, and the status line (a failed book-wide entry keeps
// its line over the refresh's).
void finishChapterFinalization(AppModel &model, const ChapterFinalizationRecord &record);
// "确认定稿": both of the above; false when nothing was confirmed.
bool confirmChapterFinalization(AppModel &model);
