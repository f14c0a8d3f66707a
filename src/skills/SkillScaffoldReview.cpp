// The model's check of a generated rule pack: its Markdown files against a
// fixed five-point list; the answer lands in skillReviewResult and no file of
// the pack changes.

#include <QFileInfo>

#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "skills/BaseSystemPrompt.h"
#include "skills/PromptTemplateLibrary.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The run's titles: the admission's, and the foreground operation's and its
// history record's. The check opens no task-center task.
const QString kAdmissionTitle = u"AI 检核规则包模板"_s;
const QString kReviewTitle = u"规则包模板检查"_s;
constexpr qsizetype kFileLimit = 6000;

} // namespace

QString SkillsTopic::skillScaffoldReviewTask()
{
    return u"任务：检核一个 Norvelle 规则包脚手架是否完整、可迁移、命名清晰，并指出缺口。\n\n请按以下格式输出：\n"
           u"1. 结构是否完整\n2. 命名和文件分工是否合理\n3. 还缺哪些关键规则\n4. 哪些内容存在重复或冲突\n"
           u"5. 是否可以投入使用，以及最小修订建议"_s;
}

QString SkillsTopic::skillScaffoldReviewContent(const QString &folder)
{
    std::vector<DirectoryListing::Entry> files;
    for (const DirectoryListing::Entry &entry :
         DirectoryListing::list(folder).value_or(QList<DirectoryListing::Entry>{})) {
        // Hidden entries are not listed; folders and links (which may point
        // anywhere) are not part of the pack's text.
        if (entry.isDirectory || QFileInfo(entry.path).isSymLink())
            continue;
        if (QFileInfo(entry.name).suffix().toLower() == u"md")
            files.push_back(entry);
    }
    NaturalOrder::sortBy(files, [](const DirectoryListing::Entry &entry) { return entry.name; });
    QStringList parts;
    for (const DirectoryListing::Entry &entry : files) {
        const QString text = cutAfterGraphemes(TextFile::readUtf8(entry.path).valueOr(QString()), kFileLimit);
        parts.append(u"### "_s + entry.name + u'\n' + text);
    }
    return parts.join(u"\n\n"_s);
}

void SkillsTopic::setSkillScaffoldStatus(const QString &text)
{
    skillScaffoldStatus = text;
}

void SkillsTopic::reviewGeneratedSkillScaffold()
{
    const QString folder = TextUnits::trimmed(generatedSkillDirectoryPath());
    if (folder.isEmpty()) {
        setSkillScaffoldStatus(u"请先生成新的规则包模板"_s);
        return;
    }
    startSkillScaffoldReview(folder);
}

void SkillsTopic::startSkillScaffoldReview(const QString &folder)
{
    AppModel &app = model();
    const QString task = skillScaffoldReviewTask();
    const QString content = skillScaffoldReviewContent(folder);
    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::skillScaffoldReview;
    request.title = kReviewTitle;
    request.admissionTitle = kAdmissionTitle;
    request.opensTask = false;
    request.instructions = baseSystemPrompt(app);
    request.input = u"### 用户任务\n"_s + task + u"\n\n### Skill 脚手架内容\n"_s + content;
    request.relatedPath = folder;
    request.cancelledMessage = u"规则包检查已取消"_s;
    // Recorded below on success only: a failed or stopped check leaves no record.
    const PromptRunStart start = app.history().promptRunStart();

    auto *run = new AIModelRun(app, std::move(request), this);
    connect(run, &AIModelRun::finished, this, [this, run, task, content, start] {
        switch (run->ending()) {
        case AIModelRun::Ending::answered:
            model().history().appendPromptHistory(kReviewTitle, task, content, run->answer().text, QString(), start);
            skillReviewResult = TextUnits::trimmed(run->answer().text);
            setSkillScaffoldStatus(u"规则包检查完成"_s);
            break;
        case AIModelRun::Ending::failed:
            skillReviewResult = run->errorText();
            setSkillScaffoldStatus(u"规则包检查失败"_s);
            break;
        case AIModelRun::Ending::cancelled:
            // The earlier result stays.
            setSkillScaffoldStatus(u"规则包检查已取消"_s);
            break;
        case AIModelRun::Ending::refused:
            if (!run->errorText().isEmpty())
                setSkillScaffoldStatus(run->errorText());
            break;
        case AIModelRun::Ending::running:
            break;
        }
        if (skillScaffoldReviewRun == run)
            skillScaffoldReviewRun = nullptr;
        run->deleteLater();
    });
    if (!run->start()) {
        delete run;
        return;
    }
    skillScaffoldReviewRun = run;
    setSkillScaffoldStatus(u"AI 正在检查规则包模板..."_s);
}
