// A card carried through the binary card file (.crd) and through the XML
// card file (.crdx) gives the same model: both read back cards that write
// the same XML. (Lists and images need a vault for the binary file; the
// fuzz target's seeds cover them with a stand-in vault.)

#include "cards/design/cardfile.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/cardxml.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Stands in for the vault when XML is written: a given id yields the same one-row list each time,
// and images are refused. The test passes one instance to its three XML writes, so a list cannot
// be the cause of a difference between them.
class ListsOnly : public CardXmlSource
{
public:
    HRESULT mhGetList(std::int32_t id, CardXmlList &list) override
    {
        list = CardXmlList();
        list.mlID = id;
        list.moName = QStringLiteral("List %1").arg(id);
        list.moRows = {{QStringLiteral("a"), QString()}};
        return S_OK;
    }
    HRESULT mhGetImage(const QString &, QByteArray &) override { return E_FAIL; }
};

TEST(CardXmlAgreementTest, BinaryAndXmlFilesGiveTheSameCard)
{
    CFormwrightDoc doc;
    doc.mvSetCardType(CardType_Folder);
    doc.moCard().mvSetName(QStringLiteral("Both ways"));
    doc.mlWidth = 500;
    doc.mlHeight = 300;
    int number = 0;
    // Builds one control and places it either directly on the card or, given a parent, on that
    // parent's page. The position follows from the type, so type 5 lands at 20, 15, and the shared
    // counter gives children and top-level controls distinct numbers.
    const auto add = [&](std::int32_t type, const QString &text, CardCtrl *parent = nullptr, int page = -1) {
        auto *c = new CardCtrl(&doc);
        c->mlType = type;
        c->moText = text;
        c->mvSetRect(hs::Rect::fromSize(4 * type, 3 * type, 60, 18));
        c->mvSetNumber(++number);
        if (parent) {
            c->mlPageIndex = page;
            parent->mbAddChild(c);
        } else {
            doc.mpAddCtrl(c);
        }
        doc.mvRegisterCtrl(c, true);
        return c;
    };
    for (std::int32_t type = 2; type <= 16; ++type) {
        CardCtrl *c = add(type, type == kCtrlTab ? QStringLiteral("One\nTwo") : QStringLiteral("Text %1").arg(type));
        // The settings vary with the type so that a lost or swapped one shows. Type 6 is
        // multi-line and not read-only, with mode 0; type 7 is read-only and not multi-line, with
        // mode 1.
        c->mbReadOnly = type % 2;
        c->mbMultiLine = type % 3 == 0;
        c->mlConfigMode = type % 3;
        c->mvSetConfigurations(QStringLiteral("Default"));
        // Both limits are exact in binary, so rounding cannot make the two formats differ.
        if (type == kCtrlEdit)
            c->mvSetValidationRange(1.25, 8.5, true, true);
        if (type == kCtrlText)
            c->moCommand = QStringLiteral("cmd");
        if (type == kCtrlTab) {
            add(kCtrlEdit, QStringLiteral("On one"), c, 0);
            add(kCtrlCheckBox, QStringLiteral("On two"), c, 1);
        }
    }

    QTemporaryDir dir;
    const QString crd = dir.filePath(QStringLiteral("card.crd"));
    QString error;
    ASSERT_TRUE(gbSaveCardFile(doc, crd, nullptr, &error)) << error.toStdString();
    CFormwrightDoc viaBinary;
    ASSERT_TRUE(gbLoadCardFile(viaBinary, crd, nullptr, &error)) << error.toStdString();

    ListsOnly lists;
    QByteArray xml;
    ASSERT_TRUE(gbWriteCardXmlBytes(doc, xml, &lists, &error)) << error.toStdString();
    CFormwrightDoc viaXml;
    ASSERT_TRUE(gbReadCardXml(viaXml, xml, &error)) << error.toStdString();

    QByteArray fromBinary, fromXml;
    ASSERT_TRUE(gbWriteCardXmlBytes(viaBinary, fromBinary, &lists));
    ASSERT_TRUE(gbWriteCardXmlBytes(viaXml, fromXml, &lists));
    EXPECT_EQ(fromBinary.toStdString(), fromXml.toStdString());
    // Comparing with the XML of the original card catches a loss that both formats share, which
    // the comparison above would let through.
    EXPECT_EQ(fromXml.toStdString(), xml.toStdString());
    // The XML shows no more than its writer puts there, so the control counts are checked on the
    // models themselves.
    EXPECT_EQ(viaBinary.miCountControls(), doc.miCountControls());
    EXPECT_EQ(viaXml.miCountControls(), doc.miCountControls());
}

} // namespace
