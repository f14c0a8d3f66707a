/*
 * Turns the current assembly manifest into the short texts and flags that say whether the book can
 * be delivered. manuscriptDeliveryStatus does the work: it loads the manifest once, answers with
 * fixed texts when that manifest is not usable, and otherwise combines the manifest's counts with
 * the freshness of the last export and the hint drawn from both. The one-field functions at the
 * end each run that whole evaluation again, so a caller that needs several fields should take the
 * struct once.
 */
#include "manuscript/ManuscriptDelivery.h"

#include <algorithm>
#include <optional>

#include <QStringList>

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusCounts.h"

using namespace Qt::StringLiterals;

namespace {

// Testing the optional first guards the dereferences after it. A manifest with no sections and a
// count of 0 still passes when the build preview includes an item, so code behind this check must
// not assume that sections is filled.
bool isUsable(AppModel &model, const std::optional<ManuscriptAssemblyManifest> &manifest)
{
    return manifest && (!manifest->sections.isEmpty() || manifest->includedCount > 0 ||
                        model.manuscript().manuscriptBuildPreview().includedCount >= 1);
}

QString number(qint64 value)
{
    return QString::number(value);
}

// The sections come from the manifest passed in, not from a second load, so the drafted count and
// the other counts in one status describe the same manifest.
qint64 draftedOf(AppModel &model, const ManuscriptAssemblyManifest &manifest)
{
    ChaptersTopic &chapters = model.chapters();
    return draftedChapterCount(BookStatusSources{chapters.chapterCards(), chapters.chapterCollections(),
                                                 manifest.sections, model.intelligence().projectIntelligence(), {}});
}

} // namespace

bool hasUsableManuscriptManifest(AppModel &model)
{
    return isUsable(model, model.manuscript().loadManuscriptAssemblyManifest());
}

// Takes the maximum, not the sum, because one candidate can show up as a section, an indexed file
// and a card at once: counts of 2, 3 and 1 give 3, not 6.
qint64 isolatedCandidateCount(AppModel &model, const ManuscriptAssemblyManifest &manifest)
{
    const QList<ProjectIndexedFile> &files = model.intelligence().projectIntelligence().files;
    const QList<ChapterCardRecord> &cards = model.chapters().chapterCards();
    // The role is matched by its exact text; a file whose role is worded differently is not
    // counted here.
    const qint64 indexed = std::count_if(files.cbegin(), files.cend(),
                                         [](const ProjectIndexedFile &file) { return file.role == u"候选稿"; });
    const qint64 carded = std::count_if(cards.cbegin(), cards.cend(), isCandidateChapterCard);
    return std::max({isolatedCandidateSectionCount(manifest), indexed, carded});
}

ManuscriptDeliveryStatus manuscriptDeliveryStatus(AppModel &model)
{
    ManuscriptTopic &manuscript = model.manuscript();
    const std::optional<ManuscriptAssemblyManifest> loaded = manuscript.loadManuscriptAssemblyManifest();
    ManuscriptDeliveryStatus status;
    if (!isUsable(model, loaded)) {
        status.briefLine = u"成书 / 导出：清单待生成"_s;
        status.statusLabel = u"待检查"_s;
        status.summaryLine = u"只读成书清单待生成；AI 不会猜测章节顺序，也不会直接导出或改正文。"_s;
        status.trustSummary =
            u"当前 vault 还没有生成成书编排清单。先执行成书检查或导出预览，Norvelle 才会基于保存到本地的 "
            "manifest 判断进书范围、章节顺序、候选隔离和导出收据。"_s;
        status.nextStepLine = u"先生成只读成书清单；检查不会改正文，阻塞未处理前不会打开导出保存面板。"_s;
        // isBlocked and needsAttention keep their defaults, both true, so a book without a usable
        // manifest reports as blocked.
        return status;
    }
    const ManuscriptAssemblyManifest &manifest = *loaded;
    const ManuscriptCompileProvenance &provenance = manifest.compileProvenance;
    // The freshness comes first because the hint is derived from it. Reading it can start a
    // background hash of the delivered file, and until that ends the freshness is neither fresh
    // nor a warning.
    const ManuscriptDeliveryFreshness freshness = manuscript.currentManuscriptDeliveryFreshness(manifest);
    const ManuscriptDeliveryActionHint hint = manuscript.manuscriptDeliveryActionHint(manifest, freshness);
    const qint64 isolated = isolatedCandidateCount(model, manifest);
    const qint64 drafted = draftedOf(model, manifest);
    const QString &readiness = manifest.readinessLevel;

    // Two readiness levels take the risk wording even with no blocking issue, and the line then
    // ends in "0 项风险". Otherwise isolated candidates displace the included count: 12 included and
    // none isolated shows "进书 12", while 2 isolated shows "候选隔离 2".
    if (manifest.blockingIssueCount < 1 && readiness != u"阻塞" && readiness != u"需补齐")
        status.briefLine = u"成书 / 导出："_s + readiness +
                           (isolated < 1 ? u" · 进书 "_s + number(manifest.includedCount)
                                         : u" · 候选隔离 "_s + number(isolated));
    else
        status.briefLine = u"成书 / 导出："_s + readiness + u" · "_s + number(manifest.blockingIssueCount) + u" 项风险"_s;

    // The order sets the precedence: a blocking or warning hint wins over a fresh export, and a
    // fresh export wins over the manifest's readiness.
    if (hint.isBlocking || hint.isWarning)
        status.statusLabel = hint.status;
    else if (freshness.isFresh)
        status.statusLabel = u"一致"_s;
    else if (readiness == u"可导出成书")
        status.statusLabel = u"可导出"_s;
    else
        status.statusLabel = readiness;

    status.isBlocked = hint.isBlocking;
    // Isolated candidates alone ask for attention but do not block.
    status.needsAttention = hint.isBlocking || hint.isWarning || manifest.advisoryIssueCount > 0 ||
                            provenance.hasBinderConflicts() || isolated > 0;

    status.summaryLine = u"只读清单 · 正文 "_s + number(drafted) + u" · 进书 "_s + number(manifest.includedCount) +
                         u" · 候选隔离 "_s + number(isolated) + u" · "_s + manuscriptReceiptPart(freshness) +
                         u"；导出不改正文、Memory、Story Bible 或 Storygraph。"_s;

    // The isolated count may come from the project index or the cards and so exceed the manifest's
    // exclusions. The remainder is therefore held at 0: 2 excluded and 3 isolated give 0, not -1.
    status.trustSummary =
        QStringList{u"成书判断："_s + readiness + u"｜"_s + manifest.readinessSummary,
                    u"进书边界：正式正文 "_s + number(drafted) + u" · 进书 "_s + number(manifest.includedCount) +
                        u" · 排除 "_s + number(manifest.excludedCount) + u" · 候选隔离 "_s + number(isolated) +
                        u" · 其他排除 "_s + number(std::max<qint64>(0, manifest.excludedCount - isolated)),
                    u"风险提示：阻塞 "_s + number(manifest.blockingIssueCount) + u" · 提示 "_s +
                        number(manifest.advisoryIssueCount),
                    u"交稿新鲜度："_s + manuscript.manuscriptDeliveryFreshnessSummary(freshness),
                    u"Compile 可信度："_s + provenance.binderOrderStatusLine(),
                    u"顺序可信度："_s + provenance.binderOrderExplanation()}
            .join(u'\n');

    // The note on isolated candidates is left out while the hint blocks, so that the blocking
    // detail follows the status directly.
    status.nextStepLine = hint.status +
                          (isolated >= 1 && !hint.isBlocking
                               ? u"：候选稿已隔离，不会混入导出；正式交付前建议先接受或拒绝候选。"_s
                               : u"："_s) +
                          hint.detail;
    return status;
}

QString manuscriptDeliveryBriefLine(AppModel &model)
{
    return manuscriptDeliveryStatus(model).briefLine;
}

QString manuscriptDeliveryStatusLabel(AppModel &model)
{
    return manuscriptDeliveryStatus(model).statusLabel;
}

bool manuscriptDeliveryIsBlocked(AppModel &model)
{
    return manuscriptDeliveryStatus(model).isBlocked;
}

bool manuscriptDeliveryNeedsAttention(AppModel &model)
{
    return manuscriptDeliveryStatus(model).needsAttention;
}

QString manuscriptDeliverySummaryLine(AppModel &model)
{
    return manuscriptDeliveryStatus(model).summaryLine;
}

QString manuscriptTrustSummary(AppModel &model)
{
    return manuscriptDeliveryStatus(model).trustSummary;
}

QString manuscriptDeliveryNextStepLine(AppModel &model)
{
    return manuscriptDeliveryStatus(model).nextStepLine;
}
