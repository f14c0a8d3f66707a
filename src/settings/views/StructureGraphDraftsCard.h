#pragma once

#include <QWidget>

class AppModel;
class PublishedBase;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// "结构化可视化草稿": the relationship graph and the timeline as two editable
// texts of the Storygraph topic, with the buttons that generate them from the
// Story Bible and write each back. The texts are the topic's: an edit goes to
// it at once, and a text the topic replaces (a generation, a write-back)
// replaces the editor's.
class StructureGraphDraftsCard final : public QWidget
{
    Q_OBJECT

public:
    explicit StructureGraphDraftsCard(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(StructureGraphDraftsCard)

    QPlainTextEdit *relationshipEditor() const { return m_relationships; }
    QPlainTextEdit *timelineEditor() const { return m_timeline; }
    QPushButton *rebuildButton() const { return m_rebuild; }
    QPushButton *relationshipWriteBackButton() const { return m_writeRelationships; }
    QPushButton *timelineWriteBackButton() const { return m_writeTimeline; }

private:
    void onStorygraphChanged(const PublishedBase *property);

    AppModel &m_model;
    QLabel *m_status = nullptr;
    QPlainTextEdit *m_relationships = nullptr;
    QPlainTextEdit *m_timeline = nullptr;
    QPushButton *m_rebuild = nullptr;
    QPushButton *m_writeRelationships = nullptr;
    QPushButton *m_writeTimeline = nullptr;
};
