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
// routing is built it refuses without AI, and otherwise says that the
// request stayed in the input unsent; it never reports a run.
void runAISupervisor(AppModel &model);
