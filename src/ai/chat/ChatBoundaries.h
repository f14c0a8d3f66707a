#pragma once

// What the next chat turn reads and where its output may go, as the short
// lines the assistant, the right-panel header and the review show. The lines
// themselves are ChatTopic's (ChatBoundaries.cpp); these are their pure parts.

#include <QString>
#include <QStringView>

// Whether a text asks for a plain answer that reads nothing: a no-context
// phrase ("不读正文", "don't read", …), or "只回答" / "仅回答" / "直接回答"
// naming none of the target words ("这章", "选区", "file", …). Trimmed and
// lower-cased first.
bool asksForChatOnlyAnswer(const QString &text);

// A read or write line inside the boundary line: trimmed, without its leading
// `label` ("读取：", "写入："); 57 characters or more become "..." and the last 54.
QString compactBoundaryLine(const QString &line, QStringView label);

// A file label of the read and write lines: over 42 characters, "..." and its last 40.
QString shortenedBoundaryLabel(const QString &label);
