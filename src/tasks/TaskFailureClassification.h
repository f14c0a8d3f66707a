#pragma once

#include <QString>

#include "tasks/TaskRecords.h"

// What kind of failure a task's error message describes, and where the
// writer should look first. Read on the text as the operation reported it
// (before it is masked for storage); pure, callable anywhere.
struct TaskFailureClassification {
    NORVELLETaskFailureCategory category = NORVELLETaskFailureCategory::unknown;
    QString hint;

    friend bool operator==(const TaskFailureClassification &, const TaskFailureClassification &) = default;
};

// The one-sentence advice belonging to a category.
QString taskFailureHint(NORVELLETaskFailureCategory category);

// Keyword groups tested in a fixed order on the lower-cased message; the
// first keyword found decides, so a message naming several causes takes the
// earliest group (a 429 counts as auth, a timeout beside it as network).
TaskFailureClassification classifyTaskFailure(const QString &message);
