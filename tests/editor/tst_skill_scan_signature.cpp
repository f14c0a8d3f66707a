/*
 * Checks skillScanSignature, which sums up the skill files under a list of roots as text: a header
 * line, then one fingerprint line per skill file or missing root. The tests build folder trees in
 * a temporary directory, take a signature, change something on disk and compare it with a fresh
 * one. Fixed inputs are supplied by the signature() helper, so a difference between two signatures
 * comes from the roots, the vault, the pack name or the files.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "editor/SkillScanSignature.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

QString signature(const QStringList &roots, const QString &vault, const QString &pack = u"林-project-skill"_s)
{
    return skillScanSignature(roots, vault, u"3"_s, u"已加载"_s, pack, u"林-user-style"_s);
}

// The fingerprint lines of a signature (after the header line).
QStringList fingerprintLines(const QString &signature)
{
    // Splitting an empty string would give a list with one empty line, so a body without
    // fingerprints is turned into an empty list first.
    const QString body = signature.section(u'\n', 1);
    return body.isEmpty() ? QStringList() : body.split(u'\n');
}

void touch(const QString &path, qint64 secondsSince1970)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The time is set explicitly because two writes in quick succession could end up with the same
    // modification time.
    QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(secondsSince1970), QFileDevice::FileModificationTime));
}

} // namespace

class TestSkillScanSignature : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noRootsIsTheHeaderAndALineFeed()
    {
        QCOMPARE(signature({}, u"/书/./库/"_s), u"/书/库|3|已加载|林-project-skill|林-user-style\n"_s);
    }

    void onlySkillFilesOutsideHiddenFoldersTakePart()
    {
        QTemporaryDir temp;
        const QString skills = temp.filePath(u"skills"_s);
        writeTestFile(skills + u"/写作/SKILL.md"_s, "# 写作");
        writeTestFile(skills + u"/深/层/SKILL.md"_s, "# 深");
        writeTestFile(skills + u"/小写/skill.md"_s, "x");
        writeTestFile(skills + u"/.隐藏/SKILL.md"_s, "x");
        writeTestFile(skills + u"/写作/说明.md"_s, "x");
        const QString single = temp.filePath(u"单独/SKILL.md"_s);
        writeTestFile(single, "# 单独");
        const QString missing = temp.filePath(u"没有"_s);

        // The missing root is passed with a trailing slash but is expected back without one.
        const QStringList lines = fingerprintLines(signature({skills, single, missing + u"/"_s}, temp.path()));
        QCOMPARE(lines.size(), 4);
        QStringList paths;
        for (const QString &line : lines)
            paths.append(line.section(u'|', 0, 0));
        QVERIFY(paths.contains(skills + u"/写作/SKILL.md"_s));
        QVERIFY(paths.contains(skills + u"/深/层/SKILL.md"_s));
        QCOMPARE(paths.count(single), 1);
        QVERIFY(paths.contains(missing));
        for (const QString &line : lines) {
            // A missing root still gets a line, with fixed placeholder values, so that its later
            // appearance can be noticed.
            if (line.startsWith(missing + u'|'))
                QCOMPARE(line, missing + u"|0|-1|-1.0"_s);
            else
                QCOMPARE(line.section(u'|', 1, 1), u"1"_s);
        }
    }

    void changesThatCountAndChangesThatDoNot()
    {
        QTemporaryDir temp;
        const QString skills = temp.filePath(u"skills"_s);
        const QString skill = skills + u"/写作/SKILL.md"_s;
        writeTestFile(skill, "# 写作");
        writeTestFile(skills + u"/写作/说明.md"_s, "旧");
        touch(skill, 1'700'000'000);
        const QString missing = temp.filePath(u"项目技能"_s);
        const QString before = signature({skills, missing}, temp.path());
        QCOMPARE(signature({skills, missing}, temp.path()), before);

        writeTestFile(skills + u"/写作/说明.md"_s, "新的说明");
        writeTestFile(skills + u"/写作/skill.md"_s, "x");
        QCOMPARE(signature({skills, missing}, temp.path()), before);

        QVERIFY(signature({skills, missing}, temp.path(), u"周-project-skill"_s) != before);

        touch(skill, 1'700'000'100);
        const QString touched = signature({skills, missing}, temp.path());
        QVERIFY(touched != before);

        // Even an empty folder counts once it exists, because the line for the missing root no
        // longer holds. The comparison is with touched, since before already differs by the file
        // time.
        QVERIFY(QDir().mkpath(missing));
        QVERIFY(signature({skills, missing}, temp.path()) != touched);
    }
};

QTEST_GUILESS_MAIN(TestSkillScanSignature)
#include "tst_skill_scan_signature.moc"
