#pragma once

// "AI 加速当前文件": the AI writes the next content of the open file. The
// prompt follows the file's role and the state of its text (an outline for
// an outline file, a first draft for an empty or placeholder chapter body, a
// rewrite for a body with text, the Memory Delta template for a handoff
// record, a generic next-step prompt otherwise); the prompt box's generate
// command then makes a pending proposal for the file. Nothing is written here.

#include <functional>
#include <optional>

#include <QString>

class AppModel;

enum class CurrentFileProposalKind { instruction, chapterOutline, memoryDelta, chapterDraft, revision, generic };

// The editor text (trimmed) counts as missing: empty, or the placeholder
// sentence in fewer than 260 characters.
bool isShortCurrentFileText(const QString &trimmedText);
// The file's role label; empty without a file or a label.
QString optionalFileRoleLabel(const AppModel &model, const QString &url);
// Which prompt the open file gets; an instruction blank after trimming counts as none.
CurrentFileProposalKind currentFileProposalKind(const AppModel &model, const std::optional<QString> &instruction);
// The prompt of that kind.
QString currentFileProposalPrompt(const AppModel &model, const std::optional<QString> &instruction);
// Without an open file: says there is no target and touches nothing. Else
// the prompt box gets the prompt and the proposal is generated from it;
// `started` runs once its model request has started.
void generateCurrentFileProposal(AppModel &model, const std::optional<QString> &instruction = std::nullopt,
                                 const std::function<void()> &started = {});
