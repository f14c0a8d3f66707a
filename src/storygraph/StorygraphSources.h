#pragma once

// What a projection is built from and which of it counts: the build input
// taken from the open vault, the hard-canon whitelist and the source mode,
// the source-of-truth references, the seed files and Markdown documents with
// their order, file excerpts, the input filters (backup copies, the
// whitelist) and the chapter numbers a text refers to.
//
// Pure over the input and the vault files it reads, so it runs on any
// thread. Every file is read through resolveStoredVaultPath and
// TextFile::readUtf8: a stored path that leaves the vault, a link out of
// it, a FIFO or a file that is not UTF-8 contributes nothing.

#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/CaseInsensitiveNeedle.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterRecords.h"
#include "intelligence/IntelligenceRecords.h"
#include "settings/NovelSettingRecords.h"
#include "storygraph/StorygraphFileFacts.h"
#include "storygraph/StorygraphRecords.h"
#include "storygraph/StorygraphText.h"
#include "vault/ProjectRecords.h"

// Everything a projection reads of the application state, taken on the main
// thread (StorygraphTopic::storygraphBuildInput).
struct StorygraphBuildInput {
    QString projectRoot; // the vault folder
    NORVELLEProjectMetadata metadata;
    QString mainOutlineRelativePath; // the open vault's, as the vault topic holds it
    // The outline file the vault uses (recorded or detected), absolute; only
    // asked for when no hard-canon path and no outline path is declared.
    QString mainOutlineURL;
    QList<ChapterIndexEntry> chapterIndex;
    QList<ChapterCardRecord> chapterCards;
    NovelSettingsStore novelSettings;
    QList<ProjectIndexedFile> files; // the project intelligence snapshot's, in its order
    QList<ProjectTagEntry> tags;
    QList<ProjectReferenceEntry> references;
    // Where chapter files live: the manuscript root folders (vault-relative)
    // and the text extensions, for the chapter-file test of the seed files.
    QStringList manuscriptRootRelativePaths;
    QSet<QString> textExtensions;

    friend bool operator==(const StorygraphBuildInput &, const StorygraphBuildInput &) = default;
};

// The declared hard-canon paths and the outline paths, normalised; when both
// are empty the main outline's file joins them (StorygraphSourceSelection).
QSet<QString> storygraphDeclaredHardCanonPaths(const StorygraphBuildInput &input);

// The numbers above which a number is no chapter: the larger of 200 and the
// chapter index's largest number.
qint64 storygraphChapterNumberCap(const QList<ChapterIndexEntry> &chapterIndex);

// The chapter numbers a text mentions. Marked numbers ("第3章", "第 03 章",
// "5章", one to four digits) always count; with `allowBareNumbers` every
// standalone number and short range ("3-5", "12至14", at most 12 apart) too.
// Only ASCII digits are read; numbers above `cap` are dropped.
QSet<qint64> chapterNumbersReferenced(const QString &text, bool allowBareNumbers, qint64 cap);

// Backup copies (paths holding "_施工备份" or "改写前备份") never feed the projection.
bool isStorygraphBackupPath(QStringView relativePath);

// The sources of one projection run: what the input allows, worked out once.
class StorygraphSourceSelection
{
public:
    // Keeps a reference to `input`, which must outlive the selection.
    explicit StorygraphSourceSelection(const StorygraphBuildInput &input);
    explicit StorygraphSourceSelection(StorygraphBuildInput &&) = delete;

    const StorygraphBuildInput &input() const { return m_input; }

    // The hard-canon path set: the declared paths and the main outline.
    const QSet<QString> &hardCanonPaths() const { return m_hardCanonPaths; }
    // The whitelist mode with a non-empty hard-canon set.
    bool isHardCanonWhitelistActive() const { return m_whitelistActive; }
    // Whether a path, normalised, is in the hard-canon set.
    bool isStorygraphHardCanonPath(const QString &path) const;
    // The declared paths while the whitelist mode is set and they are not
    // empty (the whitelist filter of a store narrows by these); none otherwise.
    const std::optional<QSet<QString>> &activeHardCanonRelativePaths() const { return m_activeHardCanonPaths; }

    // The sourceOfTruthRefs of a new store: the six defaults unless the
    // whitelist is in force, then one reference per hard-canon path in
    // natural order, and in whitelist mode the rules pack. New ids each call.
    QList<StorySystemSourceRef> storygraphSourceOfTruthRefs() const;

    bool isStorygraphSeedSourceFile(const ProjectIndexedFile &file) const;
    bool isStorygraphMarkdownSourceFile(const ProjectIndexedFile &file) const;
    // 0 (main outline) … 5 (a chapter's file), 9 for everything else.
    int storygraphSourcePriority(const ProjectIndexedFile &file) const;
    // The admitted seed files, by role, then path (natural order); the first
    // `limit` of them when it is not negative.
    QList<ProjectIndexedFile> storygraphSeedSourceFiles(qsizetype limit = -1) const;
    // At most 80 admitted documents by priority, then path, each read whole;
    // files that cannot be read, or are empty, are left out.
    QList<StorygraphMarkdownDocument> storygraphMarkdownSourceDocuments() const;
    // The first eight lines of prose of a file (headings without their "#",
    // no tag lines, fences, rules or table rows), joined and cut to `limit`
    // characters; none when the file gives nothing.
    std::optional<QString> storygraphSourceExcerpt(const QString &relativePath, qsizetype limit) const;

    // The input filters: backup copies out, and while the whitelist is in
    // force only what lies in the hard-canon set.
    bool passesHardCanonWhitelist(const QString &path) const;
    QList<ChapterIndexEntry> projectedChapterEntries() const;
    QList<ProjectTagEntry> hardCanonFilteredTags(const QList<ProjectTagEntry> &tags) const;
    QList<ProjectReferenceEntry> hardCanonFilteredReferences(const QList<ProjectReferenceEntry> &references) const;

    // Chapter references of the chapter index.
    qint64 chapterNumberCap() const { return m_chapterNumberCap; }
    // "chapter::" + path of every index entry whose number the text mentions,
    // in index order, backup copies left out; duplicates of a number kept.
    QStringList chapterNodeIDsReferenced(const QString &text, bool allowBareNumbers) const;
    // The same for a set of chapter numbers (one list in index order for the
    // numbers of several texts).
    QStringList chapterNodeIDsOfNumbers(const QSet<qint64> &numbers) const;
    // The chapter index positions of a chapter number, in index order.
    QList<qsizetype> chapterIndexPositions(qint64 number) const { return m_indexPositionsByNumber.value(number); }

    // The absolute path of a stored vault-relative path, empty when it leaves the vault.
    QString resolvedPath(const QString &relativePath) const;
    // The text of a vault file read as strict UTF-8; none when it leaves the
    // vault, is no regular file or is not UTF-8.
    std::optional<QString> readVaultText(const QString &relativePath) const;

private:
    // What the admission rules test of an indexed file: its kept facts and
    // whether it is in this run's hard-canon set.
    struct FileFacts {
        StorygraphFileFacts kept;
        bool isHardCanon = false;
    };
    FileFacts factsOf(const ProjectIndexedFile &file) const;
    bool isHardCanon(const StorygraphFileFacts &facts) const;
    bool isSeedSource(const ProjectIndexedFile &file, const FileFacts &facts) const;
    // The priority of an admitted Markdown document; none for any other file.
    std::optional<int> markdownSourcePriority(const ProjectIndexedFile &file, const FileFacts &facts) const;

    const StorygraphBuildInput &m_input;
    QSet<QString> m_hardCanonPaths;
    std::optional<QSet<QString>> m_activeHardCanonPaths;
    bool m_whitelistActive = false;
    qint64 m_chapterNumberCap = 200;
    QHash<qint64, QList<qsizetype>> m_indexPositionsByNumber;
    StorygraphFileContext m_fileContext;
    QList<FileFacts> m_fileFacts; // of input.files, in order
};
