#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "ai/context/AIContextRecallServices.h"
#include "chapters/ChapterRecords.h"
#include "memory/MemoryBridge.h"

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
// The prompt's memory sections are made on the pool; the run starts when
// they are back (nothing starts when another vault opened meanwhile). True
// when the request got past its refusals and its prompt is being made.
bool requestChapterMemoryDelta(AppModel &model);

// What the prompt needs of the application, taken on the main thread: the
// sections up to the Story Bible and from the chapter's research on, and the
// memory snapshot the bridge, the recalled memory and the memory skills are
// made of.
struct MemoryDeltaPromptInputs {
    QString leading;  // the gate, the research boundary, the chapter, the task, the files, the Story Bible
    QString trailing; // the chapter's research and the output rules
    QString instruction;
    QString body;    // absolute
    QString handoff; // absolute
    MemoryContextSnapshot memory;
    AIContextRecallServices recall;
};
MemoryDeltaPromptInputs memoryDeltaPromptInputs(AppModel &model, const QString &instruction, const QString &bodyURL,
                                                const QString &handoffURL);
// The prompt: the gate, the research boundary, the chapter, the task, the
// chapter's files, the Story Bible, the memory bridge, the recalled memory,
// the memory skills, the chapter's research and the output rules. A function
// of the inputs (the pool's part: recall, the hierarchy, the growth audit).
QString memoryDeltaPrompt(const MemoryDeltaPromptInputs &inputs);
// Both steps at once, on the main thread.
QString memoryDeltaPrompt(AppModel &model, const QString &instruction, const QString &bodyURL,
                          const QString &handoffURL);
QString memoryDeltaChapterHeader(AppModel &model, const std::optional<CurrentChapterContext> &context,
                                 const QString &bodyURL, const QString &handoffURL);
// "### <vault path>\n<text>" for each existing file, each path once, in the
// order given; a text past 9000 characters is cut there ("\n\n[已截断]").
QStringList memoryDeltaFileBlocks(AppModel &model, const QStringList &urls);
