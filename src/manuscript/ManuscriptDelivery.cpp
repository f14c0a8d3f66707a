#include "manuscript/ManuscriptDelivery.h"

#include <QString>

#include "app/AppModel.h"
#include "manuscript/ManuscriptTopic.h"

bool hasUsableManuscriptManifest(AppModel &model)
{
    ManuscriptTopic &manuscript = model.manuscript();
    const std::optional<ManuscriptAssemblyManifest> manifest = manuscript.loadManuscriptAssemblyManifest();
    if (!manifest)
        return false;
    return !manifest->sections.isEmpty() || !manuscript.manuscriptBuildPreview().items.isEmpty();
}

bool manuscriptDeliveryIsBlocked(AppModel &)
{
    return true;
}

bool manuscriptDeliveryNeedsAttention(AppModel &)
{
    return true;
}

QString manuscriptDeliveryHeadline(AppModel &)
{
    return QStringLiteral("成书 / 导出：清单待生成");
}

QString manuscriptDeliveryStatusLabel(AppModel &)
{
    return QStringLiteral("待检查");
}

QString manuscriptDeliverySummaryLine(AppModel &)
{
    return QStringLiteral("只读成书清单待生成；AI 不会猜测章节顺序，也不会直接导出或改正文。");
}

QString manuscriptTrustSummary(AppModel &)
{
    return QStringLiteral("当前 vault 还没有生成成书编排清单。先执行成书检查或导出预览，Norvelle 才会基于保存到本地的 "
                          "manifest 判断进书范围、章节顺序、候选隔离和导出收据。");
}

QString manuscriptCandidateIsolationNote(AppModel &)
{
    return QStringLiteral("先生成只读成书清单；检查不会改正文，阻塞未处理前不会打开导出保存面板。");
}
