#pragma once

#include <QList>
#include <QString>

struct ChapterCardRecord;
struct ChapterIndexEntry;
struct ManuscriptAssemblyManifest;
struct ProjectIntelligenceSnapshot;

// The book home's statistics line and its hover help, from the sources the
// Threadboard and the compile use: the build preview's sections and
// exclusions, the chapter cards, the chapter index and the overview cache.
// The written chapters and their 字 are the chapter cards', counted as the
// boards count them (tallyChapters: a chapter number once, never a
// candidate; the compile's sections only while no card is known, shown as
// 字词); the other counts are the largest any source gives, never a sum;
// candidate drafts are kept apart from the body.
struct BookStatistics {
    int formalChapters = 0;
    int totalChapters = 0;
    qint64 bodyWords = 0;
    int candidates = 0;
    int excluded = 0;
    QString line;
    QString help;
};

BookStatistics bookStatistics(const ManuscriptAssemblyManifest &manifest, const QList<ChapterCardRecord> &cards,
                              const QList<ChapterIndexEntry> &index, const ProjectIntelligenceSnapshot &overview);
