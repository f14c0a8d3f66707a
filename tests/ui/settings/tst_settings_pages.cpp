/*
 * Drives the settings pages the way a writer does, by clicking, typing and changing pages, then
 * compares what the widgets show, what the live model holds and what the preference store
 * contains. A slot typically builds a fresh TestApp or VaultFixture, opens SettingsView at one
 * page and gets its panel from shownPanel; some construct a panel alone. Some settings are stored
 * at the click, others only when selectSettingsPage leaves the page. Delayed work is awaited with
 * QTRY_ checks or waitPastDeferred. Slots ending in _data supply the rows for the slot they are
 * named after.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "app/BackgroundWriter.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "platform/widgets/EditorFonts.h"
#include "platform/widgets/SafeWebView.h"
#include "skills/SkillsTopic.h"
#include "support/DeferredTurns.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "typst/TypstTemplate.h"
#include "typst/TypstTopic.h"
#include "ui/ViewSymbolsTestSupport.h"
#include "ui/settings/SettingsAppearancePanel.h"
#include "ui/settings/SettingsChromeViews.h"
#include "ui/settings/SettingsEditorPanel.h"
#include "ui/settings/SettingsGeneralPanel.h"
#include "ui/settings/SettingsLogsPanel.h"
#include "ui/settings/SettingsProjectPanel.h"
#include "ui/settings/SettingsView.h"
#include "ui/threadboard/ComparisonAndSnapshotViews.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The extra step runs last, so a test can override the two values set here. It is captured by copy
// because the returned function runs after this call has ended, and tested first because calling
// an empty std::function throws.
TestApp::Prepare layout(std::function<void(PreferenceStore &)> more = {})
{
    return [more](PreferenceStore &p) {
        p.setValue(u"tovi.betaOnboardingCompleted"_s, true);
        p.setValue(u"tovi.editor.defaultLayoutVersion"_s, 3);
        if (more)
            more(p);
    };
}

// The project page is not in this list; its tests pass a list of their own.
const QList<SettingsPage> kPages{SettingsPage::general, SettingsPage::appearance, SettingsPage::editor,
                                 SettingsPage::ai, SettingsPage::logs};

// How often the preferences were saved (their status line).
int countSaves(AppModel &model, QObject *context, int *counter)
{
    // One signal serves every published value of the topic, so the sender's address tells which
    // one changed. The count goes out through the pointer; the return value is always 0.
    QObject::connect(&model.shell(), &Topic::changed, context, [&model, counter](const PublishedBase *p) {
        if (p == &model.shell().statusText && model.shell().statusText() == u"设置已保存"_s)
            ++*counter;
    });
    return 0;
}

// Returns null when the page on show is not of the asked type, so the view must have been opened
// at the matching page.
template <typename Panel>
Panel *shownPanel(SettingsView &view)
{
    view.resize(1000, 800);
    view.show();
    return qobject_cast<Panel *>(view.pageContent());
}

} // namespace

class TestSettingsPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { SafeWebView::registerScheme(); }

    void everyPageDrawsItsSymbols_data()
    {
        QTest::addColumn<int>("page");
        // One row for each enum value, so a page added to the enum is tested without a change
        // here.
        for (SettingsPage page : allCases<SettingsPage>())
            QTest::newRow(qPrintable(rawValue(page))) << int(page);
    }
    void everyPageDrawsItsSymbols()
    {
        QFETCH(int, page);
        TestApp app(layout());
        SettingsView view(app.model(), SettingsPage(page), allCases<SettingsPage>());
        view.resize(1000, 800);
        // Comparing the joined names with an empty string makes a failure print which symbols lack
        // an icon.
        QCOMPARE(symbolsMissingTheirIcon(view).join(u","_s), QString());
    }

    // --- 外观

    void theAccentIsSavedAtOnceTheModeAtTheCommit()
    {
        TestApp app(layout());
        SettingsView view(app.model(), SettingsPage::appearance, kPages);
        auto *panel = shownPanel<SettingsAppearancePanel>(view);
        QVERIFY(panel);
        // Stays null if no swatch has the name. The comparison of all names below returns from the
        // test in that case, before the click could use it.
        AccentThemeSwatch *purple = nullptr;
        QStringList names;
        for (AccentThemeSwatch *swatch : panel->swatches()) {
            names.append(swatch->text());
            if (swatch->text() == u"紫色"_s)
                purple = swatch;
        }
        QCOMPARE(names, (QStringList{u"蓝色"_s, u"青绿"_s, u"暖橙"_s, u"紫色"_s, u"石墨"_s}));
        purple->click();
        QVERIFY(purple->isSelected());
        QCOMPARE(app.preferences().string(u"tovi.accentTheme"_s), u"紫色"_s);

        // The store may hold no mode yet, and that counts as an empty string both here and in the
        // later comparison.
        const QString modeBefore = app.preferences().string(u"tovi.appearanceMode"_s).value_or(QString());
        panel->themePicker()->option(1)->click();
        QCOMPARE(panel->themePicker()->option(1)->text(), u"深色"_s);
        QCOMPARE(app->preferences().appearanceMode(), NORVELLEAppearanceMode::dark);
        // The live model is already dark, yet the store still has the old value; only leaving the
        // page below writes the new one.
        QCOMPARE(app.preferences().string(u"tovi.appearanceMode"_s).value_or(QString()), modeBefore);
        view.selectSettingsPage(SettingsPage::general);
        QCOMPARE(app.preferences().string(u"tovi.appearanceMode"_s), u"深色"_s);
    }

    // The sign of presses picks the button and its size the number of clicks; 0 only checks how
    // the start value is shown.
    void steppersStepWithinTheirBounds_data()
    {
        QTest::addColumn<QString>("stepper");
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("startLabel");
        QTest::addColumn<QString>("endLabel");
        QTest::newRow("size 14") << u"size"_s << 14.0 << 0 << u"字号 14"_s << u"字号 14"_s;
        // The label cuts 14.5 down to 14 instead of rounding it up to 15.
        QTest::newRow("size 14.5 drops the fraction") << u"size"_s << 14.5 << 0 << u"字号 14"_s << u"字号 14"_s;
        // The first press gives 36 and disables the button, so the other two are skipped.
        QTest::newRow("size up stops at 36") << u"size"_s << 35.0 << 3 << u"字号 35"_s << u"字号 36"_s;
        QTest::newRow("size down stops at 11") << u"size"_s << 12.0 << -3 << u"字号 12"_s << u"字号 11"_s;
        QTest::newRow("line spacing 1.5") << u"line"_s << 1.5 << 1 << u"行距 1.5倍"_s << u"行距 1.6倍"_s;
        QTest::newRow("line spacing stops at 3.0") << u"line"_s << 2.9 << 4 << u"行距 2.9倍"_s << u"行距 3.0倍"_s;
        QTest::newRow("indent 0 in steps of 2") << u"indent"_s << 0.0 << 2 << u"首行缩进 0"_s << u"首行缩进 4"_s;
        // Steps are 2 wide, so 62 reaches 64 with one press and the remaining two change nothing.
        QTest::newRow("indent stops at 64") << u"indent"_s << 62.0 << 3 << u"首行缩进 62"_s << u"首行缩进 64"_s;
    }
    void steppersStepWithinTheirBounds()
    {
        QFETCH(QString, stepper);
        QFETCH(double, start);
        QFETCH(int, presses);
        QFETCH(QString, startLabel);
        QFETCH(QString, endLabel);
        TestApp app(layout());
        PreferencesTopic &preferences = app->preferences();
        SettingsView view(app.model(), SettingsPage::appearance, kPages);
        auto *panel = shownPanel<SettingsAppearancePanel>(view);
        SettingsStepper *s = stepper == u"size"   ? panel->sizeStepper()
                             : stepper == u"line" ? panel->lineSpacingStepper()
                                                  : panel->indentStepper();
        // The value is set after the panel was built, so the first label check also shows that an
        // open panel follows the model.
        if (stepper == u"size")
            preferences.richFontSize = start;
        else if (stepper == u"line")
            preferences.richLineSpacing = start;
        else
            preferences.richFirstLineIndent = start;
        QCOMPARE(s->labelText(), startLabel);
        // A button disabled at its bound is passed over. From 12 with -3, the first press gives 11
        // and the next two find the button disabled.
        for (int i = 0; i < qAbs(presses); ++i) {
            QToolButton *b = presses > 0 ? s->incrementButton() : s->decrementButton();
            if (b->isEnabled())
                b->click();
        }
        QCOMPARE(s->labelText(), endLabel);
    }

    void storedValuesOutsideTheListsAreKept()
    {
        // Both values lie outside what the page offers: 40 is above the stepper's top of 36, and
        // the family is not in the picker's list.
        TestApp app(layout([](PreferenceStore &p) {
            p.setValue(u"tovi.editor.fontSize"_s, 40.0);
            p.setValue(u"tovi.editor.fontFamily"_s, u"Noto Sans CJK SC"_s);
        }));
        PreferencesTopic &preferences = app->preferences();
        QCOMPARE(preferences.richFontSize(), 40.0);
        int changes = 0;
        // Connected before the view exists, so a write made while the page is being built or shown
        // would be counted too.
        connect(&preferences, &Topic::changed, this, [&changes] { ++changes; });
        SettingsView view(app.model(), SettingsPage::appearance, kPages);
        auto *panel = shownPanel<SettingsAppearancePanel>(view);
        QCOMPARE(panel->sizeStepper()->labelText(), u"字号 40"_s);
        // -1 is a combo box with nothing chosen. The list compared below shows that the stored
        // family was not added to it either.
        QCOMPARE(panel->fontPicker()->currentIndex(), -1);
        QStringList families;
        for (int i = 0; i < panel->fontPicker()->count(); ++i)
            families.append(panel->fontPicker()->itemText(i));
        QCOMPARE(families, SettingsView::fontFamilies());
        // Without the font on this machine the line would name another one, so the text is
        // compared only where it is installed.
        if (EditorFonts::isInstalled(u"Noto Sans CJK SC"_s))
            QCOMPARE(panel->fontInUse()->text(), u"实际显示：Noto Sans CJK SC"_s);
        QCOMPARE(changes, 0);
        QCOMPARE(preferences.richFontSize(), 40.0);
        QCOMPARE(preferences.richFontFamily(), u"Noto Sans CJK SC"_s);
        // The first press brings it into the range.
        panel->sizeStepper()->decrementButton()->click();
        // One step down from 40 would be 39, still out of range; the press lands on the bound, 36.
        QCOMPARE(preferences.richFontSize(), 36.0);
    }

    // The default family is the CJK serif the set-up installs, and a stored
    // "Songti SC" (macOS's default, from an older layout or another machine)
    // is read as it: the picker shows it chosen. A family of another platform
    // the writer picks says what shows instead.
    void theFontInUseIsShown_data()
    {
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::newRow("the default") << QString();
        QTest::newRow("macOS's default stored") << u"Songti SC"_s;
    }
    void theFontInUseIsShown()
    {
        QFETCH(QString, stored);
        // An empty row value writes nothing, so the default row starts with the key absent and not
        // with an empty family name.
        TestApp app(layout([stored](PreferenceStore &p) {
            if (!stored.isEmpty())
                p.setValue(u"tovi.editor.fontFamily"_s, stored);
        }));
        SettingsView view(app.model(), SettingsPage::appearance, kPages);
        auto *panel = shownPanel<SettingsAppearancePanel>(view);
        QCOMPARE(app->preferences().richFontFamily(), u"Noto Serif CJK SC"_s);
        QCOMPARE(panel->fontPicker()->currentText(), u"Noto Serif CJK SC"_s);
        // The checks above concern names only and hold on any machine; those below depend on the
        // installed fonts, so the skip comes between them.
        if (!EditorFonts::isInstalled(EditorFonts::cjkSerifFamily()))
            QSKIP("needs Noto Serif CJK SC installed (the set-up installs it)");
        QCOMPARE(panel->fontInUse()->text(), u"实际显示：Noto Serif CJK SC"_s);
        // With PingFang SC present there is no substitute to report, so the test ends here as
        // passed.
        if (EditorFonts::isInstalled(u"PingFang SC"_s))
            return;
        const int pingFang = panel->fontPicker()->findText(u"PingFang SC"_s);
        panel->fontPicker()->setCurrentIndex(pingFang);
        // Setting the index from code does not emit activated, which Qt sends only for a user's
        // choice, so the test sends it itself.
        Q_EMIT panel->fontPicker()->activated(pingFang);
        QCOMPARE(app->preferences().richFontFamily(), u"PingFang SC"_s);
        QCOMPARE(panel->fontInUse()->text(), u"实际显示：Noto Serif CJK SC（本机没有安装 PingFang SC）"_s);
    }

    // --- 正文与预览

    void aWrappedCaptionIsMeasuredAgainAfterItsTextOrFontChanged()
    {
        // Parent of the label, which is deleted with it at the end of the test.
        QWidget holder;
        QLabel *label = SettingsParts::caption(QStringLiteral("短句"), &holder);
        QVERIFY(label->hasHeightForWidth());
        const int shortHeight = label->heightForWidth(120);
        // Asked twice at one width, so a height kept from the first call has to agree with a new
        // measurement.
        QCOMPARE(label->heightForWidth(120), shortHeight);
        label->setText(QStringLiteral("一段很长的说明文字，在窄的宽度里要折成好几行才能放下，所以高度更大。"));
        const int longHeight = label->heightForWidth(120);
        QVERIFY(longHeight > shortHeight);
        // The same text in 600 pixels wraps less than in 120, so a height must not be reused for
        // another width.
        QVERIFY(label->heightForWidth(600) < longHeight);
        label->setText(QStringLiteral("短句"));
        // Going back to the short text must bring back the first height, not the one measured for
        // the long text.
        QCOMPARE(label->heightForWidth(120), shortHeight);
        QFont larger = label->font();
        larger.setPointSizeF(larger.pointSizeF() * 3);
        // The text stays the same here, so only the font can account for the greater height.
        label->setFont(larger);
        QVERIFY(label->heightForWidth(120) > shortHeight);
    }

    void theGalleryOffersFourPresets()
    {
        TestApp app(layout());
        SettingsView view(app.model(), SettingsPage::editor, kPages);
        auto *panel = shownPanel<SettingsEditorPanel>(view);
        QStringList cards;
        for (TypstPresetCard *card : panel->presetCards())
            cards.append(card->objectName());
        // Cards are told apart by object name, a fixed prefix plus the preset's name. The order
        // counts, since the test takes the last card as the compact proof.
        QCOMPARE(cards, (QStringList{u"settings.typstPreset.标准投稿"_s, u"settings.typstPreset.阅读本"_s,
                                     u"settings.typstPreset.实体书 A5"_s, u"settings.typstPreset.紧凑校样"_s}));
        QStringList menu;
        for (QAction *action : panel->presetMenu()->actions())
            menu.append(action->text());
        // The menu must list the same four presets in the same order as the cards.
        QCOMPARE(menu, (QStringList{u"标准投稿"_s, u"阅读本"_s, u"实体书 A5"_s, u"紧凑校样"_s}));

        TypstPresetCard *compact = panel->presetCards().last();
        compact->click();
        QCOMPARE(app->shell().statusText(), u"已应用成书模板：紧凑校样"_s);
        QVERIFY(compact->isSelected());
        QCOMPARE(panel->currentTemplateLabel()->text(), u"当前模板：紧凑校样"_s);
        // Applying a preset replaces the editor's text with exactly what is generated from that
        // preset's settings.
        QCOMPARE(panel->templateEditor()->toPlainText(), managedTypstTemplate(presetSettings(TypstBookPreset::compactProof)));

        // A hand edit, then the novel default: the reading copy and its template.
        panel->templateEditor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(panel->templateEditor(), u"// edited"_s);
        panel->action(u"恢复小说默认"_s)->click();
        // The default is the reading copy, not the preset chosen before the edit. The exact
        // comparison of the text below also proves that the typed words are gone.
        QCOMPARE(app->typst().typstBookPreset(), TypstBookPreset::readingCopy);
        QCOMPARE(panel->currentTemplateLabel()->text(), u"当前模板：阅读本"_s);
        QCOMPARE(panel->templateEditor()->toPlainText(), managedTypstTemplate(presetSettings(TypstBookPreset::readingCopy)));
    }

    void aTypedCharacterShowsCustomAtOnceAndIsStoredOnce()
    {
        TestApp app(layout());
        SettingsView view(app.model(), SettingsPage::editor, kPages);
        auto *panel = shownPanel<SettingsEditorPanel>(view);
        int saves = 0; // "设置已保存" lines
        countSaves(app.model(), this, &saves);
        // Preference saves: each one sets the chat scope to its default again.
        int writes = 0;
        // Counts through a side effect of saving, because these saves do not announce themselves
        // in the status line.
        connect(&app->chat(), &Topic::changed, this, [&](const PublishedBase *p) {
            if (p == &app->chat().aiChatScope)
                ++writes;
        });
        // Taken before the first key, so the later comparison can tell that typing alone has not
        // written anything.
        const QString stored = app.preferences().string(u"tovi.typst.templateCode"_s).value_or(QString());
        panel->templateEditor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(panel->templateEditor(), u"x"_s);
        // One character is enough to differ from every preset, so the label turns to custom and no
        // card stays selected, before anything is stored.
        QCOMPARE(panel->currentTemplateLabel()->text(), u"当前模板：自定义"_s);
        for (TypstPresetCard *card : panel->presetCards())
            QVERIFY(!card->isSelected());
        // Not yet stored: the typing may go on.
        QCOMPARE(app.preferences().string(u"tovi.typst.templateCode"_s).value_or(QString()), stored);
        QTest::keyClicks(panel->templateEditor(), u"yz"_s);
        // The three characters must arrive within the save pause; if typing took longer, a write
        // could already have happened here.
        QCOMPARE(writes, 0);
        // One write covers x, y and z together, where a save for each key would have given three.
        QTRY_COMPARE(writes, 1);
        QCOMPARE(app.preferences().string(u"tovi.typst.templateCode"_s), panel->templateEditor()->toPlainText());
        // A pause in typing stores without a word: "设置已保存" is the page commit's.
        QCOMPARE(saves, 0);
        // Waits out another whole pause, so a second save left over from the same typing would
        // show up in the count.
        QVERIFY(waitPastDeferred(SettingsEditorPanel::kTemplateSavePause + 50ms));
        QCOMPARE(writes, 1);

        // Typed and left at once: stored by the commit, once, and said once.
        QTest::keyClicks(panel->templateEditor(), u"w"_s);
        // Left before the pause has run out, so it is the commit that must pick up the last
        // character.
        view.selectSettingsPage(SettingsPage::general);
        QCOMPARE(app.preferences().string(u"tovi.typst.templateCode"_s), app->typst().typstTemplateCode());
        QVERIFY(app->typst().typstTemplateCode().endsWith(u"xyzw"_s));
        // The first write was the pause after xyz, the second is this commit with the w.
        QCOMPARE(writes, 2);
        // The saved line is counted only after the background writes are through, and one commit
        // must give one line.
        BackgroundWriter::flushAll();
        QCOMPARE(saves, 1);
    }

    // Either a .typ document or the chosen override turns the buttons on; the last row shows that
    // the override is enough with no file open.
    void typstOnlyButtonsFollowThePreviewRenderer_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("override");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no file") << QString() << false << false;
        QTest::newRow("markdown") << u"01_正文卷/第1章.md"_s << false << false;
        QTest::newRow("typst") << u"书.typ"_s << false << true;
        QTest::newRow("typst chosen, no file") << QString() << true << true;
    }
    void typstOnlyButtonsFollowThePreviewRenderer()
    {
        QFETCH(QString, file);
        QFETCH(bool, override);
        QFETCH(bool, enabled);
        VaultFixture vault;
        // Manual, so that opening the .typ row is not itself a reason to compile.
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
        if (!file.isEmpty())
            QVERIFY(vault.openDocument(file, u"= 标题\n\n正文"_s));
        if (override)
            vault.editor().editorPreviewRendererOverride = EditorPreviewRenderer::typst;
        SettingsEditorPanel panel(vault.model());
        QCOMPARE(panel.action(u"同步当前稿"_s)->isEnabled(), enabled);
        QCOMPARE(panel.action(u"生成当前预览"_s)->isEnabled(), enabled);
        // These two actions do not depend on the renderer and stay enabled in all the rows.
        QVERIFY(panel.action(u"恢复小说默认"_s)->isEnabled());
        QVERIFY(panel.action(u"检查内置排版引擎"_s)->isEnabled());
    }

    void realtimeSchedulesATypstPreview()
    {
        VaultFixture vault;
        // Starts from manual, so a queued preview seen later comes from the picker and not from
        // opening the file.
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
        QVERIFY(vault.openDocument(u"书.typ"_s, u"= 标题\n\n正文"_s));
        SettingsEditorPanel panel(vault.model());
        panel.compileTriggerPicker()->option(1)->click();
        QCOMPARE(vault.preferences().string(u"tovi.editor.typstCompileTrigger"_s), u"保存时"_s);
        // Compiling on save must not queue anything at the choice. This also makes the queued
        // status below meaningful, since it was not there before.
        QVERIFY(vault.model().typst().typstCompileStatus() != u"书籍预览排队中..."_s);
        panel.compileTriggerPicker()->option(0)->click();
        QCOMPARE(vault.preferences().string(u"tovi.editor.typstCompileTrigger"_s), u"实时"_s);
        QCOMPARE(vault.model().typst().typstCompileStatus(), u"书籍预览排队中..."_s);
        // Drops the queued preview, so that it does not start while the fixture is being taken
        // down.
        vault.model().typst().typstCompileTask.cancel();
    }

    // --- 通用

    void switchesAreReadBackAtTheNextStart()
    {
        TestApp app(layout());
        SettingsView view(app.model(), SettingsPage::general, kPages);
        auto *panel = shownPanel<SettingsGeneralPanel>(view);
        // Flips each switch from its default: the first three go from on to off, the record switch
        // from off to on.
        panel->toggle(u"启动时恢复上次打开的章节"_s)->click();
        panel->toggle(u"AI 替换或改写前保留备份"_s)->click();
        panel->toggle(u"内测简洁工具栏"_s)->click();
        panel->toggle(u"保存完整 AI 运行记录（包含 prompt、输入和输出）"_s)->click();
        // Emits the signal without moving the picker's current index, so the handler has to use
        // the index it is given; 3 is the ancient politics profile.
        panel->genrePicker()->activated(3);
        view.selectSettingsPage(SettingsPage::appearance);
        // The page is left before the restart, so its commit is stored by the time the second
        // model reads the preferences. Declared last, that model is also destroyed first.
        std::unique_ptr<AppModel> later = app.restart();
        QVERIFY(!later->preferences().openLastFileOnLaunch());
        QVERIFY(!later->preferences().preserveAIBackups());
        QVERIFY(!later->preferences().simplifiedBetaToolbar());
        QVERIFY(later->preferences().preserveFullAIHistory());
        QCOMPARE(later->preferences().selectedGenreProfile(), NORVELLEGenreProfile::ancientPolitics);
    }

    void focusModeAndGuardrailTexts()
    {
        TestApp app(layout());
        SettingsGeneralPanel panel(app.model());
        EditorTopic &editor = app->editor();
        QCOMPARE(editor.focusModeStatus(), u"未开启专注模式"_s);
        QCOMPARE(panel.chapterLabel()->text(), u"未打开章节"_s);
        panel.toggle(u"专注模式"_s)->click();
        QVERIFY(editor.isFocusModeEnabled());
        QCOMPARE(editor.focusModeStatus(), u"专注模式已开启"_s);
        panel.toggle(u"专注模式"_s)->click();
        // Switching off gives a text of its own and does not return to the one shown before the
        // mode was first used.
        QCOMPARE(editor.focusModeStatus(), u"已退出专注模式"_s);

        // The note follows the switch: it speaks of privacy mode while full records are off and
        // names the folder once they are on.
        QVERIFY(panel.recordNote()->text().startsWith(u"隐私模式"_s));
        panel.toggle(u"保存完整 AI 运行记录（包含 prompt、输入和输出）"_s)->click();
        QVERIFY(panel.recordNote()->text().contains(u"<code>.norvelle</code>"_s));

        panel.genrePicker()->activated(3);
        // The whole text is compared, a title line and three rules joined by newlines, so a change
        // in wording or order fails here.
        QCOMPARE(panel.guardrailSummary()->text(),
                 u"题材护栏：古风 / 权谋\n"
                 u"- 权力门：每次选择都要关联身份、礼法、资源、声望或人情债。\n"
                 u"- 信息门：密信、传闻、朝堂/宗族程序要有来源和传递成本。\n"
                 u"- 去 AI 门：少讲格局，多写规矩怎样压到人身上。"_s);
    }

    void twoProfilingPressesGiveOneReport()
    {
        TestApp app(layout());
        SettingsGeneralPanel panel(app.model());
        int reports = 0;
        // Counts how often a report is published, because the final status text alone would look
        // the same after one run or two.
        connect(&app->editor(), &Topic::changed, this, [&](const PublishedBase *p) {
            if (p == &app->editor().editorPerformanceReport)
                ++reports;
        });
        // No event is processed between the two clicks, so the second press comes while the first
        // run is still pending.
        panel.action(u"性能剖析"_s)->click();
        panel.action(u"性能剖析"_s)->click();
        QCOMPARE(app->editor().editorPerformanceStatus(), u"正在运行编辑性能剖析..."_s);
        // The run takes real measurements, so it gets 20 seconds in place of the shorter default
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(app->editor().editorPerformanceStatus().startsWith(u"体验基线"_s), 20000);
        // Past the second press's pause (one turn and 30 ms): its run had its turn.
        QVERIFY(waitPastDeferred(60ms));
        QCOMPARE(reports, 1);
    }

    // --- 记录与安全

    void theRunRecordsCard()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        SettingsView view(model, SettingsPage::logs, kPages);
        auto *panel = shownPanel<SettingsLogsPanel>(view);
        QVERIFY(panel->historyExplanation()->text().startsWith(u"AI 调用默认只记录任务摘要"_s));
        // Set on the model and not through the page, which shows that the open panel follows the
        // preference.
        model.preferences().preserveFullAIHistory = true;
        QVERIFY(panel->historyExplanation()->text().contains(u"<code>.norvelle</code>"_s));

        panel->action(u"打开记录文件"_s)->click();
        // Nothing has been recorded yet, so opening the file reports that there are no records.
        QCOMPARE(model.history().historyStatus(), u"暂无 AI 运行记录"_s);

        // 100 records, 80 loaded after the pause.
        const PromptRunStart start = model.history().promptRunStart();
        // More than the 80 that one load takes, so both the status and the list size show the
        // limit at work.
        for (int i = 0; i < 100; ++i)
            model.history().appendPromptHistory(u"动作%1"_s.arg(i), u"p"_s, u"i"_s, u"o"_s, QString(), start);
        panel->action(u"刷新记录"_s)->click();
        QCOMPARE(model.history().historyStatus(), u"正在刷新 AI 运行记录..."_s);
        QTRY_COMPARE(model.history().historyStatus(), u"已加载 80 条 AI 运行记录"_s);
        QCOMPARE(model.history().promptHistory().size(), 80);

        // A reload due after a workspace transition is dropped.
        panel->action(u"刷新记录"_s)->click();
        // The reload was asked for under the old generation number. Raising it while the reload
        // still waits makes that request outdated.
        ++model.editor().workspaceTransitionGeneration;
        // Past the reload's pause (30 ms after the transition) and whatever it would have started.
        QVERIFY(waitPastDeferred(60ms));
        QVERIFY(backgroundWorkSettled());
        // A dropped reload reports nothing, so the text set at the press stays. Had it run, the
        // loaded count would stand here again.
        QCOMPARE(model.history().historyStatus(), u"正在刷新 AI 运行记录..."_s);

        // "查看记录": the viewer as a sheet.
        panel->action(u"查看记录"_s)->click();
        QVERIFY(view.showingPromptHistory());
        QVERIFY(view.promptHistorySheet()->isVisible());
        view.promptHistorySheet()->close();
        // Closing the sheet must also reset the view's flag, which may take a turn of the event
        // loop.
        QTRY_VERIFY(!view.showingPromptHistory());
    }

    // The project page's two preparations run from their buttons.
    void theProjectPagePreparesTheVault()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        SettingsView view(model, SettingsPage::project, {SettingsPage::project});
        auto *panel = shownPanel<SettingsProjectPanel>(view);
        panel->findChild<QPushButton *>(u"installSkillIntoProject"_s)->click();
        // No rule package has been chosen in the new vault, so the button answers with a request
        // to choose one.
        QCOMPARE(model.skills().skillStatus(), u"请先选择规则包"_s);
        panel->findChild<QPushButton *>(u"prepareProjectSkeleton"_s)->click();
        QCOMPARE(model.backup().migrationStatus(), u"项目骨架已准备"_s);
        // The page's own label must repeat the model's status, not only the model change.
        QCOMPARE(panel->findChild<QLabel *>(u"migrationStatus"_s)->text(), u"项目骨架已准备"_s);
        // Looks into the vault itself, since the status text alone would not prove that a file was
        // written.
        QVERIFY(vault.read(u"00_大纲与设定/交接记录.md"_s).startsWith("# 交接记录\n"));
    }

    // The package buttons reach their operations: each asks for its file
    // (cancelled here) or, for the copy, for the WebDAV settings first.
    void theProjectPageReachesThePackages_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("panel");
        QTest::newRow("export") << u"exportMigrationPackage"_s << u"导出 Norvelle 迁移包"_s;
        QTest::newRow("import") << u"importMigrationPackage"_s << u"导入 Norvelle 迁移包"_s;
        QTest::newRow("software export") << u"exportSoftwarePackage"_s << u"导出 Norvelle 软件迁移包"_s;
        QTest::newRow("software import") << u"importSoftwarePackage"_s << u"导入 Norvelle 软件迁移包"_s;
    }
    void theProjectPageReachesThePackages()
    {
        QFETCH(QString, button);
        QFETCH(QString, panel);
        VaultFixture vault;
        SettingsView view(vault.model(), SettingsPage::project, {SettingsPage::project});
        // Here page is the widget, while panel holds the file dialog title the row expects.
        auto *page = shownPanel<SettingsProjectPanel>(view);
        page->findChild<QPushButton *>(button)->click();
        QStringList titles;
        // Titles of open and save dialogs go into one list, so the comparison demands exactly one
        // dialog in total, of whichever kind.
        for (const auto &asked : vault.prompt().openPanels())
            titles.append(asked.title);
        for (const auto &asked : vault.prompt().savePanels())
            titles.append(asked.title);
        QCOMPARE(titles, QStringList{panel});
    }
    void theProjectPageUploadsOnlyWithWebDAV()
    {
        VaultFixture vault;
        SettingsView view(vault.model(), SettingsPage::project, {SettingsPage::project});
        auto *page = shownPanel<SettingsProjectPanel>(view);
        page->findChild<QPushButton *>(u"uploadMigrationPackage"_s)->click();
        // A new vault has no WebDAV settings, so the upload ends with this request. The status may
        // arrive after the click, hence the repeated check.
        QTRY_COMPARE(vault.model().backup().migrationStatus(), u"请先完整配置 WebDAV"_s);
        QCOMPARE(page->findChild<QLabel *>(u"migrationStatus"_s)->text(), u"请先完整配置 WebDAV"_s);
    }

    void clearingTheRecordsAsksFirst_data()
    {
        // Each row gives the file's presence before, the button pressed in the alert, the file's
        // presence after and the status left behind.
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fileAfter");
        QTest::addColumn<QString>("status");
        QTest::newRow("cancel keeps the file") << true << u"取消"_s << true << u"未加载记录"_s;
        QTest::newRow("clear deletes it") << true << u"清空"_s << false << u"AI 运行记录已清空"_s;
        // Clearing with no file present still reports success and does not create one.
        QTest::newRow("clear without a file") << false << u"清空"_s << false << u"AI 运行记录已清空"_s;
    }
    void clearingTheRecordsAsksFirst()
    {
        QFETCH(bool, withFile);
        QFETCH(QString, answer);
        QFETCH(bool, fileAfter);
        QFETCH(QString, status);
        VaultFixture vault;
        AppModel &model = vault.model();
        // One appended record is enough to bring the file into being.
        if (withFile)
            model.history().appendPromptHistory(u"动作"_s, u"p"_s, u"i"_s, u"o"_s, QString(),
                                                model.history().promptRunStart());
        // Set by hand after the append, so the cancel row can show that declining leaves the
        // status as it was.
        model.history().historyStatus = u"未加载记录"_s;
        SettingsView view(model, SettingsPage::logs, kPages);
        auto *panel = shownPanel<SettingsLogsPanel>(view);
        // The answer has to be in place before the click, because the alert is raised and answered
        // during it.
        vault.prompt().answerAlert(answer);
        panel->action(u"清空记录"_s)->click();
        // Proves that the question was really put; a clear that skipped the alert would leave the
        // answer unused.
        QVERIFY(vault.prompt().allAnswersUsed());
        QCOMPARE(vault.prompt().asked().last().title, u"清空 AI 运行记录？"_s);
        QCOMPARE(QFile::exists(model.history().promptHistoryFilePath()), fileAfter);
        QCOMPARE(model.history().historyStatus(), status);
    }

    void theSnapshotSheetAndTheVerdict()
    {
        TestApp app(layout());
        SettingsView view(app.model(), SettingsPage::logs, kPages);
        auto *panel = shownPanel<SettingsLogsPanel>(view);
        // With no report yet the verdict is the same as for a missed target, and the note tells
        // that nothing has been measured.
        QCOMPARE(panel->verdict()->text(), u"待优化"_s);
        QCOMPARE(panel->performanceNote()->text(), u"尚未运行剖析。"_s);
        QCOMPARE(panel->sampleLines(), QStringList());

        // A report built by hand gives fixed figures, which a real profiling run could not.
        EditorPerformanceReport report;
        report.passed16msTarget = true;
        report.note = u"基线"_s;
        EditorPerformanceSample sample;
        sample.name = u"大文档中段插入"_s;
        sample.averageMS = 0.5;
        sample.p95MS = 1.07;
        sample.maxMS = 3.9;
        report.samples = {sample};
        app->editor().editorPerformanceReport = report;
        QCOMPARE(panel->verdict()->text(), u"通过"_s);
        QCOMPARE(panel->performanceNote()->text(), u"基线"_s);
        // Figures are shown with two decimals, so 0.5 becomes 0.50 and 3.9 becomes 3.90.
        QCOMPARE(panel->sampleLines(), QStringList{u"大文档中段插入：avg 0.50ms · p95 1.07ms · max 3.90ms"_s});

        panel->action(u"打开快照恢复"_s)->click();
        QVERIFY(view.showingSnapshotRestore());
        // The cast gives null for any other kind of sheet, so the next line tests the pointer
        // before using it.
        auto *sheet = qobject_cast<SnapshotRestoreView *>(view.snapshotRestoreSheet());
        QVERIFY(sheet && sheet->isVisible());
        // The opener's "loading" gives way to what the first listing found: no file, no rows.
        QCOMPARE(sheet->statusLine()->text(), u"正在加载当前文件快照..."_s);
        QTRY_COMPARE(sheet->statusLine()->text(), u"没有打开文件"_s);
        QCOMPARE(app->history().snapshotStatus(), u"没有打开文件"_s);
        QVERIFY(sheet->showsEmptyState());
        // Searches the labels at every depth of the sheet, so a leftover placeholder text anywhere
        // in it is found.
        for (QLabel *label : sheet->findChildren<QLabel *>())
            QVERIFY2(!label->text().contains(u"尚未接入"_s), qPrintable(label->text()));

        // The delayed refresh runs only while the page is on show.
        panel->action(u"刷新当前文件快照"_s)->click();
        // The press sets this text at once and the result replaces it later, so the two are
        // checked in turn.
        QCOMPARE(app->history().snapshotStatus(), u"正在刷新当前文件快照..."_s);
        QTRY_COMPARE(app->history().snapshotStatus(), u"没有打开文件"_s);
    }
};

// Supplies main with a QApplication, which the widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestSettingsPages)
#include "tst_settings_pages.moc"
