#pragma once

// What one chat turn takes along: the user's bubble, the transcript of the
// recent conversation and the request snapshot, an immutable copy of all the
// turn may read, taken on the main thread for the prompt built on the pool.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/chat/AIChatScope.h"

class AppModel;
struct AIChatMessage;
struct AIChatRequestSnapshot;
struct ChapterCardRecord;
struct ChapterCollectionRecord;
struct EditorSelectionSnapshot;

// The transcript holds at most this many of the last messages.
inline constexpr qsizetype kAIChatTranscriptMessages = 10;
inline constexpr QStringView kAIChatTranscriptSeparator = u"\n\n---\n\n";

// One message's text for the transcript: trimmed; over 1200 characters (a
// user's) or 900 (the AI's), the first ones, trimmed, and an omission note.
QString clipAIChatTranscriptText(const QString &text, bool isUser);
// "用户：\n…" or "AI：\n…" for each of the last ten messages, oldest first.
QStringList aiChatPriorTranscript(const QList<AIChatMessage> &messages);

// The trimmed text, or its first `limit` characters (trimmed) and "...".
QString aiChatSelectionPreview(const QString &text, qsizetype limit);
// The user's bubble: the trimmed question, and for a selection turn the
// selection's place, size and a preview of at most 1800 characters.
QString aiChatUserMessageText(const QString &question, AIChatScope scope,
                              const std::optional<EditorSelectionSnapshot> &selection);

// "<chapter> · <role> · <path>", the open file's title and path, or "未打开章节",
// then "；后台请求只读取快照，不阻塞编辑器。".
QString aiChatMemoryBridgeStatus(AppModel &model);

// The loaded chapter collections (cards), else those of the vault's store
// file; a missing or damaged file gives none, silently.
QList<ChapterCollectionRecord> aiChatCollectionsSnapshot(AppModel &model);
QList<ChapterCardRecord> aiChatCardsSnapshot(AppModel &model);

AIChatRequestSnapshot makeAIChatRequestSnapshot(AppModel &model, const QString &question, const QString &transcript,
                                                AIChatScope scope,
                                                const std::optional<EditorSelectionSnapshot> &selection,
                                                const QString &supplementalInstruction);
