/*
 * Builds the page in code, then keeps it in step with two topics: the AI provider topic, which
 * holds the settings, and the AI runs topic, which tells whether a request may go out. The
 * writer's edits leave a widget through a user-only signal (clicked, textEdited, activated) and go
 * into the provider topic. A change in either topic comes back through `onChanged` to `refresh`,
 * which rewrites the widgets. The setters used there don't raise those user-only signals, so the
 * circle ends. The widgets must exist before the first `refresh`, since it uses the member
 * pointers unchecked.
 */
#include "ai/provider/views/SettingsAIConfigPanel.h"

#include <chrono>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "vault/PreferencesTopic.h"

namespace {

// While a lane cools down nothing announces the moment it may send again,
// so a blocked test button looks again after this long.
constexpr auto kBlockedRecheckInterval = std::chrono::seconds(1);

// A fixed heading over a field or in a card. Its text is final once built, so no member keeps it
// and it gets no object name, unlike the captions.
QLabel *labelStyle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    styleText(label, ToneColor::secondary, 0, true);
    return label;
}

// A wrapped caption keeps what it measured: a layout pass asks each one
// for its height several times, and the page is built anew on every show.
QLabel *captionLabel(const QString &text, ToneColor tone, int step, QWidget *parent, const QString &name)
{
    auto *label = new WrappedLabel(text, parent);
    label->setObjectName(name);
    styleText(label, tone, step, false);
    return label;
}

SurfaceFrame *insetCard(QWidget *parent, const QString &name)
{
    auto *card = new SurfaceFrame(parent);
    card->setObjectName(name);
    card->setSurface(NORVELLEDesignTokens::canvas(), NORVELLEDesignTokens::sectionRadius,
                     NORVELLEDesignTokens::hairline(), 1, 10);
    return card;
}

// A key field: hidden, never learnt by the input method, Return does nothing.
QLineEdit *secureField(const QString &placeholder, QWidget *parent, const QString &name)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    field->setPlaceholderText(placeholder);
    return field;
}

// What an icon label needs to show a state. The connection state and the key source are both
// turned into this pair, so `setSymbol` can draw either.
struct StateLook {
    QString symbol;
    ToneColor tone;
};

// Gives the status icon its symbol and the header badge its tone, so the two agree. `testing` and
// `needsConfiguration` are both orange and differ only by symbol. The switch has no default, which
// lets a compiler that checks enum switches point out a newly added state.
StateLook stateLook(AIConnectionTestState state)
{
    switch (state) {
    case AIConnectionTestState::disabled:
        return {QStringLiteral("power.circle"), ToneColor::secondary};
    case AIConnectionTestState::notTested:
        return {QStringLiteral("questionmark.circle"), ToneColor::secondary};
    case AIConnectionTestState::testing:
        return {QStringLiteral("hourglass.circle"), ToneColor::orange};
    case AIConnectionTestState::needsConfiguration:
        return {QStringLiteral("key.slash"), ToneColor::orange};
    case AIConnectionTestState::succeeded:
        return {QStringLiteral("checkmark.circle.fill"), ToneColor::green};
    case AIConnectionTestState::failed:
        return {QStringLiteral("xmark.octagon.fill"), ToneColor::red};
    }
    // Reached only by a value outside the listed states, which then looks like `notTested`.
    return {QStringLiteral("questionmark.circle"), ToneColor::secondary};
}

// Green is kept for a key that comes from the keyring. A newly typed one is orange, and having
// none is shown in the quiet secondary tone, not as an error.
StateLook keySourceLook(AIKeySource source)
{
    switch (source) {
    case AIKeySource::keychain:
        return {QStringLiteral("checkmark.seal.fill"), ToneColor::green};
    case AIKeySource::newInput:
        return {QStringLiteral("key.fill"), ToneColor::orange};
    case AIKeySource::none:
        return {QStringLiteral("key.slash"), ToneColor::secondary};
    }
    return {QStringLiteral("key.slash"), ToneColor::secondary};
}

// The same three sources in words; a value outside them gives an empty line.
QString keySourceLine(AIKeySource source)
{
    switch (source) {
    case AIKeySource::keychain:
        return QStringLiteral("当前鉴权来源：Norvelle 钥匙串");
    case AIKeySource::newInput:
        return QStringLiteral("当前鉴权来源：新输入（本轮优先使用，并尝试保存）");
    case AIKeySource::none:
        return QStringLiteral("当前鉴权来源：未找到 API Key");
    }
    return QString();
}

// `refresh` asks for this text each time, so it follows the topic's provider even when the choice
// wasn't made in the picker.
QString webSearchExplanation(WebSearchProvider provider)
{
    switch (provider) {
    case WebSearchProvider::automatic:
        return QStringLiteral("优先使用 Brave Search；未配置 Brave Key 时回退到 OpenAI web_search。");
    case WebSearchProvider::brave:
        return QStringLiteral("独立搜索 API，只需要 Brave Search API Key，不要求 AI Key。");
    case WebSearchProvider::openAI:
        return QStringLiteral("使用当前 OpenAI-compatible API 的 web_search 工具，需要先测试 AI 连接。");
    }
    return QString();
}

// Draws a look on a label that is used again at each refresh. Symbol and tone are also left on it
// as dynamic properties, so they can be read back whether or not an icon was found.
void setSymbol(QLabel *label, const StateLook &look)
{
    label->setProperty("symbol", look.symbol);
    label->setProperty("tone", int(look.tone));
    label->setToolTip(look.symbol);
    const QIcon icon = symbolIcon(look.symbol);
    // A QLabel holds either a pixmap or a text, and setting one drops the other, so the label can
    // go from icon to dot and back without being cleared. The dot has the same shape for every
    // state, so its palette colour carries the difference.
    if (!icon.isNull()) {
        label->setPixmap(icon.pixmap(14, 14));
    } else {
        label->setText(QStringLiteral("●"));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, toneColor(look.tone));
        label->setPalette(palette);
    }
}

// Sets a field's text without announcing it as an edit (the page follows the topic).
void showText(QLineEdit *field, const QString &text)
{
    // `QLineEdit::setText` moves the cursor to the end and drops the selection and undo history,
    // even for an equal text. When the writer types in the middle of the URL, the topic's change
    // comes back here with the text the field already shows; skipping it leaves the cursor where
    // it was.
    if (field->text() != text)
        field->setText(text);
}

} // namespace

// Widgets first, then the topic connections, then the first `refresh`. The model is kept by
// reference and must outlive the page.
SettingsAIConfigPanel::SettingsAIConfigPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_app(model)
{
    setObjectName(QStringLiteral("settingsAIConfigPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(buildHeader());

    // A reference to the topic itself. Handlers that capture it by reference therefore stay valid
    // after this constructor returns, as long as the topic lives; having `this` as context ends
    // the connections with the page.
    AIProviderTopic &ai = m_app.aiProvider();
    auto *switchRow = new QWidget(this);
    auto *switchLayout = new QHBoxLayout(switchRow);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    m_online = new QCheckBox(switchRow);
    m_online->setObjectName(QStringLiteral("onlineAISwitch"));
    switchLayout->addWidget(m_online, 0, Qt::AlignTop);
    auto *switchTexts = new QVBoxLayout;
    switchTexts->setSpacing(2);
    auto *switchTitle = new QLabel(QStringLiteral("启用在线 AI"), switchRow);
    styleText(switchTitle, ToneColor::primary, 2, true);
    switchTexts->addWidget(switchTitle);
    m_onlineDescription =
        captionLabel(QString(), ToneColor::secondary, 0, switchRow, QStringLiteral("onlineDescription"));
    switchTexts->addWidget(m_onlineDescription);
    switchLayout->addLayout(switchTexts, 1);
    layout->addWidget(switchRow);
    // Only the writer's click saves: showing the page never does.
    connect(m_online, &QCheckBox::clicked, this, [this, &ai](bool on) {
        // The value goes in before the two calls, so both the save and the status refresh run with
        // the new setting.
        ai.onlineAIEnabled = on;
        m_app.preferences().savePreferences();
        ai.refreshAIConfigStatus();
    });

    layout->addWidget(buildConfiguration());
    layout->addStretch(1);

    // Both topics lead to the same redraw: the provider supplies the settings and test state, the
    // runs topic the busy bar and the reason a test is blocked.
    connect(&ai, &Topic::changed, this, &SettingsAIConfigPanel::onChanged);
    connect(&m_app.aiRuns(), &Topic::changed, this, &SettingsAIConfigPanel::onChanged);
    // Fires once per start. `refresh` starts it again only while a block reason remains, so the
    // polling ends by itself when the lane is free.
    m_blockedRecheck = new QTimer(this);
    m_blockedRecheck->setSingleShot(true);
    m_blockedRecheck->setInterval(kBlockedRecheckInterval);
    connect(m_blockedRecheck, &QTimer::timeout, this, &SettingsAIConfigPanel::refresh);
    // Fills the captions, badge and icons, which were built empty, and starts the recheck if a
    // test is already blocked.
    refresh();
}

// Builds the title row and the page description. The busy bar and the badge are left without
// content, as both depend on the topics and are set in `refresh`.
QWidget *SettingsAIConfigPanel::buildHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(symbolLabel(QStringLiteral("sparkles"), ToneColor::accent, 22, header));
    auto *title = new QLabel(QStringLiteral("AI 服务"), header);
    styleText(title, ToneColor::primary, 4, true);
    // Copied after `styleText`, so only the weight changes and the rest of the title's font stays
    // as styled.
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title);
    m_busy = new QProgressBar(header);
    m_busy->setObjectName(QStringLiteral("runtimeBusy"));
    // An empty range (0 to 0) turns a QProgressBar into a moving busy indicator without a
    // percentage; `refresh` only shows or hides it.
    m_busy->setRange(0, 0);
    m_busy->setFixedSize(40, 8);
    m_busy->setTextVisible(false);
    row->addWidget(m_busy);
    row->addStretch(1);
    m_badge = new QLabel(header);
    m_badge->setObjectName(QStringLiteral("connectionBadge"));
    row->addWidget(m_badge);
    layout->addLayout(row);
    layout->addWidget(captionLabel(QStringLiteral("在线 AI 连接、模型和输出限制。未连接时 Norvelle 不会伪装成 AI "
                                                  "回答；本地写作、章节管理和资料整理照常可用。"),
                                   ToneColor::secondary, 0, header, QStringLiteral("pageDescription")));
    return header;
}

// Builds everything below the online switch, in the order shown on the page, and connects each
// field to the topic on the way. Values are not filled in here; that is left to `refresh`, so
// there is one place that reads them.
QWidget *SettingsAIConfigPanel::buildConfiguration()
{
    AIProviderTopic &ai = m_app.aiProvider();
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *urlBox = new QVBoxLayout;
    urlBox->setSpacing(5);
    urlBox->addWidget(labelStyle(QStringLiteral("OpenAI-compatible Base URL"), section));
    m_baseURL = new QLineEdit(section);
    m_baseURL->setObjectName(QStringLiteral("baseURLField"));
    m_baseURL->setPlaceholderText(QStringLiteral("例如 https://api.openai.com/v1"));
    urlBox->addWidget(m_baseURL);
    layout->addLayout(urlBox);

    // `field` is a reference to the member pointer, so the call sets `m_model` or `m_outputLimit`
    // as a side effect. The cell is returned so that `layoutModelCells` can move heading and field
    // as one piece.
    auto makeCell = [section](const QString &title, QLineEdit *&field, const QString &placeholder,
                              const QString &name) {
        auto *cell = new QWidget(section);
        auto *cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(5);
        cellLayout->addWidget(labelStyle(title, cell));
        field = new QLineEdit(cell);
        field->setObjectName(name);
        field->setPlaceholderText(placeholder);
        cellLayout->addWidget(field);
        return cell;
    };
    m_modelCell =
        makeCell(QStringLiteral("模型名"), m_model, QStringLiteral("如 gpt-5.2"), QStringLiteral("modelField"));
    m_limitCell = makeCell(QStringLiteral("输出上限 tokens"), m_outputLimit, QStringLiteral("4000"),
                           QStringLiteral("outputLimitField"));
    m_modelGrid = new QGridLayout;
    m_modelGrid->setHorizontalSpacing(10);
    m_modelGrid->setVerticalSpacing(10);
    layout->addLayout(m_modelGrid);
    // Puts the cells into the grid for the first time. The width is usually not final while the
    // page is being built; `resizeEvent` arranges them again once it is.
    layoutModelCells(width());

    // Each keystroke goes into the selected profile; Return saves everything.
    connect(m_baseURL, &QLineEdit::textEdited, this, [&ai](const QString &text) {
        // The text must be in the topic before the commit that takes it into the profile.
        // `textEdited` is used because `textChanged` would also fire for `showText`, and then each
        // redraw that alters the field would commit again.
        ai.baseURL = text;
        ai.commitAIProfileEdits();
    });
    connect(m_model, &QLineEdit::textEdited, this, [&ai](const QString &text) {
        ai.modelName = text;
        ai.commitAIProfileEdits();
    });
    connect(m_outputLimit, &QLineEdit::textEdited, this, [&ai](const QString &text) {
        ai.maxOutputTokens = text;
        ai.commitAIProfileEdits();
    });
    // The list copies the pointers, so this has to come after all three fields are created.
    for (QLineEdit *field : {m_baseURL, m_model, m_outputLimit})
        connect(field, &QLineEdit::returnPressed, this, [&ai] { ai.saveAIConfiguration(true); });

    auto *keyBox = new QVBoxLayout;
    keyBox->setSpacing(5);
    keyBox->addWidget(labelStyle(QStringLiteral("API Key"), section));
    m_apiKey = secureField(QStringLiteral("API Key，只保存在本机钥匙串"), section, QStringLiteral("apiKeyField"));
    keyBox->addWidget(m_apiKey);
    layout->addLayout(keyBox);
    // The key reaches the keyring only through a save or a connection test.
    connect(m_apiKey, &QLineEdit::textEdited, this, [&ai](const QString &text) { ai.apiKey = text; });

    SurfaceFrame *keyCard = insetCard(section, QStringLiteral("keySourceCard"));
    auto *keyCardLayout = new QVBoxLayout(keyCard);
    keyCardLayout->setContentsMargins(0, 0, 0, 0);
    keyCardLayout->setSpacing(7);
    auto *keyRow = new QHBoxLayout;
    keyRow->setSpacing(8);
    m_keySourceIcon = new QLabel(keyCard);
    m_keySourceIcon->setObjectName(QStringLiteral("keySourceIcon"));
    // The pixmap is 14 wide and fits into 18. The fixed width keeps the texts beside it at the
    // same left edge whichever symbol, or the dot, is shown.
    m_keySourceIcon->setFixedWidth(18);
    keyRow->addWidget(m_keySourceIcon, 0, Qt::AlignTop);
    auto *keyTexts = new QVBoxLayout;
    keyTexts->setSpacing(2);
    m_keyHint = captionLabel(QString(), ToneColor::primary, 0, keyCard, QStringLiteral("keyHint"));
    keyTexts->addWidget(m_keyHint);
    keyTexts->addWidget(
        captionLabel(QStringLiteral("API Key 保存在系统钥匙串（桌面密钥环），不写入普通设置文件、迁移包或项目 vault。"),
                     ToneColor::secondary, -1, keyCard, QStringLiteral("keyNote")));
    keyRow->addLayout(keyTexts, 1);
    keyCardLayout->addLayout(keyRow);
    m_keySourceLine = captionLabel(QString(), ToneColor::secondary, -1, keyCard, QStringLiteral("keySourceLine"));
    keyCardLayout->addWidget(m_keySourceLine);
    layout->addWidget(keyCard);

    // Shows the same connection state as the header badge, here with a symbol, a state line and a
    // headline.
    SurfaceFrame *statusCard = insetCard(section, QStringLiteral("connectionStatusCard"));
    auto *statusRow = new QHBoxLayout(statusCard);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(10);
    m_statusIcon = new QLabel(statusCard);
    m_statusIcon->setObjectName(QStringLiteral("connectionStatusIcon"));
    m_statusIcon->setFixedWidth(18);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    auto *statusTexts = new QVBoxLayout;
    statusTexts->setSpacing(3);
    m_stateLine = captionLabel(QString(), ToneColor::primary, 0, statusCard, QStringLiteral("connectionStateLine"));
    statusTexts->addWidget(m_stateLine);
    m_headline = captionLabel(QString(), ToneColor::secondary, -1, statusCard, QStringLiteral("connectionHeadline"));
    statusTexts->addWidget(m_headline);
    statusRow->addLayout(statusTexts, 1);
    layout->addWidget(statusCard);

    m_buttons = new NORVELLEAdaptiveButtonGroup(8, section);
    m_save =
        new QPushButton(symbolIcon(QStringLiteral("square.and.arrow.down")), QStringLiteral("保存配置"), m_buttons);
    m_save->setObjectName(QStringLiteral("saveConfiguration"));
    m_test = new QPushButton(symbolIcon(QStringLiteral("network")), QStringLiteral("测试连接"), m_buttons);
    m_test->setObjectName(QStringLiteral("testConnection"));
    m_clearKey = new QPushButton(symbolIcon(QStringLiteral("trash")), QStringLiteral("清除已保存 API Key"), m_buttons);
    m_clearKey->setObjectName(QStringLiteral("clearSavedKey"));
    // Push buttons in a QDialog are auto-default, so Return in a field could press one of them,
    // even the one that clears the key. Switched off, Return is left to the fields' own handlers.
    for (QPushButton *button : {m_save, m_test, m_clearKey}) {
        button->setAutoDefault(false);
        m_buttons->addButton(button);
    }
    layout->addWidget(m_buttons);
    // The configuration is saved first, then the preferences; Return in a field runs the first
    // call alone.
    connect(m_save, &QPushButton::clicked, this, [this, &ai] {
        ai.saveAIConfiguration(true);
        m_app.preferences().savePreferences();
    });
    // No check here: `refresh` disables the button while a request is blocked or a test is
    // running.
    connect(m_test, &QPushButton::clicked, this, [&ai] { ai.testAIConnection(); });
    connect(m_clearKey, &QPushButton::clicked, this, [&ai] { ai.clearSavedAPIKey(); });

    // Hidden by `refresh` as long as there is no result, so no empty card stands on the page.
    m_resultCard = insetCard(section, QStringLiteral("testResultCard"));
    auto *resultLayout = new QVBoxLayout(m_resultCard);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    m_result = captionLabel(QString(), ToneColor::secondary, 0, m_resultCard, QStringLiteral("testResult"));
    // Lets the writer mark and copy the result, an error text for instance.
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultLayout->addWidget(m_result);
    layout->addWidget(m_resultCard);

    auto *divider = new QFrame(section);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    layout->addWidget(buildWebSearchCard());
    return section;
}

// The card starts as a child of the page; adding it to the section's layout in
// `buildConfiguration` makes the section its parent.
QWidget *SettingsAIConfigPanel::buildWebSearchCard()
{
    AIProviderTopic &ai = m_app.aiProvider();
    SurfaceFrame *card = insetCard(this, QStringLiteral("webSearchCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *title = new QHBoxLayout;
    title->addWidget(symbolLabel(QStringLiteral("magnifyingglass"), ToneColor::secondary, 14, card));
    title->addWidget(labelStyle(QStringLiteral("联网检索服务（可选）"), card), 1);
    layout->addLayout(title);
    m_webSearch = new QComboBox(card);
    m_webSearch->setObjectName(QStringLiteral("webSearchPicker"));
    m_webSearch->setToolTip(QStringLiteral("联网检索服务"));
    m_webSearch->setAccessibleName(QStringLiteral("联网检索服务"));
    // Each entry carries its enum value as item data, and both the handler and `refresh` go by
    // that, so the order of entries may change freely. The first entry added becomes current by
    // itself, but that doesn't raise `activated`, so filling the list leaves the topic's provider
    // alone.
    for (WebSearchProvider provider : allCases<WebSearchProvider>())
        m_webSearch->addItem(rawValue(provider), int(provider));
    layout->addWidget(m_webSearch);
    m_webSearchExplanation =
        captionLabel(QString(), ToneColor::secondary, -1, card, QStringLiteral("webSearchExplanation"));
    layout->addWidget(m_webSearchExplanation);
    m_braveKey = secureField(QStringLiteral("Brave Search API Key，可选，只保存在本机钥匙串"), card,
                             QStringLiteral("braveKeyField"));
    layout->addWidget(m_braveKey);
    m_webSearchStatus = captionLabel(QString(), ToneColor::secondary, 0, card, QStringLiteral("webSearchStatus"));
    layout->addWidget(m_webSearchStatus);
    // Only the writer's choice writes the status line; the choice is stored by the next save.
    connect(m_webSearch, &QComboBox::activated, this, [this, &ai](int index) {
        // The provider is set before the status line is asked for, so the line is made with the
        // new choice in place.
        ai.webSearchProvider = WebSearchProvider(m_webSearch->itemData(index).toInt());
        ai.webSearchConfigStatus = ai.webSearchStatusLine();
    });
    connect(m_braveKey, &QLineEdit::textEdited, this, [&ai](const QString &text) { ai.braveSearchAPIKey = text; });
    return card;
}

// Which property changed doesn't matter: any change redraws the whole page, so a new derived line
// needs no entry here.
void SettingsAIConfigPanel::onChanged(const PublishedBase *)
{
    refresh();
}

// Reads both topics and writes only to widgets, so it can run at any time and as often as needed
// once the page is built. A new widget that shows topic data gets its line here.
void SettingsAIConfigPanel::refresh()
{
    const AIProviderTopic &ai = m_app.aiProvider();
    const AIRunsTopic &runs = m_app.aiRuns();
    const AIConnectionTestState state = ai.aiConnectionTestState();
    const StateLook look = stateLook(state);

    m_busy->setVisible(runs.isAIRuntimeBusy());
    m_busy->setToolTip(runs.aiRuntimeStatusLine());
    m_badge->setText(ai.aiConnectionShortLabel());
    styleText(m_badge, look.tone, 0, true);

    // `setChecked` raises `toggled` but not `clicked`, so following the topic doesn't run the
    // handler that saves.
    m_online->setChecked(ai.onlineAIEnabled());
    m_onlineDescription->setText(ai.onlineAIEnabled()
                                     ? QStringLiteral("AI 对话会在通过连接测试后调用云端模型。")
                                     : QStringLiteral("当前只使用本地写作流程，不读取 Keychain，也不发起 AI 请求。"));
    showText(m_baseURL, ai.baseURL());
    showText(m_model, ai.modelName());
    showText(m_outputLimit, ai.maxOutputTokens());
    showText(m_apiKey, ai.apiKey());
    showText(m_braveKey, ai.braveSearchAPIKey());

    const AIKeySource source = ai.apiKeySource();
    setSymbol(m_keySourceIcon, keySourceLook(source));
    m_keyHint->setText(ai.apiKeyFieldHint());
    m_keySourceLine->setText(keySourceLine(source));

    // Uses the same `look` as the badge above, so icon and badge can't show different states.
    setSymbol(m_statusIcon, look);
    m_stateLine->setText(ai.aiConnectionStateLine());
    m_headline->setText(ai.aiConnectionHeadline());

    // An empty reason means a test may be sent now. The time is passed in because the answer can
    // change by the clock alone, with no topic announcing it.
    const QString blocked = runs.aiRequestBlockReason(AIModelRuntimePurpose::defaultGeneration, Clock::now());
    // A running test disables the button even without a block reason; its tooltip is then empty.
    m_test->setEnabled(blocked.isEmpty() && !ai.isTestingAIConnection());
    m_test->setToolTip(blocked);
    // `start` on a running timer begins the wait anew. Without the `isActive` check, changes
    // arriving every half second would keep pushing the one-second recheck away. When it does
    // fire, a single-shot timer is no longer active, so a block that still holds starts it again.
    if (!blocked.isEmpty() && !m_blockedRecheck->isActive())
        m_blockedRecheck->start();
    // Offered only while the key in use comes from the keyring; with a newly typed key or none the
    // button is hidden.
    m_clearKey->setVisible(source == AIKeySource::keychain);

    m_resultCard->setVisible(!ai.connectionTestResult().isEmpty());
    m_result->setText(ai.connectionTestResult());

    // `findData` gives -1 for a provider the picker doesn't list, and the selection then stays as
    // it is. `setCurrentIndex` doesn't raise `activated`, so nothing is written back.
    const int index = m_webSearch->findData(int(ai.webSearchProvider()));
    if (index >= 0 && m_webSearch->currentIndex() != index)
        m_webSearch->setCurrentIndex(index);
    m_webSearchExplanation->setText(webSearchExplanation(ai.webSearchProvider()));
    m_webSearchStatus->setText(ai.webSearchStatusLine());
}

// The only trigger for changing the columns after the build.
void SettingsAIConfigPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutModelCells(event->size().width());
}

// The 10 is the grid's horizontal spacing, so the limit is 2 * 180 + 10 = 370: at 370 the cells
// stand side by side, at 369 the output limit goes below the model name.
void SettingsAIConfigPanel::layoutModelCells(int width)
{
    // Two columns of at least 180 when they fit, else one above the other.
    const bool twoColumns = width >= 2 * 180 + 10;
    // Taking a widget out of the grid neither deletes nor hides it, and does nothing on the first
    // call, when the cells aren't in it yet.
    m_modelGrid->removeWidget(m_modelCell);
    m_modelGrid->removeWidget(m_limitCell);
    m_modelGrid->addWidget(m_modelCell, 0, 0);
    m_modelGrid->addWidget(m_limitCell, twoColumns ? 0 : 1, twoColumns ? 1 : 0);
    m_modelGrid->setColumnStretch(0, 1);
    // The grid remembers stretch factors between calls, so the second column must be set back to 0
    // when stacked; otherwise the empty column would keep taking half the width.
    m_modelGrid->setColumnStretch(1, twoColumns ? 1 : 0);
}
