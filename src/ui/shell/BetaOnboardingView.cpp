/*
 * Shows the first-run page: a header, a recommended next step, numbered sections for the vault,
 * the main outline and AI, a feedback section and a footer. The constructor builds all widgets
 * once, and the build methods store those that change in members. watch() then listens to the
 * topics and folds bursts of changes into one queued redraw(), which reads the model afresh and
 * updates the stored widgets. Buttons mostly call a topic and leave the page to learn the result
 * from its publications. redraw() uses the stored widgets without checking them, so every section
 * must be built before it first runs.
 */
#include "ui/shell/BetaOnboardingView.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "editor/EditorTopic.h"
#include "settings/SettingsNavigation.h"
#include "skills/SkillsTopic.h"
#include "skills/views/SkillPanelParts.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "ui/settings/SettingsChromeViews.h"
#include "vault/VaultTopic.h"

namespace {

// Shared tool tip of the three outline buttons that stay disabled until a vault is ready.
const QString kNeedsVault = QStringLiteral("请先新建或打开小说 Vault。");

// A two-layout container: `apply(true)` while the wide face's ideal width
// (`wideWidth`) fits the width the container is given, else `apply(false)`.
// It decides again on every resize and whenever its content asks for a new
// layout; its "wide" property tells which face shows.
class TwoLayoutBox final : public QWidget
{
public:
    explicit TwoLayoutBox(QWidget *parent)
        : QWidget(parent)
    {}
    // The wide face's ideal width and the switch between the faces; the
    // first decision is taken at once.
    void setFaces(std::function<int()> wideWidth, std::function<void(bool)> apply)
    {
        m_wideWidth = std::move(wideWidth);
        m_apply = std::move(apply);
        // Events that arrived before this call were ignored for want of faces, so the current
        // width is judged now.
        decide(width());
    }

protected:
    bool event(QEvent *event) override
    {
        // A child whose size hint changes, such as a label with new text, posts a LayoutRequest to
        // its parent. The faces are judged again before the base class handles the event, although
        // the width is unchanged.
        if (event->type() == QEvent::LayoutRequest)
            decide(width());
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        decide(event->size().width());
    }

private:
    void decide(int width)
    {
        // Resize and layout events can come before setFaces, when there is neither a measure nor a
        // switch to call.
        if (!m_apply)
            return;
        // An exact fit counts as wide. The measure must give the same answer whichever face is
        // showing, or the box would switch back and forth between the two.
        const bool wide = m_wideWidth() <= width;
        // m_decided is needed because m_wide starts as true: without it a first answer of wide
        // would look like no change and apply would not run. Later the test ends the cycle in
        // which apply alters the layout and so causes another LayoutRequest.
        if (m_decided && wide == m_wide)
            return;
        // The answer is stored before apply runs, so an event raised while the faces are being
        // switched finds the decision already made.
        m_decided = true;
        m_wide = wide;
        setProperty("wide", wide);
        m_apply(wide);
    }
    std::function<int()> m_wideWidth;
    std::function<void(bool)> m_apply;
    bool m_decided = false;
    bool m_wide = true;
};

// The badge of a section header: its text in bold white on an accent circle, 24 × 24.
class BadgeCircle final : public QWidget
{
public:
    BadgeCircle(const QString &text, QWidget *parent)
        : QWidget(parent)
        , m_text(text)
    {
        // The section header's width sum counts this 24, so the two have to change together.
        setFixedSize(24, 24);
        setObjectName(QStringLiteral("onboarding.badge"));
        // The text is painted rather than held by a child label; the property keeps it readable
        // from outside.
        setProperty("badgeText", text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toneColor(ToneColor::accent));
        painter.drawEllipse(QRectF(rect()));
        QFont font = this->font();
        // Longer badges get a smaller font: from 10 points, "1" is drawn at 9 and "补充" at 8. A
        // font set in pixels reports -1 points, and the floor of 6 then keeps the size valid.
        font.setPointSizeF(qMax(6.0, font.pointSizeF() - (m_text.size() > 1 ? 2.0 : 1.0)));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
};

// The caption size of styleText, from the application's font.
QFont captionFont(const QFont &family, QFont::Weight weight)
{
    QFont font = family;
    // An application font set in pixels has no point size, so 10 is assumed and the caption
    // becomes 9. Only the size and weight are replaced; the family comes from the font passed in.
    const qreal base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
    font.setPointSizeF(base - 1.0);
    font.setWeight(weight);
    return font;
}

// A caption that wraps over as many lines as it needs (secondary unless told).
QLabel *wrappedCaption(const QString &text, QWidget *parent, const QString &name = {},
                       ToneColor tone = ToneColor::secondary)
{
    auto *label = new WrappedLabel(text, parent);
    styleText(label, tone, 0);
    label->setObjectName(name);
    return label;
}

// A path on at most two lines, in the monospaced caption font; the whole path as its tool tip.
QLabel *pathLine(QWidget *parent, const QString &name)
{
    // Starts empty. redraw() sets the path and its tool tip together, so the full path can be read
    // even where two lines cut it short.
    auto *label = new TwoLineLabel(QString(), parent);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Only the size is taken from captionFont, so paths match the captions around them while
    // keeping the fixed-width family.
    mono.setPointSizeF(captionFont(mono, QFont::Normal).pointSizeF());
    label->setFont(mono);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toneColor(ToneColor::secondary));
    label->setPalette(palette);
    label->setObjectName(name);
    return label;
}

// A symbol and a caption in a row; the label is returned, its symbol in `symbol`.
QWidget *stateRow(QWidget *parent, const QString &name, QLabel **symbol, QLabel **text, QFont::Weight weight,
                  ToneColor textTone)
{
    // The returned widget is the whole row, for the caller's layout. The symbol and the text label
    // go out through the two pointers, which are written without a check and so must not be null.
    // redraw() later fills both.
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    *symbol = symbolLabel(QStringLiteral("circle"), ToneColor::secondary, 16, row);
    (*symbol)->setObjectName(name + QStringLiteral("Symbol"));
    layout->addWidget(*symbol, 0, Qt::AlignTop);
    *text = new WrappedLabel(QString(), row);
    // Styled before the caption font is set, because the next call builds that font from the one
    // the label has by then.
    styleText(*text, textTone, 0);
    (*text)->setFont(captionFont((*text)->font(), weight));
    (*text)->setObjectName(name);
    layout->addWidget(*text, 1);
    return row;
}

// redraw() passes every line through here on each run, so a publication that changed one of them
// leaves the others untouched.
void setTextIfChanged(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// The same guard for tool tips: an equal text causes no change event.
void setToolTipIfChanged(QWidget *widget, const QString &text)
{
    if (widget->toolTip() != text)
        widget->setToolTip(text);
}

QPushButton *pageButton(const QString &title, const QString &symbol, QWidget *parent, const QString &name,
                        bool prominent = false)
{
    QPushButton *button = SettingsParts::button(title, symbol, parent, prominent);
    // Applied after the shared builder, so a prominent button is not left marked as a dialog's
    // default button, whatever that builder set.
    button->setDefault(false);
    button->setObjectName(name);
    return button;
}

// A section: the glass section surface holding the header (badge, title
// with its symbol) and the description; the column is returned in `column`.
SurfaceFrame *section(QWidget *parent, const QString &badge, const QString &title, const QString &symbol,
                      const QString &description, const QString &name, QVBoxLayout **column)
{
    SurfaceFrame *card = makeSectionCard(parent);
    card->setObjectName(name);
    // This column goes back to the caller, which adds its own rows below the header and the
    // description.
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // The header: one line while the whole title fits beside the badge, else up to two lines.
    auto *header = new TwoLayoutBox(card);
    header->setObjectName(name + QStringLiteral(".header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *badgeCircle = new BadgeCircle(badge, header);
    row->addWidget(badgeCircle, 0, Qt::AlignVCenter);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    QLabel *icon = symbolLabel(symbol, ToneColor::accent, 18, header);
    titleRow->addWidget(icon, 0, Qt::AlignVCenter);
    // The title exists twice in the row, as a one-line and as a two-line label. The box shows one
    // of them at a time.
    auto *oneLine = new NORVELLECommandTextLabel(title, std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, header);
    oneLine->setMinimumScale(0.85);
    styleText(oneLine, ToneColor::primary, 2, true);
    oneLine->setObjectName(QStringLiteral("onboarding.sectionTitle"));
    titleRow->addWidget(oneLine, 1);
    auto *twoLines = new TwoLineLabel(title, header);
    styleText(twoLines, ToneColor::primary, 2, true);
    twoLines->setObjectName(QStringLiteral("onboarding.sectionTitleTwoLines"));
    titleRow->addWidget(twoLines, 1);
    row->addLayout(titleRow, 1);
    // The sum is badge, spacing, symbol, spacing and the one-line title. A title 150 wide needs
    // 208, so at 207 the two-line label takes over. A hidden label still answers sizeHint, so the
    // measure holds in both faces. The fixed numbers repeat the sizes and spacings set above.
    header->setFaces([oneLine] { return 24 + 10 + 18 + 6 + oneLine->sizeHint().width(); },
                     [row, titleRow, oneLine, twoLines, icon, badgeCircle](bool wide) {
                         oneLine->setVisible(wide);
                         twoLines->setVisible(!wide);
                         // With two lines the badge and the symbol move to the top, level with the
                         // first line, instead of standing centred between both.
                         const Qt::Alignment align = wide ? Qt::AlignVCenter : Qt::AlignTop;
                         row->setAlignment(badgeCircle, align);
                         titleRow->setAlignment(icon, align);
                     });
    layout->addWidget(header);
    layout->addWidget(wrappedCaption(description, card));
    *column = layout;
    return card;
}

} // namespace

BetaOnboardingView::BetaOnboardingView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("betaOnboarding"));
    // The view is the timer's context object, so a call still waiting when the view is destroyed
    // is dropped. It is set up before the cooldown watch, which is handed this function.
    m_delayedCall = [this](std::chrono::milliseconds delay, std::function<void()> action) {
        QTimer::singleShot(delay, this, std::move(action));
    };
    // The button of the AI row follows a cooldown's end, which nothing publishes.
    m_cooldown = std::make_unique<skillpanel::CooldownWatch>(model, AIModelRuntimePurpose::defaultGeneration,
                                                             m_delayedCall, this, [this] { scheduleRedraw(); });
    glassBackground(this, NORVELLEDesignTokens::canvas());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(hairlineDivider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("onboarding.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // There is no sideways scrolling: the headers and the footer change to a narrower face and the
    // captions wrap instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("onboarding.content"));
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(buildRecommendation());
    column->addWidget(buildVaultSection());
    column->addWidget(buildOutlineSection());
    column->addWidget(buildAISection());
    column->addWidget(buildFeedbackSection());
    // In a window taller than the sections, the spare height collects here and the cards stay
    // packed at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    root->addWidget(scroll, 1);

    root->addWidget(hairlineDivider(this));
    root->addWidget(buildFooter());
    // Comes after all the build methods, because a redraw touches widgets from each of them. The
    // first redraw follows directly and fills the labels that were built empty.
    watch();
    redraw();
}

BetaOnboardingView::~BetaOnboardingView() = default;

// The first missing step decides, in the order vault, outline, rule pack. Later flags are not
// looked at, so without a vault the answer is the same whatever the other two say, and (true,
// true, false) suggests generating the project.
QString BetaOnboardingView::recommendationText(bool vaultReady, bool outlinePresent, bool rulePackPresent)
{
    if (!vaultReady)
        return QStringLiteral("先新建或打开小说 Vault。旧稿导入、主纲要和资料库都需要明确写入位置。");
    if (!outlinePresent)
        return QStringLiteral("Vault 已就绪。下一步创建或选择主纲要 md；旧小说也可以先走旧稿导入向导。");
    if (rulePackPresent)
        return QStringLiteral("小说工程已准备好。现在进入写作台，从写作中枢或 Threadboard 开始写第一章。");
    return QStringLiteral("主纲要已就绪。建议先点“预览并生成项目工程”，生成本书规则、设定候选和本书规则包。");
}

// Asks from the last step backwards: a rule pack settles the text, then the outline, then the
// vault, and with none of them the whole order of steps is given. A vault alone therefore gets the
// hint to choose or create an outline.
QString BetaOnboardingView::footerHintText(bool vaultReady, bool outlinePresent, bool rulePackPresent)
{
    if (rulePackPresent)
        return QStringLiteral("小说工程已准备好，可以开始写作。");
    if (outlinePresent)
        return QStringLiteral("建议下一步点击“预览并生成项目工程”，生成本书规则和本书规则包。");
    if (vaultReady)
        return QStringLiteral("Vault 已就绪。下一步选择或创建主纲要 md。");
    return QStringLiteral("推荐顺序：Vault -> 主纲要 -> 构建工程/开始写作。旧稿可先走导入向导。");
}

void BetaOnboardingView::setDelayedCall(DelayedCall call)
{
    m_delayedCall = std::move(call);
}

// ---------------------------------------------------------------- building

QWidget *BetaOnboardingView::buildHeader()
{
    auto *header = new TwoLayoutBox(this);
    header->setObjectName(QStringLiteral("onboarding.header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 20, 20, 20);
    // Both logo sizes are created once, and switching faces only changes which one is visible.
    auto *bigLogo = new NORVELLELogoMark(52, header);
    bigLogo->setObjectName(QStringLiteral("onboarding.logo52"));
    auto *smallLogo = new NORVELLELogoMark(42, header);
    smallLogo->setObjectName(QStringLiteral("onboarding.logo42"));
    row->addWidget(bigLogo, 0, Qt::AlignVCenter);
    row->addWidget(smallLogo, 0, Qt::AlignVCenter);
    auto *block = new QVBoxLayout;
    block->setSpacing(5);
    auto *title = new NORVELLECommandTextLabel(QStringLiteral("Norvelle 小说工程台"), std::nullopt,
                                               Qt::AlignLeft | Qt::AlignVCenter, header);
    title->setObjectName(QStringLiteral("onboarding.title"));
    title->setMinimumScale(0.72);
    block->addWidget(title);
    QLabel *tagline = toneLabel(QStringLiteral("where stories begin"), ToneColor::secondary, 0, true, header);
    block->addWidget(tagline);
    auto *intro = new WrappedLabel(QStringLiteral("先确定小说 Vault；之后写、改、整理资料都在同一本书里完成。"), header);
    styleText(intro, ToneColor::secondary, 1);
    block->addWidget(intro);
    row->addLayout(block, 1);

    // The large title beside the 52 pt logo while the whole block fits in one
    // line each, else the smaller title beside the 42 pt logo.
    const qreal base = font().pointSizeF() > 0 ? font().pointSizeF() : 10;
    // On a base of 10 points the title is 20 in the wide face and 15 in the narrow one. The base
    // is read once, while the page is being built.
    const auto titleFont = [title, base](bool wide) {
        QFont font = title->font();
        font.setPointSizeF(base + (wide ? 10.0 : 5.0));
        font.setWeight(QFont::DemiBold);
        return font;
    };
    header->setFaces(
        [=] {
            // Measured with the wide font even while the narrow one is in use, so the result does
            // not depend on the face showing.
            const int titleWidth = QFontMetrics(titleFont(true)).horizontalAdvance(title->text()) + 2;
            // The introduction wraps, so its one-line width is taken from the font metrics and not
            // from its size hint.
            const int introWidth = intro->fontMetrics().horizontalAdvance(intro->text()) + 2;
            // Margin, logo, spacing, widest text line and margin: a text 300 wide needs 406. The
            // 52 and 14 belong to the wide face, which is the one being measured.
            return 20 + 52 + 14 + std::max({titleWidth, tagline->sizeHint().width(), introWidth}) + 20;
        },
        [=](bool wide) {
            bigLogo->setVisible(wide);
            smallLogo->setVisible(!wide);
            title->setFont(titleFont(wide));
            row->setSpacing(wide ? 14 : 10);
        });
    return header;
}

QWidget *BetaOnboardingView::buildRecommendation()
{
    auto *card = new SurfaceFrame(this);
    card->setObjectName(QStringLiteral("onboarding.recommendationCard"));
    const QColor accent = toneColor(ToneColor::accent);
    card->setStaticSurface(withOpacity(accent, 0.08), NORVELLEDesignTokens::fieldRadius, withOpacity(accent, 0.22), 1,
                           std::nullopt);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(symbolLabel(QStringLiteral("arrow.forward.circle.fill"), ToneColor::accent, 20, card), 0,
                   Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(toneLabel(QStringLiteral("推荐下一步"), ToneColor::primary, 0, true, card));
    // Left empty here; redraw() fills it from recommendationText.
    m_recommendation = wrappedCaption(QString(), card, QStringLiteral("onboarding.recommendation"));
    texts->addWidget(m_recommendation);
    row->addLayout(texts, 1);
    return card;
}

QWidget *BetaOnboardingView::buildVaultSection()
{
    QVBoxLayout *column = nullptr;
    SurfaceFrame *card = section(this, QStringLiteral("1"), QStringLiteral("选择小说 Vault"), QStringLiteral("folder"),
                                 QStringLiteral("这里只决定写入位置：新小说就新建，旧小说就打开已有工程，外部文件夹先走"
                                                "工程化导入。后续主纲要、旧稿拆章、资料整理和 AI 都跟当前 Vault 走。"),
                                 QStringLiteral("onboarding.vaultSection"), &column);
    column->addWidget(stateRow(card, QStringLiteral("onboarding.vaultState"), &m_vaultSymbol, &m_vaultState,
                               QFont::Medium, ToneColor::primary));
    m_vaultPath = pathLine(card, QStringLiteral("onboarding.vaultPath"));
    column->addWidget(m_vaultPath);

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, card);
    buttons->setObjectName(QStringLiteral("onboarding.vaultButtons"));
    // The button handlers keep a reference to the topic itself, not to this local name, so they
    // stay valid after the method returns. The model has to outlive the page.
    VaultTopic &vault = m_model.vault();
    QPushButton *create = pageButton(QStringLiteral("新建小说 Vault"), QStringLiteral("folder.badge.plus"), card,
                                     QStringLiteral("onboarding.newVault"), true);
    // Nothing is updated here by hand. A new root reaches the page through projectRoot and the
    // other vault properties that watch() follows.
    connect(create, &QPushButton::clicked, this, [&vault] { vault.createNewVault(); });
    buttons->addButton(create);
    QPushButton *open = pageButton(QStringLiteral("打开已有 Vault"), QStringLiteral("folder"), card,
                                   QStringLiteral("onboarding.openVault"));
    connect(open, &QPushButton::clicked, this, [&vault] { vault.openVault(); });
    buttons->addButton(open);
    QPushButton *more = pageButton(QStringLiteral("更多入口"), QStringLiteral("ellipsis.circle"), card,
                                   QStringLiteral("onboarding.moreEntries"));
    more->setToolTip(QStringLiteral("收纳导入、试用和迁移入口；迁移包用于换电脑或重装环境，不是普通旧稿入口。"));
    m_moreMenu = new QMenu(more);
    m_moreMenu->setObjectName(QStringLiteral("onboarding.moreEntriesMenu"));
    // QMenu hides the tool tips of its actions by default, and the legacy import entry carries
    // one.
    m_moreMenu->setToolTipsVisible(true);
    // The menu handlers capture this pointer by value, since the local variable is gone by the
    // time an entry is chosen.
    AppModel *m = &m_model;
    m_moreMenu->addAction(symbolIcon(QStringLiteral("tray.and.arrow.down")), QStringLiteral("工程化导入"), this,
                          [m] { m->backup().importExternalVault(); });
    m_moreMenu->addAction(symbolIcon(QStringLiteral("sparkles")), QStringLiteral("快速试用 Vault"), this,
                          [&vault] { vault.createQuickTryOutVault(); });
    // Kept in a member because redraw() hides the entry while no vault is ready: the import writes
    // into the current vault.
    m_legacyImport = m_moreMenu->addAction(symbolIcon(QStringLiteral("square.and.arrow.down.on.square")),
                                           QStringLiteral("旧稿导入"), this, [m] {
                                               m->vault().finishOnboarding();
                                               m->backup().beginLegacyImport();
                                           });
    m_legacyImport->setToolTip(QStringLiteral("把 txt/md/typ/docx/pdf 等旧稿拆成章节并写入当前 Vault"));
    m_moreMenu->addSeparator();
    m_moreMenu->addAction(symbolIcon(QStringLiteral("tray.and.arrow.down")), QStringLiteral("导入软件迁移包"), this,
                          [m] { m->backup().importSoftwareMigrationPackage(); });
    // With a menu attached a press opens it, so the button needs no click handler of its own.
    more->setMenu(m_moreMenu);
    buttons->addButton(more);
    column->addWidget(buttons);
    return card;
}

QWidget *BetaOnboardingView::buildOutlineSection()
{
    QVBoxLayout *column = nullptr;
    SurfaceFrame *card =
        section(this, QStringLiteral("2"), QStringLiteral("完善主纲要 md"), QStringLiteral("doc.text"),
                QStringLiteral("新建 Vault 会自动生成带模板化填充的主纲要；主纲要越详细，生成出来的本书规则、设定清单、"
                               "章节模板和本书规则包越稳定。"),
                QStringLiteral("onboarding.outlineSection"), &column);
    column->addWidget(stateRow(card, QStringLiteral("onboarding.outlineStatus"), &m_outlineSymbol, &m_outlineStatus,
                               QFont::Medium, ToneColor::primary));
    m_outlinePath = pathLine(card, QStringLiteral("onboarding.outlinePath"));
    column->addWidget(m_outlinePath);

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, card);
    buttons->setObjectName(QStringLiteral("onboarding.outlineButtons"));
    VaultTopic &vault = m_model.vault();
    m_openOutline = pageButton(QStringLiteral("打开主纲要文件"), QStringLiteral("doc.text.magnifyingglass"), card,
                               QStringLiteral("onboarding.openOutline"));
    // Opening and previewing go through methods of the page because they check state around the
    // call. The create and choose buttons only pass the click on to the vault.
    connect(m_openOutline, &QPushButton::clicked, this, &BetaOnboardingView::openMainOutlineFile);
    buttons->addButton(m_openOutline);
    m_createOutline = pageButton(QStringLiteral("新建主纲要"), QStringLiteral("doc.badge.plus"), card,
                                 QStringLiteral("onboarding.createOutline"));
    connect(m_createOutline, &QPushButton::clicked, this, [&vault] { vault.createMainOutline(); });
    buttons->addButton(m_createOutline);
    m_chooseOutline = pageButton(QStringLiteral("选择主纲要"), QStringLiteral("doc.badge.gearshape"), card,
                                 QStringLiteral("onboarding.chooseOutline"));
    connect(m_chooseOutline, &QPushButton::clicked, this, [&vault] { vault.chooseMainOutline(); });
    buttons->addButton(m_chooseOutline);
    m_preview = pageButton(QStringLiteral("预览并生成项目工程"), QStringLiteral("wand.and.stars"), card,
                           QStringLiteral("onboarding.previewEngineering"), true);
    connect(m_preview, &QPushButton::clicked, this, &BetaOnboardingView::previewEngineering);
    buttons->addButton(m_preview);
    column->addWidget(buttons);

    // Stands below the buttons and reports whether the vault already holds a rule pack, which
    // rulePackPresent() works out at each redraw.
    column->addWidget(stateRow(card, QStringLiteral("onboarding.rulePack"), &m_rulePackSymbol, &m_rulePack,
                               QFont::Normal, ToneColor::primary));
    return card;
}

QWidget *BetaOnboardingView::buildAISection()
{
    QVBoxLayout *column = nullptr;
    SurfaceFrame *card = section(this, QStringLiteral("3"), QStringLiteral("AI 可选配置"), QStringLiteral("sparkles"),
                                 QStringLiteral("没有 API Key 也能写作、管理章节、导入资料和迁移 vault。AI Key "
                                                "只保存在本机钥匙串，不会进入迁移包。"),
                                 QStringLiteral("onboarding.aiSection"), &column);
    auto *status = new QHBoxLayout;
    status->addWidget(stateRow(card, QStringLiteral("onboarding.aiStatus"), &m_aiSymbol, &m_aiStatus, QFont::Medium,
                               ToneColor::secondary),
                      1);
    status->addSpacing(8);
    // Created without title or symbol. The button either tests the connection or opens the
    // settings, and redraw() sets the text, icon and tool tip to match whether a usable key
    // exists.
    m_aiButton = new QPushButton(card);
    m_aiButton->setObjectName(QStringLiteral("onboarding.aiButton"));
    // Inside a dialog push buttons are auto-default, and Return in the model name field could
    // otherwise press this one.
    m_aiButton->setAutoDefault(false);
    m_aiButton->setIconSize(QSize(14, 14));
    connect(m_aiButton, &QPushButton::clicked, this, &BetaOnboardingView::runAIButton);
    status->addWidget(m_aiButton, 0, Qt::AlignVCenter);
    column->addLayout(status);

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, card);
    buttons->setObjectName(QStringLiteral("onboarding.aiButtons"));
    m_modelName = new QLineEdit(card);
    m_modelName->setObjectName(QStringLiteral("onboarding.modelName"));
    m_modelName->setPlaceholderText(QStringLiteral("模型，如 gpt-5.2 / gpt-5.5"));
    m_modelName->setMinimumWidth(200);
    m_modelName->setText(m_model.aiProvider().modelName());
    // Only the writer's edits write through; a redraw's setText does not.
    connect(m_modelName, &QLineEdit::textEdited, this, &BetaOnboardingView::modelNameEdited);
    buttons->addControl(m_modelName);
    QPushButton *save = pageButton(QStringLiteral("保存 AI 偏好"), QStringLiteral("square.and.arrow.down"), card,
                                   QStringLiteral("onboarding.saveAI"));
    AIProviderTopic &ai = m_model.aiProvider();
    // The returned flag is dropped because the page shows aiStatus, and watch() redraws when that
    // changes.
    connect(save, &QPushButton::clicked, this, [&ai] { (void)ai.saveAIConfiguration(true); });
    buttons->addButton(save);
    column->addWidget(buttons);
    return card;
}

QWidget *BetaOnboardingView::buildFeedbackSection()
{
    QVBoxLayout *column = nullptr;
    // The badge here has two characters, so BadgeCircle draws it in its smaller size.
    SurfaceFrame *card =
        section(this, QStringLiteral("补充"), QStringLiteral("内测反馈"), QStringLiteral("wrench.and.screwdriver"),
                QStringLiteral("这是亲友内测版。遇到问题时导出诊断包发给开发者。"),
                QStringLiteral("onboarding.feedbackSection"), &column);
    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, card);
    buttons->setObjectName(QStringLiteral("onboarding.feedbackButtons"));
    QPushButton *diagnostics = pageButton(QStringLiteral("导出内测诊断包"),
                                          QStringLiteral("square.and.arrow.up.on.square"), card,
                                          QStringLiteral("onboarding.exportDiagnostics"));
    BackupTopic &backup = m_model.backup();
    connect(diagnostics, &QPushButton::clicked, this, [&backup] { backup.exportBetaDiagnosticsPackage(); });
    buttons->addButton(diagnostics);
    // Sits in the button group as a control, so it is arranged together with the button. Its text
    // follows betaDiagnosticsStatus.
    m_diagnosticsStatus = toneLabel(QString(), ToneColor::secondary, 0, false, card,
                                    QStringLiteral("onboarding.diagnosticsStatus"));
    buttons->addControl(m_diagnosticsStatus);
    column->addWidget(buttons);
    return card;
}

QWidget *BetaOnboardingView::buildFooter()
{
    m_footerHint = new WrappedLabel(QString(), this);
    styleText(m_footerHint, ToneColor::secondary, 0);
    m_footerHint->setObjectName(QStringLiteral("onboarding.footerHint"));
    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, this);
    buttons->setObjectName(QStringLiteral("onboarding.footerButtons"));
    QPushButton *later = pageButton(QStringLiteral("稍后设置"), QStringLiteral("clock"), buttons,
                                    QStringLiteral("onboarding.later"));
    later->setMinimumWidth(104);
    VaultTopic &vault = m_model.vault();
    // Runs the same call as the primary button. The difference is that this one stays enabled,
    // while redraw() disables the primary button until a vault and an outline exist.
    connect(later, &QPushButton::clicked, this, [&vault] { vault.finishOnboarding(); });
    buttons->addButton(later);
    m_primary = pageButton(QStringLiteral("进入写作"), QStringLiteral("arrow.right.circle.fill"), buttons,
                           QStringLiteral("onboarding.primary"), true);
    m_primary->setMinimumWidth(140);
    connect(m_primary, &QPushButton::clicked, this, [&vault] { vault.finishOnboarding(); });
    buttons->addButton(m_primary);

    auto *footer = new TwoLayoutBox(this);
    footer->setObjectName(QStringLiteral("onboarding.footer"));
    auto *layout = new QBoxLayout(QBoxLayout::LeftToRight, footer);
    layout->setContentsMargins(16, 16, 16, 16);
    QLabel *hint = m_footerHint;
    // The hint and the buttons were made before the box, with the page as their parent; they move
    // into it here so that it lays them out and receives their layout requests.
    hint->setParent(footer);
    buttons->setParent(footer);
    layout->addWidget(hint, 1);
    layout->addWidget(buttons, 0);
    // The hint beside the buttons while both fit at their ideal widths, else above them.
    footer->setFaces(
        [hint, buttons] {
            // The hint wraps, so its full one-line width is measured from its text. The 16s are
            // the margins and the 12 is the spacing the wide face sets: a hint of 300 and buttons
            // of 250 need 596. A longer hint from redraw() can therefore stack the footer without
            // any resize.
            return 16 + hint->fontMetrics().horizontalAdvance(hint->text()) + 2 + 12 + buttons->sizeHint().width() +
                   16;
        },
        [layout, hint, buttons, later, primary = m_primary](bool wide) {
            layout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            // Beside the hint the buttons keep the width of their row; above
            // them, the hint leaves them the whole width to decide in.
            buttons->setMinimumWidth(wide ? later->sizeHint().width() + 8 + primary->sizeHint().width() : 0);
            layout->setSpacing(wide ? 12 : 10);
            // No alignment lets the stacked hint fill the whole row and wrap over its full width.
            layout->setAlignment(hint, wide ? Qt::AlignVCenter : Qt::Alignment());
            layout->setAlignment(buttons, wide ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft);
        });
    return footer;
}

// ---------------------------------------------------------------- drawing

void BetaOnboardingView::watch()
{
    // A topic announces a change with the address of the property, which is compared with those
    // redraw() depends on. A value newly read in redraw() needs its property added here, or the
    // page keeps showing the old one. The view is the context of every connection, so they end
    // with it.
    VaultTopic &vault = m_model.vault();
    connect(&vault, &Topic::changed, this, [this, &vault](const PublishedBase *p) {
        if (p == &vault.projectRoot || p == &vault.hasProjectRootConfigured || p == &vault.missingVaultRoot ||
            p == &vault.mainOutlineStatus || p == &vault.mainOutlineRelativePath)
            scheduleRedraw();
    });
    // The list of skills decides whether a rule pack is found, which changes the recommendation,
    // the footer and the title of the primary button.
    SkillsTopic &skills = m_model.skills();
    connect(&skills, &Topic::changed, this, [this, &skills](const PublishedBase *p) {
        if (p == &skills.skills)
            scheduleRedraw();
    });
    // The key and the selected profile are followed along with the visible texts because they can
    // change whether a usable key exists, and with it what the AI button does.
    AIProviderTopic &ai = m_model.aiProvider();
    connect(&ai, &Topic::changed, this, [this, &ai](const PublishedBase *p) {
        if (p == &ai.aiStatus || p == &ai.modelName || p == &ai.apiKey || p == &ai.selectedAIProfileID)
            scheduleRedraw();
    });
    // redraw() reads no run state directly; these two are followed for the AI button, whose
    // enabled state rests on the block reason.
    AIRunsTopic &runs = m_model.aiRuns();
    connect(&runs, &Topic::changed, this, [this, &runs](const PublishedBase *p) {
        if (p == &runs.aiModelRuntimeState || p == &runs.isGenerating)
            scheduleRedraw();
    });
    BackupTopic &backup = m_model.backup();
    connect(&backup, &Topic::changed, this, [this, &backup](const PublishedBase *p) {
        if (p == &backup.betaDiagnosticsStatus)
            scheduleRedraw();
    });
}

void BetaOnboardingView::scheduleRedraw()
{
    // Hidden, the page is drawn again when it shows; a burst of publications draws it once.
    if (m_redrawPending || !isVisible())
        return;
    // Marks the queued draw: three publications in one turn of the event loop lead to one redraw,
    // since the second and third return above.
    m_redrawPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct redraw in the meantime, as when the page is shown, clears the flag and
            // leaves this queued one nothing to do.
            if (!m_redrawPending)
                return;
            redraw();
        },
        Qt::QueuedConnection);
}

void BetaOnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A folder removed outside the program, or a cooldown that ran out, while
    // the page was away: every showing draws afresh.
    redraw();
}

bool BetaOnboardingView::rulePackPresent() const
{
    const SkillsTopic &skills = m_model.skills();
    const QList<SkillProfile> &profiles = skills.skills();
    // One profile inside the vault's skills folder is enough, and an empty list gives false.
    // Skills kept elsewhere do not count as this book's rule pack.
    return std::any_of(profiles.begin(), profiles.end(),
                       [&skills](const SkillProfile &profile) { return skills.isInsideVaultSkillsFolder(profile); });
}

void BetaOnboardingView::redraw()
{
    // Cleared before anything is read, so a publication raised during the draw can queue another
    // one instead of being lost.
    m_redrawPending = false;
    ++m_redraws;
    VaultTopic &vault = m_model.vault();
    const bool vaultReady = vault.isProjectRootAvailable();
    // The outline is asked for only when the vault is ready. outlinePresent therefore implies
    // vaultReady, and every outline row below falls back to its empty state without a vault.
    const QString outlineURL = vaultReady ? vault.mainOutlineURL() : QString();
    const bool outlinePresent = !outlineURL.isEmpty();
    const bool rulePack = rulePackPresent();

    setTextIfChanged(m_recommendation, recommendationText(vaultReady, outlinePresent, rulePack));
    setTextIfChanged(m_footerHint, footerHintText(vaultReady, outlinePresent, rulePack));

    // 1: the vault; a remembered one that is gone is named with its path.
    const QString missing = vaultReady ? QString() : vault.missingVaultRoot();
    // Three cases share the symbol, its colour and the text: a vault that is ready, one that is
    // remembered but cannot be found, and none at all. The missing path is looked up only when the
    // vault is not ready, so the warning cannot stand beside a ready vault.
    setLabelSymbol(m_vaultSymbol,
                   vaultReady          ? QStringLiteral("checkmark.circle.fill")
                   : missing.isEmpty() ? QStringLiteral("circle")
                                       : QStringLiteral("exclamationmark.triangle"),
                   vaultReady ? ToneColor::accent : missing.isEmpty() ? ToneColor::secondary : ToneColor::orange, 16);
    setTextIfChanged(m_vaultState, vaultReady          ? QStringLiteral("当前 Vault 已就绪")
                                   : missing.isEmpty() ? QStringLiteral("还没有可用 Vault")
                                                       : QStringLiteral("找不到上次打开的 Vault：磁盘未接上，或文件夹已改名、"
                                                                        "移走。请重新选择或新建 Vault。"));
    // The path of a vault that has gone takes precedence, so the writer can see which folder or
    // disk to look for.
    const QString shownPath = missing.isEmpty() ? vault.projectRoot() : missing;
    setTextIfChanged(m_vaultPath, shownPath);
    setToolTipIfChanged(m_vaultPath, shownPath);
    m_legacyImport->setVisible(vaultReady);

    // 2: the main outline.
    setLabelSymbol(m_outlineSymbol, outlinePresent ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                   outlinePresent ? ToneColor::accent : ToneColor::secondary, 16);
    // The status text is the vault's own and is shown as it is, while the symbol beside it follows
    // whether the file was found.
    setTextIfChanged(m_outlineStatus, vault.mainOutlineStatus());
    const QString outlinePath = outlinePresent ? vault.vaultRelativePath(outlineURL) : QString();
    setTextIfChanged(m_outlinePath, outlinePath);
    setToolTipIfChanged(m_outlinePath, outlinePath);
    // The path and the open button disappear without an outline, whereas the create and choose
    // buttons stay in place and are only disabled.
    m_outlinePath->setVisible(outlinePresent);
    m_openOutline->setVisible(outlinePresent);
    m_createOutline->setEnabled(vaultReady);
    setToolTipIfChanged(m_createOutline, vaultReady ? QStringLiteral("在当前 Vault 内创建本书主纲要。") : kNeedsVault);
    m_chooseOutline->setEnabled(vaultReady);
    setToolTipIfChanged(m_chooseOutline,
                        vaultReady ? QStringLiteral("选择当前 Vault 内已有主纲要 md。") : kNeedsVault);
    m_preview->setEnabled(vaultReady && outlinePresent);
    // Qt shows tool tips on disabled buttons too, so this one names the first condition still
    // missing: the vault, then the outline.
    setToolTipIfChanged(m_preview, !vaultReady       ? kNeedsVault
                                   : !outlinePresent ? QStringLiteral("请先新建或选择主纲要 md。")
                                                     : QStringLiteral("先预览将生成的工程文件和设定候选，再确认写入。"));
    setLabelSymbol(m_rulePackSymbol,
                   rulePack ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("puzzlepiece.extension"),
                   rulePack ? ToneColor::accent : ToneColor::secondary, 16);
    setTextIfChanged(m_rulePack, rulePack ? QStringLiteral("已检测到 vault 内本书规则包")
                                          : QStringLiteral("丰富工程后会生成 vault 专属本书规则包"));

    // 3: AI.
    AIProviderTopic &ai = m_model.aiProvider();
    // This one answer drives the symbol, the title, the icon and the tool tip of the AI row, so
    // they agree with each other within a draw.
    const bool keyPresent = ai.hasUsableAPIKey();
    setLabelSymbol(m_aiSymbol, keyPresent ? QStringLiteral("key") : QStringLiteral("key.slash"), ToneColor::secondary,
                   16);
    setTextIfChanged(m_aiStatus, ai.aiStatus());
    const QString aiSymbol = keyPresent ? QStringLiteral("network") : QStringLiteral("key");
    // Icons cannot be compared by content, so the symbol's name is kept as a property and compared
    // instead. On the first draw it is empty, which makes the icon get set.
    if (m_aiButton->property("symbol").toString() != aiSymbol) {
        m_aiButton->setProperty("symbol", aiSymbol);
        m_aiButton->setIcon(symbolIcon(aiSymbol));
    }
    m_aiButton->setText(keyPresent ? QStringLiteral("测试 AI") : QStringLiteral("配置 AI"));
    setToolTipIfChanged(m_aiButton, keyPresent ? QStringLiteral("测试 API Key、Base URL 和模型是否可用。")
                                               : QStringLiteral("打开 AI 服务设置；不配置也能继续本地写作。"));
    // The block reason arms the wait for a cooldown's end; only the test needs it.
    m_aiButton->setEnabled(!keyPresent || m_cooldown->blockReason().isEmpty());
    // While the writer types, the topic already holds the same text and setText is skipped;
    // calling it would move the cursor to the end after each key. A name changed elsewhere, as by
    // choosing another profile, is still taken over.
    if (m_modelName->text() != ai.modelName())
        m_modelName->setText(ai.modelName());

    // 4: feedback.
    setTextIfChanged(m_diagnosticsStatus, m_model.backup().betaDiagnosticsStatus());

    // The footer.
    const QString primaryTitle = rulePack ? QStringLiteral("开始写作") : QStringLiteral("进入写作");
    // The title depends on the rule pack alone; whether the button can be pressed is decided
    // separately below.
    if (m_primary->text() != primaryTitle)
        m_primary->setText(primaryTitle);
    // A rule pack is not required for going on to write, only the vault and the outline.
    m_primary->setEnabled(vaultReady && outlinePresent);
}

// ---------------------------------------------------------------- actions

void BetaOnboardingView::openMainOutlineFile()
{
    // The file may have gone since the page was drawn: asked again at the click.
    VaultTopic &vault = m_model.vault();
    const QString url = vault.mainOutlineURL();
    if (url.isEmpty()) {
        // watch() follows this status, so its change also brings a redraw, which asks for the
        // outline again and hides the path and the open button.
        vault.mainOutlineStatus = QStringLiteral("主纲要文件不存在，请重新选择或新建");
        return;
    }
    (void)m_model.editor().openFile(url);
}

void BetaOnboardingView::previewEngineering()
{
    // Whether the preview came up is read straight afterwards. If it did not, onboarding is not
    // completed and the page remains for another try.
    previewMainOutlineEngineering(m_model);
    if (m_model.vault().showingOutlineEnrichmentPreview())
        (void)m_model.vault().completeOnboardingIfVaultReady();
}

void BetaOnboardingView::runAIButton()
{
    // The key is checked again at the click instead of trusting the button's title, which dates
    // from the last redraw.
    if (m_model.aiProvider().hasUsableAPIKey()) {
        m_model.aiProvider().testAIConnection();
        return;
    }
    // Without a key the page is left for the AI settings. The shell's status text is written last,
    // so it is the one that remains if either call before it sets that text too.
    m_model.vault().finishOnboarding();
    openSettingsPage(m_model, SettingsPage::ai);
    m_model.shell().statusText = QStringLiteral("已打开 AI 服务设置");
}

void BetaOnboardingView::modelNameEdited(const QString &text)
{
    AIProviderTopic &ai = m_model.aiProvider();
    // The assignment publishes the new name and queues a redraw, which finds the field already
    // equal and leaves it alone.
    ai.modelName = text;
    // The commit takes no argument and works from the topic, so the name must be assigned first.
    // Both steps run on every edit the writer makes.
    ai.commitAIProfileEdits();
}
