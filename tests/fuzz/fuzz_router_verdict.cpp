// libFuzzer target for the router's verdict: arbitrary bytes, read as UTF-8,
// as a model's answer to parseAIRouterVerdict. An answer without a JSON
// object gives the local verdict as it was; one with an object is the AI's
// ("AI 判定"), with a finite confidence and a trimmed, non-empty reason or
// the local one; the same answer gives the same verdict. Run with
// tests/fuzz/run_fuzz.sh router_verdict.

#include <cmath>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "FuzzChecks.h"
#include "ai/supervisor/AIRouter.h"
#include "app/TextUnits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString answer = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    AISupervisorRouteDecision local;
    local.reason = QStringLiteral("本地规则");
    local.source = QStringLiteral("本地");
    local.confidence = 0.5;
    const AISupervisorRouteDecision verdict = parseAIRouterVerdict(answer, local);
    FUZZ_CHECK(parseAIRouterVerdict(answer, local) == verdict, "one answer gave two verdicts");
    if (verdict.source != QStringLiteral("AI 判定")) {
        FUZZ_CHECK(verdict == local, "a verdict not the AI's differs from the local one");
        return 0;
    }
    FUZZ_CHECK(std::isfinite(verdict.confidence), "a confidence that is not finite");
    FUZZ_CHECK(!verdict.reason.isEmpty(), "an empty reason");
    FUZZ_CHECK(verdict.reason == local.reason || TextUnits::trimmed(verdict.reason) == verdict.reason,
               "an untrimmed reason");
    return 0;
}
