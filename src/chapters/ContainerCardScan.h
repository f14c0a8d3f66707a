#pragma once

// The pieces of the container card scan that need no vault: the chapter
// entries of a folder's files and how their groups are ordered. The scan
// itself is ChaptersTopic::containerCards (ContainerCardScan.cpp).

#include <optional>

#include <QList>
#include <QString>

#include "chapters/BinderOrder.h"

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
