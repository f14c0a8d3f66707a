/*
 * Holds two cards that work on the same skills topic without calling each other. The first edits
 * the names and files for a new rule pack, and has buttons to create the pack, open its folder and
 * have it reviewed by AI. The second shows the review result and whether the AI runtime is busy.
 * Buttons call the topic, and each card redraws the part bound to whichever property the topic
 * then reports as changed. Both constructors finish by running their refresh methods once, since
 * the signals only cover later changes.
 */
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "skills/SkillsTopic.h"
#include "skills/views/SkillPanelCards.h"

// The callback given to m_cooldown runs refreshButtons(), which uses m_openFolder and m_review. It
// must therefore not be run before the constructor body has created those two buttons.
RulePackTemplateCard::RulePackTemplateCard(AppModel &model, const skillpanel::DelayedCall &delayedCall, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
    , m_cooldown(model, AIModelRuntimePurpose::skillScaffoldReview, delayedCall, this, [this] { refreshButtons(); })
{
    setObjectName(QStringLiteral("rulePackTemplateCard"));
    SkillsTopic &skills = m_model.skills();
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    m_status = skillpanel::addStatusHeader(column, this, QStringLiteral("高级：自定义规则包模板"), QStringLiteral("hammer"),
                                           QStringLiteral("rulePackTemplateHeader"), QStringLiteral("skillScaffoldStatus"));

    // The placeholder is each field's only label; every keystroke writes its property.
    const std::initializer_list<std::pair<const char16_t *, Published<QString> SkillsTopic::*>> fields{
        {u"规则包名称，如 my-new-novel", &SkillsTopic::newSkillName},
        {u"一句话说明：它适合什么时候用", &SkillsTopic::newSkillDescription},
        {u"主纲要文件名", &SkillsTopic::newSkillOutlineFileName},
        {u"主文件名", &SkillsTopic::newSkillMainFileName},
        {u"工作流文件名", &SkillsTopic::newSkillWorkflowFileName},
        {u"提示词库文件名", &SkillsTopic::newSkillPromptsFileName},
        {u"检查清单文件名", &SkillsTopic::newSkillChecklistFileName},
        {u"参考资料文件名", &SkillsTopic::newSkillReferencesFileName},
    };
    // Each entry pairs a placeholder with a pointer to a topic member, so one loop builds and
    // binds all the fields. A further text property needs only another entry in the table.
    for (const auto &[placeholder, member] : fields) {
        auto *field = new QLineEdit(this);
        field->setPlaceholderText(QString::fromUtf16(placeholder));
        field->setAccessibleName(field->placeholderText());
        field->setClearButtonEnabled(false);
        // textEdited is emitted for the user's input but not for setText(), so refreshFields() can
        // fill a field without writing back to the topic. The capture "member = member" makes a
        // plain copy of the structured binding, which not every C++ standard lets a lambda capture
        // directly.
        connect(field, &QLineEdit::textEdited, this,
                [this, member = member](const QString &text) { (m_model.skills().*member) = text; });
        column->addWidget(field);
        // Keeps the address of the property itself. It is the same address that the changed signal
        // carries, which lets the handler below find out whether a field is concerned.
        m_fields.append({field, &(skills.*member)});
    }
    column->addWidget(skillpanel::caption(QStringLiteral("这里给需要自定义规则结构的人准备。当前勾选的通用模块会一起写进新的规则"
                                                         "包模板，生成后仍可继续手动调整。"),
                                          this, QStringLiteral("rulePackTemplateNote")));

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, this);
    buttons->setObjectName(QStringLiteral("rulePackTemplateButtons"));
    QPushButton *load = skillpanel::button(QStringLiteral("加载系统初始模块"), QStringLiteral("square.grid.2x2"), buttons,
                                           QStringLiteral("loadInitialModules"));
    connect(load, &QPushButton::clicked, this, [this] { m_model.skills().loadSystemInitialModules(); });
    QPushButton *generate = skillpanel::button(QStringLiteral("生成规则包模板"), QStringLiteral("doc.badge.plus"), buttons,
                                               QStringLiteral("createScaffold"));
    generate->setDefault(false);
    // The main action is marked by this property and bold type, not by being the dialog's default
    // button.
    generate->setProperty("prominent", true);
    QFont bold = generate->font();
    bold.setBold(true);
    generate->setFont(bold);
    connect(generate, &QPushButton::clicked, this, [this] { m_model.skills().createSkillScaffold(); });
    m_openFolder = skillpanel::button(QStringLiteral("打开模板目录"), QStringLiteral("folder"), buttons,
                                      QStringLiteral("openScaffoldFolder"));
    connect(m_openFolder, &QPushButton::clicked, this, [this] { m_model.skills().openGeneratedSkillDirectory(); });
    m_review = skillpanel::button(QStringLiteral("AI 检查新模板"), QStringLiteral("sparkles"), buttons,
                                  QStringLiteral("reviewScaffold"));
    connect(m_review, &QPushButton::clicked, this, [this] { m_model.skills().reviewGeneratedSkillScaffold(); });
    for (QPushButton *button : {load, generate, m_openFolder, m_review})
        buttons->addButton(button);
    column->addWidget(buttons);

    // The status and the folder path have their own branches, and what remains is compared with
    // the bound fields. A property that matches none of them changes nothing here.
    connect(&skills, &Topic::changed, this, [this](const PublishedBase *property) {
        const SkillsTopic &topic = m_model.skills();
        if (property == &topic.skillScaffoldStatus) {
            m_status->setFullText(topic.skillScaffoldStatus());
        } else if (property == &topic.generatedSkillDirectoryPath) {
            refreshButtons();
        } else {
            for (const auto &[field, published] : std::as_const(m_fields)) {
                // One match refreshes all the fields, which costs little because refreshFields()
                // skips those whose text already agrees.
                if (published == property)
                    refreshFields();
            }
        }
    });
    // Whether a review may start is worked out anew when the runtime state or the generating flag
    // changes, not only when the folder path does.
    connect(&m_model.aiRuns(), &Topic::changed, this, [this](const PublishedBase *property) {
        const AIRunsTopic &runs = m_model.aiRuns();
        if (property == &runs.aiModelRuntimeState || property == &runs.isGenerating)
            refreshButtons();
    });
    m_status->setFullText(skills.skillScaffoldStatus());
    refreshFields();
    refreshButtons();
}

void RulePackTemplateCard::refreshFields()
{
    for (const auto &[field, published] : std::as_const(m_fields)) {
        const QString &value = published->get();
        // Typing writes the property, which comes back here: leave the caret alone then.
        if (field->text() != value)
            field->setText(value);
    }
}

void RulePackTemplateCard::refreshButtons()
{
    // A path made up only of blanks counts as no generated pack, and both buttons are then
    // disabled.
    const bool generated = !TextUnits::trimmed(m_model.skills().generatedSkillDirectoryPath()).isEmpty();
    // Opening the folder needs only the path; the review also needs an empty block reason. During
    // a block the folder can thus still be opened.
    m_openFolder->setEnabled(generated);
    // Without a generated pack the runtime is not asked.
    m_review->setEnabled(generated && m_cooldown.blockReason().isEmpty());
}

TemplateCheckResultCard::TemplateCheckResultCard(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("templateCheckResultCard"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    auto *header = new AdaptiveHeader(QStringLiteral("模板结构检查结果"), QStringLiteral("checkmark.shield"), this);
    header->setObjectName(QStringLiteral("templateCheckHeader"));
    m_busy = new QProgressBar(header);
    m_busy->setObjectName(QStringLiteral("aiRuntimeBusy"));
    // With minimum and maximum both 0, QProgressBar shows a moving busy indicator instead of a
    // percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 8);
    header->setTrailing(m_busy);
    column->addWidget(header);
    QWidget *box = nullptr;
    // The helper returns the widget that takes the text and hands back, through box, the one that
    // has to go into the layout.
    m_result = skillpanel::insetTextBox(this, QStringLiteral("skillReviewResult"), &box);
    column->addWidget(box);

    connect(&m_model.skills(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.skills().skillReviewResult)
            refreshResult();
    });
    connect(&m_model.aiRuns(), &Topic::changed, this, [this](const PublishedBase *property) {
        const AIRunsTopic &runs = m_model.aiRuns();
        if (property == &runs.aiModelRuntimeState || property == &runs.isGenerating)
            refreshBusy();
    });
    refreshResult();
    refreshBusy();
}

void TemplateCheckResultCard::refreshResult()
{
    const QString &result = m_model.skills().skillReviewResult();
    // An empty result shows a hint in place of a blank box, so the text on display is not always a
    // result.
    m_result->setText(result.isEmpty() ? QStringLiteral("只有在生成自定义规则包模板后，这里才会显示结构检查结果。") : result);
}

void TemplateCheckResultCard::refreshBusy()
{
    const AIRunsTopic &runs = m_model.aiRuns();
    const bool busy = runs.isAIRuntimeBusy();
    // The bar is hidden while the runtime is idle, and its tooltip is emptied as well so that no
    // line from an earlier run stays behind.
    m_busy->setVisible(busy);
    m_busy->setToolTip(busy ? runs.aiRuntimeStatusLine() : QString());
}
