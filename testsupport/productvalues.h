#pragma once
// Writes registry values below the product's root key straight through the
// registry store, so settings readers can be tested on hand-made values.

#include "platform/registry.h"
#include "shared/infra/settings.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace hs::test {

// The path of a key below the product root (subKey empty: the root itself).
inline QString productKeyPath(const QString &subKey)
{
    return subKey.isEmpty() ? hs::productRootKey() : hs::productRootKey() + QLatin1Char('\\') + subKey;
}

// Writes one value of the given type, creating the key when it is missing.
inline void putProductValue(HKEY root, const QString &subKey, const QString &name, DWORD type, const QByteArray &data)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, productKeyPath(subKey), 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, type, data), ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace hs::test
