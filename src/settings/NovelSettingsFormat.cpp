#include "settings/NovelSettingsFormat.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendIndent(QByteArray &out, int spaces)
{
    out.append(qsizetype(spaces), ' ');
}

void appendUnicodeEscape(QByteArray &out, char16_t u)
{
    out += "\\u";
    out += kHex[(u >> 12) & 0xF];
    out += kHex[(u >> 8) & 0xF];
    out += kHex[(u >> 4) & 0xF];
    out += kHex[u & 0xF];
}

// A JSON string as Qt's writer spells it: `"`, `\` and control characters
// escaped (\b \f \n \r \t, else \u00xx), everything else as UTF-8, a
// surrogate without its partner as \uxxxx.
void appendString(QByteArray &out, QStringView text)
{
    out += '"';
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                out += char(u);
                continue;
            }
            out += '\\';
            switch (u) {
            case u'"':
                out += '"';
                break;
            case u'\\':
                out += '\\';
                break;
            case 0x8:
                out += 'b';
                break;
            case 0xC:
                out += 'f';
                break;
            case 0xA:
                out += 'n';
                break;
            case 0xD:
                out += 'r';
                break;
            case 0x9:
                out += 't';
                break;
            default:
                out += "u00";
                out += kHex[u >> 4];
                out += kHex[u & 0xF];
            }
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            appendUnicodeEscape(out, u);
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    out += '"';
}

// "[", the elements one level in, "]" at `indent` (an empty list on two lines).
template <typename List, typename Element>
void appendList(QByteArray &out, const List &list, int indent, Element element)
{
    out += "[\n";
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ",\n";
        appendIndent(out, indent + 4);
        element(out, list.at(i), indent + 4);
    }
    if (!list.isEmpty())
        out += '\n';
    appendIndent(out, indent);
    out += ']';
}

void appendValue(QByteArray &out, const QString &text, int)
{
    appendString(out, text);
}

void appendValue(QByteArray &out, NovelSettingKind kind, int)
{
    appendString(out, rawValue(kind));
}

void appendValue(QByteArray &out, const QStringList &texts, int indent)
{
    appendList(out, texts, indent, [](QByteArray &o, const QString &text, int) { appendString(o, text); });
}

void appendValue(QByteArray &out, const QList<NovelStateHistoryEntry> &history, int indent)
{
    appendList(out, history, indent, [](QByteArray &o, const NovelStateHistoryEntry &entry, int at) {
        o += "{\n";
        appendIndent(o, at + 4);
        o += "\"chapter\": ";
        appendString(o, entry.chapter);
        o += ",\n";
        appendIndent(o, at + 4);
        o += "\"summary\": ";
        appendString(o, entry.summary);
        o += '\n';
        appendIndent(o, at);
        o += '}';
    });
}

using FieldWriter = std::function<void(QByteArray &, const NovelSettingItem &, int)>;

// The item's fields in the order the writer sorts keys.
const std::vector<std::pair<const char *, FieldWriter>> &sortedFields()
{
    static const std::vector<std::pair<const char *, FieldWriter>> fields = [] {
        std::vector<std::pair<const char *, FieldWriter>> list;
        std::apply(
            [&](const auto &...field) {
                (list.emplace_back(field.key,
                                   [member = field.member](QByteArray &out, const NovelSettingItem &item, int indent) {
                                       appendValue(out, item.*member, indent);
                                   }),
                 ...);
            },
            NovelSettingItem::jsonFields());
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return std::strcmp(a.first, b.first) < 0; });
        return list;
    }();
    return fields;
}

void appendItem(QByteArray &out, const NovelSettingItem &item)
{
    constexpr int indent = 8;
    out += "{\n";
    bool first = true;
    for (const auto &[key, write] : sortedFields()) {
        if (!first)
            out += ",\n";
        first = false;
        appendIndent(out, indent + 4);
        out += '"';
        out += key;
        out += "\": ";
        write(out, item, indent + 4);
    }
    out += '\n';
    appendIndent(out, indent);
    out += '}';
}

} // namespace

QByteArray formatNovelSettingsStore(const NovelSettingsStore &store)
{
    QByteArray out;
    out.reserve(64 + store.items.size() * 2048);
    out += "{\n    \"items\": ";
    appendList(out, store.items, 4, [](QByteArray &o, const NovelSettingItem &item, int) { appendItem(o, item); });
    out += ",\n    \"schemaVersion\": ";
    out += QByteArray::number(store.schemaVersion);
    out += "\n}\n";
    return out;
}
