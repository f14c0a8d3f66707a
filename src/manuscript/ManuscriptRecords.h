#pragma once

#include <optional>

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"
#include "intelligence/WordAndCharacterCount.h"

template <typename T>
struct StoreRead; // app/JsonStore.h

// The formats an export writes; the raw value is the label, the id and the
// JSON form ("纯文本" for plainText).
enum class ManuscriptExportFormat { markdown, plainText, docx, pdf, html, json };

template <>
struct json::EnumTraits<ManuscriptExportFormat> {
    static constexpr std::array cases{
        EnumCase{ManuscriptExportFormat::markdown, u"Markdown"}, EnumCase{ManuscriptExportFormat::plainText, u"纯文本"},
        EnumCase{ManuscriptExportFormat::docx, u"DOCX"},         EnumCase{ManuscriptExportFormat::pdf, u"PDF"},
        EnumCase{ManuscriptExportFormat::html, u"HTML"},         EnumCase{ManuscriptExportFormat::json, u"JSON"},
    };
};

// The extension, without the dot, of the file an export in `format` writes.
inline QString fileExtension(ManuscriptExportFormat format)
{
    switch (format) {
    case ManuscriptExportFormat::markdown:
        return QStringLiteral("md");
    case ManuscriptExportFormat::plainText:
        return QStringLiteral("txt");
    case ManuscriptExportFormat::docx:
        return QStringLiteral("docx");
    case ManuscriptExportFormat::pdf:
        return QStringLiteral("pdf");
    case ManuscriptExportFormat::html:
        return QStringLiteral("html");
    case ManuscriptExportFormat::json:
        return QStringLiteral("json");
    }
    return QStringLiteral("md");
}

// The choices of the build card; a new record is the default build.
// The receipt an export writes beside its output: the output's path with
// ".norvelle-export.json" added.
inline QString exportReceiptPath(const QString &outputPath)
{
    return outputPath + QStringLiteral(".norvelle-export.json");
}

struct ManuscriptBuildOptions {
    ManuscriptExportFormat format = ManuscriptExportFormat::markdown;
    bool includeOutlines = false;
    bool includeHandoffs = false;
    bool includeNotes = false;
    bool includeResearchDigest = false;
    bool excludeDraftsAndArchived = true;
    bool stripMetadataLines = true;
    bool includeSourceMarkers = true;
    friend bool operator==(const ManuscriptBuildOptions &, const ManuscriptBuildOptions &) = default;

    template <typename R = ManuscriptBuildOptions>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("format", &R::format),
                          json::field("includeOutlines", &R::includeOutlines),
                          json::field("includeHandoffs", &R::includeHandoffs),
                          json::field("includeNotes", &R::includeNotes),
                          json::field("includeResearchDigest", &R::includeResearchDigest),
                          json::field("excludeDraftsAndArchived", &R::excludeDraftsAndArchived),
                          json::field("stripMetadataLines", &R::stripMetadataLines),
                          json::field("includeSourceMarkers", &R::includeSourceMarkers)};
    }
};

// What a manuscript build wrote.
struct ManuscriptBuildResult {
    QString outputURL; // absolute path of the written file
    ManuscriptExportFormat format = ManuscriptExportFormat::markdown;
    qint64 documentCount = 0;
    qint64 wordCount = 0;
    qint64 characterCount = 0;
    friend bool operator==(const ManuscriptBuildResult &, const ManuscriptBuildResult &) = default;

    template <typename R = ManuscriptBuildResult>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("outputURL", &R::outputURL), json::field("format", &R::format),
                          json::field("documentCount", &R::documentCount), json::field("wordCount", &R::wordCount),
                          json::field("characterCount", &R::characterCount)};
    }
};

// Whether the current manuscript still equals the last export. The default
// is the no-receipt value: it stands wherever no export receipt was found.
// Every key of the stored form is required.
struct ManuscriptDeliveryFreshness {
    QString status = QStringLiteral("无收据");
    QString title = QStringLiteral("尚无导出收据");
    QString detail = QStringLiteral("导出一次正式手稿后，这里会显示当前书稿是否仍等于上次交稿版本。");
    QString receiptPath;
    QString updatedAt;
    bool isFresh = false;
    bool isWarning = false;
    friend bool operator==(const ManuscriptDeliveryFreshness &, const ManuscriptDeliveryFreshness &) = default;

    template <typename R = ManuscriptDeliveryFreshness>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("status", &R::status),         json::field("title", &R::title),
                          json::field("detail", &R::detail),         json::field("receiptPath", &R::receiptPath),
                          json::field("updatedAt", &R::updatedAt),   json::field("isFresh", &R::isFresh),
                          json::field("isWarning", &R::isWarning)};
    }
};

// One considered vault file of an assembly, in book order; its id is the
// path. Every key of the stored form may be missing or null.
struct ManuscriptAssemblySection {
    qint64 order = 0; // 1-based
    std::optional<qint64> chapterNumber; // the key is left out when none
    QString relativePath;
    QString chapterIdentityID;
    QString title;
    QString role;
    qint64 wordCount = 0;
    qint64 characterCount = 0;
    QString contentDigest;
    bool included = false;
    QString reason;
    bool hasOutline = false;
    bool hasHandoff = false;
    friend bool operator==(const ManuscriptAssemblySection &, const ManuscriptAssemblySection &) = default;
    const QString &id() const { return relativePath; }

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = ManuscriptAssemblySection>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("order", &R::order),
                          json::field("chapterNumber", &R::chapterNumber),
                          json::field("relativePath", &R::relativePath),
                          json::field("chapterIdentityID", &R::chapterIdentityID),
                          json::field("title", &R::title),
                          json::field("role", &R::role),
                          json::field("wordCount", &R::wordCount),
                          json::field("characterCount", &R::characterCount),
                          json::field("contentDigest", &R::contentDigest),
                          json::field("included", &R::included),
                          json::field("reason", &R::reason),
                          json::field("hasOutline", &R::hasOutline),
                          json::field("hasHandoff", &R::hasHandoff)};
    }
};

// Something an assembly found that blocks ("风险") or advises ("提示"); a new
// one has a fresh id. Every key of the stored form is required.
struct ManuscriptAssemblyIssue {
    QString id = newUuidString();
    QString level = QStringLiteral("提示");
    QString title;
    QString detail;
    QString relativePath;
    friend bool operator==(const ManuscriptAssemblyIssue &, const ManuscriptAssemblyIssue &) = default;

    template <typename R = ManuscriptAssemblyIssue>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("level", &R::level), json::field("title", &R::title),
                          json::field("detail", &R::detail), json::field("relativePath", &R::relativePath)};
    }
};

// The PDF template in force for a build; empty for every other format.
// Every key of the stored form is required.
struct ManuscriptExportTemplateSnapshot {
    QString presetName;
    QString useCase;
    QString summary;
    QString layoutLine;
    QString templateDigest;
    friend bool operator==(const ManuscriptExportTemplateSnapshot &,
                           const ManuscriptExportTemplateSnapshot &) = default;

    // No preset name and no template digest (trimmed).
    bool isEmpty() const;
    // "无 PDF 模板快照" when empty; else the trimmed, non-empty preset name,
    // use case and layout line joined with " · ".
    QString summaryLine() const;

    template <typename R = ManuscriptExportTemplateSnapshot>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("presetName", &R::presetName), json::field("useCase", &R::useCase),
                          json::field("summary", &R::summary), json::field("layoutLine", &R::layoutLine),
                          json::field("templateDigest", &R::templateDigest)};
    }
};

// Where a build's order came from: the Binder Order, the included paths and
// the chapter identities. The default is a build without a Binder Order.
// Every key of the stored form may be missing or null.
struct ManuscriptCompileProvenance {
    bool binderOrderActive = false;
    QString binderOrderStatus = QStringLiteral("未写入 Binder Order");
    QString binderOrderSource;
    QString binderOrderUpdatedAt;
    qint64 binderOrderEntryCount = 0;
    qint64 binderOrderMatchedIncludedCount = 0;
    qint64 binderOrderMissingIncludedCount = 0;
    qint64 binderOrderStaleEntryCount = 0;
    qint64 binderOrderDuplicateEntryCount = 0;
    qint64 binderOrderNumericMismatchCount = 0;
    QString binderOrderNumericMismatchSummary;
    QString binderOrderNumericMismatchPath;
    qint64 binderOrderOperationSerial = 0;
    QString binderOrderLastOperationSummary;
    QString binderOrderLastOperationAt;
    QString binderOrderOperationDigest;
    qint64 includedPathCount = 0;
    qint64 includedBodyPathCount = 0;
    QString includedPathDigest;
    QStringList includedPathPreview; // at most 12
    qint64 chapterIdentityCount = 0;
    qint64 chapterIdentityMatchedIncludedCount = 0;
    QString chapterIdentityDigest;
    QStringList chapterIdentityPreview; // at most 12
    friend bool operator==(const ManuscriptCompileProvenance &, const ManuscriptCompileProvenance &) = default;

    // Whether the Binder Order misses included bodies, names files that are
    // gone or names one twice.
    bool hasBinderConflicts() const;
    // The mismatch path trimmed.
    QString trimmedMismatchPath() const;

    // The fixed Chinese lines shown to the writer and the AI, and stored in
    // the export receipt (the status line is its trust line, so its exact
    // text is part of the receipt).
    // "<state>[ · conflicts or mismatches][ · 正文匹配 …] · 进书 N 项 · 路径摘要 … ·
    // 章节身份 N 项 · 身份摘要 …[ · 最近操作 …]".
    QString binderOrderStatusLine() const;
    // "正文匹配 <matched>/<bodies, else included> · 进书总项 <included>".
    QString includedPathCountLine() const;
    // What the Binder Order state means, ending with the path preview.
    QString binderOrderExplanation() const;
    // One line for the delivery views.
    QString binderOrderSummary() const;
    // "第 N 次 · <summary> · <time> · 操作摘要 …", or "最近 Binder 操作未记录".
    QString lastBinderOperationLine() const;
    // "章节身份 N 项 · 已匹配进书 M 项 · 身份摘要 …".
    QString chapterIdentityLine() const;

    // "纳入路径摘要 <digest>", or "纳入路径摘要未生成" without one.
    QString includedPathDigestLine() const;
    // The first six included paths joined with " -> ", then " 共 N 项"
    // (" 等 N 项" from seven on); "暂无纳入成稿的路径预览" without any.
    QString includedPathPreviewLine() const;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = ManuscriptCompileProvenance>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("binderOrderActive", &R::binderOrderActive),
                          json::field("binderOrderStatus", &R::binderOrderStatus),
                          json::field("binderOrderSource", &R::binderOrderSource),
                          json::field("binderOrderUpdatedAt", &R::binderOrderUpdatedAt),
                          json::field("binderOrderEntryCount", &R::binderOrderEntryCount),
                          json::field("binderOrderMatchedIncludedCount", &R::binderOrderMatchedIncludedCount),
                          json::field("binderOrderMissingIncludedCount", &R::binderOrderMissingIncludedCount),
                          json::field("binderOrderStaleEntryCount", &R::binderOrderStaleEntryCount),
                          json::field("binderOrderDuplicateEntryCount", &R::binderOrderDuplicateEntryCount),
                          json::field("binderOrderNumericMismatchCount", &R::binderOrderNumericMismatchCount),
                          json::field("binderOrderNumericMismatchSummary", &R::binderOrderNumericMismatchSummary),
                          json::field("binderOrderNumericMismatchPath", &R::binderOrderNumericMismatchPath),
                          json::field("binderOrderOperationSerial", &R::binderOrderOperationSerial),
                          json::field("binderOrderLastOperationSummary", &R::binderOrderLastOperationSummary),
                          json::field("binderOrderLastOperationAt", &R::binderOrderLastOperationAt),
                          json::field("binderOrderOperationDigest", &R::binderOrderOperationDigest),
                          json::field("includedPathCount", &R::includedPathCount),
                          json::field("includedBodyPathCount", &R::includedBodyPathCount),
                          json::field("includedPathDigest", &R::includedPathDigest),
                          json::field("includedPathPreview", &R::includedPathPreview),
                          json::field("chapterIdentityCount", &R::chapterIdentityCount),
                          json::field("chapterIdentityMatchedIncludedCount", &R::chapterIdentityMatchedIncludedCount),
                          json::field("chapterIdentityDigest", &R::chapterIdentityDigest),
                          json::field("chapterIdentityPreview", &R::chapterIdentityPreview)};
    }
};

// What one assembly of the book found: its sections in book order, the
// readiness verdict with its issues, the order's provenance, the PDF
// template and the AI's briefing. Stored as .norvelle/manuscript_assembly.json;
// every key of the stored form may be missing or null (a missing
// generatedAt reads as the moment of reading), but a present value must be
// valid, and every issue and the template snapshot must be whole.
struct ManuscriptAssemblyManifest {
    qint64 schemaVersion = 1;
    QString generatedAt; // emptyManuscriptAssemblyManifest() and decoding set it
    QString projectName;
    ManuscriptExportFormat format = ManuscriptExportFormat::markdown;
    QString readinessLevel = QStringLiteral("待检查");
    QString readinessSummary = QStringLiteral("尚未生成成书编排判断。");
    qint64 blockingIssueCount = 0;
    qint64 advisoryIssueCount = 0;
    qint64 includedCount = 0;
    qint64 excludedCount = 0;
    qint64 wordCount = 0;
    qint64 characterCount = 0;
    QList<ManuscriptAssemblySection> sections;
    QList<ManuscriptAssemblyIssue> issues; // at most 120
    ManuscriptCompileProvenance compileProvenance;
    ManuscriptExportTemplateSnapshot templateSnapshot;
    QString aiBriefing;
    friend bool operator==(const ManuscriptAssemblyManifest &, const ManuscriptAssemblyManifest &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = ManuscriptAssemblyManifest>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("generatedAt", &R::generatedAt),
                          json::field("projectName", &R::projectName),
                          json::field("format", &R::format),
                          json::field("readinessLevel", &R::readinessLevel),
                          json::field("readinessSummary", &R::readinessSummary),
                          json::field("blockingIssueCount", &R::blockingIssueCount),
                          json::field("advisoryIssueCount", &R::advisoryIssueCount),
                          json::field("includedCount", &R::includedCount),
                          json::field("excludedCount", &R::excludedCount),
                          json::field("wordCount", &R::wordCount),
                          json::field("characterCount", &R::characterCount),
                          json::field("sections", &R::sections),
                          json::field("issues", &R::issues),
                          json::field("compileProvenance", &R::compileProvenance),
                          json::field("templateSnapshot", &R::templateSnapshot),
                          json::field("aiBriefing", &R::aiBriefing)};
    }
    // A manifest without its generatedAt (or with a null one) is dated now.
    static ManuscriptAssemblyManifest jsonDecodingBase();
};

// The manifest before any build: every field at its absent value,
// generatedAt now.
ManuscriptAssemblyManifest emptyManuscriptAssemblyManifest();

// The manifest file at `path` as readJsonStore reads it (the same state,
// value and reason); bytes in the writer's form are decoded straight into
// the records, anything else the stores' decoder reads and judges.
StoreRead<ManuscriptAssemblyManifest> readManuscriptAssemblyFile(const QString &path);
// The manifest in `bytes` when the quick reader takes them, none when it
// leaves them to the stores' decoder.
std::optional<ManuscriptAssemblyManifest> decodeManuscriptAssemblyQuickly(QByteArrayView bytes);

// One vault file the build considered, in or out of the book; its id is the path.
struct ManuscriptBuildPreviewItem {
    QString relativePath;
    QString title;
    QString role;
    qint64 wordCount = 0;
    qint64 characterCount = 0;
    bool included = false;
    QString reason;
    friend bool operator==(const ManuscriptBuildPreviewItem &, const ManuscriptBuildPreviewItem &) = default;
    const QString &id() const { return relativePath; }

    template <typename R = ManuscriptBuildPreviewItem>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("relativePath", &R::relativePath), json::field("title", &R::title),
                          json::field("role", &R::role), json::field("wordCount", &R::wordCount),
                          json::field("characterCount", &R::characterCount), json::field("included", &R::included),
                          json::field("reason", &R::reason)};
    }
};

// The read-only build preview (成书清单) with the manifest of the same pass;
// one without items is not built yet.
struct ManuscriptBuildPreview {
    QString generatedAt;
    qint64 includedCount = 0;
    qint64 excludedCount = 0;
    qint64 wordCount = 0;      // over the included items
    qint64 characterCount = 0; // over the included items
    QList<ManuscriptBuildPreviewItem> items;
    ManuscriptAssemblyManifest assemblyManifest;
    friend bool operator==(const ManuscriptBuildPreview &, const ManuscriptBuildPreview &) = default;

    template <typename R = ManuscriptBuildPreview>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("generatedAt", &R::generatedAt),
                          json::field("includedCount", &R::includedCount),
                          json::field("excludedCount", &R::excludedCount),
                          json::field("wordCount", &R::wordCount),
                          json::field("characterCount", &R::characterCount),
                          json::field("items", &R::items),
                          json::field("assemblyManifest", &R::assemblyManifest)};
    }
};

// The preview before any build: no items, counts 0, the empty manifest, both
// stamped now.
ManuscriptBuildPreview emptyManuscriptBuildPreview();

// One vault file considered for the book during one build, with its text and
// whether it enters. Lives only for that build.
struct ManuscriptCandidate {
    QString url; // absolute path
    QString relativePath;
    QString title;
    QString role;
    QString rawContent;
    QString content; // the exportable text made from rawContent
    ProjectIntelligenceService::WordAndCharacterCount metrics;
    QString contentDigest; // SHA-256 of content's UTF-8 bytes, when the collection made it
    bool placeholderBody = false; // a 正文 still holding only its template (isPlaceholderChapterDraft)
    bool included = false;
    QString reason;
};

// One document of the book, made from an included candidate. Every key of
// the stored form is required.
struct ManuscriptDocument {
    QString relativePath;
    QString title;
    QString role;
    QString content;
    friend bool operator==(const ManuscriptDocument &, const ManuscriptDocument &) = default;

    static ManuscriptDocument fromCandidate(const ManuscriptCandidate &candidate)
    {
        return {candidate.relativePath, candidate.title, candidate.role, candidate.content};
    }

    template <typename R = ManuscriptDocument>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("relativePath", &R::relativePath), json::field("title", &R::title),
                          json::field("role", &R::role), json::field("content", &R::content)};
    }
};

NV_JSON_CODEC(ManuscriptBuildOptions);
NV_JSON_CODEC(ManuscriptBuildResult);
NV_JSON_CODEC(ManuscriptBuildPreview);
NV_JSON_CODEC(ManuscriptAssemblyManifest);
NV_JSON_CODEC(ManuscriptDocument);

// The next delivery step for a manuscript. The default is the check-first
// hint. Every key of the stored form is required.
struct ManuscriptDeliveryActionHint {
    QString status = QStringLiteral("先检查");
    QString title = QStringLiteral("先生成成书清单");
    QString detail = QStringLiteral("点击检查刷新只读成书清单；阻塞未处理前不会打开保存面板。");
    QString primaryActionTitle = QStringLiteral("检查");
    QString systemImage = QStringLiteral("doc.text.magnifyingglass");
    bool isBlocking = false; // the export must not start
    bool isWarning = false;
    friend bool operator==(const ManuscriptDeliveryActionHint &, const ManuscriptDeliveryActionHint &) = default;

    template <typename R = ManuscriptDeliveryActionHint>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("status", &R::status),
                          json::field("title", &R::title),
                          json::field("detail", &R::detail),
                          json::field("primaryActionTitle", &R::primaryActionTitle),
                          json::field("systemImage", &R::systemImage),
                          json::field("isBlocking", &R::isBlocking),
                          json::field("isWarning", &R::isWarning)};
    }
};

// The proof of one export, written beside the output as
// "<output>.norvelle-export.json": the output's name, place, SHA-256 and
// size, the counts, the manifest's digest and figures, the Binder Order
// status and digests, the included-content digest, the compile trust line
// and the PDF template in force. Strict: every key is required (the
// snapshot's five too), so a sidecar of an older form reads as unreadable.
struct ManuscriptExportReceipt {
    qint64 schemaVersion = 3;
    QString generatedAt = displayTimestampNow();
    QString projectName;
    ManuscriptExportFormat format = ManuscriptExportFormat::markdown;
    QString outputFileName;
    QString outputPath; // vault-relative, or absolute outside the vault
    QString outputSHA256;
    qint64 outputByteCount = 0;
    qint64 documentCount = 0;
    qint64 wordCount = 0;
    qint64 characterCount = 0;
    QString manifestSHA256;
    QString manifestGeneratedAt;
    QString readinessLevel;
    QString readinessSummary;
    qint64 includedCount = 0;
    qint64 excludedCount = 0;
    QString binderOrderStatus;
    QString includedPathDigest;
    QString includedContentDigest;
    QString chapterIdentityDigest;
    QString compileTrustLine;
    ManuscriptExportTemplateSnapshot templateSnapshot;
    friend bool operator==(const ManuscriptExportReceipt &, const ManuscriptExportReceipt &) = default;

    template <typename R = ManuscriptExportReceipt>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("generatedAt", &R::generatedAt),
                          json::field("projectName", &R::projectName),
                          json::field("format", &R::format),
                          json::field("outputFileName", &R::outputFileName),
                          json::field("outputPath", &R::outputPath),
                          json::field("outputSHA256", &R::outputSHA256),
                          json::field("outputByteCount", &R::outputByteCount),
                          json::field("documentCount", &R::documentCount),
                          json::field("wordCount", &R::wordCount),
                          json::field("characterCount", &R::characterCount),
                          json::field("manifestSHA256", &R::manifestSHA256),
                          json::field("manifestGeneratedAt", &R::manifestGeneratedAt),
                          json::field("readinessLevel", &R::readinessLevel),
                          json::field("readinessSummary", &R::readinessSummary),
                          json::field("includedCount", &R::includedCount),
                          json::field("excludedCount", &R::excludedCount),
                          json::field("binderOrderStatus", &R::binderOrderStatus),
                          json::field("includedPathDigest", &R::includedPathDigest),
                          json::field("includedContentDigest", &R::includedContentDigest),
                          json::field("chapterIdentityDigest", &R::chapterIdentityDigest),
                          json::field("compileTrustLine", &R::compileTrustLine),
                          json::field("templateSnapshot", &R::templateSnapshot)};
    }
};

// Why a check stopped an export; its description is the message as it is.
struct ManuscriptExportError {
    QString message;
    AppError toAppError() const { return AppError::make(AppError::Code::Other, message); }
};

// The outcome of one export check, held in memory only. A report is given
// back only when every check passed.
struct ManuscriptExportCheckReport {
    qint64 schemaVersion = 1;
    QString verifiedAt;
    bool passed = false;
    QString summary;
    QStringList passedChecks; // pass texts in check order
    QStringList failedChecks; // failure texts in check order
    friend bool operator==(const ManuscriptExportCheckReport &, const ManuscriptExportCheckReport &) = default;
};

NV_JSON_CODEC(ManuscriptDeliveryFreshness);
NV_JSON_CODEC(ManuscriptDeliveryActionHint);
NV_JSON_CODEC(ManuscriptExportReceipt);
