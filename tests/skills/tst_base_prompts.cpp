/*
 * Builds temporary vaults, asks for the base system prompt, the writing task prompt and the book's
 * style text, and compares them with golden files or exact fragments. The vault is either bare or
 * filled by `furnish`, and `portable` swaps the folders of the run for fixed names before a golden
 * comparison. `styleSection` cuts one style file's part out of a prompt, so a test can tell an
 * empty section from a missing heading. The generated texts have known lengths, which lets the
 * tests pin down where each cut falls.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppPaths.h"
#include "app/TextUnits.h"
#include "chapters/ChapterRecords.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInRuleTexts.h"
#include "skills/BaseSystemPrompt.h"
#include "skills/SkillsTopic.h"
#include "skills/WritingTaskPrompt.h"
#include "support/AppDataHome.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Passed as the bridge argument of `writingTaskPrompt`, which must place it unchanged right before
// the task heading.
const QString kBridge = u"### 当前章记忆桥\n当前没有可稳定绑定的章节文件。"_s;
// Expected in place of the style rule block when the instruction already carries one of the rule
// headings.
const QString kInlinedNote = u"### 当前启用的 Skills / 规则\n用户任务中已内联规则上下文；仍以系统提示中的本书规则包、本书风格规则包和 "
                             u"App 通用去 AI 底座为准。"_s;
// The slash at the end is part of the value, so a file name can be appended directly.
const QString kStyleFolder = u"00_大纲与设定/"_s;

// The number goes into each field, so the text of a prompt shows which examples were chosen:
// example(4) leaves 示例4 behind wherever it is used.
FewShotExample example(int n)
{
    FewShotExample e;
    e.id = u"ex-"_s + QString::number(n);
    e.name = u"示例"_s + QString::number(n);
    e.input = u"把第"_s + QString::number(n) + u"段改得具体。"_s;
    e.output = u"林舟把第"_s + QString::number(n) + u"张回执压在灯下。"_s;
    return e;
}

// A vault with a book rule pack, a style file of the writer's own, the
// book-style pack and the app-managed packs that loading the packs writes,
// and three usable few-shot examples after an unusable one.
void furnish(VaultFixture &vault)
{
    vault.vault().loadProjectMetadata();
    vault.writeText(u"skills/shu-gao-project-skill/SKILL.md"_s,
                    u"---\nname: shu-gao-project-skill\ndescription: 书稿规则\n---\n\n# 书稿规则包\n\n- 林舟不会游泳。\n"_s);
    vault.writeText(kStyleFolder + u"用户写作风格.md"_s, u"# 用户写作风格\n\n- 句子要长，动作连着动作。\n"_s);
    SkillsTopic &skills = vault.model().skills();
    skills.loadSkills();
    // Its output is only blanks, and it stands first in the list. The prompts must skip it, so
    // example(1) gets the first number shown.
    FewShotExample unusable = example(0);
    unusable.output = u"  "_s;
    // Four usable examples follow the blank one. The system prompt shows two and the task prompt
    // three, so example(4) is there to prove the limit.
    skills.fewShotExamples = {unusable, example(1), example(2), example(3), example(4)};
}

// The prompt with the two folders a test run picks replaced by fixed names.
QString portable(QString text, const VaultFixture &vault)
{
    text.replace(appSupportDirectory(), u"<应用目录>"_s);
    text.replace(vault.root(), u"<书稿>"_s);
    return text;
}

// Cycles through 30 consecutive characters from 甲, so filler(31) ends on 甲 again. Each takes one
// QChar, which makes the string's size equal to `characters` and lets the tests state cuts with
// left() and right().
QString filler(int characters)
{
    QString text;
    for (int i = 0; i < characters; ++i)
        text += QChar(u'甲' + (i % 30));
    return text;
}

// The style sections in the order the prompt shows them.
const QStringList kStyleHeadings{u"## 当前项目个人写作风格"_s, u"## 当前项目去 AI 化规则"_s, u"## 当前项目长文风格与逻辑"_s,
                                 u"## 最近人工样本摘录"_s};
// Parallel to kStyleHeadings: the same index must mean the same file and heading, because
// `styleSection` looks one up through the other.
const QStringList kStyleFiles{u"用户写作风格.md"_s, u"去AI化规则.md"_s, u"长文风格与逻辑.md"_s, u"用户写作风格样本.md"_s};

// What stands under the style heading of `file`, up to the next one.
QString styleSection(const QString &text, const QString &file)
{
    // `file` must be one of kStyleFiles; another name gives index -1 and no valid heading.
    const qsizetype index = kStyleFiles.indexOf(file);
    const QString heading = u"\n\n"_s + kStyleHeadings[index] + u'\n';
    const qsizetype start = text.indexOf(heading);
    // The markers in angle brackets keep a missing heading apart from an empty section, which
    // comes back as an empty string.
    if (start < 0)
        return u"<no heading>"_s;
    const qsizetype from = start + heading.size();
    // The last section has no heading after it and runs to the end of the text, so asking for the
    // samples file is only meaningful on bare style text, not on a whole task prompt.
    if (index + 1 == kStyleHeadings.size())
        return text.mid(from);
    const qsizetype end = text.indexOf(u"\n\n"_s + kStyleHeadings[index + 1] + u'\n', from);
    return end < 0 ? u"<no next heading>"_s : text.mid(from, end - from);
}

// Each file names itself in its content, so a section filled from the wrong file fails the
// comparison.
void writeAllStyleFiles(VaultFixture &vault)
{
    for (const QString &file : kStyleFiles)
        vault.writeText(kStyleFolder + file, u"# "_s + file + u"\n\n本书自己的"_s + file + u"内容。\n"_s);
}

} // namespace

// Each test builds its own vault; only the application folder is shared, and `init` renews it.
class TestBasePrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row and skips the row's test if it fails.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // ---------------------------------------------------------------- system prompt

    void systemPrompt_data()
    {
        QTest::addColumn<bool>("furnished");
        QTest::addColumn<QString>("golden");
        QTest::newRow("rule pack, style pack, few-shot") << true << u"base_prompts/system_furnished.txt"_s;
        QTest::newRow("empty vault, no usable example") << false << u"base_prompts/system_empty.txt"_s;
    }
    void systemPrompt()
    {
        QFETCH(bool, furnished);
        QFETCH(QString, golden);
        VaultFixture vault;
        // The bare vault has its example list emptied explicitly, so the expected fallback line
        // does not depend on examples a new vault may start with.
        if (furnished)
            furnish(vault);
        else
            vault.model().skills().fewShotExamples = {};
        const QString prompt = baseSystemPrompt(vault.model());
        QCOMPARE_GOLDEN(portable(prompt, vault), golden);
        // One blank line between the two rule blocks; the examples follow their heading directly.
        QVERIFY(prompt.contains(u"每章按：细纲、正文、审校、定稿、记忆增量推进。\n\n### Norvelle 通用规则\n"_s));
        // Block index 0 goes with example(1): numbering counts the examples shown, not their
        // places in the list, where the unusable one comes first.
        QVERIFY(prompt.endsWith(u"\n\n### few-shot 风格示例\n"_s +
                                (furnished ? SkillsTopic::fewShotExampleBlock(0, example(1)) + u"\n\n"_s +
                                                 SkillsTopic::fewShotExampleBlock(1, example(2))
                                           : u"暂无可用 few-shot 示例。"_s)));
        // The priority block must appear exactly once, with or without a furnished vault.
        QCOMPARE(prompt.count(u"### Norvelle 指令优先级"_s), 1);
    }

    // ---------------------------------------------------------------- writing task

    void writingTaskWithoutFileOrChapter()
    {
        VaultFixture vault;
        const QString prompt = writingTaskPrompt(vault.model(), u"  写下一场戏\n"_s, kBridge);
        QCOMPARE_GOLDEN(portable(prompt, vault), u"base_prompts/writing_task_empty.txt"_s);
        QVERIFY(prompt.startsWith(
            u"当前本书规则包：未选择\n当前文件：未打开文件\n未打开章节\n\n### 本书最高约束规则包\n"_s));
        // The task goes in as given, untrimmed.
        QVERIFY(prompt.contains(u"\n\n### 用户任务 / 工作流指令\n  写下一场戏\n\n\n### 当前编辑区内容\n\n\n"_s));
    }

    void writingTaskOfTheCurrentChapter()
    {
        VaultFixture vault;
        furnish(vault);
        // The context is filled by hand and no chapter file is written, so the header lines come
        // from these fields: number 3 and title 雨夜 become 当前章：第3章 · 雨夜.
        CurrentChapterContext context;
        context.chapterNumber = 3;
        context.chapterTitle = u"雨夜"_s;
        context.chapterLabel = u"第一卷 · 第3章"_s;
        context.documentRole = u"正文"_s;
        context.relativePath = u"01_正文卷/第一卷/第3章_雨夜.md"_s;
        context.currentURL = vault.path(context.relativePath);
        vault.chapters().currentChapterContext = context;
        const QString prompt = writingTaskPrompt(vault.model(), u"续写"_s, kBridge);
        // The pack appears under the heading inside its SKILL.md, 书稿规则包, not under its folder
        // name.
        QVERIFY2(prompt.startsWith(u"当前本书规则包：书稿规则包\n当前文件：01_正文卷/第一卷/第3章_雨夜.md\n"
                                   u"当前章：第3章 · 雨夜\n当前章类型：正文\n当前章标签：第一卷 · 第3章\n"
                                   u"当前章文件：01_正文卷/第一卷/第3章_雨夜.md\n\n### 本书最高约束规则包\n"_s),
                 qPrintable(prompt.left(300)));
        QVERIFY(prompt.contains(u"\n\n"_s + kBridge + u"\n\n### 用户任务 / 工作流指令\n续写\n\n"_s));
        // Three examples here, two in the system prompt.
        const QString fewShot = prompt.mid(prompt.indexOf(u"\n\n### few-shot 示例\n"_s));
        QVERIFY(fewShot.startsWith(u"\n\n### few-shot 示例\n### 示例 1：示例1\n"_s));
        QVERIFY(fewShot.contains(u"### 示例 3：示例3\n"_s));
        QVERIFY(!fewShot.contains(u"示例4"_s));
        QVERIFY(fewShot.endsWith(u"\n\n### 输出要求\n- 如果任务是细纲，只输出可直接放入细纲文件的内容。\n- "
                                 u"如果任务是正文，只输出可直接放入正文文件的小说文本。\n- "
                                 u"如果任务是审校，只输出问题和改法。\n- 不要解释你在做什么，不要写元说明。\n- "
                                 u"遵守主纲要、本书规则包、Story Bible 和 vault 内项目设定边界，不沿用其他小说设定。"_s));
        QVERIFY(prompt.contains(u"\n\n### 用户写作风格记忆\n## Norvelle 去 AI 基础底座\n"_s));
        // The file ends with a newline and the section does not: the text is trimmed before it
        // goes in.
        QVERIFY(styleSection(prompt, u"用户写作风格.md"_s) == u"# 用户写作风格\n\n- 句子要长，动作连着动作。"_s);
    }

    void instructionsThatCarryTheRuleLayers_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<bool>("noted");
        QTest::newRow("book rule pack") << u"按下列规则：\n### 本书最高约束规则包\n- 甲"_s << true;
        QTest::newRow("app de-AI base") << u"### App 通用去 AI 底座\n- 乙\n改写。"_s << true;
        QTest::newRow("instruction priority") << u"改写。### Norvelle 指令优先级"_s << true;
        // The heading is matched by exact letter case, so this instruction does not count as
        // carrying the rules.
        QTest::newRow("other letter case") << u"### norvelle 指令优先级\n改写。"_s << false;
        // Naming the pack in a sentence is not enough; the text must contain the heading with its
        // ### marks.
        QTest::newRow("without its marks") << u"遵守本书最高约束规则包。"_s << false;
    }
    void instructionsThatCarryTheRuleLayers()
    {
        QFETCH(QString, instruction);
        QFETCH(bool, noted);
        VaultFixture vault;
        const QString prompt = writingTaskPrompt(vault.model(), instruction, kBridge);
        // Cut before the task heading, as the instruction itself contains rule headings and must
        // not take part in the checks on what the prompt added.
        const QString head = prompt.left(prompt.indexOf(u"\n\n### 用户任务 / 工作流指令\n"_s));
        // The note and the style rule block exclude each other: each row expects exactly one of
        // them.
        QCOMPARE(head.contains(u"\n\n"_s + kInlinedNote + u"\n\n"_s), noted);
        QCOMPARE(head.contains(u"### 本书风格规则包"_s), !noted);
        // The system prompt keeps its rule layers either way.
        QVERIFY(baseSystemPrompt(vault.model()).contains(u"### 本书风格规则包"_s));
    }

    void editorText_data()
    {
        QTest::addColumn<bool>("passed");
        QTest::newRow("passed by the caller") << true;
        QTest::newRow("the open editor's") << false;
    }
    void editorText()
    {
        QFETCH(bool, passed);
        VaultFixture vault;
        const QString text = filler(12000);
        // When the text is passed in, the open document holds different words, so the check below
        // proves that the argument wins over the editor.
        QVERIFY(vault.openDocument(u"notes/a.md"_s, passed ? u"编辑器里的字"_s : text));
        const QString prompt = passed ? writingTaskPrompt(vault.model(), u"改"_s, kBridge, text)
                                      : writingTaskPrompt(vault.model(), u"改"_s, kBridge);
        // Of 12000 characters the first 10000 go in, and the next heading follows at once with no
        // mark for the cut.
        QVERIFY(prompt.contains(u"\n\n### 当前编辑区内容\n"_s + text.left(10000) + u"\n\n### 用户写作风格记忆\n"_s));
        QVERIFY(prompt.startsWith(u"当前本书规则包：未选择\n当前文件：notes/a.md\n"_s));
    }

    // ---------------------------------------------------------------- the book's style text

    void styleFileStates_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("state");
        for (const QString &file : kStyleFiles) {
            for (const char *state : {"missing", "blank", "not UTF-8", "link out of the vault"})
                QTest::addRow("%s %s", qPrintable(file), state) << file << QString::fromLatin1(state);
        }
    }
    void styleFileStates()
    {
        QFETCH(QString, file);
        QFETCH(QString, state);
        VaultFixture vault;
        writeAllStyleFiles(vault);
        QTemporaryDir outside;
        const QString path = vault.path(kStyleFolder + file);
        // Removed in each row. The "missing" state needs nothing more, which is why it has no
        // branch below.
        QVERIFY(QFile::remove(path));
        if (state == u"blank") {
            // The blank lines include a full-width space, so trimming only ASCII blanks would
            // leave something behind.
            vault.writeText(kStyleFolder + file, u"\n  \n　\n"_s);
        } else if (state == u"not UTF-8") {
            vault.write(kStyleFolder + file, QByteArray("\xd3\xea\xd2\xb9 GBK \xce\xc4\xb1\xbe"));
        } else if (state == u"link out of the vault") {
            writeTestFile(outside.filePath(u"secret.md"_s), "外部机密文本");
            QVERIFY(QFile::link(outside.filePath(u"secret.md"_s), path));
        }
        const QString text = bookStylePromptText(vault.model());
        // Only the long-form file has a built-in text to fall back on. It is used when the file is
        // missing, undecodable or a link out of the vault; a blank file gives an empty section
        // instead.
        const bool builtIn = file == u"长文风格与逻辑.md" && state != u"blank";
        QCOMPARE(styleSection(text, file),
                 builtIn ? TextUnits::headTailExcerpt(defaultLongFormStyleText(), 4500, 2500) : QString());
        QVERIFY(!text.contains(u"外部机密"_s));
        // One bad file must not disturb the sections of the other three.
        for (const QString &other : kStyleFiles) {
            if (other != file)
                QCOMPARE(styleSection(text, other), u"# "_s + other + u"\n\n本书自己的"_s + other + u"内容。"_s);
        }
        QVERIFY(text.startsWith(u"## Norvelle 去 AI 基础底座\n"_s + TextUnits::graphemePrefix(deAIBaseRulesText(), 12000) +
                                u"\n\n## 当前项目个人写作风格\n"_s));
    }

    void aStyleFolderLinkedOutOfTheVaultIsNotRead()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        for (const QString &file : kStyleFiles)
            writeTestFile(outside.filePath(file), "外部机密文本");
        // Here the folder itself is the link while the files in it are ordinary, so a check on the
        // last path component alone would miss it.
        QVERIFY(QFile::link(outside.path(), vault.path(u"00_大纲与设定"_s)));
        const QString text = bookStylePromptText(vault.model());
        QVERIFY(!text.contains(u"外部机密"_s));
        QCOMPARE(styleSection(text, u"长文风格与逻辑.md"_s), TextUnits::headTailExcerpt(defaultLongFormStyleText(), 4500, 2500));
        QVERIFY(!baseSystemPrompt(vault.model()).contains(u"外部机密"_s));
    }

    // Each file keeps its own head and tail; the ends, where rules and samples are appended, always arrive.
    void longStyleFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qsizetype>("head");
        QTest::addColumn<qsizetype>("tail");
        // The limits differ per file: personal style and samples keep more of the tail, the two
        // rule files more of the head.
        QTest::newRow("personal style") << u"用户写作风格.md"_s << qsizetype(3000) << qsizetype(6000);
        QTest::newRow("de-AI rules") << u"去AI化规则.md"_s << qsizetype(10000) << qsizetype(2500);
        QTest::newRow("long-form logic") << u"长文风格与逻辑.md"_s << qsizetype(4500) << qsizetype(2500);
        QTest::newRow("samples") << u"用户写作风格样本.md"_s << qsizetype(2000) << qsizetype(6000);
    }
    void longStyleFiles()
    {
        QFETCH(QString, file);
        QFETCH(qsizetype, head);
        QFETCH(qsizetype, tail);
        VaultFixture vault;
        writeAllStyleFiles(vault);
        // 2 + 30000 + 4 = 30006 characters. With a head of 3000 and a tail of 6000, the 21006 in
        // the middle give way to the omission line.
        const QString body = u"开头"_s + filler(30000) + u"最新一条"_s;
        // The blank lines around the body must be trimmed before cutting, or head and tail would
        // both be shifted against `body`.
        vault.writeText(kStyleFolder + file, u"\n\n"_s + body + u"\n"_s);
        const QString section = styleSection(bookStylePromptText(vault.model()), file);
        QCOMPARE(section, body.left(head) + u"\n\n[...中段省略，保留前部调用闸门与末尾终检...]\n\n"_s + body.right(tail));
    }

private:
    QTemporaryDir m_data;
};

// Runs with a QCoreApplication, so nothing in these tests may create a widget.
QTEST_GUILESS_MAIN(TestBasePrompts)
#include "tst_base_prompts.moc"
