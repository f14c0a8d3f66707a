// The task center's hot paths: every lifecycle call rewrites the whole store,
// the panel reloads an unchanged store often, and every stored text passes
// the redactor.
//
//   ninja -C build bench/bench_task_center && build/bench/bench_task_center [runs]
//
// Prints the median and the 95th percentile of
//   - a journal line added to one of 200 tasks (which saves the store), with
//     50 journal lines per task, and with 500;
//   - a load of the unchanged store (signature check, restart recovery);
//   - redacting 1 MB of journal-like text with a key, bearer tokens and
//     key-shaped strings sprinkled in.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "BenchApp.h"
#include "BenchStores.h"
#include "ai/provider/AIProviderTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

namespace {

struct Figures {
    double median = 0;
    double p95 = 0;
};

template <typename F>
Figures measure(int runs, F &&work)
{
    const std::vector<double> times = sortedMilliseconds(runs, std::forward<F>(work));
    const auto p95 = std::min(times.size() - 1, size_t(double(times.size()) * 0.95));
    return {times[times.size() / 2], times[p95]};
}

QString megabyteOfJournal()
{
    QString text;
    int n = 0;
    while (text.size() * 2 < 1024 * 1024) {
        text +=
            QStringLiteral("第%1行：模型请求已发送，等待服务商返回；上下文包含主纲要、交接记录和资料摘要。\n").arg(n);
        if (n % 50 == 0)
            text += QStringLiteral("Authorization: Bearer abcdefghijklmnop%1 sk-proj%2abcdefghijkl key-live-123456\n")
                        .arg(n)
                        .arg(n);
        ++n;
    }
    return text;
}

void print(const char *what, const Figures &f)
{
    std::printf("%-44s median %8.2f ms   p95 %8.2f ms\n", what, f.median, f.p95);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 40;

    QTemporaryDir vault;
    BenchApp app;
    app.model().vault().projectRoot = vault.path();
    app.model().vault().hasProjectRootConfigured = true;
    TaskCenterTopic &center = app.model().taskCenter();

    for (int lines : {50, 500}) {
        center.taskCenter = benchTaskCenterStore(lines);
        const QString first = center.taskCenter().tasks.constFirst().id;
        int line = 0;
        // What a lifecycle call does: one journal line on one task, then the whole store is written.
        const Figures save = measure(lines == 50 ? runs : std::max(5, runs / 4), [&] {
            center.appendTaskLog(first, QStringLiteral("进度 %1").arg(++line), QStringLiteral("执行"),
                                 NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute, QString());
        });
        print(lines == 50 ? "save 200 tasks x 50 lines" : "save 200 tasks x 500 lines", save);
    }

    center.taskCenter = benchTaskCenterStore(50);
    center.saveTaskCenter(false);
    center.loadTaskCenter(false);
    const Figures load = measure(runs * 10, [&] { center.loadTaskCenter(false); });
    print("load of the unchanged store (200 x 50)", load);

    app.model().aiProvider().apiKey = QStringLiteral("key-live-123456");
    const QString text = megabyteOfJournal();
    qsizetype length = 0;
    const Figures redact = measure(runs, [&] { length = center.redactSecrets(text).size(); });
    print("redact 1 MB", redact);
    return length > 0 ? 0 : 1;
}
