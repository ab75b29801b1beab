#pragma once
// A program folder for the shell's tests: a temporary folder that stands for
// the program's own folder, with copies of the sample modules under the
// names a test gives and a module list.

#include <QString>
#include <QStringList>

class ProgramFolder
{
public:
    ProgramFolder();

    // Copies a sample library ("SampleModule" or "SampleBroken") into the
    // folder as `fileName`.
    void addModule(const QString &fileName, const QString &sample = QStringLiteral("SampleModule"));
    // Writes the module list, bytes as given.
    void writeList(const QByteArray &content);

    QString folder() const { return m_folder; }
    // The program file the module manager is told about ("<folder>/Helmstead").
    QString programPath() const { return m_folder + QStringLiteral("/Helmstead"); }

private:
    QString m_folder;
};
