#pragma once

#include <QList>
#include <QString>

#include "chapters/BoardRecords.h"

// The chapter collections: named, prioritised groups of chapters made from
// the chapter cards and the master outline's plan, each with a question for
// the assistant and a reason per member. ChaptersTopic publishes and stores
// them (.norvelle/chapter_collections.json).

// A card that speaks of foreshadowing: a marked `foreshadowing` field, else
// 伏笔, 埋点 or 钩子 in it, the summary or the core event.
bool isForeshadowingCard(const ChapterCardRecord &card);

// The member made of `card` with its reason.
ChapterCollectionMember chapterCollectionMember(const ChapterCardRecord &card, const QString &reason);

// The two collections of a plan without chapter cards: every plan card
// ("outline-plan") and the first twelve ("next-writing"); `idSuffix` and
// `planSummary` let the smart queue make its transient pair.
QList<ChapterCollectionRecord> outlinePlanCollections(const QList<ChapterCardRecord> &plan,
                                                      const QString &idSuffix = QString(),
                                                      const QString &planSummary = QString());

// The collections of `cards` (any order) and `plan` (plan cards by number):
// with cards, the seven card collections that have members, in priority
// order; with no cards, the plan's two; else none.
QList<ChapterCollectionRecord> buildChapterCollections(QList<ChapterCardRecord> cards,
                                                       const QList<ChapterCardRecord> &plan);
