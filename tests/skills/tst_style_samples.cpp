/*
 * Checks what recording a writing sample does to the samples file in the vault and to the status
 * lines. The path under test trims the text, refuses it if it is too short, makes sure the style
 * files exist and then appends one block to the samples file. Success shows in personalStyleStatus
 * and failures in comparisonStatus, so a test reads both or the one that applies. The helper
 * block() builds the expected text on its own, which lets the tests compare the whole file rather
 * than search in it.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSamples = u"00_大纲与设定/用户写作风格样本.md"_s;
// Three emoji tied by two zero-width joiners: 3 x 2 + 2 = 8 UTF-16 units, yet one character to a
// reader.
const QString kFamily = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
const QString kFailed = u"风格样本保存失败："_s;

// Cycles through 30 neighbouring code points, so character 31 equals the first. Each is a single
// UTF-16 unit, so the size of the string equals the count asked for.
QString filler(int characters)
{
    QString text;
    for (int i = 0; i < characters; ++i)
        text += QChar(u'甲' + (i % 30));
    return text;
}

// The time has to come in already cut to the minute. The id is the first 16 hex digits of the hash
// over the sample passed in. The block opens with a line break, so it can follow a text that does
// not end in one.
QString block(const QString &time, const QString &sample)
{
    return u"\n---\n\n## 样本 "_s + time + u"\n\n- 证据类型：人工样本\n- 证据权重：1.00/1.00\n- 证据 ID："_s +
           Hashing::sha256Hex(sample).left(16) +
           u"\n- 反漂移：人工样本优先；AI 只能学习本书的句子节奏、动作密度、留白和判断方式，不能把样本剧情直接升格为 "
           u"canon。\n\n"_s +
           sample;
}

QStringList evidenceIDs(const QString &text)
{
    QStringList ids;
    for (const QString &line : text.split(u'\n')) {
        // The prefix is eight characters long, so mid(8) leaves just the id.
        if (line.startsWith(u"- 证据 ID："))
            ids.append(line.mid(8));
    }
    return ids;
}

// Hidden entries are included so that a leftover temporary file would show, and sorting by name
// makes two listings comparable. A folder that does not exist gives an empty list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestStyleSamples : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void shortSamplesAreNotRecorded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("20 characters") << filler(20) << false;
        // The limit lies between these two rows: 20 characters are refused, 21 are taken.
        QTest::newRow("21 characters") << filler(21) << true;
        // The blanks around the text, an ideographic space among them, do not help it over the
        // limit.
        QTest::newRow("20 with blanks around") << u"\n　 "_s + filler(20) + u" \n"_s << false;
        // By UTF-16 units this would be 19 + 8 = 27 and pass. It is refused because the joined
        // emoji counts as one, which makes 20; the next row reaches 21.
        QTest::newRow("19 and a joined emoji") << filler(19) + kFamily << false;
        QTest::newRow("20 and a joined emoji") << filler(20) + kFamily << true;
    }
    void shortSamplesAreNotRecorded()
    {
        QFETCH(QString, text);
        QFETCH(bool, recorded);
        VaultFixture vault;
        vault.model().skillGrowth().recordUserStyleSample(text);
        QCOMPARE(QFileInfo::exists(vault.path(kSamples)), recorded);
        // A sample too short leaves the vault as it was, style files included.
        QCOMPARE(QFileInfo::exists(vault.path(u"00_大纲与设定"_s)), recorded);
        QCOMPARE(vault.model().skills().personalStyleStatus(),
                 recorded ? u"已记录人工风格样本"_s : u"未同步本书风格"_s);
    }

    void aNewSamplesFileStartsWithItsHeading()
    {
        // The 15 seconds do not appear in the expected heading, which stops at the minute.
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15)));
        VaultFixture vault;
        // The sample is the tail of the block, so chopping 1,000 characters from the expected text
        // leaves 9,000 - 1,000 = 8,000 of it.
        const QString sample = filler(9000);
        vault.model().skillGrowth().recordUserStyleSample(u"\n  "_s + sample + u"\n"_s);
        // The evidence id is the whole trimmed sample's; the block keeps its first 8,000 characters.
        const QString expected = u"# 用户写作风格样本\n"_s + block(u"2026-03-01 09:30"_s, sample).chopped(1000);
        QCOMPARE(QString::fromUtf8(vault.read(kSamples)), expected);
        QCOMPARE(evidenceIDs(expected), QStringList{Hashing::sha256Hex(sample).left(16)});
        // The style files a sample needs are there; the tree shows the new file.
        QVERIFY(QFileInfo::exists(vault.path(u"00_大纲与设定/用户写作风格.md"_s)));
        QVERIFY(vault.treeHolds(u"用户写作风格样本.md"_s));
        // This line carries failures, so it stays empty after a success.
        QCOMPARE(vault.model().aiReview().comparisonStatus(), QString());
    }

    // Samples only ever append; the same minute gives the same heading, the text its id.
    void samplesAppendWithinOneMinute()
    {
        // The clock reads this variable by reference, so changing it moves the time: 09:30:01 plus
        // 40 seconds is 09:30:41, still the same minute.
        QDateTime now(QDate(2026, 3, 1), QTime(9, 30, 1));
        Clock::Override clock([&now] { return now; });
        VaultFixture vault;
        // The existing text has no final line break and no block structure. It must come back
        // unchanged in front of the new blocks.
        vault.writeText(kSamples, u"# 用户写作风格样本\n\n我以前的样本。"_s);
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        const QString first = filler(30);
        const QString second = u"乙"_s + filler(30);
        growth.recordUserStyleSample(first);
        now = now.addSecs(40);
        growth.recordUserStyleSample(second);
        // The same sample again is not dropped as a duplicate: it gets a third block whose id
        // equals that of the first.
        growth.recordUserStyleSample(first);
        const QString time = u"2026-03-01 09:30"_s;
        QCOMPARE(QString::fromUtf8(vault.read(kSamples)), u"# 用户写作风格样本\n\n我以前的样本。"_s + block(time, first) +
                                                               block(time, second) + block(time, first));
        const QStringList ids = evidenceIDs(QString::fromUtf8(vault.read(kSamples)));
        QCOMPARE(ids.size(), 3);
        QCOMPARE(ids[0], ids[2]);
        QVERIFY(ids[0] != ids[1]);
    }

    // The file is the writer's: one that is not UTF-8 or lies outside the vault is never replaced.
    void aSamplesFileThatCannotTakeTheBlockIsKept_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("status");
        QTest::newRow("GBK text") << false << kFailed + u"用户写作风格样本.md 不是 UTF-8 文本，未追加"_s;
        QTest::newRow("link out of the vault") << true << kFailed + u"00_大纲与设定/用户写作风格样本.md 不在当前 Vault 内"_s;
    }
    void aSamplesFileThatCannotTakeTheBlockIsKept()
    {
        QFETCH(bool, linked);
        QFETCH(QString, status);
        VaultFixture vault;
        QTemporaryDir outside;
        const QByteArray gbk("# \xd3\xc3\xbb\xa7\xd0\xb4\xd7\xf7\xb7\xe7\xb8\xf1\n\xd1\xf9\xb1\xbe");
        // In the linked row the text lies outside and the vault holds a link to it; otherwise the
        // target is the samples file itself.
        const QString target = linked ? outside.filePath(u"samples.md"_s) : vault.path(kSamples);
        writeTestFile(target, linked ? QByteArray("# 外部文件\n") : gbk);
        if (linked) {
            // The folder has to exist before a link can be made in it.
            vault.makeFolder(u"00_大纲与设定"_s);
            QVERIFY(QFile::link(target, vault.path(kSamples)));
        }
        vault.model().skillGrowth().recordUserStyleSample(filler(40));
        QCOMPARE(vault.model().aiReview().comparisonStatus(), status);
        QCOMPARE(readTestFile(target), linked ? QByteArray("# 外部文件\n") : gbk);
        // Writing a new file and renaming it over the path would turn the link into a plain file,
        // which this line would catch.
        QVERIFY(QFileInfo(vault.path(kSamples)).isSymLink() == linked);
        // No temporary file may stay behind after the refusal.
        QCOMPARE(entriesOf(vault.path(u"00_大纲与设定"_s)).filter(u"norvelle-tmp"_s), QStringList());
        QCOMPARE(vault.model().skills().personalStyleStatus(), u"未同步本书风格"_s);
    }

    // A style folder that cannot be written: the status says so and nothing is half-written.
    void aReadOnlyStyleFolder_data()
    {
        QTest::addColumn<bool>("styleFilesPresent");
        QTest::newRow("style files missing") << false;
        QTest::newRow("style files present") << true;
    }
    void aReadOnlyStyleFolder()
    {
        QFETCH(bool, styleFilesPresent);
        VaultFixture vault;
        // Mounted over the style folder inside the vault. Being declared after the vault it is
        // destroyed first, so the mount ends before the vault does.
        ScratchFileSystem scratch(256 * 1024, vault.path(u"00_大纲与设定"_s));
        // Mounting needs rights an ordinary run may not have, so the test is skipped there rather
        // than failed.
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        // Has to happen while the folder is still writable. With the files present the append
        // itself meets the read-only folder; without them, creating the files does.
        if (styleFilesPresent)
            QVERIFY(growth.ensureBookStyleFiles());
        const QStringList before = entriesOf(scratch.path());
        QVERIFY(scratch.remountReadOnly());
        growth.recordUserStyleSample(filler(40));
        QVERIFY(scratch.remountReadWrite());
        QVERIFY2(vault.model().aiReview().comparisonStatus().startsWith(kFailed),
                 qPrintable(vault.model().aiReview().comparisonStatus()));
        // Longer than the bare prefix means that a reason follows it.
        QVERIFY(vault.model().aiReview().comparisonStatus().size() > kFailed.size());
        QCOMPARE(entriesOf(scratch.path()), before);
    }

    void withoutAVaultNothingIsWritten()
    {
        VaultFixture vault;
        // The flag is taken away after the fixture was built, so the root folder still exists and
        // the listing at the end can show that nothing was put in it.
        vault.vault().hasProjectRootConfigured = false;
        AppModel &model = vault.model();
        model.skillGrowth().recordUserStyleSample(filler(40));
        QCOMPARE(model.aiReview().comparisonStatus(), kFailed + u"尚未选择小说 Vault"_s);
        // The sync reports in two places: its own status with a prefix, and the shell's prompt
        // with the bare reason.
        model.skills().syncBookStyleFiles();
        QCOMPARE(model.skills().personalStyleStatus(), u"同步本书风格失败：尚未选择小说 Vault"_s);
        QCOMPARE(model.shell().promptText(), u"尚未选择小说 Vault"_s);
        QCOMPARE(entriesOf(vault.root()), QStringList());
    }

private:
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestStyleSamples)
#include "tst_style_samples.moc"
