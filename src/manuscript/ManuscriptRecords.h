#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "app/Json.h"

enum class ManuscriptExportFormat { markdown, plainText, docx, pdf, html, json };

template <>
struct json::EnumTraits<ManuscriptExportFormat> {
    static constexpr std::array cases{
        EnumCase{ManuscriptExportFormat::markdown, u"Markdown"}, EnumCase{ManuscriptExportFormat::plainText, u"纯文本"},
        EnumCase{ManuscriptExportFormat::docx, u"DOCX"},         EnumCase{ManuscriptExportFormat::pdf, u"PDF"},
        EnumCase{ManuscriptExportFormat::html, u"HTML"},         EnumCase{ManuscriptExportFormat::json, u"JSON"},
    };
};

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
};

// What a manuscript build wrote.
struct ManuscriptBuildResult {
    QString outputURL;
    ManuscriptExportFormat format = ManuscriptExportFormat::markdown;
    int documentCount = 0;
    int wordCount = 0;
    int characterCount = 0;
    friend bool operator==(const ManuscriptBuildResult &, const ManuscriptBuildResult &) = default;
};

// Whether an export record still matches the current manuscript.
struct ManuscriptDeliveryFreshness {
    QString status;
    QString title;
    QString detail;
    QString receiptPath;
    QString updatedAt;
    bool isFresh = false;
    bool isWarning = false;
    friend bool operator==(const ManuscriptDeliveryFreshness &, const ManuscriptDeliveryFreshness &) = default;
};

struct ManuscriptBuildPreviewItem {
    QString relativePath;
    QString title;
    friend bool operator==(const ManuscriptBuildPreviewItem &, const ManuscriptBuildPreviewItem &) = default;
};

struct ManuscriptBuildPreview {
    QString generatedAt;
    QList<ManuscriptBuildPreviewItem> items;
    friend bool operator==(const ManuscriptBuildPreview &, const ManuscriptBuildPreview &) = default;
};

// One section of an assembled manuscript; the fields the chapter identity
// reconciliation reads and fills (the assembly completes the record).
struct ManuscriptAssemblySection {
    std::optional<qint64> chapterNumber;
    QString relativePath;
    QString chapterIdentityID;
    QString title;
    QString role;
    bool included = false;
    friend bool operator==(const ManuscriptAssemblySection &, const ManuscriptAssemblySection &) = default;
};
