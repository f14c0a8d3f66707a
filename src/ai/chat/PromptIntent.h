#pragma once

#include <QString>

// What a typed prompt asks for, judged locally before any model call, so a
// question that only wants advice never turns into a write and a request
// for chapter prose takes the chapter-draft road. Pure; any thread.

// The prompt asks what to do next and wants only a judgement, not a write.
bool isReadOnlyNextStepQuestion(const QString &prompt);
// The prompt asks for chapter prose (a chapter draft candidate).
bool classifyPromptIntent(const QString &prompt);
