#pragma once

// Where the fresh cards of a manuscript container go: the chapter card
// projection merges the numbered ones into .norvelle/chapter_cards.json.
// ChaptersTopic holds one (`threadboardCardSync`) and calls it on the main
// thread after the scan that built the cards has returned.

#include <QList>

#include "chapters/BoardRecords.h"

class ThreadboardCardSync
{
public:
    virtual ~ThreadboardCardSync() = default;
    virtual void syncChapterCardsFromThreadboard(const QList<ContainerCard> &cards) = 0;
};

// Stand-in until the projection merges board cards: stores nothing, only
// counts the hand-offs and keeps the last one (see docs/ARCHITECTURE.md).
class RecordingThreadboardCardSync final : public ThreadboardCardSync
{
public:
    void syncChapterCardsFromThreadboard(const QList<ContainerCard> &cards) override
    {
        ++handOffs;
        lastCards = cards;
    }

    int handOffs = 0;
    QList<ContainerCard> lastCards;
};
