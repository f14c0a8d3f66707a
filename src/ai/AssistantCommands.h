#pragma once

class AppModel;

// Commands other views hand to the assistant.
enum class AssistantCommand {
    // The chapter bar's "本章下一步": agent mode, the current chapter, the
    // takeover panel; the read-only judging question only into an empty input.
    chapterNextStep,
};

void performAssistantCommand(AppModel &model, AssistantCommand command);

// Hands the assistant's input to the supervisor. Until the supervisor's
// routing is built, an input that asks to fill in a chapter outline goes to
// the chapter outline action (which starts the outline completion), one that
// asks for a chapter's prose ("生成当前章正文候选", "写第12章", "写下一章")
// to the draft generation; any other is refused without AI, and otherwise
// stays in the input unsent with a line that says so; it never reports a run.
void runAISupervisor(AppModel &model);
