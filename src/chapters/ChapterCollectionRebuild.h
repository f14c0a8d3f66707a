#pragma once

// What follows every written chapter card projection: the chapter
// collections and the smart queue built again from the cards. ChaptersTopic
// holds one (`chapterCollectionRebuild`) and calls it on the main thread
// after chapter_cards.json was written.

#include <QString>

class ChaptersTopic;

class ChapterCollectionRebuild
{
public:
    virtual ~ChapterCollectionRebuild() = default;
    // `source` names what the collections are rebuilt from ("chapter_cards").
    virtual void rebuildChapterCollections(const QString &source) = 0;
};

// The topic's own collections rebuilt from its cards and the master outline,
// on the pool (ChaptersTopic::rebuildChapterCollectionsInBackground).
class TopicChapterCollectionRebuild final : public ChapterCollectionRebuild
{
public:
    explicit TopicChapterCollectionRebuild(ChaptersTopic &topic)
        : m_topic(topic)
    {}
    void rebuildChapterCollections(const QString &source) override;

private:
    ChaptersTopic &m_topic;
};

// For tests of the card store: rebuilds nothing, only counts the calls and
// keeps the last source word.
class RecordingChapterCollectionRebuild final : public ChapterCollectionRebuild
{
public:
    void rebuildChapterCollections(const QString &source) override
    {
        ++calls;
        lastSource = source;
    }

    int calls = 0;
    QString lastSource;
};
