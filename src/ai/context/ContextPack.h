#pragma once

// The context pack (上下文包) and the router's context clues: the pure parts.
// The pack itself is assembled by ChatTopic (ContextPackPrompt.cpp) from the
// vault on disk; the texts, limits and tests that need no state live here.

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "ai/chat/AIChatScope.h"
#include "ai/context/AIContextRecallServices.h"

struct AIAutoContextItem;

namespace ContextPack {

// The two sizes of the pack (characters are user-perceived ones).
struct Limits {
    qsizetype bookRulesLimit = 0;   // first limit of the rule layers
    qsizetype otherLayersLimit = 0; // second limit of the rule layers
    int coreFileCount = -1;         // core files taken; -1: all of them
    qsizetype coreFileCharacters = 0;
    int recalledMemoryLimit = 0;
    int hierarchicalMemoryLimit = 0;
    QString bridgePurpose;
    int bridgeLimit = 0;
    qsizetype currentFileCharacters = 0;
    QString coreFilesHeading;
    QString currentFileHeading;
};

const Limits &fullLimits();
const Limits &compactLimits();

// A planning file's source declaration is looked for in its first 40 lines,
// read from a bounded head of the file: a declaration beyond that head counts
// as none, so the file stays in the pack.
inline constexpr int kDeclarationLineLimit = 40;
inline constexpr qsizetype kDeclarationHeadCharacters = 6000;

// The nine fixed planning files, vault-relative, in pack order; the last
// three are named after the vault folder.
QStringList fixedCoreFilePaths(const QString &vaultFolderName);

// Whether a path named by the rule pack may join the pack: never an empty or
// absolute path, one with "..", "*" or the "第XX" placeholder; always the main
// outline's own path; otherwise only under 00_大纲与设定/ or AI_指令集/, or a
// chapter blueprint.
bool isReferencePath(const QString &path, const QString &mainOutlineRelativePath);

// The `….md` names between backticks in a rule pack's body that pass
// isReferencePath, each once, in order of appearance.
QStringList referencedPaths(const QString &rulePackBody, const QString &mainOutlineRelativePath);

// The four closing "任务：" lines.
QString taskSection();

// The line a recall that did not run gives: "自动上下文未启用：<scope> 只使用显式授权内容。"
QString autoContextDisabledLine(AIChatScope scope);
// The end of the boundary line of a recall that ran.
QString autoContextRecallSentence();

// Where the automatic context looks beyond the recall services: the chapter
// cards, the smart collections, the Storygraph and the settings of the open
// chapter. An unset call finds nothing.
struct Sources {
    using Hits = QList<ProjectContextSearchResult>;
    using Search = std::function<Hits(const QString &query, int limit)>;

    AIContextRecallServices recall = builtInContextRecallServices();
    Search searchChapterCardContext;
    Search searchChapterCollectionContext;
    Search searchStorygraphContext;
    std::function<QList<NovelSettingItem>()> currentChapterRelatedNovelSettings;
};

} // namespace ContextPack

// The source outline a planning file declares: the first of its first 40
// lines that holds "来源主纲要：" decides, the text between its first and last
// backtick or else what follows the marker's last occurrence, trimmed; none
// for an empty value or without such a line.
std::optional<QString> declaredSourceOutline(QStringView text);

// "- <source>：<title>（<subtitle>）· <route> · <match reason>".
QString autoContextClueLine(const AIAutoContextItem &item);
