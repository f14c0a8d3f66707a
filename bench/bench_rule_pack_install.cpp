// The rule pack kept in the vault: installing an application pack of 400
// files and 20 MB over an earlier vault copy (every file replaced, each
// backed up first), "同步本书规则" on the vault copy with both older
// instruction files at the root, and "准备项目骨架".
//
//   ninja -C build bench_rule_pack_install && build/bench/bench_rule_pack_install [--runs N]
//
// Targets (p95): the installation <= 1.5 s; the sync <= 100 ms; the skeleton <= 150 ms.

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "app/TextFile.h"
#include "backup/BackupTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

namespace {

void selectPack(AppModel &model, const QString &sheet)
{
    SkillProfile profile;
    profile.id = sheet;
    profile.url = sheet;
    profile.name = QStringLiteral("Bench Pack");
    model.skills().skills = {profile};
    model.skills().selectedSkillID = sheet;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = std::max(3, runsArgument(application, 5));

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    BenchApp bench;
    AppModel &model = bench.model();
    const QString root = folder.filePath(QStringLiteral("书稿"));
    QDir().mkpath(root);
    model.vault().projectRoot = root;
    model.vault().hasProjectRootConfigured = true;

    // 400 files of about 50 KB in ten folders (the last ones at the top level).
    const QString pack = SkillsTopic::appManagedSkillsFolder() + QStringLiteral("/bench-pack");
    const QByteArray chunk = QStringLiteral("规则条目，").toUtf8().repeated(50 * 1024 / 15);
    if (!TextFile::writeUtf8Atomically(pack + QStringLiteral("/SKILL.md"), QStringLiteral("# 基准规则包\n")))
        return 2;
    for (int k = 1; k < 400; ++k) {
        const QString relative = k <= 390 ? QStringLiteral("/资料%1/条目%2.md").arg(k % 10).arg(k)
                                          : QStringLiteral("/附件%1.md").arg(k);
        if (!TextFile::writeAtomically(pack + relative, QByteArray::number(k) + chunk))
            return 2;
    }
    std::printf("400 files, about 20 MB; load %s\n", qPrintable(loadAverage()));

    int failures = 0;
    const Stats install = timedAfterReset(
        runs, [&] { selectPack(model, pack + QStringLiteral("/SKILL.md")); },
        [&] {
            model.skills().installSelectedRulePackIntoProject();
            failures += model.skills().skillStatus() == QStringLiteral("已完整复制到项目：skills/bench-pack/") ? 0 : 1;
        });

    const QString name = QStringLiteral("书稿");
    if (!TextFile::writeUtf8Atomically(root + u'/' + name + QStringLiteral("_AI约束清单.md"), QStringLiteral("约束")) ||
        !TextFile::writeUtf8Atomically(root + u'/' + name + QStringLiteral("_正文执行清单.md"), QStringLiteral("执行")))
        return 2;
    const QString copy = root + QStringLiteral("/skills/bench-pack/SKILL.md");
    const Stats sync = timedAfterReset(runs, [&] { selectPack(model, copy); },
                                       [&] { model.skills().syncProjectRulesIntoSelectedSkill(); });
    failures += model.skills().skillStatus().isEmpty() ? 1 : 0;

    const Stats skeleton = timedAfterReset(runs, [&] { model.skills().selectedSkillID = QString(); },
                                           [&] { model.backup().prepareProjectSkeleton(); });
    failures += model.backup().migrationStatus() == QStringLiteral("项目骨架已准备") ? 0 : 1;

    printStatsAgainst("installSelectedRulePackIntoProject (400 files, 20 MB, over a copy)", install, 1500);
    printStatsAgainst("syncProjectRulesIntoSelectedSkill (vault copy, both older files)", sync, 100);
    printStatsAgainst("prepareProjectSkeleton", skeleton, 150);
    const bool ok = failures == 0 && install.p95 <= 1500 && sync.p95 <= 100 && skeleton.p95 <= 150;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
