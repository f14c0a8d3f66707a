#pragma once

// Where the fresh cards of a manuscript container go: the chapter card
// projection merges the numbered ones into .norvelle/chapter_cards.json.
// ChaptersTopic holds one (`threadboardCardSync`) and calls it on the main
// thread after the scan that built the cards has returned.

#include <QList>

#include "chapters/BoardRecords.h"

class ChaptersTopic;

class ThreadboardCardSync
{
public:
    virtual ~ThreadboardCardSync() = default;
    virtual void syncChapterCardsFromThreadboard(const QList<ContainerCard> &cards) = 0;
};

// The projection's own: hands the cards to
// ChaptersTopic::syncChapterCardsFromThreadboard.
class ChapterCardProjectionSync final : public ThreadboardCardSync
{
public:
    explicit ChapterCardProjectionSync(ChaptersTopic &topic)
        : m_topic(topic)
    {}
    void syncChapterCardsFromThreadboard(const QList<ContainerCard> &cards) override;

private:
    ChaptersTopic &m_topic;
};
