#pragma once
// The node a command hands back to the shell when it made an object: it has
// only a name and a class id, so that the shell reloads the children and
// selects the child of that class id and name.

#include "shared/adminbase/adminnodeimp.h"

class FakeAdminNode : public AdminNodeImp
{
public:
    FakeAdminNode(const QString &name, const GUID &classId) : m_name(name), m_classId(classId) {}

    QString moGetName(NameType) const override { return m_name; }
    GUID moGetClassID() const override { return m_classId; }
    QIcon mhGetIcon(IconType) override;

    // Makes one with one reference and hands it to `created` (released at
    // once when there is no place to hand it to).
    static void svHandOut(const QString &name, const GUID &classId, AdminNode **created);

private:
    QString m_name;
    GUID m_classId;
};
