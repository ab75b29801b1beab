#include "fixture.h"

#include "testsupport/testenv.h"

#include <QFile>

#include <gtest/gtest.h>

ProgramFolder::ProgramFolder()
    : m_folder(hs::test::freshDir())
{ }

void ProgramFolder::addModule(const QString &fileName, const QString &sample)
{
    const QString source = QStringLiteral(HS_BIN_DIR "/") + sample + QStringLiteral(".so");
    ASSERT_TRUE(QFile::copy(source, m_folder + QLatin1Char('/') + fileName)) << qPrintable(source);
}

void ProgramFolder::writeList(const QByteArray &content)
{
    QFile list(m_folder + QStringLiteral("/Helmstead.Modules"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(content);
}
