#pragma once

// One export of the book, as the main thread hands it to the pool and the
// pool hands it back. Values only: the worker touches no application state.

#include <functional>
#include <optional>

#include <QString>

#include "app/AppError.h"
#include "app/FileContentCache.h"
#include "manuscript/ManuscriptRecords.h"
#include "typst/TypstBookSettings.h"

struct ManuscriptExportJob {
    QString vaultRoot;
    ManuscriptBuildOptions options;
    ManuscriptExportTemplateSnapshot templateSnapshot;
    QString outputPath;
    TypstBookSettings bookSettings;
    std::optional<QString> templateCode;
    QString taskID;
    QString workflowRunID;
    int generation = 0;
    // Told each stage as it starts ("编排清单", "导出产物", "导出收据",
    // "一致性校验"); any thread.
    std::function<void(const QString &stage)> stageStarted;
    // Tests: run on the pool after the book was collected, and once the
    // output and its receipt are staged (given the staged output), before
    // they are checked against each other.
    std::function<void()> afterBuild;
    std::function<void(const QString &stagedOutput)> afterStagedReceipt;
    // Tests: run once the output is committed, before its receipt is.
    std::function<void()> afterOutputCommitted;
};

// What the worker hands back: the manifest judged and written, where it
// lies, the receipt committed, the consistency report and the writer's
// result; or the first error (nothing of the export at the targets then).
struct ManuscriptExportOutcome {
    ManuscriptAssemblyManifest manifest;
    QString manifestPath;
    QString receiptPath;
    ManuscriptExportCheckReport report;
    ManuscriptBuildResult result;
    // The delivered file's digest (the receipt's) and its stamp once
    // committed, so its freshness needs no hashing; none when unknown.
    QString outputSHA256;
    std::optional<FileStamp> outputStamp;
    std::optional<AppError> error;
};

// The format an instruction names ("docx", "word", "pdf", "markdown", ".md",
// "md格式", "md版", "纯文本", "txt", "plain text", "html", "json", tested in
// this order on the lower-cased text); none when it names none.
std::optional<ManuscriptExportFormat> detectManuscriptExportFormat(const QString &instruction);
