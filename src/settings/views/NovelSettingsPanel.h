#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "settings/NovelSettingRecords.h"

class AppModel;
class PublishedBase;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class SettingItemEditor;
class StoryBibleCandidateGate;
class StructureGraphDraftsCard;
class SurfaceFrame;

// The symbol every view of the Story Bible shows for a kind.
QString novelSettingKindSymbol(NovelSettingKind kind);

// The Story Bible's working page ("小说设定"), shown by the right panel in
// its 设定 mode and embedded by the settings workbench: the Codex trust card
// with the kind chips, the category grid, the actions, the status line, the
// candidate gate, the items of the selected kind, the item editor and the
// structure drafts. It keeps no copy of the Story Bible: every text comes
// from the novel settings topic, every change goes through its operations.
class NovelSettingsPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit NovelSettingsPanel(AppModel &model, QWidget *parent = nullptr);
    ~NovelSettingsPanel() override;
    Q_DISABLE_COPY_MOVE(NovelSettingsPanel)

    QPushButton *extractButton() const { return m_extract; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *deleteButton() const { return m_delete; }
    // One per kind, in the kinds' order; a chip's text label (its tooltip is on its parent).
    const QList<QPushButton *> &kindButtons() const { return m_kindButtons; }
    const QList<QLabel *> &kindChips() const { return m_chips; }
    // The rows made so far of the selected kind's items, in the Story Bible
    // order: a batch at first, more as the list is scrolled.
    const QList<QPushButton *> &itemRows() const { return m_rows; }
    QScrollArea *itemList() const { return m_listScroll; }
    SettingItemEditor *editor() const { return m_editor; }
    StoryBibleCandidateGate *candidateGate() const { return m_gate; }
    StructureGraphDraftsCard *structureDrafts() const { return m_drafts; }
    // True from the page's appearance to its disappearance.
    bool isPanelVisible() const { return m_isPanelVisible; }

Q_SIGNALS:
    // The delayed follow-up of an appearance generated the structure drafts
    // (both were blank).
    void structureDraftsPrepared();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildCodexCard();
    QWidget *buildCategoryGrid();
    QWidget *buildActions();
    QWidget *buildItemList();
    void appear();
    void disappear();
    void onSettingsChanged(const PublishedBase *property);
    void refreshSummary();
    void refreshKinds();
    void refreshList();
    void appendRows();
    void appendRowsNearTheEnd(int value);
    void refreshSelection();
    void refreshExtractButton();

    AppModel &m_model;
    bool m_isPanelVisible = false;

    QLabel *m_totalCount = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_detail = nullptr;
    QList<QLabel *> m_chips;
    QList<QLabel *> m_chipSymbols;
    QList<SurfaceFrame *> m_chipFrames;
    QList<QPushButton *> m_kindButtons;
    QPushButton *m_extract = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_delete = nullptr;
    QTimer *m_blockTimer = nullptr;
    QLabel *m_status = nullptr;
    StoryBibleCandidateGate *m_gate = nullptr;
    QLabel *m_listTitle = nullptr;
    QLabel *m_listCount = nullptr;
    QScrollArea *m_listScroll = nullptr;
    QWidget *m_rowsHolder = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<NovelSettingItem> m_listItems;
    QList<QPushButton *> m_rows;
    QStringList m_rowIDs;
    SurfaceFrame *m_emptyList = nullptr;
    SettingItemEditor *m_editor = nullptr;
    StructureGraphDraftsCard *m_drafts = nullptr;
};
