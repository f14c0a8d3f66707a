/*
 * Answers what the right panel writes for a mode from one static table of titles, icon names and
 * descriptions. The table is indexed by the mode's numeric value, so title and subtitle lookups
 * share one path. The subtitle is the table's description except for two modes, which read live
 * state from the model each time they are asked. The proposal review's status first goes through
 * rightPanelHeaderLine, which turns free text that may hold fenced JSON into a single line.
 */
#include "ui/shell/RightPanelModes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/ChapterCandidateParsing.h"
#include "app/TextUnits.h"
#include "app/AppModel.h"
#include "skills/LocalCheckTopic.h"

const QList<RightPanelModeInfo> &rightPanelModes()
{
    // Built on the first call and kept for the life of the program, so references handed out from
    // it stay valid.
    static const QList<RightPanelModeInfo> modes{
        {RightPanelMode::overview, QStringLiteral("项目总览"), QStringLiteral("chart.bar.doc.horizontal"),
         QStringLiteral("看书稿状态、风险和导出可信度")},
        {RightPanelMode::takeover, QStringLiteral("AI / 写作"), QStringLiteral("bubble.left.and.bubble.right"),
         QStringLiteral("回到自然语言 AI 协作流")},
        {RightPanelMode::prompts, QStringLiteral("提示词草稿"), QStringLiteral("text.cursor"),
         QStringLiteral("检查和编辑即将发送的提示词")},
        {RightPanelMode::aiReview, QStringLiteral("提案差异"), QStringLiteral("square.split.2x1"),
         QStringLiteral("审阅候选修改，接受前不写入正文")},
        {RightPanelMode::tasks, QStringLiteral("任务与重试"), QStringLiteral("checklist"),
         QStringLiteral("查看运行、失败、重试和检查点")},
        {RightPanelMode::novelSettings, QStringLiteral("设定面板"), QStringLiteral("book.closed"),
         QStringLiteral("查看人物、关系、规则和 Story Bible")},
        {RightPanelMode::research, QStringLiteral("资料面板"), QStringLiteral("books.vertical"),
         QStringLiteral("查看资料、证据和章节参考")},
        {RightPanelMode::review, QStringLiteral("审校 / 深审"), QStringLiteral("text.magnifyingglass"),
         QStringLiteral("查看本地审校和深审结果")},
    };
    return modes;
}

const RightPanelModeInfo &rightPanelModeInfo(RightPanelMode mode)
{
    // The mode's number is the row: a mode added or moved in the enum needs the same change in the
    // table, or a mode shows another one's title.
    return rightPanelModes().at(int(mode));
}

QString rightPanelModeTitle(RightPanelMode mode)
{
    return rightPanelModeInfo(mode).title;
}

QString rightPanelSubtitle(const AppModel &model, RightPanelMode mode)
{
    switch (mode) {
    case RightPanelMode::aiReview: {
        // The review card's own line: the open file's state, never another file's message.
        const QString status = rightPanelHeaderLine(model.aiReview().aiWriteState().reviewLine);
        // Tested after the clean-up, so a status of only blanks or bare fences falls back to the
        // fixed text too.
        return status.isEmpty() ? QStringLiteral("待审修改") : status;
    }
    case RightPanelMode::review: {
        const qsizetype count = model.localCheck().issues().size();
        return count == 0 ? QStringLiteral("本地报警 / AI 深审")
                          : QStringLiteral("本地报警 ") + QString::number(count) + QStringLiteral(" 项");
    }
    default:
        return rightPanelModeInfo(mode).description;
    }
}

QString rightPanelHeaderLine(const QString &text)
{
    QString line = text;
    // Tries each opening brace until one starts an object with a usable summary. A rejected object
    // is not skipped whole, so the next try may lie inside it.
    for (qsizetype at = line.indexOf(u'{'); at >= 0; at = line.indexOf(u'{', at + 1)) {
        const std::optional<QString> object = jsonObjectTextAt(line, at);
        if (!object)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(object->toUtf8());
        const QJsonValue summary = document.isObject() ? document.object().value(u"summary") : QJsonValue();
        if (!summary.isString() || TextUnits::isBlank(summary.toString()))
            continue;
        qsizetype begin = at;
        qsizetype end = at + object->size();
        // The fence around the object goes with it.
        static const QRegularExpression opening(QStringLiteral("```[A-Za-z]*\\s*$"));
        if (const QRegularExpressionMatch open = opening.match(line.left(begin)); open.hasMatch())
            begin = open.capturedStart();
        static const QRegularExpression closing(QStringLiteral("^\\s*```"));
        if (const QRegularExpressionMatch close = closing.match(line.mid(end)); close.hasMatch())
            end += close.capturedEnd();
        // begin and end are positions in the text before this replacement, so it is made once and
        // the loop ends. Done, then a fenced {"summary":"Fine"}, then now becomes Done Fine now.
        line = line.left(begin) + summary.toString() + line.mid(end);
        break;
    }
    // Runs over the whole line, the inserted summary included, and takes the letters right after a
    // fence with it.
    static const QRegularExpression fence(QStringLiteral("```[A-Za-z]*"));
    line.remove(fence);
    return line.simplified();
}
