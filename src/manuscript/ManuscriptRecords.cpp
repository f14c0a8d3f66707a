#include "manuscript/ManuscriptRecords.h"

#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "app/TextUnits.h"

bool ManuscriptExportTemplateSnapshot::isEmpty() const
{
    return TextUnits::trimmed(presetName).isEmpty() && TextUnits::trimmed(templateDigest).isEmpty();
}

QString ManuscriptExportTemplateSnapshot::summaryLine() const
{
    if (isEmpty())
        return QStringLiteral("无 PDF 模板快照");
    QStringList parts;
    for (const QString *part : {&presetName, &useCase, &layoutLine}) {
        if (const QString trimmed = TextUnits::trimmed(*part); !trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(QStringLiteral(" · "));
}

QString ManuscriptCompileProvenance::includedPathDigestLine() const
{
    return includedPathDigest.isEmpty() ? QStringLiteral("纳入路径摘要未生成")
                                        : QStringLiteral("纳入路径摘要 ") + includedPathDigest;
}

QString ManuscriptCompileProvenance::includedPathPreviewLine() const
{
    const QString joined = includedPathPreview.mid(0, 6).join(QStringLiteral(" -> "));
    if (joined.isEmpty())
        return QStringLiteral("暂无纳入成稿的路径预览");
    return joined + (includedPathCount < 7 ? QStringLiteral(" 共 ") : QStringLiteral(" 等 ")) +
           QString::number(includedPathCount) + QStringLiteral(" 项");
}

void ManuscriptAssemblyManifest::jsonDidDecode(ManuscriptAssemblyManifest &manifest, const QJsonObject &object)
{
    if (json::isAbsent(object, QLatin1StringView("generatedAt")))
        manifest.generatedAt = displayTimestampNow();
}

ManuscriptAssemblyManifest emptyManuscriptAssemblyManifest()
{
    ManuscriptAssemblyManifest manifest;
    manifest.generatedAt = displayTimestampNow();
    return manifest;
}

ManuscriptBuildPreview emptyManuscriptBuildPreview()
{
    ManuscriptBuildPreview preview;
    preview.generatedAt = displayTimestampNow();
    preview.assemblyManifest = emptyManuscriptAssemblyManifest();
    return preview;
}

NV_JSON_CODEC_INSTANCE(ManuscriptBuildOptions);
NV_JSON_CODEC_INSTANCE(ManuscriptBuildResult);
NV_JSON_CODEC_INSTANCE(ManuscriptBuildPreview);
NV_JSON_CODEC_INSTANCE(ManuscriptAssemblyManifest);
NV_JSON_CODEC_INSTANCE(ManuscriptDocument);
