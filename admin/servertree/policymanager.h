#pragma once
// A DWORD setting an administrator may force by policy: read first below the
// policy root of its hive, else below the product root.

#include <QString>

#include <cstdint>

class Registry;

namespace hs {
// The policy root below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
inline constexpr char16_t kPolicyRootKey[] = u"Software\\Policies\\Tarnwick\\Quillbrook Tidewell";
} // namespace hs

class PolicyManager
{
public:
    enum State : int { stOther = 0, stOn = 1, stOff = 2, stUnreadable = 3 };

    // `perUser` 1: the current user's hive, anything else the machine hive.
    PolicyManager(QString valueName, QString keyName, int perUser, std::uint32_t onValue, std::uint32_t offValue);
    virtual ~PolicyManager() = default;

    // 1 on, 2 off, 0 another number, 3 no readable setting. A value under the
    // policy key that is no 4-byte number gives 3 without a look at the
    // product key.
    int meGetState() const;
    // True when the value stands under the policy key; `key` is then left
    // open on that key.
    bool mbIsSetByPolicy(Registry &key) const;

private:
    QString m_valueName;
    QString m_keyName;
    int m_perUser;
    std::uint32_t m_onValue;
    std::uint32_t m_offValue;
};
