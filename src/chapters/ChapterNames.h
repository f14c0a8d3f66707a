#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

#include "chapters/ChapterRecords.h"

// Chapter and volume numbers read from file and folder names, and the names
// of a new chapter's files. The one rule for file names and paths; headings
// and request texts follow ChapterText's text rule instead.
namespace ChapterNames {

// The chapter number written in a file name or path: a leading integer
// before the first "_", a leading 1–4 digit number followed by a separator,
// 第N章, 第(Chinese numeral)章, or 0 for a prologue (楔子, 序章, 第0章).
std::optional<qint64> chapterNumberFromFileName(const QString &path);

// The value of one Chinese digit (零 〇 一 二 两 三 … 九); none for any other
// character.
std::optional<int> chineseDigitValue(QChar c);

// The value of a run of Chinese numerals (十二, 一百零五, 二〇二四); none for
// anything else. Values that do not fit 64 bits give none.
std::optional<qint64> chineseNumeralValue(const QString &text);

// The volume number of a folder name: leading 2–4 digits, else 第…卷.
std::optional<qint64> volumeNumberFromFolderName(const QString &folderName);

// The number a folder takes in the order of volumes: its volume number, else
// the digits it starts with ("1_卷一" is 1, before "02_第二卷"); none for a
// folder with neither. The root list and the chapter order both go by it.
std::optional<qint64> folderOrderNumber(const QString &folderName);

// Sorts folder paths by folderOrderNumber (unnumbered last), then by name in the natural order.
void sortByVolumeOrder(QStringList &folders);

// Removes / \ : * ? " < > | and trims; the result may be empty.
QString sanitizedFileName(const QString &text);

// How a vault names its chapter files, so that a new chapter is named like
// the ones before it. The default is the app's own 第05章_雨夜.md; chapters
// whose names start with a bare number (001_雨夜_正文.md, as the old-manuscript
// import writes them) give a number prefix of that width, and the draft keeps
// the role suffix when theirs has it.
struct ChapterNamingScheme {
    bool numberPrefix = false;
    int numberWidth = 2;
    bool draftRoleSuffix = false;
    friend bool operator==(const ChapterNamingScheme &, const ChapterNamingScheme &) = default;
};

// The scheme of one chapter file's name (a number prefix when the name,
// without its role suffix, is digits or starts with digits and "_").
ChapterNamingScheme namingSchemeOfFileName(const QString &fileName);
// The scheme of the highest-numbered chapter body the index lists, the
// default when it lists none.
ChapterNamingScheme chapterNamingScheme(const QList<ChapterIndexEntry> &index);

// The three files of a new chapter, in order: outline, draft, handoff
// (第05章_雨夜_细纲.md, 第05章_雨夜.md, 第05章_雨夜_交接记录.md; in a number-prefix
// vault 005_雨夜_细纲.md, 005_雨夜_正文.md, 005_雨夜_交接记录.md).
QStringList newChapterFileNames(const ChapterSpec &spec, const ChapterNamingScheme &scheme = {});
// The one-line plan of a chapter to create: the plan's description, the
// title, the target length and the file names it will prepare.
QString newChapterPlanSummary(const NewChapterNumberPlan &plan, const ChapterSpec &spec, const QStringList &fileNames);
// The base all three share (第05章_雨夜, or 005_雨夜). A chapter without a
// title of its own (the plan's "第5章") is named once: 第05章, or the number
// alone (005), never the number twice.
QString newChapterBaseName(qint64 number, const QString &title, const ChapterNamingScheme &scheme = {});
// The base an untitled chapter of the default form had before it was named
// once (第01章_第1章), so that a chapter made then still finds its files;
// empty for a titled chapter and for the number-prefix form.
QString doubledUntitledBaseName(qint64 number, const QString &title, const ChapterNamingScheme &scheme = {});
// The draft's file name for a base: with the role suffix when the scheme has it.
QString newChapterDraftFileName(const QString &baseName, const ChapterNamingScheme &scheme,
                                const QString &extension = QStringLiteral("md"));

// A top-level folder name that marks a volume: exactly 01_正文卷, or two
// digits and "_" followed by a name holding 卷, 正文 or 章节 (never 00_…).
bool isVolumeFolderName(const QString &name);

// Vault-relative paths that never hold manuscript material: below 00_…
// (top-level files named 00_… too), skills/, AI_指令集/ and .norvelle/.
bool isOutsideManuscriptArea(const QString &relativePath);

// Whether a vault-relative path names a chapter body file by its name alone:
// one of `textExtensions`, not outside the manuscript area, and the role 正文
// (or, without a role word, a chapter number in the file name).
bool isChapterBodyPath(const QString &relativePath, const QSet<QString> &textExtensions);

// Sorts paths by their last component in the natural order.
void sortByFileName(QStringList &paths);

// A chapter number and the folder that holds that chapter's file.
struct ChapterFolderPair {
    qint64 number = 0;
    QString folder;
    friend bool operator==(const ChapterFolderPair &, const ChapterFolderPair &) = default;
};

// (number, parent folder) of every path whose file name carries a chapter number, in input order.
QList<ChapterFolderPair> numberedChapterFolders(const QStringList &paths);

// Highest chapter number first; equal numbers by folder path in the natural order.
void sortChapterFolderPairs(QList<ChapterFolderPair> &pairs);

// The `number` of each entry, in order.
QList<qint64> chapterIndexNumbers(const QList<ChapterIndexEntry> &entries);

} // namespace ChapterNames
