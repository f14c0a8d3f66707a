// Creating the first and the next chapter with their outline, draft and handoff files.

#include <algorithm>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Works out the number for a new chapter, has its outline, draft and handoff files ensured, then
// opens the draft or selects the anchor folder. Both create methods resolve the number, publish a
// plan line built from predicted file names, ensure the files, and on success rewrite that line
// from the names actually returned. Asking for the next draft's path goes through the same number
// and anchor choice, so it agrees with a creation that is given no anchor.
QStringList fileNamesOf(const ChapterWorkflowFiles &files)
{
    return {lastPathComponent(files.outline), lastPathComponent(files.draft), lastPathComponent(files.handoff)};
}

} // namespace

NewChapterNumberPlan ChaptersTopic::resolveNewChapterNumber(bool firstChapter) const
{
    // Starting at 0 means an empty index and an index with only a prologue (number 0) both count
    // as having no chapters, so the next number is 1.
    qint64 indexMaximum = 0;
    for (const ChapterIndexEntry &entry : chapterIndex())
        indexMaximum = std::max(indexMaximum, entry.number);
    const qint64 scanMaximum = highestChapterNumberInFiles(model().vault().projectRoot());
    // The higher source wins, so a chapter file missing from the index still pushes the number up:
    // index 12 and scan 14 give 15.
    const qint64 highest = std::max(indexMaximum, scanMaximum);

    NewChapterNumberPlan plan;
    plan.indexMaximum = indexMaximum;
    plan.scanMaximum = scanMaximum;
    plan.isFirstChapter = firstChapter;
    if (firstChapter) {
        plan.number = 1;
        plan.basis = highest > 0 ? QStringLiteral("创建第一章按钮固定检查第1章；已有章节不会被覆盖，继续写新章请点“新开一章”")
                                 : QStringLiteral("未发现已有章节，创建第一章");
        return plan;
    }
    plan.number = highest + 1;
    // Zero is tested first, because two maxima of 0 are also equal and would be reported as index
    // and scan agreeing.
    if (highest == 0)
        plan.basis = QStringLiteral("未发现章节索引或旧稿编号，使用第1章");
    else if (indexMaximum == scanMaximum)
        plan.basis = QStringLiteral("章节索引与文件名扫描一致");
    else if (scanMaximum < indexMaximum)
        plan.basis = QStringLiteral("章节索引");
    else
        plan.basis = QStringLiteral("旧稿/文件名扫描");
    return plan;
}

ChapterNames::ChapterNamingScheme ChaptersTopic::chapterNamingScheme()
{
    // The same list as last time costs one pointer comparison.
    if (namingSchemeIndex != chapterIndex()) {
        // The list is kept along with the scheme, since the comparison above needs the list the
        // scheme was derived from; both must be replaced together.
        namingSchemeIndex = chapterIndex();
        namingScheme = ChapterNames::chapterNamingScheme(namingSchemeIndex);
    }
    return namingScheme;
}

QString ChaptersTopic::newChapterPlanLine(const NewChapterNumberPlan &plan)
{
    const ChapterSpec spec = chapterSpec(plan.number);
    return ChapterNames::newChapterPlanSummary(plan, spec,
                                               ChapterNames::newChapterFileNames(spec, chapterNamingScheme()));
}

QString ChaptersTopic::newChapterAnchor()
{
    // A selected folder outranks the open file, but only inside the manuscript; with any other
    // folder selected the choice falls through to the editor and then to the current chapter
    // context.
    if (!selectedContainerURL().isEmpty() && isManuscriptContainerURL(selectedContainerURL()))
        return selectedContainerURL();
    if (!model().editor().selectedURL().isEmpty())
        return model().editor().selectedURL();
    if (const auto &context = currentChapterContext())
        return context->currentURL;
    return QString();
}

QString ChaptersTopic::nextChapterDraftURL()
{
    return chapterWorkflowFiles(resolveNewChapterNumber(false).number, newChapterAnchor()).draft;
}

void ChaptersTopic::createFirstChapter()
{
    AppModel &app = model();
    const NewChapterNumberPlan plan = resolveNewChapterNumber(true);
    const ChapterSpec spec = chapterSpec(plan.number);
    // Set before the files are ensured, so after a failure the line still shows which number and
    // names were attempted.
    nextChapterCreationStatus = newChapterPlanLine(plan);
    auto files = ensureChapterWorkflowFiles(newChapterAnchor(), plan.number, true, true, true);
    if (!files) {
        app.shell().statusText = QStringLiteral("创建失败");
        app.shell().promptText = files.error().message;
        return;
    }
    app.editor().openFile(files->draft);
    app.shell().statusText = QStringLiteral("第一章 Markdown 正文稿已准备");
    nextChapterCreationStatus = ChapterNames::newChapterPlanSummary(plan, spec, fileNamesOf(*files));
}

Result<QString> ChaptersTopic::createNextChapter(bool openDraft, const QString &anchorURL)
{
    AppModel &app = model();
    const NewChapterNumberPlan plan = resolveNewChapterNumber(false);
    const ChapterSpec spec = chapterSpec(plan.number);
    nextChapterCreationStatus = newChapterPlanLine(plan);
    auto files = ensureChapterWorkflowFiles(anchorURL.isEmpty() ? newChapterAnchor() : anchorURL, plan.number, true,
                                            true, true);
    if (!files) {
        app.shell().statusText = QStringLiteral("新开章节失败");
        app.shell().promptText = files.error().message;
        return failure(files.error());
    }
    // With openDraft false and no anchor, neither branch runs and the editor and the folder
    // selection stay as they were.
    if (openDraft) {
        app.editor().openFile(files->draft);
    } else if (!anchorURL.isEmpty()) {
        // The open file is deselected before the context is refreshed with an empty path, so the
        // view rests on the anchor folder instead of a chapter.
        app.editor().selectedURL = QString();
        selectedContainerURL = standardizedPath(anchorURL);
        editorReturnContainerURL = QString();
        refreshCurrentChapterContext(QString());
        app.editor().lastSavedInfo = app.vault().vaultRelativePath(anchorURL);
    }
    // These caches may have been filled before the new files existed, some of them by the calls
    // above. They are dropped before the snapshot is taken; spec is a local copy and stays usable
    // below.
    chapterSpecCacheSignature.clear();
    chapterSpecCache.clear();
    chapterSpecOutlinePlans.reset();
    manuscriptRootDirectoriesCache.clear();
    editorChapterWorkflowSnapshot = chapterWorkflowSnapshot();
    app.shell().promptText = app.skills().promptTemplateTextOrChapterDraft(QStringLiteral("chapter-draft"), spec);
    app.shell().statusText =
        QStringLiteral("已新开第") + QString::number(plan.number) + QStringLiteral("章 Markdown 正文稿：") + spec.title;
    nextChapterCreationStatus = ChapterNames::newChapterPlanSummary(plan, spec, fileNamesOf(*files));
    return files->draft;
}
