/*
 * Tests how the few-shot example list of SkillsTopic relates to its JSON file in a vault:
 * defaults, saving and loading, unreadable files, the prompt text built from the list, and a
 * change of vault. Tests build a VaultFixture of their own, so no list or file passes from one to
 * the next. Load and save report their result through fewShotStatus(), which is why that text is
 * compared along with the list and the bytes on disk.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "skills/SkillsTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Relative to the vault root, so it also names the file inside the second folder of vaultSwitch().
const QString kFile = u".norvelle/few_shot_examples.json"_s;

// The id is derived from the name: "甲" gets "甲-id", so examples with different names also differ
// in id.
FewShotExample example(const QString &name, const QString &input, const QString &output)
{
    return FewShotExample{name + u"-id"_s, name, input, output};
}

// Builds a file with the four keys that a save writes, so a test can seed a vault without
// depending on saveFewShotExamples().
QByteArray fileOf(const QList<FewShotExample> &examples)
{
    QJsonArray array;
    for (const FewShotExample &e : examples)
        array.append(QJsonObject{{u"id"_s, e.id}, {u"name"_s, e.name}, {u"input"_s, e.input}, {u"output"_s, e.output}});
    return QJsonDocument(array).toJson();
}

} // namespace

// Qt Test runs the private slots; one whose name ends in _data supplies the rows for the slot with
// the same name without that ending.
class TestFewShotExamples : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshVaultGetsTheBuiltInExample()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        skills.loadFewShotExamples();
        QCOMPARE(skills.fewShotExamples().size(), 1);
        QCOMPARE(skills.fewShotExamples().first().name, u"示例 1"_s);
        QCOMPARE(skills.fewShotStatus(), u"使用默认 few-shot 示例"_s);
        QVERIFY(skills.fewShotPreviewOutput().startsWith(u"## few-shot 上下文预览\n\n### 示例 1：示例 1\n输入：\n"_s));
        QVERIFY(skills.fewShotPreviewOutput().endsWith(
            u"\n\n## 本轮输入\n示例输入：请把以下片段改成更贴近用户写作风格的正文。"_s));
        // Loading must not write: the built-in example exists only in memory until a save.
        QVERIFY(!QFileInfo::exists(vault.path(kFile)));
    }

    void saveLoadAndUnchangedFile()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        skills.loadFewShotExamples();
        // The list already holds the built-in example, so the appended one is numbered 2.
        skills.addFewShotExample();
        QCOMPARE(skills.fewShotExamples().last().name, u"示例 2"_s);
        skills.saveFewShotExamples();
        QCOMPARE(skills.fewShotStatus(), u"few-shot 已保存"_s);
        const QJsonArray saved = QJsonDocument::fromJson(vault.read(kFile)).array();
        QCOMPARE(saved.size(), 2);
        // QJsonObject::keys() returns the keys sorted, so this list is alphabetical and says
        // nothing about the order in the file.
        QCOMPARE(saved.at(1).toObject().keys(), (QStringList{u"id"_s, u"input"_s, u"name"_s, u"output"_s}));

        // Unsaved edits survive a load of the unchanged file.
        skills.fewShotExamples.modify([](QList<FewShotExample> &list) { list[0].input = u"改过"_s; });
        skills.loadFewShotExamples();
        QCOMPARE(skills.fewShotExamples().first().input, u"改过"_s);

        skills.fewShotExamples = {};
        skills.saveFewShotExamples();
        QCOMPARE(skills.fewShotStatus(), u"few-shot 已清空"_s);
        QCOMPARE(QJsonDocument::fromJson(vault.read(kFile)).array().size(), 0);
    }

    // Numbering follows the usable examples; blank names read "未命名".
    void promptBlock()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        // With a limit of 3: 甲 becomes 1, 乙 drops out for its blank input, the blank name becomes
        // 2, 丁 becomes 3, and 戊 is past the limit. The limit therefore counts usable examples, not
        // list positions. The input " 入3 " is trimmed, while the name " 丁 " keeps its spaces.
        skills.fewShotExamples = {example(u"甲"_s, u"入1"_s, u"出1"_s), example(u"乙"_s, u" "_s, u"出2"_s),
                                  example(u"  "_s, u" 入3 "_s, u"出3"_s), example(u" 丁 "_s, u"入4"_s, u"出4"_s),
                                  example(u"戊"_s, u"入5"_s, u"出5"_s)};
        QCOMPARE(skills.fewShotPromptBlock(3), u"### 示例 1：甲\n输入：\n入1\n\n输出：\n出1\n\n"
                                               u"### 示例 2：未命名\n输入：\n入3\n\n输出：\n出3\n\n"
                                               u"### 示例 3： 丁 \n输入：\n入4\n\n输出：\n出4"_s);
        // A missing output alone makes an example unusable; with none left, the block is a fixed
        // sentence instead of an empty string.
        skills.fewShotExamples = {example(u"乙"_s, u"入"_s, QString())};
        QCOMPARE(skills.fewShotPromptBlock(3), u"暂无可用 few-shot 示例。"_s);
    }

    void anExtraKeyReads()
    {
        VaultFixture vault;
        vault.write(kFile, R"([{"id":"x","name":"甲","input":"i","output":"o","tags":["旧版"]}])");
        SkillsTopic &skills = vault.model().skills();
        skills.loadFewShotExamples();
        QCOMPARE(skills.fewShotExamples(), (QList<FewShotExample>{{u"x"_s, u"甲"_s, u"i"_s, u"o"_s}}));
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("missing key") << QByteArray(R"([{"id":"x","name":"n","input":"i"}])");
        // The first entry is valid, so this row shows that one bad entry rejects the whole file
        // rather than loading the rest.
        QTest::newRow("one entry without a name")
            << QByteArray(R"([{"id":"a","name":"n","input":"i","output":"o"},{"id":"x","input":"i","output":"o"}])");
        QTest::newRow("a name null") << QByteArray(R"([{"id":"x","name":null,"input":"i","output":"o"}])");
        QTest::newRow("not JSON") << QByteArray("[{");
        // The byte 0xFF cannot occur in valid UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("[\"\xff\"]");
    }

    // Within one vault a bad file keeps the list; the file stays as it was
    // until a save, which keeps it aside first.
    void badFiles()
    {
        QFETCH(QByteArray, bytes);
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        // This load runs while there is no file, so the bytes written below count as a change and
        // the second load has to read them.
        skills.loadFewShotExamples();
        skills.fewShotExamples = {example(u"甲"_s, u"入"_s, u"出"_s)};
        vault.write(kFile, bytes);
        skills.loadFewShotExamples();
        QVERIFY2(skills.fewShotStatus().startsWith(u"few-shot 读取失败："_s), qPrintable(skills.fewShotStatus()));
        QCOMPARE(skills.fewShotExamples().first().name, u"甲"_s);
        QCOMPARE(vault.read(kFile), bytes);

        skills.saveFewShotExamples();
        QVERIFY(skills.fewShotStatus().startsWith(u"few-shot 已保存；已保留无法读取的原文件："_s));
        const QStringList kept =
            QDir(vault.path(u".norvelle"_s)).entryList({u"few_shot_examples.json.unreadable-*"_s}, QDir::Files);
        // The end of the kept file's name varies, hence the wildcard. A wrong count leaves the
        // test here, before first() could run on an empty list.
        QCOMPARE(kept.size(), 1);
        QCOMPARE(vault.read(u".norvelle/"_s + kept.first()), bytes);
    }

    void vaultSwitch_data()
    {
        QTest::addColumn<QByteArray>("otherFile"); // empty: the other vault has none
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("no file") << QByteArray() << u"使用默认 few-shot 示例"_s << QStringList{u"示例 1"_s};
        // The same bytes as "not JSON" in badFiles(), but here the list ends up empty: what is in
        // memory belongs to the previous vault and must not be kept.
        QTest::newRow("broken file") << QByteArray("[{") << u"few-shot 读取失败："_s << QStringList{};
        QTest::newRow("own file") << fileOf({example(u"乙"_s, u"入"_s, u"出"_s)}) << u"已加载 1 条 few-shot"_s
                                  << QStringList{u"乙"_s};
    }

    // The examples of one vault never stay in memory for the next one.
    void vaultSwitch()
    {
        QFETCH(QByteArray, otherFile);
        QFETCH(QString, status);
        QFETCH(QStringList, names);
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        vault.write(kFile, fileOf({example(u"甲"_s, u"入"_s, u"出"_s)}));
        skills.loadFewShotExamples();
        QCOMPARE(skills.fewShotExamples().first().name, u"甲"_s);

        QTemporaryDir other;
        if (!otherFile.isEmpty())
            writeTestFile(other.filePath(kFile), otherFile);
        // Only the root changes; nothing tells SkillsTopic about it, so the next load has to
        // notice the other vault itself.
        vault.vault().projectRoot = other.path();
        skills.loadFewShotExamples();
        // Compared by prefix because the failure status continues with a detail after the colon.
        QVERIFY(skills.fewShotStatus().startsWith(status));
        QStringList loaded;
        for (const FewShotExample &e : skills.fewShotExamples())
            loaded.append(e.name);
        QCOMPARE(loaded, names);
        QVERIFY(!skills.fewShotPreviewOutput().contains(u"甲"_s));
    }
};

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestFewShotExamples)
#include "tst_few_shot_examples.moc"
