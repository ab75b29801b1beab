#pragma once
// Checks of a dialog's widgets that hold for every dialog.
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace hs::test {

// The texts of the labels under `root` that carry a mnemonic ("&Name:")
// but have no buddy to hand it to: Qt shows their "&" as it stands.
inline QStringList mnemonicLabelsWithoutBuddy(const QWidget *root)
{
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        const QString text = label->text();
        bool mnemonic = false;
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != QLatin1Char('&'))
                continue;
            if (text[i + 1] == QLatin1Char('&')) {
                ++i; // "&&" is a plain "&"
                continue;
            }
            mnemonic = true;
        }
        if (mnemonic && label->textFormat() != Qt::RichText && !label->buddy())
            out << text;
    }
    return out;
}

} // namespace hs::test
