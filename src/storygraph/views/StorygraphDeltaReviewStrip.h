#pragma once

#include <QList>
#include <QWidget>

class AppModel;
class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QPushButton;

// The strip at the top of the Storygraph workspace while a Storygraph Delta
// waits for review: its summary, the kinds of its first four operations (and
// "+N" for the rest), "拒绝" and "接受". It follows the proposal and keeps
// nothing of its own; the buttons hand the decision to the topic, and the
// strip (with its divider) goes once the proposal is no longer pending.
class StorygraphDeltaReviewStrip final : public QWidget
{
    Q_OBJECT

public:
    explicit StorygraphDeltaReviewStrip(AppModel &model, QWidget *parent = nullptr);

    QStringList chipTexts() const;
    // "+N", or "" when all operations have a chip.
    QString moreText() const;
    QString summaryText() const;
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *rejectButton() const { return m_reject; }

private:
    void refresh();

    AppModel &m_model;
    ElidedLabel *m_summary = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QList<QLabel *> m_chips;
    QLabel *m_more = nullptr;
    QPushButton *m_reject = nullptr;
    QPushButton *m_accept = nullptr;
};
