#pragma once
// What the tests of the web card editor share.

#include "cards/webcard/browserdlg.h"

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace webcardtest {

// The result of the script run in the editor's page (waits for it up to 30 s).
inline QVariant js(CBrowserDlgFrame &frame, const QString &script)
{
    QVariant result;
    bool done = false;
    frame.mpoGetInner()->mpoGetWebView()->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&done] { return done; }, 30000));
    return result;
}

} // namespace webcardtest
