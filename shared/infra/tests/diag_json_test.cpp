/*
 * Checks the JSON text that CJsonStringUtils builds up call by call, and the small parser that
 * reads an array of flat objects back into name and value maps. The last argument of the adding
 * methods tells whether the item is the last one, and this decides the comma; the caller must get
 * it right. Two escaping styles exist side by side, so the expected texts are listed for both, and
 * QJsonDocument serves as an independent judge of the result.
 */
#include "shared/infra/jsonwriter.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(JsonWriter, DocumentedShape)
{
    CJsonStringUtils j;
    j.mvBeginObject();
    j.mvAddIntProperty(QStringLiteral("a"), 1, false);
    j.mvAddBoolProperty(QStringLiteral("b"), true, true);
    j.mvCloseObject();
    // A property that is not the last ends with a comma and a line feed, the last one with a line
    // feed alone. Numbers are bare in a property but quoted as array values, as the second text
    // shows.
    EXPECT_EQ(j.text(), QStringLiteral("{\n\"a\":1,\n\"b\":true\n}"));

    CJsonStringUtils v;
    v.mvAddIntValue(5, false);
    v.mvAddStringValue(QStringLiteral("x"), true);
    EXPECT_EQ(v.text(), QStringLiteral("\"5\",\"x\""));
}

// One input with the text expected from each of the two string methods. They agree on quotes and
// tabs but differ on backslashes and carriage returns.
struct EscapeCase
{
    const char *label;
    QString input;
    QString plain; // mvAddStringProperty
    QString json; // mvAddJsonStringProperty
};

TEST(JsonWriter, Escaping)
{
    // The plain method writes a backslash as &#92 and folds CR LF into one \n. The other method
    // doubles the backslash and turns a CR into \r\n by itself, so the LF after it adds another \n
    // and "one\r\ntwo" comes out with \r\n\n in the middle.
    const EscapeCase cases[] = {
        {"unchanged", QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("plain")},
        {"backslash", QStringLiteral("C:\\new\\x"), QStringLiteral("C:&#92new&#92x"), QStringLiteral("C:\\\\new\\\\x")},
        {"line feed", QStringLiteral("one\ntwo"), QStringLiteral("one\\ntwo"), QStringLiteral("one\\ntwo")},
        {"cr lf", QStringLiteral("one\r\ntwo"), QStringLiteral("one\\ntwo"), QStringLiteral("one\\r\\n\\ntwo")},
        {"quote", QStringLiteral("say \"hi\""), QStringLiteral("say \\\"hi\\\""), QStringLiteral("say \\\"hi\\\"")},
        {"slash", QStringLiteral("a/b"), QStringLiteral("a/b"), QStringLiteral("a/b")},
        {"tab and lone cr", QStringLiteral("a\tb\rc"), QStringLiteral("a\\tb\\rc"), QStringLiteral("a\\tb\\r\\nc")},
        {"other control", QString(QChar(1)), QStringLiteral("\\u0001"), QStringLiteral("\\u0001")},
    };
    for (const EscapeCase &c : cases) {
        CJsonStringUtils p;
        p.mvAddStringProperty(QStringLiteral("n"), c.input, true);
        EXPECT_EQ(p.text(), QStringLiteral("\"n\":\"") + c.plain + QStringLiteral("\"\n")) << c.label;
        CJsonStringUtils j;
        j.mvAddJsonStringProperty(QStringLiteral("n"), c.input, true);
        EXPECT_EQ(j.text(), QStringLiteral("\"n\":\"") + c.json + QStringLiteral("\"\n")) << c.label;
    }
}

TEST(JsonWriter, HostileNamesAndValuesStillGiveValidJson)
{
    // Holds a quote, a backslash, a line feed and a control character, each of which would break
    // the JSON if it were copied unescaped into a name or a value.
    const QString nasty = QStringLiteral("a\"b\\c\n\x01");
    CJsonStringUtils j;
    j.mvBeginObject();
    j.mvAddStringProperty(nasty, nasty, false);
    // The added 2 keeps this name apart from the one before, so that its value can be looked up
    // below.
    j.mvAddJsonStringProperty(nasty + u'2', nasty, false);
    j.mvBeginArray(QStringLiteral("list"));
    j.mvAddStringValue(nasty, false);
    j.mvAddIntValue(-3, true);
    j.mvEndArray(true);
    j.mvCloseObject();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(j.text().toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << qPrintable(j.text());
    // The value from mvAddJsonStringProperty is compared because that method doubles backslashes;
    // the plain one replaces them, so its text would not come back the same.
    EXPECT_EQ(doc.object().value(nasty + u'2').toString(), nasty);
}

TEST(JsonWriter, ParsesArrayOfFlatObjects)
{
    CJsonStringUtils j;
    j.mvAddCrLf();
    const QString text =
        QStringLiteral(" [ {\"id\":\"1\", \"name\": \"Alpha\"},\n{\"id\":2,\"name\":\"Beta\",\"id\":3} ] ");
    // The input mixes quoted and bare values, spaces and a line break between the objects. Values
    // come back as texts, so the bare 3 is read as "3".
    const auto rows = CJsonStringUtils::moParseArray(text);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.value(0).value(QStringLiteral("name")), QStringLiteral("Alpha"));
    EXPECT_EQ(rows.value(0).value(QStringLiteral("id")), QStringLiteral("1"));
    EXPECT_EQ(rows.value(1).value(QStringLiteral("id")), QStringLiteral("3")) << "a repeated name keeps its last value";
    EXPECT_TRUE(CJsonStringUtils::moParseArray(QStringLiteral("[]")).isEmpty());
}

} // namespace
