#pragma once

// The relationship graph and the timeline as plain-text drafts of the Story
// Bible: one line per relationship item ("人物A -- 关系类型 --> 人物B") and
// one per timeline item ("章节/时间 | 事件标题 | 摘要"), under a heading and
// a format line, in the Story Bible order. Reading a draft back gives its
// valid lines; matching them to the items is what a write-back does. Pure.

#include <QList>
#include <QString>

#include "settings/NovelSettingRecords.h"

inline constexpr QStringView kRelationshipDraftHeader = u"# 人物关系图（可编辑）\n\n每行格式：人物A -- 关系类型 --> 人物B\n\n";
inline constexpr QStringView kTimelineDraftHeader = u"# 时间线（可编辑）\n\n每行格式：章节/时间 | 事件标题 | 摘要\n\n";

// from + " -- " + type + " --> " + to, each trimmed; blanks shown as
// "未命名A", "关系" and "未命名B".
QString relationshipDraftLine(const NovelSettingItem &item);
// chapter + " | " + title + " | " + text: startChapter ("未标记章节" when
// empty), title ("未命名事件"), summary or else subtitle.
QString timelineDraftLine(const NovelSettingItem &item);

// The header and one line per item of the kind, in the Story Bible order.
QString relationshipGraphDraftText(const QList<NovelSettingItem> &items);
QString timelineDraftText(const QList<NovelSettingItem> &items);

// A valid relationship line, trimmed; the placeholders a generated line
// shows for blank fields read as empty.
struct RelationshipDraftEntry {
    QString from;
    QString type;
    QString to;
    friend bool operator==(const RelationshipDraftEntry &, const RelationshipDraftEntry &) = default;
};
// The valid lines in order. Skipped: blank lines, the heading ("#…") and the
// format line ("每行格式：…"), lines without both "--" and "-->", with other
// than one "-->" or other than one "--" before it, or with an empty from or
// to name.
QList<RelationshipDraftEntry> parseRelationshipGraphDraft(const QString &draft);

struct TimelineDraftEntry {
    QString chapter;
    QString title;
    QString text;
    friend bool operator==(const TimelineDraftEntry &, const TimelineDraftEntry &) = default;
};
// The valid lines in order: lines with a "|" and at least two columns
// (trimmed; chapter, title, text, further columns dropped); blank lines and
// the two header lines skipped.
QList<TimelineDraftEntry> parseTimelineDraft(const QString &draft);

// How a draft's lines meet the stored items of its kind.
struct StructureDraftMerge {
    QList<NovelSettingItem> items; // the whole store's items after the write-back
    int lineCount = 0;             // items of the kind the draft stands for
    int removedCount = 0;          // stored items of the kind no line names
};
// A line that reads exactly as a stored relationship item's own line leaves
// that item as it is (so a name holding "--" survives a write-back). Each
// other valid line updates the first stored relationship item not yet taken
// with the same from, type and to, else (for the lines still open) the same
// from and to; only those three fields change, `updatedAt` when one did, id
// and every other field stay. A line without an item becomes a new item at
// the end (title "from-to", subtitle "from 与 to 的关系", summary and type
// the type, status "进行中"). Items of the kind that no line takes are left
// out; other items keep their place. `now` stamps what changed.
StructureDraftMerge mergeRelationshipDraft(const QList<NovelSettingItem> &items, const QString &draft,
                                           const QString &now);
// The same for the timeline, lines matched by chapter and title; the text
// goes back into the field it was shown from (the summary, or the subtitle
// of an item without one). New items: title, startChapter, summary and
// subtitle from the columns, status "进行中".
StructureDraftMerge mergeTimelineDraft(const QList<NovelSettingItem> &items, const QString &draft, const QString &now);
