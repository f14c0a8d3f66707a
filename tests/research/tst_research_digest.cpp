/*
 * Checks the Markdown digest built from research cards, first as returned text and then as a file
 * written into a temporary vault. Test functions build a Harness, which fixes the clock and opens
 * a vault with its model; cards go into the library through put() before the digest is asked for.
 * The text tests compare headings, excerpts or golden files. The file tests call
 * updateResearchDigest() and then look at the disk, the status texts and the editor, because an
 * update has to respect hand edits and unsaved work.
 */
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "support/AppDataHome.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Relative to the vault root. Tests that need a real file path pass it through vault.path() first.
const QString kDigest = u".norvelle/research/写作资料总汇.md"_s;

// The title is made from the id, so card "x" must appear under the heading "### 资料 x". Both dates
// get the same value, which makes updatedAt the one date a row has to choose.
ResearchItem card(const QString &id, ResearchSourceType type, ResearchStatus status, const QString &updatedAt)
{
    ResearchItem item;
    item.id = id;
    item.title = u"资料 "_s + id;
    item.sourceType = type;
    item.status = status;
    item.createdAt = item.updatedAt = updatedAt;
    return item;
}

// The order of the members matters. The clock is fixed before the vault and its model are built
// and is released after they are gone, and the two references point into the vault, so they have
// to come after it.
struct Harness {
    Clock::Override clock{QDateTime(QDate(2025, 6, 1), QTime(20, 15, 30))};
    VaultFixture vault;
    AppModel &app = vault.model();
    ResearchTopic &research = app.research();

    // Cards as stored, with their texts, nothing selected.
    void put(const QList<std::pair<ResearchItem, QString>> &cards)
    {
        // The cards are added without a text path. The second loop sets the path once the text
        // file has been written, and finds the card again by id, so the ids in one call should
        // differ: two equal ids would share one folder.
        research.researchLibrary.modify([&cards](ResearchLibraryStore &library) {
            for (const auto &entry : cards)
                library.items.append(entry.first);
        });
        for (const auto &card : cards) {
            // A named reference: clang 14 cannot capture a structured binding.
            const ResearchItem &item = card.first;
            vault.writeText(u".norvelle/research/items/"_s + item.id + u"/extracted.txt"_s, card.second);
            research.researchLibrary.modify([&item](ResearchLibraryStore &library) {
                for (ResearchItem &stored : library.items) {
                    if (stored.id == item.id)
                        stored.extractedTextRelativePath = u".norvelle/research/items/"_s + item.id + u"/extracted.txt"_s;
                }
            });
        }
    }
    // Returns the status headings and card headings in the order they appear. The fixed rules
    // section is left out because it does not depend on the cards. A "#### " line does not match,
    // since a space must follow the third sign.
    QStringList headings(const QString &markdown) const
    {
        QStringList found;
        for (const QString &line : markdown.split(u'\n')) {
            if ((line.startsWith(u"## "_s) && line != u"## 使用规则"_s) || line.startsWith(u"### "_s))
                found.append(line);
        }
        return found;
    }
    QString written() const { return QString::fromUtf8(vault.read(kDigest)); }
};

} // namespace

// Covers the digest without any AI. The functions share only the application folder; vault, model
// and clock belong to the Harness that each one builds.
class TestResearchDigest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so every row
    // starts with the application folder set up anew.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void anEmptyLibrary()
    {
        Harness t;
        QCOMPARE_GOLDEN(t.research.researchDigestMarkdown(), u"research_digest/empty_library.md"_s);
        // The full stop must be followed by exactly one line break at the end; a second one would
        // make this fail.
        QVERIFY(t.research.researchDigestMarkdown().endsWith(u"。\n"_s));
    }

    void aCardSection()
    {
        Harness t;
        ResearchItem item = card(u"a"_s, ResearchSourceType::pdf, ResearchStatus::reference, u"2025-05-30 10:00"_s);
        item.sourceURL = u"https://example.org/caoyun"_s;
        item.tags = u"制度"_s;
        item.suggestedSettingKind = NovelSettingKind::characters;
        item.suggestedSettingReason = u"主角原型"_s;
        item.oneLineSummary = u"押纲制度"_s;
        // The summary begins with a line break and two spaces and ends with a line break, so the
        // golden file also fixes how this outer white space comes out.
        item.aiSummary = u"\n  1. 押纲制度\n"_s;
        t.put({{item, u"漕船按纲编组。"_s}});
        QCOMPARE_GOLDEN(t.research.researchDigestMarkdown(), u"research_digest/one_card.md"_s);
    }

    void sections_data()
    {
        QTest::addColumn<QList<ResearchItem>>("cards");
        QTest::addColumn<QStringList>("headings");
        // The full list of headings is compared, so this row also shows that a status without
        // cards gets no heading of its own.
        QTest::newRow("only archived")
            << QList{card(u"x"_s, ResearchSourceType::text, ResearchStatus::archived, u"2025-05-01 08:00"_s)}
            << QStringList{u"## 暂存"_s, u"### 资料 x"_s};
        // The older card is stored first but expected last: the date decides within one type, not
        // the order in the library.
        QTest::newRow("two PDFs newest first")
            << QList{card(u"old"_s, ResearchSourceType::pdf, ResearchStatus::inbox, u"2025-05-01 08:00"_s),
                     card(u"new"_s, ResearchSourceType::pdf, ResearchStatus::inbox, u"2025-05-10 08:00"_s)}
            << QStringList{u"## 待整理"_s, u"### 资料 new"_s, u"### 资料 old"_s};
        // Status comes first: the inbox card leads although it was stored last. Type comes before
        // date: image card p of 1 May stands above text card t of 10 May.
        QTest::newRow("types by label, statuses in order")
            << QList{card(u"t"_s, ResearchSourceType::text, ResearchStatus::reference, u"2025-05-10 08:00"_s),
                     card(u"p"_s, ResearchSourceType::image, ResearchStatus::reference, u"2025-05-01 08:00"_s),
                     card(u"i"_s, ResearchSourceType::text, ResearchStatus::inbox, u"2025-05-01 08:00"_s)}
            << QStringList{u"## 待整理"_s, u"### 资料 i"_s, u"## 可参考"_s, u"### 资料 p"_s, u"### 资料 t"_s};
    }

    void sections()
    {
        QFETCH(QList<ResearchItem>, cards);
        QFETCH(QStringList, headings);
        Harness t;
        QList<std::pair<ResearchItem, QString>> stored;
        for (const ResearchItem &item : cards)
            stored.append({item, QString()});
        t.put(stored);
        QCOMPARE(t.headings(t.research.researchDigestMarkdown()), headings);
    }

    // Selecting the card fills the draft and the text input. The test changes both and never
    // saves, so the new title, status and text can reach the digest only from the open editor
    // state.
    void theOpenCardShowsItsEdits()
    {
        Harness t;
        t.put({{card(u"s"_s, ResearchSourceType::text, ResearchStatus::inbox, u"2025-05-01 08:00"_s), u"旧文本"_s}});
        QVERIFY(t.research.selectResearchItem(*t.research.researchCard(u"s"_s)));
        ResearchItem draft = t.research.researchDraft();
        draft.title = u"改过的标题"_s;
        draft.status = ResearchStatus::absorbed;
        t.research.researchDraft = draft;
        t.research.researchTextInput = u"新打的文本"_s;
        const QString markdown = t.research.researchDigestMarkdown();
        QCOMPARE(t.headings(markdown), (QStringList{u"## 已吸收"_s, u"### 改过的标题"_s}));
        // The stored date stays, although the clock stands at 1 June: building the digest does not
        // stamp the draft.
        QVERIFY(markdown.contains(u"- 更新时间：2025-05-01 08:00\n"_s));
        QVERIFY(markdown.contains(u"#### 提取文本摘录\n\n新打的文本"_s));
        QVERIFY(!markdown.contains(u"旧文本"_s));
    }

    void excerptsAreCut_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("cut");
        QTest::newRow("2400") << qsizetype(2400) << false;
        QTest::newRow("2401") << qsizetype(2401) << true;
    }

    // The section is built directly from a card and a text, so nothing has to be stored in the
    // library first.
    void excerptsAreCut()
    {
        QFETCH(qsizetype, length);
        QFETCH(bool, cut);
        Harness t;
        const ResearchItem item = card(u"c"_s, ResearchSourceType::text, ResearchStatus::inbox, u"2025-05-01 08:00"_s);
        // Two-unit characters: the cut counts characters, not units.
        QString text;
        for (qsizetype i = 0; i < length; ++i)
            text += u"𠀀"_s;
        const QString section = t.research.researchDigestSection(item, text);
        // Each character here takes two QChar units, so 2400 characters are 4800 units. With 2401
        // characters the text has 4802 units and the last pair is dropped; with 2400, left()
        // returns the whole text and no notice follows.
        QString expected = u"#### 提取文本摘录\n\n"_s + text.left(2400 * 2);
        if (cut)
            expected += u"\n\n> 已截断，完整资料请回到资料库原件。"_s;
        QVERIFY(section.endsWith(expected));
        // Without AI summary and notes the fixed joints leave two empty lines.
        QVERIFY(section.contains(u"\n\n\n\n#### 提取文本摘录"_s));
    }

    // The argument decides whether the editor opens the file. With false the digest is written and
    // the editor stays empty; with true the same file also becomes the selected one.
    void theUpdateWritesAndOpens()
    {
        Harness t;
        t.research.updateResearchDigest(false);
        QCOMPARE(t.research.researchStatus(), u"已更新写作资料总汇.md"_s);
        QCOMPARE(t.app.shell().statusText(), u"资料总汇已更新"_s);
        QCOMPARE(t.written(), t.research.researchDigestMarkdown());
        QVERIFY(t.app.editor().selectedURL().isEmpty());
        t.research.updateResearchDigest(true);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link, which would give one file two spellings.
        QCOMPARE(QFileInfo(t.app.editor().selectedURL()).canonicalFilePath(),
                 QFileInfo(t.vault.path(kDigest)).canonicalFilePath());
    }

    // Three updates in a row: the first creates the file, the second replaces the program's own
    // output, and the third meets foreign text. Only the third may leave a copy behind.
    void aHandEditedDigestIsKept()
    {
        Harness t;
        t.research.updateResearchDigest(false);
        const QDir folder(t.vault.path(u".norvelle/research"_s));
        // The pattern needs a second dot before "md", so the digest itself is not counted as a
        // copy.
        const QStringList copies{u"写作资料总汇.*.md"_s};
        QVERIFY(folder.entryList(copies).isEmpty());
        t.research.updateResearchDigest(false);
        QVERIFY(folder.entryList(copies).isEmpty());
        t.vault.writeText(kDigest, u"# 我的笔记\n"_s);
        t.research.updateResearchDigest(false);
        // The stamp comes from the fixed clock: 2025-06-01 20:15:30 becomes 20250601-2015, without
        // the seconds.
        QCOMPARE(folder.entryList(copies), QStringList{u"写作资料总汇.20250601-2015.md"_s});
        QCOMPARE(t.vault.read(u".norvelle/research/写作资料总汇.20250601-2015.md"_s), QByteArray("# 我的笔记\n"));
        QCOMPARE(t.written(), t.research.researchDigestMarkdown());
    }

    // The visible 写作资料总汇.md in 00_大纲与设定 says what the digest says;
    // its starter text is kept first, and it is not written over while the
    // editor holds it unsaved.
    void theVisibleDigestFollows()
    {
        Harness t;
        const QString visible = u"00_大纲与设定/写作资料总汇.md"_s;
        t.vault.writeText(visible, u"# 资料库说明\n\n暂无写作资料。\n"_s);
        t.put({{card(u"n"_s, ResearchSourceType::text, ResearchStatus::inbox, u"2025-05-01 08:00"_s), u"旧城"_s}});
        t.research.updateResearchDigest(false);
        QCOMPARE(t.vault.read(visible), t.vault.read(kDigest));
        QVERIFY(!t.vault.read(visible).contains("暂无写作资料"));
        // The copy of the starter text goes into the research folder, not beside the visible file,
        // and its name carries 设定目录 to tell it from copies of the inner digest.
        QCOMPARE(t.vault.read(u".norvelle/research/写作资料总汇.设定目录-20250601-2015.md"_s),
                 u"# 资料库说明\n\n暂无写作资料。\n"_s.toUtf8());

        const QByteArray before = t.vault.read(visible);
        t.app.editor().openFile(t.vault.path(visible));
        t.app.editor().isDirty = true;
        // A second card makes the new digest differ from the one on disk. Without it, unchanged
        // bytes would not show that the write was refused.
        t.put({{card(u"m"_s, ResearchSourceType::text, ResearchStatus::inbox, u"2025-05-02 08:00"_s), u"新"_s}});
        t.research.updateResearchDigest(false);
        QCOMPARE(t.research.researchStatus(), u"资料总汇正在编辑且未保存，请先保存"_s);
        QCOMPARE(t.vault.read(visible), before);
    }

    void refusals_data()
    {
        // "fault" picks the setup in refusals(). The research status is compared as a beginning
        // only, because a failed write may add its own reason after the colon; the shell text must
        // match in full.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("researchStatus");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("open and unsaved") << u"dirty"_s << u"资料总汇正在编辑且未保存，请先保存"_s
                                          << u"资料总汇正在编辑且未保存，请先保存"_s;
        QTest::newRow("cannot write") << u"blocked"_s << u"资料总汇更新失败："_s << u"资料总汇更新失败"_s;
    }

    void refusals()
    {
        QFETCH(QString, fault);
        QFETCH(QString, researchStatus);
        QFETCH(QString, statusText);
        Harness t;
        QByteArray before;
        if (fault == u"dirty"_s) {
            // The digest has to be open in the editor before the dirty flag is set, since the
            // refusal concerns unsaved changes to this very file.
            t.research.updateResearchDigest(true);
            before = t.vault.read(kDigest);
            t.app.editor().isDirty = true;
        } else {
            // A folder where the digest goes: the write fails.
            QVERIFY(QDir().mkpath(t.vault.path(kDigest)));
        }
        // Remembered before the refused call. That call asks for the file to be opened, yet the
        // editor's selection must stay as it was.
        const QString open = t.app.editor().selectedURL();
        t.put({{card(u"n"_s, ResearchSourceType::text, ResearchStatus::inbox, u"2025-05-01 08:00"_s), u"新"_s}});
        t.research.updateResearchDigest(true);
        QVERIFY2(t.research.researchStatus().startsWith(researchStatus), qPrintable(t.research.researchStatus()));
        QCOMPARE(t.app.shell().statusText(), statusText);
        QCOMPARE(t.app.editor().selectedURL(), open);
        if (fault == u"dirty"_s)
            QCOMPARE(t.vault.read(kDigest), before);
    }

private:
    // One temporary folder for the whole run; it is removed when the test object is destroyed.
    QTemporaryDir m_data;
};

// Starts a core application without a GUI. The moc file is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestResearchDigest)
#include "tst_research_digest.moc"
