#include "intelligence/IntelligenceTopic.h"

#include <algorithm>

#include <QSet>

#include "app/AppModel.h"
#include "app/NaturalOrder.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "intelligence/HardCanonPaths.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/VaultTopic.h"

namespace {

const QStringList &referenceKeywords(NovelSettingKind kind)
{
    static const QStringList characters{QStringLiteral("pov"), QStringLiteral("char"), QStringLiteral("人物"),
                                        QStringLiteral("角色")};
    static const QStringList relationships{QStringLiteral("char"), QStringLiteral("relationship"),
                                           QStringLiteral("关系")};
    static const QStringList foreshadows{QStringLiteral("plot"), QStringLiteral("mention"), QStringLiteral("伏笔")};
    static const QStringList mainArcs{QStringLiteral("plot"), QStringLiteral("story"), QStringLiteral("主线")};
    static const QStringList subArcs{QStringLiteral("plot"), QStringLiteral("story"), QStringLiteral("支线")};
    static const QStringList timeline{QStringLiteral("time"), QStringLiteral("timeline"), QStringLiteral("时间")};
    static const QStringList world{QStringLiteral("location"), QStringLiteral("object"), QStringLiteral("entity"),
                                   QStringLiteral("world"),    QStringLiteral("地点"),   QStringLiteral("组织"),
                                   QStringLiteral("世界")};
    switch (kind) {
    case NovelSettingKind::characters:
        return characters;
    case NovelSettingKind::relationships:
        return relationships;
    case NovelSettingKind::foreshadows:
        return foreshadows;
    case NovelSettingKind::mainArcs:
        return mainArcs;
    case NovelSettingKind::subArcs:
        return subArcs;
    case NovelSettingKind::timeline:
        return timeline;
    case NovelSettingKind::world:
        return world;
    }
    return characters;
}

const QStringList &tagReferenceKeywords()
{
    static const QStringList keywords{QStringLiteral("tag"), QStringLiteral("mention"), QStringLiteral("custom")};
    return keywords;
}

QString joinedDetail(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(QStringLiteral(" · "));
}

// The first completion of each keyword|target|sourceID (lower-cased) stays.
QList<ProjectReferenceCompletion> uniqueReferenceCompletions(const QList<ProjectReferenceCompletion> &completions)
{
    QSet<QString> seen;
    QList<ProjectReferenceCompletion> unique;
    for (const ProjectReferenceCompletion &completion : completions) {
        const QString key = (completion.keyword + u'|' + completion.target + u'|' + completion.sourceID).toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(completion);
    }
    return unique;
}

// Stable: by keyword in the natural order, equal keywords by target.
void sortReferenceCompletions(QList<ProjectReferenceCompletion> &completions)
{
    std::stable_sort(completions.begin(), completions.end(),
                     [](const ProjectReferenceCompletion &a, const ProjectReferenceCompletion &b) {
                         if (a.keyword != b.keyword)
                             return NaturalOrder::less(a.keyword, b.keyword);
                         return NaturalOrder::less(a.target, b.target);
                     });
}

} // namespace

IntelligenceTopic::IntelligenceTopic(AppModel &model)
    : Topic(model)
{
    projectIntelligence.setObserver([this] { ++referenceCompletionDataRevision; });
}

// The overview cache and its refreshes come with the project intelligence
// subsystem; until then they only say when there is no vault to look at.
void IntelligenceTopic::loadProjectIntelligenceCache(bool announce)
{
    Q_UNUSED(announce);
    if (!model().vault().hasProjectRootConfigured())
        projectIntelligenceStatus = QStringLiteral("未选择 vault");
}

void IntelligenceTopic::refreshProjectIntelligenceInBackground(bool announce)
{
    Q_UNUSED(announce);
    if (!model().vault().hasProjectRootConfigured())
        projectIntelligenceStatus = QStringLiteral("未选择 vault");
}

// Stand-ins until the snapshot builder is here: the snapshot in memory stays.
void IntelligenceTopic::rebuildProjectIntelligence()
{
    loadProjectIntelligenceCache(false);
}

void IntelligenceTopic::refreshProjectIntelligenceNow()
{
    ++projectIntelligenceRefreshGeneration;
    loadProjectIntelligenceCache(false);
}

void IntelligenceTopic::refreshOverviewPanelIfVisible()
{
    model().shell().performIfRightPanelVisible(RightPanelMode::overview,
                                               [this] { loadProjectIntelligenceCache(false); });
}

QString IntelligenceTopic::referenceCompletionSignature() const
{
    return QString::number(referenceCompletionDataRevision) + u'|' +
           QString::number(model().novelSettings().novelSettings().items.size()) + u'|' +
           QString::number(projectIntelligence().tags.size());
}

QList<ProjectReferenceCompletion> IntelligenceTopic::buildReferenceCompletions() const
{
    QList<ProjectReferenceCompletion> completions;
    for (const NovelSettingItem &item : model().novelSettings().novelSettings().items) {
        // The names of an entry: its title, then its aliases (repeats kept here).
        QStringList names;
        if (const QString title = TextUnits::trimmed(item.title); !title.isEmpty())
            names.append(title);
        for (const QString &alias : item.aliases) {
            if (const QString name = TextUnits::trimmed(alias); !name.isEmpty())
                names.append(name);
        }
        const QString detail = joinedDetail({rawValue(item.kind), item.status, item.summary});
        for (const QString &name : std::as_const(names)) {
            for (const QString &keyword : referenceKeywords(item.kind)) {
                ProjectReferenceCompletion completion;
                completion.keyword = keyword;
                completion.target = name;
                completion.title = item.title.isEmpty() ? name : item.title;
                completion.detail = detail;
                completion.insertText = u'@' + keyword + QStringLiteral(": ") + name;
                completion.sourceID = item.id;
                completion.sourceKind = ProjectContextSearchSource::storyBible;
                completion.settingKind = item.kind;
                completions.append(completion);
            }
        }
    }
    // The snapshot's tags, by key (their files and headings come with the
    // project intelligence subsystem).
    for (const QString &tag : projectIntelligence().tags) {
        const QString key = TextUnits::trimmed(tag);
        if (key.isEmpty())
            continue;
        for (const QString &keyword : tagReferenceKeywords()) {
            ProjectReferenceCompletion completion;
            completion.keyword = keyword;
            completion.target = key;
            completion.title = key;
            completion.insertText = u'@' + keyword + QStringLiteral(": ") + key;
            completion.sourceKind = ProjectContextSearchSource::file;
            completions.append(completion);
        }
    }
    completions = uniqueReferenceCompletions(completions);
    sortReferenceCompletions(completions);
    return completions;
}

void IntelligenceTopic::refreshReferenceCompletions()
{
    const QString signature = referenceCompletionSignature();
    if (signature == referenceCompletionCacheSignature)
        return;
    referenceCompletionCacheSignature = signature;
    referenceCompletionCache = buildReferenceCompletions();
}

QSet<QString> IntelligenceTopic::hardCanonRelativePathSet() const
{
    return ::hardCanonRelativePathSet(model());
}

std::optional<QSet<QString>> IntelligenceTopic::activeHardCanonRelativePaths() const
{
    return ::activeHardCanonRelativePaths(model());
}

QString IntelligenceTopic::contextIndexBoundaryNote() const
{
    QString note = QStringLiteral("生成模型和本地上下文索引分离；上下文召回使用当前 vault 的本地稀疏向量，不使用外部 "
                                  "embedding key。");
    if (const auto paths = activeHardCanonRelativePaths())
        note +=
            QStringLiteral(" 当前项目启用硬 canon 白名单：自动上下文只从主纲、声明硬 canon、项目规则和作者风格层召回；"
                           "旧正文、旧交接、旧细纲、旧图谱和记忆缓存只作为待审候选，不自动升格。") +
            QStringLiteral(" 真源 ") + QString::number(paths->size()) + QStringLiteral(" 个。");
    return note;
}
