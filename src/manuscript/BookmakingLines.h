#pragma once

// What the build card's bookmaking bench and format picker say: the six
// tiles, the receipt pills and the template status line, from the values
// they follow. Pure; any thread.

#include <QList>
#include <QString>

#include "app/ToneColor.h"
#include "manuscript/ManuscriptRecords.h"
#include "typst/TypstBookSettings.h"

// What the bench reads of the application state.
struct BookmakingInputs {
    ManuscriptExportFormat format = ManuscriptExportFormat::markdown;
    TypstBookPreset preset = TypstBookPreset::readingCopy;
    TypstBookSettings settings; // shown normalized
    QString coverImageRelativePath;
    qint64 previewItemCount = 0;
    qint64 includedCount = 0;
    QString typstCompilerStatus;
    bool isPDF() const { return format == ManuscriptExportFormat::pdf; }
    bool hasCover() const;
};

QString bookmakingTemplateLine(const BookmakingInputs &inputs);
QString bookmakingCoverLine(const BookmakingInputs &inputs);
QString bookmakingContentsLine(const BookmakingInputs &inputs);
QString bookmakingChapterStyleLine(const BookmakingInputs &inputs);
QString bookmakingHeaderFooterLine(const BookmakingInputs &inputs);
QString bookmakingPDFPreviewLine(const BookmakingInputs &inputs);
// Red for a compiler status holding "失败" or "不可用" (whatever the format),
// orange unless PDF, then the accent with preview items, else orange.
ToneColor pdfPreviewTileTint(const BookmakingInputs &inputs);

// One tile of the bench.
struct BookmakingTile {
    QString title;
    QString value;
    QString systemImage;
    ToneColor tint = ToneColor::secondary;
    friend bool operator==(const BookmakingTile &, const BookmakingTile &) = default;
};
// "模板", "封面", "目录", "卷章样式", "页眉页脚", "PDF 预览".
QList<BookmakingTile> bookmakingTiles(const BookmakingInputs &inputs);

// "<format> 收据：" + the receipt line of that format.
QString manuscriptReceiptTitle(ManuscriptExportFormat format, const QString &receiptStatusLine);
QString manuscriptReceiptSystemImage(ManuscriptExportFormat format);

// The picker's template line and its icon.
QString manuscriptTemplateStatusText(ManuscriptExportFormat format, TypstBookPreset preset);
QString manuscriptTemplateStatusIcon(ManuscriptExportFormat format, TypstBookPreset preset);
// The presets the menu and the gallery offer (never custom).
QList<TypstBookPreset> offeredTypstBookPresets();
