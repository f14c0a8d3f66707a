/*
 * Builds a dialog once in its constructor and afterwards only rewrites texts and visibility from
 * the prompt state that the vault topic publishes. refresh() runs at the end of construction and
 * again whenever the topic reports a change of that one property, so every widget it touches must
 * exist before the first call. The button handlers act on the topics first and then close the
 * dialog through done(). Showing or hiding a button changes the width the row needs, so refresh()
 * ends in fitButtons(), which the footer's event filter also calls.
 */
#include "vault/views/VaultOutlinePromptView.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "ai/review/views/ReviewViewParts.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "ui/DesignComponents.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Any kind other than confirmDetected gets the new-document symbol, the same split by which
// refresh() shows either the confirm or the create button.
QString headerSymbol(VaultOutlinePromptKind kind)
{
    return kind == VaultOutlinePromptKind::confirmDetected ? u"doc.text.magnifyingglass"_s : u"doc.badge.plus"_s;
}

// A heading of a card: its symbol and its text in the headline size.
QWidget *cardHeading(const QString &symbol, const QString &text, const QString &name, QWidget *parent)
{
    auto *heading = new QWidget(parent);
    heading->setObjectName(name);
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel(symbol, ToneColor::primary, 18, heading), 0, Qt::AlignVCenter);
    // Stretch 1 gives the text all the spare width beside the symbol. Its object name is derived
    // from the heading's, for example vaultOutlinePrompt.rulesHeading.text.
    row->addWidget(toneLabel(text, ToneColor::primary, 2, true, heading, name + u".text"_s), 1);
    return heading;
}

// Word wrap lets a long line grow downwards; the scroll area has no horizontal bar to reach text
// that runs past its width.
QLabel *captionLabel(const QString &text, QWidget *parent, const QString &name)
{
    QLabel *label = toneLabel(text, ToneColor::secondary, 0, false, parent, name);
    label->setWordWrap(true);
    return label;
}

} // namespace

VaultOutlinePromptView::VaultOutlinePromptView(AppModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(u"vaultOutlinePrompt"_s);
    setWindowTitle(u"主纲要"_s);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(420, 320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 16);
    headerColumn->setSpacing(6);
    // This row has to stay the first item of the header's layout: refresh() reaches it through
    // itemAt(0) when it replaces the symbol.
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_headerSymbol = symbolLabel(QString(), ToneColor::accent, 22, header);
    m_title = toneLabel(QString(), ToneColor::primary, 3, true, header, u"vaultOutlinePrompt.title"_s);
    m_title->setWordWrap(true);
    titleRow->addWidget(m_headerSymbol, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_title, 1);
    headerColumn->addLayout(titleRow);
    m_message = toneLabel(QString(), ToneColor::secondary, 1, false, header, u"vaultOutlinePrompt.message"_s);
    m_message->setWordWrap(true);
    headerColumn->addWidget(m_message);
    column->addWidget(header);
    column->addWidget(hairlineDivider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"vaultOutlinePrompt.body"_s);
    // The body follows the viewport's width, so the wrapped captions reflow when the dialog is
    // resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(16, 16, 16, 16);
    bodyColumn->setSpacing(14);

    SurfaceFrame *judgement = makeSectionCard(body);
    judgement->setObjectName(u"vaultOutlinePrompt.judgement"_s);
    auto *judgementColumn = new QVBoxLayout(judgement);
    judgementColumn->setContentsMargins(0, 0, 0, 0);
    judgementColumn->setSpacing(10);
    m_judgement = cardHeading(u"scope"_s, u"系统当前判断"_s, u"vaultOutlinePrompt.judgementHeading"_s, judgement);
    judgementColumn->addWidget(m_judgement);
    m_path = captionLabel(QString(), judgement, u"vaultOutlinePrompt.path"_s);
    // Takes the system's fixed-pitch family but keeps the point size the label already has, so the
    // path lines up with the captions around it. The lambda reads m_path, which is why the label
    // is assigned first.
    m_path->setFont([this] {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(m_path->font().pointSizeF());
        return mono;
    }());
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    judgementColumn->addWidget(m_path);
    m_detail = captionLabel(QString(), judgement, u"vaultOutlinePrompt.detail"_s);
    judgementColumn->addWidget(m_detail);
    bodyColumn->addWidget(judgement);

    SurfaceFrame *rules = makeSectionCard(body);
    rules->setObjectName(u"vaultOutlinePrompt.rules"_s);
    auto *rulesColumn = new QVBoxLayout(rules);
    rulesColumn->setContentsMargins(0, 0, 0, 0);
    rulesColumn->setSpacing(8);
    rulesColumn->addWidget(cardHeading(u"list.number"_s, u"Vault 逻辑"_s, u"vaultOutlinePrompt.rulesHeading"_s, rules));
    const QStringList lines{
        u"1. 打开已有 vault 时，系统先看有没有已保存的主纲要。"_s,
        u"2. 如果没有已保存主纲要，就根据文件名和内容结构判断哪份文件更像主纲要入口。"_s,
        u"3. 你确认后，这份文件才会被正式设为当前主纲要。"_s,
        u"4. 如果当前 vault 还没生成工程文件和本书规则包，确认主纲要后会继续补齐。"_s,
        u"5. 如果 vault 里没有主纲要入口，就新建官方主纲要模板，或者手动选择现有文件。"_s,
    };
    // The five labels share one object name, so a lookup by that name has to collect a list.
    for (const QString &line : lines)
        rulesColumn->addWidget(captionLabel(line, rules, u"vaultOutlinePrompt.rule"_s));
    bodyColumn->addWidget(rules);
    // The stretch takes any spare height, so the cards keep their natural height at the top.
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    column->addWidget(hairlineDivider(this));

    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 16, 16, 16);
    footerRow->setSpacing(10);
    m_buttons = new NORVELLEAdaptiveButtonGroup(8, footer);
    m_buttons->setObjectName(u"vaultOutlinePrompt.buttons"_s);
    m_later = ReviewParts::commandButton(u"稍后再说"_s, u"clock"_s, false, m_buttons, u"vaultOutlinePrompt.later"_s);
    m_choose = ReviewParts::commandButton(QString(), u"doc.badge.gearshape"_s, false, m_buttons,
                                          u"vaultOutlinePrompt.choose"_s);
    m_confirm = ReviewParts::commandButton(u"确认这是主纲要"_s, u"checkmark.seal"_s, true, m_buttons,
                                           u"vaultOutlinePrompt.confirm"_s);
    m_create = ReviewParts::commandButton(u"新建官方主纲要模板"_s, u"doc.badge.plus"_s, true, m_buttons,
                                          u"vaultOutlinePrompt.create"_s);
    // All four join the group whatever the prompt says; refresh() then hides either confirm or
    // create, which leaves three shown.
    for (QPushButton *button : {m_later, m_choose, m_confirm, m_create})
        m_buttons->addButton(button);
    // The buttons sit at the trailing edge while they fit in one row, else
    // they stand in a column across the width.
    footerRow->addStretch(1);
    // Stretch 100 against the spacer's 1 lets the group grow up to the maximum width set by
    // fitButtons(). Capped at 300 in a row of 500, it gets 300 and the spacer in front takes what
    // is left, pushing the buttons to the right.
    footerRow->addWidget(m_buttons, 100);
    column->addWidget(footer);
    m_footer = footer;
    // Installed only now that m_footer, its layout and the buttons exist, since fitButtons() reads
    // them all.
    footer->installEventFilter(this);

    connect(m_later, &QPushButton::clicked, this, &VaultOutlinePromptView::later);
    connect(m_choose, &QPushButton::clicked, this, &VaultOutlinePromptView::choose);
    connect(m_confirm, &QPushButton::clicked, this, &VaultOutlinePromptView::confirm);
    connect(m_create, &QPushButton::clicked, this, &VaultOutlinePromptView::create);

    VaultTopic &vault = model.vault();
    // The signal names the property that changed, and comparing addresses skips the topic's other
    // properties. With `this` as context the connection ends with the dialog.
    connect(&vault, &Topic::changed, this, [this, &vault](const PublishedBase *property) {
        if (property == &vault.vaultOutlinePrompt)
            refresh();
    });
    refresh();
}

bool VaultOutlinePromptView::eventFilter(QObject *watched, QEvent *event)
{
    // A resize changes the room available, a layout request the room needed, for example after a
    // button's text or visibility changed. The event still goes on to the base class, so nothing
    // is swallowed.
    if (watched == m_footer && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fitButtons();
    return QDialog::eventFilter(watched, event);
}

void VaultOutlinePromptView::fitButtons()
{
    int needed = 0;
    int shown = 0;
    for (const QPushButton *button : {m_later, m_choose, m_confirm, m_create}) {
        // isHidden() reflects an explicit hide. isVisible() would be false for every button until
        // the dialog is on screen, and the first call comes from the constructor.
        if (button->isHidden())
            continue;
        needed += button->sizeHint().width();
        ++shown;
    }
    // Adds the gaps between the shown buttons, with the same 8 the group was created with: three
    // buttons of 100 need 300 + 2 * 8 = 316. With none shown qMax keeps the term at 0.
    needed += 8 * qMax(0, shown - 1);
    const int available = m_footer->contentsRect().width() - m_footer->layout()->contentsMargins().left() -
                          m_footer->layout()->contentsMargins().right();
    // QWIDGETSIZE_MAX is Qt's value for no limit, so a group that does not fit may use the whole
    // row.
    const int cap = needed <= available ? needed : QWIDGETSIZE_MAX;
    // A new maximum makes the footer lay itself out again, which leads back here through the event
    // filter; that pass finds the same cap and stops.
    if (m_buttons->maximumWidth() != cap)
        m_buttons->setMaximumWidth(cap);
}

void VaultOutlinePromptView::refresh()
{
    const VaultOutlinePromptState &prompt = m_model.vault().vaultOutlinePrompt();
    const bool detected = prompt.kind == VaultOutlinePromptKind::confirmDetected;
    const QString symbol = headerSymbol(prompt.kind);
    if (m_headerSymbol->property("symbol").toString() != symbol) {
        QLabel *fresh = symbolLabel(symbol, ToneColor::accent, 22, m_headerSymbol->parentWidget());
        // replaceWidget() hands back the layout item of the old label, which the caller must
        // delete. The item does not own the label, so that is hidden at once and deleted later.
        delete m_headerSymbol->parentWidget()->layout()->itemAt(0)->layout()->replaceWidget(m_headerSymbol, fresh);
        m_headerSymbol->hide();
        m_headerSymbol->deleteLater();
        m_headerSymbol = fresh;
    }
    m_title->setText(prompt.title);
    m_message->setText(prompt.message);
    // Without a detected path only the card's heading and path line disappear; the card and its
    // detail text stay.
    const bool hasPath = !prompt.detectedRelativePath.isEmpty();
    m_judgement->setVisible(hasPath);
    m_path->setVisible(hasPath);
    m_path->setText(prompt.detectedRelativePath);
    m_detail->setText(prompt.detail);
    m_choose->setText(detected ? u"不是这个，重新选择"_s : u"选择现有主纲要文件"_s);
    m_confirm->setVisible(detected);
    m_create->setVisible(!detected);
    fitButtons();
}

void VaultOutlinePromptView::later()
{
    // This handler and create() clear the flag themselves, while choose() and confirm() only call
    // their topic method.
    m_model.vault().showingVaultOutlinePrompt = false;
    done(QDialog::Rejected);
}

void VaultOutlinePromptView::choose()
{
    m_model.vault().chooseOtherMainOutline();
    done(QDialog::Accepted);
}

void VaultOutlinePromptView::confirm()
{
    m_model.vault().confirmDetectedMainOutline();
    done(QDialog::Accepted);
}

void VaultOutlinePromptView::create()
{
    VaultTopic &vault = m_model.vault();
    vault.showingVaultOutlinePrompt = false;
    // The template is to be filled in first: no project is built from it
    // now, whatever the prompt says.
    if (vault.createOfficialMainOutlineTemplate())
        m_model.shell().statusText = u"已新建官方主纲要模板，请先补全"_s;
    // The dialog closes as accepted even if no template was created; only the status text depends
    // on success.
    done(QDialog::Accepted);
}
