#pragma once

#include <memory>
#include <typeinfo>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/SharedRecords.h"

struct PreparedChapterIndex;

// A store (or the outline's chapter plans) read and decoded on the pool for
// an open (PreparedStoreRead.h).
struct PreparedStoreRead {
    // The file's stamp before the read.
    QString stamp;
    const std::type_info *type = nullptr;
    std::shared_ptr<const void> read;
};

// The parts of a vault's open that read only the disk, worked out on the pool
// by a flow that has just written the vault (a restore, an import) so that
// the open on the main thread only applies them (VaultTopic::prepareVaultOpen).
struct PreparedVaultOpen {
    // The standardized vault folder.
    QString root;
    // The file tree and the stamps of the root and its listed folders, as the
    // full refresh keeps them: the open takes the preparation only while
    // every one of these stamps is still the same.
    QList<FileNode> tree;
    QMap<QString, QString> folderStamps;
    // The main outline the detection picks (empty: none).
    QString detectedMainOutline;
    // The health check's two walks of the vault: the oversized unsplit texts
    // (vault-relative) and the count of files on the old Typst template.
    QStringList oversizedTextFiles;
    int legacyTypstTemplateFiles = 0;
    // The larger stores of the load, read and decoded (PreparedStoreRead.h),
    // and the main outline's parsed chapter plans, by path.
    QHash<QString, PreparedStoreRead> stores;
    // The chapter index rebuild and the card projection of the tree above
    // (VaultTopic::prepareChapterIndex); none when not prepared.
    std::shared_ptr<PreparedChapterIndex> chapterIndex;
};

// The chapter index, cards and collections stores of the vault at `root`,
// read as their loads read them (each kept only when its file had settled):
// what an open without a preparation reads on the pool while the main thread
// lists the vault (VaultTopic::readOpenStoresAhead).
QHash<QString, PreparedStoreRead> readChapterStoresAhead(const QString &root);
// Reads the stores `prepared` carries for its vault (PreparedVaultOpen.cpp).
// Gives the main outline the project records while it is a file in the
// vault (the one the open takes then), else empty (the open takes the
// detected one).
QString prepareVaultOpenStores(PreparedVaultOpen &prepared);
// The main outline's chapter rows parsed as ChaptersTopic::outlineChapterPlans
// parses them, kept in `prepared` under the outline's stamp.
void prepareOutlineChapterPlans(PreparedVaultOpen &prepared, const QString &outline);
// `prepared` taken over by `root`, the folder its vault was renamed to: every
// path it holds moved there, and the root's stamp taken again (a rename
// changes it). False, and the preparation dropped (the open then does the
// full work), when the root's listing changed meanwhile.
bool movePreparedVaultOpen(PreparedVaultOpen &prepared, const QString &root);
