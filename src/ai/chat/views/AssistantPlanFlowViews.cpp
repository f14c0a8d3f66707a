/*
 * Two widgets show model state and follow the same cycle: the constructor builds the fixed parts
 * once, and refresh() fills them again after a model change, new hooks or a click. The open or
 * closed flag belongs to whoever supplies the hooks, so a click writes it through a hook and then
 * refreshes to read it back. Rows and chips are rebuilt only when a signature of their content
 * differs from the one last shown. While a card is closed its detail rows are left as they were,
 * and the refresh that opens it brings them up to date.
 */
#include "ai/chat/views/AssistantPlanFlowViews.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/chat/AssistantPlanFlowPresentation.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantCardParts.h"
#include "ai/chat/views/AssistantLineLimitedLabel.h"
#include "ai/chat/views/AssistantStatusViews.h"
#include "ai/chat/views/AssistantStyle.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "app/AppModel.h"
#include "ai/director/ChapterPostAcceptLoop.h"
#include "chapters/ChapterCandidateStatus.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"

namespace {

using namespace AssistantCardParts;

// Collects everything the flow card's texts depend on into one value, so the badge, the summary
// and the detail rows of one refresh are worked out from the same state.
AssistantChapterFlowInputs chapterFlowInputs(AppModel &model)
{
    AssistantChapterFlowInputs in;
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    in.chapterDraftCandidate = isChapterDraftCandidate(review);
    in.hasOpenCommit = currentChapterCommit(model).has_value();
    // The post-accept hint is asked for only when the chapter has a commit; otherwise the field
    // keeps its default.
    if (in.hasOpenCommit)
        in.commitNextStepHint = chapterPostAcceptNextStep(model);
    const AIWriteStatePresentation &write = model.aiReview().aiWriteState();
    in.writeStatusLine = write.statusLine;
    in.writeDetailLine = write.detailLine;
    in.gateStatusNote = chapterCandidateGateStatusNote(model);
    in.nextStepHint = chapterNextStepHint(model);
    return in;
}

} // namespace

// --- the plan

AssistantPlanDetailsContent::AssistantPlanDetailsContent(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    // Only the fixed frame is built here. Texts, symbols, chips and checks come from the refresh()
    // at the end, so every member it touches must exist before that call.
    setObjectName(QStringLiteral("ai.plan.content"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_statusIcon = symbolLabel(QString(), ToneColor::secondary, 14, this);
    m_statusIcon->setObjectName(QStringLiteral("ai.plan.statusIcon"));
    m_title = limitedLabel(1, QStringLiteral("ai.plan.title"), ToneColor::primary, kCaption, true, this);
    m_title->setMinimumScale(0.86);
    // The Ignored policy drops the title's width hint, so a long title takes the room left in the
    // row instead of widening the card. It then shrinks to 86 % at most before it is cut.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    m_statusWord = wordLabel(QStringLiteral("ai.plan.status"), this);
    column->addLayout(headerRow(m_statusIcon, m_title, m_statusWord));

    m_summary = limitedLabel(2, QStringLiteral("ai.plan.summary"), ToneColor::secondary, kCaption2, false, this);
    column->addWidget(m_summary);

    m_disclosure = smallButton(QStringLiteral("ai.plan.details.toggle"), QStringLiteral("slider.horizontal.3"), this);
    m_disclosure->setText(QStringLiteral("运行计划详情"));
    column->addWidget(m_disclosure, 0, Qt::AlignLeft);
    // isHidden() tells whether the group itself was hidden, whatever its parents' state, so the
    // value passed is the opposite of the current state: an open group sends false, a closed one
    // true. The refresh afterwards applies what the flag now says; with no setter the group stays
    // as it was.
    connect(m_disclosure, &QToolButton::clicked, this, [this] {
        // Closing the group closes the card: the flag goes off without moving the output.
        if (m_hooks.setPlanShown)
            m_hooks.setPlanShown(m_details->isHidden());
        refresh();
    });

    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("ai.plan.details"));
    m_detailsLayout = new QVBoxLayout(m_details);
    m_detailsLayout->setContentsMargins(0, 4, 0, 0);
    m_detailsLayout->setSpacing(8);
    // The chip and check holders stay for the life of the card and only their contents are
    // replaced, which keeps the outputs line between them.
    m_chips = new QWidget(m_details);
    m_chips->setObjectName(QStringLiteral("ai.plan.chips"));
    auto *chipsLayout = new QVBoxLayout(m_chips);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    m_detailsLayout->addWidget(m_chips);
    m_outputs = limitedLabel(2, QStringLiteral("ai.plan.outputs"), ToneColor::secondary, kCaption2, false, m_details);
    m_detailsLayout->addWidget(m_outputs);
    m_checks = new QWidget(m_details);
    m_checks->setObjectName(QStringLiteral("ai.plan.checks"));
    auto *checksLayout = new QVBoxLayout(m_checks);
    checksLayout->setContentsMargins(0, 0, 0, 0);
    checksLayout->setSpacing(5);
    m_detailsLayout->addWidget(m_checks);
    column->addWidget(m_details);

    // A topic has one signal for all its properties, so the address of the property tells which
    // one changed. Changes to other chat properties are ignored.
    connect(&model.chat(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.chat().aiSupervisorPlan)
            refresh();
    });
    // No hooks are set yet at this point, so this first pass shows the group open.
    refresh();
}

void AssistantPlanDetailsContent::setPanelHooks(AssistantPanelHooks hooks)
{
    // The flags read through the new hooks may differ from the old ones, so the card is brought in
    // line at once.
    m_hooks = std::move(hooks);
    refresh();
}

// The header and summary are updated on every call, the group's contents only while it is open.
// Calling it repeatedly is cheap, because both rebuild methods return early when their content is
// the same.
void AssistantPlanDetailsContent::refresh()
{
    const AISupervisorActionPlan &plan = m_model.chat().aiSupervisorPlan();
    const AssistantSymbolWord status = assistantPlanStatusPresentation(plan.status);
    setSymbol(m_statusIcon, status.systemImage, ToneColor::primary, 14);
    setLimited(m_title, plan.title);
    setTinted(m_statusWord, status.word, status.tint);

    const bool showsSummary = assistantPlanShowsSummary(plan.summary);
    // The label keeps its former text when there is no summary to show; hiding it is what takes
    // that text off the card.
    if (showsSummary)
        setLimited(m_summary, plan.summary);
    m_summary->setVisible(showsSummary);

    // The group is open whenever the card is shown; without a panel flag it stays open.
    const bool open = !m_hooks.isPlanShown || m_hooks.isPlanShown();
    // A missing getter means open here, unlike AssistantPanelHooks::read(), which would turn it
    // into false and leave the group closed.
    m_details->setVisible(open);
    if (!open)
        return;

    // Chips, outputs and checks are filled only past the early return above, so the click handler
    // must refresh after opening the group or it would show the plan of an earlier time.
    rebuildChips(assistantPlanChips(plan));
    const QString outputs = assistantPlanExpectedOutputsLine(plan.expectedOutputs);
    if (!outputs.isEmpty())
        setLimited(m_outputs, outputs);
    m_outputs->setVisible(!outputs.isEmpty());
    rebuildChecks();
}

void AssistantPlanDetailsContent::rebuildChips(const QStringList &chips)
{
    // The separator keeps lists apart that would otherwise join to the same text: "a", "b" does
    // not match a single "ab".
    const QString signature = chips.join(u'\x1f');
    // An empty chip list has an empty signature, the same as the initial value of m_shownChips.
    // The count test lets the first call through all the same, so the holder gets its group.
    if (signature == m_shownChips && m_chips->layout()->count() > 0)
        return;
    m_shownChips = signature;
    clearLayout(m_chips->layout());
    auto *group = new NORVELLEAdaptiveButtonGroup(6, m_chips);
    group->setObjectName(QStringLiteral("ai.plan.chipGroup"));
    for (const QString &text : chips) {
        auto *chip = new CapsuleLabel(text, withOpacity(toneColor(ToneColor::secondary), 0.045), group);
        chip->setObjectName(QStringLiteral("ai.plan.chip"));
        chip->setContentsMargins(7, 3, 7, 3);
        chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        styleText(chip, ToneColor::secondary, kCaption2, false);
        group->addControl(chip);
    }
    m_chips->layout()->addWidget(group);
    // A child added to a parent that is already on screen starts hidden in Qt, so a group built by
    // a later refresh has to be shown explicitly.
    group->setVisible(true);
}

void AssistantPlanDetailsContent::rebuildChecks()
{
    const QList<AISupervisorContractCheck> checks =
        assistantPlanShownChecks(m_model.chat().aiSupervisorPlan().contractChecks);
    // Visibility is set before the signature test, so it is right even when the rows are kept.
    m_checks->setVisible(!checks.isEmpty());
    QString signature;
    // Each field ends in U+001F or, for the last one, U+001E, so text cannot slide from one field
    // into the next unnoticed. The status is included as a number: a check whose status alone goes
    // from 0 to 1 still gets a new row with the matching icon.
    for (const AISupervisorContractCheck &check : checks)
        signature += check.id + u'\x1f' + check.title + u'\x1f' + QString::number(int(check.status)) + u'\x1f' +
                     check.detail + u'\x1e';
    // No count test is needed as in rebuildChips(): an empty list matches the empty initial
    // signature, and then there are no rows to build.
    if (signature == m_shownChecks)
        return;
    m_shownChecks = signature;
    clearLayout(m_checks->layout());
    for (const AISupervisorContractCheck &check : checks) {
        auto *row = new QWidget(m_checks);
        row->setObjectName(QStringLiteral("ai.plan.check"));
        row->setProperty("checkID", check.id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        const AssistantSymbolWord look = assistantContractCheckPresentation(check.status);
        QLabel *icon = symbolLabel(look.systemImage, AssistantStyle::tone(look.tint), 14, row);
        icon->setObjectName(QStringLiteral("ai.plan.check.icon"));
        icon->setProperty("tint", int(look.tint));
        // Aligned to the top, the icon stays beside the title when the detail wraps to a second
        // line.
        line->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = AssistantStyle::plainLabel(row, QStringLiteral("ai.plan.check.title"));
        styleText(title, ToneColor::primary, kCaption2, true);
        title->setText(check.title);
        texts->addWidget(title);
        AssistantLineLimitedLabel *detail =
            limitedLabel(2, QStringLiteral("ai.plan.check.detail"), ToneColor::secondary, kCaption2, false, row);
        setLimited(detail, check.detail);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        m_checks->layout()->addWidget(row);
        row->setVisible(true);
    }
}

// --- the chapter-draft flow

AssistantChapterDraftFlowContent::AssistantChapterDraftFlowContent(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    // As in the plan card, the fixed parts come first and refresh() fills them. The symbol is a
    // local because it never changes after this.
    setObjectName(QStringLiteral("ai.chapterFlow.content"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QLabel *icon = symbolLabel(QStringLiteral("doc.text.magnifyingglass"), ToneColor::primary, 14, this);
    m_title = limitedLabel(1, QStringLiteral("ai.chapterFlow.title"), ToneColor::primary, kCaption, true, this);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    m_badge = wordLabel(QStringLiteral("ai.chapterFlow.badge"), this);
    styleText(m_badge, ToneColor::accent, kCaption2, true);
    column->addLayout(headerRow(icon, m_title, m_badge));

    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(6);
    m_summary = limitedLabel(1, QStringLiteral("ai.chapterFlow.summary"), ToneColor::secondary, kCaption2, false, this);
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    summaryRow->addWidget(m_summary, 1, Qt::AlignTop);
    summaryRow->addSpacing(4);
    m_toggle = smallButton(QStringLiteral("ai.chapterFlow.toggle"), QStringLiteral("checklist"), this);
    summaryRow->addWidget(m_toggle, 0, Qt::AlignTop);
    column->addLayout(summaryRow);
    // The toggle hook only has to change the flag; the refresh after it reads the new value and
    // updates the button text, the summary's line limit and the rows. The order matters, since
    // refreshing first would show the old state.
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        AssistantPanelHooks::run(m_hooks.toggleChapterFlow);
        refresh();
    });

    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("ai.chapterFlow.details"));
    m_detailsLayout = new QVBoxLayout(m_details);
    m_detailsLayout->setContentsMargins(0, 4, 0, 0);
    m_detailsLayout->setSpacing(7);
    column->addWidget(m_details);

    // One handler serves all three topics, because property addresses are distinct whichever topic
    // reports them. Naming the element type makes each address convert to Topic *.
    for (Topic *topic : std::initializer_list<Topic *>{&model.aiReview(), &model.chat(), &model.chapters()}) {
        connect(topic, &Topic::changed, this, [this](const PublishedBase *property) {
            // These four properties trigger a refresh. A change to anything else the helper
            // functions read shows up at the next refresh only.
            if (property == &m_model.aiReview().aiReview || property == &m_model.aiReview().aiWriteState ||
                property == &m_model.chat().aiSupervisorPlan || property == &m_model.chapters().currentChapterContext)
                refresh();
        });
    }
    refresh();
}

void AssistantChapterDraftFlowContent::setPanelHooks(AssistantPanelHooks hooks)
{
    m_hooks = std::move(hooks);
    refresh();
}

void AssistantChapterDraftFlowContent::refresh()
{
    // An empty getter reads false, so this card stays closed until hooks are set, the opposite of
    // the plan card.
    const bool open = AssistantPanelHooks::read(m_hooks.isChapterFlowShown);
    const AssistantChapterFlowInputs in = chapterFlowInputs(m_model);
    setLimited(m_title, currentChapterCandidateChainStatus(m_model));
    if (const QString badge = assistantChapterFlowBadge(in); m_badge->text() != badge)
        m_badge->setText(badge);
    // The summary may take two lines while the card is open and one while it is closed, where it
    // shares the card with the header alone.
    m_summary->setMaximumLines(open ? 2 : 1);
    setLimited(m_summary, assistantChapterFlowSummary(in));
    m_toggle->setText(assistantChapterFlowToggleTitle(open));
    m_details->setVisible(open);
    // The title, badge and summary above stay current in a closed card; the rows wait until it is
    // opened.
    if (!open)
        return;
    const QList<AssistantDetailRow> rows = assistantChapterFlowDetailRows(in);
    QString signature;
    for (const AssistantDetailRow &row : rows)
        signature += row.title + u'\x1f' + row.value + u'\x1e';
    // Closing and reopening with the same rows ends here, so the existing widgets are shown again
    // without being rebuilt.
    if (signature == m_shownRows)
        return;
    m_shownRows = signature;
    // This layout holds nothing but the rows, so it can be cleared as a whole, unlike the plan
    // card's, which also carries the fixed holders.
    clearLayout(m_detailsLayout);
    for (const AssistantDetailRow &row : rows)
        m_detailsLayout->addWidget(assistantDiagnosticRow(row.title, row.value, m_details));
}
