#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "bootstrap/OutlineExtraction.h"

class AppModel;

// The twenty-five Markdown documents project engineering makes from the
// master outline: entry overviews, consolidated world, character, blueprint
// and supervision tables, chapter templates, AI instruction sheets and twelve
// topic documents. Made in memory from the outline text, the outline's
// vault-relative path and the project title; nothing is read or written here.
// Pure; any thread (the AppModel form: main thread).

struct EngineeringDocument {
    QString relativePath; // from the vault root, "/" separators
    // Raw: the writer trims the whole and ends it with one line feed.
    QString content;
    // The book-wide handoff record (00_大纲与设定/交接记录.md) grows with every
    // finalized chapter; a template must never replace it, so it is written
    // only where no file is yet.
    bool writeOnlyWhenMissing = false;
};

struct EngineeringTopicSpec {
    QString relativePath;
    QString title; // the file name without ".md"
    QStringList keywords;
    QString purpose;
};

// The block tables of the four consolidated documents.
const QList<EngineeringBlockSpec> &worldEngineeringBlocks();       // 世界与制度总表
const QList<EngineeringBlockSpec> &characterEngineeringBlocks();   // 人物系统总表
const QList<EngineeringBlockSpec> &blueprintEngineeringBlocks();   // 章节执行蓝图
const QList<EngineeringBlockSpec> &supervisionEngineeringBlocks(); // 监督总表
// The twelve topic documents, in their order.
const QList<EngineeringTopicSpec> &engineeringTopicSpecs();

// The content of one document each.
QString projectEntryOverviewDocument(const QString &projectTitle, const QString &sourcePath);
QString relationshipMapDocument(const PreparedOutline &outline);
QString aiConstraintListDocument(const PreparedOutline &outline);
// Also the project rule pack's 检查清单.md.
QString draftExecutionChecklistDocument(const PreparedOutline &outline);
QString revisionReviewTemplateDocument(const PreparedOutline &outline);
QString chapterSupervisionChecklistDocument(const PreparedOutline &outline);
QString engineeringTopicDocument(const QString &title, const PreparedOutline &outline, const QStringList &keywords,
                                 const QString &purpose);

// The twelve topic documents.
QList<EngineeringDocument> engineeringTopicDocuments(const PreparedOutline &outline);
QList<EngineeringDocument> engineeringTopicDocuments(const QString &outline);

// All twenty-five, always in the same order whatever the outline holds.
QList<EngineeringDocument> engineeringDocuments(const QString &outline, const QString &sourcePath,
                                                const QString &projectTitle);
// The same with the outline file's vault-relative path as the source path.
QList<EngineeringDocument> engineeringDocuments(const AppModel &model, const QString &outlinePath,
                                                const QString &outline, const QString &projectTitle);
