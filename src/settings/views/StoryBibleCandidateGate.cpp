/*
 * Shows the extracted setting candidates that wait for a decision and passes that decision on to
 * the settings topic. The constructor builds the fixed parts once; refresh() then fills in the
 * texts and rebuilds the candidate cards from the topic's pending list. The widget keeps no
 * candidate data of its own: a button click only calls the topic, and the view follows when the
 * topic's changed signal names a property that onSettingsChanged() watches. candidateCard() turns
 * one candidate into one card, coloured by its trust badge.
 */
#include "settings/views/StoryBibleCandidateGate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleTrust.h"
#include "settings/views/StoryBibleViewParts.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;
using storybible::plainLabel;
using storybible::withSymbol;

namespace {

// Limits the cards refresh() builds; candidates past it are only counted in m_more.
constexpr qsizetype kShownCandidates = 4;
constexpr int kPreviewTitles = 5;

const QString kBoundary = u"AI 提取只生成 Story Bible 候选；确认前不改 Story Bible、正文、Memory 或 canon，确认时只合并当前候选。"_s;

struct ToneLook {
    ToneColor tone;
    double fill;
    double border;
};

// A tint other than red or green falls through to the orange look, so an unexpected tint still
// gets a colour. A green badge, for example, gives the accent tone with a fill of 0.055 and a
// border of 0.15.
ToneLook lookOf(const QString &tint)
{
    if (tint == u"red")
        return {ToneColor::red, 0.045, 0.18};
    if (tint == u"green")
        return {ToneColor::accent, 0.055, 0.15};
    return {ToneColor::orange, 0.045, 0.18};
}

// Builds one card as a child of `parent`; the caller adds it to a layout. The card is a snapshot:
// a later change to the candidate shows only once refresh() has built a new card.
SurfaceFrame *candidateCard(const NovelSettingItem &candidate, QWidget *parent)
{
    const NovelSettingTrustBadge badge = novelSettingTrustBadge(candidate);
    const ToneLook look = lookOf(badge.tint);
    const QColor colour = toneColor(look.tone);
    SurfaceFrame *card = makeSectionCard(parent);
    card->setObjectName(u"candidateCard"_s);
    // Keeps the badge text on the card itself, so it can be read without looking for the child
    // label.
    card->setProperty("badge", badge.label);
    card->setSurface(withOpacity(colour, look.fill), NORVELLEDesignTokens::sectionRadius,
                     withOpacity(colour, look.border), 1, 8);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    // A candidate without a title goes by the default title of its kind, so the top row still has
    // a name.
    const QString title = candidate.title.isEmpty() ? novelSettingDefaultTitle(candidate.kind) : candidate.title;
    top->addWidget(plainLabel(title, ToneColor::primary, 0, true, card, u"candidateTitle"_s, false), 1);
    top->addWidget(symbolLabel(badge.systemImage, look.tone, 13, card));
    top->addWidget(plainLabel(badge.label, look.tone, -1, false, card, u"candidateBadge"_s, false));
    layout->addLayout(top);
    layout->addWidget(plainLabel(badge.detail, look.tone, -1, false, card, u"candidateBadgeDetail"_s));
    layout->addWidget(
        plainLabel(novelSettingCandidateLine(candidate), ToneColor::secondary, -1, false, card, u"candidateTrustLine"_s));
    // Source and summary are optional: a blank one adds no row, which leaves no empty line in the
    // card.
    if (!TextUnits::isBlank(candidate.sourceOfTruth)) {
        auto *source = new MiddleElidedLabel(card, 2);
        source->setObjectName(u"candidateSource"_s);
        source->setFullText(candidate.sourceOfTruth);
        styleText(source, ToneColor::secondary, -1);
        layout->addWidget(withSymbol(u"link"_s, ToneColor::secondary, source, card));
    }
    if (!TextUnits::isBlank(candidate.summary))
        layout->addWidget(plainLabel(candidate.summary, ToneColor::secondary, -1, false, card, u"candidateSummary"_s));
    return card;
}

} // namespace

StoryBibleCandidateGate::StoryBibleCandidateGate(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"storyBibleCandidateGate"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    SurfaceFrame *card = makeSectionCard(this);
    const QColor accent = toneColor(ToneColor::accent);
    card->setSurface(withOpacity(accent, 0.08), NORVELLEDesignTokens::sectionRadius, withOpacity(accent, 0.18), 1, 10);
    outer->addWidget(card);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(withSymbol(u"sparkles"_s, ToneColor::accent,
                                 plainLabel(u"AI 提取候选"_s, ToneColor::accent, 0, true, card, u"gateTitle"_s), card));
    m_preview = plainLabel(QString(), ToneColor::secondary, 0, false, card, u"candidatePreview"_s);
    layout->addWidget(m_preview);
    m_summary = plainLabel(QString(), ToneColor::orange, -1, true, card, u"storyBible.candidateGateSummary"_s);
    layout->addWidget(withSymbol(u"checklist"_s, ToneColor::orange, m_summary, card));
    layout->addWidget(withSymbol(u"lock.shield"_s, ToneColor::secondary,
                                 plainLabel(kBoundary, ToneColor::secondary, -1, false, card, u"gateBoundary"_s), card));
    layout->addWidget(withSymbol(
        u"quote.bubble"_s, ToneColor::secondary,
        plainLabel(u"AI 提取只生成 Story Bible 候选；候选可来自主纲、当前正文、交接、已确认本书记忆或资料证据，但确认前不是 canon。"_s,
             ToneColor::secondary, -1, false, card, u"gateSources"_s),
        card));
    // The cards get a holder of their own, so those added by a later refresh() stay between the
    // notices above and the "more" line below.
    m_cardsHolder = new QWidget(card);
    m_cardsLayout = new QVBoxLayout(m_cardsHolder);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(6);
    layout->addWidget(m_cardsHolder);
    m_more = plainLabel(QString(), ToneColor::secondary, -1, false, card, u"candidateMore"_s);
    layout->addWidget(m_more);

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, card);
    m_confirm = new QPushButton(symbolIcon(u"checkmark.circle"_s), u"确认写入 Story Bible"_s, buttons);
    m_confirm->setObjectName(u"confirmCandidatesButton"_s);
    m_confirm->setToolTip(kBoundary);
    // With autoDefault off, Enter pressed elsewhere in a dialog does not trigger the confirmation;
    // the same goes for the discard button.
    m_confirm->setAutoDefault(false);
    m_discard = new QPushButton(symbolIcon(u"trash"_s), u"丢弃候选"_s, buttons);
    m_discard->setObjectName(u"discardCandidatesButton"_s);
    m_discard->setProperty("role", u"destructive"_s);
    m_discard->setAutoDefault(false);
    buttons->addButton(m_confirm);
    buttons->addButton(m_discard);
    layout->addWidget(buttons);
    // The click handlers capture the topic by reference, so the model must outlive this widget.
    NovelSettingsTopic &settings = m_model.novelSettings();
    connect(m_confirm, &QPushButton::clicked, this, [&settings] { settings.confirmPendingNovelSettingCandidates(); });
    connect(m_discard, &QPushButton::clicked, this, [&settings] { settings.discardPendingNovelSettingCandidates(); });

    connect(&settings, &Topic::changed, this, &StoryBibleCandidateGate::onSettingsChanged);
    // Candidates that were already waiting send no signal, so the first fill is done by hand.
    refresh();
}

// Properties are told apart by address, not by value. Each signal that names one of these three
// rebuilds the whole gate; other settings changes leave the cards alone.
void StoryBibleCandidateGate::onSettingsChanged(const PublishedBase *property)
{
    const NovelSettingsTopic &settings = m_model.novelSettings();
    if (property == &settings.pendingNovelSettingExtractions ||
        property == &settings.pendingNovelSettingExtractionKind || property == &settings.selectedNovelSettingKind)
        refresh();
}

void StoryBibleCandidateGate::refresh()
{
    const NovelSettingsTopic &settings = m_model.novelSettings();
    const QList<NovelSettingItem> &pending = settings.pendingNovelSettingExtractions();
    setVisible(!pending.isEmpty());
    // Deleting a card also takes it out of the layout and the holder. It happens at once, so
    // pointers taken earlier from candidateCards() are no longer valid after a refresh. The
    // buttons lie outside the cards, so a click that leads here does not delete its own sender.
    for (SurfaceFrame *card : std::as_const(m_cards))
        delete card;
    // Cleared before the early return, so the list holds no deleted cards even when nothing is
    // pending.
    m_cards.clear();
    if (pending.isEmpty())
        return;
    m_preview->setText(settings.pendingNovelSettingCandidatesLine(kPreviewTitles));
    m_summary->setText(settings.storyBibleGateLine());
    for (const NovelSettingItem &candidate : pending.mid(0, kShownCandidates)) {
        SurfaceFrame *card = candidateCard(candidate, m_cardsHolder);
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
    }
    // Zero or negative when all candidates fit: 6 pending give 2 and the line shows, 3 pending
    // give -1 and it is hidden.
    const qsizetype more = pending.size() - kShownCandidates;
    m_more->setVisible(more > 0);
    m_more->setText(more > 0 ? u"还有 "_s + QString::number(more) + u" 条候选，确认前请按来源逐条复核。"_s : QString());
}
