#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include "chapters/ChapterRecords.h"
#include "editor/views/EditorMetrics.h"
#include "ui/DesignComponents.h"

class AppModel;
class PublishedBase;
class QAction;
class QBoxLayout;
class QLayout;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class ElidedLabel;
class SymbolTextLabel;
struct AIWriteStatePresentation;
enum class EditorAssistantCommand : int;

// What the chapter bar shows, derived from the model at each refresh; the
// bar keeps nothing else.
struct ChapterActionBarContent {
    QString titleLine;
    QString stateText;
    QString primaryTitle;
    QString primarySymbol;
    bool primaryEnabled = true;
    QString primaryHelp;
    struct Chip {
        QString text;
        QString symbol;
        ToneColor tone = ToneColor::secondary;
        QString help;
    };
    QList<Chip> chips; // outline, draft, handoff, write state
    bool askAIEntryEnabled = true;

    static ChapterActionBarContent make(const AppModel &model, const QDateTime &now);
    // Green for a usable state, orange for one that needs the writer, else secondary.
    static ToneColor fileChipTone(const QString &state);
    static ToneColor writeStateChipTone(const AIWriteStatePresentation &state);
    static QString stateTextOf(ChapterPrimaryIntent intent);
    static QString primaryTitleOf(ChapterPrimaryIntent intent);
    static QString primarySymbolOf(ChapterPrimaryIntent intent);
};

// The wide arrangement (one row: header, spacer, chips, primary, menu) is
// used when it fits the width; otherwise two rows (header and menu, then
// chips and primary).
struct ChapterActionBarLayout {
    static constexpr int kSpacing = 8;
    enum class Arrangement { wide, narrow };
    struct Widths {
        int header = 0;
        int chips = 0;
        int primary = 0;
        int menu = 0;
    };
    static int wideWidth(const Widths &widths);
    static Arrangement choose(const Widths &widths, double available);
};

// The band between the editor column's header and its format bar while the
// open file belongs to a chapter: the chapter, its three companion files and
// the assistant's write state, the one recommended next step, and the
// chapter control menu. It hides itself while no chapter is available.
class ChapterActionBar final : public SurfaceFrame
{
    Q_OBJECT

public:
    explicit ChapterActionBar(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ChapterActionBar)

    void setMetrics(EditorMetrics metrics);
    ChapterActionBarLayout::Arrangement arrangement() const { return m_arrangement; }
    const ChapterActionBarContent &content() const { return m_content; }

    SymbolTextLabel *titleLabel() const { return m_title; }
    ElidedLabel *stateLabel() const { return m_state; }
    QList<SymbolTextLabel *> chips() const { return m_chips; }
    QPushButton *primaryButton() const { return m_primary; }
    QToolButton *menuButton() const { return m_menuButton; }
    QMenu *menu() const { return m_menu; }
    // The menu's entries in their order: 判断当前章下一步, 运行整章流水线…,
    // 打开/建细纲, 打开/建正文, 打开交接记录, 新建下一章三件套, 确认定稿.
    QList<QAction *> menuEntries() const { return m_entries; }

    void refresh();
    // The one road of the bar's chapter steps into the model: a command of
    // the editor's assistant commands (SupervisorLocalChecks.h).
    void runEditorCommand(EditorAssistantCommand command);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onModelChanged(const PublishedBase *property);
    void runPrimary();
    void arrange();

    AppModel &m_model;
    ChapterActionBarContent m_content;
    SymbolTextLabel *m_title = nullptr;
    ElidedLabel *m_state = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_chipRow = nullptr;
    QList<SymbolTextLabel *> m_chips;
    QPushButton *m_primary = nullptr;
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    QList<QAction *> m_entries;
    QTimer *m_cooldownTimer = nullptr;
    ChapterActionBarLayout::Arrangement m_arrangement = ChapterActionBarLayout::Arrangement::wide;
    bool m_arranged = false;
    QBoxLayout *m_outer = nullptr;
    QLayout *m_inner = nullptr;
    int m_padding = 8;
};
