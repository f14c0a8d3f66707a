/*
 * Checks how the text files of a vault become the parts of a book: which roles and paths are let
 * in, which of several bodies of a chapter is kept, in what order they stand, and what text and
 * counts a candidate carries. The first tests hand built values straight to the inclusion,
 * grouping and sorting functions. The later ones write real files into a VaultFixture and run
 * collectCandidates or makeCandidate over them, so reading, role detection, cleaning and ordering
 * are tested together. Most tests are table driven: a _data slot fills the rows, and the slot of
 * the same name runs once per row.
 */
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "chapters/BinderOrder.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "manuscript/ManuscriptCandidates.h"
#include "support/ManuscriptOptions.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;
namespace PIS = ProjectIntelligenceService;

namespace {

// Sets path and role and leaves the rest at its defaults. The grouping and sorting tests use it to
// show that their results follow from the path, and for sorting from the binder index too, without
// a file on disk.
ManuscriptCandidate candidate(const QString &path, const QString &role = u"正文"_s)
{
    ManuscriptCandidate c;
    c.relativePath = path;
    c.role = role;
    return c;
}

QStringList pathsOf(const QList<ManuscriptCandidate> &candidates)
{
    QStringList paths;
    for (const ManuscriptCandidate &c : candidates)
        paths.append(c.relativePath);
    return paths;
}

// "path=included reason" per candidate, in order.
QStringList decisionsOf(const QList<ManuscriptCandidate> &candidates)
{
    // A kept chapter reads "01_正文卷/第3章.md=in 正文默认纳入". Flag and reason sit in one string, so a row
    // fails when a file is left out for the wrong reason, not just when it is wrongly left out.
    QStringList lines;
    for (const ManuscriptCandidate &c : candidates)
        lines.append(c.relativePath + (c.included ? u"=in "_s : u"=out "_s) + c.reason);
    return lines;
}

} // namespace

// Which files enter the book, one body per chapter, and the book order.
class TestManuscriptCandidates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inclusion_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("path");
        // One letter per build option, read by manuscriptOptionsWith. The "off" rows for outline,
        // handoff, digest and notes set the other three of O, H, N and R, which shows that a
        // neighbouring switch does not let the role in.
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("included");
        QTest::addColumn<QString>("reason");
        // The path lies in an archive folder too, yet the expected reason is the one for the role.
        // The role must therefore be judged before the path rule, or the writer would be told the
        // wrong cause.
        QTest::newRow("candidate in archive") << u"候选稿"_s << u"archive/第3章_候选稿.md"_s << u""_s << false
                                              << u"候选稿不纳入成稿"_s;
        QTest::newRow("body in drafts") << u"正文"_s << u"01_正文卷/草稿/第3章.md"_s << u""_s << false
                                        << u"已按规则排除草稿/归档"_s;
        // Same role and path as the row above; the k flag alone turns the draft folder from
        // excluded to included, and the reason falls back to the ordinary one for a body.
        QTest::newRow("body in drafts kept") << u"正文"_s << u"01_正文卷/草稿/第3章.md"_s << u"k"_s << true
                                             << u"正文默认纳入"_s;
        QTest::newRow("outline on") << u"细纲"_s << u"a_细纲.md"_s << u"O"_s << true << u"已勾选包含细纲"_s;
        QTest::newRow("outline off") << u"细纲"_s << u"a_细纲.md"_s << u"HNR"_s << false << u"未勾选细纲"_s;
        QTest::newRow("handoff on") << u"交接记录"_s << u"a.md"_s << u"H"_s << true << u"已勾选包含交接记录"_s;
        QTest::newRow("handoff off") << u"交接记录"_s << u"a.md"_s << u"ONR"_s << false << u"未勾选交接记录"_s;
        QTest::newRow("digest on") << u"资料总汇"_s << u"a.md"_s << u"R"_s << true << u"已勾选资料总汇"_s;
        QTest::newRow("digest off") << u"资料总汇"_s << u"a.md"_s << u"OHN"_s << false << u"未勾选资料总汇"_s;
        // The role 文档 has no switch of its own: it follows the one for settings and notes, and its
        // reason names that switch.
        QTest::newRow("document with notes") << u"文档"_s << u"a.md"_s << u"N"_s << true << u"已勾选设定/笔记"_s;
        QTest::newRow("notes off") << u"设定/笔记"_s << u"a.md"_s << u"OHR"_s << false << u"未勾选设定/笔记"_s;
        // Even with O, H, N, R and k set together the role stays out, so no mix of these flags can
        // bring a skill file into the book.
        QTest::newRow("skill") << u"Skill"_s << u"skills/a.md"_s << u"OHNRk"_s << false << u"非手稿构建范围"_s;
    }
    void inclusion()
    {
        QFETCH(QString, role);
        QFETCH(QString, path);
        QFETCH(QString, flags);
        QFETCH(bool, included);
        QFETCH(QString, reason);
        const ManuscriptBuildOptions options = manuscriptOptionsWith(flags);
        // Comparing the whole struct pins flag and reason together. The check after it asks about
        // roles alone, without a path, so a body left out for lying in a draft folder still has an
        // authorized role. That is why the draft reason is exempt from the negative check.
        QCOMPARE(PIS::inclusionDecision(role, path, options), (PIS::InclusionDecision{included, reason}));
        // What the inclusion lets in, the export check accepts.
        if (included)
            QVERIFY(PIS::authorizedRoles(options).contains(role));
        else if (reason != u"已按规则排除草稿/归档"_s)
            QVERIFY(!PIS::authorizedRoles(options).contains(role));
    }

    void chapterKeys()
    {
        const QList<ManuscriptCandidate> candidates{candidate(u"01_正文卷/第3章.md"_s), candidate(u"前言.md"_s),
                                                    candidate(u"01_正文卷/第三章_正文.md"_s),
                                                    candidate(u"第3章.md"_s)};
        // The first argument gives the order in which candidates are visited, as indexes into the
        // list. Members of a group keep that order, so {2, 0, 1, 3} yields {2, 0} for chapter 3
        // and not {0, 2}.
        const QHash<QString, QList<qsizetype>> groups = PIS::chapterKeyGroups({2, 0, 1, 3}, candidates);
        // The key is the folder plus the chapter number, and 第3章 and 第三章 both read as 3. The
        // suffix _正文 plays no part in it.
        QCOMPARE(groups.value(u"01_正文卷#chapter-3"_s), (QList<qsizetype>{2, 0}));
        // A file without a chapter number is keyed by its full path, so it forms a group of its
        // own and cannot be taken for a duplicate of another file.
        QCOMPARE(groups.value(u"前言.md"_s), QList<qsizetype>{1});
        // A file in the vault's root has an empty folder part. It stays apart from chapter 3 of
        // 01_正文卷, because the same number in another folder is another chapter.
        QCOMPARE(groups.value(u"#chapter-3"_s), QList<qsizetype>{3});
        QCOMPARE(groups.size(), 3);
    }

    void bookOrder_data()
    {
        QTest::addColumn<QStringList>("paths");        // in collection order
        QTest::addColumn<QStringList>("binderPaths"); // sortIndex 1, 2, …
        QTest::addColumn<QStringList>("order");
        // The binder puts chapter 2 at position 1 and chapter 1 at position 2, and this beats the
        // chapter numbers.
        QTest::newRow("binder positions")
            << QStringList{u"01_正文卷/第1章.md"_s, u"01_正文卷/第2章.md"_s}
            << QStringList{u"01_正文卷/第2章.md"_s, u"01_正文卷/第1章.md"_s}
            << QStringList{u"01_正文卷/第2章.md"_s, u"01_正文卷/第1章.md"_s};
        // A file with a binder position goes before one without, whatever their numbers: chapter 9
        // is listed in the binder, chapter 1 is not, so 9 comes first.
        QTest::newRow("one file outside the order")
            << QStringList{u"01_正文卷/第1章.md"_s, u"01_正文卷/第9章.md"_s} << QStringList{u"01_正文卷/第9章.md"_s}
            << QStringList{u"01_正文卷/第9章.md"_s, u"01_正文卷/第1章.md"_s};
        // Without a binder the volume is compared before the chapter: chapter 10 of volume one
        // precedes chapter 2 of volume two.
        QTest::newRow("volumes before numbers")
            << QStringList{u"第二卷/第2章.md"_s, u"第一卷/第10章.md"_s} << QStringList{}
            << QStringList{u"第一卷/第10章.md"_s, u"第二卷/第2章.md"_s};
        // Compared as text, "第10章" would sort before "第2章", since the character 1 is less than 2.
        // The expected order needs the parsed numbers 10 and 2.
        QTest::newRow("numbers not text")
            << QStringList{u"卷/第10章.md"_s, u"卷/第2章.md"_s} << QStringList{}
            << QStringList{u"卷/第2章.md"_s, u"卷/第10章.md"_s};
        QTest::newRow("afterword after every numbered file")
            << QStringList{u"01_正文卷/后记.md"_s, u"01_正文卷/第300章.md"_s} << QStringList{}
            << QStringList{u"01_正文卷/第300章.md"_s, u"01_正文卷/后记.md"_s};
        // Neither name has a chapter number, so the path decides, with its digits read as numbers:
        // 2 before 10, where a plain character comparison would put file10.md first.
        QTest::newRow("unnumbered by path")
            << QStringList{u"file10.md"_s, u"file2.md"_s} << QStringList{} << QStringList{u"file2.md"_s, u"file10.md"_s};
        // Having a chapter number at all weighs more than the volume. The extra in volume 01 has
        // none, so it follows chapter 1 of volume 02.
        QTest::newRow("numbered second volume before unnumbered first")
            << QStringList{u"01_卷/番外.md"_s, u"02_卷/第1章.md"_s} << QStringList{}
            << QStringList{u"02_卷/第1章.md"_s, u"01_卷/番外.md"_s};
    }
    void bookOrder()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, binderPaths);
        QFETCH(QStringList, order);
        BinderOrderStore store;
        // The position in the list becomes a sortIndex counted from 1, and the path doubles as the
        // id, which keeps ids distinct as long as a row names no path twice.
        for (qsizetype i = 0; i < binderPaths.size(); ++i) {
            BinderOrderEntry entry;
            entry.id = binderPaths.at(i);
            entry.relativePath = binderPaths.at(i);
            entry.sortIndex = i + 1;
            store.entries.append(entry);
        }
        QList<ManuscriptCandidate> candidates;
        for (const QString &path : paths)
            candidates.append(candidate(path));
        // An empty binder column stands for a vault with no store, so nullopt is passed and not a
        // store without entries. The sort works in place on the list.
        PIS::sortCandidates(candidates, buildBinderOrderIndex(binderPaths.isEmpty() ? std::nullopt
                                                                                     : std::optional(store)));
        QCOMPARE(pathsOf(candidates), order);
    }

    // The candidates a vault gives: of several bodies of one chapter only the
    // preferred one stays in, and only a written one goes into the book.
    void duplicateBodies_data()
    {
        QTest::addColumn<QStringList>("files"); // "path", or "path=text"
        QTest::addColumn<QStringList>("decisions");
        const QString skipped = u"=out 同章已有标准正文文件，已跳过重复文稿"_s;
        QTest::newRow("typst over markdown")
            << QStringList{u"01_正文卷/第3章_正文.md"_s, u"01_正文卷/第3章_正文.typ"_s}
            << QStringList{u"01_正文卷/第3章_正文.md"_s + skipped, u"01_正文卷/第3章_正文.typ=in 正文默认纳入"_s};
        // 第003章 and 第3章 are the same chapter once the number is parsed. The name that is just the
        // number is preferred over the one with the _正文 suffix.
        QTest::newRow("numbered over named body")
            << QStringList{u"01_正文卷/第3章_正文.md"_s, u"01_正文卷/第003章.md"_s}
            << QStringList{u"01_正文卷/第003章.md=in 正文默认纳入"_s, u"01_正文卷/第3章_正文.md"_s + skipped};
        // Both names rank the same, so the path breaks the tie. The row writes _b first to show
        // that the order of writing does not matter.
        QTest::newRow("equal preference by path")
            << QStringList{u"01_正文卷/第3章_正文_b.md"_s, u"01_正文卷/第3章_正文_a.md"_s}
            << QStringList{u"01_正文卷/第3章_正文_a.md=in 正文默认纳入"_s, u"01_正文卷/第3章_正文_b.md"_s + skipped};
        QTest::newRow("two volumes")
            << QStringList{u"第一卷/第1章_正文.md"_s, u"第二卷/第1章_正文.md"_s}
            << QStringList{u"第一卷/第1章_正文.md=in 正文默认纳入"_s, u"第二卷/第1章_正文.md=in 正文默认纳入"_s};
        // The Typst file wins the chapter and is then left out as a draft, marked by _draft in its
        // name. The Markdown file is still skipped as a duplicate, so the winner's exclusion does
        // not promote the next body and the chapter has none in the book.
        QTest::newRow("preferred member excluded")
            << QStringList{u"01_正文卷/第3章_正文_draft.typ"_s, u"01_正文卷/第3章.md"_s}
            << QStringList{u"01_正文卷/第3章_正文_draft.typ=out 已按规则排除草稿/归档"_s,
                           u"01_正文卷/第3章.md"_s + skipped};
        // A candidate draft has a role of its own and does not compete for the chapter, so its
        // reason is the one for candidates and not the one for duplicates.
        QTest::newRow("candidate draft apart")
            << QStringList{u"01_正文卷/第3章.md"_s, u"01_正文卷/第3章_候选稿.md"_s}
            << QStringList{u"01_正文卷/第3章.md=in 正文默认纳入"_s, u"01_正文卷/第3章_候选稿.md=out 候选稿不纳入成稿"_s};
        // The book takes the chapters the cards call written: a body of its
        // template alone stays out (and never keeps a written body of its
        // chapter out), a short poem goes in, a candidate draft never does.
        const QString skeleton = u"# 第3章 雨夜\n\n> 本章字数/体量目标：3000 字\n\n正文从这里开始。\n"_s;
        // The reason is taken from the service's own constant, so a change of its wording does not
        // break these rows. The constant is UTF-16 text and needs fromUtf16 to become a QString.
        const QString unwritten = u"=out "_s + QString::fromUtf16(PIS::kUnwrittenBodyReason);
        QTest::newRow("the template alone")
            << QStringList{u"01_正文卷/第3章_雨夜.md="_s + skeleton} << QStringList{u"01_正文卷/第3章_雨夜.md"_s + unwritten};
        // Two lines of seven characters each below the untouched template are enough to count as
        // written; the length target of 3000 in the template sets no minimum.
        QTest::newRow("a poem below the template")
            << QStringList{u"01_正文卷/第3章_雨夜.md="_s + skeleton + u"月落乌啼霜满天，\n江枫渔火对愁眠。"_s}
            << QStringList{u"01_正文卷/第3章_雨夜.md=in 正文默认纳入"_s};
        // 第03章 and 第3章 share a chapter. The template is set aside with its own reason before the
        // choice, so the written file is kept and not skipped as a duplicate.
        QTest::newRow("a template beside the written body")
            << QStringList{u"01_正文卷/第03章_雨夜.md="_s + skeleton, u"01_正文卷/第3章_雨夜.md=雨停了。"_s}
            << QStringList{u"01_正文卷/第03章_雨夜.md"_s + unwritten, u"01_正文卷/第3章_雨夜.md=in 正文默认纳入"_s};
        QTest::newRow("the short candidate suffix")
            << QStringList{u"01_正文卷/第1章_雨夜.md=雨停了。"_s, u"01_正文卷/第1章_候选.md=雨没有停。"_s}
            << QStringList{u"01_正文卷/第1章_候选.md=out 候选稿不纳入成稿"_s, u"01_正文卷/第1章_雨夜.md=in 正文默认纳入"_s};
    }
    void duplicateBodies()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, decisions);
        VaultFixture vault;
        // The text is whatever follows the first equals sign, so later ones in it survive. An
        // entry without one gets a heading and a short body, which counts as written; otherwise
        // the duplicate rows would fail as unwritten.
        for (const QString &file : files)
            vault.writeText(file.section(u'=', 0, 0), file.contains(u'=') ? file.section(u'=', 1) : u"# 标题\n正文"_s);
        const PIS::CandidateCollection collection = PIS::collectCandidates(vault.root(), ManuscriptBuildOptions());
        QStringList decided = decisionsOf(collection.candidates);
        // Both lists are sorted because these rows are about what is kept, not about book order,
        // which has its own test. Expected rows can then be written in whichever order reads best.
        decided.sort();
        decisions.sort();
        QCOMPARE(decided, decisions);
        QVERIFY(collection.unreadablePaths.isEmpty());
    }

    // One candidate, field by field: its url, path, role, title, cleaned
    // text and counts.
    void candidateOfAFile()
    {
        VaultFixture vault;
        // The text has a leading blank line, a tag line and a final newline, none of which may
        // reach the cleaned content, while rawContent must keep them.
        vault.writeText(u"01_正文卷/第1章.md"_s, u"\n@tag: 甲\n# 第一章 雨夜\n她笑了。\n"_s);
        const std::optional<ManuscriptCandidate> made =
            PIS::makeCandidate(vault.path(u"01_正文卷/第1章.md"_s), vault.root(), ManuscriptBuildOptions());
        QVERIFY(made);
        QCOMPARE(made->url, vault.path(u"01_正文卷/第1章.md"_s));
        QCOMPARE(made->relativePath, u"01_正文卷/第1章.md"_s);
        QCOMPARE(made->role, u"正文"_s);
        QCOMPARE(made->title, u"第一章 雨夜"_s);
        QCOMPARE(made->rawContent, u"\n@tag: 甲\n# 第一章 雨夜\n她笑了。\n"_s);
        QCOMPARE(made->content, u"# 第一章 雨夜\n她笑了。"_s);
        // The cleaned text has 3 + 2 + 3 = 8 Chinese characters, which is the word count. The #
        // and the full stop bring the characters to 10; spaces and the line break are not counted.
        QCOMPARE(made->metrics, (PIS::WordAndCharacterCount{8, 10}));
        QVERIFY(made->included);
        // The document takes the cleaned content, not rawContent, so the tag line stays out of
        // what is built from it.
        QCOMPARE(ManuscriptDocument::fromCandidate(*made),
                 (ManuscriptDocument{made->relativePath, made->title, made->role, made->content}));

        // Exactly 2 MiB, 2 × 1024 × 1024 bytes, is still read. The same file written one byte
        // larger gives no candidate, which fixes the limit as inclusive.
        vault.write(u"不是文本.md"_s, QByteArray(2'097'152, 'a'));
        QVERIFY(PIS::makeCandidate(vault.path(u"不是文本.md"_s), vault.root(), ManuscriptBuildOptions()));
        vault.write(u"不是文本.md"_s, QByteArray(2'097'153, 'a'));
        QVERIFY(!PIS::makeCandidate(vault.path(u"不是文本.md"_s), vault.root(), ManuscriptBuildOptions()));
    }

    // The draft template's notes to the writer stay out of the book's text
    // once the chapter is written; the writer's own lines, quotes included,
    // and other files' text stay as they are.
    void theDraftTemplatesNotesAreNoParagraph_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("content");
        const QString target =
            u"> 本章字数/体量目标：总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。"_s;
        // The note goes together with the blank line it leaves behind, so one blank line remains
        // after the heading. The full-width indent of the paragraph is kept; the newline at the
        // end is not.
        QTest::newRow("written under the length line")
            << u"02_第二卷/第40章.md"_s << u"# 第40章\n\n"_s + target + u"\n\n　　最后一夜，河上没有灯。\n"_s
            << u"# 第40章\n\n　　最后一夜，河上没有灯。"_s;
        // The writer went on typing on the template's opening line. Just the phrase 正文从这里开始。 is
        // cut, and the rest of the line keeps its indent; dropping the whole line would lose
        // written text.
        QTest::newRow("typed on at the opening line")
            << u"01_正文卷/第3章.md"_s << u"# 第3章\n\n"_s + target + u"\n\n　　正文从这里开始。她推开门。"_s
            << u"# 第3章\n\n　　她推开门。"_s;
        QTest::newRow("the novel template's starter body")
            << u"01_正文卷/第01章_异常_正文.md"_s
            << u"# 第01章 异常\n\n> 正文候选区。请让 AI 根据主纲和细纲生成候选，接受前不要覆盖正式正文。\n\n\n　　早上七点。"_s
            << u"# 第01章 异常\n\n　　早上七点。"_s;
        // Guards against dropping quotes by their > sign alone: this one is not a template note
        // and must come through unchanged.
        QTest::newRow("the writer's own quote")
            << u"01_正文卷/第5章.md"_s << u"# 第5章\n\n> 灯谱上写着：“子时点灯。”\n\n　　她合上书。"_s
            << u"# 第5章\n\n> 灯谱上写着：“子时点灯。”\n\n　　她合上书。"_s;
        // The line that is removed from a body is content in an outline, so the cleaning has to
        // depend on the file's role.
        QTest::newRow("an outline keeps its length line")
            << u"01_正文卷/第5章_细纲.md"_s << u"# 第5章 细纲\n\n## 体量目标\n\n"_s + target
            << u"# 第5章 细纲\n\n## 体量目标\n\n"_s + target;
    }

    void theDraftTemplatesNotesAreNoParagraph()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QString, content);
        VaultFixture vault;
        vault.writeText(path, text);
        const std::optional<ManuscriptCandidate> made =
            PIS::makeCandidate(vault.path(path), vault.root(), manuscriptOptionsWith(u"O"_s));
        QVERIFY(made);
        QCOMPARE(made->content, content);
        // The counts are those of the cleaned text, so template notes do not add to a chapter's
        // length.
        QCOMPARE(made->metrics, PIS::countWordsAndCharacters(content));
    }

    // What must not enter the book: a link to a text outside the vault, a
    // FIFO that would stall the reading, an earlier export beside its
    // receipt; a GBK chapter is named as unreadable instead of vanishing.
    void filesThatAreNotTheBook()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        // The outside file bears a proper chapter name, so its name gives no cause to leave it
        // out; what must keep it out is that the vault holds just a link to it.
        QFile secret(outside.filePath(u"第9章.md"_s));
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("外面的文字") > 0);
        secret.close();
        vault.writeText(u"01_正文卷/第2章.md"_s, u"风起"_s);
        QVERIFY(QFile::link(secret.fileName(), vault.path(u"01_正文卷/第9章.md"_s)));
        // Opening a FIFO for reading blocks until something opens it for writing. Nothing here
        // does, so a collector that opened it would hang the test and not merely fail it.
        QCOMPARE(::mkfifo(QFile::encodeName(vault.path(u"01_正文卷/第1章.md"_s)).constData(), 0600), 0);
        // These bytes are not valid UTF-8: 0xC4 must be followed by a byte from 0x80 to 0xBF, and
        // 0xE3 is not one.
        vault.write(u"01_正文卷/第4章.md"_s, QByteArray("\xc4\xe3\xba\xc3", 4)); // 你好 in GBK
        vault.writeText(u"导出/雨夜.md"_s, u"# 雨夜\n风起"_s);
        // The receipt's name is the export's full name plus a suffix. It marks 雨夜.md alone; 雨夜.txt
        // has no receipt and stays a candidate.
        vault.writeText(u"导出/雨夜.md.norvelle-export.json"_s, u"{}"_s);
        vault.writeText(u"导出/雨夜.txt"_s, u"风起"_s);
        vault.writeText(u"00_大纲与设定/人物.md"_s, u"人物"_s);

        const PIS::CandidateCollection collection = PIS::collectCandidates(vault.root(), manuscriptOptionsWith(u"N"_s));
        // The numbered chapter comes first, then the two unnumbered files by path.
        QCOMPARE(pathsOf(collection.candidates),
                 (QStringList{u"01_正文卷/第2章.md"_s, u"00_大纲与设定/人物.md"_s, u"导出/雨夜.txt"_s}));
        // Just the badly encoded chapter is reported. The link and the FIFO are passed over
        // without an entry here.
        QCOMPARE(collection.unreadablePaths, QStringList{u"01_正文卷/第4章.md"_s});
    }

    // A binder_order.json that is not JSON orders as no store at all.
    void damagedBinderOrderIsNoOrder()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第10章.md"_s, u"十"_s);
        vault.writeText(u"01_正文卷/第2章.md"_s, u"二"_s);
        const QStringList numbered{u"01_正文卷/第2章.md"_s, u"01_正文卷/第10章.md"_s};
        BinderOrderStore store;
        // The store lists chapter 10 alone, which is enough to move it ahead of chapter 2. The
        // later check can then tell a store in force from one that is ignored, where the numbers
        // decide.
        store.entries = {BinderOrderEntry{u"01_正文卷/第10章.md"_s, 1, u"01_正文卷/第10章.md"_s}};
        QVERIFY(writeJSONFile(store, ProjectVaultPaths(vault.root()).binderOrderFile()));
        QCOMPARE(pathsOf(PIS::collectCandidates(vault.root(), {}).candidates),
                 (QStringList{u"01_正文卷/第10章.md"_s, u"01_正文卷/第2章.md"_s}));
        vault.write(u".norvelle/binder_order.json"_s, "{ not json");
        QCOMPARE(pathsOf(PIS::collectCandidates(vault.root(), {}).candidates), numbered);
        // A root folder that does not exist gives an empty list of candidates.
        QVERIFY(PIS::collectCandidates(vault.path(u"没有"_s), {}).candidates.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestManuscriptCandidates)
#include "tst_manuscript_candidates.moc"
