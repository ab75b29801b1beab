/*
 * Reads one DWORD setting from the policy key or, when the value is missing there, from the
 * product key, and turns the number into a state.
 */
#include "admin/servertree/policymanager.h"

#include "shared/infra/settings.h"

namespace {

HKEY hiveOf(int perUser) { return perUser == 1 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

} // namespace

PolicyManager::PolicyManager(QString valueName, QString keyName, int perUser, std::uint32_t onValue,
                             std::uint32_t offValue)
    : m_valueName(std::move(valueName))
    , m_keyName(std::move(keyName))
    , m_perUser(perUser)
    , m_onValue(onValue)
    , m_offValue(offValue)
{}

bool PolicyManager::mbIsSetByPolicy(Registry &key) const
{
    if (!key.mbOpen(hiveOf(m_perUser), QString::fromUtf16(hs::kPolicyRootKey) + QLatin1Char('\\') + m_keyName, KEY_READ,
                    false))
        return false;
    if (key.mbHasValue(m_valueName))
        return true;
    // Closed because the policy key lacks the value; meGetState then opens the product key with
    // the same object.
    key.mvClose();
    return false;
}

int PolicyManager::meGetState() const
{
    Registry key;
    if (!mbIsSetByPolicy(key)
        && !key.mbOpen(hiveOf(m_perUser), hs::productRootKey() + QLatin1Char('\\') + m_keyName, KEY_READ, false))
        return stUnreadable;
    DWORD value = 0;
    if (!key.mbGetDword(m_valueName, value))
        return stUnreadable;
    // The on number is tested first, so equal on and off numbers give stOn.
    if (value == m_onValue)
        return stOn;
    return value == m_offValue ? stOff : stOther;
}
