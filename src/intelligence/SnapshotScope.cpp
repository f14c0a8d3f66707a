/*
 * Narrows a project snapshot to its hard-canon files and derives its counts and warnings. The
 * scoping runs in a fixed order: the kept files decide which tags stay, and the kept tags decide
 * which references resolve. The result starts empty and is filled field by field, so a field added
 * to the snapshot is lost in scoping unless it is copied here.
 */
#include "intelligence/SnapshotScope.h"

#include "app/TextUnits.h"
#include "vault/HardCanon.h"

ProjectIntelligenceSnapshot scopeSnapshotToHardCanon(const ProjectIntelligenceSnapshot &snapshot,
                                                     const QSet<QString> &canon)
{
    // An empty set means no scoping, not that nothing is canon: the snapshot comes back whole,
    // with its counts as they were.
    if (canon.isEmpty())
        return snapshot;
    ProjectIntelligenceSnapshot scoped;
    scoped.schemaVersion = snapshot.schemaVersion;
    scoped.generatedAt = snapshot.generatedAt;
    scoped.projectName = snapshot.projectName;
    scoped.researchCount = snapshot.researchCount;
    scoped.settingCount = snapshot.settingCount;

    QSet<QString> kept;
    for (const ProjectIndexedFile &file : snapshot.files) {
        if (!isRuleOrStyleFilePath(file.relativePath, canon))
            continue;
        kept.insert(file.relativePath);
        scoped.files.append(file);
    }
    recountSnapshotFiles(scoped);

    QSet<QString> tagKeys;
    for (const ProjectTagEntry &tag : snapshot.tags) {
        if (!kept.contains(tag.sourceRelativePath))
            continue;
        tagKeys.insert(tag.key.toLower());
        scoped.tags.append(tag);
    }
    for (ProjectReferenceEntry reference : snapshot.references) {
        if (!kept.contains(reference.sourceRelativePath))
            continue;
        // Worked out again on the copy, ignoring case, because the tag that resolved it may have
        // been defined only in a dropped file.
        reference.resolved = tagKeys.contains(reference.target.toLower());
        scoped.references.append(reference);
    }
    for (const ProjectHealthWarning &warning : snapshot.warnings) {
        const QString path = TextUnits::trimmed(warning.relativePath);
        // A warning without a path concerns no single file, so it survives any scope.
        if (path.isEmpty() || kept.contains(path))
            scoped.warnings.append(warning);
    }
    return scoped;
}

void recountSnapshotFiles(ProjectIntelligenceSnapshot &snapshot)
{
    snapshot.chapterCount = snapshot.outlineCount = snapshot.handoffCount = 0;
    snapshot.totalWords = snapshot.totalCharacters = 0;
    for (const ProjectIndexedFile &file : std::as_const(snapshot.files)) {
        const bool body = file.role == u"正文";
        snapshot.chapterCount += body ? 1 : 0;
        snapshot.outlineCount += file.role == u"细纲" ? 1 : 0;
        snapshot.handoffCount += file.role == u"交接记录" ? 1 : 0;
        if (body) {
            snapshot.totalWords += file.wordCount;
            snapshot.totalCharacters += file.characterCount;
        }
    }
    // Files of other roles count only here: two 正文, one 细纲 and one other file give 4 in total but
    // 3 manuscript files.
    snapshot.totalFiles = snapshot.files.size();
    snapshot.manuscriptFiles = snapshot.chapterCount + snapshot.outlineCount + snapshot.handoffCount;
}

QList<ProjectHealthWarning> healthWarningsFromSignals(const QList<NORVELLEProjectHealthSignal> &healthSignals)
{
    QList<ProjectHealthWarning> warnings;
    warnings.reserve(healthSignals.size());
    for (const NORVELLEProjectHealthSignal &healthSignal : healthSignals) {
        ProjectHealthWarning warning;
        warning.level = healthSignal.level;
        warning.title = healthSignalKindLabel(healthSignal.kind) + QStringLiteral("：") + healthSignal.title;
        warning.detail = healthSignal.detail;
        warning.relativePath = healthSignal.relativePath;
        warnings.append(warning);
    }
    return warnings;
}
