// What the readiness gates cost once the connection is confirmed, and the
// automatic connection test's time limit, against a local server:
//  - a confirmed ensureAIConnectionReady and preflightOnlineAIRequest (the
//    key confirmed in this process, the field empty) send no request; their
//    cost is shown whole and without the configuration save and the disk
//    check they make (both measured on their own);
//  - an automatic test against a server that never answers ends at the
//    test's time limit (set to 0.5 s here).
//
//   ninja -C build bench/bench_ai_readiness && build/bench/bench_ai_readiness [runs]

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "ai/provider/AIProviderTopic.h"
#include "editor/EditorTopic.h"
#include "support/MemoryKeychain.h"
#include "support/ScriptedHttpServer.h"
#include "vault/VaultTopic.h"

namespace {

const QString kKey = QStringLiteral("sk-bench-Readiness0123456789abcdefgh");

std::optional<QString> ensure(AIProviderTopic &ai)
{
    std::optional<std::optional<QString>> answer;
    ai.ensureAIConnectionReady(QStringLiteral("AI 对话"), {}, [&](std::optional<QString> key) { answer = key; });
    while (!answer)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return *answer;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 51;

    MemoryKeychain keychain;
    BenchApp app(&keychain);
    AppModel &model = app.model();
    QTemporaryDir vault;
    model.vault().projectRoot = QDir::cleanPath(vault.path());
    model.vault().hasProjectRootConfigured = true;
    AIProviderTopic &ai = model.aiProvider();

    ScriptedHttpServer server;
    server.setResponder([](const RecordedHttpRequest &) {
        return ScriptedHttpResponse::json(200, R"({"choices":[{"message":{"content":"OK"}}]})");
    });
    if (!server.listen())
        return 1;
    ai.baseURL = server.url(QStringLiteral("/v1")).toString();
    ai.modelName = QStringLiteral("bench-model");
    ai.apiKey = kKey;
    ai.selectedAIProviderPreset = ai.inferAIProviderPreset();
    if (ensure(ai) != kKey || !ai.isAIConnectionConfirmed()) {
        std::fprintf(stderr, "the first readiness check did not confirm the connection\n");
        return 1;
    }
    const qsizetype requests = server.requestCount();

    const double ensureMs = medianMilliseconds(runs, [&] { (void)ensure(ai); });
    const double preflightMs =
        medianMilliseconds(runs, [&] { (void)ai.preflightOnlineAIRequest(QStringLiteral("AI 改写"), {}); });
    const double saveMs = medianMilliseconds(runs, [&] { (void)ai.saveAIConfiguration(false); });
    const double diskMs =
        medianMilliseconds(runs, [&] { (void)model.editor().checkDiskVersion(true, QStringLiteral("AI 改写")); });
    const qsizetype extra = server.requestCount() - requests;

    std::printf("requests sent by %d confirmed checks of each gate: %lld\n", runs, static_cast<long long>(extra));
    std::printf("ensureAIConnectionReady, confirmed: %.3f ms (without save and disk check: %.3f ms)\n", ensureMs,
                ensureMs - saveMs - diskMs);
    std::printf("preflightOnlineAIRequest, confirmed: %.3f ms (without save and disk check: %.3f ms)\n", preflightMs,
                preflightMs - saveMs - diskMs);
    std::printf("saveAIConfiguration(false): %.3f ms; checkDiskVersion: %.3f ms\n", saveMs, diskMs);

    // The automatic test against a server that takes its time.
    ScriptedHttpServer slow;
    slow.setResponder([](const RecordedHttpRequest &) {
        ScriptedHttpResponse response = ScriptedHttpResponse::json(200, "{}");
        response.stall = true;
        return response;
    });
    if (!slow.listen())
        return 1;
    ai.clearAIConnectionConfirmation();
    ai.baseURL = slow.url(QStringLiteral("/v1")).toString();
    ai.automaticConnectionTestTimeoutSeconds = 0.5;
    QElapsedTimer timer;
    timer.start();
    const bool refused = !ensure(ai).has_value();
    std::printf("automatic test against a silent server (limit 0.5 s): %s after %.3f s\n",
                refused ? "refused" : "answered", double(timer.elapsed()) / 1000.0);
    slow.releaseStalled();
    return extra == 0 && refused ? 0 : 1;
}
