#include "bootstrap/MainOutlineEngineering.h"

#include "ai/review/AIReviewServices.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "vault/VaultTopic.h"

void previewMainOutlineEngineering(AppModel &model)
{
    model.aiReview().services.outlinePreview->preview();
}

void buildMainOutlineEngineering(AppModel &model)
{
    // Until the project engineering is built nothing is written; the preview
    // stays open, as after a build that failed.
    model.vault().mainOutlineStatus = QStringLiteral("项目工程构建尚未接入");
    model.shell().statusText = QStringLiteral("项目工程构建尚未接入，未写入任何文件");
}
