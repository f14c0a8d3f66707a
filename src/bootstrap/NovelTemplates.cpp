// The novel template catalogue: the six built-in templates, the writer's
// personal template files and the templates panel's filter and selection.

#include <QDir>
#include <QHash>

#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "bootstrap/BootstrapRecords.h"
#include "platform/UserPrompt.h"
#include "skills/SkillsTopic.h"

using namespace Qt::StringLiterals;

namespace {

// A personal template is a small JSON record; anything larger is not one and
// is counted invalid without being read.
constexpr qint64 kPersonalTemplateReadLimit = 1024 * 1024;

// The rules every template shares.
const QStringList &commonRuleLayers()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. The built-ins' manifests take copies of the list, and its text is also searched
    // by the filter: a word added here makes every built-in template match it.
    static const QStringList layers{
        u"AI 写入先进入候选、提案或待确认文件，不能直接覆盖正式正文和 canon。"_s,
        u"章节工程通用链路：主纲要 -> 章节细纲 -> 运行时合同 -> 正文候选 -> 审校 -> Chapter Commit -> 交接记录 -> Memory Delta / Storygraph Delta。"_s,
        u"人物必须有欲望、压力、选择代价和状态变化；不能只承担设定说明功能。"_s,
        u"伏笔必须有首次出现、推进、回收或放弃状态，不能只做悬疑装饰。"_s,
        u"去 AI 化底座通用：少写总结，多写动作、物件、误解、沉默、公共系统反馈和身体反应。"_s,
    };
    return layers;
}

// The master-outline logic every template shares.
const QStringList &sharedOutlineLogic()
{
    // Held the same way as the common rule layers, and likewise part of the search text. Personal
    // templates do not pass through here; they carry whatever their own JSON yields.
    static const QStringList logic{
        u"故事一句话：主角、压力、目标、期限、失败代价。"_s,
        u"创作定位：类型承诺、读者体验、不能被误认成什么。"_s,
        u"角色系统：主角欲望、亲密关系、对抗者、见证者、制度或世界入口人物。"_s,
        u"卷章结构：每卷功能、每章必须发生、章末推进、下一章继承，以及主线 / 关系 / 世界观线索断档检查。"_s,
        u"Storygraph 投影：人物关系、时间线、伏笔、世界规则和章节矩阵都来自已确认文本。"_s,
    };
    return logic;
}

// The part of a manifest that differs between built-in templates. It stays a plain aggregate so
// that the table can name each field in its initializer; C++ requires those names in declaration
// order, so moving a member here means moving it in every table entry too.
struct BuiltInTexts {
    QString id, version, displayName, planetName, genre;
    QStringList genreAliases;
    QString summary, longDescription, activationHint;
    QStringList tags, includedAssets, recommendedFor, templateRuleLayers, requiredUserInputs, enrichmentPrompts;
};

// Turns one table entry into a full manifest. The texts come by value and are moved on, and the
// fields that are the same for every built-in (schema version, publisher, availability, the two
// shared lists) are set here, so that a table entry cannot deviate from them.
NovelTemplateManifest builtIn(BuiltInTexts t)
{
    NovelTemplateManifest m;
    m.schemaVersion = 1;
    m.id = std::move(t.id);
    m.version = std::move(t.version);
    m.displayName = std::move(t.displayName);
    m.planetName = std::move(t.planetName);
    m.publisher = u"Norvelle"_s;
    m.genre = std::move(t.genre);
    m.genreAliases = std::move(t.genreAliases);
    m.summary = std::move(t.summary);
    m.longDescription = std::move(t.longDescription);
    m.tags = std::move(t.tags);
    m.includedAssets = std::move(t.includedAssets);
    m.recommendedFor = std::move(t.recommendedFor);
    m.activationHint = std::move(t.activationHint);
    // Counterpart of the `user` value that loadPersonalNovelTemplates sets. It goes into the
    // catalogue signature and is what selectNovelTemplate shows after the template's name.
    m.availability = NovelTemplateAvailability::builtIn;
    m.commonRuleLayers = commonRuleLayers();
    m.sharedOutlineLogic = sharedOutlineLogic();
    m.templateRuleLayers = std::move(t.templateRuleLayers);
    m.requiredUserInputs = std::move(t.requiredUserInputs);
    m.enrichmentPrompts = std::move(t.enrichmentPrompts);
    return m;
}

// The table's order has a meaning: mergeNovelTemplates keeps it, and the first entry is what the
// selection falls back to when the chosen id is unknown. Each id must be unique, since ids are the
// key for merging and selecting; changing one also drops a selection stored under the old id and
// stops a personal file with that id from replacing the entry.
QList<NovelTemplateManifest> makeBuiltInTable()
{
    return {
        builtIn({
            .id = u"sci-fi-civilization-planet"_s,
            .version = u"1.0.0"_s,
            .displayName = u"科幻文明星球"_s,
            .planetName = u"远域文明"_s,
            .genre = u"科幻"_s,
            .genreAliases = {u"硬科幻"_s, u"文明接触"_s, u"近未来"_s, u"太空歌剧"_s, u"社会科幻"_s},
            .summary = u"面向文明接触、制度压力、硬设定、群像长篇的初始 vault。"_s,
            .longDescription = u"适合只有一个宏大 IDEA 的作者：先把文明规则、主角压力、伏笔回收和章节施工法铺成可写作的项目，再交给 AI 持续扩展。"_s,
            .activationHint = u"从一句科幻创意开始，AI 会优先补文明规则、制度压力、人物线和第一卷施工顺序。"_s,
            .tags = {u"文明接触"_s, u"近未来"_s, u"硬设定"_s, u"社会系统"_s, u"长篇"_s},
            .includedAssets = {u"主纲要骨架"_s, u"本书规则包"_s, u"Story Bible 初始字段"_s, u"章节三件套模板"_s,
                               u"Storygraph 可投影设定表"_s, u"资料库占位"_s},
            .recommendedFor = {u"想从一个核心创意启动整本书"_s, u"需要先固定世界规则和禁区"_s,
                               u"希望 AI 直接按科幻长篇工程推进"_s},
            .templateRuleLayers = {u"文明规则必须有可验证机制、成本、误差和副作用。"_s,
                                   u"制度压力要通过申请、名单、编号、审查、回执、权限和公共系统体现。"_s,
                                   u"科技设定必须转成场景阻力、人物代价和可复核证据，不能只堆名词。"_s,
                                   u"宏大尺度必须落回具体人物的身体、关系、社会位置或行动选择。"_s},
            .requiredUserInputs = {u"核心科幻 IDEA：一句话说明异常、技术、文明规则或制度压力。"_s,
                                   u"主角身份、当前生活锚点和最怕失去的东西。"_s, u"第一卷主要公共系统或制度入口。"_s,
                                   u"至少一个亲密关系人物和一个制度执行者。"_s, u"不能被改写的世界观红线或结局方向。"_s},
            .enrichmentPrompts = {u"如果只给了宏大设定，先追问主角、日常锚点和第一卷制度入口。"_s,
                                  u"如果缺少技术边界，先生成待确认机制表，不直接写成 canon。"_s,
                                  u"如果人物只有功能称呼，先提醒用户命名或让 AI 提供候选。"_s},
        }),
        builtIn({
            .id = u"romance-emotion-planet"_s,
            .version = u"0.1.0"_s,
            .displayName = u"言情关系星球"_s,
            .planetName = u"关系引力"_s,
            .genre = u"言情"_s,
            .genreAliases = {u"现言"_s, u"古言"_s, u"幻想言情"_s, u"豪门"_s, u"青春甜宠"_s, u"职场婚恋"_s},
            .summary = u"面向情感推进、关系误会、人物成长和长线拉扯的模板。"_s,
            .longDescription = u"把关系阶段、情绪递进、误会机制、亲密边界和 HE/BE 承诺做成可写作工程。"_s,
            .activationHint = u"AI 会先确认关系承诺和情绪节拍，再生成章节任务。"_s,
            .tags = {u"情感递进"_s, u"人物成长"_s, u"关系张力"_s, u"长篇"_s},
            .includedAssets = {u"关系阶段表"_s, u"情绪推进表"_s, u"人物成长卡"_s, u"场景模板"_s},
            .recommendedFor = {u"以人物关系为主轴"_s, u"需要控制糖点和虐点节奏"_s},
            .templateRuleLayers = {u"情感推进必须有阶段、误会机制、亲密行为、边界试探和关系后果。"_s,
                                   u"冲突不能只靠不沟通；每次拉扯都要改变信任、欲望或现实处境。"_s,
                                   u"糖点和虐点都必须服务人物成长和关系承诺。"_s},
            .requiredUserInputs = {u"核心关系承诺：HE、BE、开放式或阶段性完成。"_s,
                                   u"两位核心人物的欲望、恐惧、旧伤和关系禁区。"_s,
                                   u"主要误会或现实阻力，不能只写成性格别扭。"_s,
                                   u"关系阶段节奏：相识、靠近、分歧、破裂、选择。"_s},
            .enrichmentPrompts = {u"如果用户只给人设，先追问关系承诺和现实阻力。"_s,
                                  u"如果只给情绪氛围，先让 AI 转成场景、行为和关系后果。"_s},
        }),
        builtIn({
            .id = u"wuxia-jianghu-planet"_s,
            .version = u"0.1.0"_s,
            .displayName = u"武侠江湖星球"_s,
            .planetName = u"江湖谱系"_s,
            .genre = u"武侠"_s,
            .genreAliases = {u"新武侠"_s, u"江湖"_s, u"门派"_s, u"武侠悬疑"_s},
            .summary = u"面向门派、恩怨、武学谱系和江湖秩序的模板。"_s,
            .longDescription = u"把门派关系、武学层级、江湖规矩、恩怨链和游历路线做成初始 vault。"_s,
            .activationHint = u"AI 会先固定江湖规则和人物恩怨，再展开章节。"_s,
            .tags = {u"江湖"_s, u"门派"_s, u"恩怨"_s, u"武学"_s},
            .includedAssets = {u"门派关系"_s, u"武学谱系"_s, u"江湖规矩"_s, u"游历章节模板"_s},
            .recommendedFor = {u"需要清晰门派秩序"_s, u"需要控制武力升级"_s},
            .templateRuleLayers = {u"江湖秩序必须有门派、规矩、名声、恩怨、资源和代价。"_s,
                                   u"武学升级要有训练、限制、传承、代价和战斗后果。"_s,
                                   u"恩怨不能只靠口头仇恨，必须落到事件证据和人物选择。"_s},
            .requiredUserInputs = {u"主角出身、师承或无师承状态。"_s, u"江湖核心规矩和破坏规矩的代价。"_s,
                                   u"主要门派或势力的利益冲突。"_s, u"主角必须面对的旧案、恩怨或承诺。"_s},
            .enrichmentPrompts = {u"如果用户只给武功名，先追问武学代价和江湖规则。"_s,
                                  u"如果只给复仇目标，先补事件证据、关系链和道德压力。"_s},
        }),
        builtIn({
            .id = u"xuanhuan-cultivation-planet"_s,
            .version = u"0.1.0"_s,
            .displayName = u"玄幻修行星球"_s,
            .planetName = u"修行天轨"_s,
            .genre = u"玄幻"_s,
            .genreAliases = {u"修仙"_s, u"高武"_s, u"东方玄幻"_s, u"系统流"_s, u"宗门"_s},
            .summary = u"面向修行体系、宗门世界、秘境副本和战力边界的模板。"_s,
            .longDescription = u"把境界体系、资源规则、宗门势力、秘境逻辑和升级代价做成初始 vault。"_s,
            .activationHint = u"AI 会先校准修行代价和升级边界，再生成章节。"_s,
            .tags = {u"修行体系"_s, u"宗门"_s, u"秘境"_s, u"战力边界"_s},
            .includedAssets = {u"境界表"_s, u"资源表"_s, u"势力图"_s, u"秘境模板"_s},
            .recommendedFor = {u"需要先控战力体系"_s, u"需要避免设定膨胀"_s},
            .templateRuleLayers = {u"境界体系必须有资源、门槛、代价、失败后果和上限边界。"_s,
                                   u"秘境、副本和奇遇必须改变人物选择或世界格局，不能只送奖励。"_s,
                                   u"战力升级要和人物欲望、宗门秩序、资源分配绑定。"_s},
            .requiredUserInputs = {u"修行体系的基本层级和最高边界。"_s, u"主角初始短板、核心欲望和升级代价。"_s,
                                   u"宗门、家族、王朝或世界势力的资源规则。"_s, u"本书禁止突破的战力红线。"_s},
            .enrichmentPrompts = {u"如果用户只给境界名，先追问代价、资源和失败后果。"_s,
                                  u"如果只给爽点，先让 AI 生成待确认战力边界表。"_s},
        }),
        builtIn({
            .id = u"mystery-rules-planet"_s,
            .version = u"1.0.0"_s,
            .displayName = u"悬疑规则星球"_s,
            .planetName = u"异则档案"_s,
            .genre = u"悬疑"_s,
            .genreAliases = {u"规则怪谈"_s, u"悬疑灵异"_s, u"克苏鲁"_s, u"女频悬疑"_s, u"无限流"_s},
            .summary = u"面向规则、异常、调查链、误导信息和真相回收的模板。"_s,
            .longDescription = u"适合从一个异常 IDEA 出发，把规则边界、证据链、怀疑对象、误导层和真相回收做成可执行章节工程。"_s,
            .activationHint = u"AI 会先区分已知规则、未知规则、误导信息和禁止提前揭示的真相。"_s,
            .tags = {u"规则"_s, u"调查"_s, u"误导"_s, u"证据链"_s, u"真相回收"_s},
            .includedAssets = {u"规则边界表"_s, u"证据链表"_s, u"怀疑对象表"_s, u"伏笔回收表"_s, u"章节调查合同"_s},
            .recommendedFor = {u"只有一个怪谈规则或谜题"_s, u"需要控制误导和真相节奏"_s, u"担心 AI 破坏悬疑公平性"_s},
            .templateRuleLayers = {u"规则必须有触发条件、可观察证据、例外、代价和误导边界。"_s,
                                   u"真相不能靠结尾口头解释；每次推进都要留下可复核证据。"_s,
                                   u"恐怖感优先来自规则压力、行动限制和关系失真，不能只靠形容词。"_s},
            .requiredUserInputs = {u"核心异常或规则的一句话描述。"_s, u"主角为什么必须进入或继续调查。"_s,
                                   u"读者可以提前看到的公平证据。"_s, u"第一卷禁止提前揭露的真相。"_s},
            .enrichmentPrompts = {u"如果用户只给恐怖氛围，先让 AI 转成规则触发和证据表。"_s,
                                  u"如果谜底还不清楚，先创建待确认真相候选，不写入 canon。"_s},
        }),
        builtIn({
            .id = u"realistic-ensemble-planet"_s,
            .version = u"1.0.0"_s,
            .displayName = u"现实群像星球"_s,
            .planetName = u"人间切面"_s,
            .genre = u"现实题材"_s,
            .genreAliases = {u"现实主义"_s, u"职场"_s, u"年代"_s, u"家庭"_s, u"社会派"_s},
            .summary = u"面向社会压力、职业系统、家庭关系和群像命运的模板。"_s,
            .longDescription = u"适合把一个社会议题、职业处境或家庭冲突推进成可写的长篇结构，重点控制真实感、制度压力和人物选择代价。"_s,
            .activationHint = u"AI 会先把议题拆成具体人物、场景流程、制度阻力和可被看见的选择后果。"_s,
            .tags = {u"现实压力"_s, u"职业系统"_s, u"家庭关系"_s, u"群像"_s, u"选择代价"_s},
            .includedAssets = {u"社会压力表"_s, u"职业流程表"_s, u"人物处境卡"_s, u"关系债务表"_s, u"章节证据链"_s},
            .recommendedFor = {u"想写现实质感但怕变成议论文"_s, u"需要群像不散"_s, u"需要制度与人物选择互相咬合"_s},
            .templateRuleLayers = {u"社会议题必须落到人物职业流程、家庭账目、公共系统或具体场景阻碍。"_s,
                                   u"群像人物必须有各自欲望、压力、误判和选择代价，不能只代表观点。"_s,
                                   u"现实感来自细节、程序、限制和后果，不能靠作者总结。"_s},
            .requiredUserInputs = {u"核心现实压力或社会议题。"_s, u"主角与至少两个群像人物的现实处境。"_s,
                                   u"第一卷的职业、家庭或公共系统入口。"_s, u"本书不能失真的现实边界。"_s},
            .enrichmentPrompts = {u"如果用户只给议题，先追问人物处境和第一场公共流程。"_s,
                                  u"如果人物像观点化符号，先让 AI 生成欲望、债务和选择代价候选。"_s},
        }),
    };
}

// Case is ignored, so "Plan.JSON" counts as well as "plan.json". Only the name is tested; whether
// the entry is a folder or a readable record is decided by the loader.
bool isJsonFileName(const QString &name)
{
    return name.endsWith(u".json"_s, Qt::CaseInsensitive);
}

// Every entry below the personal folder whose name ends in ".json" (any
// case), hidden entries and links' targets left out.
QList<DirectoryListing::Entry> personalTemplateEntries(const QString &folder)
{
    QList<DirectoryListing::Entry> entries;
    // The return value tells the walk whether to go into an entry, which is why it is true for
    // folders alone. A folder named "x.json" is therefore both listed and entered, and the files
    // inside it are still found.
    DirectoryListing::walk(folder, [&entries](const DirectoryListing::Entry &entry, const QString &) {
        if (isJsonFileName(entry.name))
            entries.append(entry);
        return entry.isDirectory;
    });
    return entries;
}

// An empty list gives an empty string. The space keeps neighbouring items apart: {"规则", "调查"}
// becomes "规则 调查", which the query "规则调查" does not match.
QString joined(const QStringList &items)
{
    return items.join(u' ');
}

// The eleven searched parts joined with single spaces, lower-cased.
QString novelTemplateSearchText(const NovelTemplateManifest &t)
{
    // Only what is listed here can be found by the filter; the id, the activation hint, the
    // included assets, the recommendations and the enrichment prompts are not. Because the shared
    // lists are part of it, a query such as "伏笔" matches all six built-ins, whatever their genre.
    const QStringList parts{t.displayName,
                            t.planetName,
                            t.genre,
                            t.genreAliases ? joined(*t.genreAliases) : QString(),
                            t.summary,
                            t.longDescription,
                            joined(t.commonRuleLayers),
                            joined(t.sharedOutlineLogic),
                            joined(t.templateRuleLayers),
                            joined(t.requiredUserInputs),
                            joined(t.tags)};
    // Lower-casing must stay in step with filteredNovelTemplates, which lower-cases the query
    // before its case-sensitive `contains`. Without it here, "AI" typed by the writer would be
    // searched as "ai" and miss the rule texts.
    return parts.join(u' ').toLower();
}

} // namespace

QList<NovelTemplateManifest> builtInNovelTemplates()
{
    // Made once, on the first call. The list is returned by value but implicitly shared, so a call
    // copies no manifest, and a caller that changes its list detaches from the table.
    static const QList<NovelTemplateManifest> table = makeBuiltInTable();
    return table;
}

// Only composes the path and creates nothing; the methods that need the folder call `ensureFolder`
// themselves.
QString SkillsTopic::personalNovelTemplatesFolder()
{
    return appSupportDirectory() + u"/NovelTemplates"_s;
}

// A text that stands for the state of the whole catalogue, compared by loadNovelTemplates to
// decide whether a reload is needed. It has one "id|version|availability" line for each built-in,
// for example starting "sci-fi-civilization-planet|1.0.0|", followed by a fingerprint of the
// personal files. Although const, it touches the disk: the folder is created when absent.
QString SkillsTopic::novelTemplatesSignature() const
{
    // A failure to create the folder is ignored at this point, because the branch below covers a
    // folder that is not there and loadPersonalNovelTemplates reports it through its invalid
    // count.
    const QString folder = personalNovelTemplatesFolder();
    (void)TextFile::ensureFolder(folder);
    QStringList lines;
    for (const NovelTemplateManifest &t : builtInNovelTemplates())
        lines.append(t.id + u'|' + t.version + u'|' + rawValue(t.availability));
    QStringList files;
    if (DirectoryListing::isDirectory(folder)) {
        // The same listing the loader goes through, including entries it will count as invalid, so
        // both work from one definition of what a personal template file is.
        for (const DirectoryListing::Entry &entry : personalTemplateEntries(folder))
            files.append(entry.path);
    } else {
        // With no usable folder its own path is fingerprinted, so this state is not passed on as
        // an empty set of files, which is what an existing folder without templates gives.
        files.append(folder);
    }
    return lines.join(u'\n') + u'\n' + Hashing::fileSetFingerprint(files);
}

// Reads every personal template afresh. One bad file never stops the load: it raises the invalid
// count and the loop goes on, so the result can hold templates and failures side by side.
SkillsTopic::PersonalNovelTemplates SkillsTopic::loadPersonalNovelTemplates() const
{
    PersonalNovelTemplates result;
    const QString folder = personalNovelTemplatesFolder();
    if (!TextFile::ensureFolder(folder) || !DirectoryListing::isDirectory(folder)) {
        // An unusable folder counts as one invalid item, which makes loadNovelTemplates report "个人
        // 0 个，跳过 1 个无效模板文件" instead of saying that the folder is ready.
        result.invalidCount = 1;
        return result;
    }
    for (const DirectoryListing::Entry &entry : personalTemplateEntries(folder)) {
        // A folder named "x.json" and a file too large to be a template
        // count as invalid; only a small file is read.
        const std::optional<qint64> size = entry.isDirectory ? std::nullopt : DirectoryListing::fileSize(entry.path);
        // No size means a folder or a file whose size could not be had. The limit itself is still
        // allowed: 1048576 bytes are read, 1048577 are not.
        if (!size || *size > kPersonalTemplateReadLimit) {
            ++result.invalidCount;
            continue;
        }
        // The limit is handed to the read as well, since the file may have grown after its size
        // was taken.
        const Result<QByteArray> bytes = TextFile::readBytes(entry.path, kPersonalTemplateReadLimit);
        // A failed read is turned into a failed manifest, so that the one check below covers both
        // reading and parsing.
        Result<NovelTemplateManifest> manifest = bytes ? json::fromJsonBytes<NovelTemplateManifest>(*bytes)
                                                       : Result<NovelTemplateManifest>(failure(bytes.error()));
        if (!manifest) {
            ++result.invalidCount;
            continue;
        }
        // Set after parsing, so it overrides whatever availability the JSON states; a personal
        // file that is a copy of a built-in record still shows as the user's own.
        manifest->availability = NovelTemplateAvailability::user;
        result.templates.append(std::move(*manifest));
    }
    // By genre, then (within one genre) by display name, in the natural order.
    std::stable_sort(result.templates.begin(), result.templates.end(),
                     [](const NovelTemplateManifest &a, const NovelTemplateManifest &b) {
                         // Display names are compared only when the genres are identical, which
                         // keeps each genre's templates together.
                         if (a.genre != b.genre)
                             return NaturalOrder::less(a.genre, b.genre);
                         // Templates equal in both genre and name stay in the order the walk found
                         // them, because the sort is stable. That order can matter: for personal
                         // templates sharing an id, the merge keeps the last one.
                         return NaturalOrder::less(a.displayName, b.displayName);
                     });
    return result;
}

// Joins the two lists by id. A personal template with a built-in's id replaces it in place, a new
// id goes to the end, and a repeated personal id overwrites the earlier one at its position. With
// six built-ins and the personal ids mystery-rules-planet, x, x, the result has seven entries: the
// fifth replaced, the seventh holding the second x.
QList<NovelTemplateManifest> SkillsTopic::mergeNovelTemplates(const QList<NovelTemplateManifest> &builtIns,
                                                              const QList<NovelTemplateManifest> &personal)
{
    QList<NovelTemplateManifest> merged = builtIns;
    // Maps each id to its position in `merged`. Positions stay valid throughout, because entries
    // are only replaced or appended, never removed or moved.
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < merged.size(); ++i)
        indexOf.insert(merged[i].id, i);
    for (const NovelTemplateManifest &t : personal) {
        if (const auto found = indexOf.constFind(t.id); found != indexOf.cend()) {
            merged[*found] = t;
        } else {
            // The size is taken before the append, when it equals the index the new entry is about
            // to get; after the append it would point one past it.
            indexOf.insert(t.id, merged.size());
            merged.append(t);
        }
    }
    return merged;
}

// Brings the catalogue up to date with the disk, at the cost of a signature when nothing changed.
// A quiet load still refreshes the list and the selection and leaves only the status line as it
// was.
void SkillsTopic::loadNovelTemplates(bool reportStatus)
{
    // Taken before the files are read. If one changes in between, the stored signature is the
    // older one, so the next call sees a difference and loads again; taken afterwards, it could
    // hide the change.
    const QString signature = novelTemplatesSignature();
    // An empty catalogue is loaded even when the signature matches. On a match the status line
    // stays untouched, also when `reportStatus` is true.
    if (signature == novelTemplatesLoadSignature && !novelTemplates->isEmpty()) {
        ensureValidNovelTemplateSelection();
        return;
    }
    // The first load of the process states what it loaded, also when the
    // panel asks it to stay quiet: the line still reads "未加载小说模板集".
    const bool announce = reportStatus || novelTemplatesLoadSignature.isEmpty();
    const PersonalNovelTemplates personal = loadPersonalNovelTemplates();
    novelTemplates = mergeNovelTemplates(builtInNovelTemplates(), personal.templates);
    novelTemplatesLoadSignature = signature;
    // Has to follow the assignment of the new list, since a selected personal template may have
    // gone with its file.
    ensureValidNovelTemplateSelection();
    if (!announce)
        return;
    // The total counts the merged catalogue, not the sum of both sources: two personal files of
    // which one replaces a built-in give "7 个", while the personal figure still reads 2.
    const QString loaded = u"已加载 %1 个小说星球模板；"_s.arg(novelTemplates->size());
    if (personal.invalidCount >= 1)
        novelTemplateStatus =
            loaded + u"个人 %1 个，跳过 %2 个无效模板文件"_s.arg(personal.templates.size()).arg(personal.invalidCount);
    else if (!personal.templates.isEmpty())
        novelTemplateStatus = loaded + u"个人模板 %1 个"_s.arg(personal.templates.size());
    else
        novelTemplateStatus = loaded + u"个人模板目录已就绪"_s;
}

// Looks the id up at each call and falls back to the first template when it is unknown, without
// changing the stored id. It is empty only when the catalogue is.
std::optional<NovelTemplateManifest> SkillsTopic::selectedNovelTemplate() const
{
    const QList<NovelTemplateManifest> &all = novelTemplates();
    for (const NovelTemplateManifest &t : all) {
        if (t.id == selectedNovelTemplateID())
            return t;
    }
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

// Keeps the templates whose search text contains the whole query as one piece, in catalogue order.
// The query is not split into words, and one that is blank after trimming returns the full list.
QList<NovelTemplateManifest> SkillsTopic::filteredNovelTemplates() const
{
    const QString query = TextUnits::trimmed(novelTemplateFilterText()).toLower();
    const QList<NovelTemplateManifest> &all = novelTemplates();
    if (query.isEmpty())
        return all;
    // The search texts are made once per catalogue, not once per keystroke:
    // the cache holds a shallow copy, so any change to the list detaches it.
    if (novelTemplateSearchCache.templates.constData() != all.constData()
        || novelTemplateSearchCache.templates.size() != all.size()) {
        // Holding the copy keeps the old list's memory alive, so a new list cannot turn up at the
        // same address and pass the pointer check above with outdated texts.
        novelTemplateSearchCache.templates = all;
        novelTemplateSearchCache.texts.clear();
        novelTemplateSearchCache.texts.reserve(all.size());
        for (const NovelTemplateManifest &t : all)
            novelTemplateSearchCache.texts.append(novelTemplateSearchText(t));
    }
    QList<NovelTemplateManifest> matches;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Relies on `texts` having one entry for each template in the same order, which the
        // rebuild above guarantees.
        if (novelTemplateSearchCache.texts[i].contains(query))
            matches.append(all[i]);
    }
    return matches;
}

void SkillsTopic::selectNovelTemplate(const QString &id)
{
    // Stored before the lookup below, which reads this very field to find the template that the
    // status line names.
    selectedNovelTemplateID = id;
    if (const auto selected = selectedNovelTemplate())
        novelTemplateStatus = selected->displayName + u"："_s + rawValue(selected->availability);
}

// Keeps a selection that is still in the catalogue, otherwise moves it to the first template, or
// to an empty id when there is none. loadNovelTemplates calls it on both of its paths, so the
// stored id names a listed template after every load.
void SkillsTopic::ensureValidNovelTemplateSelection()
{
    const QList<NovelTemplateManifest> &all = novelTemplates();
    const bool known = std::any_of(all.begin(), all.end(), [this](const NovelTemplateManifest &t) {
        return t.id == selectedNovelTemplateID();
    });
    if (!known)
        selectedNovelTemplateID = all.isEmpty() ? QString() : all.first().id;
}

void SkillsTopic::openPersonalNovelTemplatesFolder()
{
    const QString folder = personalNovelTemplatesFolder();
    // The folder is made first, as it may not exist before the first load; when that fails, the
    // reason goes to the status line and the file manager is not asked to show anything.
    if (Status made = TextFile::ensureFolder(folder); !made) {
        novelTemplateStatus = u"打开个人模板目录失败："_s + made.error().message;
        return;
    }
    model().userPrompt().revealInFileManager(folder);
    novelTemplateStatus = u"已打开个人模板目录"_s;
}
