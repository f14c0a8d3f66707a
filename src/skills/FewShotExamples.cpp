// The vault's few-shot examples: loading, saving, the prompt block and its preview.

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "skills/SkillsTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Built anew on each call, so the path follows the vault that is open at that moment.
QString fewShotFile(const AppModel &app)
{
    return ProjectVaultPaths(app.vault().projectRoot()).fewShotExamplesFile();
}

FewShotExample builtInFewShotExample()
{
    return FewShotExample{newUpperUuidString(), QStringLiteral("示例 1"),
                          QStringLiteral("输入：描写人物在雨夜走进空仓库。"),
                          QStringLiteral("输出：雨声压住脚步，门轴轻响后，人物先摸到墙上的锈钉，再闻到潮木味。")};
}

} // namespace

// A fingerprint of the examples file, which loadFewShotExamples compares with the stored one to
// skip a file it has already handled.
QString SkillsTopic::fewShotExamplesFileSignature() const
{
    return Hashing::fileSetFingerprint({fewShotFile(model())});
}

// Can be called repeatedly: while the fingerprint matches the last load or save it returns early,
// which leaves unsaved edits in memory alone.
void SkillsTopic::loadFewShotExamples()
{
    const QString root = model().vault().projectRoot();
    if (root != fewShotExamplesVaultRoot) {
        // Examples of the previous vault must not reach this one's prompts or its file.
        fewShotExamplesVaultRoot = root;
        if (!fewShotExamples->isEmpty())
            fewShotExamples = {};
    }
    // Taken before the read. If the file changes while it is being read, the stored signature is
    // the older one and the next call loads again.
    const QString signature = fewShotExamplesFileSignature();
    if (signature == fewShotExamplesLoadSignature)
        return;
    const StoreRead<QList<FewShotExample>> read = readJsonStore<QList<FewShotExample>>(fewShotFile(model()));
    if (read.missing()) {
        // With no file, examples already in memory stay and the built-in one is used only for an
        // empty list. It is not written to disk here.
        if (fewShotExamples->isEmpty())
            fewShotExamples = {builtInFewShotExample()};
        fewShotStatus = QStringLiteral("使用默认 few-shot 示例");
    } else if (read.unreadable()) {
        // An unreadable file leaves the list in memory as it is. The signature is still stored
        // below, so the read is not repeated until the file's fingerprint changes.
        fewShotStatus = QStringLiteral("few-shot 读取失败：") + read.error.message;
    } else {
        // An empty list in the file is taken as it stands, without the built-in example, so a
        // cleared list stays cleared.
        fewShotExamples = read.value;
        fewShotStatus = read.value.isEmpty() ? QStringLiteral("few-shot 为空")
                                             : QStringLiteral("已加载 ") + QString::number(read.value.size()) +
                                                   QStringLiteral(" 条 few-shot");
    }
    fewShotExamplesLoadSignature = signature;
    refreshFewShotPreview();
}

void SkillsTopic::saveFewShotExamples()
{
    const auto written = writeJSONFile(fewShotExamples(), fewShotFile(model()));
    if (!written) {
        fewShotStatus = QStringLiteral("few-shot 保存失败：") + written.error().message;
    } else {
        // Records the vault and the fingerprint of what was just written, so the next load does
        // not read back our own save. A failed write skips this and leaves the stored signature
        // alone.
        fewShotExamplesVaultRoot = model().vault().projectRoot();
        fewShotExamplesLoadSignature = fewShotExamplesFileSignature();
        fewShotStatus =
            (fewShotExamples->isEmpty() ? QStringLiteral("few-shot 已清空") : QStringLiteral("few-shot 已保存")) +
            keptCopyNote(*written);
    }
    refreshFewShotPreview();
}

// Changes only the list in memory; saving is a separate call. The name uses the new length, so a
// third example becomes "示例 3". Its input and output start empty, which keeps it out of prompts
// until both are filled.
void SkillsTopic::addFewShotExample()
{
    fewShotExamples.modify([](QList<FewShotExample> &examples) {
        examples.append(FewShotExample{
            newUpperUuidString(), QStringLiteral("示例 ") + QString::number(examples.size() + 1), {}, {}});
    });
    refreshFewShotPreview();
}

QList<FewShotExample> SkillsTopic::usableFewShotExamples(const QList<FewShotExample> &examples)
{
    QList<FewShotExample> usable;
    for (const FewShotExample &example : examples) {
        if (!TextUnits::isBlank(example.input) && !TextUnits::isBlank(example.output))
            usable.append(example);
    }
    return usable;
}

// The index counts from 0 and is shown from 1. A blank name gets a placeholder, while input and
// output are expected to be non-blank already.
QString SkillsTopic::fewShotExampleBlock(int index, const FewShotExample &example)
{
    const QString name = TextUnits::isBlank(example.name) ? QStringLiteral("未命名") : example.name;
    return QStringLiteral("### 示例 ") + QString::number(index + 1) + QStringLiteral("：") + name +
           QStringLiteral("\n输入：\n") + TextUnits::trimmed(example.input) + QStringLiteral("\n\n输出：\n") +
           TextUnits::trimmed(example.output);
}

QString SkillsTopic::fewShotPromptBlock(int limit) const
{
    // Filters before limiting, so unfinished examples use up no places: of five with the second
    // blank, a limit of 3 gives the first, third and fourth, numbered 1 to 3. A negative limit is
    // raised to 0 because mid() treats -1 as "to the end".
    const QList<FewShotExample> usable = usableFewShotExamples(fewShotExamples()).mid(0, std::max(limit, 0));
    if (usable.isEmpty())
        return QStringLiteral("暂无可用 few-shot 示例。");
    QStringList blocks;
    for (int i = 0; i < usable.size(); ++i)
        blocks.append(fewShotExampleBlock(i, usable.at(i)));
    return blocks.join(QStringLiteral("\n\n"));
}

// Uses the same block builder as prompts do, with a limit of 3. Load, save and add each call it
// after changing the list or the status.
void SkillsTopic::refreshFewShotPreview()
{
    const QString typed = TextUnits::trimmed(fewShotPreviewInput());
    const QString input =
        typed.isEmpty() ? QStringLiteral("示例输入：请把以下片段改成更贴近用户写作风格的正文。") : typed;
    fewShotPreviewOutput = QStringLiteral("## few-shot 上下文预览\n\n") + fewShotPromptBlock(3) +
                           QStringLiteral("\n\n## 本轮输入\n") + input;
}
