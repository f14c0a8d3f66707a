#pragma once

#include <QString>

// A text wrapped whole in one fenced code block: when the text, trimmed,
// opens with a line starting "```" and has more lines, the last of which
// (trimmed of blanks) starts "```", the lines between the two joined by
// "\n"; any other text unchanged.
QString stripOuterCodeFence(const QString &text);
