#pragma once

// The book's hierarchical memory: a small local graph of the book, its Story
// Bible categories, volumes and chapters of the chapter index, every setting
// item and every current memory record, linked by containment, category,
// chapter-reference and character-mention edges, each node with short
// evidence excerpts. Built in memory from the chapter index and the settings
// the caller hands in and from the vault's chapter and memory files; never
// written here (the smoke test writes one to `.norvelle/memory/hierarchy.json`,
// which nothing reads back).
//
// A build is a pure function of its arguments and those files, and the
// selection asks for one on every query, twice per context pack and again for
// each trust refresh. So the built graph is kept, per vault, with what it was
// built from: the chapter index and the settings (compared by value, which
// costs nothing while the caller hands in the lists it holds), the stamps of
// the chapter files it read and the memory files' snapshot. A call whose
// inputs are unchanged gets the kept graph, equal to a fresh build. What a
// build derives from one chapter file or one memory snapshot is kept too, so
// a change of the settings alone reads no file again. Any thread; the kept
// state has its own lock.
//
// Chapter paths are resolved as resolveStoredVaultPath resolves them (one
// VaultPathResolver a build, so each folder's links are looked at once), and
// their stamps checked a folder at a time (FileStampReader): the index may come
// from an imported vault and the excerpts go to a model, so a path that leads
// out of the vault (or through a link out of it) reads nothing and
// contributes its relative path as evidence text. A file that is not UTF-8
// counts as empty text.

#include <memory>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "chapters/ChapterRecords.h"
#include "intelligence/IntelligenceRecords.h"
#include "settings/NovelSettingRecords.h"

HierarchicalMemoryStore buildHierarchicalMemoryStore(const QString &projectRoot,
                                                     const QList<ChapterIndexEntry> &chapterIndex,
                                                     const NovelSettingsStore &settings);

// A built graph with what scoring reads of it: each node's three texts
// (header, summary, evidence) lower-cased and folded once, its outgoing
// edges (target index, weight) in the store's edge order, and its id's rank
// in the natural order.
struct HierarchicalMemoryGraph {
    struct NodeTexts {
        QString lowered;
        QString folded;
        bool blank = true;
        // The text is the node's evidence lines (hierarchyEvidenceText), which
        // lower and fold to themselves: not kept here (it would repeat every
        // excerpt), the scorer joins it again.
        bool joinedEvidence = false;
    };
    struct Edge {
        int target = 0;
        double weight = 0;
    };
    HierarchicalMemoryStore store;
    std::vector<NodeTexts> headers;
    std::vector<NodeTexts> summaries;
    std::vector<NodeTexts> evidence;
    std::vector<std::vector<Edge>> outgoing;
    std::vector<int> idRank;
};

// The graph of a store built elsewhere (tests hand in small ones).
std::shared_ptr<const HierarchicalMemoryGraph> hierarchicalMemoryGraphOf(HierarchicalMemoryStore store);

// The graph for these inputs: the kept one when nothing changed since it was
// built (its time stamps moved to the current minute), else a new build.
std::shared_ptr<const HierarchicalMemoryGraph> hierarchicalMemoryGraph(const QString &projectRoot,
                                                                       const QList<ChapterIndexEntry> &chapterIndex,
                                                                       const NovelSettingsStore &settings);

// Forgets every kept graph and derived file result (tests and benchmarks
// measure cold builds with it).
void forgetHierarchicalMemoryCache();
// How many graphs this process built (not taken from the cache).
quint64 hierarchicalMemoryBuilds();

// --- Parts of the build, for its tests

HierarchicalMemoryNodeKind hierarchyNodeKind(NovelSettingKind kind, const QString &entityKind);
QString categoryNodeID(NovelSettingKind kind);
// The item's texts in the build's field order, trimmed, blanks left out, one per line.
QString settingItemText(const NovelSettingItem &item);
QStringList settingItemAliases(const NovelSettingItem &item);
// "evidence::" + the short hash of node id, source id, path, title and chapter number.
QString hierarchyEvidenceID(const HierarchicalMemoryEvidenceSnippet &snippet, const QString &nodeID);
// The node's evidence lines as scoring reads them (title, path and excerpt
// of each snippet, one line a snippet), appended to `text`.
void appendHierarchyEvidenceText(const QList<HierarchicalMemoryEvidenceSnippet> &snippets, QString &text);
// Line breaks (CR LF, LF, CR) as single spaces, trimmed, the first 900
// characters; "无可预览文本" when nothing is left.
QString hierarchyExcerpt(const QString &text);
