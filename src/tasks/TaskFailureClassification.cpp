/*
 * Sorts an error message into a failure category by searching its lower-cased text for keywords,
 * and pairs that category with a fixed advice text. The keyword table is built once and only read
 * afterwards, so a call depends on nothing but its message.
 */
#include "tasks/TaskFailureClassification.h"

#include <array>
#include <initializer_list>

namespace {

struct KeywordGroup {
    NORVELLETaskFailureCategory category;
    // The list does not own its strings' array; that array lasts because the groups are built in
    // place inside a static.
    std::initializer_list<const char16_t *> keywords;
};

// "-1001" and "-1009" are the URL-loading codes of a timed-out request and of
// a missing network connection as other platforms report them.
const std::array<KeywordGroup, 6> &keywordGroups()
{
    // The order is the precedence: "model request timed out" holds keywords of two groups and
    // becomes network, since that group precedes configuration. Keywords must be lower case,
    // because they are compared with a lowered message.
    static const std::array<KeywordGroup, 6> groups{{
        {NORVELLETaskFailureCategory::cancelled, {u"cancel", u"取消"}},
        {NORVELLETaskFailureCategory::network,
         {u"timeout", u"timed out", u"超时", u"network", u"offline", u"网络", u"连接", u"-1001", u"-1009"}},
        {NORVELLETaskFailureCategory::auth,
         {u"401", u"403", u"429", u"unauthorized", u"forbidden", u"rate limit", u"quota", u"api key", u"apikey",
          u"额度", u"密钥", u"鉴权"}},
        {NORVELLETaskFailureCategory::configuration,
         {u"404", u"model", u"base url", u"endpoint", u"模型", u"接口", u"不支持", u"配置"}},
        {NORVELLETaskFailureCategory::input,
         {u"empty", u"missing", u"parse", u"unreadable", u"解析", u"缺少", u"未识别", u"没有读到"}},
        {NORVELLETaskFailureCategory::artifact,
         {u"save", u"write", u"permission", u"no such file", u"ditto", u"zip", u"写入", u"保存", u"文件", u"产物",
          u"权限"}},
    }};
    return groups;
}

} // namespace

QString taskFailureHint(NORVELLETaskFailureCategory category)
{
    switch (category) {
    case NORVELLETaskFailureCategory::network:
        return QStringLiteral("优先检查网络、Base URL 是否可访问，以及服务商是否临时不可用；适合稍后直接重试。");
    case NORVELLETaskFailureCategory::auth:
        return QStringLiteral("检查 API Key、账户额度、限流和模型访问权限；修复配置后再重试。");
    case NORVELLETaskFailureCategory::configuration:
        return QStringLiteral("检查模型名、Base URL、接口兼容性和最大输出 token。");
    case NORVELLETaskFailureCategory::input:
        return QStringLiteral("检查输入文件、章节识别规则、资料正文或必要字段是否存在；先修复输入再重试。");
    case NORVELLETaskFailureCategory::artifact:
        return QStringLiteral("检查 vault 路径、文件权限、磁盘空间和导出目标；必要时换一个可写目录。");
    case NORVELLETaskFailureCategory::cancelled:
        return QStringLiteral("任务被主动停止；如果不是你手动取消，检查是否有新的 AI 请求覆盖了旧请求。");
    // Leaves the switch for the general advice below. With no default label, compilers can warn
    // when a new category lacks a case.
    case NORVELLETaskFailureCategory::unknown:
        break;
    }
    return QStringLiteral("暂时无法自动归类；可复制日志给我继续定位，或从关联文件/产物开始排查。");
}

TaskFailureClassification classifyTaskFailure(const QString &message)
{
    const QString lowered = message.toLower();
    for (const KeywordGroup &group : keywordGroups()) {
        for (const char16_t *keyword : group.keywords) {
            // A plain substring test, so "cancel" also matches "Cancelled by user".
            if (lowered.contains(QStringView(keyword)))
                return {group.category, taskFailureHint(group.category)};
        }
    }
    // An empty message ends here too, since no keyword is empty.
    return {NORVELLETaskFailureCategory::unknown, taskFailureHint(NORVELLETaskFailureCategory::unknown)};
}
