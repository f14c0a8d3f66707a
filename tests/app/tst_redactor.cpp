#include <QTest>

#include "app/Redactor.h"

using namespace Qt::StringLiterals;

namespace {

// A configured key with a slash in it, so that its JSON form differs.
QString echoedKey()
{
    return QStringLiteral("sk-live/Ab3_0123456789xyzQ");
}

} // namespace

class TestRedactor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hidesCredentials_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString p = Redactor::placeholder();
        QTest::newRow("authorization header keeps its scheme")
            << u"Authorization: Bearer abc.def-123"_s << (u"Authorization: Bearer "_s + p);
        QTest::newRow("authorization in any case, in JSON")
            << u"{\"AUTHORIZATION\": \"Basic dXNlcjpwYXNz\"}"_s << (u"{\"AUTHORIZATION\": \"Basic "_s + p + u"\"}"_s);
        QTest::newRow("subscription token header")
            << u"x-subscription-token: BSAabc123 sent"_s << (u"x-subscription-token: "_s + p + u" sent"_s);
        QTest::newRow("bare bearer token") << u"used bearer tok_123.x in call"_s << (u"used bearer "_s + p + u" in call"_s);
        QTest::newRow("password in a URL")
            << u"PUT https://writer:s3cret@dav.example.org/书稿 失败"_s
            << (u"PUT https://writer:"_s + p + u"@dav.example.org/书稿 失败"_s);
        QTest::newRow("provider key shape") << u"key sk-proj-abcdefghijklmnop1234 rejected"_s
                                            << (u"key "_s + p + u" rejected"_s);
        QTest::newRow("mixed-case key shape")
            << u"token Ab3dE6gH9jK2mN5pQ8rS1tU4vW7xY0zA end"_s << (u"token "_s + p + u" end"_s);
        QTest::newRow("hex digest stays")
            << u"hash 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s
            << u"hash 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;
        QTest::newRow("upper-case uuid stays") << u"id 3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s
                                               << u"id 3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s;
        QTest::newRow("plain Chinese stays") << u"WebDAV 配置已保存 · writer"_s << u"WebDAV 配置已保存 · writer"_s;
        QTest::newRow("task id with an upper-case uuid stays")
            << u"task-3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s << u"task-3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s;
        QTest::newRow("mixed-case key around a uuid is hidden")
            << u"Ab3dE6gH9jK2mN5p-3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s << p;
        QTest::newRow("header holding a placeholder stays")
            << u"Authorization: Bearer [已脱敏密钥]"_s << u"Authorization: Bearer [已脱敏密钥]"_s;
        QTest::newRow("token header holding a placeholder stays")
            << u"X-Subscription-Token: [已隐藏] sent"_s << u"X-Subscription-Token: [已隐藏] sent"_s;
    }
    void hidesCredentials()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Redactor::redact(text), expected);
        // Redacting a redacted text changes nothing.
        QCOMPARE(Redactor::redact(Redactor::redact(expected)), expected);
    }

    // A peer may echo a key inside JSON string escapes or percent-encoded, in
    // any mix: the stretch that spells it is hidden, the rest stays as it was.
    void hidesEchoedEncodings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString p = Redactor::placeholder();
        const QString key = echoedKey();
        QString allEscaped, allPercent;
        for (QChar c : key) {
            allEscaped += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper();
            allPercent += u'%' + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        }
        QTest::newRow("first letter escaped, slash escaped")
            << u"{\"error\":\"bad key \\u0073k-live\\/Ab3_0123456789xyzQ\"}"_s
            << (u"{\"error\":\"bad key "_s + p + u"\"}"_s);
        QTest::newRow("every character escaped") << (u"key="_s + allEscaped + u"!"_s) << (u"key="_s + p + u"!"_s);
        QTest::newRow("percent-encoded in a query")
            << u"GET /v1?key=sk%2Dlive%2FAb3_0123456789xyzQ&x=1 failed"_s << (u"GET /v1?key="_s + p + u"&x=1 failed"_s);
        QTest::newRow("every byte percent-encoded") << (allPercent + u" end"_s) << (p + u" end"_s);
        QTest::newRow("escaped twice") << u"\"msg\":\"got \\\\u0073k-live\\\\/Ab3_0123456789xyzQ\""_s
                                       << (u"\"msg\":\"got "_s + p + u"\""_s);
        QTest::newRow("escape and percent mixed") << u"k=\\u0073k-live%2FAb3_0123456789xyzQ"_s << (u"k="_s + p);
        QTest::newRow("Chinese secret as UTF-8 bytes")
            << u"pw=%E9%A9%AC%E4%B8%8A%E5%BC%80%E5%A7%8B;"_s << (u"pw="_s + p + u";"_s);
        QTest::newRow("key-shaped string escaped")
            << u"\"\\u0073k-proj-abcdefghijklmnop1234\" rejected"_s << (u"\""_s + p + u"\" rejected"_s);
        QTest::newRow("escaped bearer keeps its scheme") << u"{\"authorization\":\"Bearer \\u0061bc.def-123\"}"_s
                                                         << (u"{\"authorization\":\"Bearer "_s + p + u"\"}"_s);
        QTest::newRow("escapes without a secret stay as they are")
            << u"line\\nnext \\u4f60\\u597d 50%off %zz %E4 \\q"_s << u"line\\nnext \\u4f60\\u597d 50%off %zz %E4 \\q"_s;
    }
    void hidesEchoedEncodings()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Redactor::rememberSecret(echoedKey());
        Redactor::rememberSecret(u"马上开始"_s);
        const QString redacted = Redactor::redact(text);
        Redactor::forgetSecret(echoedKey());
        Redactor::forgetSecret(u"马上开始"_s);
        QCOMPARE(redacted, expected);
    }

    // A peer that echoes the key in two pieces, anywhere apart and in any of
    // the echoed forms, leaves no run of 12 of its characters; a shorter
    // piece may stay, a lone 12-character run of it may not.
    void hidesAKeyCutInTwo_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("form");
        for (const int cut : {12, 19, 27}) {
            for (const QString &form : {u"plain"_s, u"JSON-escaped"_s, u"percent-encoded"_s})
                QTest::addRow("cut after %d, %s", cut, qPrintable(form)) << cut << form;
        }
    }
    void hidesAKeyCutInTwo()
    {
        QFETCH(int, cut);
        QFETCH(QString, form);
        const QString key = u"sk-proj-Q7w3Zr9Lm2Xc5Vb8Nn4Kd6Ht1Yg0JfW"_s;
        QCOMPARE(key.size(), 39);
        const auto echoed = [&form](const QString &piece) {
            QString text;
            for (QChar c : piece) {
                if (form == u"JSON-escaped")
                    text += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
                else if (form == u"percent-encoded")
                    text += u'%' + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
                else
                    text += c;
            }
            return text;
        };
        const QString text = u"{\"error\":\"前半 "_s + echoed(key.left(cut)) + u"，中间的话，后半 "_s +
                             echoed(key.mid(cut)) + u" 结束\"}"_s;
        Redactor::rememberSecret(key);
        const QString redacted = Redactor::redact(text);
        const QString alone = Redactor::redact(u"只有一段："_s + key.mid(3, 12) + u"。"_s);
        Redactor::forgetSecret(key);
        const QString p = Redactor::placeholder();
        QCOMPARE(redacted, u"{\"error\":\"前半 "_s + p + u"，中间的话，后半 "_s + p + u" 结束\"}"_s);
        QCOMPARE(alone, u"只有一段："_s + p + u"。"_s);
        // A run shorter than that is no key of its own: ordinary words stay.
        Redactor::rememberSecret(key);
        const QString short11 = Redactor::redact(key.mid(8, 11));
        Redactor::forgetSecret(key);
        QCOMPARE(short11, key.mid(8, 11));
    }

    void replacesASecretWithItsOwnText()
    {
        QCOMPARE(Redactor::replaceSecret(u"a \\u0073k-live\\/Ab3_0123456789xyzQ b"_s, u" "_s + echoedKey(),
                                         u"[已脱敏密钥]"_s),
                 u"a [已脱敏密钥] b"_s);
        QCOMPARE(Redactor::replaceSecret(u"nothing here"_s, QString(), u"x"_s), u"nothing here"_s);
    }

    // Redacted first, then cut: a key across the cut leaves none of itself.
    void cutNeverLeavesAKeyPrefix()
    {
        Redactor::rememberSecret(echoedKey());
        const QString body = QString(Redactor::kProviderErrorBodyLimit - 5, u'a') + echoedKey();
        const QString capped = Redactor::cappedProviderErrorBody(body);
        Redactor::forgetSecret(echoedKey());
        QVERIFY(!capped.contains(u"sk-l"_s));
        QVERIFY(capped.endsWith(Redactor::placeholder()));
    }

    void hidesRememberedSecretsUntilForgotten()
    {
        const QString secret = u"correct horse 马"_s;
        Redactor::rememberSecret(u"  "_s + secret + u"\n"_s);
        QCOMPARE(Redactor::redact(u"登录失败：correct horse 马 无效"_s), u"登录失败："_s + Redactor::placeholder() + u" 无效"_s);
        Redactor::forgetSecret(secret);
        QVERIFY(Redactor::redact(u"correct horse 马"_s).contains(u"horse"_s));
    }

    void containingSecretIsHiddenWhole()
    {
        Redactor::rememberSecret(u"abcd"_s);
        Redactor::rememberSecret(u"abcdefgh"_s);
        QCOMPARE(Redactor::redact(u"[abcdefgh]"_s), u"["_s + Redactor::placeholder() + u"]"_s);
        Redactor::forgetSecret(u"abcd"_s);
        Redactor::forgetSecret(u"abcdefgh"_s);
    }

    void veryShortSecretsAreNotSearched()
    {
        Redactor::rememberSecret(u"ab"_s);
        QCOMPARE(Redactor::redact(u"tab stop"_s), u"tab stop"_s);
        Redactor::forgetSecret(u"ab"_s);
    }

    void providerErrorBodyIsRedactedAndCapped()
    {
        const QString body = u"Authorization: Bearer zzz "_s + QString(3000, u'错');
        const QString capped = Redactor::cappedProviderErrorBody(body);
        QVERIFY(!capped.contains(u"zzz"_s));
        QCOMPARE(capped.size(), Redactor::kProviderErrorBodyLimit + 1);
        QVERIFY(capped.endsWith(u"…"_s));
        // A cut never splits a surrogate pair.
        const QString emoji = QString(2047, u'a') + u"😀tail"_s;
        QVERIFY(!Redactor::cappedProviderErrorBody(emoji).chopped(1).back().isHighSurrogate());
    }
};

QTEST_GUILESS_MAIN(TestRedactor)
#include "tst_redactor.moc"
