#pragma once

#include <QList>
#include <QWidget>

class AppModel;
class PublishedBase;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SurfaceFrame;

// The "AI 提取候选" card of the Story Bible page: the waiting candidates of
// the AI setting extraction, summarised by the trust of their sources, the
// first four as cards with their source badge, and the two actions (confirm
// all into the Story Bible, discard all). Hidden while no candidate waits.
class StoryBibleCandidateGate final : public QWidget
{
    Q_OBJECT

public:
    explicit StoryBibleCandidateGate(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(StoryBibleCandidateGate)

    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *discardButton() const { return m_discard; }
    // The candidate cards shown, in the candidates' order.
    const QList<SurfaceFrame *> &candidateCards() const { return m_cards; }

private:
    void onSettingsChanged(const PublishedBase *property);
    void refresh();

    AppModel &m_model;
    QLabel *m_preview = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_cardsHolder = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QList<SurfaceFrame *> m_cards;
    QLabel *m_more = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_discard = nullptr;
};
