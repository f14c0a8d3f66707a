/*
 * Builds the settings page for the Typst publishing template and the preview options, and the
 * preset cards shown on it. Controls write into the Typst and preferences topics or call their
 * operations, and the page redraws when a topic reports a change, so changes made elsewhere show
 * up by the same route. Template text goes both ways: typing updates the topic at once and starts
 * a timer for the save, while a template replaced from outside is loaded into the source box under
 * a flag that keeps it from counting as typing. The topics are captured by reference, so the model
 * has to outlive the panel.
 */
#include "ui/settings/SettingsEditorPanel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "typst/TypstTemplate.h"
#include "typst/TypstTopic.h"
#include "ui/DesignComponents.h"
#include "ui/FlowLayout.h"
#include "ui/settings/SettingsChromeViews.h"
#include "vault/PreferencesTopic.h"

using namespace SettingsParts;

namespace {

// Caps a label at a number of text lines, plus 2 pixels of slack: with a line spacing of 15, two
// lines give a maximum height of 32. Longer text is cut off, which keeps the preset cards similar
// in height. The font is measured once, during this call, so set the label's font before.
QLabel *wrapped(QLabel *label, int lines)
{
    label->setWordWrap(true);
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
    return label;
}

// Asks for the renderer in effect. The realtime compile and the two preview actions both depend on
// this answer, so they agree on when Typst applies.
bool previewsAsTypst(const AppModel &model)
{
    return model.editor().effectivePreviewRenderer() == EditorPreviewRenderer::typst;
}

} // namespace

TypstPresetCard::TypstPresetCard(TypstBookPreset preset, QWidget *parent)
    : QAbstractButton(parent)
    , m_preset(preset)
{
    const QString title = rawValue(preset);
    // The button's own text is not painted, since paintEvent draws just the background and border;
    // the visible title is the label in the top row.
    setText(title);
    setObjectName(QStringLiteral("settings.typstPreset.") + title);
    // The tooltip holds the whole purpose text, which the label further down cuts after three
    // lines.
    setToolTip(typstBookPresetSummary(preset) + u' ' + typstBookPresetPurpose(preset));
    setMinimumSize(160, 126);
    setMaximumWidth(230);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(symbolLabel(typstBookPresetSystemImage(preset), ToneColor::primary, 16, this));
    top->addWidget(toneLabel(title, ToneColor::primary, 0, true, this));
    top->addStretch(1);
    m_check = symbolLabel(QStringLiteral("checkmark.circle.fill"), ToneColor::accent, 16, this);
    // Starts hidden to match m_selected, which begins as false; setSelected changes both together.
    m_check->hide();
    top->addWidget(m_check);
    layout->addLayout(top);
    layout->addWidget(toneLabel(typstBookPresetUseCase(preset), ToneColor::accent, -1, false, this));
    layout->addWidget(wrapped(settingsWrapLabel(typstBookPresetSummaryLine(preset), ToneColor::secondary, -1, this), 2));
    layout->addWidget(wrapped(settingsWrapLabel(typstBookPresetPurpose(preset), ToneColor::secondary, -1, this), 3));
    layout->addStretch(1);
    // Lets presses on the labels fall through to the card, which would otherwise miss clicks
    // landing on its text. The loop has to stay after the last child is created, because a label
    // added later would not be covered.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Changes the look and nothing else: no signal is sent and no preset is applied. The repaint is
// requested explicitly because the fill and border depend on m_selected.
void TypstPresetCard::setSelected(bool selected)
{
    m_selected = selected;
    m_check->setVisible(selected);
    update();
}

// Prefers a width of 190, between the limits of 160 and 230, and grows in height with the content
// but not below the minimum: a layout hint of 140 gives 190 by 140, a hint of 100 gives 190 by
// 126.
QSize TypstPresetCard::sizeHint() const
{
    return {190, qMax(126, layout()->sizeHint().height())};
}

void TypstPresetCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = toneColor(ToneColor::accent);
    QPainterPath path;
    // The half pixel inset puts the centre of the 1 pixel pen in the middle of the edge pixels. On
    // a card 190 wide the path runs from 0.5 to 189.5, so the stroke fills the columns 0 to 1 and
    // 189 to 190 and is neither clipped nor blurred.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), NORVELLEDesignTokens::sectionRadius,
                        NORVELLEDesignTokens::sectionRadius);
    painter.fillPath(path, m_selected ? withOpacity(accent, 0.11) : NORVELLEDesignTokens::raisedControlBackground());
    painter.setPen(QPen(m_selected ? withOpacity(accent, 0.42) : NORVELLEDesignTokens::hairline(), 1));
    painter.drawPath(path);
}

// Feeds both the menu and the gallery, so the two list the same presets in the same order. With
// custom left out, no card matches while a hand-edited template is current.
QList<TypstBookPreset> SettingsEditorPanel::offeredPresets()
{
    return {TypstBookPreset::submission, TypstBookPreset::readingCopy, TypstBookPreset::printA5,
            TypstBookPreset::compactProof};
}

SettingsEditorPanel::SettingsEditorPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("settings.editorPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    TypstTopic &typst = m_model.typst();
    PreferencesTopic &preferences = m_model.preferences();

    // Card 1: which editor serves which file.
    QVBoxLayout *layout = nullptr;
    // card hands its column back through the layout variable, which is reused for the next cards.
    // The widget c is therefore fetched again after each call; a stale c would give new controls
    // the wrong parent.
    outer->addWidget(card(this, layout, 12));
    QWidget *c = layout->parentWidget();
    layout->addWidget(cardHeader(QStringLiteral("正文工作流"), QStringLiteral("doc.badge.plus"), c));
    layout->addWidget(caption(QStringLiteral("默认写作回到 Markdown 源码写作和只读预览；Typst 保留为出版模板和高级排版能力；"
                                             "`.txt`、`.rtf`、`.rtfd` 继续走富文本兼容。"),
                              c));
    layout->addWidget(symbolText(QStringLiteral("number.square"),
                                 QStringLiteral("Markdown：默认章节稿、旧稿、资料、规则、手册、Skills 文件"), c));
    layout->addWidget(
        symbolText(QStringLiteral("text.book.closed"), QStringLiteral("Typst：出版模板、PDF 预览和高级排版代码"), c));
    layout->addWidget(
        symbolText(QStringLiteral("doc.badge.gearshape"), QStringLiteral("旧文件兼容：仅用于 txt / rtf / rtfd"), c));
    layout->addWidget(symbolText(QStringLiteral("arrow.triangle.2.circlepath"),
                                 QStringLiteral("Typst 出版模板只在设置区维护；编辑区默认直接进入正文"), c));

    // Card 2: the publishing template.
    outer->addWidget(card(this, layout, 12));
    c = layout->parentWidget();
    layout->addWidget(cardHeader(QStringLiteral("Typst 出版模板"), QStringLiteral("text.book.closed"), c));
    layout->addWidget(caption(QStringLiteral("这里是出版排版默认模板的唯一来源。字体、行距、页边距、图片引用、对齐逻辑和页面背景都"
                                             "直接写在这段 Typst 代码里；打开正文时编辑区只显示正文。"),
                              c));
    auto *currentRow = new QHBoxLayout;
    currentRow->setSpacing(8);
    // The icon and the label stay empty here; refreshPreset fills them at the end of the
    // constructor and after each reported preset change.
    m_currentIcon = new QLabel(c);
    m_current = toneLabel(QString(), ToneColor::secondary, 0, true, c, QStringLiteral("settings.currentTemplate"));
    currentRow->addWidget(m_currentIcon);
    currentRow->addWidget(m_current);
    currentRow->addStretch(1);
    auto *menuButton = new QToolButton(c);
    menuButton->setObjectName(QStringLiteral("settings.applyTemplateMenu"));
    menuButton->setText(QStringLiteral("套用模板"));
    menuButton->setProperty("symbol", QStringLiteral("rectangle.3.group"));
    menuButton->setIcon(symbolIcon(QStringLiteral("rectangle.3.group")));
    menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has no action of its own, so a press opens the menu straight away.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(menuButton);
    for (TypstBookPreset preset : offeredPresets()) {
        QAction *item = m_menu->addAction(symbolIcon(typstBookPresetSystemImage(preset)), rawValue(preset));
        // Applying a preset marks nothing here. The label, the icons and the selected card follow
        // when the topic reports typstBookPreset, and the gallery cards below work the same way.
        connect(item, &QAction::triggered, this, [&typst, preset] { typst.applyTypstBookPreset(preset); });
    }
    menuButton->setMenu(m_menu);
    currentRow->addWidget(menuButton);
    layout->addLayout(currentRow);
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->setSpacing(6);
    m_descriptionIcon = new QLabel(c);
    m_description = caption(QString(), c);
    auto *descriptionHolder = new QWidget(c);
    descriptionHolder->setToolTip(QStringLiteral(
        "预设会更新页型、字号、行距、页边距、章题样式和 Typst 模板源码；高级用户仍可继续手工编辑源码。"));
    descriptionRow->setContentsMargins(0, 0, 0, 0);
    // The row sits in a widget of its own so that one tooltip covers both the icon and the text.
    // Adding the two labels to this layout moves them from the card to the holder.
    descriptionHolder->setLayout(descriptionRow);
    descriptionRow->addWidget(m_descriptionIcon, 0, Qt::AlignTop);
    descriptionRow->addWidget(m_description, 1);
    layout->addWidget(descriptionHolder);

    auto *gallery = new QWidget(c);
    gallery->setObjectName(QStringLiteral("settings.typstPresetGallery"));
    auto *flow = new FlowLayout(gallery, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (TypstBookPreset preset : offeredPresets()) {
        auto *presetCard = new TypstPresetCard(preset, gallery);
        connect(presetCard, &QAbstractButton::clicked, this, [&typst, preset] { typst.applyTypstBookPreset(preset); });
        flow->addWidget(presetCard);
        m_cards.append(presetCard);
    }
    layout->addWidget(gallery);

    // The titles must stay in the order of allCases<TypstCompileTrigger>(): the handler turns the
    // chosen index into a value through that list, and refreshPickers turns the value back into an
    // index. The other two pickers on this page follow the same rule with their own enums.
    m_trigger = new SettingsSegmentedPicker(QStringLiteral("生成时机"),
                                            {{QStringLiteral("实时"), {}}, {QStringLiteral("保存时"), {}},
                                             {QStringLiteral("手动"), {}}},
                                            c);
    connect(m_trigger, &SettingsSegmentedPicker::chosen, this, [this, &preferences, &typst](int index) {
        const TypstCompileTrigger trigger = allCases<TypstCompileTrigger>().value(index);
        // Choosing the current trigger again ends here, without a save or a compile.
        if (trigger == preferences.typstCompileTrigger())
            return;
        preferences.typstCompileTrigger = trigger;
        preferences.savePreferences();
        // Switching to realtime schedules a compile right away, provided Typst is the renderer in
        // effect. For the other triggers the choice is just stored.
        if (previewsAsTypst(m_model) && trigger == TypstCompileTrigger::realtime)
            typst.scheduleRealtimeTypstCompile();
    });
    layout->addWidget(m_trigger);
    m_failure = new SettingsSegmentedPicker(QStringLiteral("生成失败时"),
                                            {{QStringLiteral("保留上次成功预览"), {}}, {QStringLiteral("清空预览"), {}}}, c);
    connect(m_failure, &SettingsSegmentedPicker::chosen, this, [&preferences](int index) {
        const TypstFailurePreviewPolicy policy = allCases<TypstFailurePreviewPolicy>().value(index);
        if (policy == preferences.typstFailurePreviewPolicy())
            return;
        preferences.typstFailurePreviewPolicy = policy;
        preferences.savePreferences();
    });
    layout->addWidget(m_failure);

    m_source = new QPlainTextEdit(c);
    m_source->setObjectName(QStringLiteral("settings.typstTemplateSource"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // One point smaller than the panel's font but at least 8: 13 becomes 12, and 8.5 becomes 8. A
    // font sized in pixels reports a point size of -1, and the lower bound covers that case too.
    mono.setPointSizeF(qMax(8.0, font().pointSizeF() - 1));
    m_source->setFont(mono);
    m_source->setMinimumHeight(280);
    // HexArgb writes the alpha channel into the style sheet as well, so a translucent hairline
    // keeps its opacity.
    m_source->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; }")
                                .arg(NORVELLEDesignTokens::hairline().name(QColor::HexArgb)));
    // Filled before textChanged is connected, so loading the stored template does not run
    // templateTyped or start the save timer.
    m_source->setPlainText(typst.typstTemplateCode());
    connect(m_source, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingSource)
            templateTyped();
    });
    layout->addWidget(m_source);

    auto *actions = new NORVELLEAdaptiveButtonGroup(8, c);
    // Used just while the constructor runs, which is why it may capture the locals by reference.
    // The callback itself is moved into the connection and lives as long as that does.
    const auto addAction = [&](const QString &title, const QString &symbol, std::function<void()> run) {
        QPushButton *b = button(title, symbol, actions);
        connect(b, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
        actions->addButton(b);
        m_actions.append(b);
    };
    addAction(QStringLiteral("恢复小说默认"), QStringLiteral("arrow.counterclockwise"), [this, &typst] {
        // Drops a save still waiting for a pause in typing, since the restored template replaces
        // the text it was meant for.
        m_templateSave.stop();
        typst.restoreNovelDefaultTypstTemplate();
    });
    addAction(QStringLiteral("同步当前稿"), QStringLiteral("arrow.triangle.2.circlepath"),
              [&typst] { typst.syncTypstTemplateToCurrentDraft(); });
    addAction(QStringLiteral("检查内置排版引擎"), QStringLiteral("checkmark.seal"), [&typst] { typst.checkTypstEngine(); });
    addAction(QStringLiteral("生成当前预览"), QStringLiteral("play.rectangle"), [&typst] { typst.requestBookPreview(); });
    layout->addWidget(actions);
    m_compilerStatus = caption(QString(), c);
    m_compilerStatus->setObjectName(QStringLiteral("settings.typstCompilerStatus"));
    m_compilerStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_compilerStatus);
    layout->addWidget(caption(QStringLiteral("保存或生成 Typst 预览时，Norvelle 会把这段模板和当前正文合成完整 `.typ` 源码；"
                                             "正文编辑区不再显示管理模板。"),
                              c));

    // Card 3: advanced.
    outer->addWidget(card(this, layout, 12));
    c = layout->parentWidget();
    layout->addWidget(cardHeader(QStringLiteral("高级：兼容与调试"), QStringLiteral("slider.horizontal.3"), c));
    m_markdown = new SettingsSegmentedPicker(QStringLiteral("Markdown 预览刷新"),
                                             {{QStringLiteral("实时"), {}}, {QStringLiteral("手动"), {}}}, c);
    connect(m_markdown, &SettingsSegmentedPicker::chosen, this, [&preferences](int index) {
        preferences.markdownPreviewMode = allCases<MarkdownPreviewMode>().value(index);
    });
    layout->addWidget(m_markdown);
    layout->addWidget(caption(QStringLiteral("`.md` 文稿默认用 Markdown 写作视图和预览；`.txt`、`.rtf`、`.rtfd` 用富文本兼容；"
                                             "`.typ` 使用设置区的出版模板生成 PDF 预览。"),
                              c));

    // Each start() begins the pause anew, so a burst of typing ends in one save: with keystrokes
    // at 0, 400 and 800 ms and a pause of 600 ms, the timer fires at 1400 ms.
    m_templateSave.setSingleShot(true);
    m_templateSave.setInterval(kTemplateSavePause);
    connect(&m_templateSave, &QTimer::timeout, this,
            [this] { m_model.typst().typstTemplateCodeDidChange(PreferenceSaveReport::failuresOnly); });

    // The signal carries the address of the published value that changed, and comparing it limits
    // the work to the widgets showing that value.
    connect(&typst, &Topic::changed, this, [this](const PublishedBase *p) {
        TypstTopic &t = m_model.typst();
        // When the change came from typing, the box already holds the same text and is left alone.
        // Setting it again would move the cursor to the start and clear the undo history.
        if (p == &t.typstTemplateCode && m_source->toPlainText() != t.typstTemplateCode()) {
            // The source replaced from outside (a preset, the default): not a keystroke.
            m_settingSource = true;
            m_source->setPlainText(t.typstTemplateCode());
            // textChanged is emitted during setPlainText, so the flag has to cover just that call.
            // Without it a preset's template would pass through templateTyped as a manual edit and
            // start a save.
            m_settingSource = false;
        }
        if (p == &t.typstBookPreset)
            refreshPreset();
        if (p == &t.typstCompilerStatus)
            m_compilerStatus->setText(t.typstCompilerStatus());
    });
    // No filter by value here: any changed preference sets all three pickers again. This cannot
    // loop, because setting an index does not emit chosen.
    connect(&preferences, &Topic::changed, this, [this] { refreshPickers(); });
    connect(&m_model.editor(), &Topic::changed, this, [this] { refreshActions(); });
    // The signals report later changes only, so the first state is filled in by hand, once the
    // widgets exist.
    m_compilerStatus->setText(typst.typstCompilerStatus());
    refreshPreset();
    refreshActions();
    refreshPickers();
}

// Finds an action by its exact visible title, or returns null. refreshActions uses titles as keys
// too, so renaming a button in the constructor means changing the text there as well.
QPushButton *SettingsEditorPanel::action(const QString &title) const
{
    for (QPushButton *b : m_actions)
        if (b->text() == title)
            return b;
    return nullptr;
}

void SettingsEditorPanel::templateTyped()
{
    TypstTopic &typst = m_model.typst();
    // Assigned first because the check below compares the topic's code, not the box, with the
    // template generated from the current settings. Adding one space under the submission preset
    // makes them differ, and the preset becomes custom. Typing the space away again does not bring
    // the named preset back, as this method sets no preset other than custom.
    typst.typstTemplateCode = m_source->toPlainText();
    // The row says "自定义" at once; storing and pushing the template into the
    // open document wait for a pause in the typing.
    if (!typst.isApplyingTypstBookPreset && typst.typstTemplateCode() != managedTypstTemplate(typst.typstBookSettings()) &&
        typst.typstBookPreset() != TypstBookPreset::custom)
        typst.typstBookPreset = TypstBookPreset::custom;
    m_templateSave.start();
}

bool SettingsEditorPanel::flushTemplateEdit()
{
    // The running timer is the only record of an unsaved edit, so an idle one means there is
    // nothing to commit.
    if (!m_templateSave.isActive())
        return false;
    // Stopped before saving, so the timer does not fire afterwards and store the same edit a
    // second time.
    m_templateSave.stop();
    m_model.typst().typstTemplateCodeDidChange();
    return true;
}

void SettingsEditorPanel::refreshPreset()
{
    const TypstBookPreset preset = m_model.typst().typstBookPreset();
    const QString symbol = typstBookPresetSystemImage(preset);
    const QPixmap icon = symbolIcon(symbol, toneColor(ToneColor::secondary)).pixmap(14, 14);
    m_currentIcon->setPixmap(icon);
    m_currentIcon->setProperty("symbol", symbol);
    m_descriptionIcon->setPixmap(icon);
    m_descriptionIcon->setProperty("symbol", symbol);
    m_current->setText(QStringLiteral("当前模板：") + rawValue(preset));
    m_description->setText(typstBookPresetSummary(preset));
    // Sets every card, not just the new one, which also clears the earlier mark. For a custom
    // template all cards end up unselected.
    for (TypstPresetCard *presetCard : m_cards)
        presetCard->setSelected(presetCard->preset() == preset);
}

// The two actions that work on the current draft or its preview need the Typst renderer. Restoring
// the default and checking the engine stay enabled whatever the renderer is.
void SettingsEditorPanel::refreshActions()
{
    const bool typst = previewsAsTypst(m_model);
    for (QPushButton *b : m_actions)
        if (b->text() == u"同步当前稿" || b->text() == u"生成当前预览")
            b->setEnabled(typst);
}

void SettingsEditorPanel::refreshPickers()
{
    const PreferencesTopic &preferences = m_model.preferences();
    m_trigger->setCurrentIndex(int(allCases<TypstCompileTrigger>().indexOf(preferences.typstCompileTrigger())));
    m_failure->setCurrentIndex(int(allCases<TypstFailurePreviewPolicy>().indexOf(preferences.typstFailurePreviewPolicy())));
    m_markdown->setCurrentIndex(int(allCases<MarkdownPreviewMode>().indexOf(preferences.markdownPreviewMode())));
}
