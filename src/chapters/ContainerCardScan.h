#pragma once

// The pieces of the container card scan that need no vault: the chapter
// entries of a folder's files and how their groups are ordered. The scan
// itself is ChaptersTopic::containerCards (ContainerCardScan.cpp).

#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "chapters/BinderOrder.h"
#include "chapters/BoardRecords.h"
#include "chapters/ContainerCaches.h"

class CardTextReading;

// One numbered file of a container while its chapters are grouped.
struct ContainerChapterEntry {
    QString groupKey;
    qint64 number = 0;
    QString file;         // absolute path
    QString relativePath; // vault-relative path
};

// The files of one folder with one chapter number form one chapter:
// "<folder of the path>#chapter-<number>" (no folder: "#chapter-<number>").
QString containerChapterGroupKey(const QString &relativePath, qint64 number);

// Whether group A comes before group B on a board: the board order
// (binderChapterPrecedes) of their first entries.
bool containerGroupPrecedes(const BinderOrderIndex &index, const QList<ContainerChapterEntry> &a,
                            const QList<ContainerChapterEntry> &b);

// What the card rules read besides the file names: the texts, the files'
// times and the chapter titles the outline gives. The main thread's scan
// takes them from the topic's caches; the scan prepared on the pool
// (ContainerCardsPreparation.h) from what it read itself.
class ContainerCardSources
{
public:
    explicit ContainerCardSources(QString root);
    virtual ~ContainerCardSources();
    ContainerCardSources(const ContainerCardSources &) = delete;
    ContainerCardSources &operator=(const ContainerCardSources &) = delete;

    const QString &root() const { return m_root; }
    QString relativePath(const QString &file) const;
    bool isChapterBody(const QString &file) const;
    QString roleLabel(const QString &file) const;
    // The title of a chapter file (its name's, else the outline's for its number).
    virtual QString chapterTitle(const QString &file) = 0;
    // The card facts of the file's text; null when it cannot be read.
    virtual std::shared_ptr<CardTextReading> reading(const QString &file) = 0;
    virtual std::optional<QDateTime> modifiedAt(const QString &file) = 0;

private:
    QString m_root;
};

// The card rules of a container scan (ChaptersTopic::containerCards and its
// pool preparation share them).
namespace ContainerCardBuild {
// The numbered files among `files`, in their order.
QList<ContainerChapterEntry> chapterEntries(const QString &root, const QStringList &files);
// Chapter mode: one card per chapter group, placed by `index`.
QList<ContainerCard> groupedCards(ContainerCardSources &sources, const QStringList &files,
                                  const BinderOrderIndex &index, QList<BoardChapterKey> *boardKeys);
// File mode: one card per file, in the given order.
QList<ContainerCard> looseCards(ContainerCardSources &sources, const QStringList &files);
std::optional<ContainerCard> chapterCard(ContainerCardSources &sources, const QList<ContainerChapterEntry> &group);
ContainerCard fileCard(ContainerCardSources &sources, const QString &file);
QString chapterSummary(ContainerCardSources &sources, const QString &draft, const QString &outline,
                       const QString &first);
} // namespace ContainerCardBuild
