#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"
#include "settings/StoryBibleTrust.h"

// Turning a research card into a setting candidate: a new Story Bible entry
// with the status "待确认资料候选", filled from the card and its text, for
// the writer to review. Pure functions of their arguments (and the clock and
// a new id for the candidate).

// The titles of the character settings (in store order) whose title or one
// of whose aliases the text holds, letters compared without case.
QStringList mentionedCharacterTitles(const QList<NovelSettingItem> &settings, const QString &text);

// The entity kinds of a place or organisation and their keywords, in the
// order they are tried.
struct WorldEntityKindKeywords {
    QString entityKind;
    QStringList keywords;
};
const QList<WorldEntityKindKeywords> &worldEntityKindKeywords();
// The entity kind of the first keyword the text holds, row by row; "背景资料" for none.
QString worldEntityKind(const QString &text);

// The candidate of `kind` for `item`: its title and one-line summary, the
// first 4,000 characters of `text` as the summary, the links of its related
// chapter and settings, the notes that it is evidence and not canon, its
// source, and the kind's own fields.
NovelSettingItem makeResearchSettingCandidate(const QList<NovelSettingItem> &settings, const ResearchItem &item,
                                              const QString &text, NovelSettingKind kind);
