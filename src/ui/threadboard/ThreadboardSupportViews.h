#pragma once

// The container workspace's loading state, the Storygraph focus banner and
// the chapter filter bar.

#include <functional>

#include <QWidget>

#include "ai/director/ChapterMemoryStatus.h"
#include "chapters/BoardRecords.h"

class AppModel;
class ContainerInfoChip;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
struct StorygraphMatrixFocus;

// Fills the content area while the first card load of a container runs.
class ContainerLoadingState final : public QWidget
{
    Q_OBJECT

public:
    explicit ContainerLoadingState(QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerLoadingState)
};

// "Storygraph 聚焦：node × chapter", back to the chapter matrix, or clear the focus.
class StorygraphThreadboardFocusBanner final : public QWidget
{
    Q_OBJECT

public:
    StorygraphThreadboardFocusBanner(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(StorygraphThreadboardFocusBanner)

    void setFocusValue(const StorygraphMatrixFocus &focus);
    QString labelText() const;
    QToolButton *returnButton() const { return m_return; }
    QToolButton *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppModel &m_model;
    class MiddleElidedLabel *m_label = nullptr;
    QToolButton *m_return = nullptr;
    QToolButton *m_clear = nullptr;
};

// The banner's text: "Storygraph 聚焦：" + node + " × " + chapter.
QString storygraphFocusBannerText(const StorygraphMatrixFocus &focus);

// The symbol of a chapter filter in the filter menu.
QString containerChapterFilterSymbolName(ContainerChapterFilter filter);

// "Threadboard 筛选与批量动作", above a manuscript container's board: the
// filter menu, the clear button and the count chip, then the batch actions
// while their conditions hold. It keeps nothing but what its last inputs
// gave; choosing a filter only writes `containerChapterFilter` (the workspace
// derives the cards again without reading a file). The conditions are worked
// out once per input change, never per paint.
class ContainerChapterFilterBar final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs {
        QString containerURL;
        // The focus-narrowed cards before the filter, and what passes it.
        QList<ContainerCard> allCards;
        QList<ContainerCard> filteredCards;
        ChapterMemoryStatusResolver resolver;
        // Chapter-number mismatches of the Binder Order (0 without an order file).
        int chapterNumberMismatches = 0;
    };
    // What the four actions do (the workspace asks the writer first); a
    // button whose action is not set is not shown.
    struct Actions {
        std::function<void(const Inputs &)> batchMemory;
        std::function<void(const Inputs &)> calibrate;
        std::function<void(const Inputs &)> lockOrder;
        std::function<void(const Inputs &, ContainerChapterFilter)> worklist;
    };

    ContainerChapterFilterBar(AppModel &model, Actions actions, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerChapterFilterBar)

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    // The chip's text: filtered "/" the larger of all and filtered.
    static QString filterCountText(qsizetype filtered, qsizetype all);
    bool isRow() const;

    QToolButton *filterMenuButton() const { return m_filter; }
    QMenu *filterMenu() const { return m_menu; }
    QToolButton *clearButton() const { return m_clear; }
    ContainerInfoChip *countChip() const { return m_chip; }
    QPushButton *batchMemoryButton() const { return m_batchMemory; }
    QPushButton *chapterNumberOrderButton() const { return m_calibrate; }
    QPushButton *lockOrderButton() const { return m_lock; }
    QPushButton *worklistButton() const { return m_worklist; }

private:
    void refreshFilter();
    void refreshConditions();
    void fillMenu();

    AppModel &m_model;
    Actions m_actions;
    Inputs m_inputs;
    class AdaptiveBand *m_band = nullptr;
    QToolButton *m_filter = nullptr;
    QMenu *m_menu = nullptr;
    QToolButton *m_clear = nullptr;
    ContainerInfoChip *m_chip = nullptr;
    QPushButton *m_batchMemory = nullptr;
    QPushButton *m_calibrate = nullptr;
    QPushButton *m_lock = nullptr;
    QPushButton *m_worklist = nullptr;
};
