#include "app/Redactor.h"

#include <algorithm>

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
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
        // A header value that already is, or holds, a placeholder (ours or the
        // failure review's "[已脱敏密钥]") is left as it is: a second pass over
        // a redacted text changes nothing.
        const QString notRedactedYet = QStringLiteral(R"((?![^\s"',;]*\[已(?:隐藏|脱敏密钥|脱敏)\]))");
        QList<Rule> r;
        // Header-style credentials, in headers, JSON, logs: keep the name and
        // the scheme (taken whole when present, so that the value is what follows it).
        r.append({Regex::compile(
                      QStringLiteral(
                          R"((\b(?:proxy-)?authorization\b["']?\s*[:=]\s*["']?)((?:basic|bearer|digest|token)\s+)?+)") +
                          notRedactedYet + QStringLiteral(R"([^\s"',;]+)"),
                      true),
                  2});
        r.append({Regex::compile(QStringLiteral(R"((\bx-subscription-token\b["']?\s*[:=]\s*["']?))") + notRedactedYet +
                                     QStringLiteral(R"([^\s"',;]+)"),
                                 true),
                  1});
        r.append(
            {Regex::compile(
                 QStringLiteral(R"((\bbearer\s+))") + notRedactedYet + QStringLiteral(R"([A-Za-z0-9._~+/=-]+)"), true),
             1});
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
// digits looks like a key. Hex digests and UUIDs are single-case and stay,
// and so does an id that is a UUID under a word prefix ("task-" + an
// upper-case UUID is a task id).
const QRegularExpression &genericKeyShape()
{
    static const QRegularExpression expression(QStringLiteral(R"((?<![A-Za-z0-9_-])[A-Za-z0-9_-]{32,}(?![A-Za-z0-9_-]))"));
    return expression;
}

bool isPrefixedUuid(QStringView run)
{
    static const QRegularExpression expression(QStringLiteral(
        R"(^(?:[A-Za-z]+[-_])+[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$)"));
    return expression.match(run).hasMatch();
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

// One hidden stretch of a text: [start, end) becomes `kept` and the placeholder.
struct Span {
    qsizetype start;
    qsizetype end;
    QString kept;
};

// Applies `spans` (in order, not overlapping) to `text`.
QString applySpans(const QString &text, const QList<Span> &spans, const QString &replacement)
{
    if (spans.isEmpty())
        return text;
    QString result;
    qsizetype last = 0;
    for (const Span &span : spans) {
        result += QStringView(text).mid(last, span.start - last);
        result += span.kept;
        result += replacement;
        last = span.end;
    }
    result += QStringView(text).mid(last);
    return result;
}

// A text with the escapes a peer may wrap a secret in undone: JSON string
// escapes (\uXXXX, \/, \" and the others) and percent-encoding (UTF-8
// bytes as %XX). `origin[i]` is where unit i of `text` starts in the text it
// was decoded from; `origin[text.size()]` is that text's length.
struct Decoded {
    QString text;
    QList<qsizetype> origin;
};

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The byte of "%XX" at `at`, or -1.
int percentByte(const QString &text, qsizetype at)
{
    if (at + 2 >= text.size() || text.at(at) != u'%')
        return -1;
    const int high = hexValue(text.at(at + 1));
    const int low = hexValue(text.at(at + 2));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The escape at `at`: the units it stands for and its length; none for a
// plain character or an incomplete escape.
std::optional<std::pair<QString, qsizetype>> escapeAt(const QString &text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c == u'\\' && at + 1 < text.size()) {
        const QChar next = text.at(at + 1);
        switch (next.unicode()) {
        case u'u': {
            if (at + 5 >= text.size())
                return std::nullopt;
            int value = 0;
            for (qsizetype i = at + 2; i < at + 6; ++i) {
                const int digit = hexValue(text.at(i));
                if (digit < 0)
                    return std::nullopt;
                value = value * 16 + digit;
            }
            return std::pair(QString(QChar(char16_t(value))), qsizetype(6));
        }
        case u'/':
        case u'\\':
        case u'"':
        case u'\'':
            return std::pair(QString(next), qsizetype(2));
        case u'b':
            return std::pair(QStringLiteral("\b"), qsizetype(2));
        case u'f':
            return std::pair(QStringLiteral("\f"), qsizetype(2));
        case u'n':
            return std::pair(QStringLiteral("\n"), qsizetype(2));
        case u'r':
            return std::pair(QStringLiteral("\r"), qsizetype(2));
        case u't':
            return std::pair(QStringLiteral("\t"), qsizetype(2));
        default:
            return std::nullopt;
        }
    }
    if (c != u'%')
        return std::nullopt;
    const int lead = percentByte(text, at);
    if (lead < 0)
        return std::nullopt;
    if (lead < 0x80)
        return std::pair(QString(QChar(char16_t(lead))), qsizetype(3));
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0)
        return std::nullopt;
    QByteArray bytes(1, char(lead));
    for (int i = 1; i < length; ++i) {
        const int byte = percentByte(text, at + 3 * i);
        if (byte < 0 || (byte & 0xC0) != 0x80)
            return std::nullopt;
        bytes.append(char(byte));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError() || decoded.isEmpty())
        return std::nullopt;
    return std::pair(decoded, qsizetype(3 * length));
}

bool mayHoldEscapes(const QString &text)
{
    return text.contains(u'\\') || text.contains(u'%');
}

Decoded decodeOnce(const QString &text)
{
    Decoded decoded;
    decoded.text.reserve(text.size());
    decoded.origin.reserve(text.size() + 1);
    qsizetype at = 0;
    while (at < text.size()) {
        if (const auto escape = escapeAt(text, at)) {
            for (qsizetype i = 0; i < escape->first.size(); ++i) {
                decoded.text += escape->first.at(i);
                decoded.origin.append(at);
            }
            at += escape->second;
            continue;
        }
        decoded.text += text.at(at);
        decoded.origin.append(at);
        ++at;
    }
    decoded.origin.append(text.size());
    return decoded;
}

// Undoes escapes until none is left (an escape inside an escape included),
// a few layers at most.
Decoded decodeEscapes(const QString &text)
{
    Decoded result = decodeOnce(text);
    for (int layer = 1; layer < 3 && result.text != text && mayHoldEscapes(result.text); ++layer) {
        const QString before = result.text;
        Decoded inner = decodeOnce(before);
        if (inner.text == before)
            break;
        for (qsizetype &origin : inner.origin)
            origin = result.origin.at(origin);
        result = std::move(inner);
    }
    return result;
}

// The stretches of `text` that `find` reports in it, and when the text holds
// escapes, those it reports in the decoded text too, mapped back to the
// escaped form. The decoded text is searched first: a secret spelt partly in
// escapes is hidden whole there, where a search of the text as it stands
// would hide only the plain part of it. `find` gives [start, end) and the
// length of the part kept in front of the placeholder.
template <typename Find>
QString hideMatches(const QString &text, Find find, const QString &replacement = Redactor::placeholder())
{
    QString result = text;
    if (mayHoldEscapes(result)) {
        const Decoded decoded = decodeEscapes(result);
        if (decoded.text != result) {
            const QList<Span> spans = find(decoded.text, [&](qsizetype start, qsizetype end, qsizetype keep) {
                const qsizetype from = decoded.origin.at(start);
                return Span{from, decoded.origin.at(end), result.mid(from, decoded.origin.at(start + keep) - from)};
            });
            result = applySpans(result, spans, replacement);
        }
    }
    return applySpans(result,
                      find(result,
                           [&](qsizetype start, qsizetype end, qsizetype keep) {
                               return Span{start, end, result.mid(start, keep)};
                           }),
                      replacement);
}

// Every occurrence of `needle` (case-sensitive) in the text.
auto occurrencesOf(const QString &needle)
{
    return [needle](const QString &text, const auto &span) {
        QList<Span> spans;
        qsizetype from = 0;
        while ((from = text.indexOf(needle, from)) >= 0) {
            spans.append(span(from, from + needle.size(), 0));
            from += needle.size();
        }
        return spans;
    };
}

// Every run of `kFragmentLength` or more characters that also stands in
// `secret` (case-sensitive): a key the peer cut in two, or echoed in part,
// is hidden piece by piece. Each window of that length found in the secret
// marks its characters; touching windows make one stretch.
auto fragmentsOf(const QString &secret)
{
    constexpr qsizetype n = Redactor::kFragmentLength;
    QSet<size_t> windows;
    for (qsizetype i = 0; i + n <= secret.size(); ++i)
        windows.insert(qHash(QStringView(secret).mid(i, n)));
    return [secret, windows](const QString &text, const auto &span) {
        QList<Span> spans;
        qsizetype start = -1;
        qsizetype end = -1;
        for (qsizetype i = 0; i + n <= text.size(); ++i) {
            const QStringView window = QStringView(text).mid(i, n);
            if (!windows.contains(qHash(window)) || !QStringView(secret).contains(window))
                continue;
            if (start >= 0 && i > end) {
                spans.append(span(start, end, 0));
                start = -1;
            }
            if (start < 0)
                start = i;
            end = i + n;
        }
        if (start >= 0)
            spans.append(span(start, end, 0));
        return spans;
    };
}

// Every match of `expression` that `accept` takes, keeping its first
// `keptGroups` capture groups.
template <typename Accept>
auto matchesOf(const QRegularExpression &expression, int keptGroups, Accept accept)
{
    return [&expression, keptGroups, accept](const QString &text, const auto &span) {
        QList<Span> spans;
        auto it = expression.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (!accept(match))
                continue;
            qsizetype keptEnd = match.capturedStart();
            for (int group = 1; group <= keptGroups; ++group)
                keptEnd = std::max(keptEnd, match.capturedEnd(group));
            spans.append(span(match.capturedStart(), match.capturedEnd(), keptEnd - match.capturedStart()));
        }
        return spans;
    };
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
        for (const QString &secret : rememberedSecrets()) {
            if (secret.size() > kFragmentLength)
                result = hideMatches(result, fragmentsOf(secret));
            else
                result = hideMatches(result, occurrencesOf(secret));
        }
    }
    for (const Rule &rule : rules())
        result = hideMatches(result, matchesOf(rule.expression, rule.keptGroups, [](const auto &) { return true; }));
    return hideMatches(result, matchesOf(genericKeyShape(), 0, [](const QRegularExpressionMatch &match) {
                           return mixesCaseAndDigits(match.capturedView()) && !isPrefixedUuid(match.capturedView());
                       }));
}

QString replaceSecret(const QString &text, const QString &secret, const QString &replacement)
{
    const QString cleaned = TextUnits::trimmed(secret);
    if (cleaned.isEmpty() || text.isEmpty())
        return text;
    return hideMatches(text, occurrencesOf(cleaned), replacement);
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
