#pragma once
// The file-types module's nodes: "File Types" under every vault and one node
// per extension, with the desktop's icon and type name of the extension.

#include "shared/adminbase/adminnodeimp.h"

#include "outside/querion/spfilefmt.h"

#include "platform/refobj.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <memory>

class VaultInfo;

namespace kindmark {

inline constexpr GUID CLSID_KindmarkNode = GUID::literal("{09B79AF6-CCE3-40ED-B8C7-6A43CF3F4A6A}");
inline constexpr GUID CLSID_FileTypeNode = GUID::literal("{303E87CE-E553-4CEF-BC9E-9A5EE5225D29}");
inline constexpr std::uint32_t kRightFileTypes = 0x800000;
// History entries of file types.
inline constexpr long kHistoryFileTypes = 7;

enum Command { cmdProperties = 1, cmdExport = 2, cmdHistory = 3, cmdDuplicateNames = 4 };

QString text(std::uint32_t id, const QString &englishDefault);
// Shows the history of one file type (0: of all); the failure is shown.
void showHistory(VaultInfo *vault, long id, QWidget *parent);

} // namespace kindmark

class KindmarkNode : public AdminNodeImp
{
public:
    explicit KindmarkNode(VaultInfo *vault);

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return kindmark::CLSID_KindmarkNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(851); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    SysRightBit meGetSysPerm() override { return SysRightBit(kindmark::kRightFileTypes); }

    ContextMenuCmd meOnCommand(QWidget *parent, int command);

private:
    RefPtr<VaultInfo> m_vault;
    QString m_treeText;
};

class FileTypeNode : public AdminNodeImp
{
public:
    // Takes the record.
    FileTypeNode(VaultInfo *vault, SpFileFmt::FileType *record);
    ~FileTypeNode() override;

    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return kindmark::CLSID_FileTypeNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(851); }
    QIcon mhGetIcon(IconType) override { return m_icon; }
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    // Open: the properties dialog for this type alone.
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    HRESULT mhExport(ExportFileDocument *doc) override;
    SysRightBit meGetSysPerm() override { return SysRightBit(0); }

    // Whether the node offers a history (a stored type).
    bool mbHasHistory() const { return m_record && m_record->mlID != 0; }
    ContextMenuCmd meOnCommand(QWidget *parent, int command);
    // The type name the desktop registers for the extension; empty when it
    // does not know the type.
    const QString &moGetTypeName() const { return m_typeName; }
    bool mbUsesUnknownIcon() const { return m_unknownIcon; }
    const SpFileFmt::FileType *record() const { return m_record.get(); }
    SpFileFmt::FileType *mpoRecord() { return m_record.get(); }
    // Flags and drawing extensions as last stored (or as made).
    long mlSavedFlags() const { return m_savedFlags; }
    const QString &moSavedDrawings() const { return m_savedDrawings; }
    void mvRememberSaved();

private:
    RefPtr<VaultInfo> m_vault;
    std::unique_ptr<SpFileFmt::FileType> m_record;
    QString m_typeName;
    QIcon m_icon;
    bool m_unknownIcon = false;
    long m_savedFlags = 0;
    QString m_savedDrawings;
};
