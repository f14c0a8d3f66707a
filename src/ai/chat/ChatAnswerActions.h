#pragma once

#include <QString>

// The prose of a chat answer: the first non-empty fenced block (a
// "```markdown" block first, then "```md", then any fence; the whole fence
// line is dropped, info string included), else everything from the first
// "# 第N章" heading line, else the trimmed answer.
QString chatAnswerChapterBody(const QString &answer);
