// The key paths of the AI configuration: the checks views and gates run on
// every repaint, the connection pack parser on a large paste, and a read
// from the desktop keyring.
//
//   ninja -C build bench/bench_ai_keys
//   dbus-run-session -- sh -c 'eval "$(printf %s pw | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null;
//                              build/bench/bench_ai_keys [runs]'
//
// Prints medians of
//   - hasUsableAPIKey and apiKeyFieldHint with an empty field (profile listed),
//     a bare key and a JSON connection pack in the field (µs per call);
//   - parseAIConnectionPack of a 10 KB pack and of 10 KB of text without a key (ms);
//   - a keyring read of a stored key (one place) and of a missing one (all
//     four places), directly and through the timed read (ms). Without a
//     keyring session these lines say so.

#include <cstdio>

#include <QCoreApplication>
#include <QEventLoop>

#include "BenchApp.h"
#include "ai/provider/AIConnectionPack.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/Uuid.h"

namespace {

constexpr int kCallsPerRun = 1000;

template <typename F>
double medianMicrosecondsPerCall(int runs, F &&call)
{
    return medianMilliseconds(runs,
                              [&] {
                                  for (int i = 0; i < kCallsPerRun; ++i)
                                      call();
                              }) *
           1000.0 / kCallsPerRun;
}

QString tenKilobytes(bool withKey)
{
    QString note;
    for (int i = 0; note.size() < 5 * 1024; ++i)
        note += QStringLiteral("第%1段说明：中转服务按量计费，模型列表见控制台；").arg(i);
    if (!withKey)
        return note + note;
    return QStringLiteral(
               R"({"note": "%1", "api_key": "sk-bench-0123456789abcdefghijklmnop", "base_url": "https://relay.example/v1", "model": "qwen-plus"})")
        .arg(note);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 25;

    SecretServiceKeychain keychain;
    BenchApp bench(&keychain);
    AIProviderTopic &ai = bench.model().aiProvider();
    ai.onlineAIEnabled = false; // no background recognition while measuring
    ai.setProfileHasSavedAPIKey(true);

    volatile bool sink = false;
    const auto checks = [&](const QString &field, const char *label) {
        ai.apiKey = field;
        const double usable = medianMicrosecondsPerCall(runs, [&] { sink = ai.hasUsableAPIKey(); });
        const double hint = medianMicrosecondsPerCall(runs, [&] { sink = ai.apiKeyFieldHint().isEmpty(); });
        std::printf("%-28s hasUsableAPIKey %6.2f µs   apiKeyFieldHint %6.2f µs\n", label, usable, hint);
    };
    checks(QString(), "empty field, profile listed");
    checks(QStringLiteral("sk-bench-0123456789abcdefghijklmnop"), "bare key");
    checks(
        QStringLiteral(
            R"({"key": "sk-bench-0123456789abcdefghijklmnop", "url": "https://relay.example/v1", "model": "gpt-5.2"})"),
        "JSON connection pack");

    const QString pack = tenKilobytes(true);
    const QString garbage = tenKilobytes(false);
    std::printf("parse 10 KB pack             %6.3f ms\n",
                medianMilliseconds(runs, [&] { sink = parseAIConnectionPack(pack).apiKey.isEmpty(); }));
    std::printf("parse 10 KB without a key    %6.3f ms\n",
                medianMilliseconds(runs, [&] { sink = parseAIConnectionPack(garbage).apiKey.isEmpty(); }));

    const QString stored = QStringLiteral("bench-") + newUuidString();
    const QString missing = QStringLiteral("bench-") + newUuidString();
    if (!keychain.saveProfileAPIKey(QStringLiteral("sk-bench-0123456789abcdefghijklmnop"), stored)) {
        std::printf("keyring read: no keyring session (run under dbus-run-session with gnome-keyring)\n");
        return 0;
    }
    std::printf("keyring read, stored key     %6.2f ms\n",
                medianMilliseconds(runs, [&] { sink = keychain.readFirstProfileAPIKey(stored).text.isEmpty(); }));
    std::printf("keyring read, nothing stored %6.2f ms\n",
                medianMilliseconds(runs, [&] { sink = keychain.readFirstProfileAPIKey(missing).text.isEmpty(); }));
    QObject context;
    std::printf("timed read, stored key       %6.2f ms\n", medianMilliseconds(runs, [&] {
                    QEventLoop loop;
                    readAIProfileAPIKeyWithTimeout(keychain, stored, 4.0, &context,
                                                   [&loop](const AIKeyReadOutcome &) { loop.quit(); });
                    loop.exec();
                }));
    (void)keychain.clearProfileAPIKeys(stored);
    return 0;
}
