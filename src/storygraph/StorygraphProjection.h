#pragma once

// The projection builder: one complete StorygraphStore from the book's
// current sources — the project node, the node and edge families, a starter
// seed for an empty book, signals and world maps — rebuilt from scratch on
// every call. Pure over its input and the vault files it reads: it writes
// nothing, never fails (an unreadable file only leaves its contribution
// out), and runs on any thread. The hard-canon whitelist filter is the
// caller's (applyStorygraphHardCanonWhitelist).

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "storygraph/StorygraphRecords.h"
#include "storygraph/StorygraphSources.h"

// Nodes by id, kept in the order they were first added (never a hash order
// in the output).
class StorygraphNodeList
{
public:
    qsizetype size() const { return m_nodes.size(); }
    bool contains(const QString &id) const { return m_positions.contains(id); }
    StorygraphNode *find(const QString &id);
    const StorygraphNode *find(const QString &id) const;
    // Replaces the node of that id (keeping its place) or adds it.
    void set(StorygraphNode node);
    // Adds the node unless one of that id is there; returns whether it did.
    bool insertIfAbsent(StorygraphNode node);
    const QList<StorygraphNode> &values() const { return m_nodes; }

private:
    QList<StorygraphNode> m_nodes;
    QHash<QString, qsizetype> m_positions;
};

// The chapter index for the containment tests of chapter fields: every entry
// that is no backup copy, its path and title lower-cased once into one text
// with the places of each character and character pair in it, so a part is
// tried only where its rarest pair stands, and each distinct part only once.
// That index is made on the first test and kept for the next build while
// the chapter index is the same; the parts found stay with this matcher.
class StorygraphChapterMatcher
{
public:
    explicit StorygraphChapterMatcher(const QList<ChapterIndexEntry> &chapterIndex);
    // Index positions of the entries whose lower-cased path or title contains
    // the lower-cased part, in index order.
    const QList<qsizetype> &positionsContaining(const QString &part) const;

    struct Index {
        QString text;               // "path\u0001title\u0001" per entry
        QList<qsizetype> starts;    // where each entry's text starts
        QList<qsizetype> positions; // its index position
        // Where each character and each pair of characters starts in text
        // (a pair's key: the first unit in the high half).
        QHash<quint32, QList<qsizetype>> places;
        QHash<quint32, QList<qsizetype>> pairPlaces;
    };

private:
    QList<ChapterIndexEntry> m_chapterIndex;
    mutable std::shared_ptr<const Index> m_index;
    mutable QHash<QString, QList<qsizetype>> m_cache;
};

// The working tables of one build, alive for that build only. The families
// read the input through `sources` and write the tables through the helpers.
struct StorygraphBuild {
    // The tables of a new build: the project id, the projected chapters and
    // the cards by path; no node yet.
    explicit StorygraphBuild(const StorygraphSourceSelection &selection);

    const StorygraphSourceSelection &sources;
    QString projectNodeID;                                // "project::" + the project id
    QList<ChapterIndexEntry> chapterEntries;              // the projected chapters, in index order
    QHash<QString, ChapterCardRecord> chapterCardsByPath; // a later card of a path wins
    StorygraphNodeList nodesByID;
    QList<StorygraphEdge> edges; // in the order added
    QSet<QString> edgeIDs;
    QHash<QString, QString> characterNameIndex;  // name key → character node id
    QHash<QString, QString> chapterNodeIDByPath; // chapter path → chapter node id
    // A projected chapter's 细纲 and 交接记录 paths (from its card) → its chapter node id.
    QHash<QString, QString> chapterNodeIDByCompanionPath;
    // The chapter index's paths and titles lower-cased once, for the
    // containment tests of the Story Bible's chapter fields.
    StorygraphChapterMatcher chapterMatcher;

    const StorygraphBuildInput &input() const { return sources.input(); }

    // Evidence with a fresh id; the other fields as given.
    static StorygraphEvidenceRef makeStorygraphEvidence(const QString &kind, const QString &relativePath,
                                                        const QString &label, const QString &anchor);
    // Adds the edge unless one of its id was added before (then it is dropped whole).
    void appendStorygraphEdge(StorygraphEdge edge);
    // Adds evidence to a node unless it holds one equal but for the id; a
    // blank summary takes `fallbackSummary`. An unknown node changes nothing.
    void attachStorygraphEvidence(const StorygraphEvidenceRef &evidence, const QString &nodeID,
                                  const QString &fallbackSummary);

    // The character node a name means: the node of a name already indexed
    // (nothing written then), else a new node from the item, or an implicit
    // one without it. None for a blank name.
    std::optional<QString> ensureCharacterNode(const QString &name, const NovelSettingItem *item);
    // Indexes every key of the name, and the kinship word it ends with.
    void registerCharacterNames(const QString &name, const QString &nodeID);
    // Fills the fields of a node that are empty or hold a placeholder; blank
    // candidates are ignored. An unknown node changes nothing.
    void fillStorygraphNodeFields(const QString &nodeID, const QString &subtitle, const QString &status,
                                  const QString &summary, const QString &relativePath, const QString &chapterLabel);
    // The setting node of a hook, arc, timeline or world item and its edge
    // from `parentID` (appended without the id test: duplicate item ids give
    // one node and one edge per item).
    void projectSettingNode(const NovelSettingItem &item, StorygraphNodeKind kind, const QString &parentID);
    // The chapter node ids the item's chapter fields name, sorted by code point.
    QStringList settingChapterNodeIDs(const NovelSettingItem &item) const;
    // The node standing for a source file: its chapter node when it is a
    // projected chapter, else its file seed under the project node (made on
    // first use), which a chapter's own 细纲 or 交接记录 also links to that
    // chapter.
    QString ensureFileSeedNode(const QString &relativePath, const QString &title, const QString &role);

    // ---- Markdown-sourced nodes and edges: ids from content, so the same
    // fact in the same place has the same id in every run.

    // Evidence pointing at a table row: anchor "heading#L12", or "L12"
    // without a heading.
    static StorygraphEvidenceRef markdownTableEvidence(const QString &kind, const StorygraphMarkdownTable &table,
                                                       qint64 lineNumber, const QString &label);
    // The node of a fact read from Markdown: "markdown::" + kind label + "::"
    // + 14 hex of its key (kind and trimmed title; for plot nodes also the
    // path and the evidence anchor). A node already there gets the evidence
    // and its free fields filled; none for a blank title.
    std::optional<QString> upsertMarkdownNode(StorygraphNodeKind kind, const QString &title, const QString &subtitle,
                                              const QString &status, const QString &summary,
                                              const QString &relativePath, const QString &chapterLabel,
                                              const StorygraphEvidenceRef &evidence);
    // The edge from a source file's node to what was read from it, once per
    // pair and evidence anchor (the first kind and label stay).
    void addMarkdownSourceEdge(const QString &fromID, const QString &toID, const QString &kind, const QString &label,
                               const StorygraphEvidenceRef &evidence);
    // One "章节证据" edge from each listed node that exists to `targetID`.
    void addChapterEvidenceEdges(const QStringList &nodeIDs, const QString &targetID, const QString &label,
                                 const StorygraphEvidenceRef &evidence);
    // A character a roster row names: its node (found or implicit) with the
    // row's evidence and its free fields filled, the edge from the file's
    // node and, with a force node, the membership edge. None for a blank name.
    std::optional<QString> projectOutlineTableCharacter(const QString &name, const StorygraphEvidenceRef &evidence,
                                                        const QString &rowSummary, const QString &forceText,
                                                        const StorygraphMarkdownTable &table, const QString &sourceID,
                                                        const std::optional<QString> &forceID);
};

// "Story Bible" evidence of an item: its source file when `sourceOfTruth`
// names one, else the Story Bible store; the title (or kind label) as label;
// the id as anchor.
StorygraphEvidenceRef storyBibleEvidence(const NovelSettingItem &item);
// The first non-blank of summary, current and public state, tension, seed,
// outcome, boundary and notes, trimmed; empty without an item.
QString settingSummaryText(const NovelSettingItem *item);
// The first non-blank of the title, `fallbackName`, the subtitle and the
// aliases, trimmed; without an item just the name.
QString settingDisplayName(const NovelSettingItem *item, const QString &fallbackName);

// Runs every step below in order on a new build.
StorygraphStore buildStorygraphProjection(const StorygraphBuildInput &input);
// The node and edge family steps, chapters to text references, in their
// order, over the selection's Markdown documents as read.
void addStorygraphFamilies(StorygraphBuild &build, const QList<StorygraphMarkdownDocument> &documents);

// The project node: the book's name (or its folder's, or "未命名作品") and the
// summary of the source mode.
void addStorygraphProjectNode(StorygraphBuild &build);
// The first node of an empty book and its edge, only while the project node
// is the only node.
void addStorygraphStarterSeed(StorygraphBuild &build);
// The store of the tables: nodes by title, edges as added, signals, world
// maps, the selection's sources, stamped now.
StorygraphStore assembleStorygraphStore(const StorygraphBuild &build);
// Nodes by title in the natural order (第 2 章 before 第 10 章), stably.
void sortStorygraphNodesByTitle(QList<StorygraphNode> &nodes);

// ---------------------------------------------------------------- the family steps
//
// Called in this order, each seeing the tables as the earlier ones left them.

inline constexpr qsizetype kStorygraphContentLineChapters = 64;
inline constexpr qsizetype kStorygraphFileSeeds = 48;
inline constexpr qsizetype kStorygraphMarkdownTables = 140;
inline constexpr qsizetype kStorygraphHeadingDocuments = 48;
inline constexpr qsizetype kStorygraphHeadingsPerDocument = 40;
inline constexpr qsizetype kStorygraphTagMarks = 80;
inline constexpr qsizetype kStorygraphTextReferences = 96;

// Chapter nodes and their contains-chapter edges, one per chapter entry.
void addStorygraphChapterNodes(StorygraphBuild &build);
// The Story Bible: characters, then relationships and the other kinds, then chapter links.
void addStorygraphStoryBibleNodes(StorygraphBuild &build);
// Content lines cut from the text of the first chapters.
void addStorygraphContentLines(StorygraphBuild &build, const QList<ChapterIndexEntry> &chapters);
// A seed node for each of the first seed source files.
void addStorygraphFileSeeds(StorygraphBuild &build, const QList<ProjectIndexedFile> &files);
// Roster, timeline, scene, hook and chapter-plan nodes of the first tables.
void addStorygraphMarkdownTableNodes(StorygraphBuild &build, const QList<StorygraphMarkdownTable> &tables);
// The relation headings of one document, the first kStorygraphHeadingsPerDocument of them.
struct StorygraphHeadingSource {
    StorygraphMarkdownDocument document;
    QList<StorygraphRelationHeading> headings;
};
// Relation headings of the first documents, at most kStorygraphHeadingsPerDocument each.
void addStorygraphRelationHeadings(StorygraphBuild &build, const QList<StorygraphHeadingSource> &sources);
// Tag marks and text references of the project intelligence snapshot.
void addStorygraphTagSeeds(StorygraphBuild &build, const QList<ProjectTagEntry> &tags);
void addStorygraphReferenceSeeds(StorygraphBuild &build, const QList<ProjectReferenceEntry> &references);
