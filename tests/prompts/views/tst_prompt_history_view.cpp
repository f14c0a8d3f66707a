/*
 * Checks the run history view and the short texts it shows. One test feeds hand-made records to
 * the formatting functions; the others build PromptHistoryView on a fixture vault and read its
 * child widgets by object name. The view loads its records after a pause, so results of that load
 * are awaited with QTRY checks. The loading tests first empty the topic's list and signature,
 * because records just appended are already in memory.
 */
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTextEdit>

#include "ai/review/AIReviewTopic.h"
#include "app/ShellTopic.h"
#include "prompts/PromptHistorySummary.h"
#include "prompts/views/PromptHistoryView.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The total is passed as the input estimate with an output of 0, so it comes out unchanged.
// Without a total the record has no summary at all, which is not the same as a total of 0.
PromptHistoryEntry record(const QString &id, qint64 duration, std::optional<qint64> total)
{
    PromptHistoryEntry entry;
    entry.id = id;
    entry.action = u"动作 "_s + id;
    entry.filePath = u"01_正文卷/第1章.md"_s;
    entry.status = u"成功"_s;
    entry.durationMS = duration;
    if (total)
        entry.usageSummary = PromptHistoryUsageSummary::fromEstimates(1, *total, 0);
    return entry;
}

// Tries a label first, then a text edit, so callers need not know which one shows the text. A
// missing widget gives an empty string, which fails a compare with expected text but would pass
// one with an empty text.
QString text(const QWidget &root, const QString &name)
{
    if (const auto *label = root.findChild<QLabel *>(name))
        return label->text();
    const auto *body = root.findChild<QTextEdit *>(name);
    return body ? body->toPlainText() : QString();
}

// Null if there is no such button, which emptyHistory uses to show that the actions are absent.
QPushButton *button(const QWidget &root, const QString &name)
{
    return root.findChild<QPushButton *>(name);
}

} // namespace

class TestPromptHistoryView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<QList<qint64>>("durations");
        QTest::addColumn<QList<qint64>>("totals"); // -1: no summary
        QTest::addColumn<QString>("summary");
        QTest::newRow("none") << QList<qint64>{} << QList<qint64>{} << u"暂无记录"_s;
        // Tokens add up to 800 + 700 = 1500, shown as 1.5k; the record without a summary adds
        // nothing. The average still counts all three: (900 + 1500 + 2100) / 3 = 1500 ms.
        QTest::newRow("example") << QList<qint64>{900, 1500, 2100} << QList<qint64>{800, 700, -1}
                                 << u"3 条 · 约 1.5k token · 平均 1.5s"_s;
        // The average of 100 and 101 is 100.5 and shows as 100ms, so the fraction is dropped.
        QTest::newRow("999 tokens") << QList<qint64>{100, 101} << QList<qint64>{999, -1}
                                    << u"2 条 · 约 999 token · 平均 100ms"_s;
        QTest::newRow("1000 tokens") << QList<qint64>{999} << QList<qint64>{1000}
                                     << u"1 条 · 约 1.0k token · 平均 999ms"_s;
        // Long runs stay in seconds, 61234 ms being 61.2s, and without any summary the token part
        // is left out rather than shown as 0.
        QTest::newRow("no tokens") << QList<qint64>{61234} << QList<qint64>{-1} << u"1 条 · 平均 61.2s"_s;
    }

    void texts()
    {
        QFETCH(QList<qint64>, durations);
        QFETCH(QList<qint64>, totals);
        QFETCH(QString, summary);
        QList<PromptHistoryEntry> records;
        // The two lists are read in step, so a row must give them the same length.
        for (int i = 0; i < durations.size(); ++i)
            records.append(record(QString::number(i), durations.at(i),
                                  totals.at(i) < 0 ? std::nullopt : std::optional<qint64>(totals.at(i))));
        QCOMPARE(promptHistorySummaryText(records), summary);
        QCOMPARE(formatPromptHistoryDuration(1000), u"1.0s"_s);
        // The total is 1000 + 834 = 1834, without the 5 of the prompt, and falls into the middle
        // tier.
        QCOMPARE(promptHistoryUsageRowText(*PromptHistoryUsageSummary::fromEstimates(5, 1000, 834)),
                 u"约 1834 token · 中成本"_s);
    }

    void splitterFlipsAt680()
    {
        VaultFixture vault;
        PromptHistoryView view(vault.model());
        view.resize(679, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.splitter()->orientation(), Qt::Vertical);
        view.resize(680, 600);
        QTRY_COMPARE(view.splitter()->orientation(), Qt::Horizontal);
        // Going back shows that the same width decides in both directions.
        view.resize(679, 600);
        QTRY_COMPARE(view.splitter()->orientation(), Qt::Vertical);
    }

    void emptyHistory()
    {
        VaultFixture vault;
        PromptHistoryView view(vault.model());
        view.show();
        QCOMPARE(text(view, u"historySummary"_s), u"暂无记录"_s);
        QCOMPARE(text(view, u"historyEmptyTitle"_s), u"暂无 AI 运行记录"_s);
        // The buttons that act on a record must be absent here, not just disabled.
        QVERIFY(!button(view, u"putIntoPromptButton"_s));
        QVERIFY(!button(view, u"restoreButton"_s));
    }

    // The delayed refresh loads the records and selects the newest; the
    // detail and its buttons follow the chosen record.
    void browseAndAct()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"旧正文"_s));
        HistoryTopic &history = vault.model().history();
        vault.model().preferences().preserveFullAIHistory = true;
        // One start serves both records, so both belong to the open chapter 1, which the restore
        // below depends on.
        const PromptRunStart start = history.promptRunStart();
        history.appendPromptHistory(u"较早"_s, u"任务一"_s, QString(), u"输出一"_s, QString(), start);
        history.appendPromptHistory(u"失败"_s, u"任务二"_s, u"输入二"_s, QString(), u"超时"_s, start);
        // Not loaded yet; the opener's loading message stands until the refresh.
        history.promptHistory = {};
        // With the old signature in place, the refresh could take the emptied list for current and
        // skip the read.
        history.promptHistoryLoadSignature.clear();
        history.historyStatus = u"正在载入 AI 运行记录..."_s;

        PromptHistoryView view(vault.model());
        view.show();
        // Read right after show(), before the pause is over, so the earlier message must still
        // stand.
        QCOMPARE(text(view, u"historyStatus"_s), u"正在载入 AI 运行记录..."_s);
        QTRY_COMPARE(history.promptHistory().size(), 2);
        QCOMPARE(text(view, u"historyStatus"_s), u"已加载 2 条 AI 运行记录"_s);
        // The newest record is the failed run. It has an error section but no output section, and
        // nothing to restore.
        QCOMPARE(view.selectedID(), history.promptHistory().first().id);
        QCOMPARE(text(view, u"detailAction"_s), u"失败"_s);
        QVERIFY(view.findChild<QWidget *>(u"errorSection"_s));
        QVERIFY(!view.findChild<QWidget *>(u"outputSection"_s));
        QCOMPARE(text(view, u"errorSectionText"_s), u"超时"_s);
        QCOMPARE(text(view, u"promptSectionText"_s), u"任务二"_s);
        QVERIFY(!button(view, u"restoreButton"_s)->isEnabled());
        QTest::mouseClick(button(view, u"putIntoPromptButton"_s), Qt::LeftButton);
        // Without an output, the error text is what goes into the prompt box.
        QCOMPARE(vault.model().shell().promptText(), u"超时"_s);
        QListWidget *rows = view.findChild<QListWidget *>(u"historyList"_s);
        const auto statusTone = [rows](int row) {
            return rows->itemWidget(rows->item(row))->findChild<QLabel *>(u"rowStatus"_s)->property("tone").toInt();
        };
        QCOMPARE(statusTone(0), int(ToneColor::red));
        QCOMPARE(statusTone(1), int(ToneColor::secondary));

        QListWidget *list = view.findChild<QListWidget *>(u"historyList"_s);
        // The click goes to the viewport because visualItemRect gives its coordinates relative to
        // that.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center(), 300);
        QCOMPARE(text(view, u"detailAction"_s), u"较早"_s);
        // An empty input keeps its section and shows a placeholder word.
        QCOMPARE(text(view, u"inputSectionText"_s), u"空"_s);
        QTest::mouseClick(button(view, u"restoreButton"_s), Qt::LeftButton);
        QCOMPARE(vault.model().aiReview().aiReview().variants.value(0).text, u"输出一"_s);
        QVERIFY(view.isVisible());

        // Clearing resets the selection even when the writer cancels.
        vault.prompt().answerAlert(u"取消"_s);
        QTest::mouseClick(button(view, u"clearButton"_s), Qt::LeftButton);
        QVERIFY(view.selectedID().isEmpty());
        // With no record selected the detail falls back to the newest, so the failed run shows
        // again while both records are still there.
        QCOMPARE(text(view, u"detailAction"_s), u"失败"_s);
        QCOMPARE(history.promptHistory().size(), 2);
    }

    // Closed before the 80 ms: the follow-up loads nothing.
    void closedEarlyDoesNotLoad()
    {
        VaultFixture vault;
        HistoryTopic &history = vault.model().history();
        history.appendPromptHistory(u"一"_s, u"p"_s, u"i"_s, u"o"_s, QString(), history.promptRunStart());
        history.promptHistory = {};
        // The record appended above has to be out of memory, or the empty list at the end could
        // not show that no load took place.
        history.promptHistoryLoadSignature.clear();
        PromptHistoryView view(vault.model());
        view.show();
        view.hide();
        // Asked for after the view's, with the same pause: it comes after it.
        bool after = false;
        // Serves as a marker: once it has run, the view's own follow-up has had its turn, so an
        // empty list means that it loaded nothing, not that it is still due.
        vault.model().shell().scheduleAfterWorkspaceTransition(false, PromptHistoryView::kLoadPause,
                                                               [&after] { after = true; });
        QTRY_VERIFY(after);
        QVERIFY(history.promptHistory().isEmpty());
    }
};

QTEST_MAIN(TestPromptHistoryView)
#include "tst_prompt_history_view.moc"
