#pragma once

// Handing the writer's selection in an editor or a preview to the assistant.
// The selection is the one the editor views last reported to the session
// (saved or not yet). Main thread.

#include <optional>
#include <utility>

#include <QList>

#include <QString>

#include "ai/chat/AIChatScope.h"
#include "editor/EditorRecords.h"

class AppModel;

// The recorded selection of the open document frozen with its lines, the
// text around it and the document's hash; none without a selection, for a
// blank one and for a range outside the text or splitting a character.
// Offsets count in the document text the writer sees (a rich-text picture
// is its "[图片：…]" line), whatever the view counts in.
std::optional<EditorSelectionSnapshot> currentEditorSelectionSnapshot(AppModel &model);
// Whether currentEditorSelectionSnapshot would give a snapshot, without
// taking one (no copy of the document, no hash, no context cuts): for the
// lines and labels that only need to know whether a selection is there.
bool hasEditorSelection(AppModel &model);
// "01_正文卷/第3章.md:L3-L5 · 选中 12 字", or "当前没有可用选区".
QString currentSelectionLabel(AppModel &model);
// Writes an accepted candidate in place of the snapshot's selection: where
// it still stands, else where its text stands once with the same text
// around it; never a guess. A pre-write snapshot comes first. False, with
// the reason in the review and chat status lines and nothing written, otherwise.
bool replaceSelectionWithCandidate(AppModel &model, const EditorSelectionSnapshot &snapshot,
                                   const QString &candidate, const QString &backupLabel);
// What an accepted candidate writes in place of the selection: the trimmed
// candidate between the white space and line breaks the selection had at its
// ends. The candidate's own edge blanks are the model's, never written; a
// paragraph selected with its line breaks stays a paragraph. Empty for a
// blank candidate.
QString selectionReplacementText(const QString &selectedText, const QString &candidate);

// 1-based line of a UTF-16 offset: line feeds only start lines.
int lineNumberAtUTF16Offset(const QString &text, qsizetype offset);
// Start line and end line of a UTF-16 range (a range ending with a line feed
// ends on that line).
std::pair<int, int> selectionLineRange(const QString &text, qsizetype location, qsizetype length);
// Up to two [start, end) ranges where `needle` stands with white space and
// line breaks ignored on both sides; a range starts on a non-white character
// and takes in the white space after its last one. Ranges may overlap.
QList<std::pair<qsizetype, qsizetype>> whitespaceInsensitiveMatches(const QString &needle, const QString &text);
// Up to two non-overlapping places of `needle` ([start, end)).
QList<std::pair<qsizetype, qsizetype>> plainMatches(const QString &needle, const QString &text);

// The question of "向 AI 提问" on a selection, in every editor and preview.
void askAboutSelectionInAIChat(AppModel &model);
// Points the chat at the selection and prepares its input; sends nothing.
void sendSelectionToAIChat(AppModel &model, const std::optional<QString> &question = std::nullopt);
// Rewrites the selection into a proposal for review: one model call, whose
// answer becomes a selection proposal; nothing in the document changes.
void aiRewriteCurrentSelection(AppModel &model);
// The user prompt of the selection rewrite.
QString selectionRewritePrompt(AppModel &model, const EditorSelectionSnapshot &snapshot, const QString &instruction);
// Finds text copied from a rendered view in the open document; exactly one
// place becomes the editor selection (true). Otherwise the chat status says
// why (several places, none) and false.
bool locateExternalSelection(AppModel &model, const QString &text, const QString &sourceLabel);

// Whether the composer may take `request`: yes when it is blank or holds the
// request already, else the writer is asked `question` with "替换" / "取消"
// (Esc or a closed alert keeps the composer).
bool mayReplaceComposerInput(AppModel &model, const QString &request, const QString &question);

// The assistant's chat input prefilled: the trimmed prompt (the untrimmed one
// when trimming leaves nothing) and the trimmed extra instruction; a given
// scope becomes the chat's scope, a given status the status line. Sends nothing.
void prefillAIChat(AppModel &model, const QString &prompt, const QString &instruction,
                   std::optional<AIChatScope> scope = std::nullopt, const std::optional<QString> &status = std::nullopt);
// A request the composer sent has been taken by the step it asked for: the
// composer and its extra instruction are emptied while the composer still
// holds `request` (trimmed, not empty); text typed since stays.
void takeAIChatRequest(AppModel &model, const QString &request);
