/*
 * Gathers the live records behind the assistant's manuscript context and passes them to the text
 * builders. The manifest comes from this session's build preview if it holds one, otherwise from
 * the vault's saved file through a small cache kept in the topic. manuscriptAssemblyContextSection
 * joins that manifest with the Outliner and workflow sections, which can also be asked for
 * separately. The loading and section methods expect the main thread.
 */
#include <QCoreApplication>
#include <QThread>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptContext.h"
#include "manuscript/ManuscriptTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Checked only in builds where Q_ASSERT is active; elsewhere it does nothing, so callers must keep
// to the main thread themselves.
void assertMainThread()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
}

} // namespace

// Any one sign is enough, so a build that found no files but raised an issue still counts and is
// not replaced by the older saved manifest.
bool ManuscriptTopic::holdsBuild(const ManuscriptBuildPreview &preview)
{
    const ManuscriptAssemblyManifest &built = preview.assemblyManifest;
    return !preview.items.isEmpty() || !built.issues.isEmpty() || built.includedCount >= 1;
}

std::optional<ManuscriptAssemblyManifest> ManuscriptTopic::loadManuscriptAssemblyManifest() const
{
    assertMainThread();
    const ManuscriptBuildPreview &preview = manuscriptBuildPreview();
    if (holdsBuild(preview))
        return preview.assemblyManifest;
    // No build in this session yet: the vault's last one, if it can be read.
    const QString root = model().vault().projectRoot();
    if (root.isEmpty())
        return std::nullopt;
    // Read again only when the file changed (one status call tells).
    const QString path = ProjectVaultPaths(root).manuscriptAssemblyFile();
    // Taken before the read, so a write that lands between the two shows up as a changed signature
    // at the next call.
    const QString signature = Hashing::fileSetFingerprint({path});
    if (signature != m_assemblyFileSignature) {
        StoreRead<ManuscriptAssemblyManifest> read = readManuscriptAssemblyFile(path);
        // A failed read is remembered as "none" too, so a damaged file is not parsed again until
        // its signature changes.
        m_assemblyFileManifest = read.loaded() ? std::optional(std::move(read.value)) : std::nullopt;
        m_assemblyFileSignature = signature;
    }
    return m_assemblyFileManifest;
}

QString ManuscriptTopic::manuscriptAssemblyContextSection(int issueLimit, int sectionLimit)
{
    assertMainThread();
    const std::optional<ManuscriptAssemblyManifest> manifest = loadManuscriptAssemblyManifest();
    const QString outliner = recentOutlinerBatchSection(4);
    const QString workflow = recentManuscriptWorkflowSection(4);
    ManuscriptAssemblyContextLines lines;
    if (manifest) {
        // Worked out once and used for both the summary and the action hint, so the two cannot
        // contradict each other.
        const ManuscriptDeliveryFreshness freshness = currentManuscriptDeliveryFreshness(*manifest);
        const ManuscriptCompileProvenance &provenance = manifest->compileProvenance;
        lines.binderOrderStatusLine = provenance.binderOrderStatusLine();
        lines.freshnessSummary = manuscriptDeliveryFreshnessSummary(freshness);
        lines.actionHint = manuscriptDeliveryActionHint(*manifest, freshness);
        lines.binderOrderExplanation = provenance.binderOrderExplanation();
        lines.includedPathCountLine = provenance.includedPathCountLine();
        lines.binderOrderSummary = provenance.binderOrderSummary();
        lines.lastBinderOperationLine = provenance.lastBinderOperationLine();
        lines.chapterIdentityLine = provenance.chapterIdentityLine();
        lines.includedPathDigestLine = provenance.includedPathDigestLine();
    }
    return manuscriptAssemblyContextText(manifest, lines, issueLimit, sectionLimit, outliner, workflow);
}

QString ManuscriptTopic::recentOutlinerBatchSection(int limit)
{
    assertMainThread();
    return recentOutlinerBatchText(model().chapters().loadOutlinerBatchActionStore(), limit);
}

QString ManuscriptTopic::recentManuscriptWorkflowSection(int artifactLimit) const
{
    assertMainThread();
    const AIRunsTopic &runs = model().aiRuns();
    const std::optional<AIWorkflowRun> run = recentManuscriptWorkflowRun(runs.aiWorkflowRun(), runs.aiWorkflowRuns().runs);
    return run ? manuscriptWorkflowRunText(*run, artifactLimit) : QString();
}
