#include <QTest>

#include "app/Redactor.h"

using namespace Qt::StringLiterals;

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
    }
    void hidesCredentials()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Redactor::redact(text), expected);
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
