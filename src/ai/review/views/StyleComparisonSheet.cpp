/*
 * Builds the comparison sheet and keeps it in step with the review topic, which holds the pasted
 * text, the result, the target chapter and both status lines. Edits and clicks go to the topic;
 * what it then announces comes back through onReviewChanged, which writes it into the widgets.
 * Since that forms a circle, the pasted text is compared before it is written in either direction.
 * prepare() ends the constructor and can be called again for a later showing.
 */
#include "ai/review/views/StyleComparisonSheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// The widgets must exist before prepare() runs at the end, since it fills the chapter box, both
// editors, the labels and the button states without testing a pointer. `model` is kept by
// reference and has to outlive the sheet.
StyleComparisonSheet::StyleComparisonSheet(AppModel &model, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_dismiss(std::move(dismiss))
{
    AIReviewTopic &review = model.aiReview();
    auto *layout = new QVBoxLayout(this);

    auto *chapterRow = new QHBoxLayout;
    chapterRow->addWidget(new QLabel(u"对比章节"_s, this));
    m_chapters = new QComboBox(this);
    m_chapters->setObjectName(u"comparisonChapterList"_s);
    m_chapters->setMinimumContentsLength(24);
    chapterRow->addWidget(m_chapters, 1);
    m_current = new QPushButton(u"使用当前章节"_s, this);
    chapterRow->addWidget(m_current);
    layout->addLayout(chapterRow);
    m_target = new QLabel(this);
    m_target->setObjectName(u"comparisonTargetStatus"_s);
    m_target->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_target);

    auto *split = new QSplitter(Qt::Horizontal, this);
    auto *left = new QWidget(split);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(u"你的人工版本"_s, left));
    m_user = new QPlainTextEdit(left);
    m_user->setObjectName(u"comparisonUserText"_s);
    m_user->setPlaceholderText(u"粘贴你亲手写的版本"_s);
    leftLayout->addWidget(m_user);
    auto *right = new QWidget(split);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(new QLabel(u"对比结果"_s, right));
    m_result = new QPlainTextEdit(right);
    m_result->setObjectName(u"comparisonResult"_s);
    m_result->setReadOnly(true);
    rightLayout->addWidget(m_result);
    split->addWidget(left);
    split->addWidget(right);
    layout->addWidget(split, 1);

    auto *actions = new QHBoxLayout;
    m_compare = new QPushButton(u"对比"_s, this);
    m_optimize = new QPushButton(u"按你的写法优化"_s, this);
    m_polish = new QPushButton(u"润色"_s, this);
    m_sample = new QPushButton(u"加入本书风格成长"_s, this);
    for (QPushButton *button : {m_compare, m_optimize, m_polish, m_sample})
        actions->addWidget(button);
    actions->addStretch(1);
    m_proposeVersion = new QPushButton(u"人工版本进入提案"_s, this);
    m_proposeResult = new QPushButton(u"结果进入提案"_s, this);
    auto *close = new QPushButton(u"关闭"_s, this);
    for (QPushButton *button : {m_proposeVersion, m_proposeResult, close})
        actions->addWidget(button);
    layout->addLayout(actions);
    m_status = new QLabel(this);
    m_status->setObjectName(u"comparisonStatus"_s);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    // Also fires when onReviewChanged calls setPlainText; the text then equals the topic's, so
    // nothing is stored again and the circle ends. A keystroke does differ and is stored, and its
    // echo finds the editor already up to date.
    connect(m_user, &QPlainTextEdit::textChanged, this, [this] {
        AIReviewTopic &topic = m_model.aiReview();
        if (topic.comparisonUserText() != m_user->toPlainText())
            topic.comparisonUserText = m_user->toPlainText();
    });
    // `activated` comes from the user's choice, not from setCurrentIndex, so moving the box to
    // follow the topic does not select a target again.
    connect(m_chapters, &QComboBox::activated, this, [this](int index) {
        const QString url = m_chapters->itemData(index).toString();
        if (!url.isEmpty())
            m_model.aiReview().selectComparisonTarget(url, true);
    });
    connect(m_current, &QPushButton::clicked, this, [this] { m_model.aiReview().useCurrentChapterForComparison(); });
    connect(m_compare, &QPushButton::clicked, this, [this] { m_model.aiReview().compareWithUserVersion(); });
    connect(m_optimize, &QPushButton::clicked, this, [this] { m_model.aiReview().optimizeToUserStyle(); });
    connect(m_polish, &QPushButton::clicked, this, [this] { m_model.aiReview().polishUserVersion(); });
    connect(m_sample, &QPushButton::clicked, this, [this] { m_model.aiReview().addHumanVersionSample(); });
    connect(m_proposeVersion, &QPushButton::clicked, this, [this] { m_model.aiReview().proposeUserVersion(); });
    connect(m_proposeResult, &QPushButton::clicked, this, [this] { m_model.aiReview().proposeComparisonResult(); });
    connect(close, &QPushButton::clicked, this, [this] { m_dismiss(); });
    connect(&review, &Topic::changed, this, &StyleComparisonSheet::onReviewChanged);
    // Of the runs topic's changes only isGenerating matters here. It becomes a full refresh, which
    // rereads isComparisonRunning() for the buttons and leaves unchanged texts alone.
    connect(&model.aiRuns(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.aiRuns().isGenerating)
            onReviewChanged(nullptr);
    });
    prepare();
}

void StyleComparisonSheet::prepare()
{
    // The topic settles its target first, so that the list filled next can show it as selected.
    m_model.aiReview().ensureComparisonTarget();
    fillChapterList();
    onReviewChanged(nullptr);
}

void StyleComparisonSheet::fillChapterList()
{
    AppModel &app = m_model;
    // Clearing and adding move the current index (the first item added becomes current); the block
    // keeps those steps quiet, and showTarget() then replaces that automatic choice.
    const QSignalBlocker block(m_chapters);
    m_chapters->clear();
    // The URL travels as item data: showTarget() searches for it and the `activated` handler sends
    // it back. The path in the label tells chapters with the same title apart.
    for (const QString &url : app.aiReview().comparisonCandidateURLs())
        m_chapters->addItem(app.chapters().chapterDisplayTitle(url) + u" · "_s + app.vault().vaultRelativePath(url),
                            url);
    showTarget();
}

void StyleComparisonSheet::showTarget()
{
    // Called from fillChapterList, this finds the signals already blocked and restores that state
    // on exit, so the outer block still holds.
    const QSignalBlocker block(m_chapters);
    // A target missing from the list gives -1, which leaves the box without a selection instead of
    // showing a wrong chapter.
    m_chapters->setCurrentIndex(m_chapters->findData(m_model.aiReview().comparisonTargetURL()));
}

// `property` is compared by address with the topic's published fields; null stands for all of
// them.
void StyleComparisonSheet::onReviewChanged(const PublishedBase *property)
{
    AIReviewTopic &review = m_model.aiReview();
    if (!property || property == &review.comparisonUserText) {
        // setPlainText resets the caret and the undo history, so it must not run for the echo of
        // the writer's own typing.
        if (m_user->toPlainText() != review.comparisonUserText())
            m_user->setPlainText(review.comparisonUserText());
    }
    if (!property || property == &review.comparisonResult) {
        if (m_result->toPlainText() != review.comparisonResult())
            m_result->setPlainText(review.comparisonResult());
    }
    if (!property || property == &review.comparisonStatus)
        m_status->setText(review.comparisonStatus());
    if (!property || property == &review.comparisonTargetStatus)
        m_target->setText(review.comparisonTargetStatus());
    if (!property || property == &review.comparisonTargetPath)
        showTarget();
    // Reread on every call, whichever property changed. The sample and proposal buttons are not
    // locked during a run.
    const bool busy = review.isComparisonRunning();
    for (QPushButton *button : {m_compare, m_optimize, m_polish})
        button->setEnabled(!busy);
}
