#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "chapters/ChapterRecords.h"

class AppModel;

// The chapter that finalization and the memory steps act on: the current
// chapter's draft when it exists, else the file the chapter context came
// from, else the open file; empty when none.
QString currentChapterTargetURL(const AppModel &model);

// "AI 抽取本书记忆" for the open chapter. Refused without a chapter ("没有打开
// 章节"), before the chapter is finalized ("请先确认定稿"), and without AI
// (admission and the preflight say why); the prompt box holds the
// memory-delta template in every case. Otherwise one model call of purpose
// `memoryDelta` (task "记忆增量", retry "memoryDelta") as the foreground run:
// - answered: the answer becomes the pending review "记忆增量" of the
//   handoff file, its baseline the hash of the handoff as it reads then;
// - failed (an error, a time-out): the local fallback draft becomes the
//   review "记忆增量（本地兜底）", the reason goes to the prompt box;
// - stopped: nothing is proposed and no history entry is left;
// - replaced by another run, or its vault closed: it touches nothing of its
//   successor's (no status line, no review).
// Nothing reaches the book's memory before the review is accepted.
void requestChapterMemoryDelta(AppModel &model);

// The prompt: the gate, the research boundary, the chapter, the task, the
// chapter's files, the Story Bible, the memory bridge, the recalled memory,
// the memory skills, the chapter's research and the output rules.
QString memoryDeltaPrompt(AppModel &model, const QString &instruction, const QString &bodyURL,
                          const QString &handoffURL);
QString memoryDeltaChapterHeader(AppModel &model, const std::optional<CurrentChapterContext> &context,
                                 const QString &bodyURL, const QString &handoffURL);
// "### <vault path>\n<text>" for each existing file, each path once, in the
// order given; a text past 9000 characters is cut there ("\n\n[已截断]").
QStringList memoryDeltaFileBlocks(AppModel &model, const QStringList &urls);
// "### Memory Skill Controller" with at most `limit` skills for the chapter.
QString memorySkillControllerBlock(AppModel &model, const QString &bodyURL, const QString &handoffURL, int limit);
