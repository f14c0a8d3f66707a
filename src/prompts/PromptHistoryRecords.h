#pragma once

#include <QString>

// One AI run of .norvelle/prompt_history.jsonl; its full form (usage summary
// included) is completed with the prompt history records.
struct PromptHistoryEntry {
    QString id;
    QString date;
    QString filePath;
    QString status;
    friend bool operator==(const PromptHistoryEntry &, const PromptHistoryEntry &) = default;
};
