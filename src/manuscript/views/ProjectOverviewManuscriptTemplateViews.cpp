#include <memory>

#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "manuscript/BookmakingLines.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "typst/TypstTopic.h"
#include "ui/AdaptiveGridLayout.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kBenchCaption2 = -1;

// Shows the tile's texts, tint and symbol on a tile bookmakingTile made.
void setBookmakingTile(SurfaceFrame *frame, const BookmakingTile &tile)
{
    if (frame->property("tone") != QVariant(int(tile.tint))) {
        const QColor tint = toneColor(tile.tint);
        frame->setStaticSurface(withOpacity(tint, 0.055), NORVELLEDesignTokens::sectionRadius, withOpacity(tint, 0.15),
                                1, 7);
        frame->setProperty("tone", int(tile.tint));
    }
    frame->setProperty("symbol", tile.systemImage);
    setLabelSymbol(frame->findChild<QLabel *>(u"symbol"_s), tile.systemImage, tile.tint, 16);
    auto *title = frame->findChild<QLabel *>(u"title"_s);
    title->setText(tile.title);
    setTextTone(title, tile.tint);
    frame->findChild<MiddleElidedLabel *>(u"value"_s)->setFullText(tile.value);
}

SurfaceFrame *bookmakingTile(const BookmakingTile &tile, QWidget *parent)
{
    auto *frame = new SurfaceFrame(parent);
    frame->setObjectName(u"manuscriptBuild.tile."_s + tile.title);
    frame->setMinimumHeight(72);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    QLabel *symbol = symbolLabel(tile.systemImage, tile.tint, 16, frame);
    symbol->setObjectName(u"symbol"_s);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(toneLabel(tile.title, tile.tint, kBenchCaption2, true, frame, u"title"_s));
    auto *value = new MiddleElidedLabel(frame, 3);
    value->setObjectName(u"value"_s);
    styleText(value, ToneColor::secondary, kBenchCaption2);
    column->addWidget(value);
    column->addStretch(1);
    row->addLayout(column, 1);
    setBookmakingTile(frame, tile);
    return frame;
}

MiddleElidedLabel *receiptPill(ManuscriptExportFormat format, QWidget *parent)
{
    auto *pill = new SurfaceFrame(parent);
    pill->setStaticSurface(NORVELLEDesignTokens::controlBackground(), 9, Qt::transparent, 0, std::nullopt);
    pill->setObjectName(u"manuscriptBuild.receipt."_s + rawValue(format));
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(3);
    row->addWidget(symbolLabel(manuscriptReceiptSystemImage(format), ToneColor::secondary, 12, pill));
    auto *text = new MiddleElidedLabel(pill, 1);
    text->setObjectName(u"text"_s);
    styleText(text, ToneColor::secondary, kBenchCaption2);
    QFont font = text->font();
    font.setWeight(QFont::Medium);
    text->setFont(font);
    row->addWidget(text, 1);
    return text;
}

// Pills in one row while they fit, else in a column.
class ReceiptStrip final : public RowOrColumnWidget
{
public:
    explicit ReceiptStrip(QWidget *parent)
        : RowOrColumnWidget(6, parent)
    {
        setObjectName(u"manuscriptBuild.receipts"_s);
    }
    void addPill(QWidget *pill)
    {
        m_pills.append(pill);
        boxLayout()->addWidget(pill);
    }
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

protected:
    int rowWidth() const override
    {
        int width = 6 * std::max<int>(0, int(m_pills.size()) - 1);
        for (QWidget *pill : m_pills)
            width += pill->sizeHint().width();
        return width;
    }
    void directionChanged(bool row) override
    {
        boxLayout()->setSpacing(row ? 6 : 5);
        boxLayout()->setAlignment(row ? Qt::AlignVCenter : Qt::AlignLeft);
    }

private:
    QList<QWidget *> m_pills;
};

// The picker at 132 and the template line beside it while both fit, else
// one above the other (the picker then without its minimum).
class FormatRow final : public RowOrColumnWidget
{
public:
    FormatRow(QWidget *picker, QWidget *status, QWidget *parent)
        : RowOrColumnWidget(8, parent)
        , m_picker(picker)
        , m_status(status)
    {
        setObjectName(u"manuscriptBuild.formatRow"_s);
        boxLayout()->addWidget(picker);
        boxLayout()->addWidget(status, 1);
        directionChanged(true);
    }
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

protected:
    int rowWidth() const override { return 132 + 8 + 260; }
    void directionChanged(bool row) override
    {
        m_picker->setMinimumWidth(row ? 132 : 0);
        boxLayout()->setStretchFactor(m_status, row ? 1 : 0);
        boxLayout()->setAlignment(m_picker, row ? Qt::AlignVCenter : Qt::AlignLeft);
    }

private:
    QWidget *m_picker;
    QWidget *m_status;
};

} // namespace

BookmakingInputs ProjectOverviewPanel::bookmakingInputs(AppModel &model, const ManuscriptDeliveryState &state)
{
    const TypstTopic &typst = model.typst();
    BookmakingInputs inputs;
    inputs.format = model.manuscript().manuscriptBuildOptions().format;
    inputs.preset = typst.typstBookPreset();
    inputs.settings = typst.typstBookSettings();
    inputs.coverImageRelativePath = model.vault().projectMetadata().coverImageRelativePath.value_or(QString());
    inputs.previewItemCount = state.items.size();
    inputs.includedCount = state.manifest.includedCount;
    inputs.typstCompilerStatus = typst.typstCompilerStatus();
    return inputs;
}

QWidget *ProjectOverviewPanel::bookmakingBench(AppModel &model, const ManuscriptDeliveryState &state, QWidget *parent,
                                               ManuscriptCardViewState *view)
{
    const BookmakingInputs inputs = bookmakingInputs(model, state);
    auto *bench = new SurfaceFrame(parent);
    bench->setStaticSurface(NORVELLEDesignTokens::rowBackground(), NORVELLEDesignTokens::sectionRadius,
                            NORVELLEDesignTokens::hairline(), 1, 9);
    bench->setObjectName(u"manuscriptBuild.bookmakingBench"_s);
    bench->setToolTip(
        u"成书台把出版相关的关键状态放在同一处：模板、封面、目录、卷章样式、页眉页脚、PDF 预览清单和三格式收据。"_s);
    auto *layout = new QVBoxLayout(bench);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);

    auto *header = new QWidget(bench);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(symbolLabel(u"rectangle.stack"_s, ToneColor::primary, 14, header));
    headerRow->addWidget(toneLabel(u"成书台控制面"_s, ToneColor::primary, 0, true, header));
    headerRow->addSpacing(8);
    headerRow->addStretch(1);
    QLabel *format =
        toneLabel(QString(), ToneColor::secondary, kBenchCaption2, true, header, u"manuscriptBuild.benchFormat"_s);
    headerRow->addWidget(format);
    layout->addWidget(header);

    auto *grid = new QWidget(bench);
    grid->setObjectName(u"manuscriptBuild.tiles"_s);
    auto *tiles = new AdaptiveGridLayout(156, 8, grid);
    tiles->setMaximumCellWidth(230);
    tiles->setTopAligned(true);
    QList<SurfaceFrame *> tileFrames;
    for (const BookmakingTile &tile : bookmakingTiles(inputs)) {
        tileFrames.append(bookmakingTile(tile, grid));
        tiles->addWidget(tileFrames.last());
    }
    layout->addWidget(grid);

    auto *receipts = new ReceiptStrip(bench);
    const QList<ManuscriptExportFormat> formats{ManuscriptExportFormat::markdown, ManuscriptExportFormat::docx,
                                                ManuscriptExportFormat::pdf};
    QList<MiddleElidedLabel *> receiptTexts;
    for (ManuscriptExportFormat f : formats) {
        receiptTexts.append(receiptPill(f, receipts));
        receipts->addPill(receiptTexts.last()->parentWidget());
    }
    layout->addWidget(receipts);

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, bench);
    buttons->setObjectName(u"manuscriptBuild.benchButtons"_s);
    const auto button = [buttons](const QString &text, const QString &symbol, const QString &name,
                                  std::function<void()> run) {
        auto *b = new QPushButton(symbolIcon(symbol, toneColor(ToneColor::primary)), text, buttons);
        b->setObjectName(name);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, buttons, std::move(run));
        buttons->addButton(b);
    };
    VaultTopic &vault = model.vault();
    button(inputs.hasCover() ? u"更换封面"_s : u"选择封面"_s, u"photo"_s, u"manuscriptBuild.chooseCover"_s,
           [&vault] { vault.chooseBookCover(); });
    auto *choose = buttons->findChild<QPushButton *>(u"manuscriptBuild.chooseCover"_s);
    if (inputs.hasCover())
        button(u"清除封面"_s, u"xmark.circle"_s, u"manuscriptBuild.clearCover"_s, [&vault] { vault.clearBookCover(); });
    button(u"PDF 预览清单"_s, u"doc.viewfinder"_s, u"manuscriptBuild.pdfPreviewManifest"_s,
           [&model] { showPDFPreviewManifest(model); });
    ManuscriptTopic &manuscript = model.manuscript();
    button(u"刷新清单"_s, u"arrow.clockwise"_s, u"manuscriptBuild.refreshManifest"_s,
           [&manuscript] { manuscript.refreshManuscriptBuildPreview(true, false); });
    layout->addWidget(buttons);

    // A cover that was not copied, or a project.json not saved, says so here:
    // the tile shows what memory holds, the next start what the file holds.
    const QString &metadataStatus = vault.projectMetadataStatus();
    WrappedLabel *failure = nullptr;
    if (metadataStatus.startsWith(u"封面保存失败："_s) || metadataStatus.startsWith(u"当前书信息保存失败："_s)) {
        failure = new WrappedLabel(metadataStatus, bench, WrappedLabel::Hints::fromWidth);
        failure->setTextFormat(Qt::PlainText);
        failure->setObjectName(u"manuscriptBuild.coverStatus"_s);
        styleText(failure, ToneColor::red, kBenchCaption2);
        layout->addWidget(failure);
    }
    showInPlace(
        view, state,
        [&model, format, tileFrames, receiptTexts, choose, failure, formats](const ManuscriptDeliveryState &now) {
            const BookmakingInputs shown = bookmakingInputs(model, now);
            format->setText(rawValue(shown.format));
            const QList<BookmakingTile> shownTiles = bookmakingTiles(shown);
            for (qsizetype i = 0; i < std::min(shownTiles.size(), tileFrames.size()); ++i)
                setBookmakingTile(tileFrames.at(i), shownTiles.at(i));
            for (qsizetype i = 0; i < formats.size(); ++i)
                receiptTexts.at(i)->setFullText(manuscriptReceiptTitle(formats.at(i), now.receiptLines.value(i)));
            choose->setText(shown.hasCover() ? u"更换封面"_s : u"选择封面"_s);
            if (failure)
                failure->setText(model.vault().projectMetadataStatus());
        });
    return bench;
}

void ProjectOverviewPanel::showPDFPreviewManifest(AppModel &model)
{
    ManuscriptTopic &manuscript = model.manuscript();
    manuscript.manuscriptBuildOptions.modify([](ManuscriptBuildOptions &o) { o.format = ManuscriptExportFormat::pdf; });
    manuscript.refreshManuscriptBuildPreview(true, false);
}

QWidget *ProjectOverviewPanel::manuscriptFormatTemplateSection(AppModel &model, QWidget *parent,
                                                               ManuscriptCardViewState *view)
{
    auto *section = new SurfaceFrame(parent);
    section->setStaticSurface(NORVELLEDesignTokens::raisedControlBackground(), NORVELLEDesignTokens::sectionRadius,
                              NORVELLEDesignTokens::hairline(), 1, 9);
    section->setObjectName(u"manuscriptBuild.formatTemplate"_s);
    section->setToolTip(
        u"Compile 主路径：先选导出格式；PDF 使用当前 Typst 成书模板。模板只改变导出排版，不修改正文、Memory 或章节顺序。"_s);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new FormatRow(manuscriptFormatPicker(model, view, nullptr),
                                    manuscriptTemplateStatusRow(model, view, nullptr), section));
    ManuscriptTopic &manuscript = model.manuscript();
    if (!view) {
        if (manuscript.manuscriptBuildOptions().format == ManuscriptExportFormat::pdf)
            layout->addWidget(typstPresetGallery(model, nullptr, section));
        return section;
    }
    // In the card the gallery is made when PDF is first chosen, then shown
    // and hidden with the format; its cards keep setters of their own.
    auto galleryView = std::make_shared<ManuscriptCardViewState>();
    auto gallery = std::make_shared<QPointer<QWidget>>();
    showInPlace(view, manuscript.manuscriptDeliveryState(),
                [&model, section, layout, galleryView, gallery](const ManuscriptDeliveryState &now) {
                    const bool pdf = model.manuscript().manuscriptBuildOptions().format == ManuscriptExportFormat::pdf;
                    if (*gallery) {
                        for (const ManuscriptCardViewState::Setter &set : std::as_const(galleryView->setters))
                            set(now);
                    } else if (pdf) {
                        *gallery = typstPresetGallery(model, galleryView.get(), section);
                        layout->addWidget(*gallery);
                    }
                    if (*gallery)
                        (*gallery)->setVisible(pdf);
                });
    return section;
}

QWidget *ProjectOverviewPanel::manuscriptFormatPicker(AppModel &model, ManuscriptCardViewState *view, QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    picker->setObjectName(u"manuscriptBuild.formatPicker"_s);
    picker->setAccessibleName(u"导出格式"_s);
    picker->setToolTip(u"导出格式"_s);
    for (ManuscriptExportFormat format : allCases<ManuscriptExportFormat>())
        picker->addItem(symbolIcon(manuscriptReceiptSystemImage(format), toneColor(ToneColor::primary)),
                        rawValue(format), QVariant::fromValue(int(format)));
    ManuscriptTopic &manuscript = model.manuscript();
    showInPlace(view, manuscript.manuscriptDeliveryState(), [picker, &manuscript](const ManuscriptDeliveryState &) {
        picker->setCurrentIndex(int(manuscript.manuscriptBuildOptions().format));
    });
    QObject::connect(picker, &QComboBox::activated, picker, [&manuscript, picker](int index) {
        const auto format = ManuscriptExportFormat(picker->itemData(index).toInt());
        if (manuscript.manuscriptBuildOptions().format != format)
            manuscript.manuscriptBuildOptions.modify([format](ManuscriptBuildOptions &o) { o.format = format; });
    });
    return picker;
}

QWidget *ProjectOverviewPanel::manuscriptTemplateStatusRow(AppModel &model, ManuscriptCardViewState *view,
                                                           QWidget *parent)
{
    const ManuscriptExportFormat format = model.manuscript().manuscriptBuildOptions().format;
    TypstTopic &typst = model.typst();
    const TypstBookPreset preset = typst.typstBookPreset();
    auto *row = new QWidget(parent);
    row->setObjectName(u"manuscriptBuild.templateStatus"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel *icon = symbolLabel(manuscriptTemplateStatusIcon(format, preset), ToneColor::secondary, 14, row);
    icon->setObjectName(u"manuscriptBuild.templateStatusIcon"_s);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new WrappedLabel(QString(), row, WrappedLabel::Hints::fromWidth);
    text->setTextFormat(Qt::PlainText);
    text->setObjectName(u"manuscriptBuild.templateStatusText"_s);
    styleText(text, ToneColor::secondary, 0);
    layout->addWidget(text, 1);
    layout->addSpacing(8);
    auto *menuButton = new QToolButton(row);
    menuButton->setObjectName(u"manuscriptBuild.typstPresetMenu"_s);
    menuButton->setText(u"套用模板"_s);
    menuButton->setIcon(symbolIcon(u"rectangle.3.group"_s, toneColor(ToneColor::primary)));
    menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    showInPlace(view, model.manuscript().manuscriptDeliveryState(),
                [&model, icon, text, menuButton](const ManuscriptDeliveryState &) {
                    const ManuscriptExportFormat shownFormat = model.manuscript().manuscriptBuildOptions().format;
                    const TypstBookPreset shownPreset = model.typst().typstBookPreset();
                    const bool pdf = shownFormat == ManuscriptExportFormat::pdf;
                    setLabelSymbol(icon, manuscriptTemplateStatusIcon(shownFormat, shownPreset), ToneColor::secondary,
                                   14);
                    text->setText(manuscriptTemplateStatusText(shownFormat, shownPreset));
                    menuButton->setEnabled(pdf);
                    menuButton->setToolTip(pdf ? u"选择 PDF 成书模板"_s : u"Typst 模板只用于 PDF 导出"_s);
                });
    auto *menu = new QMenu(menuButton);
    for (TypstBookPreset offered : offeredTypstBookPresets()) {
        QAction *action = menu->addAction(
            symbolIcon(typstBookPresetSystemImage(offered), toneColor(ToneColor::primary)), rawValue(offered));
        QObject::connect(action, &QAction::triggered, menu, [&typst, offered] { typst.applyTypstBookPreset(offered); });
    }
    menuButton->setMenu(menu);
    layout->addWidget(menuButton, 0, Qt::AlignVCenter);
    return row;
}

QWidget *ProjectOverviewPanel::typstPresetGallery(AppModel &model, ManuscriptCardViewState *view, QWidget *parent)
{
    auto *gallery = new QWidget(parent);
    gallery->setObjectName(u"manuscriptBuild.typstPresetGallery"_s);
    auto *grid = new AdaptiveGridLayout(156, 8, gallery);
    grid->setMaximumCellWidth(220);
    grid->setTopAligned(true);
    for (TypstBookPreset preset : offeredTypstBookPresets())
        grid->addWidget(typstPresetCard(model, preset, view, gallery));
    return gallery;
}

QWidget *ProjectOverviewPanel::typstPresetCard(AppModel &model, TypstBookPreset preset, ManuscriptCardViewState *view,
                                               QWidget *parent)
{
    TypstTopic &typst = model.typst();
    auto *button = new QPushButton(parent);
    button->setObjectName(u"manuscriptBuild.typstPreset."_s + rawValue(preset));
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCheckable(false);
    button->setAccessibleName(rawValue(preset));
    button->setToolTip(typstBookPresetSummary(preset) + u' ' + typstBookPresetPurpose(preset));
    button->setMinimumHeight(126);
    button->setStyleSheet(u"QPushButton { border: none; padding: 0; text-align: left; }"_s);
    QObject::connect(button, &QPushButton::clicked, button, [&typst, preset] { typst.applyTypstBookPreset(preset); });
    auto *outer = new QVBoxLayout(button);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SurfaceFrame(button);
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(symbolLabel(typstBookPresetSystemImage(preset), ToneColor::primary, 14, card));
    header->addWidget(toneLabel(rawValue(preset), ToneColor::primary, 0, true, card, u"title"_s));
    header->addSpacing(4);
    header->addStretch(1);
    column->addLayout(header);
    // The current preset's card: the accent surface and the check.
    showInPlace(view, model.manuscript().manuscriptDeliveryState(),
                [&typst, preset, button, card, header](const ManuscriptDeliveryState &) {
                    const bool selected = typst.typstBookPreset() == preset;
                    if (button->property("selected") == QVariant(selected))
                        return;
                    button->setProperty("selected", selected);
                    const QColor accent = toneColor(ToneColor::accent);
                    if (selected)
                        card->setStaticSurface(withOpacity(accent, 0.11), NORVELLEDesignTokens::sectionRadius,
                                               withOpacity(accent, 0.42), 1, 9);
                    else
                        card->setStaticSurface(NORVELLEDesignTokens::raisedControlBackground(),
                                               NORVELLEDesignTokens::sectionRadius, NORVELLEDesignTokens::hairline(), 1,
                                               9);
                    if (selected) {
                        QLabel *check = symbolLabel(u"checkmark.circle.fill"_s, ToneColor::accent, 14, card);
                        check->setObjectName(u"manuscriptBuild.typstPresetCheck"_s);
                        header->addWidget(check);
                        if (card->isVisible())
                            check->show();
                    } else {
                        delete card->findChild<QLabel *>(u"manuscriptBuild.typstPresetCheck"_s);
                    }
                });
    QLabel *useCase =
        toneLabel(typstBookPresetUseCase(preset), ToneColor::accent, kBenchCaption2, false, card, u"useCase"_s);
    QFont medium = useCase->font();
    medium.setWeight(QFont::Medium);
    useCase->setFont(medium);
    column->addWidget(useCase);
    for (const QString &text : {typstBookPresetSummaryLine(preset), typstBookPresetPurpose(preset)}) {
        auto *label = new WrappedLabel(text, card, WrappedLabel::Hints::fromWidth);
        label->setTextFormat(Qt::PlainText);
        styleText(label, ToneColor::secondary, kBenchCaption2);
        column->addWidget(label);
    }
    column->addStretch(1);
    return button;
}
