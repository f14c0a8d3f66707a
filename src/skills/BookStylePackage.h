#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "skills/SkillRecords.h"

struct ZipEntryInfo;

// The book style package: a ZIP that carries a book's four style files and
// its growth queue to another computer. Pure steps of the export and the
// import (any thread); the actions themselves are SkillsTopic's
// exportBookStylePackage / importBookStylePackage (BookStylePackage.cpp).
//
// The package's single top folder "Norvelle-本书风格包-<yyyyMMdd_HHmmss>"
// holds `user_style/` (the style files), `skill_growth_queue.json` (the
// vault's growth queue), `manifest.json` and `说明.md`.

// The package's queue file, beside manifest.json.
inline constexpr QStringView kBookStylePackageQueueName = u"skill_growth_queue.json";

// What an import accepts: more entries or more unpacked bytes (as the
// headers declare them) refuse the package before anything is read.
inline constexpr qsizetype kMaxBookStylePackageEntries = 10'000;
inline constexpr qint64 kMaxBookStylePackageBytes = 200LL * 1024 * 1024;
// One style file or the queue file read from a package.
inline constexpr qint64 kMaxBookStylePackageFileBytes = 64LL * 1024 * 1024;

// "Norvelle-本书风格包-" + stamp.
QString bookStylePackageFolderName(const QString &stamp);
// "Norvelle-v<version>-本书风格包-<stamp>.zip", the version made safe for a file name.
QString defaultBookStylePackageFileName(const QString &version, const QString &stamp);
// manifest.json: pretty printed, keys sorted; `contains` lists what the package holds.
QByteArray bookStylePackageManifestData(const QString &appVersion, const QString &generatedAt,
                                        const QStringList &contains);
// 说明.md, naming the rebuilt pack `skills/<stylePackName>`.
QString bookStylePackageReadme(const QString &stylePackName);

// Whether one of the four style files is a file directly in `folder` (an
// archive path, "" for the root) among `files` (archive paths of files).
bool containsBookStyleFiles(const QSet<QString> &files, const QString &folder);

// What an import takes from a package, found in its listing.
struct BookStylePackagePlan {
    QString styleFolder;         // archive path of the folder with the style files
    QStringList styleNames;      // the style files found there, in the order a package names them
    QString queueEntry;          // archive path of the growth queue, or empty
    qsizetype otherFileCount = 0; // files the import leaves in the package
};

// The folder holding the style files: `user_style` at the root, else, for
// each folder below the root in path order (hidden ones skipped), its
// `user_style` or the folder itself. Loose files at the root are not
// looked at. The listing is refused first when it holds too many entries or
// too many bytes; no style folder: "没有在压缩包里找到本书风格文件。".
Result<BookStylePackagePlan> findImportedStyleFolder(const QList<ZipEntryInfo> &entries);

// The book's queue with a package's items merged by id: an unknown id is
// added, a known one replaced only by a newer `updatedAt`; items of the
// application-wide queue are left out. Ordered as the queue is loaded
// (newest first). `changed` counts added and replaced items.
QList<SkillGrowthItem> mergedSkillGrowthItems(const QList<SkillGrowthItem> &current,
                                              const QList<SkillGrowthItem> &incoming, qsizetype *changed = nullptr);

// What an import read from a package, checked whole before the vault is touched.
struct BookStylePackageContent {
    BookStylePackagePlan plan;
    QList<std::pair<QString, QByteArray>> styleFiles; // name, UTF-8 bytes
    QStringList notUtf8;                              // style files left out
    QList<SkillGrowthItem> queueItems;
};

// Lists the package (names leaving the folder, links and devices refuse it
// there), finds the style folder and reads the style files and the queue,
// each bounded. A style file that is not UTF-8 is left out; none left, or
// a queue that is not UTF-8 or not a queue, refuses the package.
Result<BookStylePackageContent> readBookStylePackage(const QString &archive);
