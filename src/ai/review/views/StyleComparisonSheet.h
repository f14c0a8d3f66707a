#pragma once

#include <functional>

#include <QWidget>

class AppModel;
class PublishedBase;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// "版本对比": the writer pastes a version of a passage, picks a chapter and
// runs 对比, 按你的写法优化 or 润色; the writer's version or the right-hand
// result goes to the proposal diff. It writes nothing itself; `dismiss`
// closes the presenting dialog.
class StyleComparisonSheet final : public QWidget
{
    Q_OBJECT

public:
    StyleComparisonSheet(AppModel &model, std::function<void()> dismiss, QWidget *parent = nullptr);

    // The sheet appears: the chapter list and the comparison chapter are chosen again.
    void prepare();

    QComboBox *chapterList() const { return m_chapters; }
    QPlainTextEdit *userVersion() const { return m_user; }
    QPlainTextEdit *result() const { return m_result; }
    QPushButton *compareButton() const { return m_compare; }
    QPushButton *optimizeButton() const { return m_optimize; }
    QPushButton *polishButton() const { return m_polish; }
    QPushButton *sampleButton() const { return m_sample; }
    QPushButton *proposeVersionButton() const { return m_proposeVersion; }
    QPushButton *proposeResultButton() const { return m_proposeResult; }
    QPushButton *currentChapterButton() const { return m_current; }
    QLabel *statusLine() const { return m_status; }
    QLabel *targetLine() const { return m_target; }

private:
    void onReviewChanged(const PublishedBase *property);
    void fillChapterList();
    void showTarget();

    AppModel &m_model;
    std::function<void()> m_dismiss;
    QComboBox *m_chapters = nullptr;
    QPushButton *m_current = nullptr;
    QLabel *m_target = nullptr;
    QPlainTextEdit *m_user = nullptr;
    QPlainTextEdit *m_result = nullptr;
    QPushButton *m_compare = nullptr;
    QPushButton *m_optimize = nullptr;
    QPushButton *m_polish = nullptr;
    QPushButton *m_sample = nullptr;
    QPushButton *m_proposeVersion = nullptr;
    QPushButton *m_proposeResult = nullptr;
    QLabel *m_status = nullptr;
    bool m_filling = false;
};
