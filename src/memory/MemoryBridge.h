#pragma once

// The current-chapter memory bridge: the block that ties the book's memory to
// the chapter in focus ("### 当前章记忆桥"), the two recall queries, the
// chapter's memory card and status, and the chapter's hierarchical memory and
// memory-skill sections.
//
// The main thread takes a `MemoryContextSnapshot` of what the bridge reads of
// the application (a few copies, no file read); everything else is a function
// of the snapshot, callable on the pool: the card reads the outline, draft and
// handoff, recall and the hierarchy read the vault. Nothing here writes.

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/context/AIContextRecallServices.h"
#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterRecords.h"
#include "settings/NovelSettingRecords.h"

class AppModel;
class QObject;

// What the bridge and the trust summaries read of the application.
struct MemoryContextSnapshot {
    QString projectRoot;
    std::optional<CurrentChapterContext> chapter;
    QString openFile;         // absolute path; empty: none
    QString openFileTitle;    // its chapter display title
    QString openFileRelative; // its vault-relative path
    // The text the writer sees in the open file: the rich-text editor's plain
    // text (pictures as placeholders) for a file without a preview renderer,
    // else the live editor text.
    QString editorText;
    ChapterSpec chapterSpec; // always present; chapter 1 with nothing open
    QList<ChapterIndexEntry> chapterIndex;
    NovelSettingsStore novelSettings;
    QList<NovelSettingItem> relatedSettings; // matching the current chapter, sorted
    bool reviewPending = false;
    QString reviewSourceAction;
    QList<ChapterCommitRecord> chapterCommits;
    // The chapter cards' memory status resolver made for the bridge's card
    // (ChaptersTopic::chapterCardProjectionInputs); none in a snapshot made
    // without the application, which judges from its own commits, the card's
    // handoff and the memory files.
    std::optional<ChapterMemoryStatusResolver> memoryStatusResolver;
    QString composerText;
    QString lastUserMessage; // the text of the last chat message of the writer
    QString now;             // "yyyy-MM-dd HH:mm"

    friend bool operator==(const MemoryContextSnapshot &, const MemoryContextSnapshot &) = default;
};

// Main thread; reads no file but the chapter commits (kept by stamp).
MemoryContextSnapshot memoryContextSnapshot(AppModel &model);
// The snapshot a background request can make of what it holds: the vault,
// the chapter, the open file (vault-relative), the editor text, the index and
// the settings; the chapter spec is the chapter's number and title.
MemoryContextSnapshot memoryContextSnapshot(const QString &projectRoot,
                                            const std::optional<CurrentChapterContext> &chapter,
                                            const QString &openRelativePath, const QString &editorText,
                                            const QList<ChapterIndexEntry> &chapterIndex,
                                            const NovelSettingsStore &novelSettings);

// The terms by which a chapter is named in the Story Bible and the research
// cards: its display label, its label, its relative path and "第N章" when it
// has a number; trimmed, blanks dropped, repeats kept.
QStringList currentChapterMatchTerms(const CurrentChapterContext &chapter);

// The settings of the Story Bible that name the chapter by one of its match
// terms, latest updatedAt first (natural order; equal stamps keep store
// order); none without a chapter.
QList<NovelSettingItem> currentChapterRelatedNovelSettings(const std::optional<CurrentChapterContext> &chapter,
                                                           const NovelSettingsStore &settings);

// The chapter's card, assembled on each call and never stored.
struct ChapterMemoryCard {
    QString id; // the primary file's standardized path
    QString title;
    QString summary;
    QString relativePath;
    QString primaryURL;
    QString draftURL;
    QString outlineURL; // empty: none
    QString handoffURL; // empty: none
    qsizetype wordCount = 0;
    QString status;
    QString updatedAt;
    std::optional<qint64> chapterNumber;
    bool hasDraft = false;
    bool hasOutline = false;
    bool hasHandoff = false;
    QString pov;
    QString coreEvent;
    QString theme;
    QString foreshadowing;
    QString aiReviewState;

    friend bool operator==(const ChapterMemoryCard &, const ChapterMemoryCard &) = default;
};

QString currentChapterRecallQuery(const MemoryContextSnapshot &snapshot);
// The recall query widened by `focus`, the chapter spec, the card and the
// last 1,200 characters of the editor text.
QString memoryRecallQuery(const MemoryContextSnapshot &snapshot, const QString &focus);
std::optional<ChapterMemoryCard> currentChapterMemoryCard(const MemoryContextSnapshot &snapshot);

// The card as the chapter cards' memory status reads it.
ContainerCard containerCardOfMemoryCard(const ChapterMemoryCard &card);
// The memory status of the bridge's chapter card, as the chapter cards
// decide it (ChapterMemoryStatusResolver::status): by the snapshot's
// resolver, else by one made of the snapshot's commits, the card's own
// handoff and the memory files' text.
ChapterMemoryStatus currentChapterMemoryStatus(const MemoryContextSnapshot &snapshot, const ChapterMemoryCard &card);

QString currentChapterMemoryBridgeText(const MemoryContextSnapshot &snapshot, const QString &focus, int limit,
                                       const AIContextRecallServices &services = builtInContextRecallServices());
// The bridge of what the application shows now, for a caller on the main
// thread: the snapshot is taken here, the text made on the pool and handed to
// `then` on the main thread unless `context` is gone (the caller sees to a
// vault that changed meanwhile).
void makeCurrentChapterMemoryBridge(AppModel &model, QObject *context, const QString &focus, int limit,
                                    std::function<void(const QString &bridge)> then);
QString
currentChapterHierarchicalMemorySection(const MemoryContextSnapshot &snapshot, int limit,
                                        const AIContextRecallServices &services = builtInContextRecallServices());
// "### Memory Skill Controller" for the chapter file and its handoff (absolute
// paths, empty: none).
QString chapterMemorySkillSection(const MemoryContextSnapshot &snapshot, const QString &chapterFile,
                                  const QString &handoffFile, int limit);

// The fixed end of the bridge, beginning with two line breaks.
QString memoryBridgeWriteBoundary();

// The nine texts of a setting joined with one space, empty ones included.
QString relatedSettingLine(const NovelSettingItem &item);
// The first non-empty line that is no heading and no fence, else the
// fallback; 180 characters at most.
QString chapterSummaryLine(const QString &text, const QString &fallback);
// The value after the first label a line holds (labels in list order), cut to
// 80 characters; "未标注" when none.
QString outlineLabelledValue(const QString &outline, const QStringList &labels);
