/*
 * Places the context overview on a fixture vault, changes the application model and reads back the
 * labels, properties and visibility that result. Whether the overview is expanded is not its own
 * state: it asks the panel through hooks, which Flags supplies here. Many checks read right after
 * a model write and so expect the view to update within that call. The basis of an open chapter
 * arrives later through a refresh, and the tests for it poll. Widgets are found by object name,
 * which ties the tests to those names.
 */
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include "ai/chat/AssistantPresentation.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantContextOverviewView.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Keeps the expanded state for the view. The hooks capture this, so a Flags object must outlive
// the view and must not be moved; the tests declare it before the view for that reason.
struct Flags {
    bool context = false;
    AssistantPanelHooks hooks()
    {
        AssistantPanelHooks h;
        h.isContextShown = [this] { return context; };
        h.toggleContext = [this] { context = !context; };
        return h;
    }
};

QString text(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : u"<none>"_s;
}

// The identifiers of the inspectors shown, in layout order.
QStringList inspectors(QWidget *root)
{
    QStringList names;
    auto *details = root->findChild<QWidget *>(u"ai.contextOverview.details"_s);
    // Relies on the inspectors' layout being the second item of the details layout. Putting
    // another item before it breaks this lookup.
    QLayout *list = details->layout()->itemAt(1)->layout();
    for (int i = 0; i < list->count(); ++i) {
        QWidget *w = list->itemAt(i)->widget();
        // isVisibleTo() tells whether the widget would show if root were shown, so it works in
        // tests that never show the view.
        if (w && w->isVisibleTo(root))
            names.append(w->objectName());
    }
    return names;
}

// Publishes a chapter as the current one without writing or opening a file.
void openChapter(AppModel &model)
{
    CurrentChapterContext context;
    context.chapterNumber = 1;
    context.chapterLabel = u"第1章"_s;
    context.relativePath = u"01_正文卷/第1章_开端.md"_s;
    model.chapters().currentChapterContext = context;
}

} // namespace

// The context overview on the application state, collapsed and expanded.
class TestAssistantContextOverview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void beforeAnyRefresh()
    {
        VaultFixture vault;
        Flags flags;
        AssistantContextOverviewView view(vault.model());
        view.setPanelHooks(flags.hooks());
        QCOMPARE(view.objectName(), u"ai.contextOverview"_s);
        QCOMPARE(text(&view, u"ai.contextOverview.headline"_s), u"AI 当前依据：按需刷新"_s);
        QCOMPARE(text(&view, u"ai.contextOverview.status"_s), u"待刷新"_s);
        QCOMPARE(text(&view, u"ai.contextOverview.summary"_s), u"继续写作；需要核对依据时展开刷新。"_s);
        auto *toggle = view.findChild<QToolButton *>(u"ai.contextOverview.toggle"_s);
        QCOMPARE(toggle->text(), u"依据"_s);
        // The view has not been shown, so isVisible() would be false in either state;
        // isVisibleTo() tells collapsed from expanded.
        QVERIFY(!view.findChild<QWidget *>(u"ai.contextOverview.details"_s)->isVisibleTo(&view));

        // The click goes out through toggleContext and the view then reads isContextShown again,
        // so the flag and the button text must change together.
        toggle->click();
        QVERIFY(flags.context);
        QCOMPARE(toggle->text(), u"收起"_s);
        QStringList rows;
        // Each row carries its title as a property and its value in a child label. Joined, they
        // give entries such as 依据=待刷新。, which checks order, titles and values in one comparison.
        for (QWidget *row : view.findChildren<QWidget *>(u"ai.contextOverview.evidence"_s))
            rows.append(row->property("rowTitle").toString() + u'=' +
                        text(row, u"ai.contextOverview.evidence.value"_s));
        QCOMPARE(rows, (QStringList{u"依据=待刷新。"_s,
                                    u"边界=当前依据展开后刷新；默认不阻塞写作、输入和切换。"_s,
                                    u"下一步=继续写作；需要核对依据时展开刷新。"_s}));
        auto *block = view.findChild<QWidget *>(u"ai.contextOverview.detailBlock"_s);
        QCOMPARE(block->property("rowTitle").toString(), u"AI 当前依据"_s);

        // Attention turns the status word and the collapsed icon orange, not the rows.
        vault.model().bookStatus().cachedAITrustSummaryPresentation.modify([](AITrustSummaryPresentation &p) {
            p.needsAttention = true;
            // The collapsed summary showed the next action until now. With that emptied it falls
            // back to 待刷新。, the same text as the 依据 row.
            p.nextAction = QString();
        });
        QCOMPARE(view.findChild<QLabel *>(u"ai.contextOverview.status"_s)->property("tint").toInt(),
                 int(AssistantTint::orange));
        auto *icon = view.findChild<QLabel *>(u"ai.contextOverview.summaryIcon"_s);
        QCOMPARE(icon->property("symbol").toString(), u"exclamationmark.triangle"_s);
        QCOMPARE(icon->property("tone").toInt(), int(ToneColor::orange));
        QCOMPARE(text(&view, u"ai.contextOverview.summary"_s), u"待刷新。"_s);
        for (QLabel *value : view.findChildren<QLabel *>(u"ai.contextOverview.evidence.value"_s))
            QCOMPARE(value->property("tone").toInt(), int(ToneColor::secondary));
    }

    void inspectorsByRelevanceWithTheirTints()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        // With this scope and an empty input no inspector is relevant, so those that appear later
        // are due to the changes made below.
        model.chat().aiChatScope = AIChatScope::none;
        Flags flags;
        flags.context = true;
        AssistantContextOverviewView view(model);
        view.setPanelHooks(flags.hooks());
        QCOMPARE(inspectors(&view), QStringList{});

        // One sentence touches two subjects: 记住伏笔 brings up the Memory inspector and 导出全书 the
        // export one.
        model.chat().aiChatInput = u"记住伏笔，然后导出全书"_s;
        QCOMPARE(inspectors(&view), (QStringList{u"ai.memoryTrustInspector"_s, u"ai.manuscriptExportInspector"_s}));
        auto *manuscript = view.findChild<QWidget *>(u"ai.manuscriptExportInspector"_s);
        // No manifest has been built, which is what red and 待检查 stand for here; the test with a
        // built manifest expects the accent tint.
        QCOMPARE(manuscript->property("tint").toInt(), int(AssistantTint::red));
        QCOMPARE(text(manuscript, u"ai.inspector.title"_s), u"成书 / 导出：清单待生成"_s);
        QCOMPARE(text(manuscript, u"ai.inspector.tag"_s), u"待检查"_s);

        // The Story Bible comes first once it matters, with its candidates in orange.
        model.novelSettings().pendingNovelSettingExtractions = QList<NovelSettingItem>{NovelSettingItem{}};
        QCOMPARE(inspectors(&view), (QStringList{u"ai.storyBibleCodexInspector"_s, u"ai.memoryTrustInspector"_s,
                                                 u"ai.manuscriptExportInspector"_s}));
        auto *storyBible = view.findChild<QWidget *>(u"ai.storyBibleCodexInspector"_s);
        QCOMPARE(text(storyBible, u"ai.inspector.tag"_s), u"候选"_s);
        QCOMPARE(storyBible->property("tint").toInt(), int(AssistantTint::orange));
        QStringList blocks;
        for (QWidget *b : storyBible->findChildren<QWidget *>(u"ai.contextOverview.detailBlock"_s))
            blocks.append(b->property("rowTitle").toString());
        QCOMPARE(blocks, (QStringList{u"Codex 可信摘要"_s, u"候选门禁"_s}));

        // An inspector keeps its own disclosure, collapsed at first.
        auto *disclosure = storyBible->findChild<QToolButton *>(u"ai.inspector.disclosure"_s);
        QCOMPARE(disclosure->text(), u"Story Bible 边界详情"_s);
        QVERIFY(!storyBible->findChild<QWidget *>(u"ai.inspector.details"_s)->isVisibleTo(storyBible));
        disclosure->click();
        // The added full stop changes the input, and so updates the view, without changing which
        // inspectors are relevant. The disclosure opened before must stay open through that
        // update.
        model.chat().aiChatInput = u"记住伏笔，然后导出全书。"_s;
        QVERIFY(storyBible->findChild<QWidget *>(u"ai.inspector.details"_s)->isVisibleTo(storyBible));
    }

    // With a built manifest the inspector shows the delivery as it stands,
    // not the lines of a book without one.
    void deliveryLinesOfABuiltManifest()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.chat().aiChatScope = AIChatScope::none;
        ManuscriptBuildPreview preview;
        // A reference into preview, so the lines below fill in the manifest that is published with
        // it. Finish it before the assignment to the model.
        ManuscriptAssemblyManifest &manifest = preview.assemblyManifest;
        manifest.readinessLevel = u"可导出成书"_s;
        manifest.readinessSummary = u"两章可以进书。"_s;
        for (const QString &path : {u"01_正文卷/第1章.md"_s, u"01_正文卷/第2章.md"_s}) {
            ManuscriptAssemblySection section;
            section.relativePath = path;
            section.role = u"正文"_s;
            section.included = true;
            manifest.sections.append(section);
        }
        // The counts are set by hand, in the manifest and the preview alike, and must agree with
        // the two included sections for the title to read 进书 2.
        manifest.includedCount = preview.includedCount = 2;
        model.manuscript().manuscriptBuildPreview = preview;
        Flags flags;
        flags.context = true;
        AssistantContextOverviewView view(model);
        view.setPanelHooks(flags.hooks());
        model.chat().aiChatInput = u"导出全书"_s;

        auto *inspector = view.findChild<QWidget *>(u"ai.manuscriptExportInspector"_s);
        QVERIFY(inspector);
        QCOMPARE(text(inspector, u"ai.inspector.title"_s), u"成书 / 导出：可导出成书 · 进书 2"_s);
        QCOMPARE(text(inspector, u"ai.inspector.tag"_s), u"可导出"_s);
        QCOMPARE(inspector->property("tint").toInt(), int(AssistantTint::accent));
        QStringList details;
        // Two detail blocks are expected: first the trust lines, joined by line breaks, then the
        // delivery text.
        for (QLabel *label : inspector->findChildren<QLabel *>(u"ai.contextOverview.detailBlock.text"_s))
            details.append(label->text());
        QCOMPARE(details.size(), 2);
        const QStringList trust = details.first().split(u'\n');
        QCOMPARE(trust.size(), 6);
        QCOMPARE(trust.first(), u"成书判断：可导出成书｜两章可以进书。"_s);
        // Both sections have the role 正文 and are included, which gives 2 and 2; nothing was left
        // out, so the other three counts are 0.
        QCOMPARE(trust.at(1), u"进书边界：正式正文 2 · 进书 2 · 排除 0 · 候选隔离 0 · 其他排除 0"_s);
        QVERIFY(details.last().startsWith(u"可导出："_s));

        // A chapter titled with the word 候选 is no candidate.
        ChapterCardRecord card;
        // The file name contains 候选 as part of 候选人, while the status says 正文. Matching on the name
        // would take the chapter out of the book.
        card.relativePath = u"01_正文卷/第2章_候选人.md"_s;
        card.status = u"正文"_s;
        model.chapters().chapterCards = QList{card};
        // The full stop makes the input differ from before, so the view works out the inspector
        // again with the new card.
        model.chat().aiChatInput = u"导出全书。"_s;
        QCOMPARE(text(inspector, u"ai.inspector.title"_s), u"成书 / 导出：可导出成书 · 进书 2"_s);
    }

    // The basis shown follows the open chapter: switching chapters while the
    // overview is on screen refreshes it for the chapter now open.
    void theBasisFollowsTheOpenChapter()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        vault.write(u"01_正文卷/第02章_灯下.md"_s, "# 第2章《灯下》\n\n灯下。\n");
        QVERIFY(vault.openDocument(u"01_正文卷/第01章_初见.md"_s, u"# 第1章《初见》\n\n初见。\n"_s));
        // Comes after the files are in place, so that the tree knows the second chapter before the
        // switch.
        vault.vault().refreshFileTree();
        Flags flags;
        flags.context = true;
        AssistantContextOverviewView view(model);
        view.setPanelHooks(flags.hooks());
        view.resize(360, 900);
        view.show();
        // The detail's chapter line ("章节：…").
        const auto chapterLine = [&view] {
            auto *block = view.findChild<QWidget *>(u"ai.contextOverview.detailBlock"_s);
            const QString detail = block ? text(block, u"ai.contextOverview.detailBlock.text"_s) : QString();
            for (const QString &line : detail.split(u'\n'))
                if (line.startsWith(u"章节："_s))
                    return line;
            return QString();
        };
        // The basis is not ready when show() returns, so this polls. The line is also the failure
        // message, which shows what was on screen.
        QTRY_VERIFY2(chapterLine().contains(u"第1章《初见》"_s), qPrintable(chapterLine()));

        QVERIFY(vault.editor().openFile(vault.path(u"01_正文卷/第02章_灯下.md"_s)));
        QTRY_VERIFY2(chapterLine().contains(u"第2章《灯下》"_s), qPrintable(chapterLine()));
        // The chapter line must be replaced, not extended: no trace of chapter 1 may remain.
        QVERIFY2(!chapterLine().contains(u"第1章"_s), qPrintable(chapterLine()));
    }

    // A composer that named another chapter: once it is emptied after the
    // switch, the basis names the chapter open, not the one the composer named.
    void theBasisFollowsTheOpenChapterOnceTheComposerIsEmpty()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        vault.write(u"01_正文卷/第01章_初见.md"_s, "# 第1章《初见》\n\n初见。\n");
        QVERIFY(vault.openDocument(u"01_正文卷/第02章_灯下.md"_s, u"# 第2章《灯下》\n\n灯下。\n"_s));
        vault.vault().refreshFileTree();
        Flags flags;
        flags.context = true;
        AssistantContextOverviewView view(model);
        view.setPanelHooks(flags.hooks());
        view.resize(360, 900);
        view.show();
        const auto chapterLine = [&view] {
            auto *block = view.findChild<QWidget *>(u"ai.contextOverview.detailBlock"_s);
            const QString detail = block ? text(block, u"ai.contextOverview.detailBlock.text"_s) : QString();
            for (const QString &line : detail.split(u'\n'))
                if (line.startsWith(u"章节："_s))
                    return line;
            return QString();
        };
        QTRY_VERIFY2(chapterLine().contains(u"第2章《灯下》"_s), qPrintable(chapterLine()));
        // The text names chapter 2, which is also the open one. The two come apart once chapter 1
        // is opened in the next step.
        model.chat().aiChatInput = u"继续推进第2章：只推进一个受控动作"_s;
        QVERIFY(vault.editor().openFile(vault.path(u"01_正文卷/第01章_初见.md"_s)));
        // While the composer names chapter 2, chapter 2 is the target.
        QTRY_VERIFY2(chapterLine().contains(u"目标章：第2章"_s), qPrintable(chapterLine()));
        // Emptying the composer removes the named target. That alone must move the basis to
        // chapter 1, since the open chapter does not change here.
        model.chat().aiChatInput = QString();
        QTRY_VERIFY2(chapterLine().contains(u"目标章：第1章"_s), qPrintable(chapterLine()));
        QVERIFY2(!chapterLine().contains(u"第2章"_s), qPrintable(chapterLine()));
    }

    void refreshAskedOnAppearanceAndForTheMemoryInspector()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        openChapter(model);
        // The input stays empty in this test, so the Memory inspector found below is relevant
        // because of the chapter and scope set here.
        model.chat().aiChatScope = AIChatScope::currentChapter;
        Flags flags;
        AssistantContextOverviewView view(model);
        view.setPanelHooks(flags.hooks());
        // Building the view asks for nothing; the first request comes when it is shown.
        QCOMPARE(view.trustRefreshRequests(), 0);
        view.show();
        QCOMPARE(view.trustRefreshRequests(), 1);
        // Two counters are compared in this test: trustRefreshRequests goes up whenever the view
        // asks, the generation only when a refresh is really started.
        QCOMPARE(model.bookStatus().assistantTrustPresentationRefreshGeneration, 1);

        // Expanded with Memory relevant: the Memory inspector asks again; nothing changed, so nothing runs.
        view.findChild<QToolButton *>(u"ai.contextOverview.toggle"_s)->click();
        QVERIFY(view.findChild<QWidget *>(u"ai.memoryTrustInspector"_s)->isVisible());
        QCOMPARE(view.trustRefreshRequests(), 2);
        QCOMPARE(model.bookStatus().assistantTrustPresentationRefreshGeneration, 1);

        view.hide();
        view.show();
        // Shown again while expanded, the overview and the Memory inspector each ask once: 2 + 2 =
        // 4. The state behind the basis is the same, so the generation stays at 1.
        QCOMPARE(view.trustRefreshRequests(), 4);
        QCOMPARE(model.bookStatus().assistantTrustPresentationRefreshGeneration, 1);

        // A new setting candidate changes the signature.
        model.novelSettings().pendingNovelSettingExtractions = QList<NovelSettingItem>{NovelSettingItem{}};
        view.hide();
        view.show();
        // Being shown again brings repeated requests, yet the new candidate starts a single
        // refresh, from 1 to 2.
        QCOMPARE(model.bookStatus().assistantTrustPresentationRefreshGeneration, 2);
        // The presentations keep their values.
        QCOMPARE(model.bookStatus().cachedAITrustSummaryPresentation(), AITrustSummaryPresentation{});
    }
};

QTEST_MAIN(TestAssistantContextOverview)
#include "tst_assistant_context_overview.moc"
