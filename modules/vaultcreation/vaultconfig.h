#pragma once
// The standard vault configurations of the installation
// ("VaultConfigurations.ini"), their sections of options, the lookup of their
// setup files in the installation's setup folders, and the installation's
// flavour ("flavour.ini").

#include "platform/lst.h"
#include "platform/refobj.h"

#include <QList>
#include <QString>
#include <QStringList>

class ProfileFile;

class VaultConfigFile
{
public:
    class Option : public RefObj
    {
    public:
        QString moName;
        QString moKey;
        bool mbSelected = false;
        QString moDescription;
        QStringList moFiles;
    };

    class Section : public RefObj
    {
    public:
        QString moName;
        QString moKey;
        int miIcon = 0;
        QList<RefPtr<Option>> moOptions; // sorted by name
    };

    class Configuration : public RefObj
    {
    public:
        QString moKey; // "Config%d"
        QString moName;
        QString moDescription;
        QStringList moFiles;
        QList<RefPtr<Section>> moSections; // sorted by name
        bool mbDefault = false;

        // The configuration's own files, then those of each selected option
        // (sections and options in their sorted order), resolved to full
        // paths in the setup folders.
        void mvGetSetupFiles(const QString &language, QStringList &found, QStringList &missing) const;
    };

    // path: the full path of the configurations file.
    explicit VaultConfigFile(const QString &path);
    ~VaultConfigFile();
    VaultConfigFile(const VaultConfigFile &) = delete;
    VaultConfigFile &operator=(const VaultConfigFile &) = delete;

    // Appends every configuration of the file, then sorts the whole list by name.
    void mvReadConfigurations(QList<RefPtr<Configuration>> &list);
    RefPtr<Section> moReadSection(const QString &key);
    RefPtr<Option> moReadOption(const QString &key);
    // "$12,Default" is string 12 of the file's string file (the text after the
    // digits, less one comma, when there is none); other values stay as they are.
    QString moLocalize(const QString &value) const;

    // Every value is read with a buffer of this many characters.
    static constexpr int kValueBuffer = 1023;

private:
    QString value(const QString &section, const QString &key) const;
    QStringList readFiles(const QString &section) const;

    QString m_path;
    QString m_stringFile; // the LanFile of section Setup
    ProfileFile *m_profile; // owned
};

// The setup folders searched for setup files, in order: default
// configurations, default cards, default data (each with a trailing
// separator).
QStringList goGetSetupFolders();

// For each name, the first existing file of that name in the setup folders;
// a file whose base name ends with "_gb" is replaced by the same name for the
// language code beside it when that exists. Names not found go to `missing`.
void gvFindSetupFiles(const QStringList &names, const QString &language, QStringList &found, QStringList &missing);
void gvFindSetupFiles(const QStringList &folders, const QStringList &names, const QString &language, QStringList &found,
                      QStringList &missing);

// The installation's flavour: section "flavour", key "flavour" of
// "flavour.ini" in the folder, cut to 49 characters; "mech" when the file or
// key is missing.
QString goReadFlavour(const QString &installFolder);
