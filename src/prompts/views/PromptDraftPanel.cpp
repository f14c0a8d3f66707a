/*
 * Shows the editable AI instruction with its template buttons, actions and few-shot examples, and
 * keeps them in step with the model. User edits go from a widget's signal into a published
 * property of a topic; a topic's change signal leads back to a refresh method that rewrites the
 * widgets. The m_writingBack flag and the equality test in showText stop the two directions from
 * feeding each other. The constructor builds the widgets first, then connects the topics and
 * finally runs each refresh once, because the refresh methods need the finished widgets.
 */
#include "prompts/views/PromptDraftPanel.h"

#include <algorithm>

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "skills/SkillsTopic.h"
#include "ui/DesignComponents.h"

namespace {

// The least width of a template button. The column calculation uses the same value, so the buttons
// fit the columns it yields.
constexpr int kColumnMinimum = 130;
constexpr int kGridSpacing = 10;

QFont captionMonospace(const QFont &base)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // One point smaller than the base, but not below 8. A font sized in pixels reports a point
    // size of -1 and therefore also gets 8.
    mono.setPointSizeF(std::max(8.0, base.pointSizeF() - 1));
    return mono;
}

// A multi-line field that grows from `minLines` to `maxLines` lines.
QPlainTextEdit *growingField(const QString &placeholder, int minLines, int maxLines, QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    field->setPlaceholderText(placeholder);
    // Tab moves on to the next field instead of typing a tab character.
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    // The frame and the document margin occur at both top and bottom. With a line of 17, a frame
    // of 1 and a margin of 4 this is 10, so 2 to 4 lines give heights from 44 to 78.
    const int frame = 2 * (field->frameWidth() + int(field->document()->documentMargin()));
    field->setMinimumHeight(minLines * line + frame);
    field->setMaximumHeight(maxLines * line + frame);
    return field;
}

// Sets a field's text without moving the caret when it already holds it.
void showText(QPlainTextEdit *field, const QString &text)
{
    if (field->toPlainText() != text)
        field->setPlainText(text);
}

} // namespace

// The handlers connected here reach into the model for as long as the panel lives, so the model
// must outlive the panel.
PromptDraftPanel::PromptDraftPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("promptDraftPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new SurfaceFrame(this);
    surface->setSurface(NORVELLEDesignTokens::floatingCardBackground(), NORVELLEDesignTokens::floatingCardRadius,
                        NORVELLEDesignTokens::hairline(), 1, NORVELLEDesignTokens::floatingCardPadding, true);
    outer->addWidget(surface);
    auto *layout = new QVBoxLayout(surface);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    layout->addWidget(new NORVELLESectionHeader(QStringLiteral("指令草稿"),
                                                QStringLiteral("这里放可编辑的 AI 指令。平时不用管，需要精调时再改。"),
                                                QStringLiteral("text.cursor"), surface));
    auto *caption = new QHBoxLayout;
    caption->setSpacing(6);
    caption->addWidget(symbolLabel(QStringLiteral("checkmark.seal"), ToneColor::secondary, 12, surface));
    QLabel *captionText = toneLabel(QStringLiteral("AI 生成固定先进入提案差异；在这里确认后才会写入正文。"),
                                    ToneColor::secondary, 0, false, surface, QStringLiteral("reviewCaption"));
    captionText->setWordWrap(true);
    caption->addWidget(captionText, 1);
    layout->addLayout(caption);

    // The template grid.
    auto *grid = new QWidget(surface);
    grid->setObjectName(QStringLiteral("templateGrid"));
    // The layout starts empty: the buttons are only created below, and layOutTemplateGrid gives
    // them their cells.
    m_templateGrid = new QGridLayout(grid);
    m_templateGrid->setContentsMargins(0, 0, 0, 0);
    m_templateGrid->setHorizontalSpacing(kGridSpacing);
    m_templateGrid->setVerticalSpacing(kGridSpacing);
    const QList<PromptKind> kinds = promptKindsInPanelOrder();
    for (int i = 0; i < kinds.size(); ++i) {
        // A copy for the click handler to capture, so each button keeps its own kind after the
        // loop has moved on.
        const PromptKind kind = kinds.at(i);
        auto *button = new QPushButton(promptKindTitle(kind), grid);
        button->setObjectName(QStringLiteral("templateButton%1").arg(i + 1));
        button->setMinimumWidth(kColumnMinimum);
        button->setMaximumWidth(220);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, [this, kind] {
            m_selectedTemplate = kind;
            refreshTemplateHighlight();
            m_model.aiReview().loadPromptTemplate(kind);
        });
        // The index in this list equals the index in promptKindsInPanelOrder(), which
        // refreshTemplateHighlight relies on.
        m_templateButtons.append(button);
    }
    // The filter sits on the grid widget because its width, not the panel's, decides the number of
    // columns.
    grid->installEventFilter(this);
    layout->addWidget(grid);

    // The prompt editor.
    m_promptEditor = new QPlainTextEdit(surface);
    m_promptEditor->setObjectName(QStringLiteral("promptEditor"));
    m_promptEditor->setFont(captionMonospace(font()));
    m_promptEditor->setMinimumHeight(280);
    m_promptEditor->document()->setDocumentMargin(10);
    connect(m_promptEditor, &QPlainTextEdit::textChanged, this, [this] {
        // Typing stores the text in the model, whose change signal calls refreshPromptEditor. That
        // finds the same text in the editor and leaves it alone, so the caret stays. A text coming
        // from the model is not written back.
        if (!m_writingBack)
            m_model.shell().promptText = m_promptEditor->toPlainText();
    });
    layout->addWidget(m_promptEditor);

    // The action row.
    m_actions = new NORVELLEAdaptiveButtonGroup(8, surface);
    m_actions->setObjectName(QStringLiteral("promptActions"));
    auto *copy = new QPushButton(QStringLiteral("复制"), m_actions);
    copy->setObjectName(QStringLiteral("copyButton"));
    auto *context = new QPushButton(QStringLiteral("装载上下文"), m_actions);
    context->setObjectName(QStringLiteral("contextButton"));
    m_generateToBox = new QPushButton(QStringLiteral("生成到提示词框"), m_actions);
    m_generateToBox->setObjectName(QStringLiteral("generateToPromptBoxButton"));
    m_generateToBox->setToolTip(
        QStringLiteral("把 AI 输出写回当前提示词草稿，不改正文。适合让 AI 先整理指令或审校文本。"));
    m_stop = new QPushButton(QStringLiteral("停止"), m_actions);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    // The buttons are children of the group already; this hands them to its own arrangement as
    // well.
    for (QPushButton *button : {copy, context, m_generateToBox, m_stop})
        m_actions->addButton(button);
    connect(copy, &QPushButton::clicked, this, [this] { m_model.aiReview().copyPromptText(); });
    connect(context, &QPushButton::clicked, this, [this] { m_model.aiReview().loadContextPackIntoPrompt(); });
    connect(m_generateToBox, &QPushButton::clicked, this, [this] { m_model.aiReview().generateToPromptBox(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_model.aiRuns().cancelActiveAIRequest(true); });
    layout->addWidget(m_actions);

    // The few-shot block.
    auto *fewShot = new SurfaceFrame(surface);
    fewShot->setObjectName(QStringLiteral("fewShotBlock"));
    fewShot->setSurface(NORVELLEDesignTokens::paper(), NORVELLEDesignTokens::fieldRadius,
                        NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *fewShotLayout = new QVBoxLayout(fewShot);
    fewShotLayout->setContentsMargins(10, 10, 10, 10);
    fewShotLayout->setSpacing(8);
    auto *fewShotHeader = new QHBoxLayout;
    fewShotHeader->addWidget(
        symbolLabel(QStringLiteral("rectangle.on.rectangle.angled"), ToneColor::primary, 14, fewShot));
    fewShotHeader->addWidget(toneLabel(QStringLiteral("few-shot 风格示例"), ToneColor::primary, 1, true, fewShot,
                                       QStringLiteral("fewShotTitle")));
    fewShotHeader->addStretch(1);
    // Created empty; refreshFewShotTexts fills it at the end of the constructor and on later
    // changes.
    m_fewShotStatus = toneLabel(QString(), ToneColor::secondary, -1, false, fewShot, QStringLiteral("fewShotStatus"));
    fewShotHeader->addWidget(m_fewShotStatus);
    fewShotLayout->addLayout(fewShotHeader);
    // The cards get a holder of their own, so a rebuild can empty this layout without touching the
    // header or the buttons around it.
    m_cardsHolder = new QWidget(fewShot);
    m_cardsLayout = new QVBoxLayout(m_cardsHolder);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(8);
    fewShotLayout->addWidget(m_cardsHolder);
    auto *fewShotButtons = new NORVELLEAdaptiveButtonGroup(8, fewShot);
    auto *add = new QPushButton(QStringLiteral("新增示例"), fewShotButtons);
    add->setObjectName(QStringLiteral("addExampleButton"));
    auto *save = new QPushButton(QStringLiteral("保存 few-shot"), fewShotButtons);
    save->setObjectName(QStringLiteral("saveExamplesButton"));
    auto *reload = new QPushButton(QStringLiteral("重载"), fewShotButtons);
    reload->setObjectName(QStringLiteral("reloadExamplesButton"));
    for (QPushButton *button : {add, save, reload})
        fewShotButtons->addButton(button);
    connect(add, &QPushButton::clicked, this, [this] { m_model.skills().addFewShotExample(); });
    connect(save, &QPushButton::clicked, this, [this] { m_model.skills().saveFewShotExamples(); });
    connect(reload, &QPushButton::clicked, this, [this] { m_model.skills().loadFewShotExamples(); });
    fewShotLayout->addWidget(fewShotButtons);
    m_previewInput = growingField(QStringLiteral("实时预览输入"), 2, 4, fewShot);
    m_previewInput->setObjectName(QStringLiteral("previewInput"));
    connect(m_previewInput, &QPlainTextEdit::textChanged, this, [this] {
        // Text put in by refreshFewShotTexts is already in the model. Without this return it would
        // be stored again and set off another preview refresh.
        if (m_writingBack)
            return;
        SkillsTopic &skills = m_model.skills();
        skills.fewShotPreviewInput = m_previewInput->toPlainText();
        skills.refreshFewShotPreview();
    });
    fewShotLayout->addWidget(m_previewInput);
    m_previewOutput = new QPlainTextEdit(fewShot);
    m_previewOutput->setObjectName(QStringLiteral("previewOutput"));
    m_previewOutput->setFont(captionMonospace(font()));
    m_previewOutput->setMinimumHeight(100);
    m_previewOutput->document()->setDocumentMargin(8);
    // The preview output can be edited too. An edit is only stored and, unlike one in the input,
    // does not start a preview refresh.
    connect(m_previewOutput, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_writingBack)
            m_model.skills().fewShotPreviewOutput = m_previewOutput->toPlainText();
    });
    fewShotLayout->addWidget(m_previewOutput);
    layout->addWidget(fewShot);

    // The main button.
    m_mainButton = new QPushButton(symbolIcon(QStringLiteral("sparkles")), QString(), surface);
    m_mainButton->setObjectName(QStringLiteral("generateProposalButton"));
    m_mainButton->setDefault(true);
    m_mainButton->setToolTip(QStringLiteral("根据当前指令和当前已打开文件生成提案；首次或配置变更时会先自动测试连接。"
                                            "结果先进提案差异，没有明确目标文件时不会自动创建新章。"));
    connect(m_mainButton, &QPushButton::clicked, this, [this] { m_model.aiReview().generateProposalFromPrompt(); });
    layout->addWidget(m_mainButton);

    // The signal carries the address of the property that changed. Comparing it keeps other shell
    // changes, such as a new status text, from touching the editor.
    connect(&m_model.shell(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.shell().promptText)
            refreshPromptEditor();
    });
    connect(&m_model.skills(), &Topic::changed, this, [this](const PublishedBase *property) {
        SkillsTopic &skills = m_model.skills();
        // Only a change of the example list can call for new cards; the three texts are refreshed
        // without going near them.
        if (property == &skills.fewShotExamples)
            rebuildFewShotCards();
        else if (property == &skills.fewShotStatus || property == &skills.fewShotPreviewInput ||
                 property == &skills.fewShotPreviewOutput)
            refreshFewShotTexts();
    });
    for (Topic *topic : std::initializer_list<Topic *>{&m_model.aiRuns(), &m_model.aiProvider()})
        connect(topic, &Topic::changed, this, [this] { refreshButtons(); });
    m_blockedRecheck = new QTimer(this);
    // The block reasons are asked for a given moment, so one may lapse without any topic reporting
    // a change. While a button is blocked, the state is therefore checked once a second.
    m_blockedRecheck->setInterval(1000);
    connect(m_blockedRecheck, &QTimer::timeout, this, &PromptDraftPanel::refreshButtons);

    refreshTemplateHighlight();
    refreshPromptEditor();
    rebuildFewShotCards();
    refreshFewShotTexts();
    refreshButtons();
    // Places the buttons for the first time, without waiting for a resize event of the grid.
    layOutTemplateGrid();
}

void PromptDraftPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the right panel shows the panel it starts with the chapter outline highlighted.
    if (!event->spontaneous()) {
        // Spontaneous show events come from the window system, for example when a minimised window
        // returns, and keep the user's choice. Only the highlight is reset here; no template is
        // loaded and the prompt text stays.
        m_selectedTemplate = PromptKind::chapterOneOutline;
        refreshTemplateHighlight();
    }
}

bool PromptDraftPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_templateGrid->parentWidget() && event->type() == QEvent::Resize)
        layOutTemplateGrid();
    // The resize is only observed, not consumed, so the grid still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void PromptDraftPanel::layOutTemplateGrid()
{
    const QWidget *grid = m_templateGrid->parentWidget();
    const int available = std::max(grid->width(), kColumnMinimum);
    // n columns need n * 130 + (n - 1) * 10 pixels, hence the extra spacing in the dividend. A
    // width of 550 gives 560 / 140 = 4 columns, and 549 gives 3. The clamp keeps at least one
    // column and no more than there are buttons.
    const int columns =
        std::clamp((available + kGridSpacing) / (kColumnMinimum + kGridSpacing), 1, int(m_templateButtons.size()));
    // Most steps of a resize leave the column count as it is, and then the layout need not be
    // touched.
    if (columns == m_templateColumns)
        return;
    m_templateColumns = columns;
    for (QPushButton *button : m_templateButtons)
        m_templateGrid->removeWidget(button);
    for (int i = 0; i < m_templateButtons.size(); ++i)
        m_templateGrid->addWidget(m_templateButtons.at(i), i / columns, i % columns);
}

void PromptDraftPanel::refreshTemplateHighlight()
{
    const QList<PromptKind> kinds = promptKindsInPanelOrder();
    for (int i = 0; i < m_templateButtons.size(); ++i) {
        QPushButton *button = m_templateButtons.at(i);
        // Compares by position, so exactly the button of the selected kind is marked, and the
        // other buttons are set back to the secondary colour in the same pass.
        const bool selected = kinds.at(i) == m_selectedTemplate;
        button->setProperty("selected", selected);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, toneColor(selected ? ToneColor::accent : ToneColor::secondary));
        button->setPalette(palette);
    }
}

void PromptDraftPanel::refreshPromptEditor()
{
    // setPlainText emits textChanged before it returns, so the flag has to be set around the call
    // for the handler to see it.
    m_writingBack = true;
    showText(m_promptEditor, m_model.shell().promptText());
    m_writingBack = false;
}

// Decides from the current run and provider state which buttons can be used, and turns the
// one-second recheck on or off to match. It is called by topic changes as well as by that timer.
void PromptDraftPanel::refreshButtons()
{
    AIRunsTopic &runs = m_model.aiRuns();
    AIProviderTopic &provider = m_model.aiProvider();
    // Both purposes are judged at the same moment, so they cannot disagree merely because time
    // passed between the two questions.
    const QDateTime now = Clock::now();
    const bool toBoxFree = runs.aiRequestBlockReason(AIModelRuntimePurpose::defaultGeneration, now).isEmpty();
    const bool proposalFree = runs.aiRequestBlockReason(AIModelRuntimePurpose::quickProposal, now).isEmpty();
    m_generateToBox->setEnabled(toBoxFree);
    m_stop->setEnabled(runs.hasCancellableAIRequest());
    m_mainButton->setEnabled(proposalFree);
    if (toBoxFree && proposalFree)
        m_blockedRecheck->stop();
    else if (!m_blockedRecheck->isActive())
        m_blockedRecheck->start();
    // The label announces a connection test only if online AI is on, a usable key is present and
    // the connection is not yet confirmed. In all other cases the plain label is shown.
    const bool testsFirst =
        provider.onlineAIEnabled() && provider.hasUsableAPIKey() && !provider.isAIConnectionConfirmed();
    m_mainButton->setText(testsFirst ? QStringLiteral("测试并生成提案") : QStringLiteral("生成提案到审阅"));
}

// Replaces all the cards when examples were added, removed or reordered. The sequence of ids
// decides this, not the texts, so writing in a card does not destroy the field that has the focus.
void PromptDraftPanel::rebuildFewShotCards()
{
    const QList<FewShotExample> &examples = m_model.skills().fewShotExamples();
    QList<QString> ids;
    for (const FewShotExample &example : examples)
        ids.append(example.id);
    // Typing in a card changes the list too; the cards stay as they are then.
    if (ids == m_cardIDs)
        return;
    m_cardIDs = ids;
    // The old cards go later: this may run inside a click on one of them.
    while (QLayoutItem *item = m_cardsLayout->takeAt(0)) {
        if (QWidget *card = item->widget()) {
            // Hiding and unparenting takes the card off the panel at once, while deleteLater frees
            // it after control is back in the event loop.
            card->hide();
            card->setParent(nullptr);
            card->deleteLater();
        }
        // takeAt passes ownership of the layout item to the caller. The item does not own the
        // widget, which is why the two are released separately.
        delete item;
    }
    for (const FewShotExample &example : examples) {
        // The handlers keep this copy of the id and look the example up when they run. A position
        // or reference could point to another example after the list has changed.
        const QString id = example.id;
        auto *card = new SurfaceFrame(m_cardsHolder);
        card->setObjectName(QStringLiteral("fewShotCard"));
        card->setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                         NORVELLEDesignTokens::hairline(), 1, std::nullopt);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(6);
        // The three fields are filled before their signals are connected, so building a card does
        // not write to the model.
        auto *name = new QLineEdit(example.name, card);
        name->setObjectName(QStringLiteral("exampleName"));
        name->setPlaceholderText(QStringLiteral("示例名称"));
        QPlainTextEdit *input = growingField(QStringLiteral("输入示例"), 2, 4, card);
        input->setObjectName(QStringLiteral("exampleInput"));
        input->setPlainText(example.input);
        QPlainTextEdit *output = growingField(QStringLiteral("输出示例"), 2, 4, card);
        output->setObjectName(QStringLiteral("exampleOutput"));
        output->setPlainText(example.output);
        auto *remove = new QPushButton(symbolIcon(QStringLiteral("trash")), QStringLiteral("删除"), card);
        remove->setObjectName(QStringLiteral("deleteExampleButton"));
        remove->setProperty("role", QStringLiteral("destructive"));
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(remove);
        layout->addWidget(name);
        layout->addWidget(input);
        layout->addWidget(output);
        layout->addLayout(row);
        m_cardsLayout->addWidget(card);

        // Applies one change to the example with this card's id. If the example is gone from the
        // list, nothing matches and nothing is changed.
        const auto edit = [this, id](auto change) {
            m_model.skills().fewShotExamples.modify([&](QList<FewShotExample> &list) {
                for (FewShotExample &e : list) {
                    if (e.id == id)
                        change(e);
                }
            });
        };
        // textEdited fires for user input only, not for setText. The card is the context object,
        // so the connection ends together with the card.
        connect(name, &QLineEdit::textEdited, card,
                [edit](const QString &text) { edit([&](FewShotExample &e) { e.name = text; }); });
        // QPlainTextEdit has no signal for user edits alone, so textChanged is used, and the text
        // is read from the field because the signal does not carry it.
        connect(input, &QPlainTextEdit::textChanged, card, [edit, input] {
            const QString text = input->toPlainText();
            edit([&](FewShotExample &e) { e.input = text; });
        });
        connect(output, &QPlainTextEdit::textChanged, card, [edit, output] {
            const QString text = output->toPlainText();
            edit([&](FewShotExample &e) { e.output = text; });
        });
        connect(remove, &QPushButton::clicked, this, [this, id] {
            m_model.skills().fewShotExamples.modify([&](QList<FewShotExample> &list) {
                // The list now lacks this id, so the resulting change leads to a full rebuild of
                // the cards, possibly while this click is still being handled.
                list.removeIf([&](const FewShotExample &e) { return e.id == id; });
            });
            // The preview is refreshed after the removal, so it is worked out from the examples
            // that remain.
            m_model.skills().refreshFewShotPreview();
        });
    }
}

void PromptDraftPanel::refreshFewShotTexts()
{
    SkillsTopic &skills = m_model.skills();
    m_fewShotStatus->setText(skills.fewShotStatus());
    // One flag covers both fields, as each of their handlers tests it. The status above is a label
    // and sends nothing back, so it can be set outside the guarded part.
    m_writingBack = true;
    showText(m_previewInput, skills.fewShotPreviewInput());
    showText(m_previewOutput, skills.fewShotPreviewOutput());
    m_writingBack = false;
}
