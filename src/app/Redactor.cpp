#include "app/Redactor.h"

#include <algorithm>

#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include "app/Regex.h"
#include "app/TextUnits.h"

namespace {

QMutex &secretsMutex()
{
    static QMutex mutex;
    return mutex;
}

// Longest first, so that a secret containing another is hidden whole.
QStringList &rememberedSecrets()
{
    static QStringList secrets;
    return secrets;
}

struct Rule {
    QRegularExpression expression;
    // The capture groups kept in front of the placeholder.
    int keptGroups;
};

const QList<Rule> &rules()
{
    static const QList<Rule> list = [] {
        QList<Rule> r;
        // Header-style credentials, in headers, JSON, logs: keep the name and the scheme.
        r.append({Regex::compile(QStringLiteral(R"((\b(?:proxy-)?authorization\b["']?\s*[:=]\s*["']?)((?:basic|bearer|digest|token)\s+)?[^\s"',;]+)"),
                                 true),
                  2});
        r.append({Regex::compile(QStringLiteral(R"((\bx-subscription-token\b["']?\s*[:=]\s*["']?)[^\s"',;]+)"), true), 1});
        r.append({Regex::compile(QStringLiteral(R"((\bbearer\s+)[A-Za-z0-9._~+/=-]+)"), true), 1});
        // scheme://user:password@host
        r.append({Regex::compile(QStringLiteral(R"((\b[a-z][a-z0-9+.-]*://[^/\s:@]+:)[^@\s/]+(?=@))"), true), 1});
        // Key-shaped strings of the common providers.
        r.append({Regex::compile(QStringLiteral(R"(()\b(?:sk|pk|rk)-[A-Za-z0-9_-]{16,})")), 1});
        r.append({Regex::compile(QStringLiteral(R"(()\bAIza[0-9A-Za-z_-]{30,})")), 1});
        r.append({Regex::compile(QStringLiteral(R"(()\bgh[pousr]_[A-Za-z0-9]{30,})")), 1});
        r.append({Regex::compile(QStringLiteral(R"(()\bxox[abpr]-[A-Za-z0-9-]{10,})")), 1});
        return r;
    }();
    return list;
}

// A long run of letters and digits that mixes upper case, lower case and
// digits looks like a key. Hex digests and UUIDs are single-case and stay.
const QRegularExpression &genericKeyShape()
{
    static const QRegularExpression expression(QStringLiteral(R"((?<![A-Za-z0-9_-])[A-Za-z0-9_-]{32,}(?![A-Za-z0-9_-]))"));
    return expression;
}

bool mixesCaseAndDigits(QStringView run)
{
    bool upper = false, lower = false, digit = false;
    for (QChar c : run) {
        upper |= c.isUpper();
        lower |= c.isLower();
        digit |= c.isDigit();
    }
    return upper && lower && digit;
}

// Replaces each match that `accept` takes by its first `keptGroups` capture
// groups and the placeholder.
template <typename Accept>
QString replaceMatches(const QString &text, const QRegularExpression &expression, int keptGroups, Accept accept)
{
    QString result;
    qsizetype last = 0;
    bool replaced = false;
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!accept(match))
            continue;
        result += QStringView(text).mid(last, match.capturedStart() - last);
        for (int group = 1; group <= keptGroups; ++group)
            result += match.captured(group);
        result += Redactor::placeholder();
        last = match.capturedEnd();
        replaced = true;
    }
    if (!replaced)
        return text;
    result += QStringView(text).mid(last);
    return result;
}

} // namespace

namespace Redactor {

QString placeholder()
{
    return QStringLiteral("[已隐藏]");
}

void rememberSecret(const QString &secret)
{
    const QString cleaned = TextUnits::trimmed(secret);
    if (cleaned.size() < kMinimumRememberedLength)
        return;
    QMutexLocker lock(&secretsMutex());
    QStringList &secrets = rememberedSecrets();
    if (secrets.contains(cleaned))
        return;
    secrets.append(cleaned);
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void forgetSecret(const QString &secret)
{
    QMutexLocker lock(&secretsMutex());
    rememberedSecrets().removeAll(TextUnits::trimmed(secret));
}

QString redact(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString result = text;
    {
        QMutexLocker lock(&secretsMutex());
        for (const QString &secret : rememberedSecrets())
            result.replace(secret, placeholder());
    }
    for (const Rule &rule : rules())
        result = replaceMatches(result, rule.expression, rule.keptGroups, [](const auto &) { return true; });
    return replaceMatches(result, genericKeyShape(), 0,
                          [](const QRegularExpressionMatch &match) { return mixesCaseAndDigits(match.capturedView()); });
}

QString cappedProviderErrorBody(const QString &body, qsizetype limit)
{
    const QString redacted = redact(body);
    if (redacted.size() <= limit)
        return redacted;
    qsizetype cut = limit;
    if (cut > 0 && redacted.at(cut - 1).isHighSurrogate())
        --cut;
    return redacted.left(cut) + QStringLiteral("…");
}

} // namespace Redactor
